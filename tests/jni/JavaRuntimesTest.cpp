// Finding the Java runtimes installed below chosen directories.
#include "platform/JavaRuntimes.h"

#include <filesystem>
#include <gtest/gtest.h>

#include "exception/KrelException.h"
#include "jni/JVM.h"
#include "platform/Utf16.h"
#include "platform/process/JavaRuntimeSearchForTesting.h"
#include "support/DebugOutputCapture.h"
#include "support/TempDirectory.h"

namespace {

using krel_platform::JavaRuntime;

// Each test points the runtime search at the jvm directory inside its own temporary directory, so
// only the homes that the test builds can be found.
class JavaRuntimesTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        // Only jvm/ below the temporary directory is searched. The directory need not exist yet,
        // as the empty-directory test shows.
        krel_platform::JavaRuntimeSearchForTesting::setDirectories({native("jvm").string()});
    }

    void TearDown() override {
        // Reset before the base TearDown so that the search directories set here do not carry into
        // later tests.
        krel_platform::JavaRuntimeSearchForTesting::reset();
        TempDirectoryTest::TearDown();
    }

    // A complete runtime home below jvm/: a release file naming the version and a VM library.
    void installRuntime(const std::string& name, const std::string& version) {
        writeBytes("jvm/" + name + "/release",
                   "IMPLEMENTOR=\"Test\"\nJAVA_VERSION=\"" + version + "\"\nOS_NAME=\"Linux\"\n");
        writeBytes("jvm/" + name + "/lib/server/libjvm.so", "not a library");
    }

    // The expected home in the form the search reports it: the canonical path, with symlinks
    // resolved, as wide text. canonical throws if the directory does not exist.
    std::wstring home(const std::string& name) const {
        return krel_platform::utf8ToWide(
            std::filesystem::canonical(native("jvm/" + name)).string());
    }

    // Keeps only the version texts, in their given order, so a test can compare a whole listing in
    // one check.
    static std::vector<std::wstring> versions(const std::vector<JavaRuntime>& runtimes) {
        std::vector<std::wstring> texts;
        for (const JavaRuntime& runtime : runtimes) {
            texts.push_back(runtime.version);
        }
        return texts;
    }
};

TEST_F(JavaRuntimesTest, ACompleteHomeIsListedWithItsVersionHomeAndLibrary) {
    installRuntime("jdk-17", "17.0.15");
    const std::vector<JavaRuntime> runtimes = krel_platform::findInstalledJavaRuntimes();
    ASSERT_EQ(runtimes.size(), 1u);
    EXPECT_EQ(runtimes[0].version, L"17.0.15");
    EXPECT_EQ(runtimes[0].javaHome, home("jdk-17"));
    EXPECT_EQ(runtimes[0].runtimeLib, home("jdk-17") + L"/lib/server/libjvm.so");
}

// The order is by text, not by number: "1.8.0_402" comes before "17.0.15" because '.' sorts before
// '7'. The homes are named c, a, b and installed out of order, so directory order cannot produce
// the expected result.
TEST_F(JavaRuntimesTest, RuntimesAreSortedByVersionText) {
    installRuntime("c", "25.0.3");
    installRuntime("a", "17.0.15");
    installRuntime("b", "1.8.0_402");
    EXPECT_EQ(versions(krel_platform::findInstalledJavaRuntimes()),
              (std::vector<std::wstring>{L"1.8.0_402", L"17.0.15", L"25.0.3"}));
}

TEST_F(JavaRuntimesTest, AHomeReachedTwiceIsListedOnce) {
    installRuntime("java-17", "17.0.15");
    // The symlink java-1.17 leads to the same home, so both entries resolve to one canonical path,
    // which is listed once.
    std::filesystem::create_directory_symlink(native("jvm/java-17"), native("jvm/java-1.17"));
    const std::vector<JavaRuntime> runtimes = krel_platform::findInstalledJavaRuntimes();
    ASSERT_EQ(runtimes.size(), 1u);
    EXPECT_EQ(runtimes[0].javaHome, home("java-17"));
}

// Each of the other entries lacks one thing a home needs: a library, a release file, a
// JAVA_VERSION line, being a directory, or a target that exists.
TEST_F(JavaRuntimesTest, IncompleteHomesAreSkipped) {
    installRuntime("complete", "17.0.15");
    writeBytes("jvm/no-library/release", "JAVA_VERSION=\"11.0.2\"\n");
    writeBytes("jvm/no-release/lib/server/libjvm.so", "x");
    writeBytes("jvm/no-version/release", "IMPLEMENTOR=\"Test\"\n");
    writeBytes("jvm/no-version/lib/server/libjvm.so", "x");
    writeBytes("jvm/a-file", "x");
    std::filesystem::create_directory_symlink(native("jvm/gone"), native("jvm/dangling"));
    EXPECT_EQ(versions(krel_platform::findInstalledJavaRuntimes()),
              (std::vector<std::wstring>{L"17.0.15"}));
}

// The first call searches a jvm directory that was never made. The second call searches no
// directories at all.
TEST_F(JavaRuntimesTest, AnEmptyOrMissingDirectoryListsNothing) {
    EXPECT_TRUE(krel_platform::findInstalledJavaRuntimes().empty());
    krel_platform::JavaRuntimeSearchForTesting::setDirectories({});
    EXPECT_TRUE(krel_platform::findInstalledJavaRuntimes().empty());
}

} // namespace

namespace {

// With nothing to find, loading must throw a KrelException, and the debug output must name the
// searched directory and both JAVA_HOME and java on PATH.
TEST_F(JavaRuntimesTest, NoRuntimeFoundIsSaidWithWhereTheSearchLookedAndWhatToSet) {
    krel_test::DebugOutputCapture output;
    try {
        krel_std::JVM::loadJVM(L"17", {});
        ADD_FAILURE() << "a VM was loaded without a runtime";
    } catch (const krel_std::KrelException&) {
    }
    const std::wstring said = output.all();
    EXPECT_NE(said.find(L"no Java VM found"), std::wstring::npos) << said;
    EXPECT_NE(said.find(krel_platform::utf8ToWide(native("jvm").string())), std::wstring::npos)
        << said;
    EXPECT_NE(said.find(L"JAVA_HOME"), std::wstring::npos) << said;
    EXPECT_NE(said.find(L"java on PATH"), std::wstring::npos) << said;
}

} // namespace
