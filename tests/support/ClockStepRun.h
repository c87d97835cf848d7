// Runs the clock step helper with the wall-clock shift module preloaded and answers what it
// measured. The shift file lives in the test's temporary directory; the helper steps its own
// wall clock by rewriting it.
#pragma once

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/TempDirectory.h"

extern char** environ;

namespace krel_test {

class ClockStepRun : public TempDirectoryTest {
protected:
    // The milliseconds the helper measured with the wall clock shifted by initialShift, or -1
    // when it failed (reported).
    long long measure(std::vector<std::string> arguments, long long initialShift = 0) {
        const std::string shiftFile = native("wall-clock-shift").string();
        std::ofstream(shiftFile, std::ios::trunc) << initialShift;
        const std::string output = native("measured").string();
        const int status = run(arguments, shiftFile, output);
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "the clock step helper ended with wait status " << status;
            return -1;
        }
        long long milliseconds = -1;
        std::ifstream(output) >> milliseconds;
        return milliseconds;
    }

private:
    static std::string helpersDirectory() {
        char buffer[4096] = {};
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
        const std::string self(buffer, length > 0 ? std::size_t(length) : 0);
        return self.substr(0, self.find_last_of('/')) + "/helpers/";
    }

    static std::vector<std::string> environment(const std::string& shiftFile) {
        std::vector<std::string> entries{"LD_PRELOAD=" + helpersDirectory() +
                                             "krel_wall_clock_shift.so",
                                         "KREL_WALL_CLOCK_SHIFT_FILE=" + shiftFile};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            if (text.rfind("LD_PRELOAD=", 0) != 0 &&
                text.rfind("KREL_WALL_CLOCK_SHIFT_FILE=", 0) != 0) {
                entries.push_back(text);
            }
        }
        return entries;
    }

    // The helper's wait status, or -1 when it could not start.
    static int run(std::vector<std::string> arguments, const std::string& shiftFile,
                   const std::string& output) {
        arguments.insert(arguments.begin(), helpersDirectory() + "krel_clock_step");
        std::vector<std::string> entries = environment(shiftFile);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& entry : entries) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (started != 0) {
            return -1;
        }
        int status = 0;
        return waitpid(pid, &status, 0) == pid ? status : -1;
    }
};

} // namespace krel_test
