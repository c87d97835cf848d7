/*
 * Tests the file watcher against a real temporary directory, with a new FileWatcherImpl thread for
 * each test. Each test registers listeners on paths, changes files on disk and then waits for the
 * listener calls, which the watcher thread makes. RecordingListener logs the kind and path of each
 * call and lets the test block until a given number of calls has arrived. Its subclasses block,
 * wait for cancellation or remove themselves inside a call, to test how the watcher thread behaves
 * then. A missing report cannot be waited for, so settle() waits instead for a sentinel file's
 * report, which comes after the changes made before it.
 */
#include "file/FileWatcher.h"

#include <atomic>
#include <boost/weak_ptr.hpp>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "exception/KrelIOException.h"
#include "file/File.h"
#include "file/FileWatcherImpl.h"
#include "file/IFileListener.h"
#include "platform/WinError.h"
#include "support/CallGate.h"
#include "support/CallLog.h"
#include "support/CancelledCall.h"
#include "support/TempDirectory.h"

using krel_std::File;
using krel_std::IFileListener;

namespace {

// Long enough for any loaded machine; a passing test never waits for it.
const std::chrono::seconds GENEROUS(10);

// Records every call, and lets a test wait for a number of them.
class RecordingListener : public IFileListener {
public:
    // Each callback logs only a kind word, and the tests compare lists of these words ("created",
    // "deleted", "mode", "content") in call order.
    void onFileDeleted(const File& file) override { record(L"deleted", file); }
    void onFileCreated(const File& file) override { record(L"created", file); }
    void onFileModeChange(const File& file) override { record(L"mode", file); }
    void onFileContentChange(const File& file) override { record(L"content", file); }

    // The log was built with GENEROUS, so this wait is bounded by it. Tests assert on the result,
    // so a report that never comes fails the test instead of hanging it.
    bool waitForCalls(size_t count) { return log.waitFor(count); }

    std::vector<std::wstring> kinds() {
        std::vector<std::wstring> result;
        for (const auto& call : log.all()) {
            result.push_back(call.first);
        }
        return result;
    }

    // Answers an empty string when no call was made. RelativePathIsResolvedWhenAdded expects this
    // to be the spelling the file was added with, not an absolute path.
    std::wstring lastPath() {
        const auto calls = log.all();
        return calls.empty() ? std::wstring() : calls.back().second;
    }

protected:
    // Virtual, and every callback goes through it, so subclasses can act at the moment of any call
    // whatever its kind.
    virtual void record(const wchar_t* kind, const File& file) {
        log.add(std::make_pair(std::wstring(kind), file.getPath()));
    }

private:
    krel_test::CallLog<std::pair<std::wstring, std::wstring>> log{GENEROUS};
};

// Throws from every call, after counting it.
class ThrowingListener : public IFileListener {
public:
    // One callback throws the library's exception and the other a standard one, so the watcher
    // must survive both kinds for the other listeners to be served.
    void onFileCreated(const File&) override {
        ++count;
        throw krel_std::KrelIOException(L"listener failed");
    }
    void onFileContentChange(const File&) override {
        ++count;
        throw std::runtime_error("listener failed");
    }
    // Atomic because the watcher thread increments it while the test thread reads it.
    std::atomic<int> count{0};
};

// Holds the watcher thread inside its first call until released.
class BlockingListener : public RecordingListener {
public:
    bool waitUntilEntered() { return gate.waitUntilEntered(); }
    void release() { gate.release(); }
    std::atomic<bool> finished{false};

protected:
    // finished is set only after the release and the recording. A thread that sees it true
    // therefore knows the whole call has ended.
    void record(const wchar_t* kind, const File& file) override {
        gate.enterAndWait();
        RecordingListener::record(kind, file);
        finished = true;
    }

private:
    krel_test::CallGate gate{GENEROUS};
};

// Waits inside its first call until the watcher thread is cancelled there.
class CancelledListener : public RecordingListener {
public:
    krel_test::CancelledCall call{GENEROUS};

protected:
    // Records nothing: the call ends only when the thread is cancelled inside it.
    void record(const wchar_t*, const File&) override { call.enterAndAwaitCancellation(); }
};

// Whether the thread sleeps in the kernel (blocked on a lock or condition).
bool isBlocked(pid_t thread) {
    // If the file cannot be read, line stays empty, rfind finds no ')', and the thread counts as
    // not blocked.
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter comes two characters after the last ')', which closes the command name.
    // rfind is used because the name itself may hold ')'. For "1234 (test) S 1 ...", end is the
    // index of ')' and line[end + 2] is 'S'.
    const size_t end = line.rfind(')');
    return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// A running watcher of its own for each test, stopped before the directory goes.
class FileWatcherTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        // A watcher of its own, not the shared service, so no listener or thread carries over into
        // the next test.
        watcher.reset(new krel_std_internal::FileWatcherImpl);
        watcher->start();
    }

    void TearDown() override {
        // This comes first because the watcher still holds entries for files in the directory that
        // the base class deletes.
        watcher.reset();
        TempDirectoryTest::TearDown();
    }

    // The returned shared_ptr keeps the recorder alive for the test; addListener is handed the
    // same pointer.
    boost::shared_ptr<RecordingListener> watch(const std::string& name) {
        boost::shared_ptr<RecordingListener> listener(new RecordingListener);
        watcher->addListener(listener, File(path(name)));
        return listener;
    }

    // Returns once every change made in the file's directory before the call has been
    // reported: a new file is created there, and its report waits for all reports of the same
    // look. Its name sorts after the others, so it is reported last within one look.
    void settle(const std::string& directory = std::string()) {
        // The counter gives every sentinel a new name, so it never matches a file an earlier
        // settle made. The first call gives "~sentinel1", or "dir/~sentinel1" for directory "dir".
        const std::string name =
            (directory.empty() ? "" : directory + "/") + "~sentinel" + std::to_string(++sentinels);
        boost::shared_ptr<RecordingListener> sentinel = watch(name);
        writeBytes(name, "");
        ASSERT_TRUE(sentinel->waitForCalls(1));
        // Unregistered once it has done its job, so later reports in the test reach only the
        // test's own listeners.
        watcher->removeListener(sentinel);
    }

    // Puts the whole file in place at once, so its creation is one change.
    void placeFile(const std::string& name, const std::string& bytes) {
        writeBytes(name + ".part", bytes);
        // A rename within one directory swaps the name in one step, so the file never appears
        // empty or half written.
        std::filesystem::rename(native(name + ".part"), native(name));
    }

    void setModificationTime(const std::string& name, const timespec& time) {
        // UTIME_OMIT in the first slot keeps the access time as it is; only the modification time
        // is set.
        const timespec times[2] = {{0, UTIME_OMIT}, time};
        ASSERT_EQ(utimensat(AT_FDCWD, native(name).c_str(), times, 0), 0);
    }

    timespec modificationTime(const std::string& name) {
        struct stat status;
        EXPECT_EQ(stat(native(name).c_str(), &status), 0);
        return status.st_mtim;
    }

    std::unique_ptr<krel_std_internal::FileWatcherImpl> watcher;
    // Reset with the fixture for each test; only settle uses it.
    int sentinels = 0;
};

typedef std::vector<std::wstring> Kinds;

} // namespace

TEST_F(FileWatcherTest, FileCreatedAfterAddingIsReportedOnce) {
    auto listener = watch("config.ini");
    placeFile("config.ini", "a=1");
    ASSERT_TRUE(listener->waitForCalls(1));
    // After the first report, settle shows that no second report followed, such as a content
    // change after the creation.
    settle();
    EXPECT_EQ(listener->kinds(), (Kinds{L"created"}));
    EXPECT_EQ(listener->lastPath(), path("config.ini"));
}

TEST_F(FileWatcherTest, DeletedFileIsReportedAndCreatedAgainWhenItReturns) {
    writeBytes("config.ini", "a=1");
    auto listener = watch("config.ini");
    std::filesystem::remove(native("config.ini"));
    ASSERT_TRUE(listener->waitForCalls(1));
    // writeBytes does not write in one step, so further content reports may follow the creation.
    // Only the first two kinds are compared.
    writeBytes("config.ini", "a=2");
    ASSERT_TRUE(listener->waitForCalls(2));
    const Kinds kinds = listener->kinds();
    EXPECT_EQ(Kinds(kinds.begin(), kinds.begin() + 2), (Kinds{L"deleted", L"created"}));
}

TEST_F(FileWatcherTest, AppendedContentIsReported) {
    writeBytes("config.ini", "a=1");
    auto listener = watch("config.ini");
    // A temporary stream that appends and closes at the end of the statement.
    std::ofstream(native("config.ini"), std::ios::app) << "\nb=2";
    ASSERT_TRUE(listener->waitForCalls(1));
    EXPECT_EQ(listener->kinds().front(), L"content");
}

TEST_F(FileWatcherTest, SameSizeRewriteWithinOneSecondIsReported) {
    writeBytes("config.ini", "a=1");
    timespec before = modificationTime("config.ini");
    auto listener = watch("config.ini");
    // The nanoseconds are changed to a value they did not hold, so the time moves back within the
    // same second: {100, 500} becomes {100, 0}, and {100, 0} becomes {100, 1}. The size stays at
    // three bytes, so the change shows only in the sub-second part of the time.
    before.tv_nsec = before.tv_nsec == 0 ? 1 : 0;
    {
        std::fstream out(native("config.ini"), std::ios::in | std::ios::out | std::ios::binary);
        out << "a=2";
    }
    setModificationTime("config.ini", before);
    settle();
    ASSERT_FALSE(listener->kinds().empty());
    EXPECT_EQ(listener->kinds().back(), L"content");
}

TEST_F(FileWatcherTest, SaveByRenameIsReportedWhenSizeAndTimeAgree) {
    writeBytes("config.ini", "a=1");
    const timespec before = modificationTime("config.ini");
    writeBytes("config.ini.tmp", "a=2");
    // The replacement has the same three-byte size and the same modification time as the file it
    // replaces. Neither property tells the two apart, yet a content report is required.
    setModificationTime("config.ini.tmp", before);
    auto listener = watch("config.ini");
    std::filesystem::rename(native("config.ini.tmp"), native("config.ini"));
    ASSERT_TRUE(listener->waitForCalls(1));
    EXPECT_EQ(listener->kinds(), (Kinds{L"content"}));
}

TEST_F(FileWatcherTest, ModeChangeAloneIsReportedAsSuch) {
    writeBytes("config.ini", "a=1");
    auto listener = watch("config.ini");
    // Only the permission bits change, and the single expected "mode" shows that this is not also
    // reported as content.
    std::filesystem::permissions(native("config.ini"), std::filesystem::perms::owner_read);
    ASSERT_TRUE(listener->waitForCalls(1));
    settle();
    EXPECT_EQ(listener->kinds(), (Kinds{L"mode"}));
}

TEST_F(FileWatcherTest, ContentChangeIsReportedBeforeModeChange) {
    writeBytes("config.ini", "a=1");
    auto listener = watch("config.ini");
    // A different size and new permissions arrive in one rename, and the watcher must report
    // content first, then mode.
    writeBytes("config.ini.part", "a=22");
    std::filesystem::permissions(native("config.ini.part"), std::filesystem::perms::owner_read);
    std::filesystem::rename(native("config.ini.part"), native("config.ini"));
    ASSERT_TRUE(listener->waitForCalls(2));
    EXPECT_EQ(listener->kinds(), (Kinds{L"content", L"mode"}));
}

TEST_F(FileWatcherTest, AccessTimeAloneReportsNothing) {
    writeBytes("config.ini", "a=1");
    auto listener = watch("config.ini");
    // Sets only the access time, to 1000 seconds after the epoch; settle then shows that no report
    // came.
    const timespec times[2] = {{1000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, native("config.ini").c_str(), times, 0), 0);
    settle();
    EXPECT_TRUE(listener->kinds().empty());
}

TEST_F(FileWatcherTest, TwoFilesOfOneDirectoryEachReachTheirOwnListener) {
    auto first = watch("a.ini");
    auto second = watch("b.ini");
    writeBytes("a.ini", "1");
    writeBytes("b.ini", "2");
    ASSERT_TRUE(first->waitForCalls(1));
    ASSERT_TRUE(second->waitForCalls(1));
    EXPECT_EQ(first->lastPath(), path("a.ini"));
    EXPECT_EQ(second->lastPath(), path("b.ini"));
}

TEST_F(FileWatcherTest, EachChangeAmongManyWatchedFilesReachesItsOwnListener) {
    std::vector<boost::shared_ptr<RecordingListener>> listeners;
    // The files exist before listening starts, so the only changes are the rewrites of files 0, 3,
    // ..., 39, which is 14 files.
    for (int number = 0; number < 40; ++number) {
        writeBytes("f" + std::to_string(number), "1");
        listeners.push_back(watch("f" + std::to_string(number)));
    }
    for (int number = 0; number < 40; number += 3) {
        writeBytes("f" + std::to_string(number), "22");
    }
    settle();
    // A rewrite may be seen in two steps (emptied, then written): each is a content change.
    for (int number = 0; number < 40; ++number) {
        const Kinds kinds = listeners[number]->kinds();
        // Numbers divisible by three, such as 0 and 39, must have reports, and the others must
        // have none.
        EXPECT_EQ(kinds.empty(), number % 3 != 0) << number;
        // However many reports a rewritten file gets, every one must be "content".
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), L"content"),
                  static_cast<std::ptrdiff_t>(kinds.size()))
            << number;
    }
}

TEST_F(FileWatcherTest, FileWatchedAgainAfterItsListenersWentIsSeen) {
    writeBytes("a.ini", "1");
    auto first = watch("a.ini");
    // b.ini keeps a listener in the same directory while a.ini has none.
    auto neighbour = watch("b.ini");
    // The one-argument removal drops the listener from every file it watches.
    watcher->removeListener(first);
    settle();
    auto second = watch("a.ini");
    writeBytes("a.ini", "22");
    ASSERT_TRUE(second->waitForCalls(1));
    EXPECT_EQ(second->kinds().front(), L"content");
    // The removed listener must not receive the change made after it was removed.
    EXPECT_TRUE(first->kinds().empty());
}

TEST_F(FileWatcherTest, TwoSpellingsOfOnePathAreOneEntry) {
    std::filesystem::create_directory(native("dir"));
    boost::shared_ptr<RecordingListener> listener(new RecordingListener);
    // One spelling has ".", and the other has ".." and backslashes. Both must resolve to one
    // entry, so one creation gives one "created", not two.
    watcher->addListener(listener, File(path("dir/./config.ini")));
    std::wstring backslashed = path("dir/../dir/config.ini");
    std::replace(backslashed.begin(), backslashed.end(), L'/', L'\\');
    watcher->addListener(listener, File(backslashed));
    placeFile("dir/config.ini", "a=1");
    ASSERT_TRUE(listener->waitForCalls(1));
    settle("dir");
    EXPECT_EQ(listener->kinds(), (Kinds{L"created"}));
}

TEST_F(FileWatcherTest, RelativePathIsResolvedWhenAdded) {
    std::filesystem::create_directory(native("first"));
    std::filesystem::create_directory(native("second"));
    const File original = File(L".").getCanonicalFile();
    boost::shared_ptr<RecordingListener> listener(new RecordingListener);
    // The working directory in force at each addListener decides which file is watched. Restoring
    // it afterwards must not move the entries.
    File::setWorkingDirectory(File(path("first")));
    watcher->addListener(listener, File(L"config.ini"));
    File::setWorkingDirectory(File(path("second")));
    watcher->addListener(listener, File(L"other.ini"));
    File::setWorkingDirectory(original);
    placeFile("first/config.ini", "a=1");
    ASSERT_TRUE(listener->waitForCalls(1));
    EXPECT_EQ(listener->lastPath(), L"config.ini");
    // Removal by the absolute path must match the entry added by a relative one. After that, only
    // the second file's report may arrive.
    watcher->removeListener(listener, File(path("first/config.ini")));
    placeFile("second/other.ini", "b=1");
    ASSERT_TRUE(listener->waitForCalls(2));
    EXPECT_EQ(listener->lastPath(), L"other.ini");
}

TEST_F(FileWatcherTest, ThrowingListenerLeavesTheWatcherAndOthersServed) {
    boost::shared_ptr<ThrowingListener> thrower(new ThrowingListener);
    // Added before the recorder. The recorder must still get both reports, and the thrower must be
    // called again after it has thrown.
    watcher->addListener(thrower, File(path("config.ini")));
    auto listener = watch("config.ini");
    writeBytes("config.ini", "a=1");
    ASSERT_TRUE(listener->waitForCalls(1));
    std::ofstream(native("config.ini"), std::ios::app) << "\nb=2";
    ASSERT_TRUE(listener->waitForCalls(2));
    // At least two, because the thrower throws on both creation and content and writeBytes may
    // bring more than one report.
    EXPECT_GE(thrower->count.load(), 2) << "the throwing listener stays registered";
}

TEST_F(FileWatcherTest, CancellingTheWatcherThreadInsideAListenerEndsOnlyThatThread) {
    boost::shared_ptr<CancelledListener> listener(new CancelledListener);
    watcher->addListener(listener, File(path("config.ini")));
    writeBytes("config.ini", "a=1");
    ASSERT_TRUE(listener->call.waitUntilEntered());
    // Cancellation inside the callback must end the watcher thread alone; destroying the watcher
    // afterwards must then not hang.
    EXPECT_TRUE(listener->call.cancelAndWaitForEnd());
    watcher.reset();
}

TEST_F(FileWatcherTest, RemovalWaitsForTheCallInProgress) {
    boost::shared_ptr<BlockingListener> listener(new BlockingListener);
    watcher->addListener(listener, File(path("config.ini")));
    writeBytes("config.ini", "a=1");
    ASSERT_TRUE(listener->waitUntilEntered());
    std::atomic<pid_t> removerId{0};
    std::atomic<bool> removed{false};
    std::atomic<bool> finishedBeforeReturn{false};
    std::thread remover([&] {
        // gettid is taken inside the thread, so that isBlocked can read this thread's state from
        // /proc.
        removerId = gettid();
        watcher->removeListener(listener);
        finishedBeforeReturn = listener->finished.load();
        removed = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + GENEROUS;
    // The loop spins until the remover returns, until its thread sleeps in the kernel (waiting for
    // the call to end), or until GENEROUS passes.
    while (!removed && (removerId == 0 || !isBlocked(removerId)) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    // If the remover has not returned by the time it sleeps or the deadline passes, removal is
    // waiting for the listener call, as the test requires.
    EXPECT_FALSE(removed.load()) << "removal returned while the listener was being called";
    listener->release();
    remover.join();
    // The remover reads finished right after removeListener returns, so true shows the listener
    // call ended before removal returned.
    EXPECT_TRUE(finishedBeforeReturn.load());
}

TEST_F(FileWatcherTest, ListenerRemovedDuringAnotherCallIsNotCalledForThatChange) {
    boost::shared_ptr<BlockingListener> first(new BlockingListener);
    watcher->addListener(first, File(path("config.ini")));
    auto second = watch("config.ini");
    writeBytes("config.ini", "a=1");
    ASSERT_TRUE(first->waitUntilEntered());
    // second is removed while first holds the watcher thread inside the creation report. second
    // must then get neither that report nor the later append.
    watcher->removeListener(second, File(path("config.ini")));
    first->release();
    std::ofstream(native("config.ini"), std::ios::app) << "\nb=2";
    // The two calls for first are the creation and then the append.
    ASSERT_TRUE(first->waitForCalls(2));
    EXPECT_TRUE(second->kinds().empty());
}

TEST_F(FileWatcherTest, ListenerMayRemoveItselfDuringItsCall) {
    class SelfRemovingListener : public RecordingListener {
    public:
        krel_std_internal::FileWatcherImpl* watcher = nullptr;
        // A weak_ptr, so the listener does not own itself and keep itself alive.
        boost::weak_ptr<IFileListener> self;

    protected:
        void record(const wchar_t* kind, const File& file) override {
            // Removal from another thread waits for the call in progress. Removal from inside the
            // call must still return here, or this call would never finish.
            watcher->removeListener(self.lock());
            RecordingListener::record(kind, file);
        }
    };
    boost::shared_ptr<SelfRemovingListener> listener(new SelfRemovingListener);
    listener->watcher = watcher.get();
    listener->self = listener;
    watcher->addListener(listener, File(path("config.ini")));
    writeBytes("config.ini", "a=1");
    ASSERT_TRUE(listener->waitForCalls(1));
    // The deletion comes after the listener removed itself, so it must not be reported.
    std::filesystem::remove(native("config.ini"));
    settle();
    EXPECT_EQ(listener->kinds(), (Kinds{L"created"}));
}

TEST_F(FileWatcherTest, LostDirectoryIsWatchedAgain) {
    std::filesystem::create_directory(native("dir"));
    writeBytes("dir/config.ini", "a=1");
    auto listener = watch("dir/config.ini");
    // Removing the whole directory loses its watch. The creation and the append reported
    // afterwards show that the watcher set the watch up again once the directory returned.
    std::filesystem::remove_all(native("dir"));
    ASSERT_TRUE(listener->waitForCalls(1));
    std::filesystem::create_directory(native("dir"));
    placeFile("dir/config.ini", "a=2");
    ASSERT_TRUE(listener->waitForCalls(2));
    std::ofstream(native("dir/config.ini"), std::ios::app) << "\nb=2";
    ASSERT_TRUE(listener->waitForCalls(3));
    EXPECT_EQ(listener->kinds(), (Kinds{L"deleted", L"created", L"content"}));
}

TEST_F(FileWatcherTest, UnwatchableDirectoryFailsOnEveryTry) {
    boost::shared_ptr<RecordingListener> listener(new RecordingListener);
    const File file(path("missing/config.ini"));
    // Both tries fail with the same message and ERROR_FILE_NOT_FOUND, so a failed try leaves
    // nothing behind that changes the next one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            watcher->addListener(listener, file);
            ADD_FAILURE() << "no exception on attempt " << attempt;
        } catch (const krel_std::KrelIOException& e) {
            EXPECT_EQ(e.getMessage(), L"Could not monitor directory");
            EXPECT_EQ(e.getErrNum(), ERROR_FILE_NOT_FOUND);
        }
    }
    std::filesystem::create_directory(native("missing"));
    // Once the directory exists, the same listener and file are added without error.
    watcher->addListener(listener, file);
    writeBytes("missing/config.ini", "a=1");
    EXPECT_TRUE(listener->waitForCalls(1));
}

TEST_F(FileWatcherTest, NullListenerIsIgnored) {
    // A real listener on this missing directory throws, so a null listener must be dropped before
    // the directory is looked at.
    EXPECT_NO_THROW(
        watcher->addListener(boost::shared_ptr<IFileListener>(), File(path("missing/config.ini"))));
}

TEST_F(FileWatcherTest, ServiceForwardsToItsThread) {
    using krel_std::FileWatcher;
    boost::shared_ptr<RecordingListener> listener(new RecordingListener);
    boost::shared_ptr<RecordingListener> sentinel(new RecordingListener);
    FileWatcher::addListener(listener, File(path("config.ini")));
    // This uses the shared static service, not the fixture's watcher, so settle cannot be used.
    // "~sentinel" sorts after "config.ini", so its report follows that of the deletion.
    FileWatcher::addListener(sentinel, File(path("~sentinel")));
    placeFile("config.ini", "a=1");
    ASSERT_TRUE(listener->waitForCalls(1));
    FileWatcher::removeListener(listener);
    std::filesystem::remove(native("config.ini"));
    writeBytes("~sentinel", "");
    ASSERT_TRUE(sentinel->waitForCalls(1));
    // Both listeners are removed, so the shared service holds nothing from this test afterwards.
    FileWatcher::removeListener(sentinel, File(path("~sentinel")));
    EXPECT_EQ(listener->kinds(), (Kinds{L"created"}));
}
