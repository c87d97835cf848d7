/*
 * Holds the settings a serializer writes with: the charset, the line separator, and whether to
 * write a UTF-8 and a UTF-16 byte-order mark. Every member is read and set under the object's
 * mutex. A charset is checked with EncodingUtils::isValidCharacterSet before it is stored; an
 * invalid one throws KrelIllegalArgumentException and leaves the old charset in place.
 */
#include "config/ConfigurationSerializer.h"

#include "base/EncodingUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelIllegalArgumentException.h"

namespace krel_std {

namespace {

typedef std::lock_guard<std::mutex> MutexLock;

} // namespace

ConfigurationSerializer::ConfigurationSerializer(const std::wstring& newCharset)
    : charset(checkedCharset(newCharset)) {}

ConfigurationSerializer::ConfigurationSerializer(const ConfigurationSerializer& other)
    : Object(other) {
    // Only the source's mutex is taken; the new object cannot yet be reached by another thread.
    MutexLock guard(other.mutex);
    charset = other.charset;
    lineSeparator = other.lineSeparator;
    byteOrderMark = other.byteOrderMark;
    utf16ByteOrderMark = other.utf16ByteOrderMark;
}

ConfigurationSerializer& ConfigurationSerializer::operator=(const ConfigurationSerializer& other) {
    if (&other != this) {
        // The source's values are read through its getters, each taking the source's lock in turn,
        // before this object's lock is taken. No two locks are held together, so two objects
        // assigned to each other at the same time do not wait on each other.
        const std::wstring otherCharset = other.getCharset();
        const std::wstring otherSeparator = other.getLineSeparator();
        const bool otherByteOrderMark = other.getByteOrderMark();
        const bool otherUtf16ByteOrderMark = other.getUtf16ByteOrderMark();
        MutexLock guard(mutex);
        charset = otherCharset;
        lineSeparator = otherSeparator;
        byteOrderMark = otherByteOrderMark;
        utf16ByteOrderMark = otherUtf16ByteOrderMark;
    }
    return *this;
}

ConfigurationSerializer::~ConfigurationSerializer() {}

std::wstring ConfigurationSerializer::toString() const {
    return L"ConfigurationSerializer{charset='" + getCharset() + L"'}";
}

std::wstring ConfigurationSerializer::getLineSeparator() const {
    MutexLock guard(mutex);
    return lineSeparator;
}

void ConfigurationSerializer::setLineSeparator(const std::wstring& separator) {
    MutexLock guard(mutex);
    lineSeparator = separator;
}

std::wstring ConfigurationSerializer::getLineSeparatorOr(const std::wstring& fallback) {
    MutexLock guard(mutex);
    // An empty separator means none was set or read. The fallback is then stored, so later calls
    // and getLineSeparator answer the same one.
    if (lineSeparator.empty()) {
        lineSeparator = fallback;
    }
    return lineSeparator;
}

bool ConfigurationSerializer::getByteOrderMark() const {
    MutexLock guard(mutex);
    return byteOrderMark;
}

void ConfigurationSerializer::setByteOrderMark(bool written) {
    MutexLock guard(mutex);
    byteOrderMark = written;
}

bool ConfigurationSerializer::getUtf16ByteOrderMark() const {
    MutexLock guard(mutex);
    return utf16ByteOrderMark;
}

void ConfigurationSerializer::setUtf16ByteOrderMark(bool written) {
    MutexLock guard(mutex);
    utf16ByteOrderMark = written;
}

std::wstring ConfigurationSerializer::getCharset() const {
    MutexLock guard(mutex);
    return charset;
}

void ConfigurationSerializer::setCharset(const std::wstring& newCharset) {
    // Checked before the lock is taken, so a refused charset throws with no lock held and the
    // stored charset unchanged.
    const std::wstring checked = checkedCharset(newCharset);
    MutexLock guard(mutex);
    charset = checked;
}

std::wstring ConfigurationSerializer::checkedCharset(const std::wstring& charset) {
    if (!EncodingUtils::isValidCharacterSet(charset)) {
        const std::wstring message = L"Charset " + charset + L" is invalid.";
        KREL_INTERNAL_DEBUG(L"krel_std::ConfigurationSerializer::setCharset", L"%ls",
                            message.c_str());
        throw KrelIllegalArgumentException(message);
    }
    return charset;
}

} // namespace krel_std
