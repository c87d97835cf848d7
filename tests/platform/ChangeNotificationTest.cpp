/*
 * Exercises the emulated directory change notifications and the file stamps beside them. watch
 * opens a notification on the temporary directory and records its handle for TearDown to close.
 * Each test then changes files and checks which handles become signalled, and how
 * FindNextChangeNotification, or its krel_platform form that also lists the changed names, drains
 * and re-arms them. failureOf checks the error of each refused request, starting from
 * ERROR_SUCCESS. FileStampTest reads a stamp before and after a change and compares the content
 * and mode parts.
 */
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

#include "platform/FileStamp.h"
#include "platform/WinBase.h"
#include "platform/WinChangeNotify.h"
#include "platform/WinSync.h"
#include "support/TempDirectory.h"

namespace {

// Long enough for any loaded machine; a passing test never waits for it.
const DWORD GENEROUS_MS = 10000;

// Names of files and directories: a filter that is accepted, so that the other refusals can be
// checked on their own.
const DWORD NAMES = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME;
const DWORD WATCHER_FILTER = 0x11F;

// Change notifications of the test directory, closed after each test. Events are read in the
// order they happened, so once one notification is seen signalled, every earlier change has
// been handed to every notification: a 0 ms wait then tells for certain whether another
// notification took it.
class ChangeNotificationTest : public TempDirectoryTest {
protected:
    // Closes every handle still recorded; a test that closes one itself removes it from handles
    // first.
    void TearDown() override {
        for (HANDLE handle : handles) {
            FindCloseChangeNotification(handle);
        }
        TempDirectoryTest::TearDown();
    }

    HANDLE watch(const std::string& name, DWORD filter) {
        HANDLE handle = FindFirstChangeNotificationW(path(name).c_str(), FALSE, filter);
        // The error is streamed into the failure message only when the open fails.
        EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
        handles.push_back(handle);
        return handle;
    }

    static bool signalledWithin(HANDLE handle, DWORD milliseconds) {
        return WaitForSingleObject(handle, milliseconds) == WAIT_OBJECT_0;
    }

    static DWORD failureOf(const std::wstring& path, BOOL subtree, DWORD filter) {
        SetLastError(ERROR_SUCCESS);
        HANDLE handle = FindFirstChangeNotificationW(path.c_str(), subtree, filter);
        EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
        return GetLastError();
    }

    std::vector<HANDLE> handles;
};

} // namespace

TEST_F(ChangeNotificationTest, CreatedFileSignalsUntilDrained) {
    HANDLE handle = watch("", WATCHER_FILTER);
    // Nothing has changed yet, so a 0 ms wait must time out.
    EXPECT_FALSE(signalledWithin(handle, 0));
    writeBytes("new.txt", "x");
    ASSERT_TRUE(signalledWithin(handle, GENEROUS_MS));
    EXPECT_TRUE(signalledWithin(handle, 0)) << "a wait does not take the notification";
    // Only a drain resets the signal; until then the notification stays signalled however many
    // waits see it.
    ASSERT_TRUE(FindNextChangeNotification(handle));
    EXPECT_FALSE(signalledWithin(handle, 0));
}

TEST_F(ChangeNotificationTest, ChangeAfterDrainSignalsAgain) {
    writeBytes("data.txt", "1");
    HANDLE handle = watch("", WATCHER_FILTER);
    // The drain right after opening succeeds with nothing pending, and the rewrite must then
    // signal again.
    ASSERT_TRUE(FindNextChangeNotification(handle));
    writeBytes("data.txt", "22");
    EXPECT_TRUE(signalledWithin(handle, GENEROUS_MS));
}

TEST_F(ChangeNotificationTest, FileNameFilterIgnoresSubdirectories) {
    HANDLE files = watch("", FILE_NOTIFY_CHANGE_FILE_NAME);
    HANDLE directories = watch("", FILE_NOTIFY_CHANGE_DIR_NAME);
    std::filesystem::create_directory(native("sub"));
    ASSERT_TRUE(signalledWithin(directories, GENEROUS_MS));
    // By the rule above, the directory notification being signalled means the creation was already
    // handed to files, so a 0 ms wait is enough.
    EXPECT_FALSE(signalledWithin(files, 0));
    writeBytes("file", "");
    EXPECT_TRUE(signalledWithin(files, GENEROUS_MS));
}

TEST_F(ChangeNotificationTest, ModeChangeSignalsAttributesButNotWrites) {
    writeBytes("file", "abc");
    HANDLE attributes = watch("", FILE_NOTIFY_CHANGE_ATTRIBUTES);
    HANDLE writes = watch("", FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    // Dropping to owner-read changes only the mode, with no byte or size changed, so the write
    // notification must stay unsignalled.
    std::filesystem::permissions(native("file"), std::filesystem::perms::owner_read);
    ASSERT_TRUE(signalledWithin(attributes, GENEROUS_MS));
    EXPECT_FALSE(signalledWithin(writes, 0));
}

TEST_F(ChangeNotificationTest, WaitForMultipleObjectsAnswersTheChangedDirectory) {
    std::filesystem::create_directory(native("quiet"));
    std::filesystem::create_directory(native("busy"));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE list[] = {event, watch("quiet", WATCHER_FILTER), watch("busy", WATCHER_FILTER)};
    writeBytes("busy/file", "x");
    // The event is never set and quiet sees no change, so the wait must answer the third handle,
    // index 2.
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, GENEROUS_MS), WAIT_OBJECT_0 + 2);
    CloseHandle(event);
}

TEST_F(ChangeNotificationTest, TwoPathsOfOneDirectoryShareTheWatchUntilTheLastCloses) {
    std::filesystem::create_directory(native("real"));
    std::filesystem::create_directory_symlink(native("real"), native("link"));
    HANDLE first = watch("real", WATCHER_FILTER);
    HANDLE second = watch("link", WATCHER_FILTER);
    ASSERT_TRUE(FindCloseChangeNotification(first));
    // The closed handle leaves handles so that TearDown does not close it a second time.
    handles.erase(handles.begin());
    writeBytes("real/file", "x");
    // first and second reach one directory through real and link, so closing first must not end
    // the watch that second still uses.
    EXPECT_TRUE(signalledWithin(second, GENEROUS_MS));
}

TEST_F(ChangeNotificationTest, WaiterIsWokenWhenAnotherThreadReadsItsChange) {
    HANDLE mine = watch("", WATCHER_FILTER);
    HANDLE theirs = watch("", WATCHER_FILTER);
    // Starts at WAIT_FAILED, so a wait that never ran or failed cannot pass.
    std::atomic<DWORD> theirResult{WAIT_FAILED};
    std::thread waiter([&] { theirResult = WaitForSingleObject(theirs, GENEROUS_MS); });
    writeBytes("file", "x");
    EXPECT_TRUE(signalledWithin(mine, GENEROUS_MS));
    waiter.join();
    EXPECT_EQ(theirResult.load(), WAIT_OBJECT_0);
}

TEST_F(ChangeNotificationTest, DeletedDirectoryIsLostThenWatchedAgain) {
    std::filesystem::create_directory(native("gone"));
    HANDLE handle = watch("gone", WATCHER_FILTER);
    std::filesystem::remove(native("gone"));
    ASSERT_TRUE(signalledWithin(handle, GENEROUS_MS));
    // Once the directory is gone the drain fails with ERROR_FILE_NOT_FOUND and leaves the handle
    // unsignalled.
    EXPECT_FALSE(FindNextChangeNotification(handle));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(signalledWithin(handle, 0));
    std::filesystem::create_directory(native("gone"));
    // With the directory made again under the same name, a drain succeeds and re-arms the watch on
    // it.
    ASSERT_TRUE(FindNextChangeNotification(handle));
    writeBytes("gone/file", "x");
    EXPECT_TRUE(signalledWithin(handle, GENEROUS_MS));
}

TEST_F(ChangeNotificationTest, MovedDirectoryIsLost) {
    std::filesystem::create_directory(native("old"));
    HANDLE handle = watch("old", WATCHER_FILTER);
    std::filesystem::rename(native("old"), native("new"));
    ASSERT_TRUE(signalledWithin(handle, GENEROUS_MS));
    EXPECT_FALSE(FindNextChangeNotification(handle));
    // This write lands in the moved directory before old exists again, so the re-armed watch on
    // the new old never sees it.
    writeBytes("new/file", "x");
    std::filesystem::create_directory(native("old"));
    ASSERT_TRUE(FindNextChangeNotification(handle));
    EXPECT_FALSE(signalledWithin(handle, 0)) << "the moved directory is no longer watched";
}

TEST_F(ChangeNotificationTest, DrainNamesEachEntryChangedSinceTheLastDrain) {
    writeBytes("a.txt", "1");
    HANDLE handle = watch("", WATCHER_FILTER);
    writeBytes("a.txt", "22");
    writeBytes("b.txt", "1");
    writeBytes("a.txt", "333");
    ASSERT_TRUE(signalledWithin(handle, GENEROUS_MS));
    krel_platform::ChangedEntries changed;
    ASSERT_TRUE(krel_platform::findNextChangeNotification(handle, changed));
    // every is false, so names is the whole answer: a.txt changed twice but is named once, ahead
    // of b.txt.
    EXPECT_FALSE(changed.every);
    EXPECT_EQ(changed.names, (std::vector<std::wstring>{L"a.txt", L"b.txt"}));

    writeBytes("b.txt", "22");
    ASSERT_TRUE(signalledWithin(handle, GENEROUS_MS));
    ASSERT_TRUE(krel_platform::findNextChangeNotification(handle, changed));
    // Only the change since the first drain is named; earlier names are not repeated.
    EXPECT_EQ(changed.names, std::vector<std::wstring>{L"b.txt"});
}

TEST_F(ChangeNotificationTest, DrainAfterTheDirectoryWasLostTellsEveryEntry) {
    std::filesystem::create_directory(native("gone"));
    HANDLE handle = watch("gone", WATCHER_FILTER);
    std::filesystem::remove(native("gone"));
    ASSERT_TRUE(signalledWithin(handle, GENEROUS_MS));
    krel_platform::ChangedEntries changed;
    // The failed drain still fills changed, with every set.
    EXPECT_FALSE(krel_platform::findNextChangeNotification(handle, changed));
    EXPECT_TRUE(changed.every);
    std::filesystem::create_directory(native("gone"));
    writeBytes("gone/file", "x");
    // This drain succeeds without waiting for a signal and still reports every, since file was
    // written before the watch was re-armed.
    ASSERT_TRUE(krel_platform::findNextChangeNotification(handle, changed));
    EXPECT_TRUE(changed.every) << "what changed while unwatched has no name";
    writeBytes("gone/file", "yy");
    ASSERT_TRUE(signalledWithin(handle, GENEROUS_MS));
    ASSERT_TRUE(krel_platform::findNextChangeNotification(handle, changed));
    // After one write under the restored watch, the drain names it again.
    EXPECT_FALSE(changed.every);
    EXPECT_EQ(changed.names, std::vector<std::wstring>{L"file"});
}

TEST_F(ChangeNotificationTest, ActivityHandleTellsOfAnyChangeOnce) {
    HANDLE activity = krel_platform::createChangeActivityHandle();
    ASSERT_NE(activity, nullptr);
    HANDLE handle = watch("", WATCHER_FILTER);
    writeBytes("file", "x");
    // Both handles see the one write; the activity handle resets itself when a wait takes it,
    // while the notification does not.
    EXPECT_TRUE(signalledWithin(activity, GENEROUS_MS));
    EXPECT_TRUE(signalledWithin(handle, 0));
    EXPECT_FALSE(signalledWithin(activity, 0)) << "auto-reset";
    CloseHandle(activity);
}

TEST_F(ChangeNotificationTest, BadRequestsFailWithTheirErrors) {
    writeBytes("plain", "x");
    // The path is the valid test directory, so each of these two errors comes from the filter
    // alone.
    EXPECT_EQ(failureOf(path(), FALSE, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(failureOf(path(), FALSE, 0x80), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // Watching a subtree is refused as unsupported even with an accepted filter.
    EXPECT_EQ(failureOf(path(), TRUE, NAMES), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(failureOf(path("missing"), FALSE, NAMES), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    // A path that names a plain file answers ERROR_DIRECTORY, not the ERROR_FILE_NOT_FOUND of a
    // missing one.
    EXPECT_EQ(failureOf(path("plain"), FALSE, NAMES), static_cast<DWORD>(ERROR_DIRECTORY));
    SetLastError(ERROR_SUCCESS);
    // failureOf cannot take a null path, so that case is checked directly, again starting from
    // ERROR_SUCCESS.
    EXPECT_EQ(FindFirstChangeNotificationW(nullptr, FALSE, NAMES), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(ChangeNotificationTest, OtherHandleKindsAreRefused) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(FindNextChangeNotification(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(FindCloseChangeNotification(event));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // The event stays open after both refusals, so closing it here must succeed.
    EXPECT_TRUE(CloseHandle(event)) << "the refused close left the event open";
}

namespace {

class FileStampTest : public TempDirectoryTest {
protected:
    // A failed read is reported, but the default stamp is still returned.
    krel_platform::FileStamp stampOf(const std::string& name) {
        krel_platform::FileStamp stamp;
        EXPECT_TRUE(krel_platform::readFileStamp(path(name), stamp));
        return stamp;
    }

    // Sets the modification time of the file to the given one.
    void setModificationTime(const std::string& name, int64_t seconds, int64_t nanoseconds) {
        // The first entry, UTIME_OMIT, leaves the access time unchanged; the second sets the
        // modification time exactly, down to nanoseconds.
        const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, native(name).c_str(), times, 0), 0);
    }
};

} // namespace

TEST_F(FileStampTest, SameSizeRewriteWithinOneSecondDiffers) {
    writeBytes("file", "aaaa");
    const krel_platform::FileStamp before = stampOf("file");
    writeBytes("file", "bbbb");
    // Picks a nanosecond part unlike the old one (0 becomes 1, 5 becomes 0) and keeps the seconds,
    // so only the sub-second part tells the two writes apart.
    const int64_t nanoseconds = before.modificationNanoseconds == 0 ? 1 : 0;
    setModificationTime("file", before.modificationSeconds, nanoseconds);
    EXPECT_TRUE(stampOf("file").contentDiffers(before));
}

TEST_F(FileStampTest, ReplacementByRenameDiffersWhenSizeAndTimeAgree) {
    writeBytes("file", "aaaa");
    const krel_platform::FileStamp before = stampOf("file");
    writeBytes("file.new", "bbbb");
    // The replacement has the old size (4 bytes) and exactly the old time, so the difference must
    // come from something else the stamp holds.
    setModificationTime("file.new", before.modificationSeconds, before.modificationNanoseconds);
    std::filesystem::rename(native("file.new"), native("file"));
    const krel_platform::FileStamp after = stampOf("file");
    EXPECT_TRUE(after.contentDiffers(before));
    EXPECT_FALSE(after.modeDiffers(before));
}

TEST_F(FileStampTest, ModeChangeAloneLeavesContentAlone) {
    writeBytes("file", "aaaa");
    const krel_platform::FileStamp before = stampOf("file");
    std::filesystem::permissions(native("file"), std::filesystem::perms::owner_read);
    const krel_platform::FileStamp after = stampOf("file");
    // Only the mode part differs; the content part ignores permissions.
    EXPECT_TRUE(after.modeDiffers(before));
    EXPECT_FALSE(after.contentDiffers(before));
}

TEST_F(FileStampTest, MissingFileFails) {
    krel_platform::FileStamp stamp;
    EXPECT_FALSE(krel_platform::readFileStamp(path("missing"), stamp));
}
