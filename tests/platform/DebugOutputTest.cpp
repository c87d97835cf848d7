// Debugger output sent to the file that KREL_DEBUG_OUTPUT names, by a program of its own (the
// sink is chosen once per process): a FIFO never stops the program, whether it has a reader or
// loses it, and a file another account put in a directory that others may write gets nothing.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/HelperProcess.h"
#include "support/OtherAccount.h"
#include "support/TempDirectory.h"

extern char** environ;

namespace {

const int LIMIT_MILLISECONDS = 5000;

// Whether the descriptor becomes readable within the limit.
bool readableWithin(int descriptor, int milliseconds) {
    pollfd ready{descriptor, POLLIN, 0};
    return poll(&ready, 1, milliseconds) == 1;
}

class DebugOutputTest : public TempDirectoryTest {
protected:
    ~DebugOutputTest() override {
        closeInput();
        if (writer > 0 && !ended) {
            kill(writer, SIGKILL);
            waitpid(writer, nullptr, 0);
        }
    }

    // Starts the writer with KREL_DEBUG_OUTPUT naming the file; its stdin is a pipe that
    // closeInput ends.
    void start(const std::filesystem::path& output, bool thenWait = false) {
        int ends[2];
        ASSERT_EQ(0, pipe2(ends, O_CLOEXEC));
        std::vector<std::string> environment{"KREL_DEBUG_OUTPUT=" + output.string()};
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (std::string(*entry).rfind("KREL_DEBUG_OUTPUT=", 0) != 0) {
                environment.push_back(*entry);
            }
        }
        std::vector<char*> envp;
        for (std::string& entry : environment) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        std::string program = krel_test::helperPath("krel_debug_output_writer");
        std::string mode = "then-wait";
        std::vector<char*> argv{program.data()};
        if (thenWait) {
            argv.push_back(mode.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
        ASSERT_EQ(
            0, posix_spawn(&writer, program.c_str(), &actions, nullptr, argv.data(), envp.data()));
        posix_spawn_file_actions_destroy(&actions);
        close(ends[0]);
        input = ends[1];
        processDescriptor = static_cast<int>(syscall(SYS_pidfd_open, writer, 0));
        ASSERT_GE(processDescriptor, 0);
    }

    void closeInput() {
        if (input >= 0) {
            close(input);
            input = -1;
        }
    }

    // Whether the writer ended normally with 0 within the limit.
    bool exitsCleanly() {
        const bool exited = readableWithin(processDescriptor, LIMIT_MILLISECONDS);
        close(processDescriptor);
        if (!exited) {
            return false;
        }
        int status = 0;
        ended = waitpid(writer, &status, 0) == writer;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    void makeFifo(const std::string& name) { ASSERT_EQ(0, mkfifo(native(name).c_str(), 0600)); }

    pid_t writer = -1;
    int input = -1;
    int processDescriptor = -1;
    bool ended = false;
};

// Reads what arrives at the read end of the FIFO within the limit, up to the line's end.
std::string readLine(int descriptor) {
    std::string line;
    char byte = 0;
    while (readableWithin(descriptor, LIMIT_MILLISECONDS) && read(descriptor, &byte, 1) == 1) {
        line += byte;
        if (byte == '\n') {
            break;
        }
    }
    return line;
}

} // namespace

TEST_F(DebugOutputTest, AFifoWithoutAReaderDoesNotHangTheProgram) {
    makeFifo("debug.fifo");
    start(native("debug.fifo"));
    EXPECT_TRUE(exitsCleanly());
}

TEST_F(DebugOutputTest, AReaderGoingAwayDoesNotEndTheProgram) {
    makeFifo("debug.fifo");
    const int reader = open(native("debug.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    start(native("debug.fifo"), true);
    ASSERT_EQ("first\n", readLine(reader));
    close(reader);
    closeInput();
    EXPECT_TRUE(exitsCleanly());
}

namespace {

// A directory that every account may write ("shared", sticky as /tmp).
class SharedDebugOutputTest : public DebugOutputTest {
protected:
    void SetUp() override {
        DebugOutputTest::SetUp();
        if (!krel_test::otherAccountUnavailable().empty()) {
            GTEST_SKIP() << krel_test::otherAccountUnavailable();
        }
        ASSERT_EQ(0, chmod(root.c_str(), 0755));
        std::filesystem::create_directory(native("shared"));
        ASSERT_TRUE(krel_test::shareDirectory(native("shared")));
    }
};

} // namespace

TEST_F(SharedDebugOutputTest, AFileOfAnotherAccountGetsNothing) {
    const std::string planted = native("shared/debug.log").string();
    ASSERT_EQ(0, krel_test::runAsNobody([&] {
                  const int made = open(planted.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                  return made >= 0 && fchmod(made, 0666) == 0 && close(made) == 0 ? 0 : 1;
              }));
    start(planted);
    ASSERT_TRUE(exitsCleanly());
    EXPECT_EQ("", readBytes("shared/debug.log"));
}
