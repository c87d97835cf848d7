// A program whose log cannot start as configured is told why on its standard error, without the
// debugger output: each test makes one everyday mistake in the configuration of a program that
// starts its log, runs it with an environment that does not set KREL_DEBUG_OUTPUT, and reads
// what it said.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

#include "support/HelperErrors.h"
#include "support/LogProbeClasses.h"
#include "support/OtherAccount.h"
#include "support/TempDirectory.h"

using krel_test::HelperOutcome;
using krel_test::linesWith;

namespace {

// Configuration that starts the log without any notice (see SoundConfigurationSaysNothing). The
// faulty variants replace one of its lines or append keys. Because it ends in [Log Appenders],
// appended appender.file keys land in that section.
const char* const SOUND_CONFIG = "[Debug Log]\n"
                                 "Threshold=INFO\n"
                                 "[Log Appenders]\n"
                                 "appender.file.class=krel_std.RollingFileAppender\n"
                                 "appender.file.filter=krel_std.DebugFileFilter\n"
                                 "appender.file.layout=krel_std.KrelLogLayout\n";

// Each test gets a temporary root with bin, from which the helper runs, and config beside it, so
// the helper finds its configuration as ../config/MyApp.cfg.
class LogStartNoticeTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        std::filesystem::create_directories(native("bin"));
        std::filesystem::create_directories(native("config"));
        // Gives other accounts read and search rights on the root, so a run under another account
        // can reach bin and config.
        chmod(root.c_str(), 0755);
    }

    // The helper, given MyApp, reads this file. Tests that never write it see the missing-file
    // notice.
    void writeConfig(const std::string& text) const { writeBytes("config/MyApp.cfg", text); }

    // The sound configuration with one line replaced by another.
    void writeConfigWith(const std::string& line, const std::string& replacement) const {
        // Only the first occurrence is replaced. If the searched text is absent, ASSERT_NE ends
        // this helper, so a test whose search text has drifted from SOUND_CONFIG fails instead of
        // running with the sound file. Replacing a whole line, newline included, with an empty
        // string removes that key.
        std::string text = SOUND_CONFIG;
        const size_t at = text.find(line);
        ASSERT_NE(at, std::string::npos);
        writeConfig(text.replace(at, line.size(), replacement));
    }

    // Runs the helper from <root>/bin with the test's own directories as its environment.
    HelperOutcome run(bool asNobody = false, bool readerGone = false,
                      const std::string& debugOutput = std::string(), bool full = false) const {
        krel_test::HelperStart start;
        // The helper's only argument names the application, which the notices repeat as "log
        // MyApp" and which names the config and log files.
        start.program = krel_test::helpersDirectory() + "/krel_log_start";
        start.arguments = {"MyApp"};
        start.workingDirectory = native("bin").string();
        // KREL_DEBUG_OUTPUT is added only when debugOutput is not empty, so by default the helper
        // runs without it.
        start.environment =
            krel_test::environmentOf({"KREL_REGISTRY_DIR", "KREL_PREFS_DIR", "TMPDIR", "HOME"});
        if (!debugOutput.empty()) {
            start.environment.push_back("KREL_DEBUG_OUTPUT=" + debugOutput);
        }
        // asNobody runs the helper under another account, while readerGone and full shape its
        // standard error. The permission tests use the first, and the last two tests use the other
        // two.
        start.asNobody = asNobody;
        start.readerGone = readerGone;
        start.full = full;
        return krel_test::runHelper(start);
    }

    // Absolute path of the configuration. Notices about its contents name the file this way, while
    // the missing and unreadable file notices use the relative ../config path.
    std::string configPath() const { return native("config/MyApp.cfg").string(); }
};

// A missing configuration does not stop the program: it still exits with 0. The notice gives the
// relative path together with the working directory it is relative to.
TEST_F(LogStartNoticeTest, MissingConfigFileNamesItWithTheWorkingDirectory) {
    const HelperOutcome outcome = run();
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"KrelStd: log MyApp not started: ../config/MyApp.cfg: no such file",
                            "(working directory " + native("bin").string() + ")",
                            "restart the program once the file is there"}))
        << outcome.errors;
}

// With the debugger output sent to standard error, the debugger's own text about the failed load
// shows up there too, and the notice line still appears once beside it.
TEST_F(LogStartNoticeTest, DebuggerOutputOnStandardErrorKeepsItsTextsBesideTheLine) {
    const HelperOutcome outcome = run(false, false, "stderr");
    EXPECT_EQ(1, linesWith(outcome.errors, {"Unable to load StaticLog config file."}))
        << outcome.errors;
    EXPECT_EQ(1, linesWith(outcome.errors, {"KrelStd: log MyApp not started"})) << outcome.errors;
}

// The target's directory does not exist, so the file cannot be opened. The notice names the
// variable together with its value.
TEST_F(LogStartNoticeTest, DebuggerOutputFileThatCannotBeOpenedIsSaid) {
    const std::string target = native("missing/debug.txt").string();
    const HelperOutcome outcome = run(false, false, target);
    EXPECT_EQ(1, linesWith(outcome.errors, {"KrelStd: KREL_DEBUG_OUTPUT=" + target + ": ",
                                            "the debugger output goes nowhere"}))
        << outcome.errors;
}

// A directory made at the configuration's path is reported as a directory rather than as missing.
TEST_F(LogStartNoticeTest, ConfigFileThatIsADirectoryIsSaid) {
    std::filesystem::create_directories(native("config/MyApp.cfg"));
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"log MyApp not started: ../config/MyApp.cfg: is a "
                                            "directory"}))
        << outcome.errors;
}

// The file belongs to the test's account with mode 0600, and the helper runs under another
// account, so the read is refused. The test is skipped when no such account can be used.
TEST_F(LogStartNoticeTest, UnreadableConfigFileSaysPermissionDenied) {
    if (!krel_test::otherAccountUnavailable().empty()) {
        GTEST_SKIP() << krel_test::otherAccountUnavailable();
    }
    writeConfig(SOUND_CONFIG);
    chmod(configPath().c_str(), 0600);
    const HelperOutcome outcome = run(true);
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"log MyApp not started: ../config/MyApp.cfg: permission denied"}))
        << outcome.errors;
}

// The file exists and is read but has no appender section, so the notice gives its absolute path.
TEST_F(LogStartNoticeTest, ConfigWithoutAppendersSaysWhereTheyGo) {
    writeConfig("[Debug Log]\nThreshold=INFO\n");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"log MyApp not started: " + configPath(),
                                            "no appender in section [Log Appenders]"}))
        << outcome.errors;
}

// A misspelt class gives two notices. One is for the appender and names the key, value, file and
// section. The other says the log did not start because no appender was left.
TEST_F(LogStartNoticeTest, UnknownAppenderClassNamesItsKey) {
    writeConfigWith("class=krel_std.RollingFileAppender", "class=krel_std.RollingFileAppendr");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"appender \"file\": appender.file.class=krel_std.RollingFileAppendr "
                            "is not a known appender class",
                            configPath() + ", section [Log Appenders]"}))
        << outcome.errors;
    EXPECT_EQ(1, linesWith(outcome.errors, {"log MyApp not started", "no appender could be built"}))
        << outcome.errors;
}

// The whole filter line is removed with its newline. The appender is not built, so no first log
// file appears under log.
TEST_F(LogStartNoticeTest, MissingFilterNamesItsKeyAndMakesNoLogFile) {
    writeConfigWith("appender.file.filter=krel_std.DebugFileFilter\n", "");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"appender \"file\": appender.file.filter is missing"}))
        << outcome.errors;
    EXPECT_FALSE(std::filesystem::exists(native("log/MyApp0001.log")));
}

// The layout notice quotes the key together with its unknown value.
TEST_F(LogStartNoticeTest, UnknownLayoutClassNamesItsKey) {
    writeConfigWith("layout=krel_std.KrelLogLayout", "layout=krel_std.KrelLayout");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1,
              linesWith(outcome.errors,
                        {"appender.file.layout=krel_std.KrelLayout is not a known layout class"}))
        << outcome.errors;
}

// An unknown threshold does not stop the log. The notice names the priority used in its place and
// where the key was found.
TEST_F(LogStartNoticeTest, ThresholdThatIsNoPriorityNamesTheOneUsed) {
    writeConfigWith("Threshold=INFO", "Threshold=VERBOSE");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"Threshold=VERBOSE is not a priority", "INFO is used",
                                            configPath() + ", section [Debug Log]"}))
        << outcome.errors;
}

// A size that cannot be read is replaced by the byte count the notice names.
TEST_F(LogStartNoticeTest, SizeThatIsNoSizeNamesTheSizeUsed) {
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.size=2XB\n");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"appender.file.size=2XB is not a size", "1048576 bytes are used"}))
        << outcome.errors;
}

// A size that can be read but is too large is clamped to the byte count named in the notice.
TEST_F(LogStartNoticeTest, SizeBeyondTheLargestNamesTheClamp) {
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.size=3GB\n");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"appender.file.size=3GB is more than the largest size",
                                            "2147483647 bytes are used"}))
        << outcome.errors;
}

// A file count that is not a number falls back to one file.
TEST_F(LogStartNoticeTest, FileCountThatIsNoNumberNamesTheCountUsed) {
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.files=many\n");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"appender.file.files=many is not a number of files", "1 is used"}))
        << outcome.errors;
}

// The path holds | and ?, so the whole appender is dropped instead of the value being replaced.
TEST_F(LogStartNoticeTest, InvalidFileNameNamesThePathKey) {
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.path=My|App?.log\n");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"appender.file.path=My|App?.log is not a valid file "
                                            "name",
                                            "the appender is left out"}))
        << outcome.errors;
}

// A path with no extension is refused, and the notice points to the key to set.
TEST_F(LogStartNoticeTest, FileNameWithoutExtensionIsSaid) {
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.path=MyApp\n");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"its name has no extension", "set appender.file.path"}))
        << outcome.errors;
}

// A regular file stands where the log's parent directory must go, so blocker/log cannot be
// created. Because the key holds an absolute path, the notice names that directory in full.
TEST_F(LogStartNoticeTest, LogDirectoryThatCannotBeMadeIsNamed) {
    writeBytes("blocker", "a file where the log directory would go");
    writeConfig(std::string(SOUND_CONFIG) + "appender.file.path=" + native("blocker").string() +
                "/log/MyApp.log\n");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"its directory " + native("blocker/log").string() + " cannot be made",
                            "set appender.file.path"}))
        << outcome.errors;
}

// The log directory exists but belongs to the test's account while the helper runs under another,
// so the log file cannot be opened. The notice names the file and its directory, and it points to
// System Log Path Key.
TEST_F(LogStartNoticeTest, UnwritableLogDirectoryIsNamed) {
    if (!krel_test::otherAccountUnavailable().empty()) {
        GTEST_SKIP() << krel_test::otherAccountUnavailable();
    }
    writeConfig(SOUND_CONFIG);
    std::filesystem::create_directories(native("log"));
    const HelperOutcome outcome = run(true);
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"log file " + native("log/MyApp.log").string() + " cannot be opened",
                            "its directory " + native("log").string() + " is not writable",
                            "System Log Path Key"}))
        << outcome.errors;
}

TEST_F(LogStartNoticeTest, ModuleThatCannotBeLoadedIsNamed) {
    // The modules key is put right below the section header, so it is read as part of [Log
    // Appenders].
    writeConfigWith("[Log Appenders]\n", "[Log Appenders]\nmodules=krel_no_such_module\n");
    const HelperOutcome outcome = run();
    EXPECT_EQ(1, linesWith(outcome.errors, {"modules=krel_no_such_module names a module that "
                                            "cannot be loaded"}))
        << outcome.errors;
}

// The unchanged configuration leaves standard error empty and creates the first numbered log file
// under <root>/log.
TEST_F(LogStartNoticeTest, SoundConfigurationSaysNothing) {
    writeConfig(SOUND_CONFIG);
    const HelperOutcome outcome = run();
    EXPECT_EQ(0, outcome.exitCode);
    EXPECT_EQ("", outcome.errors);
    EXPECT_TRUE(std::filesystem::exists(native("log/MyApp0001.log")));
}

// No configuration is written, so a notice is due. With no reader on standard error it cannot be
// delivered, yet the program still exits with 0.
TEST_F(LogStartNoticeTest, StandardErrorWithoutReaderLosesOnlyTheLine) {
    const HelperOutcome outcome = run(false, true);
    EXPECT_EQ(0, outcome.exitCode);
}

// Standard error accepts no bytes. The program must still finish and exit with 0 instead of
// waiting to write its notice.
TEST_F(LogStartNoticeTest, StandardErrorThatTakesNoBytesDoesNotHoldTheProgram) {
    const HelperOutcome outcome = run(false, false, std::string(), true);
    EXPECT_EQ(0, outcome.exitCode);
}

} // namespace
