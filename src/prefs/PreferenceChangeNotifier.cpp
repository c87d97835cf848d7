/*
 * Keeps a registry of preference change listeners per path and a bounded queue of change events,
 * and runs one worker thread that takes events off the queue and hands each to the listeners
 * registered for that event's path. Registering a listener starts the worker when it is not
 * running, and enqueueing an event wakes it. The listener map and the queue are guarded by one
 * process-wide lock reached through lock(), which every method that touches them takes, the
 * worker's queue and listener reads included. Listeners are called on the worker thread from a
 * copy of their set, with that lock released.
 */
#include "prefs/PreferenceChangeNotifier.h"

#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "internal/GuardedCall.h"
#include "log/KrelLoggerSTD.h"
#include "thread/AutoLock.h"
#include "thread/Lock.h"

namespace krel_std {

namespace {

const wchar_t* const RUN_CONTEXT =
    L"krel_std::PreferenceChangeNotifier::PreferenceChangeEventDispatchThread::run";

// Shared argument checks for the public methods; each reports under the context string of the
// method that called it.
void checkPath(const std::wstring& path, const wchar_t* context) {
    ErrorUtils::isEmptyEx(path, context, L"Path");
}

void checkArguments(const std::wstring& path,
                    const boost::shared_ptr<PreferenceChangeListener>& listener,
                    const wchar_t* context) {
    checkPath(path, context);
    ErrorUtils::isNullEx(listener, context, L"Listener");
}

} // namespace

// Bound on undelivered events: once 1000 are waiting, enqueuePreferenceChangeEvent logs and drops
// each further event instead of growing the queue.
const unsigned int PreferenceChangeNotifier::MAX_QUEUE_SIZE = 1000;

PreferenceChangeNotifier::PreferenceChangeNotifier() : dispatchThread(*this) {
    KREL_TRACE_SCOPE(L"krel_std::PreferenceChangeNotifier::PreferenceChangeNotifier");
}

// The body asks the worker to stop; the dispatchThread member's own destructor then runs after
// this body, stopping it again and joining it.
PreferenceChangeNotifier::~PreferenceChangeNotifier() {
    Singleton<KrelLoggerSTD>::getInstance().STD0001(
        L"krel_std::PreferenceChangeNotifier::~PreferenceChangeNotifier");
    dispatchThread.shutdown();
}

std::wstring PreferenceChangeNotifier::toString() const {
    return L"PreferenceChangeNotifier{}";
}

const wchar_t* PreferenceChangeNotifier::getSingletonName() {
    return L"krel_std::PreferenceChangeNotifier";
}

Lock& PreferenceChangeNotifier::lock() {
    // A function-local static made on first use and never destroyed, so every notifier instance
    // shares this one lock and it is never torn down.
    static Lock& notifierLock = *new Lock;
    return notifierLock;
}

void PreferenceChangeNotifier::addPreferenceChangeListener(
    const std::wstring& path, const boost::shared_ptr<PreferenceChangeListener>& listener) {
    const wchar_t* const context =
        L"krel_std::PreferenceChangeNotifier::addPreferenceChangeListener";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Path <%ls> Listener <%p>.", path.c_str(),
                          listener.get());
    checkArguments(path, listener, context);
    AutoLock<Lock> guard(lock());
    // Changed in place: the dispatch thread delivers from a copy of its own.
    if (!listenerMap[path].insert(listener).second) {
        // An equal listener already registered for this path makes insert report false; the call
        // then returns without starting the worker.
        KREL_INTERNAL_CALL(context, L"Change listener already in list.");
        return;
    }
    KREL_INTERNAL_DEBUG(context, L"Added listener to <%ls> listener path.", path.c_str());
    startEventDispatchThreadIfNecessary();
}

void PreferenceChangeNotifier::removePreferenceChangeListener(
    const std::wstring& path, const boost::shared_ptr<PreferenceChangeListener>& listener) {
    const wchar_t* const context =
        L"krel_std::PreferenceChangeNotifier::removePreferenceChangeListener";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Path <%ls> Listener <%p>.", path.c_str(),
                          listener.get());
    checkArguments(path, listener, context);
    AutoLock<Lock> guard(lock());
    const auto entry = listenerMap.find(path);
    if (entry == listenerMap.end() || entry->second.erase(listener) == 0) {
        KREL_INTERNAL_DEBUG(context, L"Listener <%p> not register for path <%ls>.", listener.get(),
                            path.c_str());
        return;
    }
    // Dropping the path's entry once its last listener goes keeps the map free of empty sets; a
    // later add for the path creates a new one through operator[].
    if (entry->second.empty()) {
        listenerMap.erase(entry);
    }
}

unsigned int PreferenceChangeNotifier::getNumberOfListeners(const std::wstring& path) {
    const wchar_t* const context = L"krel_std::PreferenceChangeNotifier::getNumberOfListeners";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Path <%ls>.", path.c_str());
    checkPath(path, context);
    AutoLock<Lock> guard(lock());
    auto entry = listenerMap.find(path);
    const unsigned int count =
        entry == listenerMap.end() ? 0u : static_cast<unsigned int>(entry->second.size());
    KREL_INTERNAL_DEBUG(context, L"<%d> listeners for path <%ls>.", static_cast<int>(count),
                        path.c_str());
    return count;
}

void PreferenceChangeNotifier::enqueuePreferenceChangeEvent(
    const boost::shared_ptr<PreferenceChangeEvent>& event) {
    const wchar_t* const context =
        L"krel_std::PreferenceChangeNotifier::enqueuePreferenceChangeEvent";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Event <%p>.", event.get());
    AutoLock<Lock> guard(lock());
    // Example: with 1000 events already waiting, size() >= 1000 holds, so the new event is logged
    // and discarded and no wake-up is sent.
    if (eventQueue.size() >= MAX_QUEUE_SIZE) {
        Singleton<KrelLoggerSTD>::getInstance().STD3004(context, MAX_QUEUE_SIZE);
        return;
    }
    eventQueue.push_back(event);
    // The event is pushed before the wake-up, so the woken worker's dequeue can find it.
    dispatchThread.wakeup();
}

boost::shared_ptr<PreferenceChangeEvent> PreferenceChangeNotifier::dequeuePreferenceChangeEvent() {
    KREL_TRACE_SCOPE(L"krel_std::PreferenceChangeNotifier::dequeuePreferenceChangeEvent");
    AutoLock<Lock> guard(lock());
    boost::shared_ptr<PreferenceChangeEvent> event;
    if (!eventQueue.empty()) {
        // swap moves the stored pointer out without touching its reference count and leaves an
        // empty pointer at the front for pop_front to discard.
        event.swap(eventQueue.front());
        eventQueue.pop_front();
    }
    return event;
}

PreferenceChangeNotifier::ListenerSet
PreferenceChangeNotifier::getPrefChgListeners(const std::wstring& path) {
    const wchar_t* const context = L"krel_std::PreferenceChangeNotifier::getPrefChgListeners";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Path <%ls>.", path.c_str());
    AutoLock<Lock> guard(lock());
    auto entry = listenerMap.find(path);
    if (entry == listenerMap.end()) {
        KREL_INTERNAL_CALL(context, L"No listeners for specified path.");
        return ListenerSet();
    }
    KREL_INTERNAL_CALL(context, L"<%d> listeners for specified path.",
                       static_cast<int>(entry->second.size()));
    // Returned by value, so the caller gets its own copy of the set and can iterate it after the
    // lock is released, even while registrations change.
    return entry->second;
}

void PreferenceChangeNotifier::startEventDispatchThreadIfNecessary() {
    const wchar_t* const context =
        L"krel_std::PreferenceChangeNotifier::startEventDispatchThreadIfNecessary";
    KREL_TRACE_SCOPE(context);
    AutoLock<Lock> guard(lock());
    // Any state other than RUNNING leads to start(), which covers both the first registration and
    // a worker whose run has ended.
    if (dispatchThread.getState() != Thread::RUNNING) {
        Singleton<KrelLoggerSTD>::getInstance().STD0000(context);
        dispatchThread.start();
    }
}

unsigned int PreferenceChangeNotifier::getPreferenceChangeEventQueueSize() {
    AutoLock<Lock> guard(lock());
    return static_cast<unsigned int>(eventQueue.size());
}

PreferenceChangeNotifier::PreferenceChangeEventDispatchThread::PreferenceChangeEventDispatchThread(
    PreferenceChangeNotifier& notifier)
    : AbstractNotificationThread(L"PreferenceChangeEventDispatchThread"), notifier(notifier) {}

PreferenceChangeNotifier::PreferenceChangeEventDispatchThread::
    ~PreferenceChangeEventDispatchThread() {
    shutdown();
    // Joins only a worker that is still running and is not the calling thread, since a thread
    // waiting for itself to finish would never return.
    if (getState() == RUNNING && getId() != Thread::getCurrentThreadId()) {
        join(-1);
    }
}

std::wstring PreferenceChangeNotifier::PreferenceChangeEventDispatchThread::toString() const {
    return L"PreferenceChangeEventDispatchThread{" + AbstractNotificationThread::toString() + L"}";
}

// Faults of one event's delivery are handled inside deliver; only a fault of the queue or the
// wake-up itself reaches the catch here, and ends the thread until the next registration
// starts it again.
void PreferenceChangeNotifier::PreferenceChangeEventDispatchThread::run() {
    KREL_TRACE_SCOPE(RUN_CONTEXT);
    const bool completed = krel_std_internal::callGuarded(
        RUN_CONTEXT, [] { return std::wstring(L"The event queue"); },
        [this] {
            // Shutdown is checked once per pass, so a shutdown requested during a delivery takes
            // effect after that delivery ends.
            while (!isShutdown()) {
                boost::shared_ptr<PreferenceChangeEvent> event = nextEvent();
                if (event) {
                    deliver(event);
                } else {
                    KREL_INTERNAL_DEBUG(RUN_CONTEXT, L"Got NULL event from queue.");
                }
            }
        });
    if (!completed) {
        Singleton<KrelLoggerSTD>::getInstance().STD3003(RUN_CONTEXT);
    }
}

boost::shared_ptr<PreferenceChangeEvent>
PreferenceChangeNotifier::PreferenceChangeEventDispatchThread::nextEvent() {
    // Events already queued are taken without sleeping; only an empty queue makes the worker wait.
    if (notifier.getPreferenceChangeEventQueueSize() > 0) {
        return notifier.dequeuePreferenceChangeEvent();
    }
    // A result of 0 from sleepForPeriod leads to a dequeue, which can still come back null if the
    // queue is empty; any other result gives a null event and run goes round its loop again.
    if (sleepForPeriod(-1) == 0) {
        return notifier.dequeuePreferenceChangeEvent();
    }
    return boost::shared_ptr<PreferenceChangeEvent>();
}

void PreferenceChangeNotifier::PreferenceChangeEventDispatchThread::deliver(
    const boost::shared_ptr<PreferenceChangeEvent>& event) {
    // Guarding each delivery on its own means a fault while handling one event is logged and the
    // loop goes on to the next event.
    const bool delivered = krel_std_internal::callGuarded(
        RUN_CONTEXT, [] { return std::wstring(L"Delivering an event"); },
        [&] { handlePreferenceChangeEvent(event); });
    if (!delivered) {
        Singleton<KrelLoggerSTD>::getInstance().STD3003(RUN_CONTEXT);
    }
}

// The listener set is a copy taken under the notifier's lock, so listeners run with no lock
// held and may change registrations. A listener that throws is logged and the next one is
// called.
void PreferenceChangeNotifier::PreferenceChangeEventDispatchThread::handlePreferenceChangeEvent(
    const boost::shared_ptr<PreferenceChangeEvent>& event) {
    const wchar_t* const context =
        L"krel_std::PreferenceChangeNotifier::"
        L"PreferenceChangeEventDispatchThread::handlePreferenceChangeEvent";
    // The event's text is built only when internal tracing is on, so delivery does not format it
    // otherwise.
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Event <%ls>.",
                          __internal_call_on() ? event->toString().c_str() : L"");
    // Looked up by the event's own listener path; a path with no listeners gives an empty set and
    // nothing is called.
    const ListenerSet listeners = notifier.getPrefChgListeners(event->getListenerPath());
    for (const boost::shared_ptr<PreferenceChangeListener>& listener : listeners) {
        const bool called = krel_std_internal::callGuarded(
            context, [] { return std::wstring(L"PreferenceChangeListener::preferenceChange"); },
            [&] { listener->preferenceChange(event); });
        if (!called) {
            Singleton<KrelLoggerSTD>::getInstance().STD3003(RUN_CONTEXT);
        }
    }
}

} // namespace krel_std
