/*
 * Tracks the values of one registry key and turns their changes into preference change events.
 * registerListener arms a one-shot registry notification on a manual-reset event. When the event
 * fires, the owner resets it, re-arms it and calls updateAndNotify, which compares the current
 * values with the saved snapshot. Each new, changed or deleted value is then enqueued with the
 * preference change notifier for the matching preferences node. State is guarded by the listener's
 * own lock, and once shutdown has closed the event, the register and update calls refuse to run.
 */
#include "prefs/RegistryListener.h"

#include <utility>
#include <vector>

#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelIllegalStateException.h"
#include "exception/ThrowLogged.h"
#include "platform/WinHandles.h"
#include "platform/WinSync.h"
#include "prefs/PreferenceChangeEvent.h"
#include "prefs/PreferenceChangeNotifier.h"
#include "prefs/RegistryPreferences.h"
#include "prefs/RegistryValueText.h"
#include "thread/AutoLock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

typedef AutoLock<Lock> Guard;

const wchar_t* const CONSTRUCTOR = L"krel_std::RegistryListener::RegistryListener";
const wchar_t* const REGISTER = L"krel_std::RegistryListener::registerListener";
const wchar_t* const UPDATE_KEY_VALUES = L"krel_std::RegistryListener::updateKeyValues";
const wchar_t* const UPDATE_AND_NOTIFY = L"krel_std::RegistryListener::updateAndNotify";

// Keeps the low 32 bits of the root handle as an int, the reverse of asHKey in
// RegistryChangeNotifier, so the root can be compared with
// RegistryPreferences::SHKEY_LOCAL_MACHINE.
int asNumber(HKEY key) {
    return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)));
}

} // namespace

RegistryListener::RegistryListener(HKEY root, const std::wstring& keyPath)
    : eventHandle(nullptr), root(root), isShutdown(false) {
    KREL_TRACE_SCOPE_ARGS(CONSTRUCTOR, L"Begin Root <%d> Path <%ls>.", asNumber(root),
                          keyPath.c_str());
    checkHKeyArg(CONSTRUCTOR, root);
    ErrorUtils::isEmptyEx(keyPath, CONSTRUCTOR, L"Path");
    // Manual-reset and unsignalled, so a signal stays until the owner resets it; the key itself is
    // not opened here.
    eventHandle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ErrorUtils::isNullEx(eventHandle, CONSTRUCTOR, L"Event handle");
    path = keyPath;
}

RegistryListener::~RegistryListener() {
    shutdown();
}

std::wstring RegistryListener::toString() const {
    Guard guard(lock);
    return L"RegistryListener{" + KrelRegistry::toString() + L",root=" +
           krel_std_internal::rootText(root) + L",isShutdown=" + (isShutdown ? L"true" : L"false") +
           L"}";
}

void RegistryListener::checkShutdown(const wchar_t* context) const {
    if (isShutdown) {
        throwLogged<KrelIllegalStateException>(context, L"RegistryListener is shutdown.");
    }
}

void RegistryListener::openWhileRunning(const wchar_t* context) {
    checkShutdown(context);
    // A null registryHandle, as left when a failed arm or deregisterListener closed the key, is
    // reopened with read access.
    if (registryHandle == nullptr) {
        openKey(root, path, KEY_READ);
    }
    KREL_INTERNAL_TRACE(context, L"Path <%ls>.", path.c_str());
}

void RegistryListener::registerListener() {
    KREL_TRACE_SCOPE(REGISTER);
    Guard guard(lock);
    openWhileRunning(REGISTER);
    // Watches only this key's values, not its subkeys, and signals eventHandle asynchronously;
    // each registration fires once, so it is renewed after every signal.
    const LSTATUS code = RegNotifyChangeKeyValue(registryHandle, FALSE, REG_NOTIFY_CHANGE_LAST_SET,
                                                 eventHandle, TRUE);
    KREL_INTERNAL_TRACE(REGISTER, L"RegNotifyChangeKeyValue Rtn <%d>.", static_cast<int>(code));
    if (code != ERROR_SUCCESS) {
        const std::wstring what = L"Watch registry root <" + krel_std_internal::rootText(root) +
                                  L"> Path <" + path + L">";
        try {
            // The key is closed before the error is reported, so the next call reopens it through
            // openWhileRunning.
            closeKey();
        } catch (const KrelException&) {
            // The arming failure below is what the caller needs to hear.
        }
        convertWinErrToException(REGISTER, code, what);
    }
}

void RegistryListener::deregisterListener() {
    KREL_TRACE_SCOPE(L"krel_std::RegistryListener::deregisterListener");
    Guard guard(lock);
    checkShutdown(L"krel_std::RegistryListener::deregisterListener");
    closeKey();
}

std::wstring RegistryListener::wholeText(const std::wstring& name, const std::wstring& text) {
    std::wstring whole;
    // Only an empty text from getKeyValues triggers a full read; if readWholeText fails, the empty
    // text is kept.
    if (text.empty() && krel_std_internal::readWholeText(registryHandle, name, whole)) {
        return whole;
    }
    return text;
}

void RegistryListener::updateKeyValues() {
    KREL_TRACE_SCOPE(UPDATE_KEY_VALUES);
    Guard guard(lock);
    openWhileRunning(UPDATE_KEY_VALUES);
    const std::vector<std::pair<std::wstring, std::wstring>> values = getKeyValues();
    // The snapshot is replaced, not merged, so values that are gone from the key are also dropped
    // from the baseline.
    snapshot.clear();
    for (const auto& value : values) {
        snapshot[value.first] = wholeText(value.first, value.second);
    }
}

void RegistryListener::updateAndNotify() {
    KREL_TRACE_SCOPE(UPDATE_AND_NOTIFY);
    std::vector<std::pair<std::wstring, std::wstring>> changes;
    {
        Guard guard(lock);
        checkShutdown(UPDATE_AND_NOTIFY);
        KREL_INTERNAL_TRACE(UPDATE_AND_NOTIFY, L"Path <%ls>.", path.c_str());
        const std::vector<std::pair<std::wstring, std::wstring>> values = getKeyValues();
        Snapshot current;
        for (const auto& value : values) {
            const std::wstring& name = value.first;
            const std::wstring text = wholeText(name, value.second);
            const Snapshot::const_iterator old = snapshot.find(name);
            // Example: a snapshot of {a=1, b=2} and current values {a=1, c=4} yield c=4 as new
            // here, and b with an empty value from the deletion loop below; a is not reported.
            if (old == snapshot.end()) {
                changes.emplace_back(name, text);
                KREL_INTERNAL_TRACE(UPDATE_AND_NOTIFY, L"New Key <%ls> Value <%ls>.", name.c_str(),
                                    text.c_str());
            } else if (old->second != text) {
                changes.emplace_back(name, text);
                KREL_INTERNAL_TRACE(UPDATE_AND_NOTIFY,
                                    L"Key <%ls> Old value <%ls> New value <%ls>.", name.c_str(),
                                    old->second.c_str(), text.c_str());
            }
            current[name] = text;
        }
        for (const auto& old : snapshot) {
            if (current.find(old.first) == current.end()) {
                changes.emplace_back(old.first, std::wstring());
                KREL_INTERNAL_TRACE(UPDATE_AND_NOTIFY, L"Deleted Key <%ls>.", old.first.c_str());
            }
        }
        // The values just read become the baseline for the next signal.
        snapshot.swap(current);
        KREL_INTERNAL_TRACE(UPDATE_AND_NOTIFY, L"<%d> changes.", static_cast<int>(changes.size()));
    }
    // Events are enqueued after the lock is released, in the order collected: new and changed
    // values first, then deletions.
    for (const auto& change : changes) {
        notify(change.first, change.second);
    }
}

void RegistryListener::notify(const std::wstring& key, const std::wstring& value) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::RegistryListener::notify", L"Begin Key <%ls> Value <%ls>.",
                          key.c_str(), value.c_str());
    try {
        // Any root other than the LOCAL_MACHINE value is resolved against the user root.
        const boost::shared_ptr<Preferences> rootNode =
            asNumber(root) == RegistryPreferences::SHKEY_LOCAL_MACHINE
                ? RegistryPreferences::getSystemRoot()
                : RegistryPreferences::getUserRoot();
        const boost::shared_ptr<Preferences> node = rootNode->node(getPath());
        const std::wstring listenerPath = node->buildListenerPath();
        Singleton<PreferenceChangeNotifier>::getInstance().enqueuePreferenceChangeEvent(
            PreferenceChangeEvent::newInstance(node, key, value, listenerPath));
    } catch (const KrelIllegalArgumentException&) {
        // A key path that is no node path: this change is not reported.
    }
}

void RegistryListener::shutdown() {
    Guard guard(lock);
    // After this, checkShutdown makes register, deregister and both update calls throw, and
    // getWaitHandle returns null.
    isShutdown = true;
    if (eventHandle != nullptr) {
        CloseHandle(eventHandle);
        eventHandle = nullptr;
    }
}

HANDLE RegistryListener::getWaitHandle() const {
    Guard guard(lock);
    return eventHandle;
}

// Counts the values held in the snapshot, not those in the key itself.
int RegistryListener::size() const {
    Guard guard(lock);
    return static_cast<int>(snapshot.size());
}

} // namespace krel_std
