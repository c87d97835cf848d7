// A process whose static log was released while a library thread works, and which then returns
// from main, prints nothing below its log's threshold to the debugger output.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "support/HelperRun.h"
#include "support/TempDirectory.h"

namespace {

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

class QuietExitTest : public TempDirectoryTest {};

} // namespace

TEST_F(QuietExitTest, ReleasedLogPrintsNoDebugLineWhileTheWatcherWorksAtExit) {
    const int status =
        krel_test::runHelper("krel_quiet_exit", {root.string()},
                             {"KREL_DEBUG_OUTPUT=" + native("debug-output.txt").string()});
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
