// The event log keeps within its MaxSize: the oldest records make room for new ones, or, when
// Retention says never to overwrite, a report into a full log fails and the log is kept.
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/WinBase.h"
#include "platform/WinEventLog.h"
#include "platform/WinReg.h"
#include "support/PrivateRegistryTest.h"

namespace {

// Every test registers the source Bounded in SetUp and deregisters it in TearDown. The inherited
// root is the directory whose eventlog.db files storeSize measures.
class EventLogBoundTest : public PrivateRegistryTest {
protected:
    void SetUp() override {
        PrivateRegistryTest::SetUp();
        source = RegisterEventSourceW(nullptr, L"Bounded");
        ASSERT_NE(source, nullptr);
    }

    void TearDown() override {
        DeregisterEventSource(source);
        PrivateRegistryTest::TearDown();
    }

    // Creates the Application log's key when it is absent and stores the value as a four-byte
    // REG_DWORD. A failing ASSERT here returns from this helper only, not from the test.
    void setLimit(const wchar_t* name, DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                                  L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application", 0,
                                  nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                                 sizeof value),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    BOOL report(DWORD eventId) {
        // A single insertion string, long enough that each record takes real room in the store.
        LPCWSTR strings[] = {L"a record of the length a service writes to its log, give or take"};
        return ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, eventId, nullptr, 1, 0, strings,
                            nullptr);
    }

    std::vector<krel_platform::EventLogRecord> allRecords() {
        std::vector<krel_platform::EventLogRecord> records;
        EXPECT_EQ(krel_platform::readEventLogRecords(krel_platform::EventLogQuery(), records),
                  ERROR_SUCCESS);
        return records;
    }

    // The database and its write-ahead log.
    uintmax_t storeSize() const {
        // The write-ahead log may not exist. The error_code overload then sets missing and the log
        // counts as zero, while the database file itself must exist.
        std::error_code missing;
        const uintmax_t log = std::filesystem::file_size(root / "eventlog.db-wal", missing);
        return std::filesystem::file_size(root / "eventlog.db") + (missing ? 0 : log);
    }

    HANDLE source = nullptr;
};

TEST_F(EventLogBoundTest, AFullLogOverwritesItsOldestRecordsAndStaysWithinItsSize) {
    const DWORD maxSize = 128 * 1024;
    setLimit(L"MaxSize", maxSize);
    // Far more reports than 128 KiB can hold, so the oldest records must be overwritten. The size
    // is checked after every single report, not only at the end.
    const DWORD reports = 12000;
    for (DWORD id = 1; id <= reports; ++id) {
        ASSERT_TRUE(report(id)) << "report " << id << ": " << GetLastError();
        ASSERT_LE(storeSize(), maxSize) << "after report " << id;
    }
    const std::vector<krel_platform::EventLogRecord> records = allRecords();
    ASSERT_FALSE(records.empty());
    ASSERT_LT(records.size(), reports);
    // The newest records are all there, numbered on from where the log began.
    EXPECT_EQ(records.back().recordNumber, reports);
    EXPECT_EQ(records.back().eventId, reports);
    // Consecutive numbers show that records were dropped from the front only, never from the
    // middle.
    for (size_t i = 1; i < records.size(); ++i) {
        ASSERT_EQ(records[i].recordNumber, records[i - 1].recordNumber + 1);
    }
    // Overwriting must leave a well-filled log, not empty it before each new record.
    EXPECT_GT(records.size(), 100u);
}

TEST_F(EventLogBoundTest, ALogThatMayNotOverwriteRefusesReportsOnceFullAndKeepsItsRecords) {
    setLimit(L"MaxSize", 64 * 1024);
    setLimit(L"Retention", 0xFFFFFFFF);
    DWORD id = 1;
    // The loop ends at the first refused report, leaving id at that refused number. The guard
    // fails the test if 100000 reports all fit.
    while (report(id)) {
        ASSERT_LT(id++, 100000u) << "the log never filled";
    }
    EXPECT_EQ(GetLastError(), 1502u);
    const std::vector<krel_platform::EventLogRecord> records = allRecords();
    // Every accepted report, ids 1 to id - 1, is still there, the first one included, so nothing
    // was overwritten.
    ASSERT_EQ(records.size(), id - 1);
    EXPECT_EQ(records.front().eventId, 1u);
}

// No MaxSize or Retention is written here, so whatever bound applies by default must leave room
// for 500 records.
TEST_F(EventLogBoundTest, ALogWithoutSettingsTakesTheDefaultBound) {
    for (DWORD id = 1; id <= 500; ++id) {
        ASSERT_TRUE(report(id));
    }
    EXPECT_EQ(allRecords().size(), 500u);
}

} // namespace
