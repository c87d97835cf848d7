// A signal that asks the process to end, taken by the dispatcher before the service main
// function has reported any status (so before the controls it accepts are known): held for its
// first report and then handed to it as the stop.
#include <gtest/gtest.h>

#include "ControllerFixture.h"
#include "platform/process/SignalDelivery.h"

namespace {

// The service main function waits for `go` before it registers its handler; it then reports
// START_PENDING accepting the stop, and STOPPED once its handler has had a stop.
struct LateService {
    static krel_std::Event go;
    static krel_std::Event stopped;
    static std::atomic<int> stops;

    static void handler(DWORD code) {
        if (code == SERVICE_CONTROL_STOP) {
            ++stops;
            stopped.signal();
        }
    }

    static void main(DWORD, LPWSTR* argv) {
        krel_std::Concurrency::waitForSingleObject(go, 20000);
        SERVICE_STATUS_HANDLE handle = RegisterServiceCtrlHandlerW(argv[0], &handler);
        SERVICE_STATUS status{
            SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
        SetServiceStatus(handle, &status);
        krel_std::Concurrency::waitForSingleObject(stopped, 20000);
        status.dwCurrentState = SERVICE_STOPPED;
        SetServiceStatus(handle, &status);
    }
};

krel_std::Event LateService::go{true, false};
krel_std::Event LateService::stopped{true, false};
std::atomic<int> LateService::stops{0};

using DispatcherEarlySignalTest = ControllerTest;

TEST_F(DispatcherEarlySignalTest, ASigtermBeforeTheFirstStatusReachesTheServiceAsItsStop) {
    krel_platform::setServiceMarkerForTesting(name.c_str());
    dispatcher = std::thread([this] {
        SERVICE_TABLE_ENTRYW table[] = {{&name[0], &LateService::main}, {nullptr, nullptr}};
        StartServiceCtrlDispatcherW(table);
    });
    ASSERT_TRUE(reaches(SERVICE_START_PENDING));
    // Taken (not passed on to the default action, which would end this process).
    EXPECT_TRUE(krel_platform::deliverConsoleControlEvent(CTRL_SHUTDOWN_EVENT));
    EXPECT_TRUE(krel_platform::deliverConsoleControlEvent(CTRL_SHUTDOWN_EVENT));
    LateService::go.signal();
    endDispatcher();
    EXPECT_EQ(LateService::stops.load(), 1);
    EXPECT_EQ(krel_platform::reportedServiceStatesForTesting(),
              (std::vector<DWORD>{SERVICE_START_PENDING, SERVICE_STOPPED}));
}

} // namespace
