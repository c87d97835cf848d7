// The older service base: its standard options, its installation, and its life under the
// service control dispatcher in this process.
#include <stdexcept>

#include "platform/WinThread.h"
#include "platform/registry/WinRegForTesting.h"
#include "platform/service/WinServiceForTesting.h"
#include "servicebase/ServiceBaseFixture.h"
#include "support/ModulePaths.h"

namespace {

using KrelStd::SNTServiceBase;
using Codes = std::vector<std::wstring>;

// The options the service reads, and its entry in the service database.
using ServiceBaseOptionsTest = ServiceBaseTest;

TEST_F(ServiceBaseOptionsTest, WithoutAnArgumentNothingIsDone) {
    // parse puts the program's name first, so an empty list is an argc of 1: ParseStandardArgs
    // answers 0, leaves IsForeground at 0 and logs nothing.
    EXPECT_EQ(parse({}), 0);
    EXPECT_EQ(service->IsForeground(), 0);
    EXPECT_TRUE(loggedCodes().empty());
}

TEST_F(ServiceBaseOptionsTest, DashFInAnyCaseAsksForTheForeground) {
    // -F answers 0 like no option at all, yet turns IsForeground to 1 and logs nothing.
    EXPECT_EQ(parse({L"-F"}), 0);
    EXPECT_EQ(service->IsForeground(), 1);
    EXPECT_TRUE(loggedCodes().empty());
}

TEST_F(ServiceBaseOptionsTest, DashVTellsTheVersionAndWhetherTheServiceIsInstalled) {
    // Each version request answers 1 and logs two coded events, the version (SL4016) and the
    // install state (SL4017); Install() called directly adds no code, so the two requests give
    // exactly four.
    EXPECT_EQ(parse({L"-v"}), 1);
    ASSERT_EQ(service->Install(), 1);
    EXPECT_EQ(parse({L"-V"}), 1);
    EXPECT_EQ(loggedCodes(), (Codes{L"SL4016", L"SL4017", L"SL4016", L"SL4017"}));
    // The 3.7 is built from the 3 and 7 that RecordingServiceBase hands to the base constructor.
    EXPECT_EQ(loggedMessages()[0], name + L" Version 3.7\n");
    EXPECT_EQ(loggedMessages()[1], L"The service is not installed\n");
    EXPECT_EQ(loggedMessages()[3], L"The service is currently installed\n");
}

TEST_F(ServiceBaseOptionsTest, DashIInstallsOnceAndThenSaysItIsInstalled) {
    EXPECT_EQ(parse({L"-I"}), 1);
    EXPECT_EQ(service->IsInstalled(), 1);
    EXPECT_EQ(parse({L"-i"}), 1);
    // The first -I installs and logs SL4019; the second, in lower case, finds the entry and logs
    // only SL4018 with the already-installed text, which is therefore message 1.
    EXPECT_EQ(loggedCodes(), (Codes{L"SL4019", L"SL4018"}));
    EXPECT_EQ(loggedMessages()[1], name + L" is already installed\n");
}

TEST_F(ServiceBaseOptionsTest, DashIThatCannotInstallLogsTheError) {
    // With HKEY_LOCAL_MACHINE made read-only the install fails; the option still answers 1, and
    // the failure is the only coded event, its error number written into the message.
    krel_platform::setRegistryHiveReadOnlyForTesting(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(parse({L"-i"}), 1);
    EXPECT_EQ(loggedCodes(), (Codes{L"SL1006"}));
    EXPECT_EQ(loggedMessages()[0], name + L" failed to install. Error 5\n");
}

TEST_F(ServiceBaseOptionsTest, DashURemovesAnInstalledServiceAndNamesAMissingOne) {
    // A direct Install() logs nothing, so all three codes below come from the two options: SL4022
    // and SL4021 from removing the installed entry, SL4020 from the -u that finds none.
    ASSERT_EQ(service->Install(), 1);
    EXPECT_EQ(parse({L"-U"}), 1);
    EXPECT_EQ(service->IsInstalled(), 0);
    EXPECT_EQ(parse({L"-u"}), 1);
    EXPECT_EQ(loggedCodes(), (Codes{L"SL4022", L"SL4021", L"SL4020"}));
    EXPECT_EQ(loggedMessages()[2], name + L" is not installed\n");
}

TEST_F(ServiceBaseOptionsTest, OnlyTheFirstArgumentIsLookedAt) {
    // An unknown first option answers 0 and logs SL1008 once; the -i behind it is never acted on.
    EXPECT_EQ(parse({L"-x", L"-i"}), 0);
    // -f in lower case is taken like -F and logs nothing, and again the -i behind it is left
    // unread, so no entry is made.
    EXPECT_EQ(parse({L"-f", L"-i"}), 0);
    EXPECT_EQ(service->IsInstalled(), 0);
    EXPECT_EQ(loggedCodes(), (Codes{L"SL1008"}));
    EXPECT_EQ(loggedMessages()[0], L"Invalid Arguments, Exiting\n");
}

TEST_F(ServiceBaseOptionsTest, InstallWritesTheProgramAsAnAutomaticServiceOfItsOwnProcess) {
    // The length 13 keeps the embedded NULs: First (5 units), NUL, Second (6 units), NUL.
    service.reset(new RecordingServiceBase(name, std::wstring(L"First\0Second\0", 13)));
    ASSERT_EQ(service->Install(), 1);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                            (L"SYSTEM\\CurrentControlSet\\Services\\" + name).c_str(), 0, KEY_READ,
                            &key),
              ERROR_SUCCESS);
    opened.push_back(key);
    // Built from c_str() so the comparison stops at the first NUL, whatever terminator the stored
    // value holds.
    EXPECT_EQ(std::wstring(readString(key, L"ImagePath").c_str()), krel_test::selfPath());
    EXPECT_EQ(std::wstring(readString(key, L"DisplayName").c_str()), name);
    // The stored list has one NUL more than was given, 14 units, ending in the double NUL that
    // closes a multi-string value.
    EXPECT_EQ(serviceValueUnits(L"DependOnService"), std::u16string(u"First\0Second\0\0", 14));
    // 0x110 is SERVICE_WIN32_OWN_PROCESS (0x10) with SERVICE_INTERACTIVE_PROCESS (0x100); 2 is
    // SERVICE_AUTO_START and 1 is SERVICE_ERROR_NORMAL.
    for (const auto& expected : {std::make_pair(L"Type", 0x110u), std::make_pair(L"Start", 2u),
                                 std::make_pair(L"ErrorControl", 1u)}) {
        DWORD value = 0;
        DWORD size = sizeof(value);
        ASSERT_EQ(RegQueryValueExW(key, expected.first, nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(value, expected.second) << expected.first;
    }
}

TEST_F(ServiceBaseOptionsTest, ALastDependencyWithoutItsNulIsEndedAllTheSame) {
    // Twelve units leave out the NUL after Second; the stored value is still the same 14 units as
    // when it was given.
    service.reset(new RecordingServiceBase(name, std::wstring(L"First\0Second", 12)));
    ASSERT_EQ(service->Install(), 1);
    EXPECT_EQ(serviceValueUnits(L"DependOnService"), std::u16string(u"First\0Second\0\0", 14));
}

TEST_F(ServiceBaseOptionsTest, UninstallOfAMissingServiceAnswers0) {
    // Unlike the -u option, which logs SL4020 for a missing service, the direct call answers 0 and
    // logs nothing.
    EXPECT_EQ(service->Uninstall(), 0);
    EXPECT_TRUE(loggedCodes().empty());
}

TEST_F(ServiceBaseOptionsTest, TheStatusTextsAreTheControllers) {
    // 1 and 7 are the SERVICE_STOPPED and SERVICE_PAUSED state values; 8 lies past the last state
    // and gets the fallback text.
    EXPECT_STREQ(SNTServiceBase::GetStatusStr(1), L"SERVICE_STOPPED");
    EXPECT_STREQ(SNTServiceBase::GetStatusStr(7), L"SERVICE_PAUSED");
    EXPECT_STREQ(SNTServiceBase::GetStatusStr(8), L"Unknown Service State");
}

// The process-wide instance that the dispatcher's callbacks act on.
using ServiceBaseInstanceTest = ServiceBaseTest;

TEST_F(ServiceBaseInstanceTest, TheLatestObjectIsTheInstanceAndACopyIsNot) {
    // _instance points at the object built last, here the fixture's service; a copy does not take
    // it over, yet carries the running value of the object it was copied from.
    EXPECT_EQ(SNTServiceBase::_instance.load(), service.get());
    service->running.store(1);
    const SNTServiceBase copy(*service);
    EXPECT_EQ(SNTServiceBase::_instance.load(), service.get());
    EXPECT_EQ(copy.running.load(), 1);
}

TEST_F(ServiceBaseInstanceTest, DestroyingTheInstanceLeavesLateCallbacksNothingToReach) {
    {
        const RecordingServiceBase later(name + L"-later");
        EXPECT_EQ(SNTServiceBase::_instance.load(), &later);
    }
    // Destroying the latest object leaves _instance null rather than pointing back at the earlier
    // service, so the Handler and ServiceMain calls below reach no object: no code is logged and
    // no hook recorded.
    EXPECT_EQ(SNTServiceBase::_instance.load(), nullptr);
    SNTServiceBase::Handler(SERVICE_CONTROL_STOP);
    SNTServiceBase::ServiceMain(0, nullptr);
    EXPECT_TRUE(loggedCodes().empty());
    EXPECT_TRUE(service->hooks().empty());
}

TEST_F(ServiceBaseInstanceTest, DestroyingAnEarlierObjectKeepsTheLaterInstance) {
    std::unique_ptr<RecordingServiceBase> earlier = std::move(service);
    service.reset(new RecordingServiceBase(name));
    // Destroying an older object clears _instance only when it points at that object, so the newer
    // service stays the instance.
    earlier.reset();
    EXPECT_EQ(SNTServiceBase::_instance.load(), service.get());
}

// The service under the dispatcher in this process.
using ServiceBaseRunTest = ServiceBaseTest;

TEST_F(ServiceBaseRunTest, AStopReportsStoppedBeforeTheServiceMainFunctionReportsItAgain) {
    startDispatcher();
    ASSERT_TRUE(runsItsWorker());
    ASSERT_TRUE(workerMoves());
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    endDispatcher();
    EXPECT_NE(started.load(), 0);
    EXPECT_EQ(service->runningInStop, 1) << "OnStop comes before running is cleared";
    // The states OnStop saw end in STOP_PENDING (3): the first 2, 4 come from Initialize, the next
    // 2, 4 surround the worker's start, and the stop is reported before OnStop runs, while running
    // is still 1.
    EXPECT_EQ(service->statesInStop, (std::vector<DWORD>{2, 4, 2, 4, 3}));
    EXPECT_EQ(service->running.load(), 0);
    // STOPPED (1) is reported twice: once after OnStop, and again when the service main function
    // leaves its wait.
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(),
              (std::vector<DWORD>{2, 4, 2, 4, 3, 1, 1}));
    EXPECT_EQ(service->hooks(), (std::vector<std::string>{"OnInit", "OnStop"}));
    // SL4024 is logged at start, SL4025 before OnStop and SL4026 after it returns, as the throwing
    // case below shows by losing only SL4026.
    EXPECT_EQ(loggedCodes(), (Codes{L"SL4024", L"SL4025", L"SL4026"}));
}

TEST_F(ServiceBaseRunTest, AStopWhoseOnStopThrowsStillEndsTheService) {
    // Even with OnStop throwing, the service main function must still leave its wait, report
    // STOPPED twice and clear running.
    service->duringStop = [] { throw std::runtime_error("cannot stop cleanly"); };
    startDispatcher();
    ASSERT_TRUE(runsItsWorker());
    control(SERVICE_CONTROL_STOP);
    // hasReported polls the reported states for up to PATIENCE, so this asserts that the main
    // function got out before endDispatcher is waited on.
    ASSERT_TRUE(hasReported({2, 4, 2, 4, 3, 1, 1})) << "the service main function left its wait";
    endDispatcher();
    EXPECT_EQ(service->running.load(), 0);
    EXPECT_EQ(loggedCodes(), (Codes{L"SL4024", L"SL4025"}));
}

TEST_F(ServiceBaseRunTest, AShutdownStopsTheServiceAndCallsOnShutdownLast) {
    startDispatcher();
    ASSERT_TRUE(runsItsWorker());
    EXPECT_EQ(control(SERVICE_CONTROL_SHUTDOWN), static_cast<DWORD>(ERROR_SUCCESS));
    endDispatcher();
    // A shutdown takes the same stop path through OnStop and then calls OnShutdown; it logs SL4031
    // and SL4032 where a stop logs SL4025 and SL4026.
    EXPECT_EQ(service->hooks(), (std::vector<std::string>{"OnInit", "OnStop", "OnShutdown"}));
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(),
              (std::vector<DWORD>{2, 4, 2, 4, 3, 1, 1}));
    EXPECT_EQ(loggedCodes(), (Codes{L"SL4024", L"SL4031", L"SL4032"}));
}

TEST_F(ServiceBaseRunTest, PauseSuspendsTheWorkerAndContinueResumesIt) {
    startDispatcher();
    ASSERT_TRUE(runsItsWorker());
    ASSERT_TRUE(workerMoves());
    EXPECT_EQ(control(SERVICE_CONTROL_PAUSE), static_cast<DWORD>(ERROR_SUCCESS));
    // Pause reports PAUSE_PENDING (6) and PAUSED (7), clears running and suspends the worker.
    EXPECT_EQ(service->running.load(), 0);
    // Suspended: a resume finds it held once.
    EXPECT_EQ(SuspendThread(service->worker()), 1u);
    EXPECT_EQ(ResumeThread(service->worker()), 2u);
    EXPECT_EQ(control(SERVICE_CONTROL_CONTINUE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(service->running.load(), 1);
    EXPECT_TRUE(workerMoves());
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    endDispatcher();
    // Continue reports CONTINUE_PENDING (5) and then RUNNING (4) and sets running again, before
    // the stop's 3, 1, 1.
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(),
              (std::vector<DWORD>{2, 4, 2, 4, 6, 7, 5, 4, 3, 1, 1}));
    EXPECT_EQ(service->hooks(),
              (std::vector<std::string>{"OnInit", "OnPause", "OnContinue", "OnStop"}));
    EXPECT_EQ(loggedCodes(),
              (Codes{L"SL4024", L"SL4027", L"SL4028", L"SL4029", L"SL4025", L"SL4026"}));
}

TEST_F(ServiceBaseRunTest, AnUnhandledUserControlIsAnInvalidRequest) {
    startDispatcher();
    ASSERT_TRUE(runsItsWorker());
    // control() answers ERROR_SUCCESS for every code here, so the outcome is read from hooks and
    // codes: 200, with OnUserControl answering 0, logs SL4033 followed by SL2001.
    EXPECT_EQ(control(200), static_cast<DWORD>(ERROR_SUCCESS));
    // With OnUserControl answering 1, the 201 below logs SL4033 and no SL2001 after it.
    service->userControlResult = 1;
    EXPECT_EQ(control(201), static_cast<DWORD>(ERROR_SUCCESS));
    // 100 lies below the user-defined range of 128 to 255 and calls no hook; together with the
    // interrogate it adds the last SL4033 and SL2001.
    EXPECT_EQ(control(100), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(control(SERVICE_CONTROL_INTERROGATE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    endDispatcher();
    EXPECT_EQ(service->hooks(),
              (std::vector<std::string>{"OnInit", "OnUserControl 200", "OnUserControl 201",
                                        "OnInterrogate", "OnStop"}));
    EXPECT_EQ(loggedCodes(), (Codes{L"SL4024", L"SL4033", L"SL2001", L"SL4033", L"SL4033",
                                    L"SL2001", L"SL4025", L"SL4026"}));
}

TEST_F(ServiceBaseRunTest, AFailedInitLeavesTheErrorAsExitCodeAndStartsNoWorker) {
    // OnInit answers 0 after setting last error 1234; the base keeps that as the exit code,
    // reports STOPPED right after START_PENDING (2, 1, 1) and never starts the worker.
    service->initResult = 0;
    service->initError = 1234;
    startDispatcher();
    endDispatcher();
    // Start() still answers nonzero after a failed OnInit.
    EXPECT_NE(started.load(), 0);
    EXPECT_EQ(service->currentStatus().dwWin32ExitCode, 1234u);
    EXPECT_EQ(service->currentStatus().dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(TestWorker::started.load(), 0);
    EXPECT_EQ(service->running.load(), 0);
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(), (std::vector<DWORD>{2, 1, 1}));
    EXPECT_EQ(loggedCodes(), (Codes{L"SL1010"}));
}

TEST_F(ServiceBaseRunTest, AStopBeforeTheWorkerWasMadeIsHeldUntilOnInitReturnedAndStartsNone) {
    HANDLE initEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE releaseInit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // OnInit signals initEntered and then blocks on releaseInit for up to 20 seconds, holding the
    // service before any worker is made.
    service->duringInit = [&] {
        SetEvent(initEntered);
        WaitForSingleObject(releaseInit, 20000);
    };
    startDispatcher();
    ASSERT_EQ(WaitForSingleObject(initEntered, 20000), WAIT_OBJECT_0);
    // The pause is served while OnInit is blocked (PAUSE_PENDING and PAUSED are reported), but the
    // stop is held: OnStop is not yet among the hooks.
    EXPECT_EQ(control(SERVICE_CONTROL_PAUSE), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(control(SERVICE_CONTROL_STOP), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(service->hooks(), (std::vector<std::string>{"OnInit", "OnPause"}));
    SetEvent(releaseInit);
    endDispatcher();
    // Once OnInit returns, the held stop goes straight to STOP_PENDING and STOPPED, with no
    // RUNNING and no worker.
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(),
              (std::vector<DWORD>{2, 6, 7, 3, 1, 1}));
    EXPECT_EQ(service->hooks(), (std::vector<std::string>{"OnInit", "OnPause", "OnStop"}));
    EXPECT_EQ(TestWorker::started.load(), 0);
    EXPECT_EQ(service->running.load(), 0);
    CloseHandle(initEntered);
    CloseHandle(releaseInit);
}

} // namespace
