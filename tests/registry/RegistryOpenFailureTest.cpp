// A hive that cannot be opened at a call fails that call with the cause, and is opened again,
// the real one, by the next call: never an empty stand-in for the rest of the process's life.
#include <sys/resource.h>
#include <vector>

#include "RegistryTestSupport.h"
#include "platform/WinBase.h"
#include "platform/WinService.h"
#include "support/ChildWithLimit.h"

namespace {

// Descriptors in the child whose table is this small: filled quickly.
constexpr rlim_t DESCRIPTOR_LIMIT = 256;

class RegistryOpenFailureTest : public RegistryTest {
protected:
    // Takes every free descriptor: the descriptors taken.
    static std::vector<int> exhaustDescriptors() {
        std::vector<int> taken;
        for (int descriptor; (descriptor = dup(0)) >= 0;) {
            taken.push_back(descriptor);
        }
        return taken;
    }

    static void release(const std::vector<int>& taken) {
        for (int descriptor : taken) {
            close(descriptor);
        }
    }

    // Breaks the machine hive's database: bytes that are no database at its place.
    void damageMachineHive() {
        writeBytes("machine.db", std::string(4096, 'x'));
        krel_platform::reopenRegistryStoreForTesting();
    }
};

TEST_F(RegistryOpenFailureTest,
       FirstCallWithoutDescriptorsFailsWithTheCauseAndTheNextReadsTheHive) {
    ASSERT_EQ(setString(createKey(L"Software\\Kept"), L"v", L"stored"), ERROR_SUCCESS);

    const int code = krel_test::runInChildWithLimit(RLIMIT_NOFILE, DESCRIPTOR_LIMIT, [] {
        krel_platform::reopenRegistryStoreForTesting();
        const std::vector<int> taken = exhaustDescriptors();
        HKEY key = nullptr;
        const LSTATUS first =
            RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kept", 0, KEY_READ, &key);
        release(taken);
        if (first != ERROR_TOO_MANY_OPEN_FILES) {
            return 10 + static_cast<int>(first % 80);
        }
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Kept", 0, KEY_READ, &key) !=
            ERROR_SUCCESS) {
            return 2;
        }
        const bool read = readString(key, L"v") == L"stored";
        RegCloseKey(key);
        return read ? 0 : 3;
    });
    EXPECT_EQ(code, 0);
}

TEST_F(RegistryOpenFailureTest, WritesWithoutDescriptorsAtTheFirstCallLandOnceTheyAreBack) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checker tests an object's memory through a pipe of its own: with
    // every descriptor taken it cannot, and reports the object as invalid.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own while these are taken";
#endif
    const int code = krel_test::runInChildWithLimit(RLIMIT_NOFILE, DESCRIPTOR_LIMIT, [] {
        krel_platform::reopenRegistryStoreForTesting();
        const std::vector<int> taken = exhaustDescriptors();
        HKEY key = nullptr;
        const LSTATUS first = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Later", 0, nullptr, 0,
                                              KEY_ALL_ACCESS, nullptr, &key, nullptr);
        release(taken);
        if (first != ERROR_TOO_MANY_OPEN_FILES) {
            return 10 + static_cast<int>(first % 80);
        }
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Later", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return 2;
        }
        const LSTATUS written = setString(key, L"v", L"landed");
        RegCloseKey(key);
        return written == ERROR_SUCCESS ? 0 : 3;
    });
    ASSERT_EQ(code, 0);

    krel_platform::reopenRegistryStoreForTesting();
    EXPECT_EQ(readString(createKey(L"Software\\Later", KEY_READ, HKEY_LOCAL_MACHINE), L"v"),
              L"landed");
}

TEST_F(RegistryOpenFailureTest, OpenServicePassesOnTheErrorOfADamagedServiceDatabase) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(manager, nullptr);
    damageMachineHive();

    EXPECT_EQ(OpenServiceW(manager, L"Anything", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_REGISTRY_IO_FAILED));
    CloseServiceHandle(manager);
}

} // namespace
