/*
 * Exercises the process-wide static log through its public calls and the StaticLogForTesting
 * hooks: initialisation with named appenders, the debugger-output fallback before initialisation
 * and after destruction, thresholds, scope tracing, logging from inside an appender, and many
 * threads writing at once. Each test sets the log up through the fixture's initialize, which takes
 * name/appender pairs and an optional module name. Recorded events are read from
 * RecordingAppender::events, and fallback lines are read through DebugOutputCapture. The order of
 * calls matters: appenders added before initialisation or after destruction are never used, and
 * only the first initialisation takes hold.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "LogTestSupport.h"
#include "base/LogFunctionCall.h"
#include "log/ContextLogMessage.h"
#include "log/DebugFileFilter.h"
#include "log/VectorLogAppender.h"

using namespace krel_std;
using krel_std_internal::StaticLogForTesting;
using krel_test::DebugOutputCapture;
using krel_test::RecordingAppender;
using krel_test::StaticLogTest;

namespace {

// Every call gives a fresh RecordingAppender around a new DebugFileFilter, so no two appenders in
// a test share recorded events.
boost::shared_ptr<RecordingAppender> recorder() {
    return boost::shared_ptr<RecordingAppender>(
        new RecordingAppender(boost::shared_ptr<ILogEventFilter>(new DebugFileFilter())));
}

// Logs one message from the fixed function Main::run in module KrelStd. File and line default to
// Main and 12, which the memory-appender test expects to see as "Main[12]".
void logAt(LogEventPriority priority, const std::wstring& message,
           const std::wstring& file = L"Main", unsigned int line = 12) {
    StaticLog::log(priority, L"Main::run", message, L"KrelStd", L"", 1, file, line);
}

TEST_F(StaticLogTest, AppenderAddedBeforeInitialisationIsIgnored) {
    const auto early = recorder();
    // Added before initialize, so there is no appender list yet to join; the check below shows it
    // receives nothing even after the log is set up.
    StaticLog::addAppender(early);
    initialize({{L"a", recorder()}});
    logAt(INFO, L"m");
    EXPECT_TRUE(early->events.empty());
}

TEST_F(StaticLogTest, InitialisedLogDeliversToAppendersInNameOrder) {
    std::vector<std::wstring> order;
    const auto a = recorder();
    const auto b = recorder();
    a->duringWrite = [&order] { order.push_back(L"a"); };
    b->duringWrite = [&order] { order.push_back(L"b"); };
    // The pairs are given b first, but the delivery order checked below is a then b, so the log
    // orders its appenders by name rather than by insertion.
    initialize({{L"b", b}, {L"a", a}});

    logAt(WARN, L"m");

    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), order);
    ASSERT_EQ(1u, a->events.size());
    EXPECT_EQ(L"m", a->events[0].message);
    EXPECT_EQ(L"Main::run", a->events[0].function);
}

TEST_F(StaticLogTest, AnInitialisedLogIsHeardWithoutDebuggerOutput) {
    initialize({{L"a", recorder()}});
    EXPECT_TRUE(StaticLog::isOutputHeard());
}

TEST_F(StaticLogTest, InitialisationWithoutAppendersKeepsTheFallback) {
    DebugOutputCapture capture;
    initialize({});
    // With no appenders the log stays uninitialised, so this threshold does not apply and DEBUG is
    // still on. The INFO message comes out as the plain fallback line, right after the note that
    // logging was not initialised.
    StaticLogForTesting::setThreshold(FATAL);
    EXPECT_TRUE(StaticLog::isThresholdOn(DEBUG));
    logAt(INFO, L"still here");
    const auto texts = capture.lines();
    ASSERT_EQ(2u, texts.size());
    EXPECT_NE(std::wstring::npos,
              texts[0].find(L" : Logging was not initialized because no appenders were found."));
    EXPECT_EQ(L"INFO : still here\n", texts[1]);
}

TEST_F(StaticLogTest, SecondInitialisationChangesNothing) {
    const auto first = recorder();
    const auto second = recorder();
    initialize({{L"a", first}}, L"First");
    // The second initialisation is ignored, both its appender and its module name.
    initialize({{L"a", second}}, L"Second");
    logAt(INFO, L"m");
    EXPECT_EQ(L"First", StaticLog::getModuleName());
    EXPECT_EQ(1u, first->events.size());
    EXPECT_TRUE(second->events.empty());
}

TEST_F(StaticLogTest, InitialisedThresholdFollowsTheConfiguration) {
    initialize({{L"a", recorder()}});
    StaticLogForTesting::setThreshold(WARN);
    EXPECT_FALSE(StaticLog::isThresholdOn(INFO));
    EXPECT_TRUE(StaticLog::isThresholdOn(WARN));
    StaticLogForTesting::setThreshold(DUMP);
    EXPECT_TRUE(StaticLog::isThresholdOn(DUMP));
}

TEST_F(StaticLogTest, DestroyedLogFallsBackAndIgnoresAppenders) {
    const auto appender = recorder();
    initialize({{L"a", appender}});
    // After destroy, logging goes to the debugger output. Neither a later initialize nor
    // addAppender brings appenders back, so each of the three ERROR calls gives one captured line.
    StaticLogForTesting::destroy();

    DebugOutputCapture capture;
    logAt(ERROR, L"late");
    initialize({{L"b", recorder()}});
    logAt(ERROR, L"later");
    const auto added = recorder();
    StaticLog::addAppender(added);
    logAt(ERROR, L"latest");

    EXPECT_TRUE(appender->events.empty());
    EXPECT_TRUE(added->events.empty());
    EXPECT_EQ(3u, capture.lines().size());
}

// The unload may arrive while another thread is initialising the log. Whichever way the two
// interleave, the log ends destroyed: not initialised, writing to the debugger output. The
// unload starts a little later in each round, so some rounds overlap the initialisation.
TEST_F(StaticLogTest, UnloadDuringAnInitialisationLeavesTheLogDestroyed) {
    const auto appender = recorder();
    // The 600 rounds use a delay of round % 300, which runs from 0 to 299 spin steps, so each
    // delay is tried twice.
    for (int round = 0; round < 600; ++round) {
        // Each round starts from an uninitialised log, so the race is between a fresh
        // initialisation and the destroy.
        StaticLogForTesting::reset();
        StaticLogForTesting::setThreshold(FATAL);
        // Both threads spin on go so that they start as close together as possible.
        std::atomic<bool> go{false};
        std::thread initialiser([&] {
            while (!go) {
            }
            initialize({{L"a", appender}});
        });
        std::thread unloader([&] {
            while (!go) {
            }
            // The counter is volatile so the empty loop is kept and the delay really grows with
            // the round.
            for (volatile int delay = 0; delay < round % 300; ++delay) {
            }
            StaticLogForTesting::destroy();
        });
        go = true;
        initialiser.join();
        unloader.join();
        DebugOutputCapture capture;
        logAt(FATAL, L"after unload");
        // Exactly one plain fallback line means no appender received the message and nothing else
        // was written.
        ASSERT_EQ(std::vector<std::wstring>{L"FATAL : after unload\n"}, capture.lines())
            << "round " << round;
    }
}

TEST_F(StaticLogTest, ScopeTracerLogsBeginAndEndAtCallOnlyWhenTheThresholdAllows) {
    const auto appender = recorder();
    initialize({{L"a", appender}});
    // At DEBUG the tracer's CALL-priority lines fall below the threshold, so nothing is recorded.
    StaticLogForTesting::setThreshold(DEBUG);
    { KREL_TRACE_SCOPE(L"krel_std::Foo::bar"); }
    EXPECT_TRUE(appender->events.empty());

    // CALL lets the tracer through: one "Begin." at construction and one "End." at destruction,
    // both carrying this file's base name and the same line.
    StaticLogForTesting::setThreshold(CALL);
    { KREL_TRACE_SCOPE(L"krel_std::Foo::bar"); }
    ASSERT_EQ(2u, appender->events.size());
    EXPECT_EQ(L"Begin.", appender->events[0].message);
    EXPECT_EQ(L"End.", appender->events[1].message);
    for (const LogEvent& event : appender->events) {
        EXPECT_EQ(CALL, event.priority);
        EXPECT_EQ(L"krel_std::Foo::bar", event.function);
        EXPECT_EQ(L"StaticLogTest.cpp", event.file);
        EXPECT_EQ(appender->events[0].line, event.line);
    }
}

TEST_F(StaticLogTest, ScopeOpenedWhileTracingWasOffLogsOnlyItsEnd) {
    const auto appender = recorder();
    initialize({{L"a", appender}});
    {
        // The tracer is built while CALL is still off, so no "Begin." is written; turning CALL on
        // before the scope closes lets its "End." through.
        KREL_TRACE_SCOPE(L"krel_std::Foo::bar");
        StaticLogForTesting::setThreshold(CALL);
    }
    ASSERT_EQ(1u, appender->events.size());
    EXPECT_EQ(L"End.", appender->events[0].message);
}

TEST_F(StaticLogTest, ThresholdSetBeforeInitialisationTakesEffectWithIt) {
    // Before initialisation the fallback threshold DEBUG still rules, so WARN waits and only takes
    // effect once initialize runs.
    StaticLogForTesting::setThreshold(WARN);
    EXPECT_TRUE(StaticLog::isThresholdOn(DEBUG));
    initialize({{L"a", recorder()}});
    EXPECT_FALSE(StaticLog::isThresholdOn(INFO));
    EXPECT_TRUE(StaticLog::isThresholdOn(WARN));
    EXPECT_EQ(WARN, StaticLog::getThreshold());
}

TEST_F(StaticLogTest, ReleasedLogKeepsTheThresholdItHad) {
    initialize({{L"a", recorder()}});
    StaticLogForTesting::setThreshold(WARN);
    // Destruction keeps WARN rather than returning to the uninitialised DEBUG, so DEBUG and INFO
    // stay off.
    StaticLogForTesting::destroy();
    EXPECT_FALSE(StaticLog::isThresholdOn(DEBUG));
    EXPECT_FALSE(StaticLog::isThresholdOn(INFO));
    EXPECT_TRUE(StaticLog::isThresholdOn(WARN));
}

TEST_F(StaticLogTest, FormattedCallFromInsideAnAppenderGoesToTheDebuggerOutput) {
    DebugOutputCapture capture;
    const auto appender = recorder();
    // This inner call runs while the log is already inside an appender write. It goes to the
    // debugger output instead of the appenders, so the appender records only the outer event.
    appender->duringWrite = [] {
        ContextLogMessage::log(INFO, L"Inner::f", L"KrelStd", L"", 1, L"I.cpp", 3, L"inner %d", 2);
    };
    initialize({{L"a", appender}});

    ContextLogMessage::log(WARN, L"Outer::f", L"KrelStd", L"", 1, L"O.cpp", 4, L"outer %d", 1);

    ASSERT_EQ(1u, appender->events.size());
    EXPECT_EQ(L"outer 1", appender->events[0].message);
    EXPECT_EQ(L"O.cpp", appender->events[0].file);
    EXPECT_EQ(std::vector<std::wstring>{L"INFO : inner 2\n"}, capture.lines());
}

TEST_F(StaticLogTest, MemoryAppenderKeepsEveryPriorityUntilCleared) {
    initialize({{L"a", recorder()}});
    // Constructing a VectorLogAppender attaches it to the initialised log. It then collects all
    // eight priorities logged below, DUMP included, as formatted lines.
    VectorLogAppender memory;
    for (LogEventPriority priority : {DUMP, TRACE, CALL, DEBUG, INFO, WARN, ERROR, FATAL}) {
        logAt(priority, L"m");
    }
    const auto lines = memory.getLogStatements();
    ASSERT_EQ(8u, lines.size());
    // The "Main[12]" part comes from logAt's default file and line.
    EXPECT_NE(std::wstring::npos, lines.front().find(L" DUMP Main[12] m\n"));
    EXPECT_NE(std::wstring::npos, lines.back().find(L" FATAL Main[12] m\n"));
    memory.clear();
    EXPECT_TRUE(memory.getLogStatements().empty());
}

TEST_F(StaticLogTest, DestroyedMemoryAppenderLeavesTheLog) {
    const auto remaining = recorder();
    initialize({{L"a", remaining}});
    { VectorLogAppender memory; }
    logAt(INFO, L"m");
    EXPECT_EQ(1u, remaining->events.size());
}

// Each appender call must see the whole line, and no two threads may be inside the appenders
// at once.
TEST_F(StaticLogTest, ManyThreadsLoggingAtOnceLoseAndInterleaveNothing) {
    const auto guard = recorder();
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // inside counts the threads in a write at once; a non-zero previous value means two writes
    // overlapped.
    guard->duringWrite = [&] {
        if (inside.fetch_add(1) != 0) {
            overlapped = true;
        }
        inside.fetch_sub(1);
    };
    initialize({{L"a", guard}});
    // Collects every line so that completeness and per-thread order can be checked after the
    // threads join.
    VectorLogAppender memory;

    const int threadCount = 8;
    const int linesPerThread = 400;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([t] {
            for (int n = 0; n < linesPerThread; ++n) {
                ContextLogMessage::log(INFO, L"Worker::run", L"KrelStd", L"", t, L"W.cpp", 1,
                                       L"thread %d line %d end", t, n);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    EXPECT_FALSE(overlapped);
    const auto lines = memory.getLogStatements();
    ASSERT_EQ(static_cast<size_t>(threadCount * linesPerThread), lines.size());
    // next[t] holds the n expected next from thread t, so the lines of any one thread must appear
    // in the order it wrote them.
    std::vector<int> next(threadCount, 0);
    for (const std::wstring& line : lines) {
        const size_t at = line.find(L" INFO W.cpp[1] thread ");
        ASSERT_NE(std::wstring::npos, at) << line;
        // 22 is the length of " INFO W.cpp[1] thread ", so rest starts at the thread number.
        std::wistringstream rest(line.substr(at + 22));
        int t = -1;
        int n = -1;
        std::wstring word;
        // Reads "t line n end": word first takes "line" and is then overwritten by "end".
        rest >> t >> word >> n >> word;
        ASSERT_TRUE(t >= 0 && t < threadCount) << line;
        EXPECT_EQ(next[t]++, n) << line;
        EXPECT_EQ(L"end", word);
        // The only newline must be the last character, so no other line was spliced into this one.
        EXPECT_EQ(line.find(L'\n'), line.size() - 1) << line;
    }
}

} // namespace
