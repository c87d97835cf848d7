#include "service/NTServiceController.h"

#include <condition_variable>
#include <cxxabi.h>
#include <exception>
#include <mutex>

#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelExecutionException.h"
#include "exception/KrelIOException.h"
#include "internal/GuardedCall.h"
#include "log/ContextLogMessage.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinConsole.h"
#include "platform/WinSignal.h"
#include "platform/service/SystemdNotify.h"
#include "service/AbstractService.h"
#include "service/NTServiceLogger.h"
#include "service/ServiceStateTexts.h"
#include "thread/Concurrency.h"
#include "thread/Event.h"
#include "thread/Thread.h"

namespace krel_std {

namespace {

const wchar_t START_FUNCTION[] = L"krel_std::NTServiceController::serviceStartFunction";
const wchar_t HANDLE_EVENT[] = L"krel_std::NTServiceController::handleServiceEvent";
const wchar_t SIGNAL_HANDLER[] = L"krel_std::NTServiceController::defaultServiceSignalHandler";
const wchar_t SET_STATUS[] = L"krel_std::NTServiceController::setServiceStatus";
const wchar_t START[] = L"krel_std::NTServiceController::start";

const wchar_t SERVICE_WORK[] = L"krel_std::NTServiceController::runService";
// The service-specific exit code of a service whose work ended by an exception.
const DWORD WORK_FAILED_CODE = 1;

void traceAtDebug(const wchar_t* context, KrelException& exception) {
    exception.logDebug(context);
}

// The exception being handled, as text: a KrelException's toString(), a std::exception's
// what(), else "unknown exception". Call only inside a handler.
std::wstring currentExceptionText() {
    try {
        throw;
    } catch (const KrelException& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return krel_platform::utf8ToWide(e.what());
    } catch (...) {
        return L"unknown exception";
    }
}

// Whether the program set a C function of its own for the signal.
bool programTakes(int signal) {
    const krel_platform::SignalFunction function = krel_platform::signalFunction(signal);
    return function != SIG_DFL && function != SIG_IGN && function != SIG_ERR;
}

// Counts the control and signal handler calls running on a controller, so that a controller
// being destroyed waits until none of them touches it any more. A call on the destroying thread
// itself (a handler that destroys its controller) is not waited for.
std::mutex callsMutex;
std::condition_variable callsEnded;
int callsInFlight = 0;
thread_local int callsOnThisThread = 0;

// The current controller, counted as in use until leaveCall; nullptr when there is none.
NTServiceController* enterCall(const std::atomic<NTServiceController*>& current) {
    std::lock_guard<std::mutex> lock(callsMutex);
    NTServiceController* controller = current.load();
    if (controller != nullptr) {
        ++callsInFlight;
        ++callsOnThisThread;
    }
    return controller;
}

void leaveCall() {
    std::lock_guard<std::mutex> lock(callsMutex);
    --callsInFlight;
    --callsOnThisThread;
    callsEnded.notify_all();
}

// Leaves the call however the handler ends.
struct CallScope {
    explicit CallScope(NTServiceController* controller) : entered(controller != nullptr) {}
    ~CallScope() {
        if (entered) {
            leaveCall();
        }
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;
    const bool entered;
};

} // namespace

// What the waiting service main function shares with its controller: it keeps it alive when
// the controller goes while it waits.
struct NTServiceController::SharedState {
    Event stopEvent{false, false};
    SERVICE_STATUS serviceStatus{SERVICE_WIN32_OWN_PROCESS,
                                 SERVICE_STOPPED,
                                 SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN,
                                 0,
                                 0,
                                 0,
                                 0};
    // Guards serviceStatus, which the starter, the service's thread and the control handler
    // all report through; taken after failureMutex, and held while a status is sent so that
    // the manager hears the states in the order they were set.
    std::mutex statusMutex;
    std::atomic<SERVICE_STATUS_HANDLE> statusHandle{nullptr};
    std::atomic<bool> reportStopped{true};
    std::atomic<bool> released{false};
    // Set once onStart or run ended by an exception, with the exception's text. The mutex
    // keeps the report of RUNNING from coming after the STOPPED of a run that failed at once,
    // or after the STOP_PENDING of a stop taken while onStart ran; it also guards startPhase.
    std::mutex failureMutex;
    std::atomic<bool> failed{false};
    std::wstring failure;

    // Where a start stands: a stop or shutdown control that comes while onStart runs is held
    // (StopHeld) and carried out once onStart has returned, instead of calling onStop beside it.
    enum class StartPhase { NotStarting, Starting, StopHeld };
    StartPhase startPhase = StartPhase::NotStarting;
    // Where a stop after the start stands: begun once its onStop is to run, ended once onStop
    // has returned or thrown; stopPendingReported once a stop has reported STOP_PENDING. All
    // guarded by failureMutex.
    bool stopBegun = false;
    bool stopEnded = false;
    bool stopPendingReported = false;
    std::condition_variable stopEndedChanged;

    // Opens the start: controls from now until enterRunning are held. Call once START_PENDING
    // has been reported.
    void beginStart() {
        std::lock_guard<std::mutex> lock(failureMutex);
        startPhase = StartPhase::Starting;
    }

    // Takes a stop. While the service starts, the first is held, reporting STOP_PENDING when
    // reportStopPending, and a later one, or one after onStart failed, is absorbed; both answer
    // false (the start carries a held stop out). The first one after the start reports STOP_PENDING
    // when reportStopPending and answers true: the caller runs onStop, then calls endStop. A later
    // one, or one after the service failed, is absorbed (false); it reports STOP_PENDING only when
    // it asks for that and no stop did yet.
    bool beginStop(bool reportStopPending) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (startPhase != StartPhase::NotStarting) {
            holdStopLocked(reportStopPending);
            return false;
        }
        if (failed.load()) {
            return false;
        }
        const bool first = !stopBegun;
        stopBegun = true;
        if (reportStopPending && !stopPendingReported) {
            stopPendingReported = true;
            reportStatus(*this, SERVICE_STOP_PENDING);
        }
        return first;
    }

    // Marks the stop begun by beginStop as ended, however its onStop ended.
    void endStop() {
        std::lock_guard<std::mutex> lock(failureMutex);
        stopEnded = true;
        stopEndedChanged.notify_all();
    }

    // Waits until a stop that has begun has ended; returns at once when none began.
    void waitForStopEnd() {
        std::unique_lock<std::mutex> lock(failureMutex);
        stopEndedChanged.wait(lock, [this] { return !stopBegun || stopEnded; });
    }

    // Reports the states of a pause or a continue, unless a stop is held or under way or the
    // service failed: false then, nothing reported, so a stopping service never goes back.
    bool reportUnlessStopping(DWORD pendingState, DWORD endState) {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (startPhase == StartPhase::StopHeld || stopBegun || failed.load()) {
            return false;
        }
        reportStatus(*this, pendingState);
        reportStatus(*this, endState);
        return true;
    }

    bool stopHeld() {
        std::lock_guard<std::mutex> lock(failureMutex);
        return startPhase == StartPhase::StopHeld;
    }

    std::wstring failureText() {
        std::lock_guard<std::mutex> lock(failureMutex);
        return failure;
    }

    // Ends the start once onStart has returned: false when a stop was held meanwhile (RUNNING
    // is then never reported); else reports RUNNING unless the service already failed.
    bool enterRunning() {
        std::lock_guard<std::mutex> lock(failureMutex);
        if (startPhase == StartPhase::StopHeld) {
            return false;
        }
        startPhase = StartPhase::NotStarting;
        if (!failed.load()) {
            reportStatus(*this, SERVICE_RUNNING);
        }
        return true;
    }

private:
    void holdStopLocked(bool reportStopPending) {
        if (startPhase == StartPhase::Starting && !failed.load()) {
            startPhase = StartPhase::StopHeld;
            if (reportStopPending) {
                reportStatus(*this, SERVICE_STOP_PENDING);
            }
        }
    }
};

namespace {

// The state last set, for traces.
DWORD currentState(NTServiceController::SharedState& shared) {
    std::lock_guard<std::mutex> statusLock(shared.statusMutex);
    return shared.serviceStatus.dwCurrentState;
}

} // namespace

// The service's run() on its thread: an exception that ends it ends the service (see
// failService) instead of leaving it reported as running with nothing done.
class NTServiceController::ServiceWork : public Runnable {
public:
    ServiceWork(AbstractService& service, std::shared_ptr<SharedState> shared)
        : service(service), shared(std::move(shared)) {}

    void run() override {
        try {
            service.run();
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            failService(*shared);
        }
    }

private:
    AbstractService& service;
    const std::shared_ptr<SharedState> shared;
};

std::atomic<NTServiceController*> NTServiceController::instance{nullptr};

NTServiceController::NTServiceController(AbstractService* service)
    : ServiceController(service), state(std::make_shared<SharedState>()) {
    instance.store(this);
    if (callServiceInForeground()) {
        registerDefaultSignalHandlers();
    }
}

NTServiceController::~NTServiceController() {
    {
        std::lock_guard<std::mutex> lock(callsMutex);
        NTServiceController* self = this;
        instance.compare_exchange_strong(self, nullptr);
    }
    state->released.store(true);
    state->stopEvent.signal();
    // A handler that found this controller before it was cleared may still be using it.
    std::unique_lock<std::mutex> lock(callsMutex);
    callsEnded.wait(lock, [] { return callsInFlight == callsOnThisThread; });
}

std::wstring NTServiceController::toString() const {
    return L"NTServiceController{}";
}

void NTServiceController::registerDefaultSignalHandlers() {
    for (int signal : {SIGINT, SIGTERM, SIGBREAK, SIGABRT}) {
        registerServiceSignalHandler(signal, &NTServiceController::defaultServiceSignalHandler);
    }
}

void NTServiceController::start() {
    std::wstring name = service->getServiceName();
    SERVICE_TABLE_ENTRYW table[] = {{&name[0], &NTServiceController::serviceStartFunction},
                                    {nullptr, nullptr}};
    KREL_INTERNAL_TRACE(START, L"Calling StartServiceCtrlDispatcher");
    // Held for after the dispatcher: this controller may be destroyed while the service runs.
    const std::shared_ptr<SharedState> shared = state;
    if (StartServiceCtrlDispatcherW(table)) {
        if (shared->failed.load()) {
            throwFailure(*shared);
        }
        return;
    }
    const DWORD error = GetLastError();
    const std::wstring prefix = L"Failed to start service control dispatcher: ";
    switch (error) {
    case ERROR_INVALID_DATA:
        throw KrelIOException(prefix + L"The specified dispatch table contains entries that are "
                                       L"not in the proper format.",
                              static_cast<int>(error));
    case ERROR_SERVICE_ALREADY_RUNNING:
        throw KrelIOException(prefix + L"This service is already running.",
                              static_cast<int>(error));
    case ERROR_FAILED_SERVICE_CONTROLLER_CONNECT:
        throw KrelIOException(prefix + L"The service is not being run as a service (possible "
                                       L"being run via the console?).",
                              static_cast<int>(error));
    default:
        return;
    }
}

void NTServiceController::stop(bool reportStopped) {
    state->reportStopped.store(reportStopped);
    handleServiceEvent(SERVICE_CONTROL_STOP);
}

void NTServiceController::serviceStartFunction(DWORD, wchar_t**) {
    NTServiceController* controller = instance.load();
    if (controller == nullptr) {
        return;
    }
    KREL_TRACE_SCOPE(START_FUNCTION);
    krel_std_internal::callGuarded(
        START_FUNCTION, [] { return std::wstring(L"The service main function"); },
        [controller] { runServiceMain(*controller); });
}

void NTServiceController::runServiceMain(NTServiceController& controller) {
    // Held to the end: the controller may be destroyed while this waits.
    const std::shared_ptr<SharedState> shared = controller.state;
    const NTServiceLogger& logger = NTServiceLogger::getInstance();
    const std::wstring name = controller.service->getServiceName();
    const SERVICE_STATUS_HANDLE handle =
        RegisterServiceCtrlHandlerW(name.c_str(), &NTServiceController::handleServiceEvent);
    shared->statusHandle.store(handle);
    if (handle == nullptr) {
        logger.SL1005(START_FUNCTION);
        const DWORD error = GetLastError();
        const std::wstring prefix = L"Failed to register the service control handler: ";
        if (error == ERROR_INVALID_NAME || error == ERROR_SERVICE_DOES_NOT_EXIST) {
            KrelIOException failure(prefix + (error == ERROR_INVALID_NAME
                                                  ? L"The service name is invalid."
                                                  : L"The service does not exist."),
                                    static_cast<int>(error));
            traceAtDebug(START_FUNCTION, failure);
            return;
        }
    }
    controller.setServiceStatus(SERVICE_START_PENDING);
    shared->stopEvent.reset();
    shared->beginStart();
    try {
        controller.callServiceOnStart();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        failService(*shared);
        return;
    }
    runUntilStopped(controller, shared);
}

void NTServiceController::runUntilStopped(NTServiceController& controller,
                                          const std::shared_ptr<SharedState>& shared) {
    // A stop held during onStart ends the service before run() ever begins.
    std::unique_ptr<Thread> serviceThread;
    if (!shared->stopHeld()) {
        serviceThread.reset(new Thread(
            boost::shared_ptr<Runnable>(new ServiceWork(*controller.service, shared)), L""));
        serviceThread->setJoinOnDestruct(true);
        serviceThread->start();
    }
    const NTServiceLogger& logger = NTServiceLogger::getInstance();
    if (shared->enterRunning()) {
        logger.SL4007(START_FUNCTION);
    } else {
        controller.carryOutStop();
    }
    if (!shared->released.load()) {
        Concurrency::waitForSingleObject(shared->stopEvent, -1);
    }
    if (shared->reportStopped.load() && !shared->released.load() && !shared->failed.load()) {
        reportStatus(*shared, SERVICE_STOPPED);
        logger.SL4011(START_FUNCTION);
    }
}

void NTServiceController::carryOutStop() {
    if (callServiceInForeground()) {
        // Before the stop can let the service's objects, and their signal functions, go.
        absorbLateEndSignals();
    }
    struct StopEnd {
        SharedState& shared;
        ~StopEnd() { shared.endStop(); }
    } end{*state};
    try {
        callServiceOnStop();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        failService(*state);
        // onStop did not get to make run() return: the shutdown event still may.
        signalServiceShutdown();
        return;
    }
    state->stopEvent.signal();
}

void NTServiceController::throwFailure(SharedState& shared) {
    throw KrelExecutionException(L"The service ended by an exception: " + shared.failureText(),
                                 static_cast<int>(ERROR_SERVICE_SPECIFIC_ERROR));
}

void NTServiceController::failService(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.failureMutex);
    shared.failure = currentExceptionText();
    shared.failed.store(true);
    // A log that fails loses the line only: the service is ended all the same.
    krel_std_internal::callSwallowing([&shared] {
        ContextLogMessage::log(ERROR, SERVICE_WORK, L"KrelStd", L"", Thread::getCurrentThreadId(),
                               KREL_SOURCE_FILE, __LINE__,
                               L"The service ended by an exception: %ls", shared.failure.c_str());
    });
    {
        std::lock_guard<std::mutex> statusLock(shared.statusMutex);
        shared.serviceStatus.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        shared.serviceStatus.dwServiceSpecificExitCode = WORK_FAILED_CODE;
    }
    krel_std_internal::callGuarded(
        SERVICE_WORK, [] { return std::wstring(L"Reporting the service stopped"); },
        [&shared] { reportStatus(shared, SERVICE_STOPPED); });
    shared.stopEvent.signal();
}

void NTServiceController::runInForeground() {
    // However the service ends, the process is ending: from then on the signals that ask it to
    // end can no longer change how it ends.
    struct Ending {
        ~Ending() {
            krel_std_internal::callSwallowing([] { absorbLateEndSignals(); });
        }
    } ending;
    for (int signal : {SIGINT, SIGTERM, SIGBREAK}) {
        if (!programTakes(signal)) {
            registerServiceSignalHandler(signal, &NTServiceController::defaultServiceSignalHandler);
        }
    }
    setServiceStatus(SERVICE_START_PENDING);
    state->beginStart();
    try {
        callServiceOnStart();
        if (state->enterRunning()) {
            service->run();
        } else {
            carryOutStop();
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        failService(*state);
        throw;
    }
    // run() may return as soon as a stop signals the shutdown event: how that stop ends (its
    // onStop may still throw) decides how the service ends.
    state->waitForStopEnd();
    if (state->failed.load()) {
        throwFailure(*state);
    }
    setServiceStatus(SERVICE_STOPPED);
}

void NTServiceController::stopInForeground(bool reportStopped) {
    const bool carryOut = state->beginStop(reportStopped);
    signalServiceShutdown();
    if (carryOut) {
        carryOutStop();
    }
}

void NTServiceController::absorbLateEndSignals() {
    static std::once_flag installed;
    std::call_once(installed,
                   [] { SetConsoleCtrlHandler(&NTServiceController::absorbEndEvent, TRUE); });
}

BOOL NTServiceController::absorbEndEvent(DWORD controlType) {
    // The program's own function for SIGINT or SIGHUP still takes those.
    const auto programsOwn = [](int signal) {
        const krel_platform::SignalFunction function = krel_platform::signalFunction(signal);
        return programTakes(signal) &&
               function != &NTServiceController::defaultServiceSignalHandler;
    };
    switch (controlType) {
    case CTRL_SHUTDOWN_EVENT:
        return TRUE;
    case CTRL_C_EVENT:
        return programsOwn(SIGINT) ? FALSE : TRUE;
    case CTRL_CLOSE_EVENT:
        return programsOwn(SIGHUP) || programsOwn(SIGINT) ? FALSE : TRUE;
    default:
        return FALSE;
    }
}

void NTServiceController::handleServiceEvent(DWORD controlCode) {
    NTServiceController* controller = enterCall(instance);
    const CallScope scope(controller);
    if (controller == nullptr) {
        return;
    }
    krel_std_internal::callGuarded(
        HANDLE_EVENT, [] { return std::wstring(L"The service's control handling"); },
        [controller, controlCode] { controller->handleControl(controlCode); });
}

void NTServiceController::handleControl(DWORD controlCode) {
    const NTServiceLogger& logger = NTServiceLogger::getInstance();
    KREL_INTERNAL_TRACE(HANDLE_EVENT, L"Begin.  Control Code:[%lu:%ls]",
                        static_cast<unsigned long>(controlCode),
                        controlCodeToString(controlCode).c_str());
    switch (controlCode) {
    case SERVICE_CONTROL_STOP:
        logger.SL4008(HANDLE_EVENT);
        if (state->beginStop(state->reportStopped.load())) {
            carryOutStop();
        }
        break;
    case SERVICE_CONTROL_PAUSE:
        logger.SL4009(HANDLE_EVENT);
        if (state->reportUnlessStopping(SERVICE_PAUSE_PENDING, SERVICE_PAUSED)) {
            logger.SL4010(HANDLE_EVENT);
        }
        break;
    case SERVICE_CONTROL_CONTINUE:
        logger.SL4012(HANDLE_EVENT);
        state->reportUnlessStopping(SERVICE_CONTINUE_PENDING, SERVICE_RUNNING);
        break;
    case SERVICE_CONTROL_INTERROGATE:
        logger.SL4013(HANDLE_EVENT);
        break;
    case SERVICE_CONTROL_SHUTDOWN:
        logger.SL4014(HANDLE_EVENT);
        if (state->beginStop(true)) {
            carryOutStop();
        }
        break;
    default:
        logger.SL4015(HANDLE_EVENT);
        logger.SL2000(HANDLE_EVENT);
        break;
    }
    KREL_INTERNAL_TRACE(
        HANDLE_EVENT, L"End with Updated status (%lu, %lu)",
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(state->statusHandle.load())),
        static_cast<unsigned long>(currentState(*state)));
}

void NTServiceController::defaultServiceSignalHandler(int) {
    NTServiceController* controller = enterCall(instance);
    const CallScope scope(controller);
    if (controller == nullptr) {
        return;
    }
    krel_std_internal::callGuarded(
        SIGNAL_HANDLER, [] { return std::wstring(L"Stopping the service"); },
        [controller] { controller->stop(true); });
}

void NTServiceController::setServiceStatus(DWORD serviceState) {
    reportStatus(*state, serviceState);
}

void NTServiceController::reportStatus(SharedState& shared, DWORD serviceState) {
    const SERVICE_STATUS_HANDLE handle = shared.statusHandle.load();
    KREL_INTERNAL_TRACE(SET_STATUS, L"Status(%lu, %lu - %ls)",
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(handle)),
                        static_cast<unsigned long>(serviceState),
                        serviceStatusToString(serviceState).c_str());
    std::lock_guard<std::mutex> statusLock(shared.statusMutex);
    shared.serviceStatus.dwCurrentState = serviceState;
    // Without a status handle (a service in the foreground) only a service manager that
    // started the process with its notify socket is told.
    if (handle == nullptr) {
        krel_platform::notifyServiceStatus(shared.serviceStatus);
        return;
    }
    if (SetServiceStatus(handle, &shared.serviceStatus)) {
        return;
    }
    const DWORD error = GetLastError();
    const std::wstring prefix = L"Failed to set service status: ";
    if (error == ERROR_INVALID_DATA) {
        throw KrelIOException(prefix + L"The specified service status structure is invalid.",
                              static_cast<int>(error));
    }
    if (error == ERROR_INVALID_HANDLE) {
        throw KrelIOException(prefix + L"The specified handle is invalid.",
                              static_cast<int>(error));
    }
}

std::wstring NTServiceController::serviceStatusToString(DWORD state) {
    return krel_std_internal::serviceStateText(state);
}

std::wstring NTServiceController::controlCodeToString(DWORD controlCode) {
    return krel_std_internal::controlCodeText(controlCode);
}

} // namespace krel_std
