/*
 * Wraps a single Windows registry key handle and the path it was opened with. It offers opening
 * and creating keys, typed reads and writes of REG_SZ and REG_DWORD values, deletion of values and
 * keys, and listings of subkeys and values. Arguments are checked before the object's lock is
 * taken; every step that touches the handle or path then runs under that lock. closeKey takes the
 * lock again while openKey, createKey and operator= already hold it, so those paths rely on the
 * lock being re-entrant. Value operations and listings need a handle from openKey or createKey and
 * otherwise throw KrelIllegalStateException. Every nonzero Windows status goes through
 * convertWinErrToException, which logs it and maps it to an exception type.
 */
#include "system/KrelRegistry.h"

#include <cstring>
#include <locale>
#include <sstream>

#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "base/StringUtils.h"
#include "exception/KrelAccessException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelIllegalStateException.h"
#include "exception/KrelObjectNotFoundException.h"
#include "exception/KrelUnknownException.h"
#include "exception/ThrowLogged.h"
#include "log/KrelLoggerSTD.h"
#include "platform/Utf16.h"
#include "platform/base/CancellationOff.h"
#include "thread/AutoLock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

// Registry names are at most 255 characters a level, so a real path is quoted whole in a message;
// only a hostile one of thousands of characters is cut.
const std::size_t QUOTED_PATH_LIMIT = 2048;

// Every name, path and value quoted in an exception message passes through this limit.
std::wstring quotedPath(const std::wstring& text) {
    return StringUtils::quotedPrefix(text, QUOTED_PATH_LIMIT);
}

// Scoped holder of the object's lock, released when the enclosing block ends, including when an
// exception is thrown.
typedef AutoLock<Lock> Guard;

// A text read uses 260 UTF-16 units and announces two bytes less, so the text always ends in a
// NUL that the system never overwrites.
const size_t TEXT_UNITS = 260;
// 260 units are 520 bytes; announcing 518 keeps the last unit, zeroed before each read, out of the
// system's reach, so textOf always meets a terminator.
const DWORD TEXT_ANNOUNCED_BYTES = 518;
// The name buffer of the listings, in characters.
const DWORD NAME_CHARACTERS = 260;
// The data buffer of getKeysWithValue, in bytes.
const DWORD PRESENCE_BYTES = 258;
// A REG_SZ holds something from one character and its terminator on.
const DWORD SMALLEST_TEXT = 3;

// Function names used as the scope of trace lines, log entries and thrown messages.
const wchar_t* const OPEN_KEY = L"krel_std::KrelRegistry::openKey";
const wchar_t* const CREATE_KEY = L"krel_std::KrelRegistry::createKey";
const wchar_t* const CLOSE_KEY = L"krel_std::KrelRegistry::closeKey";
const wchar_t* const GET_STR_VALUE = L"krel_std::KrelRegistry::getStrValue";
const wchar_t* const GET_INT_VALUE = L"krel_std::KrelRegistry::getIntValue";
const wchar_t* const SET_STR_VALUE = L"krel_std::KrelRegistry::setStrValue";
const wchar_t* const SET_INT_VALUE = L"krel_std::KrelRegistry::setIntValue";
const wchar_t* const DELETE_VALUE = L"krel_std::KrelRegistry::deleteValue";
const wchar_t* const DELETE_KEY = L"krel_std::KrelRegistry::deleteKey";
const wchar_t* const GET_KEYS = L"krel_std::KrelRegistry::getKeys";
const wchar_t* const GET_KEYS_WITH_VALUE = L"krel_std::KrelRegistry::getKeysWithValue";
const wchar_t* const GET_KEY_VALUES = L"krel_std::KrelRegistry::getKeyValues";

// Argument names that appear at the start of argument errors.
const wchar_t* const VALUE_NAME = L"Registry key";
const wchar_t* const PATH_NAME = L"Registry path";
const wchar_t* const VALUE_TEXT = L"Registry value";

// Refuses a text that the registry would store as another: one holding NUL, which ends the
// text the system sees, or a character that UTF-16 cannot carry unchanged.
void checkStorableText(const wchar_t* function, const wchar_t* argumentName,
                       const std::wstring& text) {
    // A null fault means the text passed. The NUL test comes first, so a text failing both tests
    // reports the NUL.
    const wchar_t* fault = nullptr;
    if (text.find(L'\0') != std::wstring::npos) {
        fault = L" holds a NUL character, which would end it early.";
    } else if (!krel_platform::isFaithfulInUtf16(text.data(), text.size())) {
        fault = L" holds a character that UTF-16 cannot carry unchanged.";
    }
    if (fault != nullptr) {
        // For example, a path holding NUL throws "Registry path holds a NUL character, which would
        // end it early."
        throwLogged<KrelIllegalArgumentException>(function, argumentName + std::wstring(fault));
    }
}

// Refuses an empty value name, and one that the registry would store as another.
void checkValueName(const wchar_t* function, const std::wstring& name) {
    ErrorUtils::isEmptyEx(name, function, VALUE_NAME);
    checkStorableText(function, VALUE_NAME, name);
}

// Handles and roots in trace lines are their low 32 bits as a signed number.
int asNumber(HKEY key) {
    // The pointer goes through uintptr_t and uint32_t so only the low 32 bits survive on 64-bit
    // builds; HKEY_LOCAL_MACHINE, 0x80000002, traces as -2147483646.
    return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key)));
}

int asNumber(DWORD value) {
    return static_cast<int>(value);
}

std::wstring textOf(const char16_t* buffer) {
    // Building the u16string reads up to the first NUL, so the buffer must hold one; the announced
    // sizes above guarantee it for query buffers.
    return krel_platform::utf16ToWide(std::u16string(buffer));
}

// The leading signed decimal number of a text, read as a wide input stream reads an int.
bool readLeadingNumber(const std::wstring& text, int& number) {
    std::wistringstream stream(text);
    // The classic locale keeps the parse independent of the process locale. Leading blanks are
    // skipped: " 42abc" gives 42 and true, "abc" gives false, and "99999999999" overflows, sets
    // failbit and gives false.
    stream.imbue(std::locale::classic());
    return static_cast<bool>(stream >> number);
}

// How a Windows error code is reported: the kind text of the message and the exception.
enum class ErrorKind { NotFound, AccessDenied, InvalidArgument, MoreData, IllegalState, Unknown };

ErrorKind kindOf(long errorCode) {
    // Any code not listed becomes Unknown, which kindText and throwKind turn into "Unknown error"
    // and KrelUnknownException.
    switch (errorCode) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
    case 12: // the access code is invalid
    case 19: // the medium is write protected
        return ErrorKind::AccessDenied;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_PARAMETER:
    case 160: // bad arguments
    case ERROR_BAD_PATHNAME:
        return ErrorKind::InvalidArgument;
    case ERROR_MORE_DATA:
        return ErrorKind::MoreData;
    case ERROR_KEY_DELETED:
        return ErrorKind::IllegalState;
    default:
        return ErrorKind::Unknown;
    }
}

const wchar_t* kindText(ErrorKind kind) {
    // Unknown breaks out to the shared fallback below, which also covers any value outside the
    // enumerators.
    switch (kind) {
    case ErrorKind::NotFound:
        return L"Object not found";
    case ErrorKind::AccessDenied:
        return L"Access denied";
    case ErrorKind::InvalidArgument:
        return L"Invalid argument";
    case ErrorKind::MoreData:
        return L"More data is available than can fit in buffer";
    case ErrorKind::IllegalState:
        return L"Illegal state";
    case ErrorKind::Unknown:
        break;
    }
    return L"Unknown error";
}

[[noreturn]] void throwKind(ErrorKind kind, const std::wstring& message) {
    // Each kind throws a single exception type; MoreData throws the base KrelException. The throw
    // after the switch catches Unknown and anything else, which keeps the [[noreturn]] promise.
    switch (kind) {
    case ErrorKind::NotFound:
        throw KrelObjectNotFoundException(message);
    case ErrorKind::AccessDenied:
        throw KrelAccessException(message);
    case ErrorKind::InvalidArgument:
        throw KrelIllegalArgumentException(message);
    case ErrorKind::MoreData:
        throw KrelException(message);
    case ErrorKind::IllegalState:
        throw KrelIllegalStateException(message);
    case ErrorKind::Unknown:
        break;
    }
    throw KrelUnknownException(message);
}

// The subject of a failed write, built only when a write fails.
std::wstring writeWhat(const std::wstring& name, const std::wstring& value,
                       const std::wstring& path) {
    return L"Set registry key <" + quotedPath(name) + L"> to value <" + quotedPath(value) +
           L"> under path <" + quotedPath(path) + L">.";
}

// The opening trace of a listing: the path it lists.
// Whether one step of a listing gave an entry. The end of the list gives none; a truncated
// entry is traced and kept; any other failure throws.
bool gaveEntry(const wchar_t* function, LSTATUS code, const wchar_t* truncated,
               const std::wstring& what) {
    // The end of the list is the only status that stops a listing.
    if (code == ERROR_NO_MORE_ITEMS) {
        return false;
    }
    if (code == ERROR_MORE_DATA) {
        KREL_INTERNAL_TRACE(function, truncated);
    } else {
        // convertWinErrToException returns on ERROR_SUCCESS and throws on everything else, so true
        // is reached only for a success or a truncated entry.
        KrelRegistry::convertWinErrToException(function, code, what);
    }
    return true;
}

// The closing trace of a listing: how many entries it gave.
void traceListedCount(const wchar_t* function, size_t count) {
    // The count is narrowed to int to match the %d format.
    KREL_INTERNAL_CALL(function, L"%d keys.", static_cast<int>(count));
}

} // namespace

// A new wrapper has no handle and an empty path; every value operation throws until openKey or
// createKey succeeds.
KrelRegistry::KrelRegistry() : registryHandle(nullptr) {}

// A copy takes only the path, read under the other object's lock; it gets no handle, so each
// wrapper closes only the handle it opened itself.
KrelRegistry::KrelRegistry(const KrelRegistry& other)
    : Object(other), registryHandle(nullptr), path(other.getPath()) {}

KrelRegistry& KrelRegistry::operator=(const KrelRegistry& other) {
    if (this == &other) {
        return *this;
    }
    // The other's path is read under its own lock, released before this one is taken: two
    // wrappers never hold each other's locks.
    const std::wstring otherPath = other.getPath();
    Guard guard(lock);
    // The current handle is dropped before the path changes, leaving the object closed with the
    // new path. If closing fails, the exception leaves the handle null and the old path in place.
    closeKey();
    path = otherPath;
    return *this;
}

KrelRegistry::~KrelRegistry() {
    // Nothing leaves a destructor: closing is best effort, and no cancellation may unwind
    // through it.
    krel_platform::CancellationOff cancellationOff;
    try {
        closeKey();
    } catch (...) {
        // The handle is already null; a key that failed to close is left to the process.
    }
}

std::wstring KrelRegistry::toString() const {
    // Both fields are read under one lock, so the handle and path shown belong together.
    Guard guard(lock);
    return L"KrelRegistry{registryHandle=" + StringUtils::toWString(registryHandle) + L",path='" +
           path + L"'}";
}

void KrelRegistry::openKey(HKEY root, const std::wstring& keyPath, REGSAM access) {
    KREL_TRACE_SCOPE_ARGS(OPEN_KEY, L"Begin Root <%d> Key <%ls> Access mask <%d>.", asNumber(root),
                          keyPath.c_str(), asNumber(access));
    // Only a null root is refused; an empty keyPath is passed to the system as it is.
    checkHKeyArg(OPEN_KEY, root);
    checkStorableText(OPEN_KEY, PATH_NAME, keyPath);
    Guard guard(lock);
    // The previous handle is closed first. A failed open then leaves the object closed, with the
    // old path kept because the fields below are set only after success.
    closeKey();
    HKEY opened = nullptr;
    const LSTATUS code = RegOpenKeyExW(root, keyPath.c_str(), 0, access, &opened);
    KREL_INTERNAL_TRACE(OPEN_KEY, L"RegOpenKeyExW return <%d> Created key <%d>.", code,
                        asNumber(opened));
    convertWinErrToException(OPEN_KEY, code, L"Open registry key <" + quotedPath(keyPath) + L">");
    registryHandle = opened;
    path = keyPath;
}

void KrelRegistry::createKey(bool& alreadyExists, HKEY root, const std::wstring& keyPath,
                             DWORD access, DWORD options) {
    KREL_TRACE_SCOPE_ARGS(CREATE_KEY, L"Begin Root <%d> Key <%ls> Access mask <%d> Options <%d>.",
                          asNumber(root), keyPath.c_str(), asNumber(access), asNumber(options));
    checkHKeyArg(CREATE_KEY, root);
    checkStorableText(CREATE_KEY, PATH_NAME, keyPath);
    Guard guard(lock);
    closeKey();
    HKEY created = nullptr;
    DWORD disposition = 0;
    const LSTATUS code = RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, options, access,
                                         nullptr, &created, &disposition);
    // Set before the status check: on failure disposition stays 0, so alreadyExists comes back
    // false.
    alreadyExists = disposition == REG_OPENED_EXISTING_KEY;
    KREL_INTERNAL_TRACE(CREATE_KEY,
                        L"RegCreateKeyExW return <%d> Created key <%d> Already exist <%d>.", code,
                        asNumber(created), alreadyExists ? 1 : 0);
    convertWinErrToException(CREATE_KEY, code,
                             L"Create registry key <" + quotedPath(keyPath) + L">");
    // As in openKey, handle and path change only after the create succeeded.
    registryHandle = created;
    path = keyPath;
}

void KrelRegistry::closeKey() {
    KREL_TRACE_SCOPE(CLOSE_KEY);
    Guard guard(lock);
    // Closing a closed wrapper is a no-op without a system call, which lets the destructor and the
    // open calls close unconditionally.
    if (registryHandle == nullptr) {
        return;
    }
    const HKEY closing = registryHandle;
    // The member is cleared before RegCloseKey, so even a failed close leaves the object closed
    // and a second close does nothing.
    registryHandle = nullptr;
    const LSTATUS code = RegCloseKey(closing);
    KREL_INTERNAL_TRACE(CLOSE_KEY, L"RegCloseKey return <%d>.", code);
    convertWinErrToException(CLOSE_KEY, code, L"Close registry key handle.");
}

bool KrelRegistry::isHandleOpen() const {
    Guard guard(lock);
    return registryHandle != nullptr;
}

std::wstring KrelRegistry::getPath() const {
    Guard guard(lock);
    return path;
}

std::wstring KrelRegistry::readWhat(const std::wstring& name) const {
    // Reads path without taking the lock, so it may only be called by a method that already holds
    // it.
    return L"Get registry key <" + quotedPath(name) + L"> under path <" + quotedPath(path) + L">.";
}

DWORD KrelRegistry::queryValue(const wchar_t* function, const std::wstring& name, char16_t* buffer,
                               DWORD& size) {
    // Callers hold the lock; buffer must have TEXT_UNITS units.
    assertHandleIsOpen(function);
    DWORD type = REG_NONE;
    // size is in and out: 518 bytes go in, and the byte count of the data comes back. A text of
    // more than 258 units plus terminator does not fit; the system reports ERROR_MORE_DATA and a
    // KrelException is thrown rather than a truncated text returned.
    size = TEXT_ANNOUNCED_BYTES;
    const LSTATUS code = RegQueryValueExW(registryHandle, name.c_str(), nullptr, &type,
                                          reinterpret_cast<LPBYTE>(buffer), &size);
    KREL_INTERNAL_TRACE(function, L"RegQueryValueExW return <%d> Type <%d> Size <%d>.", code,
                        asNumber(type), asNumber(size));
    if (code != ERROR_SUCCESS) {
        convertWinErrToException(function, code, readWhat(name));
    }
    return type;
}

// Reads the value a second time straight into a 4-byte int32_t. It checks neither the handle nor
// the type, relying on queryValue having just done both under the same lock.
int KrelRegistry::queryNumber(const wchar_t* function, const std::wstring& name) {
    int32_t number = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof number;
    const LSTATUS code = RegQueryValueExW(registryHandle, name.c_str(), nullptr, &type,
                                          reinterpret_cast<LPBYTE>(&number), &size);
    KREL_INTERNAL_TRACE(
        function, L"Is a number. RegQueryValueExW return <%d> Number <%d> Type <%d> Size <%d>.",
        code, number, asNumber(type), asNumber(size));
    if (code != ERROR_SUCCESS) {
        convertWinErrToException(function, code, readWhat(name));
    }
    return number;
}

void KrelRegistry::throwWrongType(const wchar_t* function, const std::wstring& name) const {
    // Logged as STD3001 and thrown as not found, even though the value exists; REG_EXPAND_SZ,
    // REG_MULTI_SZ and REG_BINARY all land here.
    Singleton<KrelLoggerSTD>::getInstance().STD3001(function, name);
    throw KrelObjectNotFoundException(L"Registry key <" + quotedPath(name) +
                                      L"> is not of REG_SZ or REG_DWORD type.");
}

std::wstring KrelRegistry::getStrValue(const std::wstring& name) {
    KREL_TRACE_SCOPE_ARGS(GET_STR_VALUE, L"Begin. Key <%ls>.", name.c_str());
    checkValueName(GET_STR_VALUE, name);
    Guard guard(lock);
    char16_t buffer[TEXT_UNITS] = {};
    DWORD size = 0;
    const DWORD type = queryValue(GET_STR_VALUE, name, buffer, size);
    // REG_SZ is returned as stored. A REG_DWORD becomes decimal text: 8080 gives L"8080", and
    // 0xFFFFFFFF, read as int32_t, gives L"-1".
    if (type == REG_SZ) {
        const std::wstring text = textOf(buffer);
        KREL_INTERNAL_TRACE(GET_STR_VALUE, L"Buffer <%ls>.", text.c_str());
        return text;
    }
    if (type == REG_DWORD) {
        return std::to_wstring(queryNumber(GET_STR_VALUE, name));
    }
    throwWrongType(GET_STR_VALUE, name);
}

int KrelRegistry::getIntValue(const std::wstring& name, int defaultValue) {
    KREL_TRACE_SCOPE_ARGS(GET_INT_VALUE, L"Begin. Key <%ls>.", name.c_str());
    checkValueName(GET_INT_VALUE, name);
    Guard guard(lock);
    char16_t buffer[TEXT_UNITS] = {};
    DWORD size = 0;
    const DWORD type = queryValue(GET_INT_VALUE, name, buffer, size);
    // A missing value still throws through queryValue; defaultValue applies only to a text with no
    // leading number.
    if (type == REG_DWORD) {
        return queryNumber(GET_INT_VALUE, name);
    }
    if (type != REG_SZ) {
        throwWrongType(GET_INT_VALUE, name);
    }
    const std::wstring text = textOf(buffer);
    // ERROR_SUCCESS is traced as a constant because queryValue returns only after a successful
    // query.
    KREL_INTERNAL_TRACE(
        GET_INT_VALUE,
        L"Is a string. RegQueryValueExW return <%d> String <%ls> Type <%d> Size <%d>.",
        ERROR_SUCCESS, text.c_str(), asNumber(type), asNumber(size));
    int number = 0;
    // "12 apples" gives 12, while "abc" or an empty text gives defaultValue.
    return readLeadingNumber(text, number) ? number : defaultValue;
}

// Returns the status instead of throwing, so callers build their message only on failure. It
// checks no handle; callers call assertHandleIsOpen first.
LSTATUS KrelRegistry::setValue(const wchar_t* function, const std::wstring& name, DWORD type,
                               const void* data, DWORD size) {
    const LSTATUS code =
        RegSetValueExW(registryHandle, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    KREL_INTERNAL_TRACE(function, L"RegSetValueExW return <%d>.", code);
    return code;
}

void KrelRegistry::setStrValue(const std::wstring& name, const std::wstring& value) {
    KREL_TRACE_SCOPE_ARGS(SET_STR_VALUE, L"Begin. Key <%ls> Value <%ls>.", name.c_str(),
                          value.c_str());
    checkValueName(SET_STR_VALUE, name);
    checkStorableText(SET_STR_VALUE, VALUE_TEXT, value);
    Guard guard(lock);
    assertHandleIsOpen(SET_STR_VALUE);
    // Stored with its terminator; nothing bounds the length, though a read gives back at most
    // 258 units.
    const std::u16string data = krel_platform::wideToUtf16(value);
    const LSTATUS code = setValue(SET_STR_VALUE, name, REG_SZ, data.c_str(),
                                  static_cast<DWORD>((data.size() + 1) * 2));
    if (code != ERROR_SUCCESS) {
        convertWinErrToException(SET_STR_VALUE, code, writeWhat(name, value, path));
    }
}

void KrelRegistry::setIntValue(const std::wstring& name, int value) {
    KREL_TRACE_SCOPE_ARGS(SET_INT_VALUE, L"Begin. Key <%ls> Value <%d>.", name.c_str(), value);
    checkValueName(SET_INT_VALUE, name);
    Guard guard(lock);
    assertHandleIsOpen(SET_INT_VALUE);
    // Stored as four bytes; a negative int keeps its bit pattern and queryNumber reads it back as
    // the same int.
    const int32_t data = value;
    const LSTATUS code = setValue(SET_INT_VALUE, name, REG_DWORD, &data, sizeof data);
    if (code != ERROR_SUCCESS) {
        convertWinErrToException(SET_INT_VALUE, code,
                                 writeWhat(name, std::to_wstring(value), path));
    }
}

void KrelRegistry::deleteValue(const std::wstring& name) {
    KREL_TRACE_SCOPE_ARGS(DELETE_VALUE, L"Begin. Key <%ls>.", name.c_str());
    checkValueName(DELETE_VALUE, name);
    Guard guard(lock);
    assertHandleIsOpen(DELETE_VALUE);
    const LSTATUS code = RegDeleteValueW(registryHandle, name.c_str());
    KREL_INTERNAL_TRACE(DELETE_VALUE, L"RegDeleteValueW return <%d>.", code);
    // Called unconditionally because it returns on success; a missing value gives
    // ERROR_FILE_NOT_FOUND and so a KrelObjectNotFoundException.
    convertWinErrToException(DELETE_VALUE, code,
                             L"Delete registry key <" + quotedPath(name) + L"> value under path <" +
                                 quotedPath(path) + L">.");
}

void KrelRegistry::deleteKey(HKEY root, const std::wstring& keyPath) {
    KREL_TRACE_SCOPE_ARGS(DELETE_KEY, L"Begin. Root <%d> Key <%ls>.", asNumber(root),
                          keyPath.c_str());
    checkHKeyArg(DELETE_KEY, root);
    ErrorUtils::isEmptyEx(keyPath, DELETE_KEY, VALUE_NAME);
    checkStorableText(DELETE_KEY, PATH_NAME, keyPath);
    Guard guard(lock);
    // Works from root alone: this object's handle and path are neither used nor changed, so an
    // open handle here may name a key that no longer exists. SHDeleteKeyW removes the key together
    // with its subkeys.
    const LSTATUS code = SHDeleteKeyW(root, keyPath.c_str());
    KREL_INTERNAL_TRACE(DELETE_KEY, L"SHDeleteKeyW return <%d>.", code);
    convertWinErrToException(DELETE_KEY, code,
                             L"Delete registry key <" + quotedPath(keyPath) + L">.");
}

std::wstring KrelRegistry::startListing(const wchar_t* function, const wchar_t* what) const {
    assertHandleIsOpen(function);
    KREL_INTERNAL_TRACE(function, L"Checking path <%ls>.", path.c_str());
    // Callers hold the lock. The returned prefix, for example "Get keys under <" plus the quoted
    // path plus ">.", becomes the message of any failure in the listing.
    return what + quotedPath(path) + L">.";
}

std::vector<std::wstring> KrelRegistry::getKeys() {
    KREL_TRACE_SCOPE(GET_KEYS);
    Guard guard(lock);
    const std::wstring what = startListing(GET_KEYS, L"Get keys under <");
    std::vector<std::wstring> keys;
    wchar_t name[NAME_CHARACTERS];
    // Indices rise from 0 until the system reports no more items; entries come in the system's
    // order, and subkeys of subkeys are not listed.
    for (DWORD index = 0;; ++index) {
        std::memset(name, 0, sizeof name);
        // Reset every time because the call overwrites it with the length it wrote.
        DWORD nameSize = NAME_CHARACTERS;
        const LSTATUS code = RegEnumKeyExW(registryHandle, index, name, &nameSize, nullptr, nullptr,
                                           nullptr, nullptr);
        if (!gaveEntry(GET_KEYS, code, L"Truncated name.", what)) {
            break;
        }
        keys.push_back(name);
        KREL_INTERNAL_TRACE(GET_KEYS, L"Key <%ls>.", name);
    }
    traceListedCount(GET_KEYS, keys.size());
    return keys;
}

// Lists the names of values under the open key, not subkeys, keeping only those whose data is not
// empty. The data buffer serves only this presence test.
std::vector<std::wstring> KrelRegistry::getKeysWithValue() {
    KREL_TRACE_SCOPE(GET_KEYS_WITH_VALUE);
    Guard guard(lock);
    const std::wstring what = startListing(GET_KEYS_WITH_VALUE, L"Get keys with values under <");
    std::vector<std::wstring> keys;
    wchar_t name[NAME_CHARACTERS];
    BYTE data[PRESENCE_BYTES];
    for (DWORD index = 0;; ++index) {
        std::memset(name, 0, sizeof name);
        std::memset(data, 0, sizeof data);
        DWORD nameSize = NAME_CHARACTERS;
        DWORD type = REG_NONE;
        DWORD dataSize = PRESENCE_BYTES;
        const LSTATUS code =
            RegEnumValueW(registryHandle, index, name, &nameSize, nullptr, &type, data, &dataSize);
        KREL_INTERNAL_TRACE(
            GET_KEYS_WITH_VALUE,
            L"RegEnumValueW return <%d> Name size<%d> Value type <%d> Value size <%d>.", code,
            asNumber(nameSize), asNumber(type), asNumber(dataSize));
        if (!gaveEntry(GET_KEYS_WITH_VALUE, code, L"Truncated name or value.", what)) {
            break;
        }
        // An empty REG_SZ is just its 2-byte terminator and is skipped, while "a" plus terminator
        // is 4 bytes and kept. Any other type, such as a 4-byte REG_DWORD, is kept with at least
        // one byte; a zero-length REG_BINARY is skipped.
        const bool holdsSomething = type == REG_SZ ? dataSize >= SMALLEST_TEXT : dataSize >= 1;
        if (holdsSomething) {
            keys.push_back(name);
        }
        KREL_INTERNAL_TRACE(GET_KEYS_WITH_VALUE,
                            holdsSomething ? L"Key <%ls> added." : L"Key <%ls> has no value.",
                            name);
    }
    traceListedCount(GET_KEYS_WITH_VALUE, keys.size());
    return keys;
}

// Pairs each value name with its text: REG_SZ as stored, REG_DWORD as decimal, and any other type
// with an empty text. Every value is listed, in index order.
std::vector<std::pair<std::wstring, std::wstring>> KrelRegistry::getKeyValues() {
    KREL_TRACE_SCOPE(GET_KEY_VALUES);
    Guard guard(lock);
    const std::wstring what = startListing(GET_KEY_VALUES, L"Get key values under <");
    std::vector<std::pair<std::wstring, std::wstring>> values;
    wchar_t name[NAME_CHARACTERS];
    char16_t data[TEXT_UNITS];
    for (DWORD index = 0;; ++index) {
        // Both buffers start empty at every call: a value whose data does not fit is never
        // reported with the text of the value before it.
        std::memset(name, 0, sizeof name);
        std::memset(data, 0, sizeof data);
        DWORD nameSize = NAME_CHARACTERS;
        DWORD type = REG_NONE;
        // 518 bytes into the 520-byte buffer, so the zeroed last unit keeps the text terminated as
        // in queryValue.
        DWORD dataSize = TEXT_ANNOUNCED_BYTES;
        const LSTATUS code = RegEnumValueW(registryHandle, index, name, &nameSize, nullptr, &type,
                                           reinterpret_cast<LPBYTE>(data), &dataSize);
        if (!gaveEntry(GET_KEY_VALUES, code, L"Truncated name or value.", what)) {
            break;
        }
        const std::wstring valueName = name;
        std::wstring text;
        if (type == REG_SZ) {
            // An empty REG_SZ, 2 bytes long, keeps the empty text.
            if (dataSize >= SMALLEST_TEXT) {
                text = textOf(data);
            }
        } else if (type == REG_DWORD) {
            // The number is read by a second enumeration of the same index into a buffer of its
            // own size.
            text = std::to_wstring(enumerateNumber(index, what));
        }
        KREL_INTERNAL_TRACE(GET_KEY_VALUES, L"Key <%ls> Value <%ls> added.", valueName.c_str(),
                            text.c_str());
        values.emplace_back(valueName, text);
    }
    traceListedCount(GET_KEY_VALUES, values.size());
    return values;
}

// Reads the value at index again into a 4-byte int32_t. It relies on index naming the same value
// as in the call before; the name buffer is filled only because the call requires one.
int KrelRegistry::enumerateNumber(DWORD index, const std::wstring& what) {
    wchar_t name[NAME_CHARACTERS] = {};
    DWORD nameSize = NAME_CHARACTERS;
    int32_t number = 0;
    DWORD type = REG_NONE;
    DWORD size = sizeof number;
    const LSTATUS code = RegEnumValueW(registryHandle, index, name, &nameSize, nullptr, &type,
                                       reinterpret_cast<LPBYTE>(&number), &size);
    KREL_INTERNAL_TRACE(
        GET_KEY_VALUES,
        L"Is a number. RegEnumValueW return <%d> Number<%d> Value type <%d> Value size "
        L"<%d>.",
        code, number, asNumber(type), asNumber(size));
    convertWinErrToException(GET_KEY_VALUES, code, what);
    return number;
}

void KrelRegistry::convertWinErrToException(const wchar_t* function, long errorCode,
                                            const std::wstring& what) {
    // Success returns silently, which lets callers pass every status straight in.
    if (errorCode == ERROR_SUCCESS) {
        return;
    }
    const ErrorKind kind = kindOf(errorCode);
    const std::wstring description = ErrorUtils::getErrorDescription(static_cast<int>(errorCode));
    Singleton<KrelLoggerSTD>::getInstance().STD3000(function, what, kindText(kind), description);
    // A missing value in deleteValue, for instance, is logged as STD3000 and thrown as
    // KrelObjectNotFoundException with "what", then " Object not found: <", the system description
    // and ">.".
    throwKind(kind, what + L" " + kindText(kind) + L": <" + description + L">.");
}

void KrelRegistry::checkHKeyArg(const wchar_t* function, HKEY root) const {
    // Only null is refused; any other value goes on to the system.
    if (root == nullptr) {
        throwLogged<KrelIllegalArgumentException>(function, L"Registry handle is NULL.");
    }
}

void KrelRegistry::assertHandleIsOpen(const wchar_t* function) const {
    // Callers hold the lock, so the handle cannot close between this check and their use of it.
    if (registryHandle == nullptr) {
        throwLogged<KrelIllegalStateException>(function, L"Parent registry key is not open.");
    }
}

} // namespace krel_std
