/*
 * These tests drive the one process-wide PreferenceChangeNotifier. A test registers
 * RecordingListeners under paths of its own and enqueues events with send. The single dispatch
 * thread then delivers each event to the listeners of the event's path, in queue order. Tests
 * therefore wait on listener counts rather than checking right after sending, and they often use a
 * sentinel under a second path whose later event proves that earlier ones are done. LogCapture
 * swaps in a recorder so a test can check which error ids the notifier logged.
 */
#include "prefs/PreferenceChangeNotifier.h"

#include <algorithm>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <utility>

#include "ChangeTestSupport.h"
#include "exception/KrelIllegalArgumentException.h"
#include "log/KrelLoggerSTD.h"
#include "support/CancelledCall.h"

using namespace krel_std;
using krel_test::Gate;
using krel_test::LogCapture;
using krel_test::RecordingListener;

namespace {

typedef boost::shared_ptr<RecordingListener> ListenerPtr;

// Every test works under paths of its own and unregisters what it registered, so the one
// notifier of the process carries nothing from one test to the next. The dispatch thread is
// started once before any test records the log.
class PreferenceChangeNotifierTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const ListenerPtr warmUp(new RecordingListener);
        notifier().addPreferenceChangeListener(L"WARM_UP", warmUp);
        notifier().removePreferenceChangeListener(L"WARM_UP", warmUp);
    }

    // A pair the test already removed itself is removed again here. The removed-twice test shows
    // that removing an absent listener raises nothing and leaves the count unchanged.
    void TearDown() override {
        for (const auto& registration : registrations) {
            notifier().removePreferenceChangeListener(registration.first, registration.second);
        }
    }

    static PreferenceChangeNotifier& notifier() {
        return Singleton<PreferenceChangeNotifier>::getInstance();
    }

    // Example: in ListenerUnderTwoPathsReceivesTheEventsOfBoth, path(L"a") gives
    // L"TEST_ROOT/ListenerUnderTwoPathsReceivesTheEventsOfBoth/a". Each char of the test name is
    // widened on its own, which is enough for the ASCII names gtest allows.
    std::wstring path(const std::wstring& suffix) const {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = info->name();
        return L"TEST_ROOT/" + std::wstring(name.begin(), name.end()) + L"/" + suffix;
    }

    ListenerPtr listen(const std::wstring& listenerPath) {
        const ListenerPtr listener(new RecordingListener);
        listenTo(listenerPath, listener);
        return listener;
    }

    void listenTo(const std::wstring& listenerPath,
                  const boost::shared_ptr<PreferenceChangeListener>& listener) {
        // Registering through listenTo records the pair for TearDown. A direct notifier() call, as
        // some tests make, is not recorded.
        notifier().addPreferenceChangeListener(listenerPath, listener);
        registrations.emplace_back(listenerPath, listener);
    }

    static void send(const std::wstring& listenerPath, const std::wstring& key) {
        // The event has no Preferences, carries the value L"value of " + key, and is addressed by
        // listenerPath. Only listeners registered under exactly that path hear it.
        notifier().enqueuePreferenceChangeEvent(PreferenceChangeEvent::newInstance(
            boost::shared_ptr<Preferences>(), key, L"value of " + key, listenerPath));
    }

    // The shared pointers keep every registered listener alive until TearDown has removed it.
    std::vector<std::pair<std::wstring, boost::shared_ptr<PreferenceChangeListener>>> registrations;
};

TEST_F(PreferenceChangeNotifierTest, ListenerUnderTwoPathsReceivesTheEventsOfBoth) {
    const ListenerPtr listener = listen(path(L"a"));
    listenTo(path(L"b"), listener);

    // k1 is queued before k2, so the listener hears them in that order even though it hears them
    // through two paths.
    send(path(L"a"), L"k1");
    send(path(L"b"), L"k2");

    ASSERT_TRUE(listener->waitFor(2));
    EXPECT_EQ((std::vector<std::wstring>{L"k1", L"k2"}), listener->received());
}

TEST_F(PreferenceChangeNotifierTest, ListenerAddedTwiceUnderOnePathIsCalledOnce) {
    const ListenerPtr listener = listen(path(L"a"));
    // This second add is not recorded in registrations. The pair exists once, so the one removal
    // in TearDown clears it.
    notifier().addPreferenceChangeListener(path(L"a"), listener);
    const ListenerPtr sentinel = listen(path(L"a"));

    send(path(L"a"), L"k1");
    send(path(L"a"), L"k2");
    send(path(L"a"), L"k3");

    // Listeners are called in address order, so either may hear an event first: both are
    // waited for. A listener entered twice would have heard k1 twice by its third call.
    ASSERT_TRUE(sentinel->waitFor(3));
    ASSERT_TRUE(listener->waitFor(3));
    // The path holds listener and sentinel, so the count is 2. Minus the sentinel this leaves 1:
    // the twice-added listener is counted once.
    EXPECT_EQ(1u, notifier().getNumberOfListeners(path(L"a")) - 1);
    EXPECT_EQ((std::vector<std::wstring>{L"k1", L"k2", L"k3"}), listener->received());
}

TEST_F(PreferenceChangeNotifierTest, ListenersOfAPathAreCalledInAddressOrder) {
    // Shared with the listeners' actions, which run on the dispatch thread and may outlive a
    // failed test's stack.
    struct CallOrder {
        std::mutex mutex;
        std::condition_variable called;
        std::vector<const void*> addresses;
    };
    // Held by shared pointer because each action copies it. The state then lives as long as any
    // action that may still run on the dispatch thread.
    const auto order = std::make_shared<CallOrder>();
    std::vector<ListenerPtr> listeners;
    for (int i = 0; i < 5; ++i) {
        const ListenerPtr listener = listen(path(L"a"));
        // Captured as a plain address because a ListenerPtr inside the listener's own action would
        // keep the listener alive through itself.
        const void* address = listener.get();
        listener->action = [order, address](const auto&) {
            {
                std::lock_guard<std::mutex> guard(order->mutex);
                order->addresses.push_back(address);
            }
            order->called.notify_all();
        };
        listeners.push_back(listener);
    }

    send(path(L"a"), L"k");

    std::vector<const void*> expected;
    for (const ListenerPtr& listener : listeners) {
        expected.push_back(listener.get());
    }
    // The expected order is ascending address. For example, listeners at 0x40, 0x20 and 0x30,
    // whatever their registration order, are expected as 0x20, 0x30, 0x40.
    std::sort(expected.begin(), expected.end());
    std::unique_lock<std::mutex> guard(order->mutex);
    // Waits until all five calls have recorded their address. addresses is read under the mutex
    // the actions write it under.
    ASSERT_TRUE(order->called.wait_for(guard, krel_test::PREFS_WAIT_LIMIT,
                                       [&] { return order->addresses.size() >= 5; }));
    EXPECT_EQ(expected, order->addresses);
}

TEST_F(PreferenceChangeNotifierTest, ListenerRemovedDuringDispatchHearsNoLaterEvent) {
    const ListenerPtr removed = listen(path(L"a"));
    const ListenerPtr remover = listen(path(L"a"));
    const std::wstring listenerPath = path(L"a");
    // The removal runs on the dispatch thread, inside a listener call, while k1 is being
    // delivered. It has to take effect for k2 without blocking that call.
    remover->action = [listenerPath, removed](const auto& event) {
        if (event && event->getKey() == L"k1") {
            Singleton<PreferenceChangeNotifier>::getInstance().removePreferenceChangeListener(
                listenerPath, removed);
        }
    };
    const ListenerPtr sentinel = listen(path(L"b"));

    send(path(L"a"), L"k1");
    send(path(L"a"), L"k2");
    send(path(L"b"), L"done");

    // The sentinel's event follows k2, so k2's delivery is over when the sentinel hears it.
    ASSERT_TRUE(sentinel->waitFor(1));
    EXPECT_EQ((std::vector<std::wstring>{L"k1", L"k2"}), remover->received());
    const std::vector<std::wstring> heard = removed->received();
    // Only k2's absence is asserted, so whether removed heard k1 is left open.
    EXPECT_TRUE(std::find(heard.begin(), heard.end(), L"k2") == heard.end());
    // Only remover remains under the path.
    EXPECT_EQ(1u, notifier().getNumberOfListeners(path(L"a")));
}

TEST_F(PreferenceChangeNotifierTest, ListenerRemovedAndAddedAgainHearsEachLaterEventOnce) {
    std::vector<ListenerPtr> listeners;
    for (int i = 0; i < 3; ++i) {
        listeners.push_back(listen(path(L"a")));
    }
    notifier().removePreferenceChangeListener(path(L"a"), listeners[1]);
    // The second removal finds nothing to remove and is accepted, so the count stays 2.
    notifier().removePreferenceChangeListener(path(L"a"), listeners[1]);
    EXPECT_EQ(2u, notifier().getNumberOfListeners(path(L"a")));
    send(path(L"a"), L"k1");
    // The listeners of k1 are fixed once its delivery has begun.
    ASSERT_TRUE(listeners[0]->waitFor(1));
    // listeners[0] has heard k1, so k1's delivery has begun. Adding listeners[1] back now must
    // reach k2 only.
    notifier().addPreferenceChangeListener(path(L"a"), listeners[1]);
    send(path(L"a"), L"k2");

    ASSERT_TRUE(listeners[0]->waitFor(2));
    ASSERT_TRUE(listeners[2]->waitFor(2));
    ASSERT_TRUE(listeners[1]->waitFor(1));
    // listeners[1] was absent for k1 and present once for k2, so it heard exactly k2.
    EXPECT_EQ(std::vector<std::wstring>{L"k2"}, listeners[1]->received());
    EXPECT_EQ(3u, notifier().getNumberOfListeners(path(L"a")));
}

TEST_F(PreferenceChangeNotifierTest, EventOfAPathWithoutListenersIsTakenAndDropped) {
    const ListenerPtr sentinel = listen(path(L"watched"));

    // The unwatched event is taken off the queue and dropped. The sentinel hearing the later event
    // shows the queue moved past it.
    send(path(L"unwatched"), L"lost");
    send(path(L"watched"), L"k");

    ASSERT_TRUE(sentinel->waitFor(1));
    EXPECT_EQ(std::vector<std::wstring>{L"k"}, sentinel->received());
}

TEST_F(PreferenceChangeNotifierTest, LastListenerRemovedLeavesNoEntryAndTheThreadRunning) {
    const ListenerPtr first(new RecordingListener);
    notifier().addPreferenceChangeListener(path(L"a"), first);
    notifier().removePreferenceChangeListener(path(L"a"), first);
    // Removing the last listener of a path leaves the path with no listeners.
    EXPECT_EQ(0u, notifier().getNumberOfListeners(path(L"a")));

    // The capture starts only after the removal, so it records just what happens while the second
    // listener is served.
    LogCapture capture;
    const ListenerPtr second = listen(path(L"a"));
    send(path(L"a"), L"k");

    ASSERT_TRUE(second->waitFor(1));
    // Delivering to second logged no STD0000 event.
    EXPECT_TRUE(capture.log().withId(L"STD0000").empty());
}

TEST_F(PreferenceChangeNotifierTest, EmptyPathOrListenerIsRefused) {
    const ListenerPtr listener(new RecordingListener);
    const ListenerPtr none;
    // Answers the message of the KrelIllegalArgumentException the call throws, or L"no exception"
    // when the call returns normally.
    const auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const KrelIllegalArgumentException& e) {
            return e.getMessage();
        }
        return std::wstring(L"no exception");
    };
    PreferenceChangeNotifier& n = notifier();

    EXPECT_EQ(L"Path value is empty.",
              message([&] { n.addPreferenceChangeListener(L"", listener); }));
    EXPECT_EQ(L"Path value is empty.",
              message([&] { n.removePreferenceChangeListener(L"", listener); }));
    // getNumberOfListeners checks its path the same way as add and remove.
    EXPECT_EQ(L"Path value is empty.", message([&] { n.getNumberOfListeners(L""); }));
    EXPECT_EQ(L"Listener value is NULL.",
              message([&] { n.addPreferenceChangeListener(path(L"a"), none); }));
    EXPECT_EQ(L"Listener value is NULL.",
              message([&] { n.removePreferenceChangeListener(path(L"a"), none); }));
    // None of the refused calls registered anything under the path.
    EXPECT_EQ(0u, n.getNumberOfListeners(path(L"a")));
}

TEST_F(PreferenceChangeNotifierTest, EmptyEventIsQueuedAndPassedOver) {
    // The threshold is DEBUG so that the debug message about the null event reaches the recorder.
    LogCapture capture(DEBUG);
    const ListenerPtr sentinel = listen(path(L"a"));

    // A null event is accepted into the queue. The dispatch thread logs it and goes on to the next
    // event.
    notifier().enqueuePreferenceChangeEvent(boost::shared_ptr<PreferenceChangeEvent>());
    send(path(L"a"), L"after");

    ASSERT_TRUE(sentinel->waitFor(1));
    EXPECT_EQ(std::vector<std::wstring>{L"after"}, sentinel->received());
    EXPECT_TRUE(capture.log().anyMessage(L"Got NULL event from queue."));
}

// Trace: "first" is taken and blocked inside the listener, so the queue is empty. "0" to "999"
// then fill the MAX_QUEUE_SIZE slots (1000, as the warning text states) without a warning.
// "dropped" is refused with one STD3004 warning. After release, "0" is taken, which frees a slot
// for "last". That gives 1 + 1000 + 1 = 1002 received keys. The gates are captured by reference
// and are opened before the test returns.
TEST_F(PreferenceChangeNotifierTest, QueueHoldsAThousandEventsAndDropsTheNext) {
    LogCapture capture;
    Gate entered;
    Gate release;
    const ListenerPtr blocked = listen(path(L"a"));
    blocked->action = [&](const auto& event) {
        if (event->getKey() == L"first") {
            entered.open();
            release.waitOpen();
        }
    };
    send(path(L"a"), L"first");
    ASSERT_TRUE(entered.waitOpen());

    for (unsigned int i = 0; i < PreferenceChangeNotifier::MAX_QUEUE_SIZE; ++i) {
        send(path(L"a"), std::to_wstring(i));
    }
    EXPECT_TRUE(capture.log().withId(L"STD3004").empty());
    send(path(L"a"), L"dropped");
    release.open();
    // Two keys received means "0" has left the queue, so "last" finds room.
    ASSERT_TRUE(blocked->waitFor(2));
    send(path(L"a"), L"last");

    ASSERT_TRUE(blocked->waitFor(1002));
    const std::vector<std::wstring> received = blocked->received();
    // received[0] is "first" and indexes 1 to 1000 hold "0" to "999". "dropped" never appears.
    EXPECT_EQ(L"999", received[1000]);
    EXPECT_EQ(L"last", received[1001]);
    const auto warnings = capture.log().withId(L"STD3004");
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ(L"Preference change notification queue has reached its maximum size <1000>.",
              warnings[0].message);
}

TEST_F(PreferenceChangeNotifierTest, ThrowingListenerIsLoggedAndDeliveryGoesOn) {
    LogCapture capture;
    std::vector<ListenerPtr> listeners = {listen(path(L"a")), listen(path(L"a"))};
    // Sorting by address makes listeners[0] the one called first on each event, so its throw comes
    // before listeners[1]'s call.
    std::sort(listeners.begin(), listeners.end(),
              [](const ListenerPtr& l, const ListenerPtr& r) { return l.get() < r.get(); });
    listeners[0]->action = [](const auto&) { throw std::runtime_error("listener fault"); };
    const ListenerPtr otherPath = listen(path(L"b"));

    send(path(L"a"), L"k1");
    send(path(L"b"), L"k2");
    send(path(L"a"), L"k3");

    // otherPath hears k2 only after k1 has been fully delivered, throw included.
    ASSERT_TRUE(otherPath->waitFor(1));
    ASSERT_TRUE(listeners[1]->waitFor(2));
    EXPECT_EQ((std::vector<std::wstring>{L"k1", L"k3"}), listeners[1]->received());
    EXPECT_EQ((std::vector<std::wstring>{L"k1", L"k3"}), listeners[0]->received());
    const auto faults = capture.log().withId(L"STD3003");
    // The throws for k1 and k3 give one STD3003 fault each.
    ASSERT_EQ(2u, faults.size());
    EXPECT_EQ(L"Internal error: Caught unknown exception in "
              L"<krel_std::PreferenceChangeNotifier::PreferenceChangeEventDispatchThread::run>.",
              faults[0].message);
    EXPECT_TRUE(capture.log().withId(L"STD0000").empty());
}

TEST_F(PreferenceChangeNotifierTest, CancellingTheDispatchThreadInsideAListenerEndsOnlyThatThread) {
    // The call holds the listener, on the dispatch thread, until it is cancelled. The test passes
    // when cancelAndWaitForEnd reports within ten seconds that the call ended.
    krel_test::CancelledCall call(std::chrono::seconds(10));
    const ListenerPtr listener = listen(path(L"a"));
    listener->action = [&call](const auto&) { call.enterAndAwaitCancellation(); };
    send(path(L"a"), L"k1");
    ASSERT_TRUE(call.waitUntilEntered());
    EXPECT_TRUE(call.cancelAndWaitForEnd());
}

TEST_F(PreferenceChangeNotifierTest, ListenersRunWithNoNotifierLockHeld) {
    const ListenerPtr added(new RecordingListener);
    const ListenerPtr listener = listen(path(L"a"));
    bool otherThreadGotThrough = false;
    // The action runs on the dispatch thread and waits up to PREFS_WAIT_LIMIT for another thread
    // to add a listener and enqueue. If a notifier lock were held during the call, that thread
    // would block and the flag would stay false.
    listener->action = [&](const auto&) {
        // Another thread must get through the notifier while this call runs.
        auto other = std::async(std::launch::async, [&] {
            notifier().addPreferenceChangeListener(path(L"b"), added);
            send(path(L"b"), L"from other thread");
        });
        otherThreadGotThrough =
            other.wait_for(krel_test::PREFS_WAIT_LIMIT) == std::future_status::ready;
    };
    // Recorded by hand because the other thread registers through notifier() directly, so listenTo
    // does not see it.
    registrations.emplace_back(path(L"b"), added);

    send(path(L"a"), L"k");

    // added can hear its event only after the action returns, because a single dispatch thread
    // delivers both events.
    ASSERT_TRUE(added->waitFor(1));
    EXPECT_TRUE(otherThreadGotThrough);
}

} // namespace
