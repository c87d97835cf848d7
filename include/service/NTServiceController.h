// Runs a service under the service control manager.
#pragma once

#include <atomic>
#include <memory>

#include "platform/WinService.h"
#include "service/ServiceController.h"

namespace krel_std {

// Enters the service control dispatcher, supplies the service main function and the control
// handler, reports the service's states and runs the service's run() on a thread of its own.
// One controller per process: the static functions act on the most recently made one.
class NTServiceController : public ServiceController {
public:
    // Registers the default signal handler when the service already runs in the foreground.
    explicit NTServiceController(AbstractService* service);
    // Ends a service main function still waiting for the stop and makes this controller
    // unreachable to late controls and signals. Neither throws nor calls into the service.
    ~NTServiceController() override;

    // "NTServiceController{}".
    std::wstring toString() const override;
    // Enters the dispatcher; returns when it returns. Throws KrelIOException for a malformed
    // table (13), a service already running (1056) and a program not run as a service (1063),
    // and, once the dispatcher returned, KrelExecutionException (1066) when the service's
    // onStart or run ended by an exception.
    void start() override;
    // Handles a stop control as the control handler does, after storing reportStopped.
    void stop(bool reportStopped) override;

    // Runs a service in the foreground on the calling thread: takes SIGINT, SIGTERM and
    // SIGBREAK as a stop where the program set no function of its own for them, reports
    // START_PENDING, calls onStart, reports RUNNING, calls run and reports STOPPED (a stop held
    // during onStart calls onStop instead of reporting RUNNING and calling run). The reports
    // reach only a service manager that started the process with a notify socket. An exception
    // of onStart or run is logged at ERROR, STOPPED is reported with
    // ERROR_SERVICE_SPECIFIC_ERROR, and the exception goes on to the caller. Once run has
    // returned, a stop under way is waited for, and one whose onStop threw makes it throw
    // KrelExecutionException (1066) instead of reporting STOPPED.
    void runInForeground();
    // The program's stop of a service in the foreground: reports STOP_PENDING when
    // reportStopped, signals the shutdown event and runs onStop. A stop that comes while onStart
    // runs is held: once onStart has returned onStop runs on the starting thread, run is not
    // called and STOPPED follows; RUNNING is never reported. A stop after the first, or after
    // the service failed, is absorbed: onStop runs once. An onStop that throws fails the
    // service as an exception of run does (runInForeground then throws KrelExecutionException
    // 1066); the exception does not reach the caller.
    void stopInForeground(bool reportStopped);

    // The part of a controller the service main function keeps while it waits, so that the
    // controller may go meanwhile.
    struct SharedState;

private:
    class ServiceWork;

    // Ends the service whose onStart or run threw the exception being handled: logs it at
    // ERROR, reports STOPPED with ERROR_SERVICE_SPECIFIC_ERROR and a service-specific code of
    // 1, and ends the wait of the service main function. Call only inside a handler.
    static void failService(SharedState& state);
    static void runServiceMain(NTServiceController& controller);
    // Runs run() on a thread of its own and reports RUNNING, unless a stop was held during
    // onStart; then waits for the stop and reports STOPPED.
    static void runUntilStopped(NTServiceController& controller,
                                const std::shared_ptr<SharedState>& shared);
    static void reportStatus(SharedState& state, DWORD serviceState);
    static void serviceStartFunction(DWORD argc, wchar_t** argv);
    static void handleServiceEvent(DWORD controlCode);
    static void defaultServiceSignalHandler(int signal);
    // Once a service in the foreground stops or has ended, absorbs until the process exits the
    // console events of SIGTERM, and of SIGINT and SIGHUP where the program set no function of its
    // own for them, so that a late signal cannot change the exit status of a process that is ending
    // (its signal functions and console handlers go as its objects are destroyed). Installs
    // absorbEndEvent once per process, ahead of the console handlers already set.
    static void absorbLateEndSignals();
    static BOOL absorbEndEvent(DWORD controlType);
    static std::wstring serviceStatusToString(DWORD state);
    static std::wstring controlCodeToString(DWORD controlCode);

    void setServiceStatus(DWORD state);
    // Runs onStop for a stop (one held during onStart included), then ends the service main
    // function's wait; an onStop that throws fails the service (see failService) and signals
    // the shutdown event, so that run() still returns.
    void carryOutStop();
    // Throws the KrelExecutionException (1066) of a service that failed.
    [[noreturn]] static void throwFailure(SharedState& state);
    void handleControl(DWORD controlCode);
    void registerDefaultSignalHandlers();

    std::shared_ptr<SharedState> state;
    static std::atomic<NTServiceController*> instance;
};

} // namespace krel_std
