/*
 * Watches registry keys under two roots for value changes and passes them to the preference change
 * notifier. The first listener added for a path starts watching its key, and removing the last
 * listener for that path stops it. One RegistryListener per key is kept in listenerMaps, indexed
 * by HKeyType. A single checking thread waits on a terminate event, an update event and each
 * listener's change event; Handles builds that wait set from listenerMaps and holds its own
 * references to the listeners. Every change to the maps is followed by a signal on the update
 * event so the thread rebuilds its set, and all shared state is guarded by one process-wide lock.
 */
#include "prefs/RegistryChangeNotifier.h"

#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelIllegalStateException.h"
#include "exception/KrelObjectNotFoundException.h"
#include "exception/KrelOutOfResourcesException.h"
#include "exception/ThrowLogged.h"
#include "internal/GuardedCall.h"
#include "log/KrelLoggerSTD.h"
#include "platform/WinHandles.h"
#include "platform/WinSync.h"
#include "prefs/PreferenceChangeNotifier.h"
#include "prefs/RegistryListener.h"
#include "prefs/RegistryValueText.h"
#include "thread/AutoLock.h"
#include "thread/Lock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

typedef AutoLock<Lock> Guard;

const wchar_t* const RUN_CONTEXT = L"krel_std::RegistryChangeNotifier::RegistryCheckingThread::run";
const wchar_t* const START_MONITORING = L"krel_std::RegistryChangeNotifier::startMonitoringKey";
const wchar_t* const STOP_MONITORING = L"krel_std::RegistryChangeNotifier::stopMonitoringKey";

// The pause that gives the checking thread time to take a signal.
const long SIGNAL_PAUSE = 10;
// The pause before the thread object joins its thread.
const long SHUTDOWN_PAUSE = 50;

// Turns a root passed as an int back into its HKEY; asNumber in RegistryListener goes the other
// way, keeping the low 32 bits.
HKEY asHKey(int hive) {
    return reinterpret_cast<HKEY>(static_cast<intptr_t>(hive));
}

PreferenceChangeNotifier& preferenceNotifier() {
    return Singleton<PreferenceChangeNotifier>::getInstance();
}

// A signal for a key that is no longer watched, or whose key went away: the set is rebuilt.
void forgetRemovedListener(RegistryChangeNotifier::Handles& handles, const wchar_t* context) {
    KREL_INTERNAL_CALL(context, L"Got signal for listener that is removed.");
    handles.update();
}

} // namespace

// WaitForMultipleObjects takes at most MAXIMUM_WAIT_OBJECTS handles, and the checking thread uses
// two of them for the terminate and update events, so this many keys can be watched across both
// roots together.
const unsigned int RegistryChangeNotifier::MAX_WATCHED_KEYS = MAXIMUM_WAIT_OBJECTS - 2;

// Both events are auto-reset and start unsignalled, so each SetEvent wakes one wait of the
// checking thread and then clears itself. The thread object is built here but not started;
// startMonitoringKey starts it when the first new key is added.
RegistryChangeNotifier::RegistryChangeNotifier()
    : terminateHandle(nullptr), updateHandle(nullptr), isShutdownFlag(false),
      checkingThread(*this) {
    const wchar_t* const context = L"krel_std::RegistryChangeNotifier::RegistryChangeNotifier";
    KREL_TRACE_SCOPE(context);
    try {
        terminateHandle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ErrorUtils::isNullEx(terminateHandle, context, L"Terminate event");
        updateHandle = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        ErrorUtils::isNullEx(updateHandle, context, L"Update event");
    } catch (const KrelIllegalArgumentException&) {
        // When a check throws KrelIllegalArgumentException, the terminate event, if already
        // created, is closed before the exception goes on.
        if (terminateHandle != nullptr) {
            CloseHandle(terminateHandle);
        }
        throw;
    }
}

// Members are destroyed after this body, so shutdown has normally joined the checking thread
// before the thread's own destructor runs.
RegistryChangeNotifier::~RegistryChangeNotifier() {
    shutdown();
}

const wchar_t* RegistryChangeNotifier::getSingletonName() {
    return L"krel_std::RegistryChangeNotifier";
}

Lock& RegistryChangeNotifier::lock() {
    // Allocated once and never deleted, so the lock outlives static destruction and stays usable
    // when the notifier's destructor calls shutdown. Methods here take it again while already
    // holding it, as addPreferenceChangeListener does through checkShutdown and
    // startMonitoringKey, so it has to allow re-entry by the same thread.
    static Lock& notifierLock = *new Lock;
    return notifierLock;
}

std::wstring RegistryChangeNotifier::toString() const {
    return std::wstring(L"RegistryChangeNotifier{isShutdownFlag=") +
           (isShutdownFlag ? L"true" : L"false") + L"}";
}

void RegistryChangeNotifier::addPreferenceChangeListener(
    int hive, const std::wstring& keyPath, const std::wstring& listenerPath,
    const boost::shared_ptr<PreferenceChangeListener>& listener) {
    const wchar_t* const context = L"krel_std::RegistryChangeNotifier::addPreferenceChangeListener";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Root <%d> Key <%ls> Path <%ls> Listener <%p>.", hive,
                          keyPath.c_str(), listenerPath.c_str(), listener.get());
    Guard guard(lock());
    checkShutdown(context);
    // The count before adding decides whether a key watch is needed: 0 means this is the first
    // listener for the path and the key starts being watched, while with 2 already present only
    // the listener is added.
    const unsigned int before = preferenceNotifier().getNumberOfListeners(listenerPath);
    preferenceNotifier().addPreferenceChangeListener(listenerPath, listener);
    if (before == 0) {
        try {
            startMonitoringKey(hive, keyPath);
        } catch (const KrelException&) {
            // If the key cannot be watched, the listener just added is taken back, so the path
            // again has no listener and the next add retries the watch.
            preferenceNotifier().removePreferenceChangeListener(listenerPath, listener);
            throw;
        }
    }
}

void RegistryChangeNotifier::removePreferenceChangeListener(
    int hive, const std::wstring& keyPath, const std::wstring& listenerPath,
    const boost::shared_ptr<PreferenceChangeListener>& listener) {
    const wchar_t* const context =
        L"krel_std::RegistryChangeNotifier::removePreferenceChangeListener";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Root <%d> Key <%ls> Path <%ls> Listener <%p>.", hive,
                          keyPath.c_str(), listenerPath.c_str(), listener.get());
    Guard guard(lock());
    checkShutdown(context);
    const unsigned int before = preferenceNotifier().getNumberOfListeners(listenerPath);
    preferenceNotifier().removePreferenceChangeListener(listenerPath, listener);
    // Only the removal that took the path from one listener to none ends the watch: removing
    // a listener that was never registered leaves the registered one served.
    if (before == 1 && preferenceNotifier().getNumberOfListeners(listenerPath) == 0) {
        try {
            stopMonitoringKey(hive, keyPath);
        } catch (const KrelObjectNotFoundException&) {
            // The key was no longer watched.
        }
    }
}

// Only the two accepted root values map to an index into listenerMaps; any other value is reported
// with its root text through throwLogged as KrelIllegalArgumentException.
RegistryChangeNotifier::HKeyType RegistryChangeNotifier::convertHKeyToHKeyType(int hive) {
    const wchar_t* const context = L"krel_std::RegistryChangeNotifier::convertHKeyToHKeyType";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Root <%d>.", hive);
    HKeyType type;
    if (hive == static_cast<int>(0x80000002u)) {
        type = LOCAL_MACHINE;
    } else if (hive == static_cast<int>(0x80000001u)) {
        type = CURRENT_USER;
    } else {
        throwLogged<KrelIllegalArgumentException>(
            context, L"Invalid root: <" + krel_std_internal::rootText(asHKey(hive)) + L">.");
    }
    KREL_INTERNAL_CALL(context, L"Return <%d>.", static_cast<int>(type));
    return type;
}

RegistryChangeNotifier::ListenerMap&
RegistryChangeNotifier::checkedListeners(const wchar_t* context, int hive,
                                         const std::wstring& keyPath) {
    // Checks run in this order: empty key path, unknown root, then shutdown. The returned
    // reference points into listenerMaps, so callers use it only while holding the lock, as both
    // monitoring methods do.
    ErrorUtils::isEmptyEx(keyPath, context, L"Key");
    const HKeyType type = convertHKeyToHKeyType(hive);
    checkShutdown(context);
    return listenerMaps[type];
}

void RegistryChangeNotifier::startMonitoringKey(int hive, const std::wstring& keyPath) {
    KREL_TRACE_SCOPE_ARGS(START_MONITORING, L"Begin. Root <%d> Key <%ls>.", hive, keyPath.c_str());
    Guard guard(lock());
    ListenerMap& listeners = checkedListeners(START_MONITORING, hive, keyPath);
    ListenerMap::iterator found = listeners.find(keyPath);
    // A key already in the map is opened, reloaded and re-armed again. On failure it stays in the
    // map, and the thread is not signalled, since its event is already in the wait set.
    const bool added = found == listeners.end();
    if (added) {
        // The wait of the checking thread holds two events of its own besides the keys'.
        if (listenerMaps[0].size() + listenerMaps[1].size() >= MAX_WATCHED_KEYS) {
            // With 62 keys already watched across both roots, the next new key throws here before
            // anything is inserted; a key already present is not counted again.
            throwLogged<KrelOutOfResourcesException>(
                START_MONITORING, L"Unable to monitor more than 62 registry keys.");
        }
        KREL_INTERNAL_DEBUG(START_MONITORING, L"Adding listener for key <%ls>.", keyPath.c_str());
        found =
            listeners
                .insert(std::make_pair(keyPath, boost::shared_ptr<RegistryListener>(
                                                    new RegistryListener(asHKey(hive), keyPath))))
                .first;
    }
    const boost::shared_ptr<RegistryListener> listener = found->second;
    try {
        // The key is opened and its current values become the snapshot before the event is armed,
        // so the first signal reports differences from this baseline rather than every value.
        listener->openKey(asHKey(hive), keyPath, KEY_READ);
        listener->updateKeyValues();
        listener->registerListener();
    } catch (const KrelException&) {
        if (added) {
            KREL_INTERNAL_DEBUG(START_MONITORING,
                                L"Removing listener for key <%ls> because an exception was "
                                L"caught.",
                                keyPath.c_str());
            // Only an entry created by this call is erased, so a failed re-arm of a key already
            // watched leaves that key in the map.
            listeners.erase(keyPath);
        }
        throw;
    }
    if (added) {
        // A new key needs the thread running and its set rebuilt: starting does nothing when the
        // thread already runs, and the update signal makes the thread call Handles::update so the
        // new event is waited on.
        startRegistryCheckingThreadIfNotRunning();
        updateRegistryCheckingThread();
    }
}

void RegistryChangeNotifier::stopMonitoringKey(int hive, const std::wstring& keyPath) {
    KREL_TRACE_SCOPE_ARGS(STOP_MONITORING, L"Begin. Root <%d> Key <%ls>.", hive, keyPath.c_str());
    Guard guard(lock());
    ListenerMap& listeners = checkedListeners(STOP_MONITORING, hive, keyPath);
    const ListenerMap::iterator found = listeners.find(keyPath);
    if (found == listeners.end()) {
        throwLogged<KrelObjectNotFoundException>(STOP_MONITORING,
                                                 L"Key <" + keyPath + L"> is not being monitored.");
    }
    // The checking thread's wait set keeps its own reference: the listener, its event and its
    // key live until the thread has rebuilt the set.
    listeners.erase(found);
    // Until the thread rebuilds, a signal on the erased key's index reaches processSignaledHandle,
    // which finds no listener and rebuilds the set.
    updateRegistryCheckingThread();
}

void RegistryChangeNotifier::startRegistryCheckingThreadIfNotRunning() {
    const wchar_t* const context =
        L"krel_std::RegistryChangeNotifier::startRegistryCheckingThreadIfNotRunning";
    KREL_TRACE_SCOPE(context);
    Guard guard(lock());
    // Only RUNNING counts as running; in any other state start is attempted, and a failure is
    // rethrown as KrelIllegalStateException carrying the cause.
    if (checkingThread.getState() == Thread::RUNNING) {
        KREL_INTERNAL_CALL(context, L"Registry checking thread already running.");
        return;
    }
    try {
        checkingThread.start();
    } catch (const KrelException& exception) {
        throwLogged<KrelIllegalStateException>(
            context, L"Could not start registry checking thread.", exception);
    }
}

void RegistryChangeNotifier::updateRegistryCheckingThread() {
    Guard guard(lock());
    // Null once shutdown has closed the events, so nothing is signalled after that;
    // stopRegistryCheckingThread relies on the same check.
    if (updateHandle != nullptr) {
        SetEvent(updateHandle);
        Thread::sleep(SIGNAL_PAUSE);
    }
}

void RegistryChangeNotifier::stopRegistryCheckingThread() {
    Guard guard(lock());
    if (terminateHandle != nullptr) {
        SetEvent(terminateHandle);
        Thread::sleep(SIGNAL_PAUSE);
    }
}

RegistryChangeNotifier::ListenerMap RegistryChangeNotifier::getListeners(HKeyType type) const {
    Guard guard(lock());
    // Returns a copy taken under the lock; the copy shares the listeners, which stay alive as long
    // as the copy does.
    return listenerMaps[type];
}

void RegistryChangeNotifier::checkShutdown(const wchar_t* context) const {
    Guard guard(lock());
    if (isShutdownFlag) {
        throwLogged<KrelIllegalStateException>(context, L"RegistryChangeNotifier is shutdown.");
    }
}

bool RegistryChangeNotifier::isShutdown() const {
    Guard guard(lock());
    return isShutdownFlag;
}

HANDLE RegistryChangeNotifier::getTerminateHandle() const {
    return terminateHandle;
}

HANDLE RegistryChangeNotifier::getUpdateHandle() const {
    return updateHandle;
}

void RegistryChangeNotifier::shutdown() {
    const wchar_t* const context = L"krel_std::RegistryChangeNotifier::shutdown";
    KREL_TRACE_SCOPE(context);
    {
        Guard guard(lock());
        // Repeated calls return here, so the destructor can still call shutdown after an explicit
        // call.
        if (isShutdownFlag) {
            KREL_INTERNAL_CALL(context, L"Already shutdown.");
            return;
        }
        stopRegistryCheckingThread();
        // Clearing the maps drops the notifier's references; listeners still held by the thread's
        // wait set live until that set is rebuilt or destroyed.
        deleteAllListeners();
        if (terminateHandle != nullptr) {
            // Being auto-reset, the terminate event stays set until a wait takes it, so a thread
            // that has not yet reached its wait still finds the signal.
            SetEvent(terminateHandle);
        }
        isShutdownFlag = true;
    }
    // The thread leaves its wait before the events it waits on are closed; it may need the
    // lock to get there.
    if (checkingThread.getState() == Thread::RUNNING) {
        checkingThread.join(-1);
    }
    Guard guard(lock());
    CloseHandle(terminateHandle);
    CloseHandle(updateHandle);
    // With the handles null, later SetEvent calls in the signalling methods and the thread's
    // destructor are skipped.
    terminateHandle = nullptr;
    updateHandle = nullptr;
}

void RegistryChangeNotifier::deleteAllListeners() {
    Guard guard(lock());
    listenerMaps[LOCAL_MACHINE].clear();
    listenerMaps[CURRENT_USER].clear();
}

// ---------------------------------------------------------------------------------------------

RegistryChangeNotifier::Handles::Handles(RegistryChangeNotifier& notifier)
    : notifier(notifier), count(0) {
    // The set is complete before the first wait, so a thread started after keys were added waits
    // on them at once.
    update();
}

RegistryChangeNotifier::Handles::~Handles() {}

void RegistryChangeNotifier::Handles::update() {
    const wchar_t* const context = L"krel_std::RegistryChangeNotifier::Handles::update";
    KREL_TRACE_SCOPE(context);
    // Both arrays are rebuilt from scratch on each update; entry i of identities belongs to handle
    // i + 2.
    handles.clear();
    identities.clear();
    // The listeners of the former set are released with the notifier's lock held, as when
    // the notifier drops them itself.
    Guard guard(lock());
    listeners.clear();
    // For example, three LOCAL_MACHINE keys and one CURRENT_USER key give a count of 6: index 0 is
    // terminate, 1 is update, 2 to 4 are the LOCAL_MACHINE keys in map order and 5 is the
    // CURRENT_USER key.
    count = static_cast<unsigned int>(2 + notifier.listenerMaps[0].size() +
                                      notifier.listenerMaps[1].size());
    handles.reserve(count);
    handles.push_back(notifier.getTerminateHandle());
    handles.push_back(notifier.getUpdateHandle());
    for (int type = LOCAL_MACHINE; type <= CURRENT_USER; ++type) {
        for (const auto& entry : notifier.listenerMaps[type]) {
            const HANDLE handle = entry.second->getWaitHandle();
            KREL_INTERNAL_TRACE(context, L"Index <%d> Handle <%ls>.",
                                static_cast<int>(handles.size()), entry.first.c_str());
            handles.push_back(handle);
            identities.emplace_back(static_cast<HKeyType>(type), entry.first);
            // Holding the listener here keeps its event open while its handle is in the wait set,
            // even after the notifier has erased it.
            listeners.push_back(entry.second);
        }
    }
    KREL_INTERNAL_CALL(context, L"<%d> handles.", static_cast<int>(count));
}

boost::shared_ptr<RegistryListener>
RegistryChangeNotifier::Handles::getListener(HKeyType type, const std::wstring& keyPath) {
    const wchar_t* const context = L"krel_std::RegistryChangeNotifier::Handles::getListener";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. HKeyType <%d> Path <%ls>.", static_cast<int>(type),
                          keyPath.c_str());
    Guard guard(lock());
    const ListenerMap& map = notifier.listenerMaps[type];
    const ListenerMap::const_iterator found = map.find(keyPath);
    // The lookup uses the notifier's current maps, not this set's references, so a key removed
    // since the last rebuild throws KrelObjectNotFoundException.
    if (found == map.end()) {
        throwLogged<KrelObjectNotFoundException>(context, L"HKey type <" + std::to_wstring(type) +
                                                              L"> Path <" + keyPath +
                                                              L"> has no listeners.");
    }
    return found->second;
}

void RegistryChangeNotifier::Handles::checkIndex(unsigned int index, const wchar_t* context) const {
    // Valid indexes run from 2 to count - 1, the key handles; 0 and 1 are the thread's own events.
    ErrorUtils::isOutsideRangeEx(index, 2u, count - 1, context, L"Index");
}

std::wstring RegistryChangeNotifier::Handles::getID(unsigned int index) {
    checkIndex(index, L"krel_std::RegistryChangeNotifier::Handles::getID");
    return identities[index - 2].second;
}

void RegistryChangeNotifier::Handles::resetEvent(unsigned int index) {
    checkIndex(index, L"krel_std::RegistryChangeNotifier::Handles::resetEvent");
    // Listener events are manual-reset, so they stay signalled until reset here; otherwise the
    // wait would return the same index again at once.
    ResetEvent(handles[index]);
}

boost::shared_ptr<RegistryListener>
RegistryChangeNotifier::Handles::listenerAt(unsigned int index) {
    // No index check here: both callers run checkIndex first.
    const std::pair<HKeyType, std::wstring>& identity = identities[index - 2];
    return getListener(identity.first, identity.second);
}

void RegistryChangeNotifier::Handles::registerListener(unsigned int index) {
    const wchar_t* const context = L"krel_std::RegistryChangeNotifier::Handles::registerListener";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Index <%d>.", static_cast<int>(index));
    checkIndex(index, context);
    Guard guard(lock());
    // Renews the one-shot registry notification on the listener's event.
    listenerAt(index)->registerListener();
}

void RegistryChangeNotifier::Handles::updateAndNotify(unsigned int index) {
    const wchar_t* const context = L"krel_std::RegistryChangeNotifier::Handles::updateAndNotify";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Index <%d>.", static_cast<int>(index));
    checkIndex(index, context);
    boost::shared_ptr<RegistryListener> listener;
    {
        Guard guard(lock());
        listener = listenerAt(index);
    }
    // The notifier lock is held only to find the listener; the comparison runs under the
    // listener's own lock, and the events are enqueued with neither lock held.
    listener->updateAndNotify();
}

const HANDLE* RegistryChangeNotifier::Handles::getHandles() const {
    return handles.data();
}

unsigned int RegistryChangeNotifier::Handles::getCount() const {
    return count;
}

// ---------------------------------------------------------------------------------------------

RegistryChangeNotifier::RegistryCheckingThread::RegistryCheckingThread(
    RegistryChangeNotifier& notifier)
    : Thread(L"RegistryCheckingThread"), notifier(notifier) {}

// If the thread still reports RUNNING, it is signalled while the terminate event is still open,
// given SHUTDOWN_PAUSE, and joined with join(-1).
RegistryChangeNotifier::RegistryCheckingThread::~RegistryCheckingThread() {
    if (getState() == RUNNING) {
        const HANDLE terminate = notifier.getTerminateHandle();
        if (terminate != nullptr) {
            SetEvent(terminate);
        }
        Thread::sleep(SHUTDOWN_PAUSE);
        join(-1);
    }
}

std::wstring RegistryChangeNotifier::RegistryCheckingThread::toString() const {
    return L"RegistryCheckingThread{" + Thread::toString() + L"}";
}

// The thread's whole loop is one guarded call: a failure ends the thread with STD3003, a
// cancellation passes through.
void RegistryChangeNotifier::RegistryCheckingThread::run() {
    const bool completed = krel_std_internal::callGuarded(
        RUN_CONTEXT, [] { return std::wstring(L"The registry checking loop"); },
        [this] {
            Handles handles(notifier);
            for (;;) {
                // With bWaitAll FALSE the wait returns the lowest signalled index, so terminate
                // wins over update and update over any key when several are set together.
                const DWORD result = WaitForMultipleObjects(handles.getCount(),
                                                            handles.getHandles(), FALSE, INFINITE);
                KREL_INTERNAL_TRACE(RUN_CONTEXT, L"WaitForMultipleObjects return <%d>.",
                                    static_cast<int>(result));
                if (result == WAIT_OBJECT_0) {
                    KREL_INTERNAL_DEBUG(RUN_CONTEXT, L"Got terminate signal.");
                    break;
                }
                if (result == WAIT_OBJECT_0 + 1) {
                    KREL_INTERNAL_CALL(RUN_CONTEXT, L"Got update signal.");
                    // The update event is auto-reset, so one signal gives one rebuild however many
                    // map changes came before it.
                    handles.update();
                } else if (result == WAIT_FAILED) {
                    KREL_INTERNAL_DEBUG(RUN_CONTEXT, L"Wait failed: <%ls>.",
                                        ErrorUtils::getLastErrorDescription().c_str());
                    break;
                } else if (result < handles.getCount()) {
                    processSignaledHandle(handles, result);
                }
            }
        });
    if (!completed) {
        // Logged only when callGuarded reports that the loop did not complete.
        Singleton<KrelLoggerSTD>::getInstance().STD3003(RUN_CONTEXT);
    }
}

void RegistryChangeNotifier::RegistryCheckingThread::processSignaledHandle(Handles& handles,
                                                                           unsigned int index) {
    const wchar_t* const context =
        L"krel_std::RegistryChangeNotifier::RegistryCheckingThread::processSignaledHandle";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Index <%d>.", static_cast<int>(index));
    try {
        KREL_INTERNAL_CALL(context, L"<%d:%ls> handle was signaled.", static_cast<int>(index),
                           handles.getID(index).c_str());
        // Re-arming before reading makes a change made during the comparison fire again.
        handles.resetEvent(index);
        handles.registerListener(index);
        handles.updateAndNotify(index);
    } catch (const KrelObjectNotFoundException&) {
        forgetRemovedListener(handles, context);
    } catch (const KrelIllegalStateException&) {
        forgetRemovedListener(handles, context);
    }
}

} // namespace krel_std
