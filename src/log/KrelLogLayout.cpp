/*
 * Turns a LogEvent into one text line, either as a wide string or as windows-1252 bytes. One
 * template, layOut, drives either writer through the same put, room and commit calls. The line
 * holds the time stamp, the priority name, the thread id in debug mode, the error id, the file
 * with its line number, the function in debug mode, and the message ending in a newline. finish()
 * comes last so that the writer's buffered rest reaches the output.
 */
#include "log/KrelLogLayout.h"

#include "log/AppenderWriteGuard.h"
#include "log/DecimalDigits.h"
#include "log/LineWriter.h"
#include "log/LocalTimeCache.h"
#include "log/LogEventPriorityName.h"
#include "log/Windows1252LineWriter.h"

namespace krel_std {

namespace {

using krel_std_internal::DECIMAL_ROOM;
using krel_std_internal::writeDecimal;

// Room that the fixed pieces of a line may ask for beyond its texts: the time stamp, the
// thread id, the line number and the separators.
constexpr size_t FIXED_PIECES_ROOM = 192;

// Writes `value` in lower-case hexadecimal and returns the end.
template <typename Char> Char* writeHex(Char* out, uint64_t value) {
    // The do-while writes one digit even for zero, so 0 gives "0". A 64-bit value needs at most 16
    // digits, which is the size of `reversed`.
    static const char digits[] = "0123456789abcdef";
    Char reversed[16];
    size_t count = 0;
    do {
        reversed[count++] = static_cast<Char>(digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (count > 0) {
        *out++ = reversed[--count];
    }
    return out;
}

// The pieces of a line, in the line's order, for a writer of wide characters (LineWriter) or
// of windows-1252 bytes (Windows1252LineWriter).

// The text up to the milliseconds is made once per second; milliseconds of a time made by the
// clock have exactly three digits.
template <typename Writer> void appendTimestamp(Writer& line, const LogEvent& event) {
    using krel_std_internal::LocalTimeCache;
    using Char = typename Writer::Char;
    Char* prefix = line.room(LocalTimeCache::STAMP_PREFIX_ROOM);
    const size_t length = LocalTimeCache::writeStampPrefix(event.time.time, prefix);
    // When the time cannot be converted, the whole stamp, milliseconds included, is left out and
    // the line starts with the priority name.
    if (length == 0) {
        return;
    }
    line.commit(prefix + length);
    const unsigned millis = event.time.millitm;
    // A time made by the clock never gets here. Any other value is written with at least three
    // digits, so 1234 becomes "1234 ", in the room that writeDecimal asks for.
    if (millis > 999) {
        line.commit(writeDecimal(line.room(DECIMAL_ROOM + 3), millis, 3));
        line.put(L' ');
        return;
    }
    // Example: 7 ms gives the digits 0, 0, 7 and a space, "007 ", so the priority name follows the
    // space.
    Char* out = line.room(4);
    out[0] = static_cast<Char>('0' + millis / 100);
    out[1] = static_cast<Char>('0' + millis / 10 % 10);
    out[2] = static_cast<Char>('0' + millis % 10);
    out[3] = static_cast<Char>(' ');
    line.commit(out + 4);
}

template <typename Writer> void appendThreadId(Writer& line, const LogEvent& event) {
    using Char = typename Writer::Char;
    if (event.threadId == LogEvent::NO_THREAD_ID) {
        return;
    }
    // Four characters for " [0x", up to 16 hex digits and "]"; thread id 0x1a2b writes "
    // [0x1a2b]".
    Char* out = line.room(4 + 16 + 1);
    *out++ = static_cast<Char>(' ');
    *out++ = static_cast<Char>('[');
    *out++ = static_cast<Char>('0');
    *out++ = static_cast<Char>('x');
    out = writeHex(out, event.threadId);
    *out++ = static_cast<Char>(']');
    line.commit(out);
}

template <typename Writer> void appendErrorId(Writer& line, const LogEvent& event) {
    if (!event.errorId.empty()) {
        line.put(L' ');
        line.put(event.errorId);
    }
}

template <typename Writer> void appendLineNumber(Writer& line, const LogEvent& event) {
    using Char = typename Writer::Char;
    if (event.line != 0) {
        Char* out = line.room(1 + DECIMAL_ROOM + 1 + 1);
        *out++ = static_cast<Char>('[');
        out = writeDecimal(out, event.line, 1);
        *out++ = static_cast<Char>(']');
        line.commit(out);
    }
}

template <typename Writer> void appendFileName(Writer& line, const LogEvent& event) {
    if (event.file.empty()) {
        return;
    }
    line.put(L' ');
    line.put(event.file);
    appendLineNumber(line, event);
}

template <typename Writer> void appendFunction(Writer& line, const LogEvent& event) {
    line.put(L' ');
    line.put(event.function);
    line.put(L':');
}

template <typename Writer> void appendMessage(Writer& line, const LogEvent& event) {
    line.put(L' ');
    line.put(event.message);
    // A message that already ends in a newline gets no second one; an empty message yields just
    // the space and a newline.
    if (event.message.empty() || event.message.back() != L'\n') {
        line.put(L'\n');
    }
}

template <typename Writer> void layOut(Writer& line, const LogEvent& event, bool debug) {
    appendTimestamp(line, event);
    line.put(krel_std_internal::logEventPriorityName(event.priority));
    if (debug) {
        appendThreadId(line, event);
    }
    appendErrorId(line, event);
    appendFileName(line, event);
    if (debug) {
        appendFunction(line, event);
    }
    appendMessage(line, event);
    line.finish();
}

} // namespace

KrelLogLayout::KrelLogLayout() : KrelLogLayout(false) {}

KrelLogLayout::KrelLogLayout(bool debug) : debug(debug) {}

KrelLogLayout::~KrelLogLayout() = default;

Configurable* KrelLogLayout::newInstance(const std::map<std::wstring, std::wstring>& properties) {
    const auto found = properties.find(L"debug");
    // Only the exact text "true" turns debug on; a missing key, "TRUE" or "1" leaves it off.
    return new KrelLogLayout(found != properties.end() && found->second == L"true");
}

std::wstring KrelLogLayout::getClassName() const {
    return L"krel_std.KrelLogLayout";
}

// Inside a logger's write the line is built in the logger's spare storage.
std::wstring KrelLogLayout::format(const LogEvent& event) {
    std::wstring line = krel_std_internal::AppenderWriteGuard::takeSpareLine();
    // A size guess so the string grows at most once in the usual case: 64 for the fixed pieces,
    // plus each text that will be put, with the function counted only in debug mode.
    const size_t needed = 64 + event.errorId.size() + event.file.size() + event.message.size() +
                          (debug ? event.function.size() : 0);
    if (line.capacity() < needed) {
        line.reserve(needed);
    }
    krel_std_internal::LineWriter writer(line);
    layOut(writer, event, debug);
    return line;
}

void KrelLogLayout::formatWindows1252(const LogEvent& event, std::string& bytes) const {
    // An upper bound handed to the byte writer: FIXED_PIECES_ROOM for the fixed pieces, plus every
    // text's length, with the function counted even when debug leaves it out.
    const size_t bound =
        FIXED_PIECES_ROOM + krel_std_internal::logEventPriorityName(event.priority).size() +
        event.errorId.size() + event.file.size() + event.function.size() + event.message.size();
    krel_std_internal::Windows1252LineWriter writer(bytes, bound);
    layOut(writer, event, debug);
}

} // namespace krel_std
