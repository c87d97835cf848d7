/*
 * Implements a fixed-capacity byte buffer. It reads and writes single bytes, 16-, 32- and 64-bit
 * unsigned values, byte and wide-character runs, and whole other buffers, in big- or little-endian
 * order. Relative operations work at the current position and advance it; absolute ones take an
 * index and leave the position alone. Each get and put first checks its bounds through ErrorUtils,
 * and a failed relative check becomes an underflow on reads or an overflow on writes, so the
 * position moves only after the data has been checked. The storage is one zero-filled array that
 * the buffer owns and frees.
 */
#include "base/ByteBuffer.h"

#include <cstdint>
#include <cstring>
#include <sstream>

#include "base/ByteArray.h"
#include "base/ErrorUtils.h"
#include "exception/KrelBufferOverflowException.h"
#include "exception/KrelBufferUnderflowException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/ThrowLogged.h"
#include "system/KrelSystem.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

// Used when the capacity property is absent, or when it does not parse as a non-negative number.
const long DEFAULT_MAXIMUM_CAPACITY = 1000000000L;
const wchar_t* const MAXIMUM_CAPACITY_PROPERTY = L"ByteBuffer maximum capacity";

// Message of the overflow that checkRemainingForWrite raises; the reads use belowWidth or
// BELOW_DESIRED_LENGTH instead.
const std::wstring INSUFFICIENT_SPACE = L"Insufficient space in buffer to add input";
const std::wstring BELOW_DESIRED_LENGTH = L"Remaining data length is below desired length";

// A maximum that is not a non-negative decimal number falls back to the default; one beyond
// the 32-bit capacity field is cut to it.
long parseMaximumCapacity(const std::wstring& text) {
    // The stream stops at the first character that cannot belong to a number, so "12abc" gives 12,
    // while "abc" and "-3" give the default and "5000000000" gives INT32_MAX.
    std::wistringstream stream(text);
    long long value = 0;
    if (!(stream >> value) || value < 0) {
        return DEFAULT_MAXIMUM_CAPACITY;
    }
    return static_cast<long>(value > INT32_MAX ? INT32_MAX : value);
}

// The bytes that `length` wide characters take, for the message of a failed check. The
// comparison itself is made in characters, as `length` twice over may not fit in a long.
unsigned long long wideBytes(long length) {
    return static_cast<unsigned long long>(length) * ByteBuffer::SHORT_BYTES;
}

// A width of 4, for example, gives "Remaining data length is below 4".
std::wstring belowWidth(int width) {
    return L"Remaining data length is below " + std::to_wstring(width);
}

} // namespace

// The trailing () zero-fills the storage. allocate keeps size within getMaximumCapacity, which the
// parser caps at INT32_MAX, so the cast to the 32-bit capacity keeps the value. The limit starts
// at the full capacity.
ByteBuffer::ByteBuffer(long size) : order(ENDIAN_BIG), storage(new char[size]()) {
    capacity = static_cast<int32_t>(size);
    limit = capacity;
}

// The buffer owns its storage, so any pointer obtained from array() is invalid once the buffer is
// destroyed.
ByteBuffer::~ByteBuffer() {
    delete[] storage;
}

long ByteBuffer::getMaximumCapacity() {
    // A function-local static, so the property is read and parsed once, on the first call; later
    // changes to the property have no effect.
    static const long maximum = parseMaximumCapacity(KrelSystem::getInstance().getProperty(
        MAXIMUM_CAPACITY_PROPERTY, std::to_wstring(DEFAULT_MAXIMUM_CAPACITY)));
    return maximum;
}

boost::shared_ptr<ByteBuffer> ByteBuffer::allocate(long capacity) {
    // The capacity is checked against 0 and the maximum before any memory is allocated; the shared
    // pointer owns the new buffer.
    ErrorUtils::isOutsideRangeEx(capacity, 0L, getMaximumCapacity(),
                                 L"krel_std::ByteBuffer::allocate", L"Capacity");
    return boost::shared_ptr<ByteBuffer>(new ByteBuffer(capacity));
}

Endian ByteBuffer::getOrder() const {
    return order;
}

void ByteBuffer::setOrder(Endian newOrder) {
    // Only the two known orders are accepted, since readValue and writeValue treat every order
    // other than big as little-endian.
    if (newOrder != ENDIAN_BIG && newOrder != ENDIAN_LITTLE) {
        throwLogged<KrelIllegalArgumentException>(
            L"krel_std::ByteBuffer::setOrder",
            L"Order value " + std::to_wstring(static_cast<int>(newOrder)) + L" is invalid.");
    }
    order = newOrder;
}

// The storage stays owned by the buffer, and writes through this pointer are not checked against
// the limit or the position.
char* ByteBuffer::array() {
    return storage;
}

std::wstring ByteBuffer::toString() const {
    return L"ByteBuffer{" + Buffer::toString() + L",order=" +
           std::to_wstring(static_cast<int>(order)) + L"}";
}

void ByteBuffer::checkIndex(long index, int width, const wchar_t* context) const {
    // The upper bound is limit minus width, so the whole value fits: with limit 10 and width 4 the
    // bound is 6, and a value starting at 6 occupies bytes 6 to 9.
    ErrorUtils::isOutsideRangeEx(index, 0L, static_cast<long>(limit) - width, context, L"Index");
}

void ByteBuffer::checkRemainingForRead(unsigned long long bytes, const wchar_t* context,
                                       const std::wstring& message) {
    // The argument error from the remaining-length check is rethrown as an underflow, built from
    // the caller's message and the caught exception.
    try {
        ErrorUtils::isBelowMinimumEx(static_cast<unsigned long long>(remaining()), bytes, context,
                                     L"Remaining data length");
    } catch (const KrelIllegalArgumentException& e) {
        throw KrelBufferUnderflowException(message, e);
    }
}

void ByteBuffer::checkRemainingForWrite(unsigned long long bytes, const wchar_t* context) {
    // The same check as for reads, but a shortfall becomes an overflow with the fixed
    // INSUFFICIENT_SPACE message.
    try {
        ErrorUtils::isBelowMinimumEx(static_cast<unsigned long long>(remaining()), bytes, context,
                                     L"Remaining data length");
    } catch (const KrelIllegalArgumentException& e) {
        throw KrelBufferOverflowException(INSUFFICIENT_SPACE, e);
    }
}

// Values are kept in the buffer's byte order whatever the machine's: big-endian puts the most
// significant byte first.
unsigned long long ByteBuffer::readValue(long index, int width) const {
    // Bytes 0x12 0x34 read as 0x1234 in big-endian order (byte 0 is shifted in first) and as
    // 0x3412 in little-endian order (byte 1 first).
    unsigned long long value = 0;
    for (int i = 0; i < width; ++i) {
        const int at = order == ENDIAN_BIG ? i : width - 1 - i;
        value = (value << 8) | static_cast<unsigned char>(storage[index + at]);
    }
    return value;
}

void ByteBuffer::writeValue(long index, int width, unsigned long long value) {
    // The low byte of value is taken on each pass, starting with the last offset. For 0x1234,
    // big-endian stores 0x34 at offset 1 and then 0x12 at offset 0; little-endian stores 0x34 at
    // offset 0 and then 0x12 at offset 1.
    for (int i = width - 1; i >= 0; --i) {
        const int at = order == ENDIAN_BIG ? i : width - 1 - i;
        storage[index + at] = static_cast<char>(value & 0xFFu);
        value >>= 8;
    }
}

char ByteBuffer::get() {
    try {
        // The position must be at most limit - 1; with limit 0 the bound is -1 and every call
        // fails. The byte is read before the position is incremented.
        ErrorUtils::isAboveMaximumEx(static_cast<long>(position), static_cast<long>(limit) - 1,
                                     L"krel_std::ByteBuffer::get", L"Position");
    } catch (const KrelIllegalArgumentException& e) {
        throw KrelBufferUnderflowException(L"Position is above limit", e);
    }
    return storage[position++];
}

void ByteBuffer::put(char value) {
    try {
        // Uses the same bound as get, but reports the failure as an overflow.
        ErrorUtils::isAboveMaximumEx(static_cast<long>(position), static_cast<long>(limit) - 1,
                                     L"krel_std::ByteBuffer::put", L"Position");
    } catch (const KrelIllegalArgumentException& e) {
        throw KrelBufferOverflowException(L"Buffer has reached limit", e);
    }
    storage[position++] = value;
}

unsigned short ByteBuffer::getShort() {
    // The check runs before anything is read, so a failed call leaves the position unchanged; the
    // position advances by two bytes only after a successful read.
    checkRemainingForRead(SHORT_BYTES, L"krel_std::ByteBuffer::getShort", belowWidth(SHORT_BYTES));
    const unsigned short value = static_cast<unsigned short>(readValue(position, SHORT_BYTES));
    position += SHORT_BYTES;
    return value;
}

unsigned int ByteBuffer::getInt() {
    checkRemainingForRead(INT_BYTES, L"krel_std::ByteBuffer::getInt", belowWidth(INT_BYTES));
    const unsigned int value = static_cast<unsigned int>(readValue(position, INT_BYTES));
    position += INT_BYTES;
    return value;
}

unsigned long long ByteBuffer::getLongLong() {
    checkRemainingForRead(LONG_LONG_BYTES, L"krel_std::ByteBuffer::getLongLong",
                          belowWidth(LONG_LONG_BYTES));
    const unsigned long long value = readValue(position, LONG_LONG_BYTES);
    position += LONG_LONG_BYTES;
    return value;
}

void ByteBuffer::putShort(unsigned short value) {
    // As with the reads, the position advances only after the check and the write succeed.
    checkRemainingForWrite(SHORT_BYTES, L"krel_std::ByteBuffer::putShort");
    writeValue(position, SHORT_BYTES, value);
    position += SHORT_BYTES;
}

void ByteBuffer::putInt(unsigned int value) {
    checkRemainingForWrite(INT_BYTES, L"krel_std::ByteBuffer::putInt");
    writeValue(position, INT_BYTES, value);
    position += INT_BYTES;
}

void ByteBuffer::putLongLong(unsigned long long value) {
    checkRemainingForWrite(LONG_LONG_BYTES, L"krel_std::ByteBuffer::putLongLong");
    writeValue(position, LONG_LONG_BYTES, value);
    position += LONG_LONG_BYTES;
}

char ByteBuffer::get(long index) {
    // Absolute accesses check only the index against the limit (not the capacity) and leave the
    // position untouched.
    checkIndex(index, 1, L"krel_std::ByteBuffer::get");
    return storage[index];
}

void ByteBuffer::put(long index, char value) {
    checkIndex(index, 1, L"krel_std::ByteBuffer::put");
    storage[index] = value;
}

unsigned short ByteBuffer::getShort(long index) {
    checkIndex(index, SHORT_BYTES, L"krel_std::ByteBuffer::getShort");
    return static_cast<unsigned short>(readValue(index, SHORT_BYTES));
}

void ByteBuffer::putShort(long index, unsigned short value) {
    checkIndex(index, SHORT_BYTES, L"krel_std::ByteBuffer::putShort");
    writeValue(index, SHORT_BYTES, value);
}

unsigned int ByteBuffer::getInt(long index) {
    checkIndex(index, INT_BYTES, L"krel_std::ByteBuffer::getInt");
    return static_cast<unsigned int>(readValue(index, INT_BYTES));
}

void ByteBuffer::putInt(long index, unsigned int value) {
    checkIndex(index, INT_BYTES, L"krel_std::ByteBuffer::putInt");
    writeValue(index, INT_BYTES, value);
}

unsigned long long ByteBuffer::getLongLong(long index) {
    checkIndex(index, LONG_LONG_BYTES, L"krel_std::ByteBuffer::getLongLong");
    return readValue(index, LONG_LONG_BYTES);
}

void ByteBuffer::putLongLong(long index, unsigned long long value) {
    checkIndex(index, LONG_LONG_BYTES, L"krel_std::ByteBuffer::putLongLong");
    writeValue(index, LONG_LONG_BYTES, value);
}

void ByteBuffer::checkBulkArguments(const void* array, long size, long offset, long length,
                                    const wchar_t* context, const std::wstring& arrayName) const {
    // The checks run in this order: null array, negative size, negative offset, negative length,
    // offset past size, then length beyond the space after offset. Size 10, offset 4 and length 7
    // pass every check but the last, since only 6 elements follow the offset.
    ErrorUtils::isNullEx(array, context, arrayName);
    ErrorUtils::isBelowMinimumEx(size, 0L, context, L"Size");
    ErrorUtils::isBelowMinimumEx(offset, 0L, context, L"Offset");
    ErrorUtils::isBelowMinimumEx(length, 0L, context, L"Length");
    ErrorUtils::isBelowMinimumEx(size, offset, context, L"Size");
    ErrorUtils::isBelowMinimumEx(size - offset, length, context, L"Buffer size");
}

void ByteBuffer::get(char* destination, long size, long offset, long length) {
    const wchar_t* context = L"krel_std::ByteBuffer::get";
    checkBulkArguments(destination, size, offset, length, context, L"Destination buffer");
    // The remaining check comes after the argument checks and before the copy, so nothing moves on
    // failure. Because length is no more than remaining(), the cast to int32_t keeps its value.
    checkRemainingForRead(length, context, BELOW_DESIRED_LENGTH);
    std::memcpy(destination + offset, storage + position, static_cast<size_t>(length));
    position += static_cast<int32_t>(length);
}

void ByteBuffer::get(wchar_t* destination, long size, long offset, long length) {
    const wchar_t* context = L"krel_std::ByteBuffer::get";
    checkBulkArguments(destination, size, offset, length, context, L"Destination buffer");
    // Each wide character takes two bytes. Dividing rather than multiplying cannot overflow, and
    // the byte check runs only when the characters cannot fit, where it throws: with 5 bytes
    // remaining, 2 characters pass (2 > 2 is false), while 3 characters compare 6 bytes against 5
    // and fail.
    if (length > remaining() / SHORT_BYTES) {
        checkRemainingForRead(wideBytes(length), context, BELOW_DESIRED_LENGTH);
    }
    for (long i = 0; i < length; ++i) {
        // Each two-byte unit is read in the buffer's order and widened to one wchar_t.
        destination[offset + i] = static_cast<wchar_t>(readValue(position, SHORT_BYTES));
        position += SHORT_BYTES;
    }
}

void ByteBuffer::put(const char* source, long size, long offset, long length) {
    const wchar_t* context = L"krel_std::ByteBuffer::put";
    checkBulkArguments(source, size, offset, length, context, L"Source buffer");
    // The space check precedes the copy, so a failed put writes nothing.
    checkRemainingForWrite(length, context);
    std::memcpy(storage + position, source + offset, static_cast<size_t>(length));
    position += static_cast<int32_t>(length);
}

// Each wide character travels as one UTF-16 unit; one that needs two units becomes U+FFFD.
void ByteBuffer::put(const wchar_t* source, long size, long offset, long length) {
    const wchar_t* context = L"krel_std::ByteBuffer::put";
    checkBulkArguments(source, size, offset, length, context, L"Source buffer");
    // The same divide-first test as the wide get, so a run that cannot fit is rejected before any
    // character is written.
    if (length > remaining() / SHORT_BYTES) {
        checkRemainingForWrite(wideBytes(length), context);
    }
    for (long i = 0; i < length; ++i) {
        const uint32_t character = static_cast<uint32_t>(source[offset + i]);
        writeValue(position, SHORT_BYTES, character > 0xFFFFu ? 0xFFFDu : character);
        position += SHORT_BYTES;
    }
}

// The two-argument forms treat the whole array of length elements as the range, starting at offset
// 0.
void ByteBuffer::get(char* destination, long length) {
    get(destination, length, 0, length);
}

void ByteBuffer::get(wchar_t* destination, long length) {
    get(destination, length, 0, length);
}

void ByteBuffer::put(const char* source, long length) {
    put(source, length, 0, length);
}

void ByteBuffer::put(const wchar_t* source, long length) {
    put(source, length, 0, length);
}

boost::shared_ptr<ByteArray> ByteBuffer::getByteArray(long length) {
    const wchar_t* context = L"krel_std::ByteBuffer::getByteArray";
    // A negative length is rejected here, before the remaining check, which compares as unsigned.
    ErrorUtils::isBelowMinimumEx(length, 0L, context, L"Length");
    checkRemainingForRead(length, context, BELOW_DESIRED_LENGTH);
    // The array is built from the bytes at the current position, before the position is advanced
    // past them.
    boost::shared_ptr<ByteArray> bytes(new ByteArray(storage + position, length));
    position += static_cast<int32_t>(length);
    return bytes;
}

void ByteBuffer::put(ByteBuffer& source) {
    const wchar_t* context = L"krel_std::ByteBuffer::put";
    // Putting a buffer into itself is refused outright.
    if (&source == this) {
        throwLogged<KrelIllegalArgumentException>(context,
                                                  L"Attempting to put to same buffer as source.");
    }
    // Either all of the source's remaining bytes are moved or none are: if they do not fit, the
    // overflow is thrown before the copy and neither position changes.
    const long count = source.remaining();
    try {
        ErrorUtils::isBelowMinimumEx(remaining(), count, context, L"Remaining data length");
    } catch (const KrelIllegalArgumentException& e) {
        throw KrelBufferOverflowException(L"Remaining data length is below input buffer size", e);
    }
    std::memcpy(storage + position, source.storage + source.position, static_cast<size_t>(count));
    // Both positions advance by the same count, so the source's remaining bytes count as consumed.
    position += static_cast<int32_t>(count);
    source.position += static_cast<int32_t>(count);
}

} // namespace krel_std
