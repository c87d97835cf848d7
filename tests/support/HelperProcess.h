// HelperProcess, a helper program of the tests started with pipes to its standard input and
// output, read line by line within a deadline, and ended and reaped by its owner.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/close_range.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/NobodyAccount.h"

extern char** environ;

namespace krel_test {

// The helper program of that name, built beside the test executables (<test binary
// dir>/helpers/).
inline std::string helperPath(const std::string& name) {
    char buffer[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    const std::string self(buffer, length > 0 ? std::size_t(length) : 0);
    return self.substr(0, self.find_last_of('/')) + "/helpers/" + name;
}

// The test's environment with the entries given ("NAME=value") in place of those of their names.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& entries) {
    std::vector<std::string> result = entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& given : entries) {
            replaced = replaced || text.rfind(given.substr(0, given.find('=') + 1), 0) == 0;
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    return result;
}

inline std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// How a helper is started beside its command. Every part is optional; by default the helper
// has the test's environment and working directory, its standard input and output are the
// pipes of its HelperProcess and its standard error is the test's.
struct HelperOptions {
    // The helper runs as nobody (see becomeNobody).
    bool asNobody = false;
    // "NAME=value" entries that take the place of those of their names in the test's
    // environment, or with onlyThisEnvironment the whole environment.
    std::vector<std::string> environment;
    bool onlyThisEnvironment = false;
    // The directory the helper starts in, when not empty.
    std::string workingDirectory;
    // The standard output goes to this file (made anew) instead of the pipe, when not empty:
    // for helpers that write at full speed with nobody reading, say.
    std::string outputFile;
    // The standard error goes to this file (made anew), when not empty.
    std::string errorFile;
    // The standard error goes to the pipe that nextLine reads.
    bool errorsToPipe = false;
    // The pipe that nextLine reads is already full when the helper starts, and is read only
    // once the helper has ended, so that it stays full rather than broken.
    bool pipeFull = false;
    // The pipe's reader has gone before the helper starts: its writes there fail (EPIPE).
    bool pipeReaderGone = false;
    // Run in the child before the helper's work (after becoming nobody when asked); false
    // ends the child with UNPREPARED. It may make only calls that a forked child of a
    // threaded process may make (a private mount namespace, say).
    std::function<bool()> prepare;
};

class HelperProcess {
public:
    // Far beyond what a passing test needs from a helper.
    static constexpr std::chrono::milliseconds PATIENCE{10000};
    // The exit code of a child that could not start its program or could not be prepared.
    static constexpr int NOT_STARTED = 127;
    static constexpr int UNPREPARED = 90;
    // The exit code of a forked body that threw.
    static constexpr int THREW = 98;

    // Starts the command (its first entry is the program's path) as the options say.
    // started() tells whether it runs.
    explicit HelperProcess(std::vector<std::string> command, HelperOptions options = {})
        : options(std::move(options)) {
        std::vector<std::string> entries = this->options.onlyThisEnvironment
                                               ? this->options.environment
                                               : environmentWith(this->options.environment);
        const std::vector<char*> argv = pointersTo(command);
        const std::vector<char*> envp = pointersTo(entries);
        if (!command.empty()) {
            start([&] {
                // The program gets its standard streams and nothing else of the test's.
                close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
                execve(argv[0], argv.data(), envp.data());
                return NOT_STARTED;
            });
        }
    }

    // Forks a child that runs the body, with the options' streams, account and preparation,
    // and ends with the body's answer (THREW when it throws). The body tells the test how it
    // fares with tell() and hears it on its standard input. For work whose process of its own
    // matters to the test: a holder killed mid-way, a peer of another account.
    explicit HelperProcess(const std::function<int()>& body, HelperOptions options = {})
        : options(std::move(options)) {
        start([&] {
            try {
                return body();
            } catch (...) {
                return THREW;
            }
        });
    }

    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    ~HelperProcess() { finish(); }

    // In a forked body: writes the line (a newline is added) for the test's nextLine.
    static bool tell(const std::string& line) {
        const std::string text = line + "\n";
        return write(STDOUT_FILENO, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    bool started() const { return child > 0 || status != -1; }

    // The helper's next line without its newline, or "" when it ended or wrote none within the
    // patience.
    std::string nextLine(std::chrono::milliseconds patience = PATIENCE) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        std::size_t end = 0;
        while ((end = pending.find('\n')) == std::string::npos) {
            if (!readMore(deadline)) {
                return std::string();
            }
        }
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
    }

    // Writes the text to the helper's standard input; whether all of it went.
    bool send(const std::string& text) {
        return input >= 0 &&
               write(input, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Closes the helper's standard input and waits for it to end, reading what it writes
    // meanwhile, and kills it when it outlives the patience. Answers its exit code, -1 when it
    // did not end normally (or never ran). What it wrote stays readable through nextLine.
    int finish(std::chrono::milliseconds patience = PATIENCE) {
        closeInput();
        if (child > 0) {
            const auto deadline = std::chrono::steady_clock::now() + patience;
            if (!options.pipeFull) {
                drain(deadline);
            }
            if (!endsBefore(deadline)) {
                ::kill(child, SIGKILL);
            }
            reap();
            drain(std::chrono::steady_clock::now());
        }
        closeOutput();
        return exitCode();
    }

    // Ends the helper at once, as a crash would, and reaps it; what it wrote before stays
    // readable through nextLine. Whether the kill ended it (false when it had ended before).
    bool kill() {
        closeInput();
        if (child <= 0) {
            closeOutput();
            return false;
        }
        ::kill(child, SIGKILL);
        drain(std::chrono::steady_clock::now() + PATIENCE);
        reap();
        closeOutput();
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

    // Once the helper has ended: its exit code, -1 when it did not end normally.
    int exitCode() const { return child < 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

    // Once the helper has ended: its wait status (-1 before).
    int waitStatus() const { return status; }

    // Once the helper has ended: the most memory it held, in KiB.
    long peakKib() const { return usage.ru_maxrss; }

    // What the helper wrote that nextLine has not answered yet.
    const std::string& unread() const { return pending; }

private:
    // Makes the pipes, forks, and runs the work in the child with its streams in place.
    template <typename Work> void start(const Work& work) {
        int toChild[2] = {-1, -1};
        int fromChild[2] = {-1, -1};
        if (pipe2(toChild, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            closeBoth(toChild);
            return;
        }
        if (options.pipeFull) {
            fill(fromChild[1]);
        }
        if (options.pipeReaderGone) {
            close(fromChild[0]);
            fromChild[0] = -1;
        }
        child = fork();
        if (child == 0) {
            alarm(120);
            _exit(streamsSet(toChild, fromChild) && prepared() ? work() : UNPREPARED);
        }
        close(toChild[0]);
        close(fromChild[1]);
        input = toChild[1];
        output = fromChild[0];
        ended = child > 0 ? static_cast<int>(syscall(SYS_pidfd_open, child, 0)) : -1;
    }

    // In the forked child: the standard streams and the working directory as the options say.
    // The pipes' own descriptors are closed, so that a forked body sees its input end when the
    // test closes it.
    bool streamsSet(int (&toChild)[2], int (&fromChild)[2]) const {
        const int out = fromChild[1];
        const int errors = options.errorsToPipe ? out : openFile(options.errorFile);
        const int standardOutput = options.outputFile.empty() ? out : openFile(options.outputFile);
        const bool set =
            dup2(toChild[0], STDIN_FILENO) >= 0 && dup2(standardOutput, STDOUT_FILENO) >= 0 &&
            (errors < 0 || dup2(errors, STDERR_FILENO) >= 0) &&
            (options.workingDirectory.empty() || chdir(options.workingDirectory.c_str()) == 0);
        for (const int descriptor : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) {
            if (descriptor > STDERR_FILENO) {
                close(descriptor);
            }
        }
        return set;
    }

    // In the forked child: the account and the preparation the options ask for.
    bool prepared() const {
        return (!options.asNobody || becomeNobody()) && (!options.prepare || options.prepare());
    }

    // A descriptor of the file made anew, -1 when no name is given.
    static int openFile(const std::string& name) {
        return name.empty() ? -1 : open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }

    // Fills the pipe through its write end until it takes no more bytes.
    static void fill(int descriptor) {
        const int flags = fcntl(descriptor, F_GETFL);
        fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
        const std::string block(4096, 'f');
        while (write(descriptor, block.data(), block.size()) > 0) {
        }
        fcntl(descriptor, F_SETFL, flags);
    }

    static void closeBoth(int (&ends)[2]) {
        close(ends[0]);
        close(ends[1]);
    }

    // Reads what the helper wrote once it is readable before the deadline (or at once when
    // the deadline has passed); false when nothing was readable or the helper closed its
    // output.
    bool readMore(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{output, POLLIN, 0};
        if (output < 0 ||
            poll(&readable, 1, static_cast<int>(std::max<long long>(left.count(), 0))) != 1) {
            return false;
        }
        char buffer[4096];
        const ssize_t count = read(output, buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    // Reads what the helper writes until it closes its output or the deadline passes.
    void drain(std::chrono::steady_clock::time_point deadline) {
        while (readMore(deadline)) {
        }
    }

    // Whether the helper has ended, or ends before the deadline.
    bool endsBefore(std::chrono::steady_clock::time_point deadline) const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd gone{ended, POLLIN, 0};
        return ended >= 0 &&
               poll(&gone, 1, static_cast<int>(std::max<long long>(left.count(), 0))) == 1;
    }

    void closeInput() {
        if (input >= 0) {
            close(input);
            input = -1;
        }
    }

    void reap() {
        while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        child = -1;
    }

    void closeOutput() {
        for (int* descriptor : {&output, &ended}) {
            if (*descriptor >= 0) {
                close(*descriptor);
                *descriptor = -1;
            }
        }
    }

    HelperOptions options;
    pid_t child = -1;
    int input = -1;
    int output = -1;
    // A descriptor that turns readable when the helper ends.
    int ended = -1;
    int status = -1;
    rusage usage{};
    std::string pending;
};

} // namespace krel_test
