// The dispatcher's answers to the calls a service main function makes, in this process.
#include "ControllerFixture.h"
#include "platform/service/WinServiceForTesting.h"

namespace {

// Holds what recordingMain observed. It lives in a global because a service main function has only
// argc and argv to work with, and it is reset before each use.
struct MainResults {
    DWORD otherName = 0;
    DWORD badState = 0;
    DWORD nested = 0;
    BOOL stopped = FALSE;
    std::wstring argument;
};

MainResults results;

// Probes the dispatcher from inside a service main: it registers under another name, reports state
// 8 (outside the defined states 1 to 7), nests a second dispatcher, and then reports STOPPED. Each
// call that fails stores its GetLastError.
void recordingMain(DWORD argc, LPWSTR* argv) {
    results.argument = argc == 1 ? argv[0] : L"";
    results.otherName =
        RegisterServiceCtrlHandlerW(L"SomeoneElse", [](DWORD) {}) == nullptr ? GetLastError() : 0;
    SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerW(argv[0], [](DWORD) {});
    // The same status struct is reused for the final report, with only dwCurrentState changed to
    // STOPPED.
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, 8, 0, 0, 0, 0, 0};
    results.badState = SetServiceStatus(handle, &status) ? 0 : GetLastError();
    SERVICE_TABLE_ENTRYW table[] = {{argv[0], recordingMain}, {nullptr, nullptr}};
    results.nested = StartServiceCtrlDispatcherW(table) ? 0 : GetLastError();
    status.dwCurrentState = SERVICE_STOPPED;
    results.stopped = SetServiceStatus(handle, &status);
}

using ServiceDispatcherTest = ControllerTest;

// Only the table entry that matches the marker runs. "Other" is skipped, and argv[0] carries the
// service name. Because the bad state was refused, the final STOPPED is the only state ever
// reported.
TEST_F(ServiceDispatcherTest, TheServiceMainFunctionGetsItsNameAndTheManagersRefusals) {
    results = MainResults();
    krel_platform::setServiceMarkerForTesting(name.c_str());
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(L"Other"), recordingMain},
                                    {&name[0], recordingMain},
                                    {nullptr, nullptr}};
    ASSERT_TRUE(StartServiceCtrlDispatcherW(table));
    EXPECT_EQ(results.argument, name);
    EXPECT_EQ(results.otherName, static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
    EXPECT_EQ(results.badState, static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_EQ(results.nested, static_cast<DWORD>(ERROR_SERVICE_ALREADY_RUNNING));
    EXPECT_TRUE(results.stopped);
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(),
              (std::vector<DWORD>{SERVICE_STOPPED}));
}

// When the marker names no entry in the table, the dispatcher refuses with
// ERROR_SERVICE_DOES_NOT_EXIST instead of running any main.
TEST_F(ServiceDispatcherTest, ANameMissingFromTheTableIsNoService) {
    krel_platform::setServiceMarkerForTesting(L"NotInTheTable");
    SERVICE_TABLE_ENTRYW table[] = {{&name[0], recordingMain}, {nullptr, nullptr}};
    EXPECT_FALSE(StartServiceCtrlDispatcherW(table));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

} // namespace
