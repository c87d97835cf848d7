// Reading one source's records from a log that holds several sources' records, in a log of the
// current layout and in one written before the log indexed its sources.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <vector>

#include "platform/WinBase.h"
#include "platform/WinEventLog.h"
#include "platform/registry/WinRegForTesting.h"
#include "platform/store/SqliteConnection.h"
#include "platform/store/SqliteStatement.h"
#include "support/PrivateRegistryTest.h"

using krel_platform::EventLogQuery;
using krel_platform::EventLogRecord;

namespace {

// The table as logs were written before the source index.
const char* const EARLIER_LAYOUT =
    "CREATE TABLE records(number INTEGER PRIMARY KEY AUTOINCREMENT, time INTEGER NOT NULL,"
    " source BLOB NOT NULL, type INTEGER NOT NULL, category INTEGER NOT NULL,"
    " event_id INTEGER NOT NULL, computer BLOB NOT NULL, process_id INTEGER NOT NULL,"
    " thread_id INTEGER NOT NULL, string_count INTEGER NOT NULL, strings BLOB NOT NULL,"
    " data BLOB NOT NULL)";

// Reads run against the log under root, where writeEarlierLog creates eventlog.db by hand. Each
// read's ids come back in the order readEventLogRecords returns them.
class EventLogSourceIndexTest : public PrivateRegistryTest {
protected:
    static std::vector<DWORD> eventIds(const EventLogQuery& query) {
        std::vector<EventLogRecord> records;
        EXPECT_EQ(krel_platform::readEventLogRecords(query, records), ERROR_SUCCESS);
        std::vector<DWORD> ids;
        for (const EventLogRecord& record : records) {
            ids.push_back(record.eventId);
        }
        return ids;
    }

    // A query for one source. A lastCount of 0, as the reads of A and of all sources show, returns
    // every matching record.
    static EventLogQuery of(const std::wstring& source, size_t lastCount = 0) {
        EventLogQuery query;
        query.sourceName = source;
        query.lastCount = lastCount;
        return query;
    }

    // Event ids 1 to 6, alternately of the sources A and B.
    void writeEarlierLog() {
        int error = 0;
        auto log =
            krel_platform::SqliteConnection::open(root.string() + "/eventlog.db", true, error);
        ASSERT_NE(log, nullptr) << error;
        ASSERT_EQ(log->execute(EARLIER_LAYOUT), SQLITE_OK);
        for (int id = 1; id <= 6; ++id) {
            // Odd ids get the first blob, which the reads expect back as source A; even ids get
            // the second, read back as B.
            const std::string source = id % 2 == 1 ? "X'41'" : "X'42'";
            // The number column is left to AUTOINCREMENT, so the six rows are numbered in
            // insertion order, matching their event ids.
            const std::string insert = "INSERT INTO records(time, source, type, category, event_id,"
                                       " computer, process_id, thread_id, string_count, strings,"
                                       " data) VALUES(0, " +
                                       source + ", 4, 0, " + std::to_string(id) +
                                       ", X'', 1, 1, 0, X'', X'')";
            ASSERT_EQ(log->execute(insert.c_str()), SQLITE_OK);
        }
    }

    // Looks up the index records_by_source by name in sqlite_master; any row means it exists.
    bool hasSourceIndex() {
        int error = 0;
        auto log =
            krel_platform::SqliteConnection::open(root.string() + "/eventlog.db", false, error);
        EXPECT_NE(log, nullptr) << error;
        krel_platform::SqliteStatement statement(
            *log,
            "SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'records_by_source'");
        return statement.step() == SQLITE_ROW;
    }
};

} // namespace

TEST_F(EventLogSourceIndexTest, LogWrittenBeforeTheIndexGetsItAndReadsEachSourceAlone) {
    writeEarlierLog();
    // The read comes before the index check because reading an earlier log is what must add the
    // index.
    EXPECT_EQ(eventIds(of(L"A")), (std::vector<DWORD>{1, 3, 5}));
    EXPECT_TRUE(hasSourceIndex());
    // B holds 2, 4 and 6. A lastCount of 2 keeps the last two, still oldest first.
    EXPECT_EQ(eventIds(of(L"B", 2)), (std::vector<DWORD>{4, 6}));
    // An empty source name matches every source.
    EXPECT_EQ(eventIds(of(L"")), (std::vector<DWORD>{1, 2, 3, 4, 5, 6}));
}

TEST_F(EventLogSourceIndexTest, LastRecordsOfOneSourceComeInOrderAmongOthers) {
    HANDLE first = RegisterEventSourceW(nullptr, L"First");
    HANDLE second = RegisterEventSourceW(nullptr, L"Second");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (DWORD id = 1; id <= 9; ++id) {
        // Ids divisible by 3 (3, 6, 9) go to First, and the rest (1, 2, 4, 5, 7, 8) go to Second.
        ASSERT_TRUE(ReportEventW(id % 3 == 0 ? first : second, EVENTLOG_INFORMATION_TYPE, 0, id,
                                 nullptr, 0, 0, nullptr, nullptr));
    }
    DeregisterEventSource(first);
    DeregisterEventSource(second);
    // A log made by ReportEventW has the index from the start.
    EXPECT_TRUE(hasSourceIndex());
    EXPECT_EQ(eventIds(of(L"First")), (std::vector<DWORD>{3, 6, 9}));
    EXPECT_EQ(eventIds(of(L"First", 2)), (std::vector<DWORD>{6, 9}));
    // Event 8 is Second's last record.
    EXPECT_EQ(eventIds(of(L"Second", 1)), std::vector<DWORD>{8});
    EventLogQuery fromFifth = of(L"Second");
    // The expected 5 and 7 rely on record number n holding event id n. Second's records from
    // number 5 on are 5, 7 and 8, and maximumCount cuts the result after two.
    fromFifth.firstRecordNumber = 5;
    fromFifth.maximumCount = 2;
    EXPECT_EQ(eventIds(fromFifth), (std::vector<DWORD>{5, 7}));
}
