// A program whose log cannot start as configured is told why on its standard error, without the
// debugger output: each test makes one everyday mistake in the configuration of a program that
// starts its log, runs it with an environment that does not set KREL_DEBUG_OUTPUT, and reads
// what it said.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/LogProbeClasses.h"
#include "support/OtherAccount.h"
#include "support/TempDirectory.h"

namespace {

const char* const SOUND_CONFIG = "[Debug Log]\n"
                                 "Threshold=INFO\n"
                                 "[Log Appenders]\n"
                                 "appender.file.class=krel_std.RollingFileAppender\n"
                                 "appender.file.filter=krel_std.DebugFileFilter\n"
                                 "appender.file.layout=krel_std.KrelLogLayout\n";

struct Outcome {
    int exitCode = -1;
    std::string errors;
};

// The environment of the test's own directories, nothing else.
std::vector<std::string> cleanEnvironment() {
    std::vector<std::string> entries;
    for (const char* name : {"KREL_REGISTRY_DIR", "KREL_PREFS_DIR", "TMPDIR", "HOME"}) {
        const char* value = std::getenv(name);
        if (value != nullptr) {
            entries.push_back(std::string(name) + "=" + value);
        }
    }
    return entries;
}

// In the forked child: the standard error into the pipe, the program's working directory, the
// account; then the helper. Only calls a forked child of a threaded process may make.
[[noreturn]] void startHelper(const std::string& program, const std::string& directory, int errors,
                              bool asNobody, char* const* environment) {
    alarm(30);
    const int devNull = open("/dev/null", O_WRONLY);
    const bool ready =
        dup2(errors, STDERR_FILENO) >= 0 && dup2(devNull, STDOUT_FILENO) >= 0 &&
        chdir(directory.c_str()) == 0 &&
        (!asNobody || (setgroups(0, nullptr) == 0 &&
                       setresgid(krel_test::NOBODY, krel_test::NOBODY, krel_test::NOBODY) == 0 &&
                       setresuid(krel_test::NOBODY, krel_test::NOBODY, krel_test::NOBODY) == 0));
    if (ready) {
        char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>("MyApp"),
                                   nullptr};
        execve(program.c_str(), arguments, environment);
    }
    _exit(127);
}

class LogStartNoticeTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        std::filesystem::create_directories(native("bin"));
        std::filesystem::create_directories(native("config"));
        chmod(root.c_str(), 0755);
    }

    void writeConfig(const std::string& text) const { writeBytes("config/MyApp.cfg", text); }

    // The sound configuration with one line replaced by another.
    void writeConfigWith(const std::string& line, const std::string& replacement) const {
        std::string text = SOUND_CONFIG;
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos);
        writeConfig(text.replace(at, line.size(), replacement));
    }

    // Runs the helper from <root>/bin and answers its exit code and its standard error; with
    // `readerGone` nobody reads the standard error, a pipe whose reader has ended.
    Outcome run(bool asNobody = false, bool readerGone = false) const {
        std::vector<std::string> entries = cleanEnvironment();
        std::vector<char*> environment;
        for (std::string& entry : entries) {
            environment.push_back(entry.data());
        }
        environment.push_back(nullptr);
        const std::string program = krel_test::helpersDirectory() + "/krel_log_start";
        int pipeEnds[2];
        Outcome outcome;
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
            return outcome;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(pipeEnds[0]);
            startHelper(program, native("bin").string(), pipeEnds[1], asNobody, environment.data());
        }
        close(pipeEnds[1]);
        if (readerGone) {
            close(pipeEnds[0]);
        } else {
            readAll(pipeEnds[0], outcome.errors);
        }
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            outcome.exitCode = WEXITSTATUS(status);
        }
        return outcome;
    }

    static void readAll(int descriptor, std::string& text) {
        char buffer[4096];
        ssize_t count = 0;
        while ((count = read(descriptor, buffer, sizeof(buffer))) != 0) {
            if (count > 0) {
                text.append(buffer, static_cast<size_t>(count));
            } else if (errno != EINTR) {
                break;
            }
        }
        close(descriptor);
    }

    // The number of lines that hold every one of the texts.
    static int linesWith(const std::string& errors, const std::vector<std::string>& texts) {
        int count = 0;
        size_t begin = 0;
        while (begin < errors.size()) {
            const size_t end = std::min(errors.find('\n', begin), errors.size());
            const std::string line = errors.substr(begin, end - begin);
            count += std::all_of(texts.begin(), texts.end(), [&](const std::string& text) {
                return line.find(text) != std::string::npos;
            });
            begin = end + 1;
        }
        return count;
    }

    std::string configPath() const { return native("config/MyApp.cfg").string(); }
};

TEST_F(LogStartNoticeTest, MissingConfigFileNamesItWithTheWorkingDirectory) {
    const Outcome outcome = run();
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"KrelStd: log MyApp not started: ../config/MyApp.cfg: no such file",
                            "(working directory " + native("bin").string() + ")",
                            "restart the program once the file is there"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, ConfigFileThatIsADirectoryIsSaid) {
    std::filesystem::create_directories(native("config/MyApp.cfg"));
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"log MyApp not started: ../config/MyApp.cfg: is a "
                                            "directory"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, UnreadableConfigFileSaysPermissionDenied) {
    if (!krel_test::otherAccountUnavailable().empty()) {
        GTEST_SKIP() << krel_test::otherAccountUnavailable();
    }
    writeConfig(SOUND_CONFIG);
    chmod(configPath().c_str(), 0600);
    const Outcome outcome = run(true);
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"log MyApp not started: ../config/MyApp.cfg: permission denied"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, ConfigWithoutAppendersSaysWhereTheyGo) {
    writeConfig("[Debug Log]\nThreshold=INFO\n");
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"log MyApp not started: " + configPath(),
                                            "no appender in section [Log Appenders]"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, UnknownAppenderClassNamesItsKey) {
    writeConfigWith("class=krel_std.RollingFileAppender", "class=krel_std.RollingFileAppendr");
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"appender \"file\": appender.file.class=krel_std.RollingFileAppendr "
                            "is not a known appender class",
                            configPath() + ", section [Log Appenders]"}))
        << outcome.errors;
    EXPECT_EQ(1, linesWith(outcome.errors, {"log MyApp not started", "no appender could be built"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, MissingFilterNamesItsKeyAndMakesNoLogFile) {
    writeConfigWith("appender.file.filter=krel_std.DebugFileFilter\n", "");
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"appender \"file\": appender.file.filter is missing"}))
        << outcome.errors;
    EXPECT_FALSE(std::filesystem::exists(native("log/MyApp0001.log")));
}

TEST_F(LogStartNoticeTest, UnknownLayoutClassNamesItsKey) {
    writeConfigWith("layout=krel_std.KrelLogLayout", "layout=krel_std.KrelLayout");
    const Outcome outcome = run();
    EXPECT_EQ(1,
              linesWith(outcome.errors,
                        {"appender.file.layout=krel_std.KrelLayout is not a known layout class"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, ThresholdThatIsNoPriorityNamesTheOneUsed) {
    writeConfigWith("Threshold=INFO", "Threshold=VERBOSE");
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"Threshold=VERBOSE is not a priority", "INFO is used",
                                            configPath() + ", section [Debug Log]"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, SizeThatIsNoSizeNamesTheSizeUsed) {
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.size=2XB\n");
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"appender.file.size=2XB is not a size", "1048576 bytes are used"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, SizeBeyondTheLargestNamesTheClamp) {
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.size=3GB\n");
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"appender.file.size=3GB is more than the largest size",
                                            "2147483647 bytes are used"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, FileCountThatIsNoNumberNamesTheCountUsed) {
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.files=many\n");
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"appender.file.files=many is not a number of files", "1 is used"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, InvalidFileNameNamesThePathKey) {
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.path=My|App?.log\n");
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"appender.file.path=My|App?.log is not a valid file "
                                            "name",
                                            "the appender is left out"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, LogDirectoryThatCannotBeMadeIsNamed) {
    writeBytes("blocker", "a file where the log directory would go");
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.path=" + native("blocker").string() +
                "/log/MyApp.log\n");
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"its directory " + native("blocker/log").string() + " cannot be made",
                            "set appender.file.path"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, UnwritableLogDirectoryIsNamed) {
    if (!krel_test::otherAccountUnavailable().empty()) {
        GTEST_SKIP() << krel_test::otherAccountUnavailable();
    }
    writeConfig(SOUND_CONFIG);
    std::filesystem::create_directories(native("log"));
    const Outcome outcome = run(true);
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"log file " + native("log/MyApp.log").string() + " cannot be opened",
                            "its directory " + native("log").string() + " is not writable",
                            "System Log Path Key"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, ModuleThatCannotBeLoadedIsNamed) {
    writeConfigWith("[Log Appenders]\n", "[Log Appenders]\nmodules=krel_no_such_module\n");
    const Outcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"modules=krel_no_such_module names a module that "
                                            "cannot be loaded"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, SoundConfigurationSaysNothing) {
    writeConfig(SOUND_CONFIG);
    const Outcome outcome = run();
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ("", outcome.errors);
    EXPECT_TRUE(std::filesystem::exists(native("log/MyApp0001.log")));
}

TEST_F(LogStartNoticeTest, StandardErrorWithoutReaderLosesOnlyTheLine) {
    const Outcome outcome = run(false, true);
    EXPECT_EQ(0, outcome.exitCode);
}

} // namespace
