// The file tree's layout and storage: where nodes and files go, what a node answers before and
// after a flush, and how outside edits and removals meet the node's own changes.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>

#include "exception/KrelBackingStoreException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "fileprefs/FilePrefsTestSupport.h"
#include "platform/FileReplacement.h"
#include "platform/WinError.h"
#include "support/OtherAccount.h"
#include "support/ReadLockHolder.h"

using krel_std::FilePreferences;
using krel_test::FilePreferencesTest;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Walks from the error itself down its chain of nested exceptions, ending at a null one; any step
// carrying the code is enough.
bool hasCauseWithError(const krel_std::KrelException& error, int code) {
    for (const krel_std::KrelException* step = &error; step != nullptr;
         step = step->getNestedException()) {
        if (step->getErrNum() == code) {
            return true;
        }
    }
    return false;
}

// Flushes the node, waiting while another process holds its file: the system root is one file
// for every test of the program, and a test process reading it while this one saves makes the
// save fail with the sharing violation, its changes kept for the next flush.
template <typename Node> void flushWhenFree(const Node& node) {
    // Only a sharing violation is retried, and only for 20 seconds; any other failure, or one
    // after the deadline, is thrown on to the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        try {
            node->flush();
            return;
        } catch (const krel_std::KrelBackingStoreException& error) {
            if (!hasCauseWithError(error, ERROR_SHARING_VIOLATION) ||
                std::chrono::steady_clock::now() > deadline) {
                throw;
            }
        }
        std::this_thread::yield();
    }
}

// The inode of the file: a save replaces the file by a new one made while the old one still
// exists, so one save changes it.
ino_t inodeOf(const std::filesystem::path& file) {
    struct stat status {};
    // A file that cannot be stat'ed gives 0, so a missing file compares as inode 0.
    return stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Sets the directory's modification time an hour back, as if nothing had changed it lately.
void ageDirectory(const std::filesystem::path& directory) {
    // The listing tests below age the directory first, so they list a directory whose time is an
    // hour old and then check that an outside change still shows.
    std::filesystem::last_write_time(directory, std::filesystem::file_time_type::clock::now() -
                                                    std::chrono::hours(1));
}

} // namespace

TEST_F(FilePreferencesTest, UserNodeIsADirectoryWithItsFileUnderTheUserRoot) {
    // "a/b" gives two nested directories, with the node's prefs.cfg only in the deepest one once
    // flushed.
    const auto child = node->node(L"a/b");
    child->put(L"key", L"value");
    child->flush();
    EXPECT_TRUE(std::filesystem::is_directory(userDirectory("a/b")));
    EXPECT_TRUE(contains(readFile(userDirectory("a/b/prefs.cfg")), "key=value"));
}

TEST_F(FilePreferencesTest, BackslashInANameNestsDirectories) {
    // Followed by '/', "x\y" is one name whose '\' nests a directory, giving x/y/z; a flush of a
    // node with no values still leaves its file.
    node->node(L"x\\y/z")->flush();
    EXPECT_TRUE(std::filesystem::is_regular_file(userDirectory("x/y/z/prefs.cfg")));
}

TEST_F(FilePreferencesTest, SystemRootKeepsItsFileInTheSystemDirectory) {
    const auto root = FilePreferences::getSystemRoot();
    // The ASCII node name is widened one char at a time to form the key, and after the check the
    // key is removed and flushed again so the shared system file is left without it.
    const std::wstring key(nodeName.begin(), nodeName.end());
    root->put(key, L"1");
    flushWhenFree(root);
    EXPECT_TRUE(contains(readFile(prefsDir / "system" / "prefs.cfg"), nodeName + "=1"));
    root->remove(key);
    flushWhenFree(root);
}

TEST_F(FilePreferencesTest, ListenerPathsNameTheTreeAndTheAbsolutePath) {
    const auto nested = FilePreferences::getUserRoot()->node(L"/a/b");
    // The path is the tree's label followed by the node's absolute path, so the system root gives
    // "SYSTEM_ROOT/".
    EXPECT_EQ(L"USER_ROOT/a/b", nested->buildListenerPath());
    EXPECT_EQ(L"SYSTEM_ROOT/", FilePreferences::getSystemRoot()->buildListenerPath());
    // Removing "/a" takes "/a/b" with it, leaving the user root without these nodes.
    FilePreferences::getUserRoot()->node(L"/a")->removeNode();
}

TEST_F(FilePreferencesTest, PutValueIsAnsweredBeforeAnyFlush) {
    node->put(L"key", L"value");
    EXPECT_EQ(L"value", node->get(L"key", L"default"));
    // A put is kept in the node only; no file exists until a flush.
    EXPECT_FALSE(std::filesystem::exists(userDirectory("prefs.cfg")));
}

TEST_F(FilePreferencesTest, ValueRemovedBeforeTheFirstFlushIsNotWritten) {
    node->put(L"gone", L"1");
    // A put undone before any flush writes nothing for that key, though the flush still makes the
    // file.
    node->remove(L"gone");
    node->flush();
    EXPECT_FALSE(contains(readFile(userDirectory("prefs.cfg")), "gone"));
    EXPECT_EQ(L"default", node->get(L"gone", L"default"));
}

TEST_F(FilePreferencesTest, ExistingFileIsReadWhenTheNodeIsMade) {
    // A file written before the node exists, in the stored "key=value\r\n" form, is read when the
    // node is made.
    writeFile(userDirectory("stored/prefs.cfg"), "kept=yes\r\n");
    EXPECT_EQ(L"yes", node->node(L"stored")->get(L"kept", L"no"));
}

TEST_F(FilePreferencesTest, SyncTakesInAnOutsideEditAndKeepsTheUnsavedPut) {
    node->put(L"edited", L"old");
    node->flush();
    node->put(L"unsaved", L"mine");
    writeFile(userDirectory("prefs.cfg"), "edited=outside\r\n");
    // The outside edit changes only a key already flushed, so sync takes the file's value for it
    // while the unflushed put survives and is written alongside.
    node->sync();
    EXPECT_EQ(L"outside", node->get(L"edited", L""));
    EXPECT_EQ(L"mine", node->get(L"unsaved", L""));
    const std::string stored = readFile(userDirectory("prefs.cfg"));
    EXPECT_TRUE(contains(stored, "edited=outside"));
    EXPECT_TRUE(contains(stored, "unsaved=mine"));
}

TEST_F(FilePreferencesTest, FlushWritesTheNodesRemovalOverTheFile) {
    node->put(L"gone", L"1");
    node->put(L"stays", L"2");
    node->flush();
    // Removing a key already in the file must delete it from the file, not just leave it unset in
    // the node.
    node->remove(L"gone");
    node->flush();
    const std::string stored = readFile(userDirectory("prefs.cfg"));
    EXPECT_FALSE(contains(stored, "gone"));
    EXPECT_TRUE(contains(stored, "stays=2"));
}

TEST_F(FilePreferencesTest, FileDeletedOutsideLeavesOnlyTheNodesOwnChanges) {
    node->put(L"earlier", L"1");
    node->flush();
    // With the file deleted, the next flush writes only the change since the last flush, so
    // "earlier" is lost from both the file and the node.
    std::filesystem::remove(userDirectory("prefs.cfg"));
    node->put(L"later", L"2");
    node->flush();
    EXPECT_EQ(L"default", node->get(L"earlier", L"default"));
    EXPECT_EQ("later=2\r\n", readFile(userDirectory("prefs.cfg")));
}

TEST_F(FilePreferencesTest, DirectoryRemovedOutsideIsMadeAgainByTheNextFlush) {
    // Removes the node's whole directory, not just its file.
    std::filesystem::remove_all(userDirectory());
    node->put(L"back", L"1");
    node->flush();
    EXPECT_TRUE(contains(readFile(userDirectory("prefs.cfg")), "back=1"));
}

TEST_F(FilePreferencesTest, FlushWhileAnotherUpdaterHoldsTheFileFailsAndKeepsTheChange) {
    // The test itself holds the update lock on the file, so this node's flush meets it as it would
    // meet another updater.
    krel_platform::FileUpdateLock otherUpdater;
    ASSERT_TRUE(otherUpdater.acquire(krel_platform::utf8ToWide(userDirectory("prefs.cfg"))));
    node->put(L"kept", L"1");
    try {
        node->flush();
        ADD_FAILURE() << "flushed while another updater held the file";
    } catch (const krel_std::KrelBackingStoreException& error) {
        // The message must begin with this text, hence find returning 0.
        EXPECT_EQ(0u, error.getMessage().find(L"Unable to save Preferences information."));
        EXPECT_TRUE(hasCauseWithError(error, ERROR_SHARING_VIOLATION));
    }
    otherUpdater.release();
    // After the release a plain flush writes the change kept from the failed one, with no new put.
    node->flush();
    EXPECT_TRUE(contains(readFile(userDirectory("prefs.cfg")), "kept=1"));
}

// A node directory that every account may write (sticky, as /tmp), reachable by nobody, and a
// file outside the tree into which another account would like to turn the node's flushes.
class SharedNodeDirectoryTest : public FilePreferencesTest {
protected:
    void SetUp() override {
        FilePreferencesTest::SetUp();
        // otherAccountUnavailable gives the reason no second account can be used, empty when one
        // can.
        if (!krel_test::otherAccountUnavailable().empty()) {
            GTEST_SKIP() << krel_test::otherAccountUnavailable();
        }
        std::filesystem::create_directories(userDirectory());
        // Opening the directories above the node to 0755 lets the other account reach the shared
        // node directory.
        for (const std::filesystem::path& directory : {prefsDir, prefsDir / "user", root}) {
            ASSERT_EQ(0, chmod(directory.c_str(), 0755));
        }
        ASSERT_TRUE(krel_test::shareDirectory(userDirectory()));
        // The file outside the tree whose content must stay "precious".
        writeBytes("victim", "precious");
    }
};

TEST_F(SharedNodeDirectoryTest, FlushRefusesAFileLinkPlantedByAnotherAccount) {
    // The other account puts a symlink to the outside file where the node's prefs.cfg belongs.
    ASSERT_TRUE(krel_test::plantLinkAsNobody(native("victim"), userDirectory("prefs.cfg")));
    node->put(L"secret", L"1");
    try {
        node->flush();
        ADD_FAILURE() << "flushed through another account's link";
    } catch (const krel_std::KrelBackingStoreException& error) {
        EXPECT_TRUE(hasCauseWithError(error, ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ("precious", readBytes("victim"));
    // The refused flush leaves both the outside file and the link as they were.
    EXPECT_TRUE(std::filesystem::is_symlink(userDirectory("prefs.cfg")));
}

TEST_F(SharedNodeDirectoryTest, AnotherAccountsReadLockHoldsOffNoFlush) {
    node->put(L"round", L"first");
    node->flush();
    // 0644 lets the other account open the file to hold a read lock on it.
    ASSERT_EQ(0, chmod(userDirectory("prefs.cfg").c_str(), 0644));
    krel_test::ReadLockHolder reader({userDirectory("prefs.cfg").string()});
    ASSERT_TRUE(reader.ready());
    for (int round = 0; round < 5; ++round) {
        node->put(L"round", std::to_wstring(round));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(node->flush());
        // Each of the five flushes must finish within 2 seconds while the read lock is held; the
        // last writes "round=4".
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    EXPECT_TRUE(contains(readFile(userDirectory("prefs.cfg")), "round=4"));
}

TEST_F(SharedNodeDirectoryTest, FlushRefusesADirectoryLinkPlantedByAnotherAccount) {
    writeBytes("elsewhere/prefs.cfg", "precious=1\r\n");
    // A link planted as "child" turns the child node's directory into a directory outside the
    // tree.
    ASSERT_TRUE(krel_test::plantLinkAsNobody(native("elsewhere"), userDirectory("child")));
    const auto child = node->node(L"child");
    child->put(L"secret", L"1");
    try {
        child->flush();
        ADD_FAILURE() << "flushed through another account's directory link";
    } catch (const krel_std::KrelBackingStoreException& error) {
        EXPECT_TRUE(hasCauseWithError(error, ERROR_ACCESS_DENIED));
    }
    EXPECT_EQ("precious=1\r\n", readBytes("elsewhere/prefs.cfg"));
}

TEST_F(SharedNodeDirectoryTest, AReaderOnlyAccountCannotHoldTheUpdateLockAgainstFlushes) {
    node->put(L"first", L"1");
    node->flush();
    // The side file next to prefs.cfg; the other account must fail to open it for reading with
    // EACCES, the lambda giving 0 only then and 1 for any other outcome.
    const std::string side = userDirectory(".prefs.cfg.lock").string();
    EXPECT_EQ(0, krel_test::runAsNobody([&] {
                  const int opened = open(side.c_str(), O_RDONLY | O_CLOEXEC);
                  return opened < 0 && errno == EACCES ? 0 : 1;
              }));
    node->put(L"second", L"2");
    // The flush after that check must still go through.
    node->flush();
    EXPECT_TRUE(contains(readFile(userDirectory("prefs.cfg")), "second=2"));
}

TEST_F(FilePreferencesTest, ARefusedPutLeavesLaterFlushesWorking) {
    // A value with a line break and a blank key are refused at the put, and the refusals must not
    // keep later puts from being flushed.
    EXPECT_THROW(node->put(L"broken", L"line\r\nbreak"), krel_std::KrelIllegalArgumentException);
    EXPECT_THROW(node->put(L" ", L"blank key"), krel_std::KrelIllegalArgumentException);
    node->put(L"kept", L"1");
    node->flush();
    EXPECT_EQ(L"default", node->get(L"broken", L"default"));
    const std::string stored = readFile(userDirectory("prefs.cfg"));
    EXPECT_TRUE(contains(stored, "kept=1"));
    EXPECT_FALSE(contains(stored, "broken"));
}

TEST_F(FilePreferencesTest, KeysLeaveOutEmptyValuesAndClearKeepsThem) {
    node->put(L"empty", L"");
    node->put(L"full", L"1");
    // keys() leaves out a key whose value is empty, yet clear leaves that key readable as ""
    // rather than the default.
    EXPECT_EQ(std::vector<std::wstring>{L"full"}, node->keys());
    node->clear();
    EXPECT_EQ(L"", node->get(L"empty", L"default"));
    EXPECT_EQ(L"default", node->get(L"full", L"default"));
}

TEST_F(FilePreferencesTest, HandMadeSubdirectoryIsAChild) {
    // A directory made by hand, with no prefs.cfg, is still listed and found as a child.
    std::filesystem::create_directories(userDirectory("handmade"));
    const std::vector<std::wstring> names = node->childrenNames();
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), L"handmade"));
    EXPECT_TRUE(node->nodeExists(L"handmade"));
}

TEST_F(FilePreferencesTest, OnlyDirectoriesAndLinksToThemAreChildren) {
    std::filesystem::create_directories(userDirectory("made/inner"));
    std::filesystem::create_directories(userDirectory(".hidden"));
    writeFile(userDirectory("plain.txt"), "not a node");
    std::filesystem::create_directory_symlink(userDirectory("made/inner"), userDirectory("linked"));
    std::filesystem::create_symlink(userDirectory("missing"), userDirectory("dangling"));
    std::filesystem::create_directories(userDirectory("back\\slash"));
    node->put(L"k", L"v");
    node->flush();
    // The plain file, the dangling link and the directory with '\' in its name are left out, while
    // the dot directory and the link to a directory are listed, in sorted order.
    EXPECT_EQ((std::vector<std::wstring>{L".hidden", L"linked", L"made"}), node->childrenNames());
}

TEST_F(FilePreferencesTest, RemoveNodeDeletesTheTreeWithChildrenNeverMade) {
    const auto child = node->node(L"branch");
    // The deeper directories are written straight to disk, so no node for them was ever made in
    // this process.
    writeFile(userDirectory("branch/never/made/prefs.cfg"), "k=v\r\n");
    child->removeNode();
    EXPECT_FALSE(std::filesystem::exists(userDirectory("branch")));
    // Only the removed branch goes; the parent node's directory stays.
    EXPECT_TRUE(std::filesystem::is_directory(userDirectory()));
}

TEST_F(FilePreferencesTest, DotDotNamesAreRefusedAndTouchNothingOutside) {
    // A path without '/' is cut at each '\', so the pieces ".." and "." reach the node as names
    // of their own; followed by '/', "x\.." is one name.
    const std::vector<std::pair<std::wstring, std::wstring>> refused{
        {L"..", L".."}, {L"x\\../y", L"x\\.."}, {L".\\y/z", L".\\y"}};
    // Each pair is the path asked for and the name the refusal must name.
    for (const auto& path : refused) {
        try {
            FilePreferences::getUserRoot()->node(path.first);
            ADD_FAILURE() << "accepted a relative directory name";
        } catch (const krel_std::KrelIllegalArgumentException& error) {
            EXPECT_EQ(L"Name <" + path.second + L"> is not a valid directory name.",
                      error.getMessage());
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(prefsDir / "system"));
    // The refusals leave the system directory in place and make no "x" directory in the user tree.
    EXPECT_FALSE(std::filesystem::exists(prefsDir / "user" / "x"));
}

TEST_F(FilePreferencesTest, ValueOutsideTheFileCharsetIsRefusedNamingTheKeyAndTheCharacter) {
    try {
        // The first character of this value is U+041F, the one the message has to name.
        node->put(L"user", L"\u041f\u0440\u0438\u0432\u0435\u0442");
        ADD_FAILURE() << "stored a value windows-1252 cannot hold";
    } catch (const krel_std::KrelIllegalArgumentException& error) {
        EXPECT_EQ(L"Value of key <user> contains character U+041F, which charset windows-1252 "
                  L"cannot hold.",
                  error.getMessage());
    }
    node->put(L"kept", L"1");
    node->flush();
    EXPECT_EQ(L"default", node->get(L"user", L"default"));
    // The file holds exactly the one accepted key, so nothing of the refused put reached it.
    EXPECT_EQ("kept=1\r\n", readFile(userDirectory("prefs.cfg")));
}

TEST_F(FilePreferencesTest, KeysDifferingOnlyOutsideTheFileCharsetAreBothRefused) {
    // A lone surrogate and a character above U+FFFF: both refusals must start "Key <Ka" and name
    // their own character.
    const std::vector<std::wstring> keys{std::wstring(L"Ka") + wchar_t(0xD800), L"Ka\U0001F600"};
    const std::vector<std::wstring> characters{L"U+D800", L"U+1F600"};
    for (std::size_t index = 0; index < keys.size(); ++index) {
        try {
            node->put(keys[index], L"value");
            ADD_FAILURE() << "stored a key windows-1252 cannot hold";
        } catch (const krel_std::KrelIllegalArgumentException& error) {
            EXPECT_EQ(0u, error.getMessage().find(L"Key <Ka"));
            EXPECT_NE(std::wstring::npos, error.getMessage().find(characters[index]));
        }
    }
    node->flush();
    // With both keys refused the node holds no keys and the file none of them.
    EXPECT_TRUE(node->keys().empty());
    EXPECT_FALSE(contains(readFile(userDirectory("prefs.cfg")), "Ka"));
}

TEST_F(FilePreferencesTest, Windows1252CharactersBeyondAsciiAreStoredAsTheirBytes) {
    node->put(L"caf\u00e9", L"\u20ac \u0178\u00ff");
    node->flush();
    // In windows-1252 é is E9, € is 80, Ÿ is 9F and ÿ is FF, each written as that single byte
    // before the "\r\n".
    EXPECT_EQ("caf\xE9=\x80 \x9F\xFF\r\n", readFile(userDirectory("prefs.cfg")));
}

// Node names whose directory the file system cannot hold: each character above U+FFFF takes
// four bytes of the directory name, so 64 of them are one byte over the longest name.
class FilePreferencesLongNameTest : public FilePreferencesTest {
protected:
    // U+1F600 repeated, with an optional tail; directoryName gives the same name in the file
    // system's bytes, F0 9F 98 80 each.
    static std::wstring wideName(std::size_t fourByteCharacters, const std::wstring& tail = L"") {
        return std::wstring(fourByteCharacters, L'\U0001F600') + tail;
    }

    static std::string directoryName(std::size_t fourByteCharacters, const std::string& tail = "") {
        std::string name;
        for (std::size_t i = 0; i < fourByteCharacters; ++i) {
            name += "\xF0\x9F\x98\x80";
        }
        return name + tail;
    }

    // Asks for the child and expects the refusal of an unstorable directory name.
    void expectRefused(const std::wstring& path, const std::wstring& refusedName) {
        try {
            node->node(path);
            ADD_FAILURE() << "accepted a name too long for a directory";
        } catch (const krel_std::KrelIllegalArgumentException& error) {
            EXPECT_EQ(L"Name <" + refusedName + L"> is not a valid directory name.",
                      error.getMessage());
        }
    }
};

TEST_F(FilePreferencesLongNameTest, NameTooLongForADirectoryIsRefusedAndNothingIsKept) {
    // 80 characters make 320 bytes, past any one directory name.
    expectRefused(wideName(80), wideName(80));
    // Followed by '/', a name with '\' is one name that nests directories, each piece checked.
    expectRefused(L"ok\\" + wideName(64) + L"/x", L"ok\\" + wideName(64));
    EXPECT_TRUE(node->childrenNames().empty());
    EXPECT_FALSE(node->nodeExists(wideName(80)));
    // The node's directory stays empty: nothing was made for either refused name.
    EXPECT_TRUE(std::filesystem::is_empty(userDirectory()));
}

TEST_F(FilePreferencesLongNameTest, NameOfTheLongestDirectoryNameIsStored) {
    // 63 four-byte characters plus "abc" is 252 + 3 = 255 bytes, just within the limit.
    const auto child = node->node(wideName(63, L"abc"));
    child->put(L"k", L"v");
    child->flush();
    EXPECT_TRUE(contains(readFile(userDirectory(directoryName(63, "abc")) / "prefs.cfg"), "k=v"));
}

TEST_F(FilePreferencesLongNameTest, SiblingAfterARefusedNameIsStillSaved) {
    expectRefused(wideName(80), wideName(80));
    // This sibling sorts after the refused name, so it is flushed after it would have been.
    const auto sibling = node->node(L"\U0001F601");
    sibling->put(L"k", L"v");
    node->put(L"own", L"1");
    node->flush();
    EXPECT_TRUE(contains(readFile(userDirectory("\xF0\x9F\x98\x81") / "prefs.cfg"), "k=v"));
    EXPECT_TRUE(contains(readFile(userDirectory("prefs.cfg")), "own=1"));
}

TEST_F(FilePreferencesLongNameTest, ParentOfARefusedNameCanStillBeSyncedAndRemoved) {
    // Neither sync nor removeNode may trip over the refused child.
    expectRefused(wideName(80), wideName(80));
    node->sync();
    node->removeNode();
    EXPECT_FALSE(std::filesystem::exists(userDirectory()));
}

TEST_F(FilePreferencesLongNameTest, NodeTooDeepToSaveIsRefusedAndTheNodesAboveItAreSaved) {
    // Each level adds 253 bytes, so well before 20 levels the path passes 4095 bytes.
    boost::shared_ptr<krel_std::Preferences> deepest = node;
    std::filesystem::path deepestDirectory = userDirectory();
    bool refused = false;
    // The loop stops at the first refusal; deepest stays the last node accepted, whose directory
    // deepestDirectory tracks, and about 16 levels of 253 bytes reach 4095.
    for (int level = 0; level < 20 && !refused; ++level) {
        try {
            deepest = deepest->node(wideName(63));
            deepestDirectory /= directoryName(63);
        } catch (const krel_std::KrelIllegalArgumentException& error) {
            EXPECT_EQ(L"Path length exceeded maximum path length.", error.getMessage());
            refused = true;
        }
    }
    ASSERT_TRUE(refused);
    deepest->put(L"k", L"v");
    // A flush from the top node must reach the deepest accepted node.
    node->flush();
    EXPECT_TRUE(contains(readFile(deepestDirectory / "prefs.cfg"), "k=v"));
}

TEST_F(FilePreferencesTest, PutOfTheStoredValueLeavesTheFileUnwritten) {
    node->put(L"key", L"value");
    node->flush();
    // A save replaces the file, so an unchanged inode shows the flush did not write.
    const ino_t written = inodeOf(userDirectory("prefs.cfg"));
    node->put(L"key", L"value");
    node->flush();
    EXPECT_EQ(written, inodeOf(userDirectory("prefs.cfg")));
    // Checked after each step: a file replaced twice may get its first inode back.
    node->sync();
    // sync with nothing changed must not rewrite the file either.
    EXPECT_EQ(written, inodeOf(userDirectory("prefs.cfg")));
}

TEST_F(FilePreferencesTest, ValueChangedAndChangedBackIsWritten) {
    node->put(L"key", L"first");
    node->flush();
    node->put(L"key", L"second");
    node->put(L"key", L"first");
    writeFile(userDirectory("prefs.cfg"), "key=outside\r\n");
    // The value ends as flushed, yet it counts as a change, so the flush writes "key=first" over
    // the outside edit.
    node->flush();
    EXPECT_EQ("key=first\r\n", readFile(userDirectory("prefs.cfg")));
}

TEST_F(FilePreferencesTest, EmptyValueOfAMissingKeyIsWritten) {
    node->put(L"full", L"1");
    node->flush();
    node->put(L"empty", L"");
    node->flush();
    // An empty value for a key not yet in the file is written as "empty=".
    EXPECT_TRUE(contains(readFile(userDirectory("prefs.cfg")), "empty=\r\n"));
}

TEST_F(FilePreferencesTest, FlushWithoutChangesTakesInAFileReplacedByAnotherProcess) {
    node->put(L"colour", L"red");
    node->flush();
    ASSERT_EQ(0, krel_test::runWriter({"user", nodeName, "colour=blue"}));
    // With no changes of its own the flush still takes in the value the other process wrote.
    node->flush();
    EXPECT_EQ(L"blue", node->get(L"colour", L""));
}

TEST_F(FilePreferencesTest, ChildMadeOutsideAfterASettledListingIsListed) {
    node->node(L"first");
    ageDirectory(userDirectory());
    ASSERT_EQ(std::vector<std::wstring>{L"first"}, node->childrenNames());
    // The second listing comes from an aged directory already listed once, and the outside child
    // made next must still show.
    ASSERT_EQ(std::vector<std::wstring>{L"first"}, node->childrenNames());
    std::filesystem::create_directory(userDirectory("second"));
    EXPECT_EQ((std::vector<std::wstring>{L"first", L"second"}), node->childrenNames());
}

TEST_F(FilePreferencesTest, ChildRemovedOutsideAfterASettledListingIsNotListed) {
    std::filesystem::create_directories(userDirectory("gone"));
    ageDirectory(userDirectory());
    ASSERT_EQ(std::vector<std::wstring>{L"gone"}, node->childrenNames());
    // The child is removed outside after the node has listed it.
    std::filesystem::remove(userDirectory("gone"));
    EXPECT_TRUE(node->childrenNames().empty());
}

TEST_F(FilePreferencesTest, LinkWhoseDirectoryWentAwayIsNoLongerListed) {
    std::filesystem::create_directories(root / "target");
    std::filesystem::create_directory_symlink(root / "target", userDirectory("linked"));
    ageDirectory(userDirectory());
    ASSERT_EQ(std::vector<std::wstring>{L"linked"}, node->childrenNames());
    // Removing the target leaves a dangling link, which is no longer a child.
    std::filesystem::remove(root / "target");
    EXPECT_TRUE(node->childrenNames().empty());
}

namespace {

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat status {};
    // Keeps the permission and special bits; 0 when stat fails.
    return stat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0;
}

TEST_F(FilePreferencesTest, TheUserTreeIsMadePrivateToItsOwner) {
    const auto child = node->node(L"private/inner");
    child->put(L"key", L"value");
    child->flush();
    // New directories are made 0700 and the file 0600.
    EXPECT_EQ(permissionsOf(userDirectory("private")), 0700u);
    EXPECT_EQ(permissionsOf(userDirectory("private/inner")), 0700u);
    EXPECT_EQ(permissionsOf(userDirectory("private/inner/prefs.cfg")), 0600u);
}

TEST_F(FilePreferencesTest, AnExistingWiderUserTreeKeepsWorkingAsItIs) {
    std::filesystem::create_directories(userDirectory("wide"));
    // The existing directory and file are opened to 0755 and 0644 before the node reads them.
    chmod(userDirectory("wide").c_str(), 0755);
    { std::ofstream(userDirectory("wide/prefs.cfg")) << "old=1\n"; }
    chmod(userDirectory("wide/prefs.cfg").c_str(), 0644);
    const auto wide = node->node(L"wide");
    // A file with "\n" line ends is still read.
    EXPECT_EQ(wide->get(L"old", L""), L"1");
    wide->put(L"new", L"2");
    wide->flush();
    EXPECT_TRUE(contains(readFile(userDirectory("wide/prefs.cfg")), "new=2"));
    EXPECT_EQ(permissionsOf(userDirectory("wide")), 0755u);
    // The flush that replaced the file kept its 0644 mode, and the directory kept 0755.
    EXPECT_EQ(permissionsOf(userDirectory("wide/prefs.cfg")), 0644u);
}

} // namespace
