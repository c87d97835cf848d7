// Other processes writing the registry: writers at the same time all succeed, each in its
// turn and without long waits, a hive that another process holds is waited for, and a writer
// killed while it writes leaves the store readable, with every write it saw committed.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <deque>
#include <sqlite3.h>
#include <sstream>

#include "RegistryTestSupport.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/SqliteWriteLock.h"

namespace {

class RegistryWriterProcessTest : public RegistryTest {
protected:
    // A writer process and the number of the last write it reported (-1 before any).
    struct Writer {
        explicit Writer(std::vector<std::string> command) : process(std::move(command)) {}
        krel_test::HelperProcess process;
        long last = -1;
    };

    void TearDown() override {
        for (Writer& writer : writers) {
            writer.process.kill();
        }
        RegistryTest::TearDown();
    }

    Writer& startWriter(const std::string& path) {
        return writers.emplace_back(
            std::vector<std::string>{krel_test::helperPath("krel_registry_writer"), path});
    }

    // A writer that stops by itself after the given seconds.
    Writer& startTimedWriter(const std::string& path, int seconds) {
        return writers.emplace_back(std::vector<std::string>{
            krel_test::helperPath("krel_registry_writer"), path, std::to_string(seconds)});
    }

    // Waits for the timed writer's end: its exit code, with the longest single write in
    // microseconds in slowest.
    static int finishTimedWriter(Writer& writer, long& slowest) {
        const int code = writer.process.finish();
        const std::string& text = writer.process.unread();
        const size_t found = text.rfind("slowest ");
        slowest = found == std::string::npos ? -1 : std::stol(text.substr(found + 8));
        return code;
    }

    // Reads the writer's reports until it has reported the given number of writes; false when
    // it ended or went quiet first.
    static bool readReports(Writer& writer, long writes) {
        while (writer.last + 1 < writes) {
            const std::string line = writer.process.nextLine();
            if (line.empty()) {
                return false;
            }
            writer.last = std::stol(line);
        }
        return true;
    }

    // Kills the writer and answers the last write it reported (-1 for none); a writer that
    // ended by itself had a write fail.
    static long killWriter(Writer& writer) {
        EXPECT_TRUE(writer.process.kill()) << "a write failed";
        for (std::string line = writer.process.nextLine(); !line.empty();
             line = writer.process.nextLine()) {
            writer.last = std::stol(line);
        }
        return writer.last;
    }

    long killWriterAfter(const std::string& path, long writes) {
        Writer& writer = startWriter(path);
        EXPECT_TRUE(readReports(writer, writes));
        return killWriter(writer);
    }

    // Checks that the values v0 to v<last> hold their numbers.
    void expectNumbersUpTo(HKEY key, long last) {
        for (long i = 0; i <= last; ++i) {
            DWORD number = 0;
            DWORD size = sizeof number;
            ASSERT_EQ(RegQueryValueExW(key, (L"v" + std::to_wstring(i)).c_str(), nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&number), &size),
                      ERROR_SUCCESS)
                << "write " << i << " of " << last;
            ASSERT_EQ(number, static_cast<DWORD>(i));
        }
    }

    // A deque, so that the references the starts answer stay valid.
    std::deque<Writer> writers;
};

TEST_F(RegistryWriterProcessTest, WritersAtTheSameTimeAllSucceed) {
    for (int i = 0; i < 3; ++i) {
        startWriter("Shared\\Key");
    }
    const HKEY key = createKey(L"Shared\\Key");
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(setNumber(key, L"mine", static_cast<DWORD>(round)), ERROR_SUCCESS);
    }
    long least = -1;
    for (Writer& writer : writers) {
        EXPECT_TRUE(readReports(writer, 300));
    }
    for (Writer& writer : writers) {
        const long last = killWriter(writer);
        least = least < 0 ? last : std::min(least, last);
    }
    ASSERT_GE(least, 299);
    expectNumbersUpTo(key, least);
}

TEST_F(RegistryWriterProcessTest, FourWritersInLoopsAllSucceedAndNoneWaitsLong) {
    for (int i = 0; i < 4; ++i) {
        startTimedWriter("Shared\\Key", 2);
    }
    for (Writer& writer : writers) {
        long slowest = -1;
        EXPECT_EQ(finishTimedWriter(writer, slowest), 0) << "a write failed";
        EXPECT_GE(slowest, 0);
        EXPECT_LT(slowest, 500000) << "microseconds for one write";
    }
}

// The test holds the hive as a writer in the middle of its transaction does, longer than
// SQLite's own busy time-out, while another process opens the hive and starts writing.
TEST_F(RegistryWriterProcessTest, ProcessOpeningAHiveThatAnotherHoldsWritesOnceItIsFree) {
    krel_platform::SqliteWriteLock lock;
    ASSERT_TRUE(lock.open(root.string() + "/user.lock"));
    int error = SQLITE_OK;
    auto holder = krel_platform::SqliteConnection::open(root.string() + "/user.db", true, error);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(lock.acquire(), SQLITE_OK);
    ASSERT_EQ(holder->execute("BEGIN IMMEDIATE"), SQLITE_OK);

    Writer& writer = startWriter("Held\\Key");
    EXPECT_EQ(writer.process.nextLine(std::chrono::milliseconds(
                  krel_platform::SqliteConnection::BUSY_TIMEOUT_MS + 1000)),
              "")
        << "the writer wrote while the hive was held";
    holder->execute("ROLLBACK");
    lock.release();

    EXPECT_TRUE(readReports(writer, 3)) << "the writer gave up while the hive was held";
    EXPECT_GE(killWriter(writer), 2);
}

// A process that writes the database without taking turns on the lock file keeps the hive
// busy past SQLite's time-out while this process first uses it.
TEST_F(RegistryWriterProcessTest, HiveBusyWhileItIsSetUpAnswersBusyAndIsSetUpAtTheNextCall) {
    int error = SQLITE_OK;
    auto holder = krel_platform::SqliteConnection::open(root.string() + "/user.db", true, error);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(holder->execute("BEGIN IMMEDIATE"), SQLITE_OK);
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Busy\\Key", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_BUSY);
    holder->execute("ROLLBACK");

    EXPECT_EQ(setNumber(createKey(L"Busy\\Key"), L"n", 1), ERROR_SUCCESS);
}

// A hundred runs of the tool, four at a time, each writing a value of its own. A sanitized
// tool takes about a second of processor time to start, so that build runs a quarter of them
// within the test time limit.
#ifdef __SANITIZE_ADDRESS__
constexpr int ADMIN_TOOL_RUNS = 24;
#else
constexpr int ADMIN_TOOL_RUNS = 100;
#endif

TEST_F(RegistryWriterProcessTest, AdminToolWritesSucceedEveryTimeNextToALoopingWriter) {
    Writer& writer = startWriter("Shared\\Key");
    EXPECT_TRUE(readReports(writer, 1));
    for (int round = 0; round < ADMIN_TOOL_RUNS; round += 4) {
        std::vector<std::unique_ptr<krel_test::HelperProcess>> tools;
        for (int run = round; run < round + 4; ++run) {
            tools.push_back(startTool({"write", "HKCU\\Other\\Key", "n" + std::to_string(run),
                                       "REG_DWORD", std::to_string(run)}));
        }
        for (auto& tool : tools) {
            EXPECT_EQ(tool->finish(TOOL_PATIENCE), 0) << "a write of round " << round;
        }
    }
    EXPECT_GE(killWriter(writer), 0);
    const HKEY key = createKey(L"Other\\Key");
    for (int run = 0; run < ADMIN_TOOL_RUNS; ++run) {
        DWORD number = 0;
        DWORD size = sizeof number;
        ASSERT_EQ(RegQueryValueExW(key, (L"n" + std::to_wstring(run)).c_str(), nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(&number), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(number, static_cast<DWORD>(run));
    }
}

TEST_F(RegistryWriterProcessTest, KilledWriterLeavesEveryReportedWriteInAReadableStore) {
    for (int round = 0; round < 3; ++round) {
        const std::wstring path = L"Crash\\Round" + std::to_wstring(round);
        const long last = killWriterAfter(krel_platform::wideToUtf8(path), 200 * (round + 1));
        ASSERT_GE(last, 200 * (round + 1) - 1);

        HKEY key = nullptr;
        ASSERT_EQ(openKey(path, key), ERROR_SUCCESS);
        ASSERT_NO_FATAL_FAILURE(expectNumbersUpTo(key, last));
        EXPECT_GE(valueNames(key).size(), static_cast<size_t>(last + 2));
        EXPECT_EQ(setString(key, L"after", L"writable"), ERROR_SUCCESS);
    }
}

} // namespace
