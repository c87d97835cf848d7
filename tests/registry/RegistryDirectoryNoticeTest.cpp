// A program whose registry hive cannot keep what is written is told why on its standard error,
// without the debugger output, naming the directory and KREL_REGISTRY_DIR.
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

// Each run starts the helper afresh in the temporary root and collects its exit code and standard
// error.
class RegistryDirectoryNoticeTest : public TempDirectoryTest {
protected:
    // Runs the helper, which makes a key in the user's hive, with only these variables set.
    HelperOutcome run(const std::vector<std::string>& environment, bool asNobody = false) const {
        krel_test::HelperStart start;
        start.program = krel_test::helpersDirectory() + "/krel_registry_touch";
        start.workingDirectory = root.string();
        // The helper gets exactly this environment, so HOME, XDG_CONFIG_HOME and KREL_REGISTRY_DIR
        // are absent unless listed.
        start.environment = environment;
        start.asNobody = asNobody;
        return krel_test::runHelper(start);
    }
};

TEST_F(RegistryDirectoryNoticeTest, DirectoryThatCannotBeMadeNamesTheVariable) {
    // A regular file at "file" makes "file/registry" impossible to create, and the message must
    // name "file" as the part that is not a directory.
    writeBytes("file", "a file where the registry directory would go");
    const std::string directory = native("file/registry").string();
    const HelperOutcome outcome = run({"KREL_REGISTRY_DIR=" + directory});
    EXPECT_EQ(1, outcome.exitCode);
    // The notice must appear on exactly one line, however many writes the helper makes.
    EXPECT_EQ(1, linesWith(outcome.errors, {"KrelStd: registry directory " + directory +
                                                " cannot be made: " + native("file").string() +
                                                " is not a directory",
                                            "its hives are read-only", "KREL_REGISTRY_DIR"}))
        << outcome.errors;
}

TEST_F(RegistryDirectoryNoticeTest, DefaultDirectoryThatCannotBeMadeSuggestsTheVariable) {
    writeBytes("home", "a file where the home directory would go");
    // With neither KREL_REGISTRY_DIR nor XDG_CONFIG_HOME set, the directory comes from HOME. HOME
    // is a file here, so HOME/.config/krelstd/registry cannot be made.
    const HelperOutcome outcome = run({"HOME=" + native("home").string()});
    EXPECT_EQ(1, linesWith(outcome.errors,
                           {"registry directory " + native("home").string() +
                                "/.config/krelstd/registry cannot be made",
                            "set KREL_REGISTRY_DIR to a directory this account may write"}))
        << outcome.errors;
}

TEST_F(RegistryDirectoryNoticeTest, UnwritableDirectoryIsNamed) {
    if (!krel_test::otherAccountUnavailable().empty()) {
        GTEST_SKIP() << krel_test::otherAccountUnavailable();
    }
    // Mode 0755 lets nobody enter the directory but not write in it.
    chmod(root.c_str(), 0755);
    const HelperOutcome outcome = run({"KREL_REGISTRY_DIR=" + root.string()}, true);
    EXPECT_EQ(
        1, linesWith(outcome.errors, {"registry directory " + root.string() + " is not writable"}))
        << outcome.errors;
}

TEST_F(RegistryDirectoryNoticeTest, WritableDirectorySaysNothing) {
    const HelperOutcome outcome = run({"KREL_REGISTRY_DIR=" + native("registry").string()});
    EXPECT_EQ(0, outcome.exitCode);
    // A usable directory must leave standard error completely empty.
    EXPECT_EQ("", outcome.errors);
}

} // namespace
