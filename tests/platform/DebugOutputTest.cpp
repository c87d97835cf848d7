// Debugger output sent to the file that KREL_DEBUG_OUTPUT names, by a program of its own (the
// sink is chosen once per process): a FIFO never stops the program, whether it has a reader or
// loses it, and a file another account put in a directory that others may write gets nothing.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/HelperProcess.h"
#include "support/OtherAccount.h"
#include "support/TempDirectory.h"

namespace {

const int LIMIT_MILLISECONDS = 5000;

// Whether the descriptor becomes readable within the limit.
bool readableWithin(int descriptor, int milliseconds) {
    pollfd ready{descriptor, POLLIN, 0};
    return poll(&ready, 1, milliseconds) == 1;
}

class DebugOutputTest : public TempDirectoryTest {
protected:
    // Starts the writer with KREL_DEBUG_OUTPUT naming the file; with thenWait it goes on once
    // its standard input ends.
    void start(const std::filesystem::path& output, bool thenWait = false) {
        std::vector<std::string> command{krel_test::helperPath("krel_debug_output_writer")};
        if (thenWait) {
            command.push_back("then-wait");
        }
        krel_test::HelperOptions options;
        options.environment = {"KREL_DEBUG_OUTPUT=" + output.string()};
        writer = std::make_unique<krel_test::HelperProcess>(command, options);
        ASSERT_TRUE(writer->started());
    }

    // Whether the writer, its standard input ended, ends normally with 0 within the limit.
    bool exitsCleanly() {
        return writer->finish(std::chrono::milliseconds(LIMIT_MILLISECONDS)) == 0;
    }

    void makeFifo(const std::string& name) { ASSERT_EQ(0, mkfifo(native(name).c_str(), 0600)); }

    std::unique_ptr<krel_test::HelperProcess> writer;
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
