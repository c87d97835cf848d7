// A sync pass: the replacements that a thread lets join it are in place at once and are synced,
// file by file and each directory once, when the pass completes.
#include "platform/SyncPass.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileReplacement.h"
#include "support/SyncPassRecord.h"
#include "support/TempDirectory.h"

using krel_platform::FileReplacement;
using krel_platform::SyncPass;

namespace {

class SyncPassTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        synced.start();
    }

    void TearDown() override {
        synced.stop();
        TempDirectoryTest::TearDown();
    }

    bool replace(const std::string& name, const std::string& content) {
        FileReplacement replacement;
        return replacement.begin(path(name), FileReplacement::Unlocked) &&
               replacement.write(content.data(), content.size()) && replacement.commit();
    }

    bool replaceDeferred(const std::string& name, const std::string& content) {
        const SyncPass::Deferral deferral;
        return replace(name, content);
    }

    std::string canonical(const std::string& name) const {
        return std::filesystem::canonical(native(name)).string();
    }

    krel_test::SyncPassRecord synced;
};

} // namespace

TEST_F(SyncPassTest, DeferredReplacementIsInPlaceBeforeThePassCompletes) {
    SyncPass pass;
    ASSERT_TRUE(replaceDeferred("a.cfg", "new"));
    EXPECT_EQ("new", readBytes("a.cfg"));
    EXPECT_TRUE(synced.files.empty());
    EXPECT_TRUE(pass.complete());
}

TEST_F(SyncPassTest, CompletionSyncsEveryDeferredFileAndItsDirectory) {
    std::filesystem::create_directories(native("sub"));
    SyncPass pass;
    ASSERT_TRUE(replaceDeferred("a.cfg", "1"));
    ASSERT_TRUE(replaceDeferred("sub/b.cfg", "2"));
    ASSERT_TRUE(pass.complete());
    EXPECT_EQ((std::vector<std::string>{canonical("a.cfg"), canonical("sub/b.cfg")}), synced.files);
    EXPECT_EQ((std::vector<std::string>{canonical(""), canonical("sub")}), synced.directories);
}

TEST_F(SyncPassTest, ADirectoryOfManyFilesIsSyncedOnce) {
    SyncPass pass;
    ASSERT_TRUE(replaceDeferred("a.cfg", "1"));
    ASSERT_TRUE(replaceDeferred("b.cfg", "2"));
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
    std::filesystem::remove(native("a.cfg"));
    EXPECT_TRUE(pass.complete());
}

TEST_F(SyncPassTest, PassEndedWithoutCompletionSyncsWhatJoined) {
    {
        SyncPass pass;
        ASSERT_TRUE(replaceDeferred("a.cfg", "1"));
    }
    EXPECT_EQ(std::vector<std::string>{canonical("a.cfg")}, synced.files);
}

TEST_F(SyncPassTest, InnerPassTakesTheReplacementsUntilItEnds) {
    SyncPass outer;
    {
        SyncPass inner;
        ASSERT_TRUE(replaceDeferred("a.cfg", "1"));
        ASSERT_TRUE(inner.complete());
        EXPECT_EQ(1u, synced.files.size());
    }
    ASSERT_TRUE(replaceDeferred("b.cfg", "2"));
    ASSERT_TRUE(outer.complete());
    EXPECT_EQ(2u, synced.files.size());
}
