// One record reported to the event log (stored, then copied to the system log), beside the
// same text given to syslog(3), the call a Linux program would make instead.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>
#include <syslog.h>
#include <unistd.h>

#include "platform/WinBase.h"
#include "platform/WinEventLog.h"
#include "support/TempDirectory.h"

namespace {

// The event log of a registry directory of its own below $TMPDIR, removed at the end. It is
// set before the program's first registry or event log call, so no store is open yet.
class BenchEventLog {
public:
    BenchEventLog() { setenv("KREL_REGISTRY_DIR", directory.path.c_str(), 1); }

private:
    bench_support::TempDirectory directory;
};

const BenchEventLog& benchEventLog() {
    static const BenchEventLog eventLog;
    return eventLog;
}

const wchar_t* const MESSAGE = L"The service answered a request for 42 items in 3 ms.";

void EventReportKrel(benchmark::State& state) {
    benchEventLog();
    HANDLE source = RegisterEventSourceW(nullptr, L"KrelBenchSource");
    if (source == nullptr) {
        state.SkipWithError("no event source");
        return;
    }
    LPCWSTR strings[] = {MESSAGE};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 1000, nullptr,
                                              1, 0, strings, nullptr));
    }
    DeregisterEventSource(source);
}

void EventReportPeer(benchmark::State& state) {
    openlog("KrelBenchSource", LOG_PID, LOG_DAEMON);
    for (auto _ : state) {
        syslog(LOG_INFO, "%ls", MESSAGE);
    }
    closelog();
}

} // namespace

BENCHMARK(EventReportKrel)->Name("Event report/krel");
BENCHMARK(EventReportPeer)->Name("Event report/peer");
