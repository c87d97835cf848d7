/*
 * Maps a preferences tree onto registry keys under one of two hive roots: a node's slash path
 * becomes a backslash key path, and the node's key is created when the node is built. Reads and
 * writes take the node's lock and open the node key for one call through AutoCloseRegistry on the
 * shared KrelRegistry. Text reads go through getSpi, which answers from RegistryNodeValues while
 * the hive's write version holds, and otherwise reads through a kept read handle, then the
 * wrapper, then a full read for long values. Writes do not throw a registry failure at once: the
 * first one is stored and thrown by the next flush or sync. Removing a node closes the kept handle
 * and drops cached texts before deleting the key.
 */
#include "prefs/RegistryPreferences.h"

#include <typeinfo>

#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "base/StringUtils.h"
#include "exception/KrelBackingStoreException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelObjectNotFoundException.h"
#include "exception/ThrowLogged.h"
#include "prefs/AutoCloseRegistry.h"
#include "prefs/RegistryChangeNotifier.h"
#include "prefs/RegistryNodeValues.h"
#include "prefs/RegistryValueText.h"
#include "system/KrelRegistry.h"
#include "thread/AutoLock.h"
#include "thread/Lock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

typedef AutoLock<Lock> Guard;

const REGSAM READ = KEY_READ;
const REGSAM WRITE = KEY_WRITE;

// The registry would store a name or text only up to its first U+0000, so such a key or value
// is refused before anything is written, as the file back end refuses it. what names the text.
void checkNoNul(const std::wstring& text, const wchar_t* context, const std::wstring& what) {
    if (text.find(L'\0') != std::wstring::npos) {
        throwLogged<KrelIllegalArgumentException>(
            context, what + L" holds U+0000, which the registry cannot store.");
    }
}

// getInt and putInt check keys here: emptiness, then length, then NUL, in that order. putSpi
// checks only for NUL.
void checkKey(const std::wstring& key, const wchar_t* context) {
    if (key.empty()) {
        ErrorUtils::isEmptyEx(key, context, L"Key");
    }
    if (key.length() > static_cast<std::size_t>(Preferences::MAX_PREF_KEY_LENGTH)) {
        ErrorUtils::isAboveMaximumEx(key.length(),
                                     static_cast<std::size_t>(Preferences::MAX_PREF_KEY_LENGTH),
                                     context, L"Key length");
    }
    checkNoNul(key, context, L"Key");
}

// Trace for a registry failure that is deliberately not passed on to the caller.
void traceSwallowed(const wchar_t* context, const KrelException& exception) {
    KREL_INTERNAL_DEBUG(context, L"Ignored: <%ls>.", exception.getMessage().c_str());
}

// The wrapper answers a value longer than its buffer with a plain KrelException, the one kind
// that is not a subclass.
bool isMoreDataKind(const KrelException& exception) {
    // typeid compares dynamic types, so only an exact KrelException matches. A
    // KrelObjectNotFoundException or any other subclass gives false.
    return typeid(exception) == typeid(KrelException);
}

// Sign extension turns 0x80000001 into the pointer-wide predefined root.
HKEY asHKey(int hive) {
    return reinterpret_cast<HKEY>(static_cast<intptr_t>(hive));
}

} // namespace

// The unsigned constants become negative ints, and asHKey relies on that sign when widening them
// to a handle.
const int RegistryPreferences::SHKEY_CURRENT_USER = static_cast<int>(0x80000001u);
const int RegistryPreferences::SHKEY_LOCAL_MACHINE = static_cast<int>(0x80000002u);

const std::wstring& RegistryPreferences::HKEY_CURRENT_USER_STR() {
    // Allocated and never freed, so the returned reference stays valid through static destruction
    // at exit.
    static const std::wstring& name = *new std::wstring(L"HKEY_CURRENT_USER");
    return name;
}

const std::wstring& RegistryPreferences::HKEY_LOCAL_MACHINE_STR() {
    static const std::wstring& name = *new std::wstring(L"HKEY_LOCAL_MACHINE");
    return name;
}

// The statics below are made on first use and never destroyed: the registry checking thread
// reaches them until the process ends.
KrelRegistry& RegistryPreferences::registry() {
    static KrelRegistry& shared = *new KrelRegistry;
    return shared;
}

Lock& RegistryPreferences::rootLock() {
    static Lock& lock = *new Lock;
    return lock;
}

boost::shared_ptr<Preferences>& RegistryPreferences::userRootHolder() {
    static boost::shared_ptr<Preferences>& root = *new boost::shared_ptr<Preferences>;
    return root;
}

boost::shared_ptr<Preferences>& RegistryPreferences::systemRootHolder() {
    static boost::shared_ptr<Preferences>& root = *new boost::shared_ptr<Preferences>;
    return root;
}

// Both roots are made lazily under the one rootLock, so concurrent first calls share a single
// node.
boost::shared_ptr<Preferences> RegistryPreferences::getUserRoot() {
    Guard guard(rootLock());
    boost::shared_ptr<Preferences>& root = userRootHolder();
    if (!root) {
        // The empty name selects the hive-root constructor, whose key path is built from the
        // root's own absolute path.
        root.reset(new RegistryPreferences(SHKEY_CURRENT_USER, std::wstring()));
    }
    return root;
}

boost::shared_ptr<Preferences> RegistryPreferences::getSystemRoot() {
    Guard guard(rootLock());
    boost::shared_ptr<Preferences>& root = systemRootHolder();
    if (!root) {
        root.reset(new RegistryPreferences(SHKEY_LOCAL_MACHINE, std::wstring()));
    }
    return root;
}

// Root constructor: the name's length and slash are checked after the members are built, and then
// createNodeKey receives the name itself rather than keyPath.
RegistryPreferences::RegistryPreferences(int hive, const std::wstring& name)
    : hive(hive), keyPath(buildRegistryPath(absolutePath())), writeVersion(asHKey(hive)),
      values(new RegistryNodeValues) {
    const wchar_t* const context = L"krel_std::RegistryPreferences::RegistryPreferences";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Handle <%d> Name <%ls>.", hive, name.c_str());
    if (name.length() > static_cast<std::size_t>(MAX_PREF_NAME_LENGTH)) {
        ErrorUtils::isAboveMaximumEx(name.length(), static_cast<std::size_t>(MAX_PREF_NAME_LENGTH),
                                     context, L"Name length");
    }
    if (name.find(SLASH) != std::wstring::npos) {
        throwLogged<KrelIllegalArgumentException>(context,
                                                  L"Name <" + name + L"> contains a forward slash");
    }
    createNodeKey(name);
}

// Child constructor: the hive comes from the parent, and the reference dynamic_cast throws
// std::bad_cast if the parent is not a RegistryPreferences.
RegistryPreferences::RegistryPreferences(const boost::shared_ptr<AbstractPreferences>& parent,
                                         const std::wstring& name)
    : AbstractPreferences(parent, name),
      hive(dynamic_cast<RegistryPreferences&>(*parent).rootNativeHandle()),
      keyPath(buildRegistryPath(parent->absolutePath(), name)), writeVersion(asHKey(hive)),
      values(new RegistryNodeValues) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::RegistryPreferences::RegistryPreferences",
                          L"Begin. Parent <%p> Name <%ls>.", parent.get(), name.c_str());
    // The key is created at once, but a failure here is only traced, so the node is still built
    // when its key cannot be made.
    createNodeKey(keyPath);
}

// Releases the read handle that readKeptText may have left open.
RegistryPreferences::~RegistryPreferences() {
    closeKeptKey();
}

// Runs under the node's lock. Any KrelException from creating the key is swallowed and traced.
void RegistryPreferences::createNodeKey(const std::wstring& keyPath) {
    Guard guard(lock);
    try {
        AutoCloseRegistry::createKey(registry(), asHKey(rootNativeHandle()), keyPath, WRITE, 0);
    } catch (const KrelException& exception) {
        traceSwallowed(L"krel_std::RegistryPreferences::RegistryPreferences", exception);
    }
}

int RegistryPreferences::rootNativeHandle() const {
    return hive;
}

bool RegistryPreferences::isUserNode() const {
    return hive == SHKEY_CURRENT_USER;
}

// Any hive other than the user one is named as local machine.
std::wstring RegistryPreferences::rootNativeHandleName() const {
    return hive == SHKEY_CURRENT_USER ? HKEY_CURRENT_USER_STR() : HKEY_LOCAL_MACHINE_STR();
}

// Drops one leading slash and turns the rest into backslashes. For example, "/a/b" gives "a\b",
// and "/" or "" gives "".
std::wstring RegistryPreferences::buildRegistryPath(const std::wstring& path) {
    std::wstring result = !path.empty() && path[0] == SLASH ? path.substr(1) : path;
    for (wchar_t& character : result) {
        if (character == SLASH) {
            character = L'\\';
        }
    }
    return result;
}

std::wstring RegistryPreferences::buildRegistryPath(const std::wstring& parentPath,
                                                    const std::wstring& name) {
    // The root path "/" takes no separator. For example, ("/", "x") gives "x", and ("/a", "x")
    // gives "/a/x", which becomes "a\x".
    return buildRegistryPath(parentPath == L"/" ? name : parentPath + SLASH + name);
}

const std::wstring& RegistryPreferences::nodeKey() const {
    return keyPath;
}

// The hive name has no leading slash, so only the slashes are changed. For example, the user hive
// with "/a/b" gives "HKEY_CURRENT_USER\a\b".
std::wstring RegistryPreferences::buildListenerPath() {
    return buildRegistryPath(rootNativeHandleName() + absolutePath());
}

void RegistryPreferences::addPreferenceChangeListener(
    const boost::shared_ptr<PreferenceChangeListener>& listener) {
    const wchar_t* const context = L"krel_std::RegistryPreferences::addPreferenceChangeListener";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Listener <%p>.", listener.get());
    // The null check runs before the lock. The removed-node check runs under the lock, so the node
    // cannot be removed between the check and the registration.
    ErrorUtils::isNullEx(listener, context, L"Listener");
    Guard guard(lock);
    assertNodeNotRemoved(context);
    // The notifier is told the hive, the key path relative to that hive, and the full listener
    // path.
    RegistryChangeNotifier::getInstance().addPreferenceChangeListener(
        rootNativeHandle(), nodeKey(), buildListenerPath(), listener);
}

void RegistryPreferences::removePreferenceChangeListener(
    const boost::shared_ptr<PreferenceChangeListener>& listener) {
    const wchar_t* const context = L"krel_std::RegistryPreferences::removePreferenceChangeListener";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Listener <%p>.", listener.get());
    ErrorUtils::isNullEx(listener, context, L"Listener");
    Guard guard(lock);
    assertNodeNotRemoved(context);
    RegistryChangeNotifier::getInstance().removePreferenceChangeListener(
        rootNativeHandle(), nodeKey(), buildListenerPath(), listener);
}

// Any KrelException, including a missing key or value, yields def. The value read runs inside the
// scope of open, which closes the key at the end of the try block.
int RegistryPreferences::getInt(const std::wstring& key, int def) {
    const wchar_t* const context = L"krel_std::RegistryPreferences::getInt";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Key <%ls> Default value <%d>.", key.c_str(), def);
    checkKey(key, context);
    Guard guard(lock);
    assertNodeNotRemoved(context);
    int result = def;
    try {
        AutoCloseRegistry open(registry(), asHKey(rootNativeHandle()), nodeKey(), READ);
        result = registry().getIntValue(key, def);
    } catch (const KrelException& exception) {
        traceSwallowed(context, exception);
    }
    KREL_INTERNAL_CALL(context, L"Return <%d>.", result);
    return result;
}

// A refused write is not thrown here. It is remembered and surfaces at the next flush or sync.
void RegistryPreferences::putInt(const std::wstring& key, int value) {
    const wchar_t* const context = L"krel_std::RegistryPreferences::putInt";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Key <%ls> Value <%d>.", key.c_str(), value);
    checkKey(key, context);
    Guard guard(lock);
    assertNodeNotRemoved(context);
    try {
        AutoCloseRegistry open(registry(), asHKey(rootNativeHandle()), nodeKey(), WRITE);
        registry().setIntValue(key, value);
    } catch (const KrelException& exception) {
        rememberFailedWrite(context, exception);
    }
}

// Unlike the getters, a registry failure here is thrown as a KrelBackingStoreException that keeps
// the cause.
std::vector<std::wstring> RegistryPreferences::childrenNamesSpi() {
    KREL_TRACE_SCOPE(L"krel_std::RegistryPreferences::childrenNamesSpi");
    Guard guard(lock);
    try {
        AutoCloseRegistry open(registry(), asHKey(rootNativeHandle()), nodeKey(), READ);
        return registry().getKeys();
    } catch (const KrelException& exception) {
        throw KrelBackingStoreException(L"Failed to get children names.", exception);
    }
}

// shared_from_this needs this node to be owned by a shared_ptr already, as the roots from
// getUserRoot and getSystemRoot are. The new node's constructor creates its key.
boost::shared_ptr<AbstractPreferences> RegistryPreferences::childSpi(const std::wstring& name) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::RegistryPreferences::childSpi", L"Begin. Name <%ls>.",
                          name.c_str());
    return boost::shared_ptr<AbstractPreferences>(
        new RegistryPreferences(shared_from_this(), name));
}

// Existence is tested by opening the path for reading under this node's absolute path. Any
// failure, including denied access, answers false.
bool RegistryPreferences::existsSpi(const std::wstring& path) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::RegistryPreferences::existsSpi", L"Begin. Name <%ls>.",
                          path.c_str());
    Guard guard(lock);
    try {
        AutoCloseRegistry open(registry(), asHKey(rootNativeHandle()),
                               buildRegistryPath(absolutePath(), path), READ);
        return true;
    } catch (const KrelException&) {
        return false;
    }
}

std::vector<std::wstring> RegistryPreferences::keysSpi() {
    KREL_TRACE_SCOPE(L"krel_std::RegistryPreferences::keysSpi");
    Guard guard(lock);
    try {
        AutoCloseRegistry open(registry(), asHKey(rootNativeHandle()), nodeKey(), READ);
        return registry().getKeysWithValue();
    } catch (const KrelException& exception) {
        throw KrelBackingStoreException(L"Failed to get keys.", exception);
    }
}

// get calls this with the node's lock held. The version is read before the hive is, so a
// write that lands during the read leaves the text unkept.
std::wstring RegistryPreferences::getSpi(const std::wstring& key) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::RegistryPreferences::getSpi", L"Begin. Key <%ls>.",
                          key.c_str());
    const uint64_t before = writeVersion.current();
    // A hit answers without touching the registry. A miss under a new version has already emptied
    // the cache and adopted that version.
    if (const std::wstring* known = values->find(before, key)) {
        return *known;
    }
    // If readText throws, nothing is kept and the exception reaches the caller.
    std::wstring text = readText(key);
    // Example: before is 7 and a write during the read makes the version 8, so keep(7, 8, ...)
    // stores nothing. The next getSpi then sees 8, and find clears the old texts.
    values->keep(before, writeVersion.current(), key, text);
    return text;
}

std::wstring RegistryPreferences::readText(const std::wstring& key) {
    std::wstring kept;
    // Fast path through the kept handle. A missing value makes it fail too, so missing values take
    // the wrapper path and its exception.
    if (readKeptText(key, kept)) {
        return kept;
    }
    // The key is opened outside the try so that the catch can still hand its handle to
    // readWholeText.
    AutoCloseRegistry open(registry(), asHKey(rootNativeHandle()), nodeKey(), READ);
    try {
        return registry().getStrValue(key);
    } catch (const KrelException& exception) {
        std::wstring text;
        // Only the plain KrelException, which the wrapper uses for a value longer than its buffer,
        // leads to the whole read. Every other failure is rethrown unchanged.
        if (isMoreDataKind(exception) &&
            krel_std_internal::readWholeText(open.getHandle(), key, text)) {
            return text;
        }
        throw;
    }
}

// A name or path holding NUL would name something else to the system: such reads go the full
// way, which refuses them.
bool RegistryPreferences::readKeptText(const std::wstring& key, std::wstring& text) {
    if (key.find(L'\0') != std::wstring::npos) {
        return false;
    }
    // Two attempts let a handle that went stale, because its key was deleted or the handle is
    // invalid, be closed and reopened once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The handle is opened lazily on first use. A keyPath holding NUL is never opened.
        if (keptKey == nullptr && (keyPath.find(L'\0') != std::wstring::npos ||
                                   RegOpenKeyExW(asHKey(rootNativeHandle()), keyPath.c_str(), 0,
                                                 READ, &keptKey) != ERROR_SUCCESS)) {
            // Resets the handle so that a failed open leaves no value behind for the next attempt.
            keptKey = nullptr;
            return false;
        }
        const LSTATUS code = krel_std_internal::readShortText(keptKey, key, text);
        // Any other code decides the result. For example, a value too long for WRAPPER_TEXT_BYTES
        // returns false here, so readText falls back to the wrapper and then to readWholeText.
        if (code != ERROR_KEY_DELETED && code != ERROR_INVALID_HANDLE) {
            return code == ERROR_SUCCESS;
        }
        // Closing makes the next attempt open the key again from keyPath.
        closeKeptKey();
    }
    // After two stale handles the caller takes the full read path.
    return false;
}

// Safe to call twice, since the handle is reset to null after closing. Both the destructor and
// removeNodeSpi rely on this.
void RegistryPreferences::closeKeptKey() {
    if (keptKey != nullptr) {
        RegCloseKey(keptKey);
        keptKey = nullptr;
    }
}

void RegistryPreferences::putSpi(const std::wstring& key, const std::wstring& value) {
    const wchar_t* const context = L"krel_std::RegistryPreferences::putSpi";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Key <%ls> Value <%ls>.", key.c_str(), value.c_str());
    // Both NUL checks run before the lock and before any registry access. The value's message
    // names only a quoted prefix of the key.
    checkNoNul(key, context, L"Key");
    checkNoNul(value, context, L"Value of key <" + StringUtils::quotedPrefix(key) + L">");
    Guard guard(lock);
    try {
        // values is not touched here. getSpi drops kept texts once writeVersion reports a
        // different version.
        AutoCloseRegistry open(registry(), asHKey(rootNativeHandle()), nodeKey(), WRITE);
        registry().setStrValue(key, value);
    } catch (const KrelException& exception) {
        rememberFailedWrite(context, exception);
    }
}

void RegistryPreferences::removeSpi(const std::wstring& key) {
    const wchar_t* const context = L"krel_std::RegistryPreferences::removeSpi";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Key <%ls>.", key.c_str());
    Guard guard(lock);
    try {
        AutoCloseRegistry open(registry(), asHKey(rootNativeHandle()), nodeKey(), WRITE);
        // The not-found catch must come before the KrelException catch, because a handler for the
        // base class would take the subclass first.
        registry().deleteValue(key);
    } catch (const KrelObjectNotFoundException& exception) {
        // No value (or no key) to remove: the store holds what the removal asks for.
        traceSwallowed(context, exception);
    } catch (const KrelException& exception) {
        rememberFailedWrite(context, exception);
    }
}

// Called with the node's lock held.
void RegistryPreferences::rememberFailedWrite(const wchar_t* context,
                                              const KrelException& exception) {
    traceSwallowed(context, exception);
    if (!failedWrite) {
        failedWrite.reset(exception.newInstance());
    }
}

void RegistryPreferences::flushSpi() {
    // Flush and sync do the same thing, since every write already went to the registry when it was
    // made.
    throwFailedWrite(L"krel_std::RegistryPreferences::flushSpi");
}

void RegistryPreferences::syncSpi() {
    throwFailedWrite(L"krel_std::RegistryPreferences::syncSpi");
}

// The registry stores each write at once; a flush has only to tell the first write since the
// last flush that the registry refused. It is told once: the write is not tried again.
void RegistryPreferences::throwFailedWrite(const wchar_t* context) {
    Guard guard(lock);
    if (!failedWrite) {
        return;
    }
    // The cause is copied before the reset so that it stays alive while the new exception is built
    // from it.
    const boost::shared_ptr<KrelException> cause = failedWrite;
    failedWrite.reset();
    throwLogged<KrelBackingStoreException>(context, L"Failed to store preferences.", *cause);
}

// The handle is closed and the texts are forgotten before the delete, so a failed delete still
// leaves nothing cached for this node.
void RegistryPreferences::removeNodeSpi() {
    KREL_TRACE_SCOPE(L"krel_std::RegistryPreferences::removeNodeSpi");
    Guard guard(lock);
    closeKeptKey();
    values->forget();
    try {
        registry().deleteKey(asHKey(rootNativeHandle()), nodeKey());
    } catch (const KrelException& exception) {
        throw KrelBackingStoreException(L"Failed to remove node.", exception);
    }
}

} // namespace krel_std
