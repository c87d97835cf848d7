// Replacing a file: temporaries that killed savers left beside the target go once they are old,
// nothing else near the target does; links that another account may have planted are not
// followed by a writer; and the update lock of a read-modify-write keeps other processes out
// until it is released, and other accounts out that may not write the file.
#include "platform/FileReplacement.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/WinBase.h"
#include "platform/WinCrtFile.h"
#include "platform/WinFile.h"
#include "platform/WinHandles.h"
#include "support/HelperProcess.h"
#include "support/OtherAccount.h"
#include "support/ReadLockHolder.h"
#include "support/TempDirectory.h"

using krel_platform::FileReplacement;
using krel_platform::FileUpdateLock;
using krel_test::otherAccountUnavailable;
using krel_test::runAsNobody;

namespace {

// sizeof counts the terminator, hence the - 1 where the name's length is needed.
const char TARGET[] = "app.cfg";
const long HOUR = 60 * 60;

// Tests run in a temporary directory under root. path gives the wide path that the platform calls
// take, and native gives the filesystem path for std::filesystem and POSIX calls.
class FileReplacementTest : public TempDirectoryTest {
protected:
    // Replaces the target's content in one begin, write and commit.
    bool replace(const std::string& name, const std::string& content) {
        // Unlocked mode, and the chain stops at the first step that fails. The replacement is
        // destroyed on return, whatever happened.
        FileReplacement replacement;
        return replacement.begin(path(name), FileReplacement::Unlocked) &&
               replacement.write(content.data(), content.size()) && replacement.commit();
    }

    // Sets the entry's last change (of a link itself, not of what it names) that many seconds
    // into the past.
    void age(const std::string& name, long seconds) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        // Access and modification times both get the same past second, with nanoseconds zero. The
        // clock is CLOCK_REALTIME because file times are wall-clock times.
        const timespec past[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, native(name).c_str(), past, AT_SYMLINK_NOFOLLOW));
    }

    // A file left at the name as a killed saver would leave it, last changed that long ago.
    void leaveTemporary(const std::string& name, long secondsAgo) {
        writeBytes(name, "half written");
        age(name, secondsAgo);
    }

    // The names in the directory that begin with the prefix.
    std::vector<std::string> entriesStartingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            // A name shorter than the prefix compares unequal, so it is skipped.
            if (name.compare(0, prefix.size(), prefix) == 0) {
                names.push_back(name);
            }
        }
        return names;
    }

    // The temporaries of the target in the directory.
    std::vector<std::string> temporaries() const {
        std::vector<std::string> names;
        for (const std::string& name : entriesStartingWith(std::string(".") + TARGET + ".")) {
            // The size check keeps the suffix comparison within the name.
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
                names.push_back(name);
            }
        }
        return names;
    }
};

} // namespace

TEST_F(FileReplacementTest, AnOldTemporaryOfTheTargetIsRemovedByTheNextReplacement) {
    // The removable shape is a dot, the target's name, a dot, 16 lower-case hexadecimal digits and
    // .tmp. The test of old files outside the pattern lists the variations that must survive.
    const std::string stale = ".app.cfg.0123456789abcdef.tmp";
    // An hour old counts as old; ten seconds, in the next test, counts as young.
    leaveTemporary(stale, HOUR);
    ASSERT_TRUE(replace(TARGET, "new"));
    EXPECT_FALSE(std::filesystem::exists(native(stale)));
    EXPECT_EQ("new", readBytes(TARGET));
}

TEST_F(FileReplacementTest, AYoungTemporaryIsKept) {
    const std::string young = ".app.cfg.0123456789abcdef.tmp";
    leaveTemporary(young, 10);
    ASSERT_TRUE(replace(TARGET, "new"));
    EXPECT_TRUE(std::filesystem::exists(native(young)));
}

TEST_F(FileReplacementTest, ASaverWritingMeanwhileKeepsItsTemporaryAndCommits) {
    FileReplacement live;
    ASSERT_TRUE(live.begin(path(TARGET), FileReplacement::Unlocked));
    ASSERT_TRUE(live.write("live", 4));
    // Another replacement of the same target runs to its end while live is still writing. live's
    // temporary survives it, and live commits last, so its content wins.
    ASSERT_TRUE(replace(TARGET, "other"));
    EXPECT_TRUE(live.commit());
    EXPECT_EQ("live", readBytes(TARGET));
}

TEST_F(FileReplacementTest, ATemporaryNameIsLongerThanItsTargetsByThePublishedBytes) {
    FileReplacement live;
    ASSERT_TRUE(live.begin(path(TARGET), FileReplacement::Unlocked));
    // The target does not exist yet and Unlocked mode leaves no side file, so the temporary is the
    // one match. A name of the shape above has 29 bytes, 22 more than the 7 of app.cfg.
    const std::vector<std::string> temporaries = entriesStartingWith(std::string(".") + TARGET);
    ASSERT_EQ(1u, temporaries.size());
    EXPECT_EQ(sizeof(TARGET) - 1 + krel_platform::TEMPORARY_NAME_EXTRA_BYTES,
              temporaries.front().size());
}

TEST_F(FileReplacementTest, ATemporaryOfASaverKilledMidWayGoesOnceOld) {
    // Runs in a child process: begin and write, then SIGKILL, so no destructor or commit runs and
    // the temporary stays as a killed saver leaves it. The return is never reached.
    krel_test::HelperProcess saver([this] {
        FileReplacement replacement;
        replacement.begin(path(TARGET), FileReplacement::Exclusive);
        replacement.write("half", 4);
        raise(SIGKILL);
        return 1;
    });
    ASSERT_TRUE(saver.started());
    saver.finish();
    // Only a death by signal proves the child was killed mid-way rather than ending normally.
    ASSERT_TRUE(WIFSIGNALED(saver.waitStatus()));
    const std::vector<std::string> left = temporaries();
    ASSERT_EQ(1u, left.size());
    // The temporary is fresh, so it is aged by an hour for the next replacement to take it as old.
    age(left[0], HOUR);
    ASSERT_TRUE(replace(TARGET, "new"));
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(FileReplacementTest, OldFilesOutsideTheTargetsTemporaryPatternAreKept) {
    const std::vector<std::string> others = {
        ".app.cfg.0123456789ABCDEF.tmp",     // upper-case digits
        ".app.cfg.0123456789abcde.tmp",      // 15 digits
        ".app.cfg.0123456789abcdef0.tmp",    // 17 digits
        ".app.cfg.0123456789abcdeg.tmp",     // not hexadecimal
        ".app.cfg.0123456789abcdef.tmp.bak", // more after the pattern
        "app.cfg.0123456789abcdef.tmp",      // not hidden
        ".other.cfg.0123456789abcdef.tmp",   // another target's
        ".app.0123456789abcdef.tmp",         // a target whose name is a prefix
    };
    for (const std::string& name : others) {
        leaveTemporary(name, HOUR);
    }
    ASSERT_TRUE(replace(TARGET, "new"));
    for (const std::string& name : others) {
        EXPECT_TRUE(std::filesystem::exists(native(name))) << name;
    }
}

// A directory and a link both match the pattern and are old. Neither is a regular file, so both
// stay, and the link is not followed to delete or change victim.
TEST_F(FileReplacementTest, OldEntriesOfThePatternThatAreNoRegularFilesAreKept) {
    const std::string directory = ".app.cfg.0123456789abcdef.tmp";
    const std::string link = ".app.cfg.fedcba9876543210.tmp";
    std::filesystem::create_directory(native(directory));
    writeBytes("victim", "keep");
    std::filesystem::create_symlink(native("victim"), native(link));
    age(directory, HOUR);
    age(link, HOUR);
    ASSERT_TRUE(replace(TARGET, "new"));
    EXPECT_TRUE(std::filesystem::is_directory(native(directory)));
    EXPECT_TRUE(std::filesystem::is_symlink(native(link)));
    EXPECT_EQ("keep", readBytes("victim"));
}

TEST_F(FileReplacementTest, UpdateLockHeldByAnotherProcessIsRefusedWithASharingViolation) {
    // The holder keeps the lock until its standard input ends.
    krel_test::HelperProcess holder([this] {
        FileUpdateLock held;
        // The holder tells y only once the lock is acquired, and the test waits for that line
        // before trying.
        const bool told = krel_test::HelperProcess::tell(held.acquire(path(TARGET)) ? "y" : "n");
        char ignored = 0;
        // read blocks until the test ends standard input. The exit code is 0 only if telling and
        // reading both worked.
        return told && read(STDIN_FILENO, &ignored, 1) >= 0 ? 0 : 1;
    });
    ASSERT_EQ("y", holder.nextLine());
    FileUpdateLock mine;
    EXPECT_FALSE(mine.acquire(path(TARGET)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    // Once the holder has exited, its lock is gone, and the same object acquires it.
    ASSERT_EQ(0, holder.finish());
    EXPECT_TRUE(mine.acquire(path(TARGET)));
}

TEST_F(FileReplacementTest, UpdateLockReleasedIsTakenByTheNextHolder) {
    // Two locks in one process also exclude each other; release lets the second one in.
    FileUpdateLock first;
    ASSERT_TRUE(first.acquire(path(TARGET)));
    FileUpdateLock second;
    EXPECT_FALSE(second.acquire(path(TARGET)));
    first.release();
    EXPECT_TRUE(second.acquire(path(TARGET)));
}

TEST_F(FileReplacementTest, AReplacementThroughADescriptorsLinkWritesThePipeInPlace) {
    int ends[2];
    ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
    FileReplacement replacement;
    // Through /proc/self/fd/N the target is the pipe's write end, and the test expects the content
    // to be written into the pipe itself.
    ASSERT_TRUE(
        replacement.begin(krel_platform::utf8ToWide("/proc/self/fd/" + std::to_string(ends[1])),
                          FileReplacement::Unlocked));
    ASSERT_TRUE(replacement.write("piped", 5));
    ASSERT_TRUE(replacement.commit());
    // The write end is closed before reading, and the buffer is zeroed with room to spare, so
    // bytes ends after the five bytes written.
    close(ends[1]);
    char bytes[16] = {};
    EXPECT_EQ(5, read(ends[0], bytes, sizeof(bytes)));
    EXPECT_EQ("piped", std::string(bytes));
    close(ends[0]);
}

namespace {

// Exclusive replacements take turns with each other and with writers in place, never with
// readers.
class WritersTurnTest : public FileReplacementTest {
protected:
    // Every test here starts with an existing target holding old.
    void SetUp() override {
        FileReplacementTest::SetUp();
        writeBytes(TARGET, "old");
    }

    bool replaceInTurn(const std::string& content) {
        FileReplacement replacement;
        return replacement.begin(path(TARGET), FileReplacement::Exclusive) &&
               replacement.write(content.data(), content.size()) && replacement.commit();
    }
};

} // namespace

TEST_F(WritersTurnTest, AReplacementInItsTurnHoldsOffAnother) {
    FileReplacement first;
    ASSERT_TRUE(first.begin(path(TARGET), FileReplacement::Exclusive));
    FileReplacement second;
    EXPECT_FALSE(second.begin(path(TARGET), FileReplacement::Exclusive));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    // abandon gives up the turn without committing, after which the other object may begin.
    first.abandon();
    EXPECT_TRUE(second.begin(path(TARGET), FileReplacement::Exclusive));
}

TEST_F(WritersTurnTest, AWriterInPlaceHoldsOffAReplacement) {
    // Share mode 0 with write access makes an open writer in place. It keeps out a replacement,
    // and its close leaves old unchanged.
    const HANDLE writer = CreateFileW(path(TARGET).c_str(), GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    FileReplacement replacement;
    EXPECT_FALSE(replacement.begin(path(TARGET), FileReplacement::Exclusive));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
    CloseHandle(writer);
    EXPECT_EQ("old", readBytes(TARGET));
}

TEST_F(WritersTurnTest, AHolderOfTheUpdateLockReplacesInItsOwnTurn) {
    FileUpdateLock update;
    // The process's own update lock does not stand in the way of its own replacement in turn.
    ASSERT_TRUE(update.acquire(path(TARGET)));
    EXPECT_TRUE(replaceInTurn("new"));
    EXPECT_EQ("new", readBytes(TARGET));
}

TEST_F(WritersTurnTest, TheTurnsSideFileOpensToTheTargetsWritersAlone) {
    ASSERT_EQ(0, chmod(native(TARGET).c_str(), 0644));
    FileReplacement replacement;
    ASSERT_TRUE(replacement.begin(path(TARGET), FileReplacement::Exclusive));
    struct stat side {};
    // The side file beside the target takes the target's name with a dot before it and .lock after
    // it. For a target only its owner may write, only the owner may open it.
    ASSERT_EQ(0, stat(native(".app.cfg.lock").c_str(), &side));
    EXPECT_EQ(0600u, side.st_mode & 07777);
}

TEST_F(WritersTurnTest, AReplacementInTheTurnOfAnUpdateLockKeepsThatLockInForce) {
    FileUpdateLock update;
    ASSERT_TRUE(update.acquire(path(TARGET)));
    // The replacement swaps the file, yet the update lock taken before it still keeps others out.
    ASSERT_TRUE(replaceInTurn("new"));
    FileUpdateLock other;
    EXPECT_FALSE(other.acquire(path(TARGET)));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), GetLastError());
}

TEST_F(WritersTurnTest, AnotherAccountsReadLocksHoldOffNoReplacement) {
    if (!otherAccountUnavailable().empty()) {
        GTEST_SKIP() << otherAccountUnavailable();
    }
    // The directory and target are opened to reading by other accounts, so nobody can read-lock
    // the target.
    ASSERT_EQ(0, chmod(root.c_str(), 0755));
    ASSERT_EQ(0, chmod(native(TARGET).c_str(), 0644));
    krel_test::ReadLockHolder reader({native(TARGET).string()});
    ASSERT_TRUE(reader.ready());
    // Five rounds in turn, each within 2 s, while the other account keeps its read lock; the last
    // content is round 4.
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(replaceInTurn("round " + std::to_string(round)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
    EXPECT_EQ("round 4", readBytes(TARGET));
}

namespace {

mode_t modeOf(const std::filesystem::path& file) {
    struct stat status {};
    // 07777 on failure matches none of the expected modes, so a side file that cannot be stat'ed
    // fails the comparison.
    return stat(file.c_str(), &status) == 0 ? status.st_mode & 07777 : 07777;
}

// The update lock's side file is made with the write bits of its target.
class UpdateLockModeTest : public FileReplacementTest {
protected:
    // Takes and releases the lock of the target of that mode; answers the side file's mode.
    mode_t sideFileModeFor(mode_t targetMode) {
        writeBytes(TARGET, "k=v\r\n");
        EXPECT_EQ(0, chmod(native(TARGET).c_str(), targetMode));
        FileUpdateLock lock;
        // The mode is read before lock's destructor runs at the end of the return statement, so it
        // is the mode while the lock is held.
        EXPECT_TRUE(lock.acquire(path(TARGET)));
        return modeOf(native(".app.cfg.lock"));
    }
};

} // namespace

TEST_F(UpdateLockModeTest, SideFileOfATargetOnlyItsOwnerWritesIsTheOwnersAlone) {
    // The side file takes only the target's write bits. 0644 has only the owner's, giving 0600;
    // 0664 adds the group's, giving 0660.
    EXPECT_EQ(0600u, sideFileModeFor(0644));
}

TEST_F(UpdateLockModeTest, SideFileOfAGroupWritableTargetIsOpenToTheGroup) {
    EXPECT_EQ(0660u, sideFileModeFor(0664));
}

TEST_F(UpdateLockModeTest, SideFileOpenToReadersIsNarrowedWhenTaken) {
    writeBytes(".app.cfg.lock", "");
    ASSERT_EQ(0, chmod(native(".app.cfg.lock").c_str(), 0644));
    // An existing side file open to reading is narrowed to 0600 when the lock is taken.
    EXPECT_EQ(0600u, sideFileModeFor(0644));
}

TEST_F(UpdateLockModeTest, AFileLinkedInAsTheSideFileKeepsItsMode) {
    writeBytes("elsewhere", "");
    ASSERT_EQ(0, chmod(native("elsewhere").c_str(), 0644));
    // The side file's name is a hard link to elsewhere, and taking the lock must not change
    // elsewhere's 0644.
    std::filesystem::create_hard_link(native("elsewhere"), native(".app.cfg.lock"));
    sideFileModeFor(0644);
    EXPECT_EQ(0644u, modeOf(native("elsewhere")));
}

namespace {

// A directory that every account may write ("shared", sticky as /tmp) and a file outside it
// ("victim") into which another account would like to turn the test's writes.
class PlantedLinkTest : public FileReplacementTest {
protected:
    void SetUp() override {
        FileReplacementTest::SetUp();
        // otherAccountUnavailable gives a reason, empty when the other account can be used.
        // Skipping in SetUp stops only this SetUp, hence the IsSkipped checks in derived fixtures.
        if (!otherAccountUnavailable().empty()) {
            GTEST_SKIP() << otherAccountUnavailable();
        }
        // Other accounts may enter root and so reach shared.
        ASSERT_EQ(0, chmod(root.c_str(), 0755));
        std::filesystem::create_directory(native("shared"));
        ASSERT_TRUE(krel_test::shareDirectory(native("shared")));
        writeBytes("victim", "precious");
    }

    // Nobody's link at shared/<name> to the victim.
    void plant(const std::string& name) {
        ASSERT_TRUE(krel_test::plantLinkAsNobody(native("victim"), native("shared/" + name)));
    }
};

} // namespace

TEST_F(PlantedLinkTest, AReplacementRefusesALinkOfAnotherAccount) {
    plant("app.cfg");
    FileReplacement replacement;
    // The link is nobody's, in a directory everyone may write. begin refuses with access denied,
    // leaving victim and the link as they were.
    EXPECT_FALSE(replacement.begin(path("shared/app.cfg"), FileReplacement::Exclusive));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ("precious", readBytes("victim"));
    EXPECT_TRUE(std::filesystem::is_symlink(native("shared/app.cfg")));
}

TEST_F(PlantedLinkTest, EveryLinkOfAChainIsChecked) {
    plant("planted");
    // The test's own link points to nobody's planted link, which points to victim. The second link
    // of the chain is enough to refuse the write.
    std::filesystem::create_symlink("planted", native("shared/app.cfg"));
    EXPECT_FALSE(replace("shared/app.cfg", "stolen"));
    EXPECT_EQ("precious", readBytes("victim"));
}

TEST_F(PlantedLinkTest, CreateFileForWritingRefusesALinkOfAnotherAccount) {
    plant("app.log");
    // An open for writing, with creation if absent, refuses nobody's link just as a replacement
    // does.
    const HANDLE file = CreateFileW(path("shared/app.log").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ("precious", readBytes("victim"));
}

TEST_F(PlantedLinkTest, RuntimeOpenForAppendingRefusesALinkOfAnotherAccount) {
    plant("app.log");
    // Both runtime opens, descriptor and stream, refuse the link; only the last error is checked.
    EXPECT_EQ(-1, _wopen(path("shared/app.log").c_str(), _O_WRONLY | _O_APPEND | _O_CREAT,
                         _S_IREAD | _S_IWRITE));
    EXPECT_EQ(nullptr, _wfopen(path("shared/app.log").c_str(), L"a"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ("precious", readBytes("victim"));
}

TEST_F(PlantedLinkTest, AnOpenForReadingStillFollowsALinkOfAnotherAccount) {
    plant("app.cfg");
    // Only write access brings the check: a read-only open through the same link succeeds.
    const HANDLE file = CreateFileW(path("shared/app.cfg").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    CloseHandle(file);
}

TEST_F(PlantedLinkTest, ALinkOfTheCallersOwnIsFollowed) {
    std::filesystem::create_symlink(native("victim"), native("shared/app.cfg"));
    // A link the test made itself is followed: victim gets the content, and shared/app.cfg stays a
    // link.
    ASSERT_TRUE(replace("shared/app.cfg", "replaced"));
    EXPECT_EQ("replaced", readBytes("victim"));
    EXPECT_TRUE(std::filesystem::is_symlink(native("shared/app.cfg")));
}

TEST_F(PlantedLinkTest, ALinkOfTheDirectorysOwnerIsFollowed) {
    // nobody owns both this directory and the link in it. A link whose owner is also its
    // directory's owner is followed.
    std::filesystem::create_directory(native("nobodys"));
    ASSERT_EQ(0, chown(native("nobodys").c_str(), krel_test::NOBODY, krel_test::NOBODY));
    ASSERT_TRUE(krel_test::plantLinkAsNobody(native("victim"), native("nobodys/app.cfg")));
    ASSERT_TRUE(replace("nobodys/app.cfg", "replaced"));
    EXPECT_EQ("replaced", readBytes("victim"));
}

TEST_F(PlantedLinkTest, AReaderOnlyAccountCannotOpenTheSideFileOfTheUpdateLock) {
    writeBytes("shared/app.cfg", "k=v\r\n");
    ASSERT_EQ(0, chmod(native("shared/app.cfg").c_str(), 0644));
    {
        // The lock is taken and released within this block, leaving the side file behind for
        // nobody to try.
        FileUpdateLock lock;
        ASSERT_TRUE(lock.acquire(path("shared/app.cfg")));
    }
    const std::string side = native("shared/.app.cfg.lock").string();
    // The lambda answers 0 only when nobody's read-only open fails with EACCES.
    EXPECT_EQ(0, runAsNobody([&] {
                  const int opened = open(side.c_str(), O_RDONLY | O_CLOEXEC);
                  return opened < 0 && errno == EACCES ? 0 : 1;
              }));
}

TEST_F(PlantedLinkTest, AReaderOnlyAccountIsRefusedTheUpdateLock) {
    writeBytes("shared/app.cfg", "k=v\r\n");
    ASSERT_EQ(0, chmod(native("shared/app.cfg").c_str(), 0644));
    // nobody cannot write the 0644 target and is refused with access denied. Its attempt leaves
    // nothing that blocks the owner's lock afterwards.
    EXPECT_EQ(0, runAsNobody([&] {
                  FileUpdateLock lock;
                  return !lock.acquire(path("shared/app.cfg")) &&
                                 GetLastError() == ERROR_ACCESS_DENIED
                             ? 0
                             : 1;
              }));
    FileUpdateLock mine;
    EXPECT_TRUE(mine.acquire(path("shared/app.cfg")));
}

namespace {

// Nobody's link "shared/cfg" to a directory of the test's own ("private", holding app.cfg).
class PlantedDirectoryLinkTest : public PlantedLinkTest {
protected:
    void SetUp() override {
        PlantedLinkTest::SetUp();
        // The base SetUp may have skipped the test. Its GTEST_SKIP returns only from that
        // function, so this one must stop too.
        if (IsSkipped()) {
            return;
        }
        writeBytes("private/app.cfg", "precious");
        ASSERT_TRUE(krel_test::plantLinkAsNobody(native("private"), native("shared/cfg")));
    }
};

} // namespace

TEST_F(PlantedDirectoryLinkTest, AReplacementRefusesADirectoryLinkOfAnotherAccount) {
    FileReplacement replacement;
    // Refused at the directory link, before anything in private is touched.
    EXPECT_FALSE(replacement.begin(path("shared/cfg/app.cfg"), FileReplacement::Exclusive));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_EQ("precious", readBytes("private/app.cfg"));
}

TEST_F(PlantedDirectoryLinkTest, TheUpdateLockRefusesADirectoryLinkOfAnotherAccount) {
    FileUpdateLock lock;
    EXPECT_FALSE(lock.acquire(path("shared/cfg/app.cfg")));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // No side file was made in private through the link.
    EXPECT_FALSE(std::filesystem::exists(native("private/.app.cfg.lock")));
}

TEST_F(PlantedDirectoryLinkTest, CreateFileForWritingRefusesADirectoryLinkOfAnotherAccount) {
    const HANDLE file = CreateFileW(path("shared/cfg/app.log").c_str(), GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, file);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), GetLastError());
    // Nor was the file created through the link.
    EXPECT_FALSE(std::filesystem::exists(native("private/app.log")));
}

TEST_F(PlantedDirectoryLinkTest, ALinkFurtherUpThePathIsCheckedToo) {
    // Made through nobody's link, so deeper lies inside private and the link sits two levels above
    // the file.
    std::filesystem::create_directories(native("shared/cfg/deeper"));
    EXPECT_FALSE(replace("shared/cfg/deeper/app.cfg", "stolen"));
    EXPECT_FALSE(std::filesystem::exists(native("private/deeper/app.cfg")));
}

TEST_F(PlantedLinkTest, ADirectoryLinkOfTheCallersOwnIsFollowed) {
    writeBytes("private/app.cfg", "old");
    // The directory link is the test's own this time, so it is followed and stays a link.
    std::filesystem::create_directory_symlink(native("private"), native("shared/cfg"));
    ASSERT_TRUE(replace("shared/cfg/app.cfg", "replaced"));
    EXPECT_EQ("replaced", readBytes("private/app.cfg"));
    EXPECT_TRUE(std::filesystem::is_symlink(native("shared/cfg")));
}

namespace {

// Nobody's file at the name of the side file of root's "shared/app.cfg", read-locked by nobody.
class PlantedSideFileTest : public PlantedLinkTest {
protected:
    void SetUp() override {
        PlantedLinkTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        writeBytes("shared/app.cfg", "old");
        ASSERT_EQ(0, chmod(native("shared/app.cfg").c_str(), 0644));
        const std::string side = native("shared/.app.cfg.lock").string();
        ASSERT_EQ(0, runAsNobody([&] {
                      // O_EXCL makes sure nobody creates a new file, and fchmod widens it to 0666
                      // whatever nobody's umask took away.
                      const int made = open(side.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                      return made >= 0 && fchmod(made, 0666) == 0 && close(made) == 0 ? 0 : 1;
                  }));
        // A read lock on nobody's side file, kept for the whole test.
        holder.reset(new krel_test::ReadLockHolder({side}));
        ASSERT_TRUE(holder->ready());
    }

    std::unique_ptr<krel_test::ReadLockHolder> holder;
};

} // namespace

TEST_F(PlantedSideFileTest, AReplacementInItsTurnIsNotHeldOff) {
    FileReplacement replacement;
    // nobody's read-locked file at the side file's name does not hold the replacement off.
    ASSERT_TRUE(replacement.begin(path("shared/app.cfg"), FileReplacement::Exclusive));
    ASSERT_TRUE(replacement.write("new", 3));
    EXPECT_TRUE(replacement.commit());
    EXPECT_EQ("new", readBytes("shared/app.cfg"));
}

TEST_F(PlantedSideFileTest, TheUpdateLockIsNotHeldOff) {
    FileUpdateLock lock;
    EXPECT_TRUE(lock.acquire(path("shared/app.cfg")));
    struct stat side {};
    ASSERT_EQ(0, stat(native("shared/.app.cfg.lock").c_str(), &side));
    // The side file in use afterwards belongs to the test's account, not to nobody.
    EXPECT_EQ(geteuid(), side.st_uid);
}

TEST_F(PlantedLinkTest, AnUpdateLockThatAPrivilegedCallerHoldsKeepsOutTheDirectorysOwner) {
    std::filesystem::create_directory(native("owned"));
    // The directory is nobody's, as in the test of a link of the directory's owner.
    ASSERT_EQ(0, chown(native("owned").c_str(), krel_test::NOBODY, krel_test::NOBODY));
    FileUpdateLock held;
    ASSERT_TRUE(held.acquire(path("owned/new.cfg")));
    // Open to everyone, as a side file made under a umask of 0 is.
    ASSERT_EQ(0, chmod(native("owned/.new.cfg.lock").c_str(), 0666));
    const std::wstring target = path("owned/new.cfg");
    // Even with the side file open to all and the directory its own, nobody is refused with a
    // sharing violation while the lock is held.
    EXPECT_EQ(0, runAsNobody([&] {
                  FileUpdateLock other;
                  return !other.acquire(target) && GetLastError() == ERROR_SHARING_VIOLATION ? 0
                                                                                             : 1;
              }));
}
