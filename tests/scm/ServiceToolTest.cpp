// krel-admin's service commands, used as a new user would.
#include "ServiceManagerFixture.h"

namespace {

using ServiceToolTest = ServiceManagerTest;

// Covers the whole life of a service through the tool alone, including the refusals around it.
TEST_F(ServiceToolTest, CreateStartPauseContinueStopAndDelete) {
    const std::string name = krel_platform::wideToUtf8(uniqueName());
    const std::wstring wideName = krel_platform::utf8ToWide(name);
    ASSERT_EQ(runTool({"create-service", name,
                       helperPath() + " " + recordFile() + " " + name + " pause"}),
              0);
    std::string output;
    ASSERT_EQ(runTool({"start-service", name}, &output), 0);
    EXPECT_NE(output.find("service: " + name + "\n"), std::string::npos);
    // A handle on the service's process is kept so the test can tell when the process has ended
    // after the stop.
    const HANDLE process = keepRecordedProcess();
    ASSERT_NE(process, nullptr);
    output = queriedUntilRunning(name, process);

    // Starting a service that is already running is refused with exit code 1.
    EXPECT_EQ(runTool({"start-service", name}), 1);
    ASSERT_EQ(runTool({"control-service", name, "pause"}, &output), 0);
    // The numbers are the Windows state values: 7 PAUSED, 4 RUNNING, 3 STOP_PENDING, 1 STOPPED.
    EXPECT_NE(output.find("state: 7 PAUSED"), std::string::npos);
    ASSERT_EQ(runTool({"control-service", name, "continue"}, &output), 0);
    EXPECT_NE(output.find("state: 4 RUNNING"), std::string::npos);
    ASSERT_EQ(runTool({"control-service", name, "stop"}, &output), 0);
    // The reply follows the handler, which reported STOP_PENDING; the service main function
    // may have reported STOPPED in the meantime.
    EXPECT_TRUE(output.find("state: 3 STOP_PENDING") != std::string::npos ||
                output.find("state: 1 STOPPED") != std::string::npos)
        << output;
    ASSERT_TRUE(processEnded());
    ASSERT_EQ(runTool({"query-service", name}, &output), 0);
    EXPECT_NE(output.find("state: 1 STOPPED"), std::string::npos);
    // Stopping a service that is already stopped is refused with exit code 1.
    EXPECT_EQ(runTool({"control-service", name, "stop"}), 1);
    ASSERT_EQ(runTool({"delete-service", name}), 0);
    // Once the service is deleted, a query fails.
    EXPECT_EQ(runTool({"query-service", name}), 1);
}

TEST_F(ServiceToolTest, QueryNamesTheProcessOfARunningServiceAndNoneOnceItStopped) {
    const std::string name = krel_platform::wideToUtf8(uniqueName());
    ASSERT_EQ(runTool({"create-service", name, helperPath() + " " + recordFile() + " " + name}), 0);
    ASSERT_EQ(runTool({"start-service", name}), 0);
    const DWORD pid = recordedPid();
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // A non-null handle shows that a process with the recorded pid exists while the service runs.
    ASSERT_NE(process, nullptr);
    processes.push_back(process);
    std::string output;
    ASSERT_EQ(runTool({"query-service", name}, &output), 0);
    EXPECT_NE(output.find("process id: " + std::to_string(pid) + "\n"), std::string::npos)
        << output;
    ASSERT_EQ(runTool({"query-service", name, "--json"}, &output), 0);
    // The pid must be followed directly by "}", so process_id is the last field of the JSON
    // object.
    EXPECT_NE(output.find("\"process_id\": " + std::to_string(pid) + "}"), std::string::npos)
        << output;
    ASSERT_EQ(runTool({"control-service", name, "stop"}), 0);
    ASSERT_TRUE(processEnded());
    ASSERT_EQ(runTool({"query-service", name}, &output), 0);
    // After the stop, the query still succeeds but reports process id 0.
    EXPECT_NE(output.find("process id: 0\n"), std::string::npos) << output;
}

TEST_F(ServiceToolTest, WrongUsageIsRefused) {
    // Usage errors exit with 2: an unknown control, a create with no command, and an unknown start
    // type. This keeps them apart from refused operations, which exit with 1.
    EXPECT_EQ(runTool({"control-service", "Any", "sideways"}), 2);
    EXPECT_EQ(runTool({"create-service", "Any"}), 2);
    EXPECT_EQ(runTool({"create-service", "Any", "/bin/true", "--start", "later"}), 2);
}

} // namespace
