// A process whose static log was released while a library thread works, and which then returns
// from main, prints nothing below its log's threshold to the debugger output.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/TempDirectory.h"

extern char** environ;

namespace {

std::string helperPath() {
    char buffer[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    const std::string self(buffer, length > 0 ? std::size_t(length) : 0);
    return self.substr(0, self.find_last_of('/')) + "/helpers/krel_quiet_exit";
}

class QuietExitTest : public TempDirectoryTest {
protected:
    // The wait status of the helper run on the test's directory with the debugger output going
    // to the file, or -1 when it could not start.
    int runHelper(const std::string& debugOutput) {
        std::vector<std::string> environment{"KREL_DEBUG_OUTPUT=" + debugOutput};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string(*entry).rfind("KREL_DEBUG_OUTPUT=", 0) != 0) {
                environment.emplace_back(*entry);
            }
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string program = helperPath();
        std::string directory = root.string();
        char* argv[] = {program.data(), directory.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()) != 0) {
            return -1;
        }
        int status = 0;
        return waitpid(pid, &status, 0) == pid ? status : -1;
    }
};

// Before the log is initialised its own start-up lines reach the debugger output at DEBUG; the
// test reads what came after the helper's mark of the release. Lines of priorities below INFO
// start with the source file and line instead of the priority.
bool isBelowInfo(const std::string& line) {
    for (const char* name : {"INFO : ", "WARN : ", "ERROR : ", "FATAL : "}) {
        if (line.rfind(name, 0) == 0) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST_F(QuietExitTest, ReleasedLogPrintsNoDebugLineWhileTheWatcherWorksAtExit) {
    const std::string output = native("debug-output.txt").string();
    const int status = runHelper(output);
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "wait status " << status;
    const std::string text = readBytes("debug-output.txt");
    const std::string mark = "QuietExit: the static log is released\n";
    const std::size_t released = text.find(mark);
    ASSERT_NE(std::string::npos, released) << text;
    std::istringstream lines(text.substr(released + mark.size()));
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(isBelowInfo(line)) << line;
    }
}
