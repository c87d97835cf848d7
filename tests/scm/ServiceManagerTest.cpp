// The service database in the machine hive, and services run as processes of their own that
// answer controls and queries on their sockets.
#include "ServiceManagerFixture.h"
#include "platform/registry/WinRegForTesting.h"

namespace {

// Service keys live under HKEY_LOCAL_MACHINE at this path, and the trailing separator lets a name
// be appended directly: SERVICES + L"Foo" opens ...\Services\Foo.
const std::wstring SERVICES = L"SYSTEM\\CurrentControlSet\\Services\\";

// Turns a BOOL-returning call into one comparable value: ERROR_SUCCESS when it succeeded, else the
// last error. The argument is evaluated before this body runs, so the error read is the one that
// call left.
DWORD lastErrorOf(BOOL result) {
    return result ? ERROR_SUCCESS : GetLastError();
}

TEST_F(ServiceManagerTest, CreateWritesTheServiceKeyOfTheMachineHive) {
    const std::wstring name = uniqueName();
    SC_HANDLE service =
        CreateServiceW(manager, name.c_str(), L"Shown", SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                       L"/bin/prog -x", nullptr, nullptr, L"One\0Two\0", nullptr, nullptr);
    ASSERT_NE(service, nullptr);
    // Created by hand rather than through create() to set a display name, auto start and a
    // dependency list; still pushed so TearDown stops and closes it.
    services.push_back(service);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (SERVICES + name).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    opened.push_back(key);
    EXPECT_EQ(readString(key, L"ImagePath"), L"/bin/prog -x");
    EXPECT_EQ(readString(key, L"DisplayName"), L"Shown");
    EXPECT_EQ(readString(key, L"ObjectName"), L"LocalSystem");
    // The expected list fills 18 bytes: "One" plus its terminator is 8, "Two" plus its terminator
    // is 8, and the closing empty string is 2. Only the first size bytes are compared.
    BYTE list[64] = {};
    DWORD size = sizeof list;
    ASSERT_EQ(RegQueryValueExW(key, L"DependOnService", nullptr, nullptr, list, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(
        std::vector<BYTE>(list, list + size),
        (std::vector<BYTE>{'O', 0, 'n', 0, 'e', 0, 0, 0, 'T', 0, 'w', 0, 'o', 0, 0, 0, 0, 0}));
}

TEST_F(ServiceManagerTest, CreatingAnExistingServiceFails) {
    const std::wstring name = uniqueName();
    // The first create keeps its handle for TearDown; the second, with the same name, must return
    // null and set ERROR_SERVICE_EXISTS.
    create(name, L"/bin/true");
    EXPECT_EQ(CreateServiceW(manager, name.c_str(), nullptr, SERVICE_ALL_ACCESS,
                             SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                             L"/bin/false", nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
}

TEST_F(ServiceManagerTest, AKeyWithoutImagePathIsNoService) {
    // Only the key is created, with no ImagePath value, so the manager does not count it as a
    // service.
    createKey(SERVICES + L"EventLogLike", KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(OpenServiceW(manager, L"EventLogLike", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceManagerTest, NamesWithSeparatorsAreInvalid) {
    // A backslash in OpenServiceW and a slash in RegisterServiceCtrlHandlerW are both refused with
    // the same error.
    EXPECT_EQ(OpenServiceW(manager, L"a\\b", SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
    EXPECT_EQ(RegisterServiceCtrlHandlerW(L"a/b", [](DWORD) {}), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

TEST_F(ServiceManagerTest, OpenAfterDeleteFails) {
    const std::wstring name = uniqueName();
    // The deleted service's handle stays in services, so TearDown still sends it a stop and closes
    // it.
    ASSERT_TRUE(DeleteService(create(name, L"/bin/true")));
    EXPECT_EQ(OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(ServiceManagerTest, AllAccessNeedsAWritableMachineHive) {
    // With the machine hive read-only, full access is refused but connect-only access is still
    // granted.
    krel_platform::setRegistryHiveReadOnlyForTesting(HKEY_LOCAL_MACHINE, true);
    EXPECT_EQ(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    SC_HANDLE reader = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    EXPECT_NE(reader, nullptr);
    CloseServiceHandle(reader);
}

TEST_F(ServiceManagerTest, AProgramStartedFromAConsoleGetsNoDispatcher) {
    // This test process was not started by the service manager, so a table with an entry cannot
    // connect. A table holding only its terminator is rejected as invalid data instead.
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(L"Console"), [](DWORD, LPWSTR*) {}},
                                    {nullptr, nullptr}};
    EXPECT_EQ(lastErrorOf(StartServiceCtrlDispatcherW(table)),
              static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
    SERVICE_TABLE_ENTRYW empty[] = {{nullptr, nullptr}};
    EXPECT_EQ(lastErrorOf(StartServiceCtrlDispatcherW(empty)),
              static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(ServiceManagerTest, StatusOfAnUnknownHandleIsRefused) {
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING, 0, 0, 0, 0, 0};
    // 1234 was never returned by RegisterServiceCtrlHandlerW in this process, so it names no
    // status handle.
    EXPECT_EQ(lastErrorOf(SetServiceStatus(reinterpret_cast<SERVICE_STATUS_HANDLE>(1234), &status)),
              static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ServiceManagerTest, AServiceThatIsNotRunningIsStopped) {
    // Created but never started, so it reads STOPPED and a stop is refused as not active.
    SC_HANDLE service = create(uniqueName(), L"/bin/true");
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(lastErrorOf(ControlService(service, SERVICE_CONTROL_STOP, &status)),
              static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
}

TEST_F(ServiceManagerTest, AProgramEndingBeforeItsDispatcherListensFailsToStart) {
    // /bin/true exits without calling StartServiceCtrlDispatcherW, so the start fails with
    // ERROR_PROCESS_ABORTED.
    SC_HANDLE service = create(uniqueName(), L"/bin/true");
    EXPECT_EQ(lastErrorOf(StartServiceW(service, 0, nullptr)),
              static_cast<DWORD>(ERROR_PROCESS_ABORTED));
}

TEST_F(ServiceManagerTest, AStartedServiceRunsInAProcessOfItsOwn) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name));
    startService(service);

    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    // Checked as not STOPPED rather than RUNNING because the helper may still be START_PENDING
    // right after the start returns.
    EXPECT_NE(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_NE(recordedPid(), static_cast<DWORD>(getpid()));
    // A second start while the instance is active fails with ERROR_SERVICE_ALREADY_RUNNING.
    EXPECT_EQ(lastErrorOf(StartServiceW(service, 0, nullptr)),
              static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
}

TEST_F(ServiceManagerTest, StopEndsTheServiceProcess) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name));
    startService(service);
    // The stop is accepted once the service reports that it runs.
    ASSERT_TRUE(reaches(service, SERVICE_RUNNING));
    SERVICE_STATUS status{};

    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    // The reply follows the handler, which reported STOP_PENDING; the service main function
    // may have reported STOPPED in the meantime.
    EXPECT_TRUE(status.dwCurrentState == SERVICE_STOP_PENDING ||
                status.dwCurrentState == SERVICE_STOPPED)
        << status.dwCurrentState;
    ASSERT_TRUE(processEnded());
    // recordedPid takes the first "pid " line, so this checks that the pid line comes first and
    // the rest follow in order. Here "control 1" is SERVICE_CONTROL_STOP, whose value is 1.
    EXPECT_EQ(recordLines(),
              (std::vector<std::string>{"pid " + std::to_string(recordedPid()),
                                        "main " + krel_platform::wideToUtf8(name), "marker gone",
                                        "registry inherited", "control 1", "stopped", "end"}));
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
}

TEST_F(ServiceManagerTest, CallersMayNotSendTheSystemsControls) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name));
    startService(service);
    ASSERT_TRUE(reaches(service, SERVICE_RUNNING));
    SERVICE_STATUS status{};

    // Plain callers get PAUSE refused as an invalid control, and SHUTDOWN and code 6 refused as
    // invalid parameters. Code 128 (the lowest user-defined control) and INTERROGATE are accepted,
    // and controlServiceAsSystem may still send PAUSE.
    EXPECT_EQ(lastErrorOf(ControlService(service, SERVICE_CONTROL_PAUSE, &status)),
              static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
    EXPECT_EQ(lastErrorOf(ControlService(service, SERVICE_CONTROL_SHUTDOWN, &status)),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(lastErrorOf(ControlService(service, 6, &status)),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(ControlService(service, 128, &status));
    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_INTERROGATE, &status));
    EXPECT_TRUE(krel_platform::controlServiceAsSystem(service, SERVICE_CONTROL_PAUSE, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_PAUSED);
}

TEST_F(ServiceManagerTest, DeletingARunningServiceLetsItRunOn) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name));
    startService(service);
    // After deletion the running instance keeps its state through the open handle, but the name
    // can no longer be opened. TearDown still stops it through the kept handle.
    ASSERT_TRUE(DeleteService(service));

    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_NE(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(OpenServiceW(manager, name.c_str(), SERVICE_ALL_ACCESS), nullptr);
}

} // namespace
