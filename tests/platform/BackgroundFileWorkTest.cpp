// Syncs left to the background: a replacement that asks for them is in place when its commit
// returns, and a thread of the process, not the caller, syncs the file and its directory.
#include "platform/BackgroundFileWork.h"

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/FileReplacement.h"
#include "support/TempDirectory.h"

using krel_platform::BackgroundFileWork;
using krel_platform::FileReplacement;

namespace {

// The longest time, ten seconds, that each waitIdle call here lets pending syncs run before it
// answers false.
const unsigned int IDLE_WAIT_MILLISECONDS = 10000;

class BackgroundFileWorkTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        // Syncs that earlier tests asked for are not this test's.
        ASSERT_TRUE(BackgroundFileWork::waitIdle(IDLE_WAIT_MILLISECONDS));
        // The observer runs on the background thread, so the record is guarded by the same mutex
        // that syncs() takes.
        BackgroundFileWork::setObserver([this](const std::string& path) {
            std::lock_guard<std::mutex> guard(mutex);
            synced.emplace_back(path, std::this_thread::get_id());
        });
    }

    void TearDown() override {
        // An empty observer replaces the one that captures this fixture, so later background work
        // never reaches a destroyed object.
        BackgroundFileWork::setObserver(BackgroundFileWork::Observer());
        TempDirectoryTest::TearDown();
    }

    bool replaceSyncingSoon(const std::string& name, const std::string& content) {
        FileReplacement replacement;
        // The steps are joined by &&, so a failed begin or write skips the commit and the answer
        // is false.
        return replacement.begin(path(name), FileReplacement::Unlocked) &&
               replacement.write(content.data(), content.size()) &&
               replacement.commit(FileReplacement::DurableSoon);
    }

    std::string canonical(const std::string& name) const {
        // Resolves the name to the form the observer's paths are compared with; an empty name
        // gives the test directory itself.
        return std::filesystem::canonical(native(name)).string();
    }

    std::vector<std::pair<std::string, std::thread::id>> syncs() {
        std::lock_guard<std::mutex> guard(mutex);
        // Answers a copy taken under the lock, so the caller can read it while the thread may
        // still append.
        return synced;
    }

    std::mutex mutex;
    std::vector<std::pair<std::string, std::thread::id>> synced;
};

} // namespace

TEST_F(BackgroundFileWorkTest, ReplacementIsInPlaceWhenItsCommitReturns) {
    ASSERT_TRUE(replaceSyncingSoon("a.cfg", "old"));
    // The second commit replaces a file whose earlier sync may still be pending, yet the read must
    // see the new content at once.
    ASSERT_TRUE(replaceSyncingSoon("a.cfg", "new"));
    EXPECT_EQ("new", readBytes("a.cfg"));
}

TEST_F(BackgroundFileWorkTest, FileAndThenItsDirectoryAreSyncedByAnotherThread) {
    ASSERT_TRUE(replaceSyncingSoon("a.cfg", "new"));
    ASSERT_TRUE(BackgroundFileWork::waitIdle(IDLE_WAIT_MILLISECONDS));
    const std::vector<std::pair<std::string, std::thread::id>> seen = syncs();
    // Exactly two observer calls, the file first and then its directory, and the recording thread
    // must not be the caller's.
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(canonical("a.cfg"), seen[0].first);
    EXPECT_EQ(canonical(""), seen[1].first);
    EXPECT_NE(std::this_thread::get_id(), seen[0].second);
}

TEST_F(BackgroundFileWorkTest, ChildMadeByForkHasItsRequestsSynced) {
    // The parent's own request is finished before fork, so the child starts with no pending sync.
    ASSERT_TRUE(replaceSyncingSoon("parent.cfg", "1"));
    ASSERT_TRUE(BackgroundFileWork::waitIdle(IDLE_WAIT_MILLISECONDS));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        const bool replaced = replaceSyncingSoon("child.cfg", "2");
        // Exit code 0 only when the child's replacement and its wait for its own syncs both
        // succeed; _exit leaves the forked copy without the framework's exit path.
        _exit(replaced && BackgroundFileWork::waitIdle(IDLE_WAIT_MILLISECONDS) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(BackgroundFileWorkTest, RemovedFileIsGoneWhenTheCallReturnsAndReleasedByAnotherThread) {
    writeBytes("full.log", std::string(64 * 1024, 'x'));
    const std::string removed = canonical("full.log");
    // The call takes the canonical path, which is also what the single observer call must report.
    ASSERT_TRUE(BackgroundFileWork::removeReleasingLater(removed));
    EXPECT_FALSE(std::filesystem::exists(native("full.log")));
    ASSERT_TRUE(BackgroundFileWork::waitIdle(IDLE_WAIT_MILLISECONDS));
    const std::vector<std::pair<std::string, std::thread::id>> seen = syncs();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(removed, seen[0].first);
    EXPECT_NE(std::this_thread::get_id(), seen[0].second);
}

TEST_F(BackgroundFileWorkTest, RemovalOfAMissingFileFailsWithTheSystemsError) {
    // errno is cleared first so that ENOENT can only come from the failed call.
    errno = 0;
    EXPECT_FALSE(BackgroundFileWork::removeReleasingLater(native("missing.log").string()));
    EXPECT_EQ(ENOENT, errno);
}

TEST_F(BackgroundFileWorkTest, RemovalOfALinkRemovesTheLinkAndKeepsItsTarget) {
    writeBytes("target.log", "kept");
    std::filesystem::create_symlink(native("target.log"), native("link.log"));
    ASSERT_TRUE(BackgroundFileWork::removeReleasingLater(native("link.log").string()));
    EXPECT_FALSE(std::filesystem::is_symlink(native("link.log")));
    EXPECT_EQ("kept", readBytes("target.log"));
}

TEST_F(BackgroundFileWorkTest, ThreadGoesOnAfterAnObserverThatThrows) {
    // The first request's two calls reach this throwing observer and are not recorded.
    BackgroundFileWork::setObserver([](const std::string&) { throw std::runtime_error("no"); });
    ASSERT_TRUE(replaceSyncingSoon("a.cfg", "1"));
    ASSERT_TRUE(BackgroundFileWork::waitIdle(IDLE_WAIT_MILLISECONDS));
    BackgroundFileWork::setObserver([this](const std::string& path) {
        std::lock_guard<std::mutex> guard(mutex);
        synced.emplace_back(path, std::this_thread::get_id());
    });
    ASSERT_TRUE(replaceSyncingSoon("b.cfg", "2"));
    ASSERT_TRUE(BackgroundFileWork::waitIdle(IDLE_WAIT_MILLISECONDS));
    // Two calls, for b.cfg and its directory, show the thread kept working after the throws.
    EXPECT_EQ(2u, syncs().size());
}
