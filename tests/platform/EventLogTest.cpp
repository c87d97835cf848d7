/*
 * Checks reporting to the event log against what reading it back gives: every field of a record,
 * numbering under concurrent writers, a query's start and count, refused reports and sources, and
 * what reaches the system log. EventLogTest registers a source per test in SetUp, reports through
 * its handle and reads back with a query on that source alone. TearDown deregisters the source
 * unless a test has already done so and cleared the handle. SystemLogTest creates a datagram
 * socket in the test process and runs a helper reporter whose prepare step binds that socket at
 * /dev/log inside a mount namespace of its own. datagrams() then drains whatever arrived, without
 * waiting.
 */
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinEventLog.h"
#include "support/HelperProcess.h"

using krel_platform::EventLogQuery;
using krel_platform::EventLogRecord;

namespace {

// Each test reports under a source of its own, so that it reads back only its own records
// whatever else writes to the log.
class EventLogTest : public ::testing::Test {
protected:
    // The process id keeps concurrent runs of the same test apart; the test name alone separates
    // the tests within one run.
    void SetUp() override {
        source = L"EventLogTest." +
                 krel_platform::utf8ToWide(
                     ::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                 L"." + std::to_wstring(getpid());
        handle = RegisterEventSourceW(nullptr, source.c_str());
        ASSERT_NE(nullptr, handle);
    }

    void TearDown() override {
        // The handle is null when a test has deregistered it itself, which keeps it from being
        // deregistered twice.
        if (handle != nullptr) {
            DeregisterEventSource(handle);
        }
    }

    // Only sourceName is set, so every record of this test's source comes back, in the order the
    // reader returns them.
    std::vector<EventLogRecord> records() const {
        EventLogQuery query;
        query.sourceName = source;
        std::vector<EventLogRecord> found;
        EXPECT_EQ(ERROR_SUCCESS, krel_platform::readEventLogRecords(query, found));
        return found;
    }

    std::wstring source;
    HANDLE handle = nullptr;
};

TEST_F(EventLogTest, RecordGivesBackEveryReportedField) {
    LPCWSTR strings[] = {L"first", L"", L"caf\u00e9 \U0001F600"};
    unsigned char data[] = {0x00, 0xFF, 0x10};
    // Times are whole seconds. before and after bracket the report, so timeWritten must fall
    // between them.
    const int64_t before = std::time(nullptr);
    ASSERT_TRUE(ReportEventW(handle, EVENTLOG_WARNING_TYPE, 3, 0x80000003u, nullptr, 3, sizeof data,
                             strings, data));
    const int64_t after = std::time(nullptr);
    const std::vector<EventLogRecord> found = records();
    ASSERT_EQ(1u, found.size());
    const EventLogRecord& record = found[0];
    // The buffer is zeroed and one byte short of its size is passed, so the name stays terminated
    // even if gethostname truncates it.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    EXPECT_GT(record.recordNumber, 0u);
    EXPECT_GE(record.timeWritten, before);
    EXPECT_LE(record.timeWritten, after);
    EXPECT_EQ(source, record.sourceName);
    EXPECT_EQ(EVENTLOG_WARNING_TYPE, record.eventType);
    EXPECT_EQ(3, record.eventCategory);
    EXPECT_EQ(0x80000003u, record.eventId);
    EXPECT_EQ(krel_platform::utf8ToWide(host), record.computerName);
    EXPECT_EQ(static_cast<DWORD>(getpid()), record.processId);
    EXPECT_EQ(GetCurrentThreadId(), record.threadId);
    // The empty string must come back as an entry of its own, and the characters outside ASCII
    // must survive the round trip.
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"", L"caf\u00e9 \U0001F600"}), record.strings);
    EXPECT_EQ((std::vector<unsigned char>{0x00, 0xFF, 0x10}), record.data);
}

TEST_F(EventLogTest, RecordsOfConcurrentWritersAllArriveWithDistinctNumbers) {
    const int writers = 4;
    const int perWriter = 25;
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        // All threads share one handle. Each report's result is ignored here because the count
        // below checks them all.
        threads.emplace_back([this] {
            for (int i = 0; i < perWriter; ++i) {
                ReportEventW(handle, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, 0, nullptr,
                             nullptr);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const std::vector<EventLogRecord> found = records();
    ASSERT_EQ(static_cast<size_t>(writers * perWriter), found.size());
    std::set<DWORD> numbers;
    for (size_t i = 0; i < found.size(); ++i) {
        numbers.insert(found[i].recordNumber);
        if (i > 0) {
            // In the order read back, numbers strictly rise and write times never fall.
            EXPECT_LT(found[i - 1].recordNumber, found[i].recordNumber);
            EXPECT_LE(found[i - 1].timeWritten, found[i].timeWritten);
        }
    }
    // As many distinct numbers as records means no two reports shared a number.
    EXPECT_EQ(found.size(), numbers.size());
}

TEST_F(EventLogTest, QueryStartsAtARecordNumberAndStopsAtItsCount) {
    for (DWORD id = 1; id <= 4; ++id) {
        ASSERT_TRUE(ReportEventW(handle, EVENTLOG_INFORMATION_TYPE, 0, id, nullptr, 0, 0, nullptr,
                                 nullptr));
    }
    const std::vector<EventLogRecord> all = records();
    ASSERT_EQ(4u, all.size());
    EventLogQuery query;
    query.sourceName = source;
    // Starting at the second record's number and taking two yields event ids 2 and 3.
    query.firstRecordNumber = all[1].recordNumber;
    query.maximumCount = 2;
    std::vector<EventLogRecord> some;
    ASSERT_EQ(ERROR_SUCCESS, krel_platform::readEventLogRecords(query, some));
    ASSERT_EQ(2u, some.size());
    EXPECT_EQ(2u, some[0].eventId);
    EXPECT_EQ(3u, some[1].eventId);
}

TEST_F(EventLogTest, BadReportsAreRefusedAndRecordNothing) {
    LPCWSTR missing[] = {L"a", nullptr};
    unsigned char byte = 0;
    const std::wstring tooLong(31840, L'x');
    LPCWSTR oversized[] = {tooLong.c_str()};
    // A string count of 1 with no string array.
    EXPECT_FALSE(ReportEventW(handle, 1, 0, 1, nullptr, 1, 0, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // An array holding a null entry within the count of 2.
    EXPECT_FALSE(ReportEventW(handle, 1, 0, 1, nullptr, 2, 0, missing, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // A data size of 1 with no data.
    EXPECT_FALSE(ReportEventW(handle, 1, 0, 1, nullptr, 0, 1, nullptr, nullptr));
    // The pointer addresses a single byte, so this report must be refused on its size without its
    // data being read.
    EXPECT_FALSE(ReportEventW(handle, 1, 0, 1, nullptr, 0, 61441, nullptr, &byte));
    EXPECT_FALSE(ReportEventW(handle, 1, 0, 1, nullptr, 1, 0, oversized, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // None of the refused reports may leave a record.
    EXPECT_TRUE(records().empty());
}

TEST_F(EventLogTest, OnlyRegisteredLocalSourcesReport) {
    EXPECT_EQ(nullptr, RegisterEventSourceW(nullptr, L""));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    // Naming a server other than the local machine makes registration fail with the RPC error.
    EXPECT_EQ(nullptr, RegisterEventSourceW(L"\\\\elsewhere.invalid", source.c_str()));
    EXPECT_EQ(static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE), GetLastError());
    // After deregistration the handle is dead: both a report and a second deregistration fail.
    ASSERT_TRUE(DeregisterEventSource(handle));
    EXPECT_FALSE(ReportEventW(handle, 1, 0, 1, nullptr, 0, 0, nullptr, nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(DeregisterEventSource(handle));
    // Cleared so that TearDown does not deregister it once more.
    handle = nullptr;
}

// What the event log sends to the system log, seen on a socket bound at /dev/log in a mount
// namespace of its own (a tmpfs over /dev there, with the real /dev/null and /dev/urandom), where
// a helper process reports the events. Needs root; skipped otherwise.
class SystemLogTest : public ::testing::Test {
protected:
    // Milliseconds a helper reporter may run before report kills it and answers -1.
    static constexpr int PATIENCE_MS = 20000;

    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "a private /dev/log needs root (a mount namespace of its own)";
        }
        // A fresh directory onto which the child mounts the real /dev, so its device nodes stay
        // reachable once tmpfs covers /dev. Only the child's namespace sees that mount, so the
        // parent can remove the empty directory in TearDown.
        char pattern[] = "/tmp/krel-syslog-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        realDevices = pattern;
        source = "SystemLogTest." + std::to_string(getpid());
    }

    void TearDown() override {
        if (receiver >= 0) {
            close(receiver);
        }
        if (!realDevices.empty()) {
            rmdir(realDevices.c_str());
        }
    }

    // In the forked child: a /dev of its own holding the receiver at /dev/log. False when a
    // step fails.
    bool makePrivateSystemLog() const {
        // The order matters. unshare comes first, then every mount is made private so that nothing
        // mounted next propagates back to the host, and the real /dev is bound aside before tmpfs
        // hides it.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("/dev", realDevices.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            mount("tmpfs", "/dev", "tmpfs", 0, "mode=755") != 0) {
            return false;
        }
        for (const char* name : {"null", "urandom"}) {
            const std::string target = std::string("/dev/") + name;
            // An empty file is created as a mount point, and the real device is then bound over
            // it.
            const int file = open(target.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0666);
            if (file < 0 || close(file) != 0 ||
                mount((realDevices + "/" + name).c_str(), target.c_str(), nullptr, MS_BIND,
                      nullptr) != 0) {
                return false;
            }
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        // receiver was created by the parent before the fork, so binding it here names the very
        // socket the parent reads. Datagrams sent to the child's /dev/log therefore land on the
        // parent's descriptor.
        return bind(receiver, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    // Runs the reporter in a private namespace of its own, with a new receiver: count records
    // of the type with the text. Its exit code; -1 when it did not end within the patience (it
    // is killed then).
    int report(unsigned count, WORD type, const std::string& text, bool switchedOff = false) {
        if (receiver >= 0) {
            close(receiver);
        }
        // A new socket for every report means datagrams of an earlier report are never counted,
        // and each child binds a socket that has no name yet. SOCK_CLOEXEC keeps it out of any
        // program the child executes.
        receiver = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        krel_test::HelperOptions options;
        // With off, the reporter must send nothing at all, as the switched-off test checks.
        options.environment = {std::string("KREL_SYSLOG=") + (switchedOff ? "off" : "on")};
        options.prepare = [this] { return makePrivateSystemLog(); };
        krel_test::HelperProcess reporter({krel_test::helperPath("krel_event_reporter"), source,
                                           std::to_string(count), std::to_string(type), text},
                                          options);
        return reporter.finish(std::chrono::milliseconds(PATIENCE_MS));
    }

    // The datagrams the receiver holds, without waiting for more.
    std::vector<std::string> datagrams() const {
        std::vector<std::string> found;
        char buffer[16384];
        // MSG_DONTWAIT makes recv fail once the queue is empty, which ends the loop. A datagram
        // longer than the buffer would be cut to 16384 bytes.
        for (ssize_t got; (got = recv(receiver, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0;) {
            found.emplace_back(buffer, static_cast<size_t>(got));
        }
        return found;
    }

    std::string realDevices;
    std::string source;
    int receiver = -1;
};

TEST_F(SystemLogTest, AStoredRecordReachesTheSystemLogAsOneDatagram) {
    ASSERT_EQ(report(1, EVENTLOG_ERROR_TYPE, "disk on fire"), 0);

    const std::vector<std::string> found = datagrams();
    ASSERT_EQ(found.size(), 1u);
    // LOG_DAEMON (3 << 3) | LOG_ERR (3), a timestamp, the source with the reporter's pid.
    EXPECT_EQ(found[0].compare(0, 4, "<27>"), 0) << found[0];
    const size_t tag = found[0].find(" " + source + "[");
    ASSERT_NE(tag, std::string::npos) << found[0];
    // The tag's leading space sits at 19: after the 4 bytes of <27> comes the 15-character
    // traditional syslog timestamp.
    EXPECT_EQ(tag, 4u + 15u) << found[0];
    EXPECT_NE(found[0].find("]: disk on fire"), std::string::npos) << found[0];
}

TEST_F(SystemLogTest, EachEventTypeHasItsSeverity) {
    // Each priority is LOG_DAEMON's 24 plus a severity: error 3 gives 27, warning 4 gives 28,
    // notice 5 gives 29 for both audit types, and informational 6 gives 30 for information and
    // success.
    const std::pair<WORD, std::string> expected[] = {
        {EVENTLOG_ERROR_TYPE, "<27>"},       {EVENTLOG_WARNING_TYPE, "<28>"},
        {EVENTLOG_INFORMATION_TYPE, "<30>"}, {EVENTLOG_SUCCESS, "<30>"},
        {EVENTLOG_AUDIT_SUCCESS, "<29>"},    {EVENTLOG_AUDIT_FAILURE, "<29>"}};
    for (const auto& type : expected) {
        // Each report gets a fresh receiver, so found holds only this type's datagram.
        ASSERT_EQ(report(1, type.first, "typed"), 0);
        const std::vector<std::string> found = datagrams();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].compare(0, type.second.size(), type.second), 0)
            << type.first << ": " << found[0];
    }
}

TEST_F(SystemLogTest, KrelSyslogOffSendsNothing) {
    ASSERT_EQ(report(1, EVENTLOG_WARNING_TYPE, "kept to the event log", true), 0);

    EXPECT_TRUE(datagrams().empty());
}

// The reporter must exit with 0 within PATIENCE_MS, or else report answers -1. A send that blocked
// on a full queue nobody drains would stall it past that limit.
TEST_F(SystemLogTest, ASystemLogThatReadsNothingNeverHoldsUpAReport) {
    // More records than a datagram socket queues (net.unix.max_dgram_qlen: 10 by default).
    ASSERT_EQ(report(700, EVENTLOG_INFORMATION_TYPE, "nobody reads this"), 0);
}

} // namespace
