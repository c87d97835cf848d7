// A user's hive made at its default place, below the user's configuration directory, is the
// user's alone whatever the umask: its directories for the owner only, its files (the
// database, SQLite's log and its index, the lock file and the doorbell) readable by the owner
// only.
#include <filesystem>
#include <sys/stat.h>

#include "RegistryTestSupport.h"
#include "support/ChildWithLimit.h"
#include "support/OtherAccount.h"

namespace {

class UserHivePrivacyTest : public RegistryTest {
protected:
    static mode_t modeOf(const std::filesystem::path& path) {
        struct stat status {};
        return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    // Writes a value of the user's hive in a child whose umask is 0 and whose hive is at its
    // default place below configuration: the child's exit code, 0 when the write succeeded.
    static int writeUnderNoUmask(const std::filesystem::path& configuration) {
        return krel_test::runInChild(
            [&] {
                umask(0);
                unsetenv("KREL_REGISTRY_DIR");
                return setenv("XDG_CONFIG_HOME", configuration.c_str(), 1) == 0;
            },
            97,
            [] {
                krel_platform::reopenRegistryStoreForTesting();
                HKEY key = nullptr;
                if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Private\\Key", 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
                    return 1;
                }
                const LSTATUS status = setNumber(key, L"n", 7);
                RegCloseKey(key);
                return status == ERROR_SUCCESS ? 0 : 2;
            });
    }
};

TEST_F(UserHivePrivacyTest, NewHiveDirectoriesAreTheOwnersAloneUnderNoUmask) {
    const std::filesystem::path configuration = root / "config";
    ASSERT_EQ(writeUnderNoUmask(configuration), 0);

    EXPECT_EQ(modeOf(configuration), 0700u);
    EXPECT_EQ(modeOf(configuration / "krelstd"), 0700u);
    EXPECT_EQ(modeOf(configuration / "krelstd" / "registry"), 0700u);
}

TEST_F(UserHivePrivacyTest, NewHiveFilesAreTheOwnersAloneUnderNoUmask) {
    const std::filesystem::path configuration = root / "config";
    ASSERT_EQ(writeUnderNoUmask(configuration), 0);

    const std::filesystem::path directory = configuration / "krelstd" / "registry";
    for (const char* name :
         {"user.db", "user.db-wal", "user.db-shm", "user.lock", "user.doorbell"}) {
        EXPECT_EQ(modeOf(directory / name), 0600u) << name;
    }
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
    }
}

// A hive whose directory others may enter, as an earlier build made it, still opens and
// keeps its keys.
TEST_F(UserHivePrivacyTest, ExistingWiderHiveDirectoryKeepsWorking) {
    const std::filesystem::path configuration = root / "config";
    const std::filesystem::path directory = configuration / "krelstd" / "registry";
    std::filesystem::create_directories(directory);
    for (const auto& wide : {configuration, configuration / "krelstd", directory}) {
        std::filesystem::permissions(wide, std::filesystem::perms(0755));
    }
    ASSERT_EQ(writeUnderNoUmask(configuration), 0);
    EXPECT_EQ(modeOf(directory), 0755u) << "left as its owner made it";

    setenv("KREL_REGISTRY_DIR", directory.c_str(), 1);
    krel_platform::reopenRegistryStoreForTesting();
    HKEY key = nullptr;
    ASSERT_EQ(openKey(L"Private\\Key", key), ERROR_SUCCESS);
    DWORD number = 0;
    DWORD size = sizeof number;
    EXPECT_EQ(
        RegQueryValueExW(key, L"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(number, 7u);
}

// A privileged process writing first into a user's empty hive directory makes the hive's files
// the user's, so that the user still reads and writes its own registry afterwards.
TEST_F(UserHivePrivacyTest, PrivilegedFirstWriteLeavesTheHiveToTheDirectoryOwner) {
    const std::string unavailable = krel_test::otherAccountUnavailable();
    if (!unavailable.empty()) {
        GTEST_SKIP() << unavailable;
    }
    const std::filesystem::path directory = root / "users-hive";
    std::filesystem::create_directories(directory);
    ASSERT_EQ(chown(directory.c_str(), krel_test::NOBODY, krel_test::NOBODY), 0);
    ASSERT_EQ(chmod(directory.c_str(), 0700), 0);
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    setenv("KREL_REGISTRY_DIR", directory.c_str(), 1);
    krel_platform::reopenRegistryStoreForTesting();
    ASSERT_EQ(setString(createKey(L"Software\\Given"), L"v", L"by root"), ERROR_SUCCESS);
    krel_platform::reopenRegistryStoreForTesting();

    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        struct stat status {};
        ASSERT_EQ(lstat(entry.path().c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, krel_test::NOBODY) << entry.path();
        EXPECT_EQ(status.st_gid, krel_test::NOBODY) << entry.path();
    }
    const int code = krel_test::runAsNobody([] {
        krel_platform::reopenRegistryStoreForTesting();
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Given", 0, KEY_ALL_ACCESS, &key) !=
            ERROR_SUCCESS) {
            return 1;
        }
        const bool kept = readString(key, L"v") == L"by root";
        const LSTATUS written = setString(key, L"v", L"by its owner");
        RegCloseKey(key);
        return !kept ? 2 : written != ERROR_SUCCESS ? 3 : 0;
    });
    EXPECT_EQ(code, 0);
}

} // namespace
