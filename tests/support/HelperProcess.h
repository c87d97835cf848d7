// HelperProcess, a helper program of the tests started with pipes to its standard input and
// output, read line by line within a deadline, and ended and reaped by its owner.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/OtherAccount.h"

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

class HelperProcess {
public:
    // Far beyond what a passing test needs from a helper.
    static constexpr std::chrono::milliseconds PATIENCE{10000};

    // Starts the command (its first entry is the program's path) as nobody when asked, with the
    // test's environment but for the entries given ("NAME=value"), which take the place of those
    // of their names. started() tells whether it runs.
    explicit HelperProcess(std::vector<std::string> command, bool asNobody = false,
                           const std::vector<std::string>& environment = {}) {
        int toChild[2] = {-1, -1};
        int fromChild[2] = {-1, -1};
        if (command.empty() || pipe2(toChild, O_CLOEXEC) != 0) {
            return;
        }
        if (pipe2(fromChild, O_CLOEXEC) != 0) {
            closeBoth(toChild);
            return;
        }
        std::vector<std::string> entries = environmentWith(environment);
        const std::vector<char*> argv = pointersTo(command);
        const std::vector<char*> envp = pointersTo(entries);
        child = fork();
        if (child == 0) {
            execInChild(toChild[0], fromChild[1], argv.data(), envp.data(), asNobody);
        }
        close(toChild[0]);
        close(fromChild[1]);
        input = toChild[1];
        output = fromChild[0];
        ended = child > 0 ? static_cast<int>(syscall(SYS_pidfd_open, child, 0)) : -1;
    }

    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    ~HelperProcess() { finish(); }

    bool started() const { return child > 0; }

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
            drain(deadline);
            if (!endsBefore(deadline)) {
                ::kill(child, SIGKILL);
            }
            reap();
        }
        closeOutput();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

    // What the helper wrote that nextLine has not answered yet.
    const std::string& unread() const { return pending; }

private:
    // In the forked child: only calls a forked child of a threaded process may make.
    [[noreturn]] static void execInChild(int in, int out, char* const* argv, char* const* envp,
                                         bool asNobody) {
        alarm(120);
        if (dup2(in, STDIN_FILENO) >= 0 && dup2(out, STDOUT_FILENO) >= 0 &&
            (!asNobody || becomeNobody())) {
            execve(argv[0], argv, envp);
        }
        _exit(127);
    }

    static void closeBoth(int (&ends)[2]) {
        close(ends[0]);
        close(ends[1]);
    }

    // Reads what the helper wrote once it is readable before the deadline; false when the
    // deadline passed or the helper closed its output.
    bool readMore(std::chrono::steady_clock::time_point deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable{output, POLLIN, 0};
        if (output < 0 || left.count() <= 0 ||
            poll(&readable, 1, static_cast<int>(left.count())) != 1) {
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
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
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

    pid_t child = -1;
    int input = -1;
    int output = -1;
    // A descriptor that turns readable when the helper ends.
    int ended = -1;
    int status = -1;
    std::string pending;
};

} // namespace krel_test
