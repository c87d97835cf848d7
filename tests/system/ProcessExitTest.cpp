#include <chrono>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/HelperProcess.h"
#include "support/TempDirectory.h"

namespace {

constexpr int RUNS = 50;

// Runs the exit helpers, which return from main while every thread of the library works, each
// run with a directory of its own below the test's.
class ProcessExitTest : public TempDirectoryTest {
protected:
    // The wait status of the program run with the arguments; one that outlives a minute is
    // killed.
    static int run(const std::vector<std::string>& arguments) {
        krel_test::HelperProcess program(arguments);
        program.finish(std::chrono::minutes(1));
        return program.waitStatus();
    }

    // How many of the runs exited with status 0; each other ending is reported.
    template <class Command> int cleanExits(Command command) {
        int clean = 0;
        for (int index = 0; index < RUNS; ++index) {
            const int status = run(command(native("run" + std::to_string(index)).string()));
            if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                ++clean;
            } else {
                ADD_FAILURE() << "run " << index << " ended with wait status " << status;
            }
        }
        return clean;
    }
};

} // namespace

TEST_F(ProcessExitTest, ReturningFromMainWithEveryLibraryThreadAtWorkExitsWithZeroEveryTime) {
    EXPECT_EQ(
        RUNS, cleanExits([](const std::string& directory) {
            return std::vector<std::string>{krel_test::helperPath("krel_exit_helper"), directory};
        }));
}

TEST_F(ProcessExitTest, LibraryLoadedByDlopenExitsWithZeroEveryTime) {
    EXPECT_EQ(RUNS, cleanExits([](const std::string& directory) {
                  return std::vector<std::string>{krel_test::helperPath("krel_exit_dlopen_helper"),
                                                  krel_test::helperPath("libkrel_exit_scenario.so"),
                                                  directory};
              }));
}
