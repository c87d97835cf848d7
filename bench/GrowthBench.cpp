// Paths whose cost per item must not grow with the number of items, each measured at 1 000,
// 10 000 and 100 000 items: removing every key of a configuration section, removing every
// section of a configuration, clear() and the flush() after it on a file preference node,
// adding and removing listeners of one preference node, the file watcher's reaction to one
// change among that many watched files of one directory, and reading one source's records from
// an event log of that many records.
//
// The time of a row is the mean CPU time of the whole process (every thread, the file watcher's
// too) per item of the timed part, given as manual time: per key, section or listener; per
// change seen; per record read. CPU time leaves out what a loaded machine adds while a thread
// waits for a core or for the disk; the counter process_cpu tells the table so. The pair "10000
// against 1000" sets the cost per item at 10 000 items against that at 1 000, and likewise for 100
// 000; each must stay within twice it. Everything is made in a directory of its own below $TMPDIR,
// removed when the program ends.
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "config/Configuration.h"
#include "file/File.h"
#include "file/FileWatcher.h"
#include "file/IFileListener.h"
#include "platform/WinBase.h"
#include "platform/WinEventLog.h"
#include "platform/registry/WinRegForTesting.h"
#include "prefs/FilePreferences.h"
#include "prefs/PreferenceChangeListener.h"
#include "support/TempDirectory.h"

namespace {

// The CPU time of every thread of the process.
struct Clock {
    typedef std::chrono::nanoseconds duration;
    typedef std::chrono::time_point<Clock, duration> time_point;

    static time_point now() {
        timespec time;
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
        return time_point(std::chrono::seconds(time.tv_sec) +
                          std::chrono::nanoseconds(time.tv_nsec));
    }
};

const long BASE_SIZE = 1000;
// How long a change may take to be seen before the run is given up.
const std::chrono::seconds SEEN_LIMIT(10);

// A fresh directory for this program, holding the preference tree too.
const std::string& benchDirectory() {
    return bench_support::programPrefsDirectory("krel-growth");
}

std::vector<std::wstring> names(const wchar_t* prefix, long size) {
    std::vector<std::wstring> all;
    for (long i = 0; i < size; ++i) {
        all.push_back(prefix + std::to_wstring(i));
    }
    return all;
}

void setPerItem(benchmark::State& state, Clock::duration elapsed, long items) {
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count() /
                           static_cast<double>(items));
    state.counters["process_cpu"] = 1;
}

void configurationRemoveKeys(benchmark::State& state, long size) {
    const std::vector<std::wstring> keys = names(L"key", size);
    const std::vector<std::wstring> order = keys;
    for (auto _ : state) {
        krel_std::Configuration configuration;
        for (const std::wstring& key : keys) {
            configuration.setValue(key, L"value");
        }
        const Clock::time_point start = Clock::now();
        for (const std::wstring& key : order) {
            configuration.removeKeyValue(key);
        }
        setPerItem(state, Clock::now() - start, size);
    }
}

void configurationRemoveSections(benchmark::State& state, long size) {
    const std::vector<std::wstring> sections = names(L"section", size);
    const std::vector<std::wstring> order = sections;
    for (auto _ : state) {
        krel_std::Configuration configuration;
        for (const std::wstring& section : sections) {
            configuration.setValue(L"key", L"value", section);
        }
        const Clock::time_point start = Clock::now();
        for (const std::wstring& section : order) {
            configuration.removeSection(section);
        }
        setPerItem(state, Clock::now() - start, size);
    }
}

boost::shared_ptr<krel_std::Preferences> fileNode(const std::wstring& name) {
    benchDirectory();
    return krel_std::FilePreferences::getUserRoot()->node(L"growth/" + name);
}

void filePreferencesClear(benchmark::State& state, long size) {
    const boost::shared_ptr<krel_std::Preferences> node =
        fileNode(L"clear" + std::to_wstring(size));
    const std::vector<std::wstring> keys = names(L"key", size);
    for (auto _ : state) {
        for (const std::wstring& key : keys) {
            node->put(key, L"value");
        }
        node->flush();
        const Clock::time_point start = Clock::now();
        node->clear();
        node->flush();
        setPerItem(state, Clock::now() - start, size);
    }
}

class IdleListener : public krel_std::PreferenceChangeListener {
public:
    void preferenceChange(const boost::shared_ptr<krel_std::PreferenceChangeEvent>&) override {}
};

void preferenceListeners(benchmark::State& state, long size) {
    const boost::shared_ptr<krel_std::Preferences> node =
        fileNode(L"listeners" + std::to_wstring(size));
    std::vector<boost::shared_ptr<krel_std::PreferenceChangeListener>> listeners;
    for (long i = 0; i < size; ++i) {
        listeners.push_back(
            boost::shared_ptr<krel_std::PreferenceChangeListener>(new IdleListener));
    }
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (const auto& listener : listeners) {
            node->addPreferenceChangeListener(listener);
        }
        for (const auto& listener : listeners) {
            node->removePreferenceChangeListener(listener);
        }
        setPerItem(state, Clock::now() - start, size);
    }
}

// Counts the content changes the watcher reports, for a waiter on another thread.
class ChangeCounter : public krel_std::IFileListener {
public:
    void onFileContentChange(const krel_std::File&) override {
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++count;
        }
        changed.notify_all();
    }

    long seen() {
        std::lock_guard<std::mutex> guard(mutex);
        return count;
    }

    bool waitBeyond(long before) {
        std::unique_lock<std::mutex> guard(mutex);
        return changed.wait_for(guard, SEEN_LIMIT, [&] { return count > before; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    long count = 0;
};

// A directory of `size` files, each watched by one counter, made once per size and watched
// until the program ends.
struct WatchedDirectory {
    std::vector<std::string> paths;
    boost::shared_ptr<ChangeCounter> counter{new ChangeCounter};
};

WatchedDirectory& watchedDirectory(long size) {
    static std::map<long, WatchedDirectory> made;
    auto found = made.find(size);
    if (found != made.end()) {
        return found->second;
    }
    WatchedDirectory& watched = made[size];
    const std::string directory = benchDirectory() + "/watched" + std::to_string(size);
    std::filesystem::create_directory(directory);
    for (long i = 0; i < size; ++i) {
        const std::string path = directory + "/file" + std::to_string(i);
        const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        if (descriptor < 0 || write(descriptor, "00000000", 8) != 8) {
            std::abort();
        }
        close(descriptor);
        krel_std::FileWatcher::addListener(watched.counter,
                                           krel_std::File(std::wstring(path.begin(), path.end())));
        watched.paths.push_back(path);
    }
    return watched;
}

// Rewrites the file's bytes in place, one change of its content.
void rewrite(const std::string& path, long turn) {
    char bytes[9];
    std::snprintf(bytes, sizeof bytes, "%08ld", turn % 100000000);
    const int descriptor = open(path.c_str(), O_WRONLY);
    if (descriptor < 0 || pwrite(descriptor, bytes, 8, 0) != 8) {
        std::abort();
    }
    close(descriptor);
}

void fileWatcherChange(benchmark::State& state, long size) {
    WatchedDirectory& watched = watchedDirectory(size);
    long turn = 0;
    for (auto _ : state) {
        const std::string& path = watched.paths[static_cast<size_t>(turn * 7919 % size)];
        const long before = watched.counter->seen();
        const Clock::time_point start = Clock::now();
        rewrite(path, ++turn);
        if (!watched.counter->waitBeyond(before)) {
            state.SkipWithError("the change was not seen");
            break;
        }
        setPerItem(state, Clock::now() - start, 1);
    }
}

// The records one source has in every log: a few among the others' many.
const long SOURCE_RECORDS = 10;

// Points the machine hive, and so the event log, at a directory of its own for the size, filled
// once with `size` records of which SOURCE_RECORDS, spread over the log, are of the source read.
void useEventLog(long size) {
    const std::string directory = benchDirectory() + "/eventlog" + std::to_string(size);
    const bool made = std::filesystem::exists(directory);
    setenv("KREL_REGISTRY_DIR", directory.c_str(), 1);
    krel_platform::reopenRegistryStoreForTesting();
    if (made) {
        return;
    }
    std::filesystem::create_directory(directory);
    // The first report lays the log out; the rest are put in at once.
    HANDLE source = RegisterEventSourceW(nullptr, L"Other");
    ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1, nullptr, 0, 0, nullptr, nullptr);
    DeregisterEventSource(source);
    sqlite3* log = nullptr;
    sqlite3_open((directory + "/eventlog.db").c_str(), &log);
    sqlite3_exec(log, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(log,
                       "INSERT INTO records(time, source, type, category, event_id, computer,"
                       " process_id, thread_id, string_count, strings, data)"
                       " VALUES(0, ?1, 4, 0, ?2, X'', 1, 1, 0, X'', X'')",
                       -1, &insert, nullptr);
    const long spacing = size / SOURCE_RECORDS;
    for (long i = 0; i < size; ++i) {
        const char* name = i % spacing == spacing / 2 ? "Growth" : "Other";
        sqlite3_bind_blob(insert, 1, name, static_cast<int>(std::strlen(name)), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, i);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(log, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(log);
}

void eventLogSourceRead(benchmark::State& state, long size) {
    useEventLog(size);
    krel_platform::EventLogQuery query;
    query.sourceName = L"Growth";
    std::vector<krel_platform::EventLogRecord> records;
    for (auto _ : state) {
        records.clear();
        const Clock::time_point start = Clock::now();
        const LONG error = krel_platform::readEventLogRecords(query, records);
        const Clock::duration elapsed = Clock::now() - start;
        if (error != ERROR_SUCCESS || records.size() != static_cast<size_t>(SOURCE_RECORDS)) {
            state.SkipWithError("the source's records were not read");
            break;
        }
        setPerItem(state, elapsed, SOURCE_RECORDS);
    }
}

typedef void (*Measure)(benchmark::State&, long);

// The pair of rows "<path> <size> against 1000", run as many times as given.
void addRows(const std::string& path, Measure measure, long size, long runs, long baseRuns) {
    const std::string name = path + " " + std::to_string(size) + " against 1000";
    benchmark::RegisterBenchmark((name + "/krel").c_str(),
                                 [measure, size](benchmark::State& state) {
                                     measure(state, size);
                                     state.SetLabel("goal<=2");
                                 })
        ->UseManualTime()
        ->Iterations(runs);
    benchmark::RegisterBenchmark((name + "/peer").c_str(),
                                 [measure](benchmark::State& state) { measure(state, BASE_SIZE); })
        ->UseManualTime()
        ->Iterations(baseRuns);
}

// A run over every item: fewer runs of the larger sizes, so that each row takes about as long.
void addItemPath(const std::string& path, Measure measure, long baseRuns) {
    for (long size : {10000L, 100000L}) {
        addRows(path, measure, size, std::max(3L, baseRuns * BASE_SIZE / size), baseRuns);
    }
}

// A run of one item whatever the size.
void addSingleItemPath(const std::string& path, Measure measure, long runs) {
    for (long size : {10000L, 100000L}) {
        addRows(path, measure, size, runs, runs);
    }
}

// In this order: the file watcher keeps its files for the rest of the program, and a preference
// node's last listener going away makes the watcher look through every registration.
const bool registered = [] {
    addItemPath("configuration removeKeyValue per key", configurationRemoveKeys, 20);
    addItemPath("configuration removeSection per section", configurationRemoveSections, 20);
    addItemPath("file preferences clear and flush per key", filePreferencesClear, 10);
    addItemPath("preference listener add and remove per listener", preferenceListeners, 20);
    addSingleItemPath("file watcher one change among watched files", fileWatcherChange, 200);
    addSingleItemPath("event log one source's records per record", eventLogSourceRead, 200);
    return true;
}();

} // namespace
