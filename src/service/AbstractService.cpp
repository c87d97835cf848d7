/*
 * Runs a service either in the foreground or through the controller created in the constructor;
 * the foreground switch is read from the argument parser. In the foreground, start hands control
 * to runInForeground when the controller is an NTServiceController, and otherwise calls onStart
 * and run directly. Out of the foreground, start goes through the controller and logs any
 * KrelIOException. stop mirrors this: the controller's foreground stop, or the shutdown event
 * followed by onStop or the controller's stop.
 */
#include "service/AbstractService.h"

#include "exception/KrelIOException.h"
#include "log/KrelLoggerSTD.h"
#include "service/NTServiceController.h"

namespace krel_std {

AbstractService::AbstractService() : controller(new NTServiceController(this)) {}

AbstractService::~AbstractService() {
    controller.reset();
}

std::wstring AbstractService::toString() const {
    return L"AbstractService{}";
}

bool AbstractService::start() {
    if (inForeground()) {
        NTServiceController* const frameController = ownController();
        if (frameController != nullptr) {
            frameController->runInForeground();
            return true;
        }
        onStart();
        run();
        return true;
    }
    try {
        // On this path start returns false whether the controller's start returned normally or its
        // KrelIOException was logged.
        controller->start();
    } catch (const KrelIOException& error) {
        KrelLoggerSTD::getInstance().STD2002(L"krel_std::AbstractService::start",
                                             error.getMessage());
    }
    return false;
}

void AbstractService::stop(bool reportStopped) {
    const bool foreground = inForeground();
    NTServiceController* const frameController = foreground ? ownController() : nullptr;
    if (frameController != nullptr) {
        // Held while onStart runs, absorbed after a first stop, STOP_PENDING told before the
        // shutdown event lets run() return.
        frameController->stopInForeground(reportStopped);
        return;
    }
    // Signalled before onStop or the controller's stop runs, so a run() that waits on the shutdown
    // event can return.
    shutdownEvent.signal();
    if (foreground) {
        onStop();
        return;
    }
    try {
        controller->stop(reportStopped);
    } catch (const KrelIOException& error) {
        KrelLoggerSTD::getInstance().STD2002(L"krel_std::AbstractService::stop",
                                             error.getMessage());
    }
}

void AbstractService::onStart() {}

NTServiceController* AbstractService::ownController() const {
    return dynamic_cast<NTServiceController*>(controller.get());
}

bool AbstractService::inForeground() {
    // Foreground mode depends only on whether the ARG_FOREGROUND switch appeared, not on its
    // value.
    return argumentParser->argumentParsed(std::wstring(1, IArgumentParser::ARG_FOREGROUND));
}

} // namespace krel_std
