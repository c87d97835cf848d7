// A writer of another process that keeps the writers' turn past the wait limit: writers that
// gave up waiting for it take their turns again as soon as it lets go or ends, and writers
// killed while they waited leave nothing behind. Every process here waits
// for the turn no longer than a second, through the lock's test hook.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <fstream>
#include <sys/stat.h>

#include "RegistryTestSupport.h"
#include "platform/store/SqliteWriteLock.h"
#include "support/Eventually.h"

namespace {

typedef std::chrono::steady_clock Clock;

constexpr std::chrono::milliseconds WAIT_LIMIT(1000);
// Far beyond what a passing test needs: a few waits of the limit.
constexpr std::chrono::seconds PATIENCE(10);

bool isWrite(const std::string& line) {
    return !line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) != 0;
}

using krel_test::HelperProcess;

class RegistryStalledWriterTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        krel_platform::SqliteWriteLock::setWaitLimitForTesting(WAIT_LIMIT);
    }

    void TearDown() override {
        for (HelperProcess& helper : helpers) {
            helper.kill();
        }
        krel_platform::SqliteWriteLock::setWaitLimitForTesting(
            std::chrono::milliseconds(krel_platform::SqliteWriteLock::WAIT_LIMIT_MS));
        RegistryTest::TearDown();
    }

    HelperProcess& start(const std::vector<std::string>& command) {
        helpers.emplace_back(command);
        EXPECT_TRUE(helpers.back().started());
        return helpers.back();
    }

    // A helper that holds the writers' turn of the user's hive until a line on its stdin.
    HelperProcess& startHolder() {
        return start({krel_test::helperPath("krel_lock_holder"), (root / "user.lock").string(),
                      "turn", std::to_string(WAIT_LIMIT.count())});
    }

    // A registry writer that reports each write, and each time-out as "busy", and goes on.
    HelperProcess& startRetryingWriter(const std::string& key) {
        return start({krel_test::helperPath("krel_registry_writer"), key, "retry",
                      std::to_string(WAIT_LIMIT.count())});
    }

    // Whether the helper reports a write within the patience, whatever time-outs come first.
    static bool writesSoon(HelperProcess& helper) {
        const Clock::time_point deadline = Clock::now() + PATIENCE;
        for (std::string line = helper.nextLine(); !line.empty(); line = helper.nextLine()) {
            if (isWrite(line)) {
                return true;
            }
            if (Clock::now() > deadline) {
                return false;
            }
        }
        return false;
    }

    static void letGo(HelperProcess& holder) { ASSERT_TRUE(holder.send("\n")); }

    // The holder holds the turn; another process's write waits for it and gives up once.
    HelperProcess& startWriterThatTimesOut(HelperProcess& holder) {
        EXPECT_EQ(holder.nextLine(), "locked");
        HelperProcess& second = startRetryingWriter("Stalled\\Second");
        EXPECT_EQ(second.nextLine(), "busy") << "a write while another process holds the turn";
        return second;
    }

    // Blocked lock requests on the file, as /proc/locks lists them.
    static int blockedRequests(const std::string& path) {
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            return -1;
        }
        const std::string inode = ":" + std::to_string(status.st_ino) + " ";
        std::ifstream locks("/proc/locks");
        int blocked = 0;
        for (std::string line; std::getline(locks, line);) {
            blocked +=
                line.find("->") != std::string::npos && line.find(inode) != std::string::npos;
        }
        return blocked;
    }

    // A deque, so that the references start answers stay valid.
    std::deque<HelperProcess> helpers;
};

TEST_F(RegistryStalledWriterTest, WritersResumeOnceAHolderPastTheLimitLetsGo) {
    HelperProcess& holder = startHolder();
    HelperProcess& second = startWriterThatTimesOut(holder);
    ASSERT_FALSE(HasFailure());

    letGo(holder);
    EXPECT_EQ(holder.nextLine(), "locked") << "the holder takes the turn again";
    EXPECT_TRUE(writesSoon(second)) << "the writer that timed out";
    EXPECT_TRUE(writesSoon(startRetryingWriter("Stalled\\Third"))) << "a new process";
    EXPECT_EQ(setNumber(createKey(L"Stalled\\Mine"), L"n", 1), ERROR_SUCCESS);
}

TEST_F(RegistryStalledWriterTest, WritersResumeOnceAHolderPastTheLimitIsKilled) {
    HelperProcess& holder = startHolder();
    HelperProcess& second = startWriterThatTimesOut(holder);
    ASSERT_FALSE(HasFailure());

    holder.kill();
    EXPECT_TRUE(writesSoon(second)) << "the writer that timed out";
    EXPECT_TRUE(writesSoon(startRetryingWriter("Stalled\\Third"))) << "a new process";
    EXPECT_EQ(setNumber(createKey(L"Stalled\\Mine"), L"n", 1), ERROR_SUCCESS);
}

// Writers that wait the full thirty seconds, killed while the holder keeps the turn.
TEST_F(RegistryStalledWriterTest, WritersKilledWhileWaitingLeaveNoCountOfWaitersBehind) {
    constexpr int WAITERS = 4;
    HelperProcess& holder = startHolder();
    ASSERT_EQ(holder.nextLine(), "locked");
    std::vector<size_t> killed;
    for (int i = 0; i < WAITERS; ++i) {
        killed.push_back(helpers.size());
        start({krel_test::helperPath("krel_registry_writer"), "Waiting\\Key"});
    }
    const std::string lockPath = (root / "user.lock").string();
    ASSERT_TRUE(
        krel_test::becomesTrue([&] { return blockedRequests(lockPath) == WAITERS; }, PATIENCE))
        << blockedRequests(lockPath) << " writers wait";
    for (size_t index : killed) {
        helpers[index].kill();
    }
    letGo(holder);
    ASSERT_EQ(holder.nextLine(), "locked") << "the holder takes the turn again";

    EXPECT_EQ(blockedRequests(lockPath), 0) << "requests of killed writers left waiting";
    EXPECT_TRUE(isWrite(startRetryingWriter("Waiting\\Next").nextLine()))
        << "a new writer writes at its first try, without waiting out the limit";
}

} // namespace
