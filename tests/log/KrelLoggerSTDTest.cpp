/*
 * Checks the KrelStd message catalogue by calling each numbered message method with a fixed
 * context. The event that reaches the recording fixture's appender is compared for code, priority,
 * text and function. Further tests cover how the context is cut, how counts and sizes print near
 * the 32-bit limit, and that numbered messages pass an ERROR threshold. They also cover where a
 * message goes before the static log is initialised, and how a message the formatter refuses is
 * still logged. Cases that loop clear the shared appender before each call, so every check sees
 * only its own event.
 */
#include "log/KrelLoggerSTD.h"

#include <gtest/gtest.h>

#include "LogTestSupport.h"
#include "log/DebugFileFilter.h"
#include "log/LogFileFilter.h"
#include "log/VectorLogAppender.h"
#include "support/RecordingLogTest.h"

using namespace krel_std;
using krel_std_internal::StaticLogForTesting;
using krel_test::DebugOutputCapture;
using krel_test::RecordingAppender;
using krel_test::StaticLogTest;

namespace {

class KrelLoggerSTDTest : public krel_test::RecordingLogTest {
protected:
    // A const reference is enough because every message method called here is const, as the
    // lambdas taking const KrelLoggerSTD& show.
    const KrelLoggerSTD& messages = Singleton<KrelLoggerSTD>::getInstance();
};

// One row of the table: the code, priority and finished text expected from one message method,
// with a call that produces it given the catalogue.
struct CatalogueEntry {
    const wchar_t* code;
    LogEventPriority priority;
    const wchar_t* text;
    std::function<void(const KrelLoggerSTD&)> call;
};

// A three-part context; the events are expected to carry Foo::bar as their function, while
// STD3003's text repeats the full string.
const wchar_t* const CTX = L"krel_std::Foo::bar";

TEST_F(KrelLoggerSTDTest, EveryNumberedMessageHasItsCodeLevelAndText) {
    // The expected texts show where each argument lands: most between angle brackets, some spliced
    // in bare (STD2002, STD3006, STD3000's first two), number and reason as [-5:Access is denied.]
    // for STD2003, and STD3009's 64-bit thread number written in hexadecimal with its 0x prefix.
    const std::vector<CatalogueEntry> catalogue = {
        {L"STD0000", INFO, L"Starting preference change event dispatch thread.",
         [](const KrelLoggerSTD& m) { m.STD0000(CTX); }},
        {L"STD0001", INFO, L"Stopping preference change event dispatch thread.",
         [](const KrelLoggerSTD& m) { m.STD0001(CTX); }},
        {L"STD0002", INFO, L"Using F PreferencesFactory.",
         [](const KrelLoggerSTD& m) { m.STD0002(CTX, L"F"); }},
        {L"STD0003", INFO, L"Using P Paths.", [](const KrelLoggerSTD& m) { m.STD0003(CTX, L"P"); }},
        {L"STD0004", INFO, L"Client <c> connected to service at <s>.",
         [](const KrelLoggerSTD& m) { m.STD0004(CTX, L"c", L"s"); }},
        {L"STD0005", INFO, L"Client <c> disconnected from service at <s>.",
         [](const KrelLoggerSTD& m) { m.STD0005(CTX, L"c", L"s"); }},
        {L"STD0006", INFO, L"Loaded shared library <l.so>.",
         [](const KrelLoggerSTD& m) { m.STD0006(CTX, L"l.so"); }},
        {L"STD0007", INFO, L"Unloaded shared library <l.so>.",
         [](const KrelLoggerSTD& m) { m.STD0007(CTX, L"l.so"); }},
        {L"STD0008", INFO, L"Debugging threshold changed to: <CALL>.",
         [](const KrelLoggerSTD& m) { m.STD0008(CTX, L"CALL"); }},
        {L"STD0009", INFO, L"Maximum file size changed to: <2097152>.",
         [](const KrelLoggerSTD& m) { m.STD0009(CTX, 2097152ul); }},
        {L"STD0010", INFO, L"Maximum file count changed to: <5>.",
         [](const KrelLoggerSTD& m) { m.STD0010(CTX, 5ul); }},
        {L"STD2000", ERROR, L"Client <c> failed to send heart beat to service at <s>.",
         [](const KrelLoggerSTD& m) { m.STD2000(CTX, L"c", L"s"); }},
        {L"STD2001", ERROR, L"Client <c> failed to connect to any service.",
         [](const KrelLoggerSTD& m) { m.STD2001(CTX, L"c"); }},
        {L"STD2002", ERROR, L"The service controller threw an exception: why",
         [](const KrelLoggerSTD& m) { m.STD2002(CTX, L"why"); }},
        {L"STD2003", ERROR,
         L"Failed to install console control signal translator.  Reason:[-5:Access is denied.]",
         [](const KrelLoggerSTD& m) { m.STD2003(CTX, -5, L"Access is denied."); }},
        {L"STD2004", ERROR, L"Failed to remove console control signal translator.  Reason:[87:bad]",
         [](const KrelLoggerSTD& m) { m.STD2004(CTX, 87, L"bad"); }},
        {L"STD3000", WARN, L"Key x More data is available: <d>.",
         [](const KrelLoggerSTD& m) { m.STD3000(CTX, L"Key x", L"More data is available", L"d"); }},
        {L"STD3001", WARN, L"Registry key <k> is not of REG_SZ or REG_DWORD type.",
         [](const KrelLoggerSTD& m) { m.STD3001(CTX, L"k"); }},
        {L"STD3002", WARN, L"Registry key <k> is not of REG_DWORD type.",
         [](const KrelLoggerSTD& m) { m.STD3002(CTX, L"k"); }},
        {L"STD3003", WARN, L"Internal error: Caught unknown exception in <krel_std::Foo::bar>.",
         [](const KrelLoggerSTD& m) { m.STD3003(CTX); }},
        {L"STD3004", WARN,
         L"Preference change notification queue has reached its maximum size <1000>.",
         [](const KrelLoggerSTD& m) { m.STD3004(CTX, 1000u); }},
        {L"STD3005", WARN, L"Preference change blocker queue has reached its maximum size <200>.",
         [](const KrelLoggerSTD& m) { m.STD3005(CTX, 200u); }},
        {L"STD3006", WARN, L"Unable to initialize Xerces XML system : r",
         [](const KrelLoggerSTD& m) { m.STD3006(CTX, L"r"); }},
        {L"STD3007", WARN, L"Unable to shutdown Xerces XML system : r",
         [](const KrelLoggerSTD& m) { m.STD3007(CTX, L"r"); }},
        {L"STD3008", WARN, L"The thread [0x1a4:worker] terminated unexpectedly. Reason: boom",
         [](const KrelLoggerSTD& m) { m.STD3008(CTX, L"0x1a4", L"worker", L"boom"); }},
        {L"STD3009", WARN,
         L"Thread <0x1234567890:w> in thread pool <p> running task <t> is considered hung and "
         L"removed. The running task r aborted.",
         [](const KrelLoggerSTD& m) { m.STD3009(CTX, 0x1234567890ull, L"w", L"p", L"t", L"r"); }},
        {L"STD3010", WARN,
         L"Thread factory <f> could not create thread for thread pool <p>. Potentially "
         L"discarding task <t>.",
         [](const KrelLoggerSTD& m) { m.STD3010(CTX, L"f", L"p", L"t"); }},
    };
    // Pins the row count at 27, so dropping a row fails here instead of quietly checking fewer
    // messages.
    ASSERT_EQ(27u, catalogue.size());

    for (const CatalogueEntry& entry : catalogue) {
        // Clearing first means the single event checked belongs to this row; events left from the
        // previous row would break the count check.
        appender->events.clear();
        entry.call(messages);
        // Each call must produce exactly one event; the code is streamed so a failure names the
        // row.
        ASSERT_EQ(1u, appender->events.size()) << entry.code;
        const LogEvent& event = appender->events[0];
        krel_test::expectNumberedMessage(event, entry.code, entry.priority, entry.text);
        // Catalogue messages carry only the cut context, with no source file or line, so file
        // stays empty and line zero.
        EXPECT_EQ(L"Foo::bar", event.function) << entry.code;
        EXPECT_EQ(L"", event.file) << entry.code;
        EXPECT_EQ(0u, event.line) << entry.code;
    }
}

TEST_F(KrelLoggerSTDTest, MessageCarriesClassAndOperationOfItsContext) {
    messages.STD0009(L"krel_std::RollingFileAppender::setProperty", 1048576ul);
    // The leading krel_std:: is dropped, leaving class and operation.
    EXPECT_EQ(L"RollingFileAppender::setProperty", onlyEvent().function);
    EXPECT_EQ(L"Maximum file size changed to: <1048576>.", onlyEvent().message);
    // The catalogue reports its module name as KrelStd.
    EXPECT_EQ(L"KrelStd", messages.getModuleName());
}

TEST_F(KrelLoggerSTDTest, FunctionIsTheContextCutToClassAndOperation) {
    // The expected values show the first part is dropped even when only two parts exist (Foo::bar
    // gives bar), longer names keep only their last two parts, and a name with no separator stays
    // whole.
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> cases = {
        {L"main", L"main"},
        {L"Foo::bar", L"bar"},
        {L"krel_std::RegistryChangeNotifier::RegistryCheckingThread::run",
         L"RegistryCheckingThread::run"},
    };
    for (const auto& entry : cases) {
        appender->events.clear();
        // STD3003 is used because its text embeds the uncut context, so one call checks both the
        // cut function and the full string.
        messages.STD3003(entry.first);
        EXPECT_EQ(entry.second, onlyEvent().function);
        EXPECT_EQ(std::wstring(L"Internal error: Caught unknown exception in <") + entry.first +
                      L">.",
                  onlyEvent().message);
    }
}

TEST_F(KrelLoggerSTDTest, CountsUpToTheLargest32BitValueAreWrittenUnchanged) {
    // 3000000000 is above the signed 32-bit range but below 4294967295, and must appear digit for
    // digit.
    messages.STD0010(CTX, 3000000000ul);
    EXPECT_EQ(L"Maximum file count changed to: <3000000000>.", onlyEvent().message);
}

TEST_F(KrelLoggerSTDTest, SizesBeyond32BitsAreWrittenAsTheLargest32BitValue) {
    // 0x1FFFFFFFF needs 33 bits; the expected text is 4294967295.
    messages.STD0009(CTX, 0x1FFFFFFFFul);
    EXPECT_EQ(L"Maximum file size changed to: <4294967295>.", onlyEvent().message);
}

TEST_F(KrelLoggerSTDTest, NumberedMessagesIgnoreTheThreshold) {
    // At ERROR an INFO event would be below the threshold; the catalogue's INFO line is still
    // expected in the memory appender.
    StaticLogForTesting::setThreshold(ERROR);
    VectorLogAppender memory;
    memory.setFilter(boost::shared_ptr<ILogEventFilter>(new LogFileFilter()));
    messages.STD0000(CTX);
    const auto lines = memory.getLogStatements();
    ASSERT_EQ(1u, lines.size());
    // Searched rather than compared whole, since the layout puts other text before the priority;
    // the match includes the trailing line feed.
    EXPECT_NE(std::wstring::npos,
              lines.front().find(L" INFO STD0000 Starting preference change event dispatch "
                                 L"thread.\n"));
}

// Uses the plain static-log fixture, so the log is in its reset, uninitialised state; the line
// goes to the debugger output as priority, colon and text, without the STD3007 code.
TEST_F(StaticLogTest, NumberedMessageBeforeInitialisationGoesToTheDebuggerOutput) {
    DebugOutputCapture capture;
    Singleton<KrelLoggerSTD>::getInstance().STD3007(CTX, L"gone");
    EXPECT_EQ(std::vector<std::wstring>{L"WARN : Unable to shutdown Xerces XML system : gone\n"},
              capture.lines());
}

} // namespace

namespace {

// A catalogue whose message cannot be formatted ("%n" is refused by the formatter).
class BrokenCatalogue : public KrelLogger {
public:
    std::wstring getModuleName() const override { return L"Test"; }
    void badMessage() const {
        // The code is passed as Broken::T0001, the context uncut, and a null final argument; the
        // raw event later shows only T0001 and Foo::bar kept.
        Warn(L"Broken::T0001", L"krel_std::Foo::bar", L"Bad <%n>.", nullptr);
    }
};

TEST_F(KrelLoggerSTDTest, MessageThatCannotBeFormattedIsLoggedRawAfterADebugNote) {
    // A temporary is enough: badMessage is const and everything is logged inside the call.
    BrokenCatalogue().badMessage();
    // The formatter may trace its own failure first; the note and the raw line come last.
    ASSERT_GE(appender->events.size(), 2u);
    // The second-to-last event is the note from KrelLogger::Warn itself, at DEBUG, whose message
    // begins with the fixed prefix and goes on with the formatter's reason.
    const LogEvent& note = appender->events[appender->events.size() - 2];
    EXPECT_EQ(DEBUG, note.priority);
    EXPECT_EQ(L"krel_std::KrelLogger::Warn", note.function);
    EXPECT_EQ(0u, note.message.find(L"Error formatting message: ")) << note.message;
    // The last event is the unformatted template at the original WARN priority, so the message is
    // not lost when formatting fails.
    const LogEvent& raw = appender->events.back();
    EXPECT_EQ(WARN, raw.priority);
    EXPECT_EQ(L"Bad <%n>.", raw.message);
    EXPECT_EQ(L"T0001", raw.errorId);
    EXPECT_EQ(L"Foo::bar", raw.function);
}

} // namespace
