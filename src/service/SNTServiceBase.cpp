/*
 * A base class for a Windows service whose work runs on a worker thread. ParseStandardArgs handles
 * one command-line option, to run in the foreground, report the version, or install or remove the
 * service through the service control manager. Start hands the dispatcher a table whose entry
 * calls the static ServiceMain, which serves the object held in _instance. RunService registers
 * Handler, runs Initialize and the OnInit hook, then RunWorker starts threadFunction and blocks on
 * the stop event. Handler routes controls through HandleControl to the virtual hooks. A stop or
 * shutdown that arrives while starting is held under the status mutex and carried out by the
 * service main thread once starting ends.
 */
#include "service/SNTServiceBase.h"

#include <mutex>

#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "internal/GuardedCall.h"
#include "log/SLog.h"
#include "platform/WinBase.h"
#include "platform/WinEventLog.h"
#include "platform/WinLibrary.h"
#include "platform/WinSync.h"
#include "platform/WinThread.h"
#include "service/NTServiceLogger.h"
#include "service/ServiceStateTexts.h"

namespace KrelStd {

namespace {

// These are the context strings passed to the logger, one for each step that logs.
const wchar_t PARSE_ARGS[] = L"KrelStd::SNTServiceBase::ParseStandardArgs";
const wchar_t HANDLER[] = L"KrelStd::SNTServiceBase::Handler";
const wchar_t SERVICE_MAIN[] = L"KrelStd::SNTServiceBase::ServiceMain";
const wchar_t INITIALIZE[] = L"KrelStd::SNTServiceBase::Initialize";
const wchar_t UNINSTALL[] = L"KrelStd::SNTServiceBase::Uninstall";

const DWORD SERVICE_ACCESS_QUERY = 0x0001;
const DWORD SERVICE_ACCESS_CREATE = 0x0005;
const DWORD SERVICE_ACCESS_DELETE = 0x10000;
const DWORD SERVICE_TYPE_INTERACTIVE_OWN_PROCESS = 0x110;
// The length is in wide characters. A longer module path is cut off rather than refused, since
// Install fails only on a zero return.
const size_t MODULE_PATH_LENGTH = 4096;

// The hooks, the destructor and the service steps trace their short name in their own context.
void traceName(const wchar_t* function, const wchar_t* shortName) {
    KREL_INTERNAL_TRACE(function, L"%ls", shortName);
}

// Every message in this file goes through the one shared logger instance.
const krel_std::NTServiceLogger& messages() {
    return krel_std::NTServiceLogger::getInstance();
}

// The status is written by the control handler and by the service main function.
std::mutex& statusMutex() {
    // The mutex is created with new and never deleted here, so a control that arrives during
    // static destruction can still lock it.
    static std::mutex& mutex = *new std::mutex;
    return mutex;
}

// Closes the service control manager handles it holds, keeping the last error of the call
// that failed for the caller's message.
class ServiceHandles {
public:
    // The manager handle is null if the manager cannot be opened, and every caller checks it
    // before opening a service.
    ServiceHandles() : manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {}
    ~ServiceHandles() {
        // CloseServiceHandle may overwrite the last error. ParseStandardArgs reads GetLastError
        // after Install or Uninstall has returned and its handles have closed, so the error of the
        // failing call is kept across the cleanup.
        const DWORD lastError = GetLastError();
        if (service != nullptr) {
            CloseServiceHandle(service);
        }
        if (manager != nullptr) {
            CloseServiceHandle(manager);
        }
        SetLastError(lastError);
    }
    ServiceHandles(const ServiceHandles&) = delete;
    ServiceHandles& operator=(const ServiceHandles&) = delete;

    SC_HANDLE manager;
    SC_HANDLE service = nullptr;
};

// A null argument counts as empty. Only the argument is lowered, so L"-F" matches L"-f", while the
// option itself must be given in lower case.
bool isOption(const wchar_t* argument, const wchar_t* option) {
    SWString folded(argument != nullptr ? argument : L"");
    folded.ToLower();
    return folded.compare(option) == 0;
}

} // namespace

// This is the object the static ServiceMain and Handler serve. Each constructor overwrites it, so
// the most recently constructed object wins.
std::atomic<SNTServiceBase*> SNTServiceBase::_instance{nullptr};

SNTServiceBase::SNTServiceBase(const SWString& serviceName, ThreadFunction threadFunction,
                               int majorVersion, int minorVersion, const std::wstring& dependencies,
                               DWORD serviceType, DWORD controlsAccepted)
    : running(0), log(SLog::GetDefaultLog()), serviceName(serviceName), majorVersion(majorVersion),
      minorVersion(minorVersion),
      statusHandle(nullptr), status{serviceType, SERVICE_STOPPED, controlsAccepted, 0, 0, 0, 0},
      dependencies(dependencies), workerThread(nullptr), stopEvent(nullptr),
      threadFunction(threadFunction), eventSource(nullptr), foreground(0), starting(false),
      heldStop(0) {
    _instance.store(this);
}

// A copy is not stored in _instance. It holds the same handle values as the original, including
// statusHandle, the thread, the event and the event source.
SNTServiceBase::SNTServiceBase(const SNTServiceBase& other)
    : running(other.running.load()), log(other.log), serviceName(other.serviceName),
      majorVersion(other.majorVersion), minorVersion(other.minorVersion),
      statusHandle(other.statusHandle), status(other.status), dependencies(other.dependencies),
      workerThread(other.workerThread.load()), stopEvent(other.stopEvent.load()),
      threadFunction(other.threadFunction), eventSource(other.eventSource),
      foreground(other.foreground), starting(other.starting), heldStop(other.heldStop) {}

// Atomic members are copied by load and store because std::atomic has no copy assignment.
SNTServiceBase& SNTServiceBase::operator=(const SNTServiceBase& other) {
    running.store(other.running.load());
    log = other.log;
    serviceName = other.serviceName;
    majorVersion = other.majorVersion;
    minorVersion = other.minorVersion;
    statusHandle = other.statusHandle;
    status = other.status;
    dependencies = other.dependencies;
    workerThread.store(other.workerThread.load());
    stopEvent.store(other.stopEvent.load());
    threadFunction = other.threadFunction;
    eventSource = other.eventSource;
    foreground = other.foreground;
    starting = other.starting;
    heldStop = other.heldStop;
    return *this;
}

// A late control or service start must not reach a destroyed object.
SNTServiceBase::~SNTServiceBase() {
    traceName(L"KrelStd::SNTServiceBase::~SNTServiceBase", L"SNTServiceBase::~SNTServiceBase");
    SNTServiceBase* self = this;
    // The pointer is cleared only if it still points here, so destroying an older object leaves a
    // newer one registered.
    _instance.compare_exchange_strong(self, nullptr);
    if (eventSource != nullptr) {
        DeregisterEventSource(eventSource);
    }
}

// The default reports success. Initialize treats only 0 as failure.
int SNTServiceBase::OnInit() {
    traceName(L"KrelStd::SNTServiceBase::OnInit", L"SNTServiceBase::OnInit");
    return 1;
}

void SNTServiceBase::OnStop() {
    traceName(L"KrelStd::SNTServiceBase::OnStop", L"SNTServiceBase::OnStop");
}

void SNTServiceBase::OnInterrogate() {
    traceName(L"KrelStd::SNTServiceBase::OnInterrogate", L"SNTServiceBase::OnInterrogate");
}

void SNTServiceBase::OnPause() {
    traceName(L"KrelStd::SNTServiceBase::OnPause", L"SNTServiceBase::OnPause");
}

void SNTServiceBase::OnContinue() {
    traceName(L"KrelStd::SNTServiceBase::OnContinue", L"SNTServiceBase::OnContinue");
}

void SNTServiceBase::OnShutdown() {
    traceName(L"KrelStd::SNTServiceBase::OnShutdown", L"SNTServiceBase::OnShutdown");
}

// The default result 0 makes HandleControl log SL2001 for every user code unless a derived class
// overrides this hook.
int SNTServiceBase::OnUserControl(DWORD code) {
    KREL_INTERNAL_TRACE(L"KrelStd::SNTServiceBase::OnUserControl", L"Begin (%8.8lXH)",
                        static_cast<unsigned long>(code));
    return 0;
}

void SNTServiceBase::SetLog(SLog* newLog) {
    log = newLog;
}

int SNTServiceBase::IsForeground() const {
    return foreground;
}

// The method returns 0 both when the service is absent and when the manager cannot be opened, so a
// caller without rights sees the service as not installed.
int SNTServiceBase::IsInstalled() {
    ServiceHandles handles;
    if (handles.manager == nullptr) {
        return 0;
    }
    handles.service = OpenServiceW(handles.manager, serviceName.c_str(), SERVICE_ACCESS_QUERY);
    return handles.service != nullptr ? 1 : 0;
}

int SNTServiceBase::Install() {
    ServiceHandles handles;
    if (handles.manager == nullptr) {
        return 0;
    }
    // The list ends with an empty name: the string's terminator after the last one's NUL.
    std::wstring dependencyList = dependencies;
    // For example, L"A\0B" (length 3) gains a NUL, and c_str adds the second that ends the list.
    // An empty string passes its single terminator, which is an empty list.
    if (!dependencyList.empty() && dependencyList.back() != L'\0') {
        dependencyList += L'\0';
    }
    wchar_t path[MODULE_PATH_LENGTH];
    if (GetModuleFileNameW(nullptr, path, MODULE_PATH_LENGTH) == 0) {
        return 0;
    }
    // The display name is the service name and the binary path is this executable. The call passes
    // nullptr for the account and the password.
    handles.service = CreateServiceW(handles.manager, serviceName.c_str(), serviceName.c_str(),
                                     SERVICE_ACCESS_CREATE, SERVICE_TYPE_INTERACTIVE_OWN_PROCESS,
                                     SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, path, nullptr,
                                     nullptr, dependencyList.c_str(), nullptr, nullptr);
    return handles.service != nullptr ? 1 : 0;
}

int SNTServiceBase::Uninstall() {
    ServiceHandles handles;
    if (handles.manager == nullptr) {
        return 0;
    }
    handles.service = OpenServiceW(handles.manager, serviceName.c_str(), SERVICE_ACCESS_DELETE);
    if (handles.service == nullptr) {
        return 0;
    }
    // Only this method logs the delete result. ParseStandardArgs adds its own SL4021 or SL1007 on
    // top.
    if (DeleteService(handles.service)) {
        messages().SL4022(UNINSTALL);
        return 1;
    }
    messages().SL4023(UNINSTALL);
    return 0;
}

const wchar_t* SNTServiceBase::GetStatusStr(DWORD state) {
    return krel_std_internal::serviceStateText(state);
}

// Unlike SetStartStatus, this always reports, even over a held stop.
void SNTServiceBase::SetStatus(DWORD state) {
    TraceStatus(state);
    std::lock_guard<std::mutex> lock(statusMutex());
    status.dwCurrentState = state;
    SetServiceStatus(statusHandle, &status);
}

void SNTServiceBase::TraceStatus(DWORD state) const {
    KREL_INTERNAL_TRACE(L"KrelStd::SNTServiceBase::SetStatus", L"Status(%lu, %lu - %ls)",
                        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(statusHandle)),
                        static_cast<unsigned long>(state), GetStatusStr(state));
}

// The method refuses once a stop is held, so START_PENDING or RUNNING cannot overwrite the
// STOP_PENDING that HoldStop reported. It returns 0 in that case.
int SNTServiceBase::SetStartStatus(DWORD state) {
    std::lock_guard<std::mutex> lock(statusMutex());
    if (heldStop != 0) {
        return 0;
    }
    TraceStatus(state);
    status.dwCurrentState = state;
    SetServiceStatus(statusHandle, &status);
    return 1;
}

// A stop is held only while starting is true. The first held code wins: a shutdown after a held
// stop returns 1 but keeps the stop code, so OnShutdown is not called later.
int SNTServiceBase::HoldStop(DWORD code) {
    std::lock_guard<std::mutex> lock(statusMutex());
    if (!starting) {
        return 0;
    }
    if (heldStop == 0) {
        TraceStatus(SERVICE_STOP_PENDING);
        heldStop = code;
        status.dwCurrentState = SERVICE_STOP_PENDING;
        SetServiceStatus(statusHandle, &status);
    }
    return 1;
}

int SNTServiceBase::IsStopHeld() {
    std::lock_guard<std::mutex> lock(statusMutex());
    return heldStop != 0 ? 1 : 0;
}

// After this call starting is false, so later stop and shutdown controls go straight to
// StopWorker. The returned code is 0 when no stop was held.
DWORD SNTServiceBase::EndStart() {
    std::lock_guard<std::mutex> lock(statusMutex());
    starting = false;
    const DWORD code = heldStop;
    heldStop = 0;
    return code;
}

void SNTServiceBase::CarryOutHeldStop(DWORD code) {
    if (code == 0) {
        return;
    }
    // As the handler carries out a stop, STOP_PENDING having been reported when it was held;
    // whatever the program's hooks throw, the service main function goes on to its end.
    krel_std_internal::callSwallowing(
        [&] {
            FinishStop();
            if (code == SERVICE_CONTROL_SHUTDOWN) {
                messages().SL4032(HANDLER);
                OnShutdown();
            } else {
                messages().SL4026(HANDLER);
            }
        },
        [] {});
}

// Only the exit code, checkpoint and wait hint change. The current state stays for the next
// report.
void SNTServiceBase::SetExitCodes(DWORD exitCode) {
    std::lock_guard<std::mutex> lock(statusMutex());
    status.dwWin32ExitCode = exitCode;
    status.dwCheckPoint = 0;
    status.dwWaitHint = 0;
}

// The exit code is taken from GetLastError right after OnInit, so the last error OnInit leaves
// becomes the reported exit code. SL4024 is skipped when a stop arrived during OnInit, and the
// SetStartStatus below then reports nothing.
int SNTServiceBase::Initialize() {
    traceName(INITIALIZE, L"SNTServiceBase::Initialize");
    SetStartStatus(SERVICE_START_PENDING);
    const int initialized = OnInit();
    SetExitCodes(GetLastError());
    if (initialized == 0) {
        messages().SL1010(INITIALIZE);
        SetStatus(SERVICE_STOPPED);
        return 0;
    }
    if (!IsStopHeld()) {
        messages().SL4024(INITIALIZE);
    }
    SetStartStatus(SERVICE_RUNNING);
    return 1;
}

// Only argv[1] is examined. The result is 1 for -v, -i and -u, which do their work here. It is 0
// with no option, for -f after setting foreground, and for an unknown option after SL1008.
int SNTServiceBase::ParseStandardArgs(int argc, wchar_t* const* argv) {
    if (argc < 2 || argv == nullptr) {
        return 0;
    }
    const wchar_t* const option = argv[1];
    if (isOption(option, L"-f")) {
        foreground = 1;
        return 0;
    }
    if (isOption(option, L"-v")) {
        messages().SL4016(PARSE_ARGS, serviceName.c_str(), majorVersion, minorVersion);
        messages().SL4017(PARSE_ARGS, IsInstalled() ? L"currently" : L"not");
        return 1;
    }
    if (isOption(option, L"-i")) {
        if (IsInstalled()) {
            messages().SL4018(PARSE_ARGS, serviceName.c_str());
        } else if (Install()) {
            messages().SL4019(PARSE_ARGS, serviceName.c_str());
        } else {
            // This is the error of the call that failed in Install, which the ServiceHandles
            // destructor restored.
            messages().SL1006(PARSE_ARGS, serviceName.c_str(), static_cast<int>(GetLastError()));
        }
        return 1;
    }
    if (isOption(option, L"-u")) {
        if (!IsInstalled()) {
            messages().SL4020(PARSE_ARGS, serviceName.c_str());
        } else if (Uninstall()) {
            messages().SL4021(PARSE_ARGS, serviceName.c_str());
        } else {
            messages().SL1007(PARSE_ARGS, serviceName.c_str(), static_cast<int>(GetLastError()));
        }
        return 1;
    }
    messages().SL1008(PARSE_ARGS);
    return 0;
}

int SNTServiceBase::Start() {
    const wchar_t* const context = L"KrelStd::SNTServiceBase::Start";
    // The captureless lambda converts to the function pointer type the table needs. The null entry
    // ends the table, and the entry names the service with serviceName's own buffer.
    SERVICE_TABLE_ENTRYW table[] = {
        {&serviceName[0], [](DWORD argc, LPWSTR* argv) { ServiceMain(argc, argv); }},
        {nullptr, nullptr}};
    traceName(context, L"SNTServiceBase::StartService");
    const BOOL result = StartServiceCtrlDispatcherW(table);
    traceName(context, L"SNTServiceBase::StartService");
    return result;
}

// The arguments are ignored. Without a live object the call returns without reporting any status.
void SNTServiceBase::ServiceMain(DWORD, wchar_t* const*) {
    SNTServiceBase* service = _instance.load();
    if (service == nullptr) {
        return;
    }
    traceName(SERVICE_MAIN, L"SNTServiceBase::ServiceMain");
    service->RunService();
}

void SNTServiceBase::RunService() {
    {
        // starting is set before the handler is registered, so a stop that arrives as soon as
        // registration succeeds is held instead of acting on a service that has not yet started.
        std::lock_guard<std::mutex> lock(statusMutex());
        status.dwCurrentState = SERVICE_START_PENDING;
        starting = true;
        heldStop = 0;
    }
    statusHandle = RegisterServiceCtrlHandlerW(serviceName.c_str(), &SNTServiceBase::Handler);
    // Without a status handle no status can be reported, so the method only ends the start and
    // logs.
    if (statusHandle == nullptr) {
        EndStart();
        messages().SL1009(SERVICE_MAIN);
        return;
    }
    const int initialized = Initialize();
    // Both the worker path and the held-stop path end by reporting STOPPED below. When RunWorker
    // returns 0, the method returns straight away.
    if (initialized && !IsStopHeld()) {
        if (!RunWorker()) {
            return;
        }
    } else {
        // A stop held while OnInit ran ends the service without a worker; after a failed
        // OnInit there is nothing to stop.
        const DWORD held = EndStart();
        if (initialized) {
            CarryOutHeldStop(held);
        }
    }
    SetStatus(SERVICE_STOPPED);
}

int SNTServiceBase::RunWorker() {
    // running and the exit code are reset before the worker exists. The auto-reset event is
    // published in stopEvent before the thread starts, so a stop can signal it.
    running.store(1);
    SetExitCodes(0);
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) {
        EndStart();
        return 0;
    }
    stopEvent.store(event);
    SetStartStatus(SERVICE_START_PENDING);
    const HANDLE worker =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, threadFunction, nullptr, 0, nullptr));
    if (worker == nullptr) {
        EndStart();
        CloseHandle(stopEvent.exchange(nullptr));
        return 0;
    }
    workerThread.store(worker);
    SetStartStatus(SERVICE_RUNNING);
    // Ending the start here turns later controls into direct stops. A stop held up to this point
    // is carried out now, and it sets the event, so the wait below returns at once.
    CarryOutHeldStop(EndStart());
    // The wait is on the stop event, not on the worker thread. The method returns once FinishStop
    // signals the event, whether or not the thread has ended.
    WaitForSingleObject(event, INFINITE);
    CloseHandle(workerThread.exchange(nullptr));
    CloseHandle(stopEvent.exchange(nullptr));
    return 1;
}

void SNTServiceBase::Handler(DWORD code) {
    SNTServiceBase* service = _instance.load();
    if (service == nullptr) {
        return;
    }
    traceName(HANDLER, L"SNTServiceBase::Handler");
    service->HandleControl(code);
    DWORD state;
    {
        std::lock_guard<std::mutex> lock(statusMutex());
        // The state is read under the mutex because the service main thread may be writing it at
        // the same time.
        state = service->status.dwCurrentState;
    }
    KREL_INTERNAL_TRACE(
        HANDLER, L"End with Updated status (%lu, %lu)",
        static_cast<unsigned long>(reinterpret_cast<uintptr_t>(service->statusHandle)),
        static_cast<unsigned long>(state));
}

void SNTServiceBase::StopWorker() {
    SetStatus(SERVICE_STOP_PENDING);
    FinishStop();
}

void SNTServiceBase::FinishStop() {
    // The service main function waits for the stop event: it is set, and STOPPED reported,
    // also when the program's OnStop throws, so a failing hook cannot leave the service
    // stopping forever. The exception itself goes on to the caller.
    struct StopCompletion {
        SNTServiceBase& service;
        // This destructor runs after OnStop either returns or throws. It clears running, sets the
        // event and reports STOPPED in every case.
        ~StopCompletion() {
            service.running.store(0);
            SetEvent(service.stopEvent.load());
            service.SetStatus(SERVICE_STOPPED);
        }
    } completion{*this};
    OnStop();
}

void SNTServiceBase::HandleControl(DWORD code) {
    switch (code) {
    case SERVICE_CONTROL_STOP:
        messages().SL4025(HANDLER);
        // While starting, the stop is only held here. The service main thread carries it out later
        // through CarryOutHeldStop.
        if (HoldStop(code)) {
            break;
        }
        StopWorker();
        messages().SL4026(HANDLER);
        break;
    case SERVICE_CONTROL_PAUSE:
        if (IsStopHeld()) {
            break;
        }
        messages().SL4027(HANDLER);
        SetStatus(SERVICE_PAUSE_PENDING);
        // running is cleared before OnPause and the suspend, and set again before OnContinue and
        // the resume, so the worker can see the change by the flag.
        running.store(0);
        OnPause();
        SuspendThread(workerThread.load());
        SetStatus(SERVICE_PAUSED);
        messages().SL4028(HANDLER);
        break;
    case SERVICE_CONTROL_CONTINUE:
        if (IsStopHeld()) {
            break;
        }
        messages().SL4029(HANDLER);
        SetStatus(SERVICE_CONTINUE_PENDING);
        running.store(1);
        OnContinue();
        ResumeThread(workerThread.load());
        SetStatus(SERVICE_RUNNING);
        break;
    case SERVICE_CONTROL_INTERROGATE:
        OnInterrogate();
        break;
    case SERVICE_CONTROL_SHUTDOWN:
        messages().SL4031(HANDLER);
        if (HoldStop(code)) {
            break;
        }
        StopWorker();
        messages().SL4032(HANDLER);
        OnShutdown();
        break;
    default:
        messages().SL4033(HANDLER);
        // Codes below 128 are rejected without asking the hook. For example, code 200 goes to
        // OnUserControl, and with the default result 0 it is still reported as SL2001.
        if (code < 128 || OnUserControl(code) == 0) {
            messages().SL2001(HANDLER);
        }
        break;
    }
}

} // namespace KrelStd
