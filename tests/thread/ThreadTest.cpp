/*
 * Exercises krel_std::Thread end to end. The cases cover start, join and state, the
 * operating-system id, priority, join on destruction, self-destruction, logging of a run that
 * throws, cancellation, the ThreadIdMap, and the kernel-visible thread name. The fixture's gated
 * run stores its thread id in runId, then signals entered, then blocks on the manual-reset gate. A
 * test can therefore observe the run while it is alive and release it with SetEvent(gate).
 * TearDown opens the gate before destroying the Threads in threads, so a Thread that joins its run
 * on destruction can finish.
 */
#include "thread/Thread.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

#include "FunctionRunnable.h"
#include "SyncTestSupport.h"
#include "exception/KrelIllegalStateException.h"
#include "platform/WinSync.h"
#include "support/DebugOutputCapture.h"
#include "thread/AutoLock.h"
#include "thread/Concurrency.h"
#include "thread/Event.h"
#include "thread/Lock.h"
#include "thread/ThreadIdMap.h"

using krel_std::AutoLock;
using krel_std::Event;
using krel_std::KrelIllegalStateException;
using krel_std::Lock;
using krel_std::Runnable;
using krel_std::Thread;
using krel_std_internal::ThreadIdMap;
using sync_test::BRIEFLY;
using sync_test::eventually;
using sync_test::SOON;

namespace {

// The SOON patience in milliseconds, as join and waitForStart take it.
const long SOON_MS = static_cast<long>(SOON.count());

// A run that records the id of the thread it ran on and waits until the test opens the gate.
class ThreadTest : public ::testing::Test {
protected:
    boost::shared_ptr<Runnable> runnable(std::function<void()> work) {
        return sync_test::runnable(std::move(work));
    }

    boost::shared_ptr<Runnable> gatedRunnable() {
        return runnable([this] {
            // runId is stored before entered is signaled, so a test that has waited for entered
            // can read the id.
            runId = Thread::getCurrentThreadId();
            entered.signal();
            WaitForSingleObject(gate, INFINITE);
        });
    }

    // A thread running the gated run; the fixture opens the gate before the thread goes.
    Thread& gatedThread() {
        // Owned by threads and destroyed in TearDown, after the gate has been opened there.
        threads.emplace_back(new Thread(gatedRunnable(), L"worker"));
        return *threads.back();
    }

    void TearDown() override {
        // The gate opens first, so each destructor that waits for its run returns. The handle is
        // closed last, after no run can still be waiting on it.
        SetEvent(gate);
        threads.clear();
        CloseHandle(gate);
    }

    // Manual-reset, so one SetEvent releases every gated run and stays set for runs that reach the
    // wait later.
    HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    Event entered{false, false};
    std::atomic<uint64_t> runId{0};
    std::vector<std::unique_ptr<Thread>> threads;
};

TEST_F(ThreadTest, RunsTheRunnableOnANewThread) {
    Thread thread(runnable([this] { runId = Thread::getCurrentThreadId(); }), L"worker");
    thread.start();

    // The run happened on a thread other than the test's, and once join succeeds the state is
    // ENDED.
    ASSERT_TRUE(thread.join(SOON_MS));
    EXPECT_NE(0u, runId.load());
    EXPECT_NE(Thread::getCurrentThreadId(), runId.load());
    EXPECT_EQ(Thread::ENDED, thread.getState());
}

TEST_F(ThreadTest, JoinAnswersAtOnceBeforeStartAndTimesOutWhileRunning) {
    Thread& thread = gatedThread();
    EXPECT_EQ(Thread::NOT_STARTED, thread.getState());
    // Before start, join(0) succeeds at once.
    EXPECT_TRUE(thread.join(0));

    thread.start();
    EXPECT_EQ(Thread::RUNNING, thread.getState());
    // While the run is held at the gate, a zero join and a 20 ms join both time out.
    EXPECT_FALSE(thread.join(0));
    EXPECT_FALSE(thread.join(20));

    SetEvent(gate);
    EXPECT_TRUE(thread.join(SOON_MS));
    EXPECT_TRUE(thread.join(0));
}

TEST_F(ThreadTest, WaitForStartAnswersZeroOnceTheThreadRuns) {
    Thread& thread = gatedThread();
    // Before start, waitForStart with no wait returns -1; after start it returns 0.
    EXPECT_EQ(-1, thread.waitForStart(0));

    thread.start();
    EXPECT_EQ(0, thread.waitForStart(SOON_MS));
}

TEST_F(ThreadTest, StartingARunningThreadIsRefused) {
    Thread& thread = gatedThread();
    thread.start();
    try {
        thread.start();
        FAIL() << "second start accepted";
    } catch (const KrelIllegalStateException& e) {
        // A second start while the first run is alive throws KrelIllegalStateException with this
        // message.
        EXPECT_EQ(L"The current thread is already running!", e.getMessage());
    }
}

TEST_F(ThreadTest, AnEndedThreadCanBeStartedAgain) {
    std::atomic<int> runs{0};
    Thread thread(runnable([&runs] { ++runs; }), L"again");
    thread.start();
    ASSERT_TRUE(thread.join(SOON_MS));
    // An ENDED thread accepts start again, which runs the same runnable a second time, so runs
    // reaches 2.
    thread.start();
    ASSERT_TRUE(thread.join(SOON_MS));
    EXPECT_EQ(2, runs.load());
}

TEST_F(ThreadTest, GetIdAnswersTheOperatingSystemIdOnlyWhileRunning) {
    Thread& thread = gatedThread();
    // getId gives NO_ID before start, the run's own id while it runs, and NO_ID again after join.
    EXPECT_EQ(ThreadIdMap::NO_ID, thread.getId());

    thread.start();
    ASSERT_EQ(0, krel_std::Concurrency::waitForSingleObject(entered, SOON_MS));
    EXPECT_EQ(runId.load(), thread.getId());

    SetEvent(gate);
    ASSERT_TRUE(thread.join(SOON_MS));
    EXPECT_EQ(ThreadIdMap::NO_ID, thread.getId());
}

TEST_F(ThreadTest, PriorityIsNormalAfterStartAndKeepsWhatWasSet) {
    Thread& thread = gatedThread();
    // Asking for the priority before start throws. Afterwards it reads NORMAL and then follows
    // each setPriority.
    EXPECT_THROW(thread.getPriority(), KrelIllegalStateException);

    thread.start();
    EXPECT_EQ(Thread::NORMAL, thread.getPriority());
    thread.setPriority(Thread::HIGHEST);
    EXPECT_EQ(Thread::HIGHEST, thread.getPriority());
    thread.setPriority(Thread::LOWEST);
    EXPECT_EQ(Thread::LOWEST, thread.getPriority());
}

TEST_F(ThreadTest, ANamedThreadRunsItsOwnRun) {
    // A subclass built from a name alone runs its own run(), and such a Thread does not join on
    // destruction.
    class Counter : public Thread {
    public:
        Counter() : Thread(L"counter") {}
        void run() override { ++runs; }
        std::atomic<int> runs{0};
    } thread;

    thread.start();
    ASSERT_TRUE(thread.join(SOON_MS));
    EXPECT_EQ(1, thread.runs.load());
    EXPECT_EQ(L"Thread{name='counter'}", thread.toString());
    EXPECT_FALSE(thread.isJoinOnDestruct());
}

TEST_F(ThreadTest, AThreadWithARunnableWaitsForItsRunWhenDestroyed) {
    std::atomic<bool> runEnded{false};
    auto* thread = new Thread(runnable([this, &runEnded] {
                                  entered.signal();
                                  WaitForSingleObject(gate, INFINITE);
                                  runEnded = true;
                              }),
                              L"joiner");
    // A Thread built with a runnable joins on destruction.
    EXPECT_TRUE(thread->isJoinOnDestruct());
    thread->start();
    ASSERT_EQ(0, krel_std::Concurrency::waitForSingleObject(entered, SOON_MS));

    // The delete runs on another thread, so the test can see it block. runEnded is true only if
    // the destructor waited for the run to finish.
    sync_test::Background<bool> destroy([thread, &runEnded] {
        delete thread;
        return runEnded.load();
    });
    EXPECT_FALSE(destroy.finishedWithin(BRIEFLY));
    SetEvent(gate);
    EXPECT_TRUE(destroy.get());
}

TEST_F(ThreadTest, AThreadDestroyedFromItsOwnRunDoesNotWaitForItself) {
    std::atomic<bool> destroyed{false};
    Thread* self = nullptr;
    // go holds the run until start has returned, so the run's delete cannot overlap start using
    // the same object.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    self = new Thread(runnable([&] {
                          WaitForSingleObject(go, INFINITE);
                          // The run deletes its own Thread. The destructor must return here rather
                          // than wait for the run it is called from, or destroyed would never turn
                          // true.
                          delete self;
                          destroyed = true;
                      }),
                      L"self");
    self->start();
    SetEvent(go);

    EXPECT_TRUE(eventually([&] { return destroyed.load(); }));
    CloseHandle(go);
}

TEST_F(ThreadTest, SleepWithANegativeTimeReturnsAtOnce) {
    auto before = std::chrono::steady_clock::now();
    Thread::sleep(-5);
    // The one-second bound leaves room for scheduling while still failing if a negative time
    // became a long sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
}

class FailingRunTest : public ThreadTest {
protected:
    // Runs work that throws on a thread named "failing" and answers the debugger output.
    std::wstring outputOfFailingRun(std::function<void()> work) {
        // The capture spans both the run and the join, so the warning written as the failing
        // thread ends is included.
        krel_test::DebugOutputCapture capture;
        Thread thread(runnable([this, work] {
                          runId = Thread::getCurrentThreadId();
                          work();
                      }),
                      L"failing");
        thread.start();
        EXPECT_TRUE(thread.join(SOON_MS));
        return capture.all();
    }

    std::wstring expectedLine(const std::wstring& reason) {
        // runId, stored by the failing run, and the thread's name make up the bracket of the
        // expected warning line.
        return L"WARN : The thread [" + std::to_wstring(runId.load()) +
               L":failing] terminated unexpectedly. Reason: " + reason;
    }
};

TEST_F(FailingRunTest, ALibraryExceptionIsLoggedAsSTD3008WithItsMessage) {
    std::wstring output =
        outputOfFailingRun([] { throw KrelIllegalStateException(L"Worker lost its way."); });
    EXPECT_NE(std::wstring::npos, output.find(expectedLine(L"Worker lost its way.")));
}

TEST_F(FailingRunTest, AStandardExceptionIsLoggedWithItsText) {
    std::wstring output = outputOfFailingRun([] { throw std::runtime_error("disk gone"); });
    EXPECT_NE(std::wstring::npos,
              output.find(expectedLine(L"Caught std::exception of type disk gone")));
}

TEST_F(FailingRunTest, AnythingElseIsLoggedAsUnknown) {
    // A thrown value of no exception type gives the fixed unknown-exception reason.
    std::wstring output = outputOfFailingRun([] { throw 42; });
    EXPECT_NE(std::wstring::npos, output.find(expectedLine(L"Caught unknown exception.")));
}

TEST_F(ThreadTest, CancelReleasesJoinersAndTheRunUnwindsWhatItHolds) {
    Lock lock;
    std::atomic<pthread_t> handle{pthread_t()};
    Thread thread(runnable([&] {
                      AutoLock<Lock> held(lock);
                      // The pthread handle is published before entered, so the id map check after
                      // the wait sees it. AutoLock holds lock for as long as the run stays inside
                      // its body.
                      handle = pthread_self();
                      entered.signal();
                      WaitForSingleObject(gate, INFINITE);
                  }),
                  L"cancelled");
    thread.start();
    ASSERT_EQ(0, krel_std::Concurrency::waitForSingleObject(entered, SOON_MS));
    EXPECT_NE(ThreadIdMap::NO_ID, ThreadIdMap::getInstance().get(handle));

    thread.cancel();
    // After cancel, join(0) succeeds at once and the state is ENDED.
    EXPECT_TRUE(thread.join(0));
    EXPECT_EQ(Thread::ENDED, thread.getState());
    // The lock becoming free shows that cancellation unwound the run's AutoLock. Both this and the
    // id map entry's removal are polled, because they may complete after cancel returns.
    EXPECT_TRUE(eventually([&] { return lock.tryLock(); }));
    lock.unlock();
    EXPECT_TRUE(
        eventually([&] { return ThreadIdMap::getInstance().get(handle) == ThreadIdMap::NO_ID; }));
}

TEST_F(ThreadTest, CancellingAThreadThatIsNotRunningIsRefused) {
    Thread thread(L"idle");
    // A thread that never started cannot be cancelled.
    EXPECT_THROW(thread.cancel(), KrelIllegalStateException);
}

TEST_F(ThreadTest, TheIdMapServesOnlyThreadsStartedThroughThread) {
    // The test's own thread did not start through Thread, so get finds no entry. lookup still
    // returns its id, and the unchanged get afterwards shows that lookup adds no entry.
    EXPECT_EQ(ThreadIdMap::NO_ID, ThreadIdMap::getInstance().get(pthread_self()));
    EXPECT_EQ(Thread::getCurrentThreadId(), ThreadIdMap::getInstance().lookup(pthread_self()));
    EXPECT_EQ(ThreadIdMap::NO_ID, ThreadIdMap::getInstance().get(pthread_self()));
}

} // namespace

namespace {

// The name the kernel shows for the calling thread (`top -H`, `ps -L`).
std::string kernelNameOfThisThread() {
    // The per-thread name file of Linux procfs; getline drops the trailing newline.
    std::ifstream comm("/proc/thread-self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TEST_F(ThreadTest, TheKernelShowsTheThreadsNameCutAtACharacterWithinFifteenBytes) {
    std::string shortName;
    std::string longName;
    Thread shortThread(runnable([&] { shortName = kernelNameOfThisThread(); }), L"watcher");
    // "Dispatchäöü..." is 8 + 2 + 2 + 2 bytes before the 15th, which would halve
    // the fourth umlaut.
    Thread longThread(runnable([&] { longName = kernelNameOfThisThread(); }),
                      L"Dispatchäöüä thread of a pool");
    shortThread.start();
    longThread.start();
    ASSERT_TRUE(shortThread.join(SOON_MS));
    ASSERT_TRUE(longThread.join(SOON_MS));
    // A name within the kernel's limit is shown unchanged.
    EXPECT_EQ(shortName, "watcher");
    EXPECT_EQ(longName, "Dispatch\xc3\xa4\xc3\xb6\xc3\xbc");
}

} // namespace
