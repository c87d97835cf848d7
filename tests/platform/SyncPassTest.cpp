// A sync pass: the replacements that a thread lets join it are in place at once and are synced,
// file by file and each directory once, when the pass completes.
#include "platform/SyncPass.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileReplacement.h"
#include "support/HeldFiles.h"
#include "support/SyncPassRecord.h"
#include "support/TempDirectory.h"

using krel_platform::FileReplacement;
using krel_platform::SyncPass;

namespace {

class SyncPassTest : public TempDirectoryTest {
protected:
    // Recording starts before any test step and stops after the last, so synced holds the files
    // and directories synced during the test.
    void SetUp() override {
        TempDirectoryTest::SetUp();
        synced.start();
    }

    void TearDown() override {
        synced.stop();
        TempDirectoryTest::TearDown();
    }

    bool replace(const std::string& name, const std::string& content) {
        // begin, write and commit run in order, and && stops at the first that fails; without a
        // live Deferral the commit syncs on its own, and the tests find nothing of it in synced.
        FileReplacement replacement;
        return replacement.begin(path(name), FileReplacement::Unlocked) &&
               replacement.write(content.data(), content.size()) && replacement.commit();
    }

    bool replaceDeferred(const std::string& name, const std::string& content) {
        // The Deferral lives for this one replacement only; the tests show that replacements made
        // while it lives are synced when the current pass completes or ends.
        const SyncPass::Deferral deferral;
        return replace(name, content);
    }

    std::string canonical(const std::string& name) const {
        // Resolves links in the temporary directory's path so that expectations match the paths
        // recorded.
        return std::filesystem::canonical(native(name)).string();
    }

    // The replaced files below the directory that a pass holds open.
    std::size_t heldReplacedFiles() const { return krel_test::heldUnlinkedFilesBelow(root); }

    krel_test::SyncPassRecord synced;
};

} // namespace

TEST_F(SyncPassTest, DeferredReplacementIsInPlaceBeforeThePassCompletes) {
    SyncPass pass;
    ASSERT_TRUE(replaceDeferred("a.cfg", "new"));
    EXPECT_EQ("new", readBytes("a.cfg"));
    // Nothing is synced yet, although the new contents are readable.
    EXPECT_TRUE(synced.files.empty());
    EXPECT_TRUE(pass.complete());
}

TEST_F(SyncPassTest, CompletionSyncsEveryDeferredFileAndItsDirectory) {
    std::filesystem::create_directories(native("sub"));
    SyncPass pass;
    ASSERT_TRUE(replaceDeferred("a.cfg", "1"));
    ASSERT_TRUE(replaceDeferred("sub/b.cfg", "2"));
    ASSERT_TRUE(pass.complete());
    // Files come in the order they joined, and the root before sub.
    EXPECT_EQ((std::vector<std::string>{canonical("a.cfg"), canonical("sub/b.cfg")}), synced.files);
    EXPECT_EQ((std::vector<std::string>{canonical(""), canonical("sub")}), synced.directories);
}

TEST_F(SyncPassTest, ADirectoryOfManyFilesIsSyncedOnce) {
    SyncPass pass;
    ASSERT_TRUE(replaceDeferred("a.cfg", "1"));
    ASSERT_TRUE(replaceDeferred("b.cfg", "2"));
    // a.cfg is replaced twice but counts as one file, and both files share one directory, synced
    // once.
    ASSERT_TRUE(replaceDeferred("a.cfg", "3"));
    ASSERT_TRUE(pass.complete());
    EXPECT_EQ(2u, synced.files.size());
    EXPECT_EQ(1u, synced.directories.size());
}

TEST_F(SyncPassTest, ReplacementWithoutDeferralSyncsOnItsOwn) {
    SyncPass pass;
    ASSERT_TRUE(replace("a.cfg", "1"));
    ASSERT_TRUE(pass.complete());
    EXPECT_TRUE(synced.files.empty());
}

TEST_F(SyncPassTest, FileRemovedBeforeCompletionLeavesNothingToSync) {
    SyncPass pass;
    ASSERT_TRUE(replaceDeferred("a.cfg", "1"));
    // The joined file is gone before completion, and complete still succeeds.
    std::filesystem::remove(native("a.cfg"));
    EXPECT_TRUE(pass.complete());
}

TEST_F(SyncPassTest, PassEndedWithoutCompletionSyncsWhatJoined) {
    {
        SyncPass pass;
        ASSERT_TRUE(replaceDeferred("a.cfg", "1"));
    }
    // Leaving the scope without complete still syncs the joined file.
    EXPECT_EQ(std::vector<std::string>{canonical("a.cfg")}, synced.files);
}

TEST_F(SyncPassTest, InnerPassTakesTheReplacementsUntilItEnds) {
    SyncPass outer;
    {
        SyncPass inner;
        ASSERT_TRUE(replaceDeferred("a.cfg", "1"));
        ASSERT_TRUE(inner.complete());
        // a.cfg is synced when the inner pass completes; b.cfg, made after the inner pass ends,
        // joins the outer one and brings the count to 2.
        EXPECT_EQ(1u, synced.files.size());
    }
    ASSERT_TRUE(replaceDeferred("b.cfg", "2"));
    ASSERT_TRUE(outer.complete());
    EXPECT_EQ(2u, synced.files.size());
}

TEST_F(SyncPassTest, RunSharedRunsEveryItemOnce) {
    SyncPass pass;
    // The counters are atomic so the counts hold if items run on several threads, and each must
    // end at exactly 1.
    std::vector<std::atomic<int>> runs(100);
    pass.runShared(runs.size(), [&runs](std::size_t index) { ++runs[index]; });
    for (std::size_t index = 0; index < runs.size(); ++index) {
        EXPECT_EQ(1, runs[index].load()) << index;
    }
}

TEST_F(SyncPassTest, ReplacementsOfRunSharedItemsJoinThePass) {
    SyncPass pass;
    std::vector<int> replaced(20, 0);
    // Each item writes only its own slot; all 20 files lie in the root and wait for completion,
    // which syncs the root once.
    pass.runShared(replaced.size(), [this, &replaced](std::size_t index) {
        replaced[index] = replaceDeferred("f" + std::to_string(index) + ".cfg", "x") ? 1 : 0;
    });
    ASSERT_EQ(std::vector<int>(20, 1), replaced);
    EXPECT_TRUE(synced.files.empty());
    ASSERT_TRUE(pass.complete());
    EXPECT_EQ(20u, synced.files.size());
    EXPECT_EQ(1u, synced.directories.size());
}

class SyncPassReplacedFileTest : public SyncPassTest {};

TEST_F(SyncPassReplacedFileTest, ReplacedFileIsClosedWhenThePassCompletes) {
    // An existing a.cfg means the replacement displaces a file, which stays held open as a
    // replaced file until the pass completes.
    writeBytes("a.cfg", "old");
    SyncPass pass;
    ASSERT_TRUE(replaceDeferred("a.cfg", "new"));
    EXPECT_EQ(1u, heldReplacedFiles());
    ASSERT_TRUE(pass.complete());
    EXPECT_EQ(0u, heldReplacedFiles());
}

TEST_F(SyncPassReplacedFileTest, PassEndedWithoutCompletionClosesTheReplacedFiles) {
    writeBytes("a.cfg", "old");
    {
        SyncPass pass;
        ASSERT_TRUE(replaceDeferred("a.cfg", "new"));
    }
    EXPECT_EQ(0u, heldReplacedFiles());
}

TEST_F(SyncPassReplacedFileTest, LongSeriesHoldsFewerReplacedFilesThanTheLimit) {
    writeBytes("a.cfg", "old");
    SyncPass pass;
    // RETIRED_LIMIT + 1 replacements of the same file, and after each one the count of held files
    // stays below the limit.
    for (std::size_t turn = 0; turn <= SyncPass::RETIRED_LIMIT; ++turn) {
        ASSERT_TRUE(replaceDeferred("a.cfg", std::to_string(turn)));
        EXPECT_LT(heldReplacedFiles(), SyncPass::RETIRED_LIMIT);
    }
    ASSERT_TRUE(pass.complete());
    EXPECT_EQ(0u, heldReplacedFiles());
}
