/*
 * Tests the rolling file appender in a temporary directory whose logs folder is set as the system
 * log path. Appenders are made from a prototype with path, size, files and layout properties, then
 * given a debug-file filter and a layout that writes only the message; their files are read back
 * past the VERSION INFO header. Single-threaded tests cover limits, naming, the header,
 * Windows-1252 conversion, NUL and oversized lines, property changes and the debug threshold,
 * including changes delivered from a watched configuration file. The concurrent fixtures route
 * several threads through the static log into one appender and check that each line arrives whole,
 * once and in order, across roll-overs and with the library's own layout.
 */
#include "log/RollingFileAppender.h"

#include <atomic>
#include <boost/shared_ptr.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigurationChangeEvent.h"
#include "config/ConfigurationListener.h"
#include "config/KrelConfig.h"
#include "log/DebugFileFilter.h"
#include "log/ILogEventLayout.h"
#include "log/KrelLogLayout.h"
#include "log/LogEvent.h"
#include "log/LogTestSupport.h"
#include "log/StaticLog.h"
#include "log/StaticLogForTesting.h"
#include "platform/WinVersion.h"
#include "support/DebugOutputCapture.h"
#include "support/OtherAccount.h"
#include "support/RecordingLogTest.h"
#include "support/TempDirectory.h"
#include "system/Paths.h"

using krel_std::ConfigurationChangeEvent;
using krel_std::RollingFileAppender;

namespace {

// The event's message and a line feed.
class MessageLayout : public krel_std::ILogEventLayout {
public:
    // The properties are ignored; every instance behaves the same.
    Configurable* newInstance(const std::map<std::wstring, std::wstring>&) override {
        return new MessageLayout();
    }
    std::wstring format(const krel_std::LogEvent& event) override { return event.message + L"\n"; }
};

// Remembers the last threshold it was told of; a test waits for a value.
class ThresholdListener : public krel_std::ConfigurationListener {
public:
    void onConfigChange(const ConfigurationChangeEvent& event) override {
        // Only the Threshold key matters; other keys leave the stored value unchanged.
        if (event.getKey() != L"Threshold") {
            return;
        }
        std::lock_guard<std::mutex> guard(mutex);
        // A removal is stored as empty text, so a wait for a real level cannot match it. The value
        // is written under the lock that waitFor's predicate reads it under.
        threshold = event.getType() == ConfigurationChangeEvent::Removed ? L"" : event.getValue();
        changed.notify_all();
    }

    // False when the threshold did not become the value within ten seconds.
    bool waitFor(const std::wstring& value) {
        std::unique_lock<std::mutex> guard(mutex);
        // The predicate is checked before waiting, so a value that has already arrived returns
        // true at once.
        return changed.wait_for(guard, std::chrono::seconds(10),
                                [&]() { return threshold == value; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::wstring threshold;
};

// Each test resets the static log before and after, and points the System Log Path Key at logs
// inside the temporary directory, so bare and relative names land there.
class RollingFileAppenderTest : public TempDirectoryTest {
protected:
    using Properties = std::map<std::wstring, std::wstring>;

    void SetUp() override {
        TempDirectoryTest::SetUp();
        krel_std_internal::StaticLogForTesting::reset();
        krel_std::Paths::getInstance()->setPath(L"System Log Path Key", path("logs"));
    }

    void TearDown() override {
        krel_std_internal::StaticLogForTesting::reset();
        TempDirectoryTest::TearDown();
    }

    static std::unique_ptr<RollingFileAppender> make(const Properties& properties) {
        RollingFileAppender prototype;
        std::unique_ptr<RollingFileAppender> appender(
            dynamic_cast<RollingFileAppender*>(prototype.newInstance(properties)));
        // Filter and layout are set after newInstance returns; body() finds the header by its
        // VERSION INFO prefix, not through this layout.
        appender->setFilter(
            boost::shared_ptr<krel_std::ILogEventFilter>(new krel_std::DebugFileFilter()));
        appender->setLayout(boost::shared_ptr<krel_std::ILogEventLayout>(new MessageLayout()));
        return appender;
    }

    static void append(RollingFileAppender& appender, const std::wstring& message) {
        // An INFO event with only its message set.
        krel_std::LogEvent event(krel_std::INFO);
        event.message = message;
        appender.append(event);
    }

    // The file's bytes after the header block.
    std::string body(const std::string& name) const {
        const std::string text = readBytes(name);
        // Finds the last header line and keeps what follows its line feed; a file with no header
        // comes back whole. Example: "VERSION INFO: a\nhello\n" gives "hello\n".
        const size_t end = text.rfind("VERSION INFO: ");
        return end == std::string::npos ? text : text.substr(text.find('\n', end) + 1);
    }

    static ConfigurationChangeEvent threshold(ConfigurationChangeEvent::ChangeType type,
                                              const std::wstring& value) {
        // An event for the Threshold key of the Debug Log section, as a watched configuration file
        // would send it, with no file attached.
        return ConfigurationChangeEvent(krel_std::File(), type, L"Debug Log", L"Threshold", value);
    }
};

} // namespace

TEST_F(RollingFileAppenderTest, SizesAndCountsBelowTheMinimumsAreRaised) {
    // 10KB is below the minimum and is raised to 0x100000, that is 1048576 bytes; zero files
    // becomes one.
    const auto appender = make({{L"path", L"app.log"}, {L"size", L"10KB"}, {L"files", L"0"}});
    EXPECT_EQ(0x100000u, appender->getMaximumSize());
    EXPECT_EQ(1u, appender->getMaximumFiles());
}

TEST_F(RollingFileAppenderTest, NegativeCountIsRaisedToOne) {
    // -1 at construction and -2 through setProperty both end at one, so a negative count does not
    // become a huge unsigned limit.
    EXPECT_EQ(1u, make({{L"path", L"app.log"}, {L"files", L"-1"}})->getMaximumFiles());
    const auto appender = make({{L"path", L"app.log"}, {L"files", L"3"}});
    appender->setProperty(L"files", L"-2");
    EXPECT_EQ(1u, appender->getMaximumFiles());
}

TEST_F(RollingFileAppenderTest, QuotedBareFileNameGoesIntoTheLogDirectory) {
    // The quotes are removed and a four-digit index goes before the extension: "app.log" becomes
    // logs/app0001.log; 2MB is 0x200000.
    const auto appender = make({{L"path", L"\"app.log\""}, {L"size", L"2MB"}, {L"files", L"4"}});
    EXPECT_EQ(0x200000u, appender->getMaximumSize());
    EXPECT_EQ(4u, appender->getMaximumFiles());
    append(*appender, L"hello");
    EXPECT_EQ("hello\n", body("logs/app0001.log"));
}

TEST_F(RollingFileAppenderTest, WithoutPathTheFileIsNamedAfterTheLog) {
    // With no path the name is the static log's name, KrelStd, with .log, or .dbg when
    // layout.debug is true; both files exist as soon as make returns.
    krel_std_internal::StaticLogForTesting::initialize(L"KrelStd", {});
    make({});
    make({{L"layout.debug", L"true"}});
    EXPECT_TRUE(std::filesystem::exists(native("logs/KrelStd0001.log")));
    EXPECT_TRUE(std::filesystem::exists(native("logs/KrelStd0001.dbg")));
}

TEST_F(RollingFileAppenderTest, PathWithoutExtensionLeavesTheFileClosedAndDropsLines) {
    // With no extension nothing is opened, and the append must not create a file named noextension
    // either.
    const auto appender = make({{L"path", L"noextension"}});
    append(*appender, L"lost");
    EXPECT_FALSE(std::filesystem::exists(native("logs/noextension")));
}

TEST_F(RollingFileAppenderTest, EveryFileBeginsWithTheVersionInformationHeader) {
    const auto appender = make({{L"path", L"app.log"}});
    const std::string text = readBytes("logs/app0001.log");
    size_t lines = 0;
    // Each pass jumps past the next line feed; every line start must carry the header prefix, so
    // right after creation the file holds only header lines.
    for (size_t start = 0; start < text.size(); start = text.find('\n', start) + 1) {
        EXPECT_EQ(0u, text.compare(start, 14, "VERSION INFO: ")) << text;
        ++lines;
    }
    // Nine fixed header lines plus one per loaded module.
    EXPECT_EQ(9 + krel_platform::loadedModules().size(), lines);
    // The header reports the default size, 1048576, and the DEBUG threshold that is expected after
    // the reset.
    EXPECT_NE(std::string::npos, text.find("VERSION INFO: Max file size <1048576>.\n"));
    EXPECT_NE(std::string::npos, text.find("VERSION INFO: Debug threshold <DEBUG>.\n"));
}

TEST_F(RollingFileAppenderTest, LinesAreWindows1252BytesWithBareLineFeeds) {
    const auto appender = make({{L"path", L"app.log"}});
    // é becomes 0xE9, € becomes 0x80, and a CJK character with no Windows-1252 byte becomes ?,
    // each line ending in a bare LF, not CR LF.
    append(*appender, L"caf\u00e9 \u20ac \u4e00");
    EXPECT_EQ("caf\xe9 \x80 ?\n", body("logs/app0001.log"));
}

TEST_F(RollingFileAppenderTest, LongLinesConvertAroundTheAsciiEdgeCharacterByCharacter) {
    const auto appender = make({{L"path", L"app.log"}});
    // Behind sixteen a's, DEL 0x7F and fifteen b's: U+0080 is expected as ?, 0x81 and 0xFF as
    // single bytes, € as 0x80, and 0x80000000, beyond Unicode, as ?.
    const std::wstring edges{static_cast<wchar_t>(0x80), static_cast<wchar_t>(0x81),
                             static_cast<wchar_t>(0xFF), static_cast<wchar_t>(0x20AC),
                             static_cast<wchar_t>(0x80000000u)};
    append(*appender, std::wstring(16, L'a') + L'\x7f' + std::wstring(15, L'b') + edges +
                          std::wstring(20, L'c'));
    EXPECT_EQ(std::string(16, 'a') + '\x7f' + std::string(15, 'b') + "?\x81\xff\x80?" +
                  std::string(20, 'c') + "\n",
              body("logs/app0001.log"));
}

TEST_F(RollingFileAppenderTest, CharactersWhoseLowBitsAreAsciiAreNotTakenForAscii) {
    const auto appender = make({{L"path", L"app.log"}});
    std::wstring line(16, L'a');
    // Both values have a low byte of 0x41, which is 'A'; the expected ? at positions 3 and 9 shows
    // the full value is checked, not just its low bits.
    line[3] = static_cast<wchar_t>(0x10041);
    line[9] = static_cast<wchar_t>(0x141);
    append(*appender, line + std::wstring(16, L'b'));
    EXPECT_EQ("aaa?aaaaa?aaaaaa" + std::string(16, 'b') + "\n", body("logs/app0001.log"));
}

TEST_F(RollingFileAppenderTest, LineEndsAtItsFirstNul) {
    const auto appender = make({{L"path", L"app.log"}});
    const std::wstring start(40, L'a');
    // The ten-character string is café, a NUL and lost; output stops at the NUL, dropping the
    // layout's line feed too, so the next line follows directly as ...cafénext.
    append(*appender, start + std::wstring(L"caf\u00e9\0lost", 10));
    append(*appender, L"next");
    EXPECT_EQ(std::string(40, 'a') + "caf\xe9next\n", body("logs/app0001.log"));
}

TEST_F(RollingFileAppenderTest, LineLongerThanTheLimitIsLostAndTheAppenderStays) {
    const auto appender = make({{L"path", L"app.log"}});
    // One character over the 1 MiB default; that whole line is dropped, while the next one still
    // arrives.
    append(*appender, std::wstring(0x100000 + 1, L'x'));
    append(*appender, L"after");
    EXPECT_EQ("after\n", body("logs/app0001.log"));
}

TEST_F(RollingFileAppenderTest, ChangedSizeIsAnnouncedAndAnEqualOneIsNot) {
    const auto appender = make({{L"path", L"app.log"}});
    krel_test::DebugOutputCapture capture;
    // Setting the current 1MB again writes no announcement; going to 2MB writes STD0009's text
    // with 2097152 to the debugger output, where the reset static log sends messages.
    appender->setProperty(L"size", L"1MB");
    EXPECT_EQ(std::wstring::npos, capture.all().find(L"Maximum file size changed"));
    appender->setProperty(L"size", L"2MB");
    EXPECT_NE(std::wstring::npos, capture.all().find(L"Maximum file size changed to: <2097152>."));
    EXPECT_EQ(0x200000u, appender->getMaximumSize());
}

TEST_F(RollingFileAppenderTest, DebugAppenderOpensAndClosesWithTheDebugThreshold) {
    // With the log at INFO the .dbg appender starts closed and "before" is lost. A Changed
    // threshold of DEBUG opens it, and removing the threshold closes it again, so only "during" is
    // written.
    krel_std_internal::StaticLogForTesting::setThreshold(krel_std::INFO);
    const auto appender = make({{L"path", L"app.dbg"}, {L"layout.debug", L"true"}});
    append(*appender, L"before");
    appender->onConfigChange(threshold(ConfigurationChangeEvent::Changed, L"DEBUG"));
    append(*appender, L"during");
    appender->onConfigChange(threshold(ConfigurationChangeEvent::Removed, L"DEBUG"));
    append(*appender, L"after");
    EXPECT_EQ("during\n", body("logs/app0001.dbg"));
}

TEST_F(RollingFileAppenderTest, AlwaysOpenDebugAppenderStaysOpenAtThresholdInfo) {
    krel_std_internal::StaticLogForTesting::setThreshold(krel_std::INFO);
    const auto appender =
        make({{L"path", L"app.dbg"}, {L"layout.debug", L"true"}, {L"always_open", L"true"}});
    appender->onConfigChange(threshold(ConfigurationChangeEvent::Changed, L"WARN"));
    append(*appender, L"kept");
    EXPECT_TRUE(appender->getAlwaysOpen());
    EXPECT_EQ("kept\n", body("logs/app0001.dbg"));
}

TEST_F(RollingFileAppenderTest, FailedChangeIsSwallowedAndTheWatcherGoesOn) {
    krel_std_internal::StaticLogForTesting::setThreshold(krel_std::INFO);
    const auto appender = make({{L"path", L"app.dbg"}, {L"layout.debug", L"true"}});
    // A directory where the file should be: opening it fails.
    std::filesystem::create_directories(native("logs/app0001.dbg"));
    // An INI-style file with CRLF line ends; rewriting it later makes the configuration report the
    // changed Threshold to its listeners.
    writeBytes("log.cfg", "[Debug Log]\r\nThreshold=INFO\r\n");
    krel_std::KrelConfig configuration(path("log.cfg"));
    configuration.load();
    const boost::shared_ptr<ThresholdListener> thresholds(new ThresholdListener());
    // A non-owning shared_ptr with an empty deleter; the unique_ptr keeps ownership of the
    // appender.
    configuration.addConfigurationListener(boost::shared_ptr<krel_std::ConfigurationListener>(
        appender.get(), [](krel_std::ConfigurationListener*) {}));
    configuration.addConfigurationListener(thresholds);

    writeBytes("log.cfg", "[Debug Log]\r\nThreshold=DEBUG\r\n");
    // thresholds shows when DEBUG has been delivered, that is, when the failed open has happened;
    // the directory is then removed so the TRACE change can open the file.
    ASSERT_TRUE(thresholds->waitFor(L"DEBUG"));
    std::filesystem::remove(native("logs/app0001.dbg"));
    writeBytes("log.cfg", "[Debug Log]\r\nThreshold=TRACE\r\n");
    ASSERT_TRUE(thresholds->waitFor(L"TRACE"));
    append(*appender, L"opened");
    // "opened" arriving shows that the earlier failure neither escaped the listener nor stopped
    // later notifications.
    EXPECT_EQ("opened\n", body("logs/app0001.dbg"));
}

TEST_F(RollingFileAppenderTest, ALogFileLinkThatAnotherAccountPlantedDropsTheLinesAndIsTold) {
    // Skipped, with the reason, when no second account is usable.
    if (!krel_test::otherAccountUnavailable().empty()) {
        GTEST_SKIP() << krel_test::otherAccountUnavailable();
    }
    writeBytes("victim", "precious");
    std::filesystem::create_directories(native("logs"));
    // Lets the other account reach the shared logs folder inside the temporary root.
    ASSERT_EQ(0, chmod(root.c_str(), 0755));
    ASSERT_TRUE(krel_test::shareDirectory(native("logs")));
    // The other account creates Probe0001.log as a link to victim, a file outside the log folder.
    ASSERT_TRUE(krel_test::plantLinkAsNobody(native("victim"), native("logs/Probe0001.log")));
    krel_test::DebugOutputCapture capture;
    const auto appender = make({{L"path", L"Probe.log"}});
    append(*appender, L"root's line");
    // The appender, running as the test's own account, must leave victim's bytes untouched and
    // report access denied with code 5 on the debugger output.
    EXPECT_EQ("precious", readBytes("victim"));
    EXPECT_NE(std::wstring::npos, capture.all().find(L"Unable to open file: 5:Access is denied."))
        << capture.all();
}

TEST_F(RollingFileAppenderTest, ChangedFileCountIsAnnouncedThroughTheLog) {
    const krel_test::RecordingLog log;
    const boost::shared_ptr<krel_test::RecordingAppender>& recorder = log.appender;
    const auto appender = make({{L"path", L"app.log"}});
    // Clearing after make drops whatever construction logged, so the one event left comes from the
    // files change.
    recorder->events.clear();
    appender->setProperty(L"files", L"5");
    ASSERT_EQ(1u, recorder->events.size());
    EXPECT_EQ(L"STD0010", recorder->events[0].errorId);
    EXPECT_EQ(5u, appender->getMaximumFiles());
}

namespace {

// Threads log at once through the static log into one rolling file.
class ConcurrentRollingLogTest : public RollingFileAppenderTest {
protected:
    static constexpr int THREADS = 8;

    void startLog(const std::wstring& size, const std::wstring& files) {
        // release hands the raw pointer to the fixture's shared_ptr, which the static log is then
        // given as its only appender; INFO lets the test's INFO lines through.
        appender.reset(make({{L"path", L"app.log"}, {L"size", size}, {L"files", files}}).release());
        krel_std_internal::StaticLogForTesting::initialize(L"TestLog", {{L"rolling", appender}});
        krel_std_internal::StaticLogForTesting::setThreshold(krel_std::INFO);
    }

    // "T<thread> L<line> " and filler to 79 characters.
    static std::string lineText(int thread, int line) {
        std::string text = "T" + std::to_string(thread) + " L" + std::to_string(line) + " ";
        // Every line is 79 characters plus a line feed, 80 bytes; for example "T3 L12 " is
        // followed by 72 x's.
        return text.append(79 - text.size(), 'x');
    }

    static void logLine(int thread, int line) {
        const std::string text = lineText(thread, line);
        // The ASCII text is widened character by character; only priority, function and message
        // are filled.
        krel_std::StaticLog::log(krel_std::INFO, L"Test::run",
                                 std::wstring(text.begin(), text.end()), L"", L"", 0, L"", 0);
    }

    // Runs `work(thread)` on THREADS threads started together.
    static void runThreads(const std::function<void(int)>& work) {
        std::vector<std::thread> threads;
        for (int thread = 0; thread < THREADS; ++thread) {
            // Each thread starts as soon as it is created; all are joined before returning.
            threads.emplace_back(work, thread);
        }
        for (std::thread& each : threads) {
            each.join();
        }
    }

    // The bodies of the set's files app0001.log, app0002.log... in order, while they exist.
    std::vector<std::string> bodies() const {
        std::vector<std::string> found;
        for (int index = 1;; ++index) {
            char name[32];
            // %04d gives app0001.log, app0002.log and so on; the first missing index ends the
            // list.
            std::snprintf(name, sizeof(name), "logs/app%04d.log", index);
            if (!std::filesystem::exists(native(name))) {
                return found;
            }
            found.push_back(body(name));
        }
    }

    // How many lines of each thread the texts hold, each whole, once and in its thread's order
    // from the first; `malformed` counts the others. Padding blanks before a line are dropped.
    static std::vector<int> linesPerThread(const std::vector<std::string>& texts, int& malformed) {
        // next[t] is both the number expected next from thread t and the count of its good lines
        // so far.
        std::vector<int> next(THREADS, 0);
        malformed = 0;
        for (const std::string& text : texts) {
            std::istringstream stream(text);
            std::string line;
            while (std::getline(stream, line)) {
                const size_t start = line.find_first_not_of(' ');
                if (start == std::string::npos) {
                    continue;
                }
                line.erase(0, start);
                int thread = -1;
                int number = -1;
                // A line counts only if it parses, names a valid thread, equals its regenerated
                // text exactly (so a torn or merged line fails) and carries the next expected
                // number (so a repeat or reordering fails).
                if (std::sscanf(line.c_str(), "T%d L%d ", &thread, &number) != 2 || thread < 0 ||
                    thread >= THREADS || line != lineText(thread, number) ||
                    number != next[thread]) {
                    ++malformed;
                    continue;
                }
                ++next[thread];
            }
        }
        return next;
    }

    static void expectEveryLineOnceInOrder(const std::vector<std::string>& texts, int lines) {
        int malformed = 0;
        // Every thread must have all its lines counted and nothing left over as malformed.
        EXPECT_EQ(std::vector<int>(THREADS, lines), linesPerThread(texts, malformed));
        EXPECT_EQ(0, malformed);
    }

    boost::shared_ptr<krel_std::ILogAppender> appender;
};

} // namespace

TEST_F(ConcurrentRollingLogTest, LinesOfManyThreadsAreAllPresentWholeAndInOrder) {
    // 8 threads × 2000 lines × 80 bytes = 1,280,000 bytes, under the 4MB limit, so everything
    // stays in app0001.log.
    startLog(L"4MB", L"3");
    const int lines = 2000;
    runThreads([&](int thread) {
        for (int line = 0; line < lines; ++line) {
            logLine(thread, line);
        }
    });
    expectEveryLineOnceInOrder(bodies(), lines);
}

TEST_F(ConcurrentRollingLogTest, ALineIsInTheFileWhenItsCallReturns) {
    startLog(L"4MB", L"3");
    std::atomic<int> missing(0);
    runThreads([&](int thread) {
        for (int line = 0; line < 100; ++line) {
            logLine(thread, line);
            // The file is read by the logging thread itself right after each call; a line not yet
            // there counts as missing.
            if (readBytes("logs/app0001.log").find(lineText(thread, line) + "\n") ==
                std::string::npos) {
                ++missing;
            }
        }
    });
    EXPECT_EQ(0, missing.load());
}

TEST_F(ConcurrentRollingLogTest, LinesOfManyThreadsRollOverAtTheSizeLimit) {
    startLog(L"1MB", L"10");
    // About 2.5 MiB of lines: two full files and a third begun.
    const int lines = 4000;
    runThreads([&](int thread) {
        for (int line = 0; line < lines; ++line) {
            logLine(thread, line);
        }
    });
    const std::vector<std::string> texts = bodies();
    // 8 × 4000 × 80 = 2,560,000 bytes: two files filled to exactly 1,048,576 bytes, header
    // included, and a third holding the rest.
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ(0x100000u, std::filesystem::file_size(native("logs/app0001.log")));
    EXPECT_EQ(0x100000u, std::filesystem::file_size(native("logs/app0002.log")));
    expectEveryLineOnceInOrder(texts, lines);
}

namespace {

// Records how many threads are inside format at once.
class CountingLayout : public MessageLayout {
public:
    std::wstring format(const krel_std::LogEvent& event) override {
        // inside counts threads in format right now; the compare-exchange loop raises most to the
        // highest count seen, retrying while another thread has raised it less far.
        const int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        // The yields keep a thread inside format longer, so overlapping calls would show up in
        // most.
        for (int turn = 0; turn < 8; ++turn) {
            std::this_thread::yield();
        }
        --inside;
        return MessageLayout::format(event);
    }

    std::atomic<int> inside{0};
    std::atomic<int> most{0};
};

// The static log's lines laid out by the library's own layout, which each logging thread runs
// before it takes the log's locks.
class PreparedRollingLogTest : public ConcurrentRollingLogTest {
protected:
    void startStampedLog(const std::wstring& size, const std::wstring& files) {
        startLog(size, files);
        // Replaces the message-only layout with KrelLogLayout, which puts a time stamp and the
        // priority before each message.
        appender->setLayout(
            boost::shared_ptr<krel_std::ILogEventLayout>(new krel_std::KrelLogLayout()));
    }

    // The texts with each line cut to what follows its time stamp and priority.
    static std::vector<std::string> messagesOf(const std::vector<std::string>& texts) {
        std::vector<std::string> messages;
        for (const std::string& text : texts) {
            std::istringstream stream(text);
            std::string line;
            std::string kept;
            while (std::getline(stream, line)) {
                // Keeps what follows the first " INFO "; lines without that marker are kept whole.
                const size_t priority = line.find(" INFO ");
                kept += (priority == std::string::npos ? line : line.substr(priority + 6)) + "\n";
            }
            messages.push_back(kept);
        }
        return messages;
    }

    static void logWide(const std::wstring& message) {
        krel_std::StaticLog::log(krel_std::INFO, L"Test::run", message, L"", L"", 0, L"", 0);
    }

    // The body's lines, each without its line feed.
    std::vector<std::string> bodyLines() const {
        std::vector<std::string> lines;
        std::istringstream stream(body("logs/app0001.log"));
        std::string line;
        while (std::getline(stream, line)) {
            lines.push_back(line);
        }
        return lines;
    }
};

} // namespace

TEST_F(PreparedRollingLogTest, LinesOfManyThreadsAreWholeAndInOrderThroughRollOvers) {
    startStampedLog(L"1MB", L"10");
    const int lines = 3000;
    runThreads([&](int thread) {
        for (int line = 0; line < lines; ++line) {
            logLine(thread, line);
        }
    });
    const std::vector<std::string> texts = bodies();
    // 8 × 3000 lines of at least 80 bytes each is more than 1 MiB, so at least one roll-over
    // happens.
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(0x100000u, std::filesystem::file_size(native("logs/app0001.log")));
    expectEveryLineOnceInOrder(messagesOf(texts), lines);
}

TEST_F(PreparedRollingLogTest, LineMadeBeforeTheLocksHasTheBytesOfOneMadeUnderThem) {
    startStampedLog(L"4MB", L"3");
    // The thread's first line is laid out under the locks, the next ones before them.
    for (int call = 0; call < 3; ++call) {
        logWide(L"caf\u00e9 \u20ac \u4e2d");
    }
    const std::vector<std::string> lines = bodyLines();
    // Three identical messages must give identical converted bytes, with the INFO marker at the
    // same column on every line.
    ASSERT_EQ(3u, lines.size());
    for (const std::string& line : lines) {
        EXPECT_EQ("caf\xe9 \x80 ?", line.substr(line.find(" INFO ") + 6));
        EXPECT_EQ(lines.front().find(" INFO "), line.find(" INFO "));
    }
}

TEST_F(PreparedRollingLogTest, ChangedLayoutLaysOutTheNextLine) {
    startStampedLog(L"4MB", L"3");
    logWide(L"first");
    logWide(L"second");
    // The new layout takes effect on the very next line, so "third" carries no stamp.
    appender->setLayout(boost::shared_ptr<krel_std::ILogEventLayout>(new MessageLayout()));
    logWide(L"third");
    const std::vector<std::string> lines = bodyLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("third", lines.back());
}

TEST_F(PreparedRollingLogTest, LayoutOfAnotherClassIsNeverCalledByTwoThreadsAtOnce) {
    // startLog keeps a layout of another class than KrelLogLayout; most must stay 1, meaning no
    // two calls to format overlapped, while every line still arrives in order.
    startLog(L"4MB", L"3");
    auto* counting = new CountingLayout();
    appender->setLayout(boost::shared_ptr<krel_std::ILogEventLayout>(counting));
    runThreads([&](int thread) {
        for (int line = 0; line < 300; ++line) {
            logLine(thread, line);
        }
    });
    EXPECT_EQ(1, counting->most.load());
    expectEveryLineOnceInOrder(bodies(), 300);
}
