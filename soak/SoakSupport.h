// What the soak's roles share: the journal files through which the service and the writer tell
// the driver what they did, the numbered log line, and the process figures read from /proc.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace krel_soak {

// The service's name in the private service database, and the log's name (Soak.cfg, Soak*.log).
extern const char* const kServiceName;
// The preferences node (HKEY_CURRENT_USER) the writer writes and the service listens to.
extern const wchar_t* const kPreferencesNode;
// The keys the writer writes, round robin.
const int kPreferenceKeys = 4;
// The service's logging threads.
const int kLogThreads = 4;

// Milliseconds of the monotonic clock, the same in every process of the machine.
int64_t monotonicMs();

// Appends one line (a '\n' is added) to the journal file with a single write, so that lines of
// several threads never mix.
void appendJournal(const std::string& path, const std::string& line);

// The message of the numbered log line of instance `instance`, thread `thread`, number `number`:
// "SOAK i=<instance> t=<thread> n=<number> x=<pad> END", where the pad's length and letters
// follow from the three numbers, so a torn or mixed line cannot pass for a whole one.
std::string soakMessage(unsigned instance, unsigned thread, unsigned long number);

// A process's figures, read from /proc; all zero when the process is gone.
struct ProcessFigures {
    long rssKb = 0;
    long threads = 0;
    long descriptors = 0;
};
ProcessFigures readProcessFigures(pid_t pid);

// The faults that the soak's self-test puts into its roles on purpose, one per run, named by the
// environment variable KREL_SOAK_FAULT of the driver, which hands it to the roles on their
// command lines. A soak run with any of them must fail.
enum class Fault {
    None,
    // The driver's configuration edits after the first go to a file the log never reads.
    IgnoredEdits,
    // Each logging thread skips the number of its first line in each new file of the log ring.
    LineLostAtRollOver,
    // The service's preference listener drops one change in a hundred.
    PreferenceLost,
    // The service process aborts once its service has stopped.
    AbortAtExit,
    // The second service instance never initialises its log, so none of its lines are kept.
    InstanceNotLogged,
    // The second service instance kills itself with SIGKILL a few seconds after its start.
    ServiceDies,
};
// The fault's name, as KREL_SOAK_FAULT and the roles' command lines spell it ("none" for None).
const char* faultName(Fault fault);
// The fault of that name; false for an unknown name.
bool faultNamed(const std::string& name, Fault& fault);

// Makes the calling process end with SIGKILL when its parent ends; false (and the caller should
// end) when the parent already ended.
bool endWithParent(pid_t parent);

} // namespace krel_soak
