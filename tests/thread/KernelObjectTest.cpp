/*
 * Checks the Windows-style kernel objects from the platform headers: auto- and manual-reset
 * events, waits on one or many handles, pulses, mutex ownership and abandonment, handle lifetime
 * and thread-local slots. The fixture creates events through event(), remembers every handle and
 * closes them in TearDown. Cross-thread cases run a wait on a Background thread.
 * waitAfterTellingReady signals a ready event and begins its wait in one call, so once the test
 * sees ready signaled, the other thread is already a waiter. The test can then pulse or set the
 * awaited object without racing the start of that wait.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <vector>

#include "SyncTestSupport.h"
#include "platform/WinBase.h"
#include "platform/WinSync.h"
#include "platform/WinTls.h"

using sync_test::Background;
using sync_test::BRIEFLY;

namespace {

// The SOON patience as the DWORD millisecond time-out that the wait calls take.
const DWORD SOON_MS = static_cast<DWORD>(sync_test::SOON.count());

// Events made for one test and closed after it.
class KernelObjectTest : public ::testing::Test {
protected:
    // Each handle made here is pushed into handles, so TearDown closes it even when an assertion
    // ends the test early.
    HANDLE event(bool manualReset, bool signaled = false) {
        HANDLE handle = CreateEventW(nullptr, manualReset, signaled, nullptr);
        EXPECT_NE(nullptr, handle);
        handles.push_back(handle);
        return handle;
    }

    std::vector<HANDLE> events(size_t count, bool manualReset) {
        std::vector<HANDLE> made;
        for (size_t i = 0; i < count; ++i) {
            made.push_back(event(manualReset));
        }
        return made;
    }

    // A zero time-out wait is a probe, but on an auto-reset event a successful probe also consumes
    // the signal.
    bool isSignaled(HANDLE handle) { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; }

    // Starts a thread that waits on `awaited` and tells through `ready` that its wait has begun.
    DWORD waitAfterTellingReady(HANDLE ready, HANDLE awaited) {
        // Because the signal and the wait start together, a pulse sent once ready is seen cannot
        // fall between them and be lost. The thread gets WAIT_TIMEOUT if the awaited object stays
        // unset for SOON_MS.
        return SignalObjectAndWait(ready, awaited, SOON_MS, FALSE);
    }

    // Two threads that each wait on the awaited event after telling that their wait begins.
    class TwoWaiters {
    public:
        // ready is declared before first and second, so both events exist before either thread
        // starts and reads ready[i]. They are manual-reset, so bothWaiting's wait-all leaves them
        // set.
        TwoWaiters(KernelObjectTest& test, HANDLE awaited)
            : ready{test.event(true), test.event(true)}, first([&test, this, awaited] {
                  return test.waitAfterTellingReady(ready[0], awaited);
              }),
              second([&test, this, awaited] {
                  return test.waitAfterTellingReady(ready[1], awaited);
              }) {}

        // Whether both have told that their wait begins, within the patience.
        bool bothWaiting() {
            // A wait-all returns WAIT_OBJECT_0 only when both ready events are set within SOON_MS.
            return WaitForMultipleObjects(2, ready, TRUE, SOON_MS) == WAIT_OBJECT_0;
        }

        HANDLE ready[2];
        Background<DWORD> first;
        Background<DWORD> second;
    };

    void TearDown() override {
        for (HANDLE handle : handles) {
            CloseHandle(handle);
        }
    }

    std::vector<HANDLE> handles;
};

TEST_F(KernelObjectTest, AnAutoResetEventSatisfiesOneWaitAndResetsItself) {
    HANDLE e = event(false);
    // The new auto-reset event starts unset. SetEvent lets exactly one zero wait succeed, and that
    // wait resets the event, so the next wait times out.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(e, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 0));
}

TEST_F(KernelObjectTest, AManualResetEventStaysSignalledUntilReset) {
    // A manual-reset event created signaled passes repeated probes, because a wait does not reset
    // it; only ResetEvent does.
    HANDLE e = event(true, true);
    EXPECT_TRUE(isSignaled(e));
    EXPECT_TRUE(isSignaled(e));
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_FALSE(isSignaled(e));
}

TEST_F(KernelObjectTest, WaitForAnyAnswersTheLowestSignalledIndexAndTakesOnlyThatObject) {
    // MAXIMUM_WAIT_OBJECTS auto-reset events, of which indexes 40 and 10 are set.
    std::vector<HANDLE> all = events(MAXIMUM_WAIT_OBJECTS, false);
    SetEvent(all[40]);
    SetEvent(all[10]);

    // Wait-any reports the lowest set index, 10, and resets only that event, so index 40 still
    // passes a probe afterwards.
    EXPECT_EQ(WAIT_OBJECT_0 + 10,
              WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, all.data(), FALSE, 0));
    EXPECT_TRUE(isSignaled(all[40]));
}

TEST_F(KernelObjectTest, AWaitOnSixtyFourHandlesWakesWhenTheLastIsSetByAnotherThread) {
    std::vector<HANDLE> all = events(MAXIMUM_WAIT_OBJECTS, false);
    Background<DWORD> waiter([&all] {
        return WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, all.data(), FALSE, INFINITE);
    });
    // Still running after BRIEFLY shows that the wait on all sixty-four handles blocks until one
    // is set.
    EXPECT_FALSE(waiter.finishedWithin(BRIEFLY));

    SetEvent(all[63]);
    EXPECT_EQ(WAIT_OBJECT_0 + 63, waiter.get());
}

TEST_F(KernelObjectTest, AWaitTimesOutAfterItsTimeout) {
    HANDLE e = event(false);
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(e, 50));
    // The wait must last at least its 50 ms time-out, measured on the steady clock.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
}

TEST_F(KernelObjectTest, BadArgumentsFailTheWait) {
    // Sixty-five handles exceed the limit, and a count of zero is also refused. Both fail with
    // ERROR_INVALID_PARAMETER, as does a wait-all listing one handle twice.
    std::vector<HANDLE> tooMany = events(MAXIMUM_WAIT_OBJECTS + 1, true);
    EXPECT_EQ(WAIT_FAILED,
              WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, tooMany.data(), FALSE, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(0, tooMany.data(), FALSE, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    HANDLE twice[] = {tooMany[0], tooMany[0]};
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(2, twice, TRUE, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());

    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(reinterpret_cast<HANDLE>(0x7FFFFFF0), 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(KernelObjectTest, WaitForAllTakesEveryObjectTogetherOnceAllAreSignalled) {
    std::vector<HANDLE> three = events(3, false);
    SetEvent(three[0]);
    SetEvent(three[2]);
    // With three[1] still unset the wait-all times out and takes nothing, so three[0] stays set.
    // The probe on the next line then consumes three[0], which is why it is set again.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, three.data(), TRUE, 20));
    EXPECT_TRUE(isSignaled(three[0]));
    SetEvent(three[0]);

    Background<DWORD> waiter(
        [&three] { return WaitForMultipleObjects(3, three.data(), TRUE, INFINITE); });
    EXPECT_FALSE(waiter.finishedWithin(BRIEFLY));
    // Setting the missing event completes the waiter's wait-all. That wait takes all three
    // auto-reset events at once, so each one ends unset.
    SetEvent(three[1]);
    EXPECT_EQ(WAIT_OBJECT_0, waiter.get());
    for (HANDLE e : three) {
        EXPECT_FALSE(isSignaled(e));
    }
}

// Both waiters are inside their wait before the pulse. A manual-reset pulse releases every current
// waiter and leaves the event unset.
TEST_F(KernelObjectTest, PulsingAManualResetEventReleasesEveryCurrentWaiter) {
    HANDLE pulsed = event(true);
    TwoWaiters waiters(*this, pulsed);
    ASSERT_TRUE(waiters.bothWaiting());

    ASSERT_TRUE(PulseEvent(pulsed));
    EXPECT_EQ(WAIT_OBJECT_0, waiters.first.get());
    EXPECT_EQ(WAIT_OBJECT_0, waiters.second.get());
    EXPECT_FALSE(isSignaled(pulsed));
}

TEST_F(KernelObjectTest, PulsingAnAutoResetEventReleasesOneWaiterAtATime) {
    HANDLE pulsed = event(false);
    TwoWaiters waiters(*this, pulsed);
    ASSERT_TRUE(waiters.bothWaiting());

    PulseEvent(pulsed);
    const std::chrono::milliseconds now(0);
    // The first pulse on an auto-reset event releases exactly one of the two waiters. The test
    // polls with zero waits until either finishes, then checks that not both have.
    ASSERT_TRUE(sync_test::eventually(
        [&] { return waiters.first.finishedWithin(now) || waiters.second.finishedWithin(now); }));
    EXPECT_FALSE(waiters.first.finishedWithin(BRIEFLY) && waiters.second.finishedWithin(BRIEFLY));
    // The second pulse releases the waiter still blocked.
    PulseEvent(pulsed);
    EXPECT_EQ(WAIT_OBJECT_0, waiters.first.get());
    EXPECT_EQ(WAIT_OBJECT_0, waiters.second.get());
}

TEST_F(KernelObjectTest, APulseWithoutWaitersIsLost) {
    HANDLE e = event(true);
    // With no waiter, a pulse sets nothing that lasts, so a later probe fails.
    PulseEvent(e);
    EXPECT_FALSE(isSignaled(e));
}

TEST_F(KernelObjectTest, AnObjectWhoseHandleIsClosedDuringAWaitLivesUntilTheWaitEnds) {
    HANDLE ready = event(true);
    // The same name opens one object twice, which the second call reports through
    // ERROR_ALREADY_EXISTS. Neither handle goes into handles, so TearDown does not close them
    // again.
    HANDLE named = CreateEventW(nullptr, FALSE, FALSE, L"threads-test-close-during-wait");
    HANDLE second = CreateEventW(nullptr, FALSE, FALSE, L"threads-test-close-during-wait");
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    Background<DWORD> waiter([&] { return waitAfterTellingReady(ready, named); });
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(ready, SOON_MS));

    // The waiter waits through named. Closing that handle mid-wait does not end the wait, and
    // SetEvent through the other handle still wakes it.
    ASSERT_TRUE(CloseHandle(named));
    SetEvent(second);
    EXPECT_EQ(WAIT_OBJECT_0, waiter.get());
    EXPECT_TRUE(CloseHandle(second));
    // Once both handles are closed, closing one again fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(CloseHandle(second));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
}

TEST_F(KernelObjectTest, AMutexIsOwnedRecursivelyByOneThread) {
    // The mutex is created owned by this thread, and the wait on the next line owns it a second
    // time, so two releases are needed.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);
    handles.push_back(mutex);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));

    // Another thread can neither take the mutex nor release it while this thread owns it.
    Background<DWORD> other([mutex] { return WaitForSingleObject(mutex, 0); });
    EXPECT_EQ(WAIT_TIMEOUT, other.get());
    Background<BOOL> stranger([mutex] { return ReleaseMutex(mutex); });
    EXPECT_FALSE(stranger.get());

    EXPECT_TRUE(ReleaseMutex(mutex));
    Background<DWORD> stillHeld([mutex] { return WaitForSingleObject(mutex, 0); });
    // After one of the two releases, the mutex is still held.
    EXPECT_EQ(WAIT_TIMEOUT, stillHeld.get());
    EXPECT_TRUE(ReleaseMutex(mutex));
    // After the second release, another thread takes the mutex and gives it back. A further
    // release from this thread then fails with ERROR_NOT_OWNER.
    Background<DWORD> afterRelease([mutex] {
        DWORD result = WaitForSingleObject(mutex, 0);
        ReleaseMutex(mutex);
        return result;
    });
    EXPECT_EQ(WAIT_OBJECT_0, afterRelease.get());
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(static_cast<DWORD>(ERROR_NOT_OWNER), GetLastError());
}

// A thread that ends while it owns a mutex abandons it: the next wait takes it and says so,
// instead of waiting for a release that never comes.
TEST_F(KernelObjectTest, AMutexWhoseOwnerEndedIsTakenAsAbandoned) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    handles.push_back(mutex);
    // The Background thread takes the mutex and ends without releasing it.
    Background<DWORD> owner([mutex] { return WaitForSingleObject(mutex, 0); });
    ASSERT_EQ(WAIT_OBJECT_0, owner.get());

    // This thread now owns the mutex, so the other thread's attempt times out, and one release
    // frees it.
    EXPECT_EQ(WAIT_ABANDONED_0, WaitForSingleObject(mutex, SOON_MS));
    Background<DWORD> other([mutex] { return WaitForSingleObject(mutex, 0); });
    EXPECT_EQ(WAIT_TIMEOUT, other.get());
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(KernelObjectTest, AWaitThatTakesAnAbandonedMutexAnswersItsIndex) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    handles.push_back(mutex);
    Background<DWORD> owner([mutex] { return WaitForSingleObject(mutex, 0); });
    ASSERT_EQ(WAIT_OBJECT_0, owner.get());
    // The unsignaled event sits at index 0 and the abandoned mutex at index 1, so the wait reports
    // WAIT_ABANDONED_0 + 1 and this thread must release the mutex.
    HANDLE both[] = {event(true), mutex};

    EXPECT_EQ(WAIT_ABANDONED_0 + 1, WaitForMultipleObjects(2, both, FALSE, SOON_MS));
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(KernelObjectTest, ThreadLocalSlotsHoldOneValuePerThread) {
    DWORD index = TlsAlloc();
    ASSERT_NE(TLS_OUT_OF_INDEXES, index);
    int mine = 1;
    ASSERT_TRUE(TlsSetValue(index, &mine));

    // A slot this thread filled still reads nullptr on another thread, while it keeps &mine here.
    Background<LPVOID> other([index] { return TlsGetValue(index); });
    EXPECT_EQ(nullptr, other.get());
    EXPECT_EQ(&mine, TlsGetValue(index));
    EXPECT_TRUE(TlsFree(index));
}

} // namespace
