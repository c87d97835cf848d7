// Runs a test helper program as a user would start it, with only the environment given, and
// reads what it says on its standard error: the lines the library says to the person running a
// program.
#pragma once

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/HelperProcess.h"
#include "support/OtherAccount.h"

namespace krel_test {

struct HelperOutcome {
    // The exit code, -1 when the program did not end normally.
    int exitCode = -1;
    std::string errors;
};

struct HelperStart {
    std::string program;
    std::vector<std::string> arguments;
    std::string workingDirectory = ".";
    // "NAME=value" entries, the whole environment.
    std::vector<std::string> environment;
    bool asNobody = false;
    // The standard error is a pipe whose reader has ended.
    bool readerGone = false;
    // The standard error is a pipe already full, read only once the helper has ended.
    bool full = false;
};

namespace detail {

// In the forked child: only calls a forked child of a threaded process may make. The alarm
// ends a helper that hangs.
[[noreturn]] inline void execHelper(const HelperStart& start, int errors, char* const* arguments,
                                    char* const* environment) {
    alarm(30);
    const int devNull = open("/dev/null", O_WRONLY);
    if (dup2(errors, STDERR_FILENO) >= 0 && dup2(devNull, STDOUT_FILENO) >= 0 &&
        chdir(start.workingDirectory.c_str()) == 0 && (!start.asNobody || becomeNobody())) {
        execve(start.program.c_str(), arguments, environment);
    }
    _exit(127);
}

// Fills the pipe through its write end until it takes no more bytes.
inline void fill(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFL);
    fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'f');
    while (write(descriptor, block.data(), block.size()) > 0) {
    }
    fcntl(descriptor, F_SETFL, flags);
}

inline void readAll(int descriptor, std::string& text) {
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(descriptor, buffer, sizeof(buffer))) != 0) {
        if (count > 0) {
            text.append(buffer, static_cast<size_t>(count));
        } else if (errno != EINTR) {
            break;
        }
    }
}

} // namespace detail

// Runs the helper to its end and answers its exit code and standard error.
inline HelperOutcome runHelper(HelperStart start) {
    std::vector<std::string> argumentTexts{start.program};
    argumentTexts.insert(argumentTexts.end(), start.arguments.begin(), start.arguments.end());
    const std::vector<char*> arguments = pointersTo(argumentTexts);
    const std::vector<char*> environment = pointersTo(start.environment);
    HelperOutcome outcome;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        return outcome;
    }
    if (start.full) {
        detail::fill(ends[1]);
    }
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        detail::execHelper(start, ends[1], arguments.data(), environment.data());
    }
    close(ends[1]);
    // A full pipe keeps its reader until the helper has ended, so that it stays full rather
    // than broken.
    if (!start.full) {
        if (!start.readerGone) {
            detail::readAll(ends[0], outcome.errors);
        }
        close(ends[0]);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
    }
    if (start.full) {
        close(ends[0]);
    }
    return outcome;
}

// The number of lines of the text that hold every one of the parts.
inline int linesWith(const std::string& text, const std::vector<std::string>& parts) {
    int count = 0;
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = std::min(text.find('\n', begin), text.size());
        const std::string line = text.substr(begin, end - begin);
        count += std::all_of(parts.begin(), parts.end(), [&](const std::string& part) {
            return line.find(part) != std::string::npos;
        });
        begin = end + 1;
    }
    return count;
}

// The entries of the test's own environment of those names, nothing else.
inline std::vector<std::string> environmentOf(const std::vector<std::string>& names) {
    std::vector<std::string> entries;
    for (const std::string& name : names) {
        const char* value = std::getenv(name.c_str());
        if (value != nullptr) {
            entries.push_back(name + "=" + value);
        }
    }
    return entries;
}

} // namespace krel_test
