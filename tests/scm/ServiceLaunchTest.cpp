// A started service runs as the account its key names, in its program's directory, with the
// fixed environment and its key's Environment strings; a program that never becomes a service
// does not outlive a starter that was killed during the start. The cases with another account
// use the user nobody and are skipped when the tests do not run as root.
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <set>
#include <sys/stat.h>

#include "ServiceManagerFixture.h"
#include "platform/registry/WinRegForTesting.h"

namespace {

using krel_test::NOBODY;
const char STANDARD_PATH[] = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

class ServiceLaunchTest : public ServiceManagerTest {
protected:
    // Sets a value of the service's key.
    void setServiceValue(const std::wstring& name, const wchar_t* valueName, DWORD type,
                         const std::wstring& text) {
        const std::u16string units = krel_platform::wideToUtf16(text);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE,
                                (L"SYSTEM\\CurrentControlSet\\Services\\" + name).c_str(), 0,
                                KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, valueName, 0, type,
                                 reinterpret_cast<const BYTE*>(units.data()),
                                 static_cast<DWORD>((units.size() + 1) * sizeof(char16_t))),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    // Moves the machine hive to a directory of the account's (the test's directory opened to
    // all): its services run as that account. The record file is the account's to write.
    void useHiveOf(uid_t account) {
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        hive = (root / "hive").string();
        ASSERT_EQ(mkdir(hive.c_str(), 0755), 0);
        ASSERT_EQ(chown(hive.c_str(), account, account), 0);
        std::ofstream(recordFile()).flush();
        ASSERT_EQ(chown(recordFile().c_str(), account, account), 0);
        setenv("KREL_REGISTRY_DIR", hive.c_str(), 1);
        krel_platform::reopenRegistryStoreForTesting();
    }

    // The recorded lines that begin with the prefix, without it.
    std::set<std::string> recorded(const std::string& prefix) const {
        std::set<std::string> found;
        for (const std::string& line : recordLines()) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                found.insert(line.substr(prefix.size()));
            }
        }
        return found;
    }

    static std::string programDirectory() {
        const std::string program = helperPath();
        return program.substr(0, program.find_last_of('/'));
    }

    static std::string absolute(const std::string& path) {
        char resolved[PATH_MAX];
        return realpath(path.c_str(), resolved) != nullptr ? resolved : path;
    }

    // The fixed environment of a service of the account in the hive.
    static std::set<std::string> fixedEnvironment(uid_t account, const std::string& hive) {
        const passwd* entry = getpwuid(account);
        const std::string name = entry->pw_name;
        return {"HOME=" + std::string(entry->pw_dir), "USER=" + name, "LOGNAME=" + name,
                STANDARD_PATH, "KREL_REGISTRY_DIR=" + absolute(hive)};
    }

    // Runs krel-admin as nobody with the arguments; its exit code, its stderr in errors.
    static int runToolAsNobody(const std::vector<std::string>& arguments, std::string& errors) {
        std::vector<std::string> command = {KREL_ADMIN_TOOL};
        command.insert(command.end(), arguments.begin(), arguments.end());
        krel_test::HelperOptions options;
        options.asNobody = true;
        options.outputFile = "/dev/null";
        options.errorsToPipe = true;
        krel_test::HelperProcess tool(command, options);
        const int exitCode = tool.finish();
        errors = tool.unread();
        return exitCode;
    }

    // Waits until the starter's record names the process it holds before its program; 0 when
    // none is named in time.
    static DWORD heldProcess(const std::string& starterRecord) {
        const DWORD deadline = GetTickCount() + PATIENCE_MS;
        do {
            std::ifstream input(starterRecord);
            for (std::string line; std::getline(input, line);) {
                if (line.compare(0, 5, "held ") == 0) {
                    return static_cast<DWORD>(std::stoul(line.substr(5)));
                }
            }
            std::this_thread::yield();
        } while (static_cast<int>(deadline - GetTickCount()) > 0);
        return 0;
    }

    std::string hive;
};

TEST_F(ServiceLaunchTest, AServiceStartsInItsProgramsDirectoryWithOnlyItsOwnEnvironment) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name, "report"));
    setServiceValue(name, L"Environment", REG_MULTI_SZ,
                    std::wstring(L"KREL_GREETING=hello world") + L'\0' + L"KREL_EMPTY=" + L'\0');
    startService(service);

    // The helper records what it found before it reports RUNNING.
    leaveStartPending(service);
    EXPECT_EQ(recorded("cwd "), std::set<std::string>{programDirectory()});
    EXPECT_EQ(recorded("uid "), std::set<std::string>{std::to_string(geteuid())});
    std::set<std::string> expected = fixedEnvironment(geteuid(), root.string());
    expected.insert({"KREL_GREETING=hello world", "KREL_EMPTY="});
    EXPECT_EQ(recorded("env "), expected);
}

TEST_F(ServiceLaunchTest, AKeyEnvironmentStringReplacesTheFixedOneOfItsName) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name, "report"));
    setServiceValue(name, L"Environment", REG_MULTI_SZ, std::wstring(L"PATH=/opt/bin") + L'\0');
    startService(service);

    // The helper records what it found before it reports RUNNING.
    leaveStartPending(service);
    const std::set<std::string> environment = recorded("env ");
    EXPECT_EQ(environment.count("PATH=/opt/bin"), 1u);
    EXPECT_EQ(environment.count(STANDARD_PATH), 0u);
}

TEST_F(ServiceLaunchTest, AMalformedEnvironmentStringFailsTheStartWithInvalidData) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name, "report"));
    setServiceValue(name, L"Environment", REG_MULTI_SZ, std::wstring(L"=no name") + L'\0');

    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    EXPECT_TRUE(recordLines().empty());
}

TEST_F(ServiceLaunchTest, AnAccountTheSystemDoesNotKnowFailsTheStart) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name));
    setServiceValue(name, L"ObjectName", REG_SZ, L".\\krel-no-such-account");

    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SERVICE_ACCOUNT));
    EXPECT_TRUE(recordLines().empty());
}

TEST_F(ServiceLaunchTest, AServiceOfAUsersHiveStartedByRootRunsAsThatUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "starting a service as another account needs root";
    }
    useHiveOf(NOBODY);
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name, "report"));
    setServiceValue(name, L"Environment", REG_MULTI_SZ, std::wstring(L"KREL_GREETING=hi") + L'\0');
    startService(service);

    // The helper records what it found before it reports RUNNING.
    leaveStartPending(service);
    EXPECT_EQ(recorded("uid "), std::set<std::string>{std::to_string(NOBODY)});
    EXPECT_EQ(recorded("cwd "), std::set<std::string>{programDirectory()});
    std::set<std::string> expected = fixedEnvironment(NOBODY, hive);
    expected.insert("KREL_GREETING=hi");
    EXPECT_EQ(recorded("env "), expected);
    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(ServiceLaunchTest, AHiveOwnerTheUserDatabaseDoesNotKnowRunsItsServicesByNumber) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "starting a service as another account needs root";
    }
    const uid_t unknown = 54321;
    ASSERT_EQ(getpwuid(unknown), nullptr) << "the test needs a uid without a user";
    useHiveOf(unknown);
    const std::wstring name = uniqueName();
    SC_HANDLE service = create(name, helperCommand(name, "report"));
    startService(service);

    leaveStartPending(service);
    EXPECT_EQ(recorded("uid "), std::set<std::string>{std::to_string(unknown)});
    const std::set<std::string> environment = recorded("env ");
    EXPECT_EQ(environment.count("USER=" + std::to_string(unknown)), 1u);
    EXPECT_EQ(environment.count("HOME=/"), 1u);
}

TEST_F(ServiceLaunchTest, AUserMayNotStartAServiceThatRunsAsAnotherAccount) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a second account needs root";
    }
    useHiveOf(NOBODY);
    const std::string name = krel_platform::wideToUtf8(uniqueName());
    ASSERT_EQ(runTool({"create-service", name,
                       krel_platform::wideToUtf8(helperCommand(krel_platform::utf8ToWide(name))),
                       "--account", "root"}),
              0);

    std::string errors;
    EXPECT_EQ(runToolAsNobody({"start-service", name}, errors), 1);
    EXPECT_NE(errors.find("(5)"), std::string::npos) << errors;
    EXPECT_TRUE(recordLines().empty());
}

TEST_F(ServiceLaunchTest, AProgramThatNeverBecomesAServiceDoesNotOutliveAKilledStarter) {
    const std::wstring name = uniqueName();
    create(name, helperCommand(name, "never"));
    const std::string starterRecord = (root / "starter.txt").string();
    // The starter runs detached, in a session of its own, as a program a user starts would.
    krel_test::HelperOptions detached;
    detached.prepare = [] { return setsid() >= 0; };
    krel_test::HelperProcess starter(
        {helperPath(), starterRecord, krel_platform::wideToUtf8(name), "start", "1000"}, detached);
    ASSERT_TRUE(starter.started());
    const DWORD program = [this] {
        recordOfAtLeast(1);
        return recordedPid();
    }();
    ASSERT_NE(program, 0u);
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, program);
    ASSERT_NE(process, nullptr);
    processes.push_back(process);
    starter.kill();
    ASSERT_NE(starter.waitStatus(), -1);

    EXPECT_EQ(WaitForSingleObject(process, PATIENCE_MS), WAIT_OBJECT_0);
}

TEST_F(ServiceLaunchTest, AProgramDoesNotOutliveAStarterKilledBeforeTheGuardWatchesIt) {
    const std::wstring name = uniqueName();
    create(name, helperCommand(name, "never"));
    const std::string starterRecord = (root / "starter.txt").string();
    krel_test::HelperOptions detached;
    detached.prepare = [] { return setsid() >= 0; };
    // The starter stays at the moment its program's process exists and no guard watches it yet.
    krel_test::HelperProcess starter(
        {helperPath(), starterRecord, krel_platform::wideToUtf8(name), "start", "1000", "held"},
        detached);
    ASSERT_TRUE(starter.started());
    const DWORD program = heldProcess(starterRecord);
    ASSERT_NE(program, 0u);
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, program);
    ASSERT_NE(process, nullptr);
    processes.push_back(process);
    starter.kill();
    ASSERT_NE(starter.waitStatus(), -1);

    EXPECT_EQ(WaitForSingleObject(process, PATIENCE_MS), WAIT_OBJECT_0);
}

} // namespace
