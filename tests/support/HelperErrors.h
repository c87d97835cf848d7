// Runs a test helper program as a user would start it, with only the environment given, and
// reads what it says on its standard error: the lines the library says to the person running a
// program.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/HelperProcess.h"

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

// Runs the helper to its end and answers its exit code and standard error; a helper that
// outlives 30 s is killed.
inline HelperOutcome runHelper(HelperStart start) {
    std::vector<std::string> command{start.program};
    command.insert(command.end(), start.arguments.begin(), start.arguments.end());
    HelperOptions options;
    options.environment = start.environment;
    options.onlyThisEnvironment = true;
    options.workingDirectory = start.workingDirectory;
    options.asNobody = start.asNobody;
    options.outputFile = "/dev/null";
    options.errorsToPipe = true;
    options.pipeFull = start.full;
    options.pipeReaderGone = start.readerGone;
    HelperProcess helper(command, options);
    HelperOutcome outcome;
    outcome.exitCode = helper.finish(std::chrono::seconds(30));
    if (!start.full) {
        outcome.errors = helper.unread();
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
