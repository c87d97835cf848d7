// A reader of another account that holds read transactions on the machine hive and the event
// log, with read locks on every file of theirs that it can open (the databases, their logs and
// log indexes), for as long as it likes, holds off none of their writers: every write, report and
// service query lands in its usual time meanwhile, the reader cannot open the writers' lock files
// at all, and it still reads the stores.
#include <chrono>
#include <memory>
#include <sys/stat.h>

#include "RegistryTestSupport.h"
#include "platform/WinEventLog.h"
#include "platform/WinService.h"
#include "support/OtherAccount.h"

namespace {

typedef std::chrono::steady_clock Clock;

// What one call may take beside the reader: a small part of the waits a writer held off by it
// would give up after.
constexpr std::chrono::milliseconds CALL_LIMIT(2000);

class OtherAccountReaderTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        const std::string unavailable = krel_test::otherAccountUnavailable();
        if (!unavailable.empty()) {
            GTEST_SKIP() << unavailable;
        }
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    }

    void TearDown() override {
        reader.reset();
        RegistryTest::TearDown();
    }

    // Starts krel_store_reader as nobody on the files of the registry directory and waits
    // until it holds them all; its line for each file, in the order given.
    std::vector<std::string> holdAsNobody(const std::vector<std::string>& names) {
        std::vector<std::string> arguments{krel_test::helperPath("krel_store_reader")};
        for (const std::string& name : names) {
            arguments.push_back((root / name).string());
        }
        krel_test::HelperOptions asNobody;
        asNobody.asNobody = true;
        reader = std::make_unique<krel_test::HelperProcess>(arguments, asNobody);
        std::vector<std::string> lines;
        for (size_t i = 0; i < names.size(); ++i) {
            lines.push_back(nextLine());
        }
        EXPECT_EQ(nextLine(), "held");
        return lines;
    }

    // Lets the reader's transactions go: its line for each database, read again afterwards.
    std::vector<std::string> letGo(size_t databases) {
        EXPECT_TRUE(reader->send("\n"));
        std::vector<std::string> lines;
        for (size_t i = 0; i < databases; ++i) {
            lines.push_back(nextLine());
        }
        return lines;
    }

    // The reader's next line without its newline and its path's directories; empty when none
    // came in time.
    std::string nextLine() {
        const std::string line = reader->nextLine();
        return line.substr(line.find_last_of('/') + 1);
    }

    // Runs the call, which must succeed within the call limit.
    template <typename Call> static void expectPrompt(const char* what, Call call) {
        const auto start = Clock::now();
        EXPECT_TRUE(call()) << what;
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_LT(took.count(), CALL_LIMIT.count()) << what;
    }

    static bool report(HANDLE source, LPCWSTR text) {
        return ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 7, nullptr, 1, 0, &text,
                            nullptr) != FALSE;
    }

    std::unique_ptr<krel_test::HelperProcess> reader;
};

TEST_F(OtherAccountReaderTest, MachineHiveWritesLandWhileTheReaderHoldsIt) {
    HKEY shared = createKey(L"Software\\Shared", KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(setString(shared, L"v", L"before"), ERROR_SUCCESS);

    const std::vector<std::string> held =
        holdAsNobody({"machine.db", "machine.db-shm", "machine.db-wal", "machine.lock"});
    ASSERT_EQ(held.size(), 4u);
    EXPECT_EQ(held[0].rfind("machine.db locked ", 0), 0u) << held[0];
    EXPECT_EQ(held[1], "machine.db-shm locked");
    EXPECT_EQ(held[2], "machine.db-wal locked");
    EXPECT_EQ(held[3], "machine.lock refused");

    for (int i = 0; i < 3; ++i) {
        expectPrompt("write", [&] {
            return setString(shared, L"v", L"during " + std::to_wstring(i)) == ERROR_SUCCESS;
        });
    }
    expectPrompt("new key", [&] {
        HKEY made = nullptr;
        const LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Shared\\Made", 0,
                                               nullptr, 0, KEY_ALL_ACCESS, nullptr, &made, nullptr);
        opened.push_back(made);
        return status == ERROR_SUCCESS;
    });

    const std::vector<std::string> read = letGo(1);
    EXPECT_EQ(read[0].rfind("machine.db read ", 0), 0u) << read[0];
    EXPECT_EQ(readString(shared, L"v"), L"during 2");
}

TEST_F(OtherAccountReaderTest, EventReportsLandWhileTheReaderHoldsTheLog) {
    HANDLE source = RegisterEventSourceW(nullptr, L"ReaderProbe");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(report(source, L"before"));

    const std::vector<std::string> held =
        holdAsNobody({"eventlog.db", "eventlog.db-shm", "eventlog.db-wal", "eventlog.lock"});
    ASSERT_EQ(held.size(), 4u);
    EXPECT_EQ(held[0].rfind("eventlog.db locked ", 0), 0u) << held[0];
    EXPECT_EQ(held[1], "eventlog.db-shm locked");
    EXPECT_EQ(held[2], "eventlog.db-wal locked");
    EXPECT_EQ(held[3], "eventlog.lock refused");

    for (int i = 0; i < 3; ++i) {
        expectPrompt("report", [&] { return report(source, L"during"); });
    }

    const std::vector<std::string> read = letGo(1);
    EXPECT_EQ(read[0].rfind("eventlog.db read ", 0), 0u) << read[0];
    DeregisterEventSource(source);
}

TEST_F(OtherAccountReaderTest, ServiceDatabaseAnswersWhileTheReaderHoldsTheMachineHive) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE made =
        CreateServiceW(manager, L"ReaderProbe", nullptr, SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                       L"/bin/true", nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(made, nullptr);
    CloseServiceHandle(made);

    holdAsNobody({"machine.db", "machine.db-shm", "machine.db-wal", "machine.lock"});

    for (int i = 0; i < 3; ++i) {
        expectPrompt("open and query", [&] {
            SC_HANDLE service = OpenServiceW(manager, L"ReaderProbe", SERVICE_ALL_ACCESS);
            SERVICE_STATUS status{};
            const bool answered = service != nullptr &&
                                  QueryServiceStatus(service, &status) != FALSE &&
                                  status.dwCurrentState == SERVICE_STOPPED;
            CloseServiceHandle(service);
            return answered;
        });
    }
    expectPrompt("delete", [&] {
        SC_HANDLE service = OpenServiceW(manager, L"ReaderProbe", SERVICE_ALL_ACCESS);
        const bool deleted = service != nullptr && DeleteService(service) != FALSE;
        CloseServiceHandle(service);
        return deleted;
    });
    letGo(1);
    CloseServiceHandle(manager);
}

} // namespace
