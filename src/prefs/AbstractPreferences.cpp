/*
 * Implements the shared part of a preference node: argument checks, locking, the removed-node
 * check, path walking and typed conversions. Storage itself goes through the *Spi methods. A
 * public call usually checks its key and lengths, takes the node's lock, confirms the node is not
 * removed, and then makes one Spi call. Typed getters and putters turn values into text and go
 * through get and put. Children come from childSpi and are kept in childCache, which node walks
 * down, flush and sync visit, and removeNode purges depth first; where two node locks are held,
 * the parent's is taken before the child's.
 */
#include "prefs/AbstractPreferences.h"

#include <algorithm>
#include <charconv>
#include <cwctype>
#include <iterator>

#include "base/Base64Utils.h"
#include "base/ByteArray.h"
#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "base/StringUtils.h"
#include "base/Utf8Utils.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelIllegalStateException.h"
#include "exception/ThrowLogged.h"
#include "prefs/PreferencesXmlWriter.h"
#include "thread/AutoLock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

// The default that the typed getters pass to get, to tell an absent value from a present one.
// Made on first use and never destroyed.
const std::wstring& defaultValueMarker() {
    // A stored value that equals this text reads as absent in readNumber and getByteArray.
    static const std::wstring& marker = *new std::wstring(L"___krel_std_default_value___");
    return marker;
}

typedef AutoLock<Lock> Guard;

// Whether the text equals the lower-case word, ignoring case.
bool equalsIgnoreCase(const std::wstring& text, const wchar_t* word) {
    std::size_t i = 0;
    // Only the text is lowered, so the word must already be lower case. "TRUE" against "true"
    // matches all four characters with both ends reached. "trueX" stops at the word's end with one
    // text character left, so it gives false.
    for (; i < text.size() && word[i] != L'\0'; ++i) {
        if (static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[i]))) != word[i]) {
            return false;
        }
    }
    return i == text.size() && word[i] == L'\0';
}

// The shortest text that reads back as the same value.
template <typename T> std::wstring shortestText(T value) {
    char buffer[64];
    // Without a format, to_chars writes the shortest form that reads back exactly; for example 0.1
    // gives "0.1", not "0.100000". The ASCII characters are widened one by one.
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::wstring(buffer, result.ptr);
}

// The value read from a typed getter's text, or the default for an absent or unreadable one.
template <typename T> T readNumber(const std::wstring& text, T def) {
    if (text == defaultValueMarker()) {
        return def;
    }
    return StringUtils::parseNumber<T>(text, def);
}

// A number as text for a trace line, built only when the call level traces.
template <typename T> std::wstring traceText(T value) {
    return __internal_call_on() ? std::to_wstring(value) : std::wstring();
}

// Fails with the argument check's message when the text is longer than maximum. The check is
// called only for a text that fails it, so a good argument costs no name text.
void checkLength(const std::wstring& text, int maximum, const wchar_t* context,
                 const wchar_t* name) {
    if (text.length() > static_cast<std::size_t>(maximum)) {
        ErrorUtils::isAboveMaximumEx(text.length(), static_cast<std::size_t>(maximum), context,
                                     name);
    }
}

void checkKey(const std::wstring& key, const wchar_t* context) {
    // An empty key is refused before its length is looked at.
    if (key.empty()) {
        ErrorUtils::isEmptyEx(key, context, L"Key");
    }
    checkLength(key, Preferences::MAX_PREF_KEY_LENGTH, context, L"Key length");
}

} // namespace

// A root has no parent and an empty name, so path() gives the empty text and absolutePath() gives
// "/".
AbstractPreferences::AbstractPreferences() : removed(false) {
    KREL_TRACE_SCOPE(L"krel_std::AbstractPreferences::AbstractPreferences");
}

AbstractPreferences::AbstractPreferences(const boost::shared_ptr<AbstractPreferences>& parent,
                                         const std::wstring& name)
    : removed(false) {
    const wchar_t* const context = L"krel_std::AbstractPreferences::AbstractPreferences";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Parent <%p> Name <%ls>.",
                          static_cast<const void*>(parent.get()), name.c_str());
    // The checks run in this order: name length, then no slash, then parent and name must agree.
    checkLength(name, MAX_PREF_NAME_LENGTH, context, L"Name length");
    if (name.find(SLASH) != std::wstring::npos) {
        throwLogged<KrelIllegalArgumentException>(context,
                                                  L"Name <" + name + L"> contains a forward slash");
    }
    if (!parent && !name.empty()) {
        throwLogged<KrelIllegalArgumentException>(context,
                                                  L"Parent is NULL and name is not empty string.");
    }
    if (parent && name.empty()) {
        throwLogged<KrelIllegalArgumentException>(context,
                                                  L"Parent is not NULL and name is empty string.");
    }
    // A root is made only by the default constructor: no parent and no name is no child.
    ErrorUtils::isNullEx(parent, context, L"Parent");
    parentNode = parent;
    // The parent's path is stored once, at construction. A child "a" of the root gets parentPath
    // "" and path "/a"; its child "b" gets parentPath "/a" and path "/a/b".
    parentPath = parent->path();
    nodeName = name;
}

AbstractPreferences::~AbstractPreferences() = default;

std::wstring AbstractPreferences::toString() const {
    // For example "User Preference Node: /a/b".
    return (isUserNode() ? L"User" : L"System") + std::wstring(L" Preference Node: ") +
           absolutePath();
}

std::wstring AbstractPreferences::path() const {
    return parentNode ? parentPath + SLASH + nodeName : std::wstring();
}

std::wstring AbstractPreferences::absolutePath() const {
    // Only the root differs: "/" instead of the empty path.
    return parentNode ? path() : std::wstring(1, SLASH);
}

// Listeners are neither kept nor called at this level.
void AbstractPreferences::addPreferenceChangeListener(
    const boost::shared_ptr<PreferenceChangeListener>&) {}

void AbstractPreferences::removePreferenceChangeListener(
    const boost::shared_ptr<PreferenceChangeListener>&) {}

std::vector<std::wstring> AbstractPreferences::childrenNames() {
    const wchar_t* const context = L"krel_std::AbstractPreferences::childrenNames";
    KREL_TRACE_SCOPE(context);
    Guard guard(lock);
    assertNodeNotRemoved(context);
    // The back end's names are sorted here. childCache names are already in order, so the two
    // ranges can be merged.
    std::vector<std::wstring> stored = childrenNamesSpi();
    std::sort(stored.begin(), stored.end());
    std::vector<std::wstring> names;
    names.reserve(stored.size() + childCache.size());
    // childCache is ordered by name, so one merge gives the sorted union.
    std::vector<std::wstring> cached;
    cached.reserve(childCache.size());
    for (const auto& entry : childCache) {
        cached.push_back(entry.first);
    }
    // Example: stored {"b","a"} sorts to {"a","b"}; with cached {"b","c"} the union is
    // {"a","b","c"}. unique then drops any repeat left from duplicate back-end names.
    std::set_union(stored.begin(), stored.end(), cached.begin(), cached.end(),
                   std::back_inserter(names));
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void AbstractPreferences::clear() {
    const wchar_t* const context = L"krel_std::AbstractPreferences::clear";
    KREL_TRACE_SCOPE(context);
    Guard guard(lock);
    assertNodeNotRemoved(context);
    // keys() takes this node's lock again while it is held here. Each key goes straight to
    // removeSpi, so remove's length check is skipped.
    for (const std::wstring& key : keys()) {
        removeSpi(key);
    }
}

// The document is made before its file is truncated, so what it cannot carry is refused first.
void AbstractPreferences::exportNode(const std::wstring& fileName) {
    // false writes this node alone; exportSubtree passes true to include its descendants.
    PreferencesXmlWriter::exportPreferences(shared_from_this(), false, fileName);
}

void AbstractPreferences::exportSubtree(const std::wstring& fileName) {
    PreferencesXmlWriter::exportPreferences(shared_from_this(), true, fileName);
}

void AbstractPreferences::flush() {
    KREL_TRACE_SCOPE(L"krel_std::AbstractPreferences::flush");
    // Calls flushSpi on this node and then on its cached children; sync uses syncSpi instead.
    flushNode(false);
}

void AbstractPreferences::sync() {
    KREL_TRACE_SCOPE(L"krel_std::AbstractPreferences::sync");
    flushNode(true);
}

std::wstring AbstractPreferences::get(const std::wstring& key, const std::wstring& def) {
    const wchar_t* const context = L"krel_std::AbstractPreferences::get";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Key <%ls> Default value <%ls>.", key.c_str(),
                          def.c_str());
    // The key is checked before the lock is taken, so a bad key never waits on the lock.
    checkKey(key, context);
    Guard guard(lock);
    assertNodeNotRemoved(context);
    std::wstring result;
    // Any KrelException from the back end, including a missing key, yields the default. Other
    // exceptions pass through.
    try {
        result = getSpi(key);
    } catch (const KrelException&) {
        result = def;
    }
    KREL_TRACE_SCOPE_PRINT(L"Return <%ls>.", result.c_str());
    return result;
}

bool AbstractPreferences::getBoolean(const std::wstring& key, bool def) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::getBoolean",
                          L"Begin. Key <%ls> Default value <%d>.", key.c_str(),
                          static_cast<int>(def));
    // An absent key returns the empty text, which matches neither word, so def is kept. "False"
    // gives false; "yes" gives def.
    const std::wstring text = get(key, std::wstring());
    bool result = def;
    if (equalsIgnoreCase(text, L"true")) {
        result = true;
    } else if (equalsIgnoreCase(text, L"false")) {
        result = false;
    }
    KREL_TRACE_SCOPE_PRINT(L"Return <%d>.", static_cast<int>(result));
    return result;
}

boost::shared_ptr<ByteArray> AbstractPreferences::getByteArray(const std::wstring& key,
                                                               const ByteArray& def) {
    const wchar_t* const context = L"krel_std::AbstractPreferences::getByteArray";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Key <%ls>.", key.c_str());
    const std::wstring text = get(key, defaultValueMarker());
    boost::shared_ptr<ByteArray> result;
    // Present text is turned into UTF-8 and must pass the base64 check. Otherwise the result stays
    // null and becomes a fresh copy of def.
    if (text != defaultValueMarker()) {
        const std::string encoded = Utf8Utils::unicodeToUtf8(text);
        if (Base64Utils::isBase64String(encoded)) {
            result = Base64Utils::base64ToByteArray(encoded);
        }
    }
    if (!result) {
        result.reset(new ByteArray(def));
    }
    KREL_TRACE_SCOPE_PRINT(L"Return ByteArray of length <%d>.",
                           static_cast<int>(result->getLength()));
    return result;
}

double AbstractPreferences::getDouble(const std::wstring& key, double def) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::getDouble",
                          L"Begin. Key <%ls> Default value <%f>.", key.c_str(), def);
    // An absent key and unparsable text both yield def.
    const double result = readNumber(get(key, defaultValueMarker()), def);
    KREL_TRACE_SCOPE_PRINT(L"Return <%f>.", result);
    return result;
}

float AbstractPreferences::getFloat(const std::wstring& key, float def) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::getFloat",
                          L"Begin. Key <%ls> Default value <%f>.", key.c_str(),
                          static_cast<double>(def));
    const float result = readNumber(get(key, defaultValueMarker()), def);
    KREL_TRACE_SCOPE_PRINT(L"Return <%f>.", static_cast<double>(result));
    return result;
}

int AbstractPreferences::getInt(const std::wstring& key, int def) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::getInt",
                          L"Begin. Key <%ls> Default value <%d>.", key.c_str(), def);
    const int result = readNumber(get(key, defaultValueMarker()), def);
    KREL_TRACE_SCOPE_PRINT(L"Return <%d>.", result);
    return result;
}

long long AbstractPreferences::getLongLong(const std::wstring& key, long long def) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::getLongLong",
                          L"Begin. Key <%ls> Default value <%ls>.", key.c_str(),
                          traceText(def).c_str());
    const long long result = readNumber(get(key, defaultValueMarker()), def);
    KREL_TRACE_SCOPE_PRINT(L"Return <%ls>.", std::to_wstring(result).c_str());
    return result;
}

bool AbstractPreferences::isUserNode() const {
    const AbstractPreferences* root = this;
    // Walks the parent chain to the root and compares its address with the user root's.
    while (root->parentNode) {
        root = root->parentNode.get();
    }
    return root == Preferences::userRoot().get();
}

std::vector<std::wstring> AbstractPreferences::keys() {
    const wchar_t* const context = L"krel_std::AbstractPreferences::keys";
    KREL_TRACE_SCOPE(context);
    Guard guard(lock);
    assertNodeNotRemoved(context);
    // The keys come in the back end's order and are not sorted, unlike childrenNames.
    return keysSpi();
}

std::wstring AbstractPreferences::name() {
    return nodeName;
}

boost::shared_ptr<Preferences> AbstractPreferences::node(const std::wstring& path) {
    const wchar_t* const context = L"krel_std::AbstractPreferences::node";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Path name <%ls>", path.c_str());
    {
        Guard guard(lock);
        assertNodeNotRemoved(context);
        // An empty or relative path is resolved under this node's lock; an empty path returns this
        // node.
        if (path.empty() || path[0] != SLASH) {
            assertValidPath(path, context);
            return getNode(path);
        }
    }
    // An absolute path: this node's lock is released before the root's is taken.
    return getRootNode()->node(path.substr(1));
}

bool AbstractPreferences::nodeExists(const std::wstring& path) {
    const wchar_t* const context = L"krel_std::AbstractPreferences::nodeExists";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Path name <%ls>", path.c_str());
    {
        Guard guard(lock);
        assertNodeNotRemoved(context);
        if (path.empty() || path[0] != SLASH) {
            assertValidPath(path, context);
            // The whole relative path goes to existsSpi in one call. The child cache is not
            // walked.
            return existsNode(path);
        }
    }
    return getRootNode()->nodeExists(path.substr(1));
}

boost::shared_ptr<Preferences> AbstractPreferences::parent() {
    const wchar_t* const context = L"krel_std::AbstractPreferences::parent";
    KREL_TRACE_SCOPE(context);
    Guard guard(lock);
    assertNodeNotRemoved(context);
    // Null for a root.
    return parentNode;
}

void AbstractPreferences::put(const std::wstring& key, const std::wstring& value) {
    const wchar_t* const context = L"krel_std::AbstractPreferences::put";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Key <%ls> Value <%ls>.", key.c_str(), value.c_str());
    // The key and the value are both checked before the lock is taken.
    checkKey(key, context);
    checkLength(value, MAX_PREF_VALUE_LENGTH, context, L"Value length");
    Guard guard(lock);
    assertNodeNotRemoved(context);
    putSpi(key, value);
}

void AbstractPreferences::putBoolean(const std::wstring& key, bool value) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::putBoolean",
                          L"Begin. Key <%ls> Value <%d>.", key.c_str(), static_cast<int>(value));
    // Written in lower case; getBoolean reads either case.
    put(key, value ? L"true" : L"false");
}

void AbstractPreferences::putByteArray(const std::wstring& key, const ByteArray& value) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::putByteArray",
                          L"Begin. Key <%ls> Value length <%d>.", key.c_str(),
                          static_cast<int>(value.getLength()));
    const std::string encoded = Base64Utils::byteArrayToBase64(value);
    // Base64 output is ASCII, so widening each char gives the same text. getByteArray turns it
    // back into UTF-8 before decoding.
    put(key, std::wstring(encoded.begin(), encoded.end()));
}

void AbstractPreferences::putDouble(const std::wstring& key, double value) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::putDouble",
                          L"Begin. Key <%ls> Value <%f>.", key.c_str(), value);
    put(key, shortestText(value));
}

void AbstractPreferences::putFloat(const std::wstring& key, float value) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::putFloat",
                          L"Begin. Key <%ls> Value <%f>.", key.c_str(), static_cast<double>(value));
    put(key, shortestText(value));
}

void AbstractPreferences::putInt(const std::wstring& key, int value) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::putInt", L"Begin. Key <%ls> Value <%d>.",
                          key.c_str(), value);
    // Decimal text, which getInt parses back.
    put(key, std::to_wstring(value));
}

void AbstractPreferences::putLongLong(const std::wstring& key, long long value) {
    // The text is built once and used for both the trace and put.
    const std::wstring text = std::to_wstring(value);
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::putLongLong",
                          L"Begin. Key <%ls> Value <%ls>.", key.c_str(), text.c_str());
    put(key, text);
}

void AbstractPreferences::remove(const std::wstring& key) {
    const wchar_t* const context = L"krel_std::AbstractPreferences::remove";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Key <%ls>.", key.c_str());
    // An empty key is the back end's to judge.
    checkLength(key, MAX_PREF_KEY_LENGTH, context, L"Key length");
    Guard guard(lock);
    assertNodeNotRemoved(context);
    removeSpi(key);
}

void AbstractPreferences::removeNode() {
    const wchar_t* const context = L"krel_std::AbstractPreferences::removeNode";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Path <%ls>.", absolutePath().c_str());
    // A root has no parent, so removing it is refused here.
    ErrorUtils::isNullEx(parentNode, context, L"Parent");
    // The parent's lock comes first, the same parent-before-child order that getNode and purge
    // use. It is held until the cache entry is erased.
    Guard parentGuard(parentNode->lock);
    {
        // This node's lock is released at the end of this scope, before the cache entry that holds
        // a reference to the node is erased.
        Guard guard(lock);
        assertNodeNotRemoved(context);
        purge();
    }
    parentNode->childCache.erase(nodeName);
}

std::vector<boost::shared_ptr<AbstractPreferences>> AbstractPreferences::cachedChildren() {
    // Copies of the child pointers keep the children alive while purge clears childCache.
    std::vector<boost::shared_ptr<AbstractPreferences>> children;
    children.reserve(childCache.size());
    for (const auto& entry : childCache) {
        children.push_back(entry.second);
    }
    return children;
}

bool AbstractPreferences::isRemoved() {
    Guard guard(lock);
    return removed;
}

boost::shared_ptr<AbstractPreferences> AbstractPreferences::getChild(const std::wstring& name) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::getChild",
                          L"Begin. Child node name <%ls>", name.c_str());
    Guard guard(lock);
    const std::vector<std::wstring> stored = childrenNamesSpi();
    if (std::find(stored.begin(), stored.end(), name) == stored.end()) {
        // A name the back end does not list gives null. A listed name gets a new node from
        // childSpi, which is neither looked up in nor added to childCache.
        return boost::shared_ptr<AbstractPreferences>();
    }
    return childSpi(name);
}

void AbstractPreferences::assertNodeNotRemoved(const wchar_t* context) {
    // isRemoved takes the lock that callers usually already hold, so these calls depend on the
    // lock being re-entrant.
    if (isRemoved()) {
        throwLogged<KrelIllegalStateException>(context, L"Node removed");
    }
}

void AbstractPreferences::assertValidPath(const std::wstring& path, const wchar_t* context) {
    // "a/b" and "" pass. "a/" has a trailing slash and "a//b" has an empty piece, so both are
    // refused.
    const bool trailingSlash = path.size() > 1 && path.back() == SLASH;
    if (trailingSlash || path.find(L"//") != std::wstring::npos) {
        throwLogged<KrelIllegalArgumentException>(context, L"Invalid path name <" + path + L">.");
    }
}

void AbstractPreferences::splitPathToChildNameAndPath(std::wstring& childName, std::wstring& rest,
                                                      const std::wstring& path) {
    // "a/b/c" gives child "a" and rest "b/c". "a\\b" gives "a" and "b". "a\\b/c" is cut at the
    // slash: "a\\b" and "c". "a" gives "a" and an empty rest.
    std::size_t cut = path.find(SLASH);
    if (cut == std::wstring::npos) {
        // Only a path without any '/' is cut at a backslash.
        cut = path.find(L'\\');
    }
    if (cut == std::wstring::npos) {
        childName = path;
        rest.clear();
    } else {
        childName = path.substr(0, cut);
        rest = path.substr(cut + 1);
    }
}

boost::shared_ptr<AbstractPreferences> AbstractPreferences::getNode(const std::wstring& path) {
    const wchar_t* const context = L"krel_std::AbstractPreferences::getNode";
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. Path name <%ls>", path.c_str());
    if (path.empty()) {
        return shared_from_this();
    }
    std::wstring childName;
    std::wstring rest;
    splitPathToChildNameAndPath(childName, rest, path);
    // Each level holds its own lock while the child holds its own, so the whole chain from here to
    // the target stays locked during the descent.
    Guard guard(lock);
    boost::shared_ptr<AbstractPreferences> child;
    const auto cached = childCache.find(childName);
    if (cached != childCache.end()) {
        child = cached->second;
    } else {
        // The name's length is checked only when a new child is made; that child is then cached
        // for later calls.
        checkLength(childName, MAX_PREF_NAME_LENGTH, context, L"Child node name length");
        child = childSpi(childName);
        childCache.emplace(childName, child);
    }
    Guard childGuard(child->lock);
    return child->getNode(rest);
}

bool AbstractPreferences::existsNode(const std::wstring& path) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::existsNode", L"Begin. Path name <%ls>",
                          path.c_str());
    if (path.empty()) {
        // The empty path means this node, which exists as long as it has not been removed.
        return !isRemoved();
    }
    Guard guard(lock);
    return existsSpi(path);
}

boost::shared_ptr<AbstractPreferences> AbstractPreferences::getRootNode() {
    boost::shared_ptr<AbstractPreferences> root = shared_from_this();
    while (root->parentNode) {
        root = root->parentNode;
    }
    return root;
}

void AbstractPreferences::flushNode(bool sync) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::AbstractPreferences::flushNode", L"Begin. Is sync <%d>",
                          static_cast<int>(sync));
    std::vector<std::wstring> names;
    {
        Guard guard(lock);
        if (sync) {
            // The back-end call and the snapshot of child names happen under the lock. The
            // children are flushed after it is released.
            syncSpi();
        } else {
            flushSpi();
        }
        names.reserve(childCache.size());
        for (const auto& entry : childCache) {
            names.push_back(entry.first);
        }
    }
    for (const std::wstring& childName : names) {
        boost::shared_ptr<AbstractPreferences> child;
        {
            Guard guard(lock);
            // Each child is looked up again, because it may have left the cache since the
            // snapshot; such a child is skipped. An exception from any Spi call stops the walk.
            const auto cached = childCache.find(childName);
            if (cached != childCache.end()) {
                child = cached->second;
            }
        }
        if (child) {
            child->flushNode(sync);
        }
    }
}

void AbstractPreferences::purge() {
    // Depth first: children are purged before this node's own storage is removed. If removeNodeSpi
    // throws, the cache is already empty and removed stays false.
    for (const boost::shared_ptr<AbstractPreferences>& child : cachedChildren()) {
        Guard childGuard(child->lock);
        child->purge();
    }
    childCache.clear();
    removeNodeSpi();
    removed = true;
}

} // namespace krel_std
