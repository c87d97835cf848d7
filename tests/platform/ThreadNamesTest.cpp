// The stand-in's own threads carry names where `top -H` and `ps -L` show them.
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "platform/WinBase.h"
#include "platform/WinReg.h"
#include "platform/WinSync.h"
#include "support/Eventually.h"

namespace {

// Whether a thread of this process is named so.
bool threadNamed(const std::string& name) {
    // Each entry of /proc/self/task is one thread of this process, named by its kernel id, and its
    // comm file holds the name that top -H and ps -L show for that thread.
    DIR* tasks = opendir("/proc/self/task");
    bool found = false;
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string shown;
        // found stays true once the first line of any entry's comm equals name exactly. An entry
        // whose comm cannot be read fails getline and leaves found as it was.
        found = found || (std::getline(comm, shown) && shown == name);
    }
    closedir(tasks);
    return found;
}

TEST(ThreadNamesTest, TheRegistryNotifierThreadIsNamed) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\ThreadNames", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The last argument asks for asynchronous notification through the changed event. The test
    // then expects a thread named krel-registry to exist.
    ASSERT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE),
              ERROR_SUCCESS);
    // The name is polled for up to ten seconds rather than checked once, so a thread that is named
    // shortly after the call returns still passes.
    EXPECT_TRUE(krel_test::becomesTrue([] { return threadNamed("krel-registry"); },
                                       std::chrono::seconds(10)));
    RegCloseKey(key);
    CloseHandle(changed);
}

TEST(ThreadNamesTest, ANamedEventsWatcherThreadIsNamed) {
    // The event name carries this process's id, so concurrent runs of the test do not open each
    // other's event.
    const HANDLE event =
        CreateEventW(nullptr, TRUE, FALSE,
                     (L"ThreadNamesTest" + std::to_wstring(GetCurrentProcessId())).c_str());
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(
        krel_test::becomesTrue([] { return threadNamed("krel-event"); }, std::chrono::seconds(10)));
    CloseHandle(event);
}

} // namespace
