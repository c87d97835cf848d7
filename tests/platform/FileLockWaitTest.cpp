// The wait for a lock file's locks: bounded by its deadline, woken by the holder letting go, and
// leaving nothing locked when it gives up; ranges taken one after the other.
#include "platform/sync/FileLockWait.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "support/TempDirectory.h"

namespace {

using Clock = std::chrono::steady_clock;

// The tests open the lock file once per party. They rely on locks of different descriptors
// conflicting with each other, and on close releasing a descriptor's locks.
class FileLockWaitTest : public TempDirectoryTest {
protected:
    // A descriptor of its own (an open-file description of its own) for the lock file.
    int openLockFile() const {
        return open(native("test.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }

    // Whether some lock call is blocked waiting for the lock file, as the kernel lists it.
    bool someoneWaits() const {
        struct stat status {};
        // Without the lock file, nobody can be waiting for it.
        if (stat(native("test.lock").c_str(), &status) != 0) {
            return false;
        }
        // In /proc/locks the file shows as major:minor:inode followed by a space. A line with ->
        // is a request blocked behind the lock listed above it.
        const std::string inode = ":" + std::to_string(status.st_ino) + " ";
        std::ifstream locks("/proc/locks");
        std::string line;
        while (std::getline(locks, line)) {
            if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(FileLockWaitTest, GivesUpWithETIMEDOUTAtTheDeadlineWhileAnotherHolds) {
    const int holder = openLockFile();
    const int waiter = openLockFile();
    // A deadline of now: the free lock must be granted at once.
    ASSERT_TRUE(krel_platform::lockFileUntil(holder, Clock::now()));

    const auto start = Clock::now();
    // Cleared so that ETIMEDOUT can only have come from the failing call.
    errno = 0;
    EXPECT_FALSE(krel_platform::lockFileUntil(waiter, start + std::chrono::milliseconds(200)));
    EXPECT_EQ(ETIMEDOUT, errno);
    const auto waited = Clock::now() - start;
    // 10 ms of slack below the 200 ms deadline allows for clock granularity, and the upper bound
    // is generous.
    EXPECT_GE(waited, std::chrono::milliseconds(190));
    EXPECT_LT(waited, std::chrono::seconds(5));
    close(waiter);
    close(holder);
}

TEST_F(FileLockWaitTest, TakesTheLockWhenItsHolderLetsGoDuringTheWait) {
    const int holder = openLockFile();
    const int waiter = openLockFile();
    ASSERT_TRUE(krel_platform::lockFileUntil(holder, Clock::now()));

    std::future<bool> taken = std::async(std::launch::async, [waiter] {
        return krel_platform::lockFileUntil(waiter, Clock::now() + std::chrono::seconds(20));
    });
    const auto limit = Clock::now() + std::chrono::seconds(10);
    // Spins until the kernel lists the waiter as blocked, for at most 10 s, so the holder lets go
    // during the wait rather than before it.
    while (!someoneWaits() && Clock::now() < limit) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(someoneWaits());
    // Closing the holder's descriptor releases its lock, which must let the waiter in well within
    // its 20 s deadline.
    close(holder);

    ASSERT_EQ(std::future_status::ready, taken.wait_for(std::chrono::seconds(10)));
    EXPECT_TRUE(taken.get());
    close(waiter);
}

TEST_F(FileLockWaitTest, LeavesNothingLockedAfterGivingUp) {
    const int holder = openLockFile();
    const int waiter = openLockFile();
    ASSERT_TRUE(krel_platform::lockFileUntil(holder, Clock::now()));
    ASSERT_FALSE(
        krel_platform::lockFileUntil(waiter, Clock::now() + std::chrono::milliseconds(50)));
    close(holder);

    // The waiter's description stays open: it must not have been granted the lock late.
    const int next = openLockFile();
    // This succeeds only if neither the closed holder nor the waiter that gave up holds the lock.
    EXPECT_TRUE(krel_platform::lockFileUntil(next, Clock::now()));
    close(next);
    close(waiter);
}

using krel_platform::FileRange;

// Two ranges that the tests lock separately within the one file.
const FileRange FIRST{0, 1};
const FileRange SECOND{1, 1};

TEST_F(FileLockWaitTest, HoldsTheRangesTakenWhileWaitingForTheNext) {
    const int holder = openLockFile();
    const int waiter = openLockFile();
    const int late = openLockFile();
    ASSERT_TRUE(krel_platform::lockRangesUntil(holder, {SECOND}, Clock::now()));

    std::future<bool> taken = std::async(std::launch::async, [waiter] {
        // The waiter gets FIRST, then blocks on SECOND, which the holder has.
        return krel_platform::lockRangesUntil(waiter, {FIRST, SECOND},
                                              Clock::now() + std::chrono::seconds(20));
    });
    const auto limit = Clock::now() + std::chrono::seconds(10);
    while (!someoneWaits() && Clock::now() < limit) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(someoneWaits());
    // late is refused FIRST, so the waiter keeps what it took while it waits for the next range.
    EXPECT_FALSE(krel_platform::lockRangesUntil(late, {FIRST}, Clock::now()));
    krel_platform::unlockRange(holder, SECOND);

    ASSERT_EQ(std::future_status::ready, taken.wait_for(std::chrono::seconds(10)));
    EXPECT_TRUE(taken.get());
    // Once the waiter succeeds, it holds SECOND as well.
    EXPECT_FALSE(krel_platform::lockRangesUntil(late, {SECOND}, Clock::now()));
    close(late);
    close(waiter);
    close(holder);
}

TEST_F(FileLockWaitTest, LeavesNoRangeLockedAfterGivingUpOnALaterOne) {
    const int holder = openLockFile();
    const int waiter = openLockFile();
    ASSERT_TRUE(krel_platform::lockRangesUntil(holder, {SECOND}, Clock::now()));
    errno = 0;
    EXPECT_FALSE(krel_platform::lockRangesUntil(waiter, {FIRST, SECOND},
                                                Clock::now() + std::chrono::milliseconds(50)));
    EXPECT_EQ(ETIMEDOUT, errno);

    const int next = openLockFile();
    // FIRST is free again: a waiter that gives up on SECOND lets go of the ranges it had already
    // taken.
    EXPECT_TRUE(krel_platform::lockRangesUntil(next, {FIRST}, Clock::now()));
    close(next);
    close(waiter);
    close(holder);
}

} // namespace
