/*
 * Checks what the static log does before anything initialises it. Every line goes to the debugger
 * output held by the fixture's capture: INFO and above as "PRIORITY : message", DEBUG and below as
 * "file[line] : message", with the threshold at DEBUG. It also covers the scope tracer, the
 * internal debug writer and ContextLogMessage in that state. The free helpers that cut a path to
 * its base name and convert priorities to and from text are tested here too.
 */
#include <cstdlib>
#include <gtest/gtest.h>

#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "log/ContextLogMessage.h"
#include "log/StaticLog.h"
#include "support/DebugOutputCapture.h"

using namespace krel_std;

namespace {

// Each test gets a fresh capture of the debugger output; lines() and all() read what has been
// written since.
class UninitialisedStaticLog : public ::testing::Test {
protected:
    krel_test::DebugOutputCapture output;
};

} // namespace

TEST_F(UninitialisedStaticLog, WritesInfoAndAboveAsPriorityAndMessage) {
    StaticLog::log(INFO, L"f", L"Started", L"M", L"", 1, L"Main", 12);
    StaticLog::log(FATAL, L"f", L"Stopped", L"M", L"", 1, L"Main", 12);
    EXPECT_EQ(output.all(), L"INFO : Started\nFATAL : Stopped\n");
}

TEST_F(UninitialisedStaticLog, WritesDebugAndBelowAsFileLineAndMessage) {
    StaticLog::log(DEBUG, L"f", L"m", L"M", L"", 1, L"Main", 12);
    EXPECT_EQ(output.all(), L"Main[12] : m\n");
}

// A message that already ends in a newline gets no second one.
TEST_F(UninitialisedStaticLog, AddsNoSecondLineFeed) {
    StaticLog::log(WARN, L"f", L"done\n", L"M", L"", 1, L"Main", 1);
    EXPECT_EQ(output.all(), L"WARN : done\n");
}

TEST_F(UninitialisedStaticLog, WritesPercentSignsInMessagesUnchanged) {
    // The message is written as it is and is never used as a format, so its percent sequences
    // survive.
    StaticLog::log(ERROR, L"f", L"100%ls %d", L"M", L"", 1, L"Main", 1);
    EXPECT_EQ(output.all(), L"ERROR : 100%ls %d\n");
}

TEST_F(UninitialisedStaticLog, IsHeardOnlyThroughTheDebuggerOutput) {
    EXPECT_TRUE(StaticLog::isOutputHeard());
    // With the output hook removed, the output counts as heard only when KREL_DEBUG_OUTPUT is set
    // in the environment.
    krel_platform::setDebugOutputHookForTesting(nullptr);
    EXPECT_EQ(std::getenv("KREL_DEBUG_OUTPUT") != nullptr, StaticLog::isOutputHeard());
}

TEST_F(UninitialisedStaticLog, PassesDebugAndAboveOnly) {
    EXPECT_EQ(StaticLog::getThreshold(), DEBUG);
    EXPECT_TRUE(StaticLog::isThresholdOn(DEBUG));
    EXPECT_TRUE(StaticLog::isThresholdOn(FATAL));
    // CALL and DUMP lie below DEBUG, so they are off, and the matching internal checks agree.
    EXPECT_FALSE(StaticLog::isThresholdOn(CALL));
    EXPECT_FALSE(StaticLog::isThresholdOn(DUMP));
    EXPECT_TRUE(__internal_debug_on());
    EXPECT_FALSE(__internal_call_on());
    EXPECT_FALSE(__internal_trace_on());
    EXPECT_FALSE(__internal_dump_on());
}

TEST_F(UninitialisedStaticLog, ScopeTracerAtCallWritesNothing) {
    { KREL_TRACE_SCOPE(L"krel_std::Test::scope"); }
    { KREL_TRACE_SCOPE_ARGS(L"krel_std::Test::args", L"Begin. Name <%ls>.", L"x"); }
    // Both tracers above trace at CALL, which is below the DEBUG threshold, so nothing reaches the
    // output.
    EXPECT_TRUE(output.lines().empty());
}

TEST_F(UninitialisedStaticLog, ScopeTracerAtDebugWritesBeginPrintAndEnd) {
    {
        // At DEBUG the Begin line, the print and the End line each come out as "file[line]", using
        // the file and line given to the constructor.
        LogFunctionCall scope(L"krel_std::Test::scope", L"KrelStd", L"Scope.cpp", 7, DEBUG,
                              L"Begin. Value <%d>.", 42);
        scope.print(L"middle %ls", L"text");
    }
    EXPECT_EQ(output.all(), L"Scope.cpp[7] : Begin. Value <42>.\n"
                            L"Scope.cpp[7] : middle text\n"
                            L"Scope.cpp[7] : End.\n");
}

TEST_F(UninitialisedStaticLog, ScopeTracerLogsTheRawFormatWhenFormattingFails) {
    {
        // %n is refused by the formatter. An error line comes first, then the unformatted text as
        // the Begin line, then End.
        LogFunctionCall scope(L"krel_std::Test::scope", L"KrelStd", L"Scope.cpp", 7, DEBUG,
                              L"Begin. Bad <%n>.", nullptr);
    }
    const std::vector<std::wstring> lines = output.lines();
    // Lines before the last three are not checked, so only those three are pinned.
    ASSERT_GE(lines.size(), 3u);
    const size_t last = lines.size() - 1;
    EXPECT_NE(lines[last - 2].find(L"Error formatting message: Unable to format string: "),
              std::wstring::npos);
    EXPECT_EQ(lines[last - 1], L"Scope.cpp[7] : Begin. Bad <%n>.\n");
    EXPECT_EQ(lines[last], L"Scope.cpp[7] : End.\n");
}

TEST_F(UninitialisedStaticLog, InternalDebugFormatsItsArguments) {
    __internal_debug(L"krel_std::Test::f", L"Test.cpp", 99, L"Key <%ls> count <%u>.", L"k", 3u);
    EXPECT_EQ(output.all(), L"Test.cpp[99] : Key <k> count <3>.\n");
}

TEST_F(UninitialisedStaticLog, ContextMessageUsesItsFixedContext) {
    ContextLogMessage message(L"krel_std::Test::g", WARN, L"KrelStd", L"Test.cpp", 5);
    message.log(L"Value <%d>.", -1);
    EXPECT_EQ(output.all(), L"WARN : Value <-1>.\n");
}

TEST(FileBaseName, IsThePartBehindTheLastSeparatorOfEitherKind) {
    // The cut is made after the last separator, / or \, whichever comes later. A trailing
    // separator leaves an empty name, and null stays null.
    EXPECT_STREQ(getFileBaseName(L"a/b\\c.txt"), L"c.txt");
    EXPECT_STREQ(getFileBaseName(L"a\\b/c.txt"), L"c.txt");
    EXPECT_STREQ(getFileBaseName(L"c.txt"), L"c.txt");
    EXPECT_STREQ(getFileBaseName(L"dir/"), L"");
    EXPECT_EQ(getFileBaseName(nullptr), nullptr);
}

TEST(FileBaseName, SourceFileMacroGivesTheSameTextAsTheRuntimeCut) {
    // L"" __FILE__ gives the wide form of this file's path. fileBaseNameOffset is usable at
    // compile time and returns the index just past the last separator: for a/b\c.txt the c sits at
    // index 4.
    EXPECT_STREQ(getFileBaseName(L"" __FILE__), KREL_SOURCE_FILE);
    static_assert(krel_std_internal::fileBaseNameOffset(L"a/b\\c.txt") == 4, "either separator");
    static_assert(krel_std_internal::fileBaseNameOffset(L"a\\b/c.txt") == 4, "either separator");
    static_assert(krel_std_internal::fileBaseNameOffset(L"c.txt") == 0, "no separator");
}

TEST(LogEventPriorityText, NamesEachPriorityAndRejectsOthers) {
    EXPECT_EQ(logEventPriorityToString(DUMP), L"DUMP");
    EXPECT_EQ(logEventPriorityToString(FATAL), L"FATAL");
    // 8 and -1 lie outside the named priorities, and both get the same invalid text.
    EXPECT_EQ(logEventPriorityToString(static_cast<LogEventPriority>(8)),
              L"Invalid Priority Specified");
    EXPECT_EQ(logEventPriorityToString(static_cast<LogEventPriority>(-1)),
              L"Invalid Priority Specified");
}

TEST(LogEventPriorityText, ParsesExactNamesOnly) {
    // Only an exact upper-case name matches. Other case, a leading blank or empty text all yield
    // the default that is passed in.
    EXPECT_EQ(logEventPriorityFromString(L"WARN", INFO), WARN);
    EXPECT_EQ(logEventPriorityFromString(L"DUMP", INFO), DUMP);
    EXPECT_EQ(logEventPriorityFromString(L"debug", INFO), INFO);
    EXPECT_EQ(logEventPriorityFromString(L" WARN", INFO), INFO);
    EXPECT_EQ(logEventPriorityFromString(L"", ERROR), ERROR);
    EXPECT_TRUE(isDebugEventPriority(DEBUG));
    EXPECT_FALSE(isDebugEventPriority(INFO));
}
