// Releases the static log, as the library's unload does, while the file watcher thread is at
// work, and returns from main with that thread still busy. Run with KREL_DEBUG_OUTPUT naming a
// file: whatever the library prints after the line "QuietExit: the static log is released"
// came after the release.
//
// Usage: krel_quiet_exit <directory>
// The log's threshold is INFO. Exits 0 once the watcher thread has handled two changes after
// the release, 1 when it was not heard from in time, 2 on bad arguments.
#include <boost/shared_ptr.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "exception/KrelException.h"
#include "file/File.h"
#include "file/FileWatcher.h"
#include "file/IFileListener.h"
#include "log/StaticLog.h"
#include "log/StaticLogForTesting.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "system/Paths.h"

namespace {

namespace fs = std::filesystem;

// The line this program writes to the debugger output right after the release.
const char* const RELEASED_MARK = "QuietExit: the static log is released\n";

// Counts the content changes the watcher thread reports and lets main wait for the next one.
class ChangeHeard : public krel_std::IFileListener {
public:
    void onFileContentChange(const krel_std::File&) override {
        std::lock_guard<std::mutex> guard(mutex);
        ++count;
        changed.notify_all();
    }

    unsigned int heard() {
        std::lock_guard<std::mutex> guard(mutex);
        return count;
    }

    bool waitForMoreThan(unsigned int seen) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, std::chrono::seconds(30), [&] { return count > seen; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    unsigned int count = 0;
};

krel_std::File fileOf(const fs::path& path) {
    return krel_std::File(krel_platform::utf8ToWide(path.string()));
}

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

void startLog(const fs::path& directory) {
    krel_std::Paths::getInstance()->setPath(L"System Config Path Key",
                                            krel_platform::utf8ToWide(directory.string()));
    writeFile(directory / "QuietExit.cfg", "[Debug Log]\nThreshold=INFO\n[Log Appenders]\n"
                                           "appender.r.class=krel_std.RollingFileAppender\n"
                                           "appender.r.filter=krel_std.DebugFileFilter\n"
                                           "appender.r.layout=krel_std.KrelLogLayout\n"
                                           "appender.r.path=" +
                                               (directory / "QuietExit.log").string() + "\n");
    krel_std::StaticLog::initInstance(L"QuietExit");
}

// Each removal of a listener wakes the watcher thread to clean its lists, which it traces at
// DEBUG.
void keepWatcherBusy(const fs::path& busy) {
    const boost::shared_ptr<krel_std::IFileListener> passing(new krel_std::IFileListener);
    for (;;) {
        try {
            krel_std::FileWatcher::addListener(passing, fileOf(busy));
            krel_std::FileWatcher::removeListener(passing, fileOf(busy));
        } catch (const krel_std::KrelException&) {
            // The library may refuse once the exit has begun; the next round tries again.
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    const fs::path directory = argv[1];
    const fs::path watched = directory / "watched.txt";
    writeFile(watched, "0");
    writeFile(directory / "busy.txt", "0");
    startLog(directory);
    const boost::shared_ptr<ChangeHeard> heard(new ChangeHeard);
    krel_std::FileWatcher::addListener(heard, fileOf(watched));
    std::thread(keepWatcherBusy, directory / "busy.txt").detach();
    // The watcher thread starts while the log starts, below its threshold: a change heard before
    // the release ends every round that may have begun then.
    writeFile(watched, "started");
    if (!heard->waitForMoreThan(0)) {
        return 1;
    }

    krel_std_internal::StaticLogForTesting::destroy();
    OutputDebugStringA(RELEASED_MARK);
    // Two changes: the second is handled in a round of the watcher that began after the release.
    for (const char* text : {"1", "2"}) {
        const unsigned int seen = heard->heard();
        writeFile(watched, text);
        if (!heard->waitForMoreThan(seen)) {
            return 1;
        }
    }
    return 0;
}
