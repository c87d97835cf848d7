/*
 * Checks the line KrelLogLayout writes for one log event: the local date and time with
 * milliseconds, the priority, error id, file with line, and message. In debug mode the thread id
 * and function are added. Each test builds a layout from a prototype through newInstance with a
 * debug property, formats an event at a fixed second, and compares the whole line; pinning the
 * zone to UTC makes the time part predictable. formatWindows1252 is held to the wide line: the
 * same pieces as single bytes, a question mark for characters the code page lacks, and an end at
 * the first NUL.
 */
#include "log/KrelLogLayout.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <memory>

#include "support/UtcZoneTest.h"

using namespace krel_std;

namespace {

// Lines are written in local time; the tests pin the zone to UTC.
class KrelLogLayoutTest : public krel_test::UtcZoneTest {
protected:
    // 2009-03-05 14:07:09.042 UTC.
    static LogEvent event(LogEventPriority priority, const std::wstring& message) {
        LogEvent result(priority);
        result.time.time = 1236262029;
        result.time.millitm = 42;
        result.message = message;
        // A line of 0 makes the file print without a bracketed number, as
        // FileLineIsWrittenUnlessZero shows.
        result.line = 0;
        return result;
    }

    // Builds a fresh layout for each call. The dynamic_cast to a reference throws std::bad_cast if
    // newInstance made some other type.
    static std::wstring format(const LogEvent& e, bool debug) {
        KrelLogLayout prototype;
        std::unique_ptr<Configurable> made(
            prototype.newInstance({{L"debug", debug ? L"true" : L"false"}}));
        return dynamic_cast<KrelLogLayout&>(*made).format(e);
    }

    static std::string formatBytes(const LogEvent& e, bool debug) {
        KrelLogLayout prototype;
        std::unique_ptr<Configurable> made(
            prototype.newInstance({{L"debug", debug ? L"true" : L"false"}}));
        // The string starts with leftover text, so the test shows that formatWindows1252 replaces
        // the string's content rather than appending to it.
        std::string bytes = "left over from an earlier line";
        dynamic_cast<KrelLogLayout&>(*made).formatWindows1252(e, bytes);
        return bytes;
    }

    // An event with every piece of the debug layout.
    static LogEvent fullEvent(const std::wstring& message) {
        LogEvent e = event(ERROR, message);
        // The id needs more than 32 bits, so an id cut down to 32 bits would show in the line.
        e.threadId = 0xFFFFFFFFFull;
        e.errorId = L"E12";
        e.file = L"Main.cpp";
        e.line = 9;
        e.function = L"Main::run";
        return e;
    }
};

TEST_F(KrelLogLayoutTest, PlainLineHasTimestampPriorityAndMessage) {
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO Started\n", format(event(INFO, L"Started"), false));
}

TEST_F(KrelLogLayoutTest, NumberedMessageCarriesItsErrorId) {
    LogEvent e = event(INFO, L"Maximum file size changed to: <2097152>.");
    e.errorId = L"STD0009";
    e.function = L"RollingFileAppender::setProperty";
    e.threadId = 0x1a4;
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO STD0009 Maximum file size changed to: <2097152>.\n",
              format(e, false));
}

TEST_F(KrelLogLayoutTest, DebugModeAddsThreadIdAndFunction) {
    LogEvent e = event(DEBUG, L"Begin.");
    e.threadId = 0x1a4;
    e.file = L"Foo.txt";
    e.line = 120;
    e.function = L"krel_std::Foo::bar";
    EXPECT_EQ(L"2009-03-05 14:07:09:042 DEBUG [0x1a4] Foo.txt[120] krel_std::Foo::bar: Begin.\n",
              format(e, true));
}

TEST_F(KrelLogLayoutTest, DebugModeWritesEveryPieceInOrder) {
    LogEvent e = event(ERROR, L"failed");
    e.threadId = 0xFFFFFFFFFull;
    e.errorId = L"E12";
    e.file = L"Main.cpp";
    e.line = 9;
    e.function = L"Main::run";
    EXPECT_EQ(L"2009-03-05 14:07:09:042 ERROR [0xfffffffff] E12 Main.cpp[9] Main::run: failed\n",
              format(e, true));
}

// Only the thread id an event is constructed with leaves the bracket out. An id set to 0 is still
// written as [0x0], and an empty function still leaves ": ".
TEST_F(KrelLogLayoutTest, ThreadIdIsLeftOutOnlyWhenAbsent) {
    LogEvent e = event(INFO, L"m");
    e.function = L"f";
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO f: m\n", format(e, true));
    e.threadId = 0;
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO [0x0] f: m\n", format(e, true));
    e.function.clear();
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO [0x0] : m\n", format(e, true));
}

TEST_F(KrelLogLayoutTest, FileLineIsWrittenUnlessZero) {
    LogEvent e = event(INFO, L"m");
    e.file = L"Foo.cpp";
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO Foo.cpp m\n", format(e, false));

    LogEvent defaulted;
    defaulted.time = e.time;
    defaulted.file = L"Foo.cpp";
    defaulted.message = L"m";
    EXPECT_EQ(L"2009-03-05 14:07:09:042 DUMP Foo.cpp[4294967295] m\n", format(defaulted, false));
}

// A line feed is added only when the message lacks one. A carriage return in the message is left
// as it is.
TEST_F(KrelLogLayoutTest, LineEndsInExactlyOneLineFeedAndNeverGainsACarriageReturn) {
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO m\n", format(event(INFO, L"m\n"), false));
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO m\r\n", format(event(INFO, L"m\r\n"), false));
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO \n", format(event(INFO, L""), false));
}

// TRUE, 1 and " true" all leave debug mode off, so thread id 1 never appears. The unconfigured
// prototype formats without debug as well.
TEST_F(KrelLogLayoutTest, OnlyTheExactTextTrueTurnsDebugModeOn) {
    KrelLogLayout prototype;
    LogEvent e = event(INFO, L"m");
    e.threadId = 1;
    for (const wchar_t* value : {L"TRUE", L"1", L" true"}) {
        std::unique_ptr<Configurable> made(prototype.newInstance({{L"debug", value}}));
        EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO m\n",
                  dynamic_cast<KrelLogLayout&>(*made).format(e))
            << value;
    }
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO m\n", prototype.format(e));
    EXPECT_EQ(L"krel_std.KrelLogLayout", prototype.getClassName());
}

// The local time of a second is kept between events; a zone changed meanwhile must still count.
TEST_F(KrelLogLayoutTest, ZoneChangedWithinTheSameSecondIsFollowed) {
    const LogEvent e = event(INFO, L"m");
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO m\n", format(e, false));
    // In the POSIX TZ form a negative offset lies east of UTC, so XYZ-2 moves the hour from 14 to
    // 16 for the same event.
    setZone("XYZ-2");
    EXPECT_EQ(L"2009-03-05 16:07:09:042 INFO m\n", format(e, false));
}

// The milliseconds are padded to three digits, yet 1234 keeps all four. The largest thread id is
// written in full as 16 hex digits.
TEST_F(KrelLogLayoutTest, NumbersKeepTheirMinimumWidthsAndNeverLoseDigits) {
    LogEvent e = event(INFO, L"m");
    e.time.millitm = 7;
    EXPECT_EQ(L"2009-03-05 14:07:09:007 INFO m\n", format(e, false));
    e.time.millitm = 1234;
    EXPECT_EQ(L"2009-03-05 14:07:09:1234 INFO m\n", format(e, false));

    LogEvent early = event(INFO, L"m");
    early.time.time = -30627460793; // 0999-06-15 12:00:07 UTC: the year has no padding
    EXPECT_EQ(L"999-06-15 12:00:07:042 INFO m\n", format(early, false));

    e.time.millitm = 42;
    e.threadId = 0xFFFFFFFFFFFFFFFFull;
    e.function = L"f";
    EXPECT_EQ(L"2009-03-05 14:07:09:042 INFO [0xffffffffffffffff] f: m\n", format(e, true));
}

// One thread's events keep the text of their second between calls: each event must still
// show its own second and millisecond, forwards, backwards and across a day.
TEST_F(KrelLogLayoutTest, EachLineShowsItsOwnSecondAndMillisecond) {
    // The steps move forward within a second, into the next second, back again, and across
    // midnight. Text kept from an earlier event would therefore show in a later line.
    LogEvent e = event(INFO, L"m");
    const struct {
        int64_t time;
        uint16_t millis;
        const wchar_t* line;
    } steps[] = {
        {1236262029, 42, L"2009-03-05 14:07:09:042 INFO m\n"},
        {1236262029, 43, L"2009-03-05 14:07:09:043 INFO m\n"},
        {1236262029, 999, L"2009-03-05 14:07:09:999 INFO m\n"},
        {1236262030, 0, L"2009-03-05 14:07:10:000 INFO m\n"},
        {1236262029, 5, L"2009-03-05 14:07:09:005 INFO m\n"},
        {1236297599, 120, L"2009-03-05 23:59:59:120 INFO m\n"},
        {1236297600, 120, L"2009-03-06 00:00:00:120 INFO m\n"},
    };
    for (const auto& step : steps) {
        e.time.time = step.time;
        e.time.millitm = step.millis;
        EXPECT_EQ(step.line, format(e, false)) << step.time << "." << step.millis;
    }
}

TEST_F(KrelLogLayoutTest, TimeThatCannotBeConvertedIsLeftOut) {
    LogEvent e = event(WARN, L"m");
    // INT64_MAX seconds cannot become a calendar time, so the line starts directly at the
    // priority.
    e.time.time = INT64_MAX;
    EXPECT_EQ(L"WARN m\n", format(e, false));
}

TEST_F(KrelLogLayoutTest, BytesHoldEveryPieceOfTheWideLine) {
    EXPECT_EQ("2009-03-05 14:07:09:042 ERROR [0xfffffffff] E12 Main.cpp[9] Main::run: failed\n",
              formatBytes(fullEvent(L"failed"), true));
    EXPECT_EQ("2009-03-05 14:07:09:042 ERROR E12 Main.cpp[9] failed\n",
              formatBytes(fullEvent(L"failed"), false));
}

TEST_F(KrelLogLayoutTest, BytesAreWindows1252WithAQuestionMarkForOtherCharacters) {
    // é and € exist in Windows-1252 and become single bytes, while Ł and 一 do not and become '?'.
    // The file name tests the same mapping outside the message.
    LogEvent e = fullEvent(std::wstring(40, L'a') + L"caf\u00e9 \u20ac \u4e00");
    e.file = L"F\u00fc\u0141.cpp";
    EXPECT_EQ("2009-03-05 14:07:09:042 ERROR E12 F\xfc?.cpp[9] " + std::string(40, 'a') +
                  "caf\xe9 \x80 ?\n",
              formatBytes(e, false));
}

TEST_F(KrelLogLayoutTest, BytesEndAtTheFirstNulWhereverItIs) {
    // The message stops at its NUL and no line feed follows. A NUL in the file name ends the bytes
    // even before the message.
    EXPECT_EQ("2009-03-05 14:07:09:042 ERROR [0xfffffffff] E12 Main.cpp[9] Main::run: caf\xe9",
              formatBytes(fullEvent(std::wstring(L"caf\u00e9\0lost", 9)), true));
    LogEvent e = fullEvent(L"kept out");
    e.file = std::wstring(L"Ma\0in.cpp", 9);
    EXPECT_EQ("2009-03-05 14:07:09:042 ERROR [0xfffffffff] E12 Ma", formatBytes(e, true));
}

TEST_F(KrelLogLayoutTest, BytesOfALongLineMatchTheWideLineNarrowed) {
    std::wstring message;
    // 300 pieces make a long line. Below, é and € map to their single bytes and every other
    // character, all ASCII here, to its low byte; the result must equal the layout's own bytes.
    for (int piece = 0; piece < 300; ++piece) {
        message += piece % 7 == 0 ? L"\u00e9\u20ac" : L"text ";
    }
    const LogEvent e = fullEvent(message);
    const std::wstring wide = format(e, true);
    std::string narrowed;
    for (const wchar_t character : wide) {
        narrowed += character == L'\u00e9'   ? '\xe9'
                    : character == L'\u20ac' ? '\x80'
                                             : char(character);
    }
    EXPECT_EQ(narrowed, formatBytes(e, true));
}

} // namespace
