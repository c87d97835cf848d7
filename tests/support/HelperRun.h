// Starts the helper programs built beside the test executables (<test binary dir>/helpers/).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/HelperProcess.h"

namespace krel_test {

// Runs the helper with the arguments and the environment entries given, its standard output
// going to the file named output (when not empty). Answers the wait status, or -1 when the
// helper could not start.
inline int runHelper(const std::string& name, std::vector<std::string> arguments,
                     const std::vector<std::string>& environment,
                     const std::string& output = std::string()) {
    arguments.insert(arguments.begin(), helperPath(name));
    std::vector<std::string> entries = environmentWith(environment);
    const std::vector<char*> argv = pointersTo(arguments);
    const std::vector<char*> envp = pointersTo(entries);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!output.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    pid_t pid = 0;
    const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return -1;
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

} // namespace krel_test
