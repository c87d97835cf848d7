/*
 * Holds the pieces the roles share: fault names looked up in one table both ways, a millisecond
 * monotonic clock, one-write journal lines, a numbered log message whose pad follows from its
 * numbers, figures read from /proc and a parent-death hook.
 */
#include "SoakSupport.h"

#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <unistd.h>

namespace krel_soak {

const char* const kServiceName = "KrelSoak";
const wchar_t* const kPreferencesNode = L"/Software/KrelStd/Soak";

namespace {

const struct {
    Fault fault;
    const char* name;
} faultNames[] = {
    {Fault::None, "none"},
    {Fault::IgnoredEdits, "ignored-edits"},
    {Fault::LineLostAtRollOver, "line-lost-at-roll-over"},
    {Fault::PreferenceLost, "preference-lost"},
    {Fault::AbortAtExit, "abort-at-exit"},
    {Fault::InstanceNotLogged, "instance-not-logged"},
    {Fault::ServiceDies, "service-dies"},
};

} // namespace

const char* faultName(Fault fault) {
    for (const auto& entry : faultNames) {
        if (entry.fault == fault) {
            return entry.name;
        }
    }
    // A value missing from the table falls back to "none".
    return "none";
}

bool faultNamed(const std::string& name, Fault& fault) {
    for (const auto& entry : faultNames) {
        if (name == entry.name) {
            fault = entry.fault;
            return true;
        }
    }
    return false;
}

int64_t monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, 12 s and 345 678 901 ns gives 12000 + 345 = 12345 ms; the fraction below a
    // millisecond is dropped.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void appendJournal(const std::string& path, const std::string& line) {
    // The file is opened for each line, and O_APPEND puts every write at the current end. A failed
    // open or write drops the line without an error.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    const std::string text = line + "\n";
    const ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

std::string soakMessage(unsigned instance, unsigned thread, unsigned long number) {
    // The length runs from 8 to 127. For instance 0, thread 0 and number 1 it is 8 + 7 = 15, and
    // pad letter i is 'a' + (1 + 3i) % 26, which gives "beh…".
    const size_t length = 8 + (number * 7 + thread * 13 + instance) % 120;
    std::string pad(length, 'a');
    for (size_t i = 0; i < length; ++i) {
        pad[i] = static_cast<char>('a' + (number + i * (thread + 3)) % 26);
    }
    return "SOAK i=" + std::to_string(instance) + " t=" + std::to_string(thread) +
           " n=" + std::to_string(number) + " x=" + pad + " END";
}

ProcessFigures readProcessFigures(pid_t pid) {
    ProcessFigures figures;
    const std::string base = "/proc/" + std::to_string(pid);
    std::ifstream status(base + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, 6, "VmRSS:") == 0) {
            // std::stol skips the leading blanks and stops at " kB", so the value is in kB.
            figures.rssKb = std::stol(line.substr(6));
        } else if (line.compare(0, 8, "Threads:") == 0) {
            figures.threads = std::stol(line.substr(8));
        }
    }
    if (DIR* fds = opendir((base + "/fd").c_str())) {
        while (const dirent* entry = readdir(fds)) {
            // Skipping names that begin with '.' leaves out "." and "..", so only open descriptors
            // are counted.
            figures.descriptors += entry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(fds);
    }
    return figures;
}

bool endWithParent(pid_t parent) {
    // The getppid check catches a parent that ended before the hook was set, since no signal comes
    // in that case.
    return prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent;
}

} // namespace krel_soak
