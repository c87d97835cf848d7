// Reads of a registry preference node that another writer races or follows: another process,
// another handle of this process, other threads of this process, and a removal.
#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "exception/KrelIllegalStateException.h"
#include "prefs/Preferences.h"
#include "regprefs/RegistryPrefsTestSupport.h"

namespace {

class RegistryNodeReadTest : public krel_test::RegistryPreferencesTest {};

TEST_F(RegistryNodeReadTest, GetSeesATextWrittenThroughAnotherHandleOfThisProcess) {
    const auto node = userNode();
    node->put(L"k", L"mine");
    ASSERT_EQ(node->get(L"k", L"def"), L"mine");
    ASSERT_EQ(setString(userKey(), L"k", L"direct"), ERROR_SUCCESS);
    EXPECT_EQ(node->get(L"k", L"def"), L"direct");
}

TEST_F(RegistryNodeReadTest, GetSeesAValueAddedThroughAnotherHandleAfterReadingOthers) {
    const auto node = userNode();
    node->put(L"k", L"mine");
    ASSERT_EQ(node->get(L"k", L"def"), L"mine");
    ASSERT_EQ(node->get(L"new", L"def"), L"def");
    ASSERT_EQ(setString(userKey(), L"new", L"added"), ERROR_SUCCESS);
    EXPECT_EQ(node->get(L"new", L"def"), L"added");
    EXPECT_EQ(node->get(L"k", L"def"), L"mine");
}

// Reads run while the other process writes, so some start before its write and end after it:
// once the writer has returned, every read sees its text.
TEST_F(RegistryNodeReadTest, GetDuringAnotherProcesssWriteSeesTheTextOnceTheWriteReturned) {
    const auto node = userNode();
    node->put(L"k", L"start");
    for (int round = 0; round < 5; ++round) {
        const std::string text = "theirs" + std::to_string(round);
        std::atomic<bool> written{false};
        std::thread writer([&] {
            EXPECT_EQ(runTool({"write", toolKey("HKCU"), "k", "REG_SZ", text}), 0);
            written = true;
        });
        while (!written) {
            node->get(L"k", L"def");
        }
        writer.join();
        EXPECT_EQ(node->get(L"k", L"def"), krel_platform::utf8ToWide(text));
    }
}

// As above with a writer of this process, which writes far more often than a process starts.
TEST_F(RegistryNodeReadTest, GetDuringWritesOfAnotherThreadSeesTheLastTextOnceTheyReturned) {
    const auto node = userNode();
    const HKEY key = userKey();
    const int count = 300;
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (int i = 1; i <= count; ++i) {
            EXPECT_EQ(setString(key, L"k", std::to_wstring(i)), ERROR_SUCCESS);
        }
        written = true;
    });
    while (!written) {
        node->get(L"k", L"def");
    }
    writer.join();
    EXPECT_EQ(node->get(L"k", L"def"), std::to_wstring(count));
}

TEST_F(RegistryNodeReadTest, ThreadsReadTheirOwnLastPutWhileOthersWriteTheNode) {
    const auto node = userNode();
    std::vector<std::thread> threads;
    std::atomic<int> stale{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const std::wstring key = L"k" + std::to_wstring(t);
            for (int i = 0; i < 40; ++i) {
                const std::wstring value = std::to_wstring(i);
                node->put(key, value);
                node->put(L"shared", value);
                if (node->get(key, L"def") != value) {
                    ++stale;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(stale.load(), 0);
    EXPECT_EQ(node->get(L"shared", L"def"), L"39");
}

TEST_F(RegistryNodeReadTest, ANodeMadeAgainAfterRemovalReadsNothingOfTheOldOne) {
    const auto old = userNode(L"/again");
    old->put(L"k", L"old");
    ASSERT_EQ(old->get(L"k", L"def"), L"old");
    old->removeNode();
    EXPECT_THROW(old->get(L"k", L"def"), krel_std::KrelIllegalStateException);
    EXPECT_EQ(userNode(L"/again")->get(L"k", L"def"), L"def");
}

} // namespace
