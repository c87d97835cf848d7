// An import into the file tree: every node it changes is on the disk when it returns, written
// out in one sync pass, and another process's keys in a node it rewrites are kept.
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fileprefs/FilePrefsTestSupport.h"
#include "platform/SyncPass.h"
#include "support/HeldFiles.h"
#include "support/MemoryPreferences.h"
#include "support/SyncPassRecord.h"

using krel_platform::SyncPass;
using krel_std::Preferences;
using krel_test::FilePreferencesTest;
using krel_test::runWriter;

namespace {

const int NODES = 4;

ino_t inodeOf(const std::filesystem::path& file) {
    struct stat status {};
    return stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::wstring childName(int index) {
    return L"child" + std::to_wstring(index);
}

// Imports through the file factory, the documents written from the test's node, and records the
// files and directories each sync pass makes durable.
class FileImportTest : public FilePreferencesTest {
protected:
    void SetUp() override {
        FilePreferencesTest::SetUp();
        krel_std::KrelSystem::getInstance().setProperty(
            krel_test::MemoryPreferencesSelection::variable(), L"krel_std.FilePreferencesFactory");
        synced.start();
    }

    void TearDown() override {
        synced.stop();
        FilePreferencesTest::TearDown();
    }

    // A document of the test's children as putChildren leaves them.
    std::wstring exportChildren(const std::wstring& value) {
        putChildren(value);
        const std::wstring document = path("children.xml");
        node->exportSubtree(document);
        return document;
    }

    // Gives each child "key" with the value and the index, flushed.
    void putChildren(const std::wstring& value) {
        for (int index = 0; index < NODES; ++index) {
            node->node(childName(index))->put(L"key", value + std::to_wstring(index));
        }
        node->flush();
    }

    // The descriptors of the process open on files of the test's node that are no longer linked.
    std::size_t heldUnlinkedFiles() const {
        return krel_test::heldUnlinkedFilesBelow(userDirectory());
    }

    bool wasSynced(const std::vector<std::string>& synced,
                   const std::filesystem::path& entry) const {
        const std::string canonical = std::filesystem::canonical(entry).string();
        return std::find(synced.begin(), synced.end(), canonical) != synced.end();
    }

    krel_test::MemoryPreferencesSelection selection;
    krel_test::SyncPassRecord synced;
};

} // namespace

TEST_F(FileImportTest, ImportLandsEveryChangedNodeInItsFile) {
    const std::wstring document = exportChildren(L"imported ");
    putChildren(L"local ");
    Preferences::importPreferences(document);
    for (int index = 0; index < NODES; ++index) {
        const std::string file =
            readFile(userDirectory("child" + std::to_string(index)) / "prefs.cfg");
        EXPECT_NE(std::string::npos, file.find("key=imported " + std::to_string(index))) << file;
    }
}

TEST_F(FileImportTest, ImportSyncsEveryWrittenFileAndItsDirectoryBeforeReturning) {
    const std::wstring document = exportChildren(L"imported ");
    putChildren(L"local ");
    synced.files.clear();
    synced.directories.clear();
    Preferences::importPreferences(document);
    for (int index = 0; index < NODES; ++index) {
        const std::filesystem::path directory = userDirectory("child" + std::to_string(index));
        EXPECT_TRUE(wasSynced(synced.files, directory / "prefs.cfg")) << directory;
        EXPECT_TRUE(wasSynced(synced.directories, directory)) << directory;
    }
}

TEST_F(FileImportTest, ImportKeepsAKeyThatAnotherProcessFlushedToTheNode) {
    const std::wstring document = exportChildren(L"imported ");
    putChildren(L"local ");
    ASSERT_EQ(0, runWriter({"user", nodeName + "/child1", "theirs=2"}));
    Preferences::importPreferences(document);
    const std::string file = readFile(userDirectory("child1") / "prefs.cfg");
    EXPECT_NE(std::string::npos, file.find("theirs=2")) << file;
    EXPECT_NE(std::string::npos, file.find("key=imported 1")) << file;
}

TEST_F(FileImportTest, ImportHoldsNoReplacedFileOnceItReturns) {
    const std::wstring document = exportChildren(L"imported ");
    putChildren(L"local ");
    const ino_t before = inodeOf(userDirectory("child0") / "prefs.cfg");
    Preferences::importPreferences(document);
    ASSERT_NE(before, inodeOf(userDirectory("child0") / "prefs.cfg"));
    EXPECT_EQ(0u, heldUnlinkedFiles());
}
