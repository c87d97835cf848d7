/*
 * Runs the library's detach hook, krelLibraryDetach, inside gtest death-test children and checks
 * what still works after it. The cases cover four situations: a later log call still reaches the
 * debugger output, a logger thread keeps going across the detach, an XML parse started afterwards
 * fails with a KrelXmlException, and the detach works in a process that did nothing else first.
 * Each helper ends with std::_Exit, so no static destructor or atexit handler of the child runs
 * after the hook and alters the result.
 */
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "base/LibraryMain.h"
#include "exception/KrelXmlException.h"
#include "log/DebugFileFilter.h"
#include "log/LogTestSupport.h"
#include "xml/XmlUtils.h"

// The unload hook runs once per process, so each case runs it in a child process and reports
// through the child's exit code: 0 when the case holds.
namespace {

using krel_std::LogEventPriority;

// Logs one INFO event through the static log. The helpers then look for its "INFO : message" form
// in the captured debugger output.
void logInfo(const std::wstring& message) {
    krel_std::StaticLog::log(LogEventPriority::INFO, L"Main::run", message, L"KrelStd", L"", 1, L"",
                             0);
}

// The appender records each event that passes its DebugFileFilter in its events vector, which
// logCallAfterUnload counts.
boost::shared_ptr<krel_test::RecordingAppender> recorder() {
    return boost::shared_ptr<krel_test::RecordingAppender>(new krel_test::RecordingAppender(
        boost::shared_ptr<krel_std::ILogEventFilter>(new krel_std::DebugFileFilter())));
}

void logCallAfterUnload() {
    const auto appender = recorder();
    krel_std_internal::StaticLogForTesting::initialize(L"UnloadLog", {{L"recorder", appender}});
    logInfo(L"before unload");
    krel_std_internal::krelLibraryDetach();
    // The capture starts only after the detach, so it can hold only output written from then on.
    krel_test::DebugOutputCapture capture;
    logInfo(L"after unload");
    const bool debugOutput = capture.all().find(L"INFO : after unload") != std::wstring::npos;
    // Exit code 0 needs two things: the appender holds just the event logged before the detach,
    // and the later event appears in the debugger output.
    std::_Exit(debugOutput && appender->events.size() == 1 ? 0 : 1);
}

void logCallsOnAnotherThreadDuringUnload() {
    krel_std_internal::StaticLogForTesting::initialize(L"UnloadLog", {{L"recorder", recorder()}});
    krel_test::DebugOutputCapture capture;
    std::atomic<bool> stop{false};
    std::atomic<unsigned int> calls{0};
    std::thread logger([&] {
        while (!stop) {
            logInfo(L"from the other thread");
            ++calls;
        }
    });
    // Waits for the logger thread's first completed call, so the detach really overlaps running
    // log calls.
    while (calls == 0) {
        std::this_thread::yield();
    }
    krel_std_internal::krelLibraryDetach();
    const unsigned int atUnload = calls;
    // Two more completed calls after the detach show that the logger thread neither blocked nor
    // died inside the log.
    while (calls < atUnload + 2) {
        std::this_thread::yield();
    }
    stop = true;
    logger.join();
    std::_Exit(capture.all().find(L"from the other thread") != std::wstring::npos ? 0 : 1);
}

void parseAfterUnload() {
    xercesc::XercesDOMParser& parser = *new xercesc::XercesDOMParser;
    krel_std_internal::krelLibraryDetach();
    try {
        krel_std::XmlUtils::parseAndGetDocument(L"LibraryUnloadHookTest", parser,
                                                std::string("<preferences/>"));
    } catch (const krel_std::KrelXmlException& error) {
        // Exit code 2 separates an XML exception with another message from a parse that threw
        // nothing, which exits with 1.
        std::_Exit(error.getMessage() == L"XML system is not running." ? 0 : 2);
    }
    std::_Exit(1);
}

void unloadWithoutTheCallbackQueue() {
    krel_std_internal::krelLibraryDetach();
    std::_Exit(0);
}

class LibraryUnloadHookDeathTest : public ::testing::Test {
protected:
    // The threadsafe style re-executes the test binary for each death test rather than forking a
    // parent that may own threads. This matters for the case that starts its own logger thread.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

} // namespace

TEST_F(LibraryUnloadHookDeathTest, LaterLogCallReachesTheDebuggerOutput) {
    EXPECT_EXIT(logCallAfterUnload(), ::testing::ExitedWithCode(0), "");
}

TEST_F(LibraryUnloadHookDeathTest, LogCallsOnAnotherThreadGoOnThroughTheUnload) {
    EXPECT_EXIT(logCallsOnAnotherThreadDuringUnload(), ::testing::ExitedWithCode(0), "");
}

TEST_F(LibraryUnloadHookDeathTest, ParseStartedAfterTheParserStoppedFailsWithXmlException) {
    EXPECT_EXIT(parseAfterUnload(), ::testing::ExitedWithCode(0), "");
}

TEST_F(LibraryUnloadHookDeathTest, CompletesInAProcessThatNeverUsedTheCallbackQueue) {
    EXPECT_EXIT(unloadWithoutTheCallbackQueue(), ::testing::ExitedWithCode(0), "");
}
