/*
 * Hands each call on to the AbstractService given at construction: start, stop, the onStart and
 * onStop hooks, the shutdown event, the foreground query and signal handler registration. The
 * pointer is checked for null once, in the constructor, so no forwarding method checks it again;
 * the default destructor does not delete it.
 */
#include "service/ServiceController.h"

#include "exception/KrelIllegalArgumentException.h"
#include "service/AbstractService.h"

namespace krel_std {

// Refusing null here is what lets every method below dereference the service without a check.
ServiceController::ServiceController(AbstractService* service) : service(service) {
    if (service == nullptr) {
        throw KrelIllegalArgumentException(L"The service object is null.");
    }
}

ServiceController::~ServiceController() = default;

std::wstring ServiceController::toString() const {
    return L"ServiceController{}";
}

void ServiceController::callServiceStart() {
    service->start();
}

void ServiceController::callServiceStop() {
    service->stop(true);
}

void ServiceController::callServiceOnStart() {
    service->onStart();
}

void ServiceController::callServiceOnStop() {
    service->onStop();
}

// Only signals the service's shutdown event; no stop method of the service is called here.
void ServiceController::signalServiceShutdown() {
    service->shutdownEvent.signal();
}

bool ServiceController::callServiceInForeground() {
    return service->inForeground();
}

void ServiceController::registerServiceSignalHandler(int signal,
                                                     ISignalHandler::SignalFunction handler) {
    // When the service has no signal handler, the registration is dropped silently rather than
    // failing.
    if (service->signalHandler != nullptr) {
        service->signalHandler->registerSignalHandler(signal, handler);
    }
}

} // namespace krel_std
