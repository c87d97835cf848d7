/*
 * Tests two things. A monitor that is stopped while its process still runs must still set its
 * termination event. Destroying a Process object that the fixture no longer tracks must leave the
 * child program running until it is terminated by hand.
 */
#include "process/ProcessMonitorThread.h"

#include "ProcessFixture.h"
#include "platform/WinProcess.h"

using krel_std::Process;
using krel_std_internal::ProcessMonitorThread;

class ProcessMonitorThreadTest : public ProcessFixture {};

TEST_F(ProcessMonitorThreadTest, StoppedMonitorSignalsTerminationWhileProcessRuns) {
    ReadySignal ready;
    // The test waits for the child's ready event, so every check below runs against a live
    // process.
    Process& process = start(L"ignore " + ready.name);
    ASSERT_TRUE(ready.await());
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process.getId());
    ASSERT_NE(nullptr, handle);
    boost::shared_ptr<krel_std::Event> termination(new krel_std::Event(false, false));
    {
        ProcessMonitorThread monitor(handle, termination);
        monitor.start();
        monitor.stopThread();
        // Stopping twice is harmless: the stop event stays open until the monitor is joined.
        monitor.stopThread();
        EXPECT_EQ(0, krel_std::Concurrency::waitForSingleObject(*termination, PATIENCE_MS));
    }
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(handle, &code));
    // The child is still active, so the termination event seen above can only have come from
    // stopping the monitor, not from the process exiting.
    EXPECT_EQ(STILL_ACTIVE, code);
    CloseHandle(handle);
}

TEST_F(ProcessMonitorThreadTest, DroppingAProcessLeavesTheProgramRunning) {
    ReadySignal ready;
    Process& process = start(L"ignore " + ready.name);
    ASSERT_TRUE(ready.await());
    const DWORD id = process.getId();
    // Once released, the Process is destroyed outside the fixture, and TearDown will not stop this
    // child. The test must end it itself.
    release(process).reset();

    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, id);
    ASSERT_NE(nullptr, handle);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(handle, &code));
    EXPECT_EQ(STILL_ACTIVE, code);
    // Exit code 9 lets the check below tell this termination apart from any other exit.
    ASSERT_TRUE(TerminateProcess(handle, 9));
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(handle, PATIENCE_MS));
    ASSERT_TRUE(GetExitCodeProcess(handle, &code));
    EXPECT_EQ(9u, code);
    CloseHandle(handle);
}
