/*
 * Checks FileMonitor, which watches named files in one directory and reports creation, deletion,
 * attribute, size and write-time changes to each added FileEventListener. RecordingListener
 * appends every call to a CallLog that tests can wait on. Its subclasses override record to throw,
 * block the monitor's thread, or destroy the monitor from inside a call. The fixture builds a
 * monitor of the test's temporary directory with one recording listener. Tests then add files,
 * start monitoring, change files on disk and wait for the expected calls. TearDown destroys the
 * monitor before the temporary directory is cleaned up.
 */
#include "file/FileMonitor.h"

#include <boost/make_shared.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exception/KrelIllegalArgumentException.h"
#include "file/File.h"
#include "file/FileEventListener.h"
#include "support/CallGate.h"
#include "support/CallLog.h"
#include "support/TempDirectory.h"

using krel_std::File;
using krel_std::FileEventListener;
using krel_std::FileMonitor;

namespace {

// Long enough for any loaded machine; a passing test never waits for it.
const std::chrono::seconds GENEROUS(20);

// One listener call: its kind tag and the directory and file name the monitor passed.
struct Call {
    std::wstring kind;
    std::wstring directory;
    std::wstring fileName;
};

// Records every call and lets a test wait for a number of them.
class RecordingListener : public FileEventListener {
public:
    // Each callback maps to a fixed kind tag and goes through record, the one place subclasses
    // override.
    void onFileDeleted(const std::wstring& d, const std::wstring& f) override {
        record(L"deleted", d, f);
    }
    void onFileCreated(const std::wstring& d, const std::wstring& f) override {
        record(L"created", d, f);
    }
    void onFileAttributeChange(const std::wstring& d, const std::wstring& f) override {
        record(L"attribute", d, f);
    }
    void onFileSizeChange(const std::wstring& d, const std::wstring& f) override {
        record(L"size", d, f);
    }
    void onFileLastWriteTimeChange(const std::wstring& d, const std::wstring& f) override {
        record(L"time", d, f);
    }

    // False when count calls have not arrived within GENEROUS.
    bool waitForCalls(size_t count) { return log.waitFor(count); }

    std::vector<std::wstring> kinds() {
        std::vector<std::wstring> result;
        for (const Call& call : log.all()) {
            result.push_back(call.kind);
        }
        return result;
    }

    // Reads the newest call, so a test calls it only after waitForCalls has succeeded.
    Call last() { return log.all().back(); }

protected:
    virtual void record(const wchar_t* kind, const std::wstring& d, const std::wstring& f) {
        log.add(Call{kind, d, f});
    }

private:
    krel_test::CallLog<Call> log{GENEROUS};
};

// Throws from every call after recording it.
class ThrowingListener : public RecordingListener {
protected:
    // The call is recorded before the throw, so the test can see which call the monitor made
    // before removing the listener.
    void record(const wchar_t* kind, const std::wstring& d, const std::wstring& f) override {
        RecordingListener::record(kind, d, f);
        throw std::runtime_error("listener failed");
    }
};

// A monitor of the test's temporary directory with one recording listener.
class FileMonitorTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        // The listener is added before any file is named or monitoring starts, so no event can be
        // missed.
        monitor = std::make_unique<FileMonitor>(File(path()));
        listener = boost::make_shared<RecordingListener>();
        monitor->addListener(listener);
    }

    void TearDown() override {
        // The monitor goes first, so its thread has stopped before the directory it watches is
        // removed.
        monitor.reset();
        TempDirectoryTest::TearDown();
    }

    // Creates the file and then deletes it, each once the listener has heard what came before.
    void createThenDelete(const std::string& name) {
        writeBytes(name, "abc");
        // Waiting between the two steps makes creation and deletion arrive as two separate calls,
        // in this order.
        ASSERT_TRUE(listener->waitForCalls(1));
        std::filesystem::remove(native(name));
        ASSERT_TRUE(listener->waitForCalls(2));
    }

    void monitorFile(const std::string& name) {
        // Copies each char into a wchar_t; the tests pass ASCII names.
        monitor->addFile(std::wstring(name.begin(), name.end()));
        monitor->startMonitoring();
    }

    std::unique_ptr<FileMonitor> monitor;
    boost::shared_ptr<RecordingListener> listener;
};

TEST_F(FileMonitorTest, CreatedFileReachesListenerWithDirectoryAndName) {
    monitorFile("a.txt");
    writeBytes("a.txt", "abc");
    ASSERT_TRUE(listener->waitForCalls(1));
    const Call call = listener->last();
    EXPECT_EQ(call.kind, L"created");
    EXPECT_EQ(call.directory, monitor->getDirectory());
    // The directory is passed as the monitored path with a trailing '/'.
    EXPECT_EQ(call.directory, File(path()).getPath() + L"/");
    EXPECT_EQ(call.fileName, L"a.txt");
}

TEST_F(FileMonitorTest, DeletedFileReachesListener) {
    writeBytes("a.txt", "abc");
    monitorFile("a.txt");
    std::filesystem::remove(native("a.txt"));
    ASSERT_TRUE(listener->waitForCalls(1));
    EXPECT_EQ(listener->kinds(), std::vector<std::wstring>{L"deleted"});
}

TEST_F(FileMonitorTest, AttributeChangeReachesListener) {
    writeBytes("a.txt", "abc");
    monitorFile("a.txt");
    std::filesystem::permissions(native("a.txt"), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    ASSERT_TRUE(listener->waitForCalls(1));
    EXPECT_EQ(listener->kinds(), std::vector<std::wstring>{L"attribute"});
}

TEST_F(FileMonitorTest, GrowingWriteReportsSizeThenWriteTime) {
    writeBytes("a.txt", "abc");
    // Backdating the write time by an hour makes the append's new time differ clearly. The
    // listener then hears "size" and then "time".
    std::filesystem::last_write_time(
        native("a.txt"), std::filesystem::last_write_time(native("a.txt")) - std::chrono::hours(1));
    monitorFile("a.txt");
    std::ofstream(native("a.txt"), std::ios::app) << "def";
    ASSERT_TRUE(listener->waitForCalls(2));
    EXPECT_EQ(listener->kinds(), (std::vector<std::wstring>{L"size", L"time"}));
}

TEST_F(FileMonitorTest, WriteTimeAloneReportsWriteTime) {
    writeBytes("a.txt", "abc");
    monitorFile("a.txt");
    // Moving only the write time, with the size unchanged, gives a single "time" call.
    std::filesystem::last_write_time(
        native("a.txt"), std::filesystem::last_write_time(native("a.txt")) - std::chrono::hours(1));
    ASSERT_TRUE(listener->waitForCalls(1));
    EXPECT_EQ(listener->kinds(), std::vector<std::wstring>{L"time"});
}

TEST_F(FileMonitorTest, MonitorStartedBeforeItsFirstFileWatchesOnceOneIsAdded) {
    monitor->startMonitoring();
    // A file added after startMonitoring is still watched.
    monitor->addFile(L"a.txt");
    writeBytes("a.txt", "abc");
    ASSERT_TRUE(listener->waitForCalls(1));
    EXPECT_EQ(listener->kinds(), std::vector<std::wstring>{L"created"});
}

TEST_F(FileMonitorTest, ListenerAddedTwiceIsCalledOncePerEvent) {
    // The same listener added a second time is called only once for each event.
    monitor->addListener(listener);
    monitorFile("a.txt");
    ASSERT_NO_FATAL_FAILURE(createThenDelete("a.txt"));
    EXPECT_EQ(listener->kinds(), (std::vector<std::wstring>{L"created", L"deleted"}));
}

TEST_F(FileMonitorTest, ThrowingListenerIsRemovedAndOthersGetEveryEvent) {
    auto throwing = boost::make_shared<ThrowingListener>();
    // The fixture's listener is removed and added again after the throwing one, so the throwing
    // listener is added first.
    monitor->removeListener(listener);
    monitor->addListener(throwing);
    monitor->addListener(listener);
    monitorFile("a.txt");
    ASSERT_NO_FATAL_FAILURE(createThenDelete("a.txt"));
    // The throwing listener hears only "created" and is then dropped. createThenDelete succeeding
    // shows that the other listener still received both events.
    EXPECT_EQ(throwing->kinds(), std::vector<std::wstring>{L"created"});
}

TEST_F(FileMonitorTest, RefusesMissingDirectoriesAndBadNames) {
    try {
        // A missing directory throws with this message. addFile refuses an empty name, a name
        // containing '/', and a monitor that has no directory, but accepts the same name twice.
        monitor->setDirectory(File(path("missing")));
        FAIL() << "a missing directory was accepted";
    } catch (const krel_std::KrelIllegalArgumentException& e) {
        EXPECT_EQ(e.getMessage(), L"Directory to monitor doesn't exist!");
    }
    EXPECT_THROW(monitor->addFile(L""), krel_std::KrelIllegalArgumentException);
    EXPECT_THROW(monitor->addFile(L"sub/a.txt"), krel_std::KrelIllegalArgumentException);
    FileMonitor unset;
    EXPECT_THROW(unset.addFile(L"a.txt"), krel_std::KrelIllegalArgumentException);
    monitor->addFile(L"a.txt");
    EXPECT_NO_THROW(monitor->addFile(L"a.txt"));
}

TEST_F(FileMonitorTest, StartAndStopAreIdempotent) {
    // Stopping before any start, starting twice and stopping twice all pass without error, and a
    // restart still reports the created file.
    monitor->stopMonitoring();
    monitorFile("a.txt");
    monitor->startMonitoring();
    monitor->stopMonitoring();
    monitor->stopMonitoring();
    monitor->startMonitoring();
    writeBytes("a.txt", "abc");
    ASSERT_TRUE(listener->waitForCalls(1));
    EXPECT_EQ(listener->kinds(), std::vector<std::wstring>{L"created"});
}

// Holds the monitor's thread inside its first call until released.
class BlockingListener : public RecordingListener {
public:
    bool waitUntilEntered() { return gate.waitUntilEntered(); }
    void release() { gate.release(); }

protected:
    void record(const wchar_t* kind, const std::wstring& d, const std::wstring& f) override {
        // The monitor's thread is held before the call is recorded, so kinds stays empty until
        // release.
        gate.enterAndWait();
        RecordingListener::record(kind, d, f);
    }

private:
    krel_test::CallGate gate{GENEROUS};
};

TEST_F(FileMonitorTest, DestructionWaitsForTheCallInProgress) {
    auto blocking = boost::make_shared<BlockingListener>();
    monitor->addListener(blocking);
    monitorFile("a.txt");
    writeBytes("a.txt", "abc");
    ASSERT_TRUE(blocking->waitUntilEntered());
    // The destruction runs on another thread, so the test can see it still blocked while the
    // listener holds the monitor's thread.
    std::future<void> destroyed = std::async(std::launch::async, [&] { monitor.reset(); });
    // Far longer than the 150 ms that stopping waits: the destructor waits without a limit.
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(1)), std::future_status::timeout);
    // Releasing the listener lets the call in progress finish, and only then can the destructor
    // return.
    blocking->release();
    destroyed.get();
    EXPECT_EQ(blocking->kinds(), std::vector<std::wstring>{L"created"});
}

// Destroys the monitor it listens to from inside its first call.
class DestroyingListener : public RecordingListener {
public:
    explicit DestroyingListener(std::unique_ptr<FileMonitor>& monitor) : monitor(monitor) {}

protected:
    void record(const wchar_t* kind, const std::wstring& d, const std::wstring& f) override {
        // The monitor is destroyed from its own thread, inside the listener call. It is destroyed
        // through the test's reference, which leaves own null, before the call is recorded.
        monitor.reset();
        RecordingListener::record(kind, d, f);
    }

private:
    std::unique_ptr<FileMonitor>& monitor;
};

TEST_F(FileMonitorTest, ListenerMayDestroyItsMonitor) {
    // A separate monitor that the listener can reset, leaving the fixture's monitor untouched.
    std::unique_ptr<FileMonitor> own = std::make_unique<FileMonitor>(File(path()));
    auto destroying = boost::make_shared<DestroyingListener>(own);
    own->addListener(destroying);
    own->addFile(L"a.txt");
    own->startMonitoring();
    writeBytes("a.txt", "abc");
    ASSERT_TRUE(destroying->waitForCalls(1));
    // own is null only if the reset happened inside the listener's call.
    EXPECT_EQ(own, nullptr);
}

} // namespace
