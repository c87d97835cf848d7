/*
 * Checks how KrelLibrary finds, loads and unloads a shared object, either by a name searched along
 * the Ext_Library_Path property or the LIB variable with ".so" appended, or by an exact File. Each
 * test starts with the property empty and LIB removed, so only the directories a test names are
 * searched. failureOf catches the failures, which are compared by exception type, message prefix,
 * error number or nested cause. One test records the static log to see the load and unload
 * messages.
 */
#include "library/KrelLibrary.h"

#include <boost/shared_ptr.hpp>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelUnknownException.h"
#include "file/File.h"
#include "log/DebugFileFilter.h"
#include "log/LogTestSupport.h"
#include "platform/Utf16.h"
#include "platform/WinLibrary.h"
#include "support/LogProbeClasses.h"
#include "support/RecordingLogTest.h"
#include "support/TempDirectory.h"
#include "system/KrelSystem.h"

using krel_platform::utf8ToWide;
using krel_std::File;
using krel_std::KrelIllegalArgumentException;
using krel_std::KrelLibrary;
using krel_std::KrelSystem;
using krel_std::KrelUnknownException;

namespace {

// The helper module the tests load; it is found as krel_test_module.so in the helpers directory
// and exports krelTestModuleAnswer.
const std::wstring MODULE_NAME = L"krel_test_module";

// Each test searches with its own property and LIB, and finds the static log as the load hook
// leaves it.
class KrelLibraryTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        // The log is reset before any library is made, so a load logs into the state the load hook
        // leaves and not into one an earlier test set up.
        krel_std_internal::StaticLogForTesting::reset();
        // LIB is saved together with whether it was set at all, then removed, so a search never
        // reaches directories from the environment running the tests.
        const char* lib = std::getenv("LIB");
        savedLib = lib != nullptr ? lib : "";
        hadLib = lib != nullptr;
        unsetenv("LIB");
        setSearchProperty(L"");
    }

    void TearDown() override {
        // The property is cleared before LIB is handled; LIB is written back only when it existed
        // before SetUp.
        setSearchProperty(L"");
        if (hadLib) {
            setenv("LIB", savedLib.c_str(), 1);
        }
        krel_std_internal::StaticLogForTesting::reset();
        TempDirectoryTest::TearDown();
    }

    static void setSearchProperty(const std::wstring& value) {
        KrelSystem::getInstance().setProperty(L"Ext_Library_Path", value);
    }

    // The directory of the built test helpers, as a wide path for comparing with getPath.
    static std::wstring helpers() { return utf8ToWide(krel_test::helpersDirectory()); }

    // A file under the temporary directory that has a library's name but is no library.
    std::wstring writeBrokenLibrary(const std::string& name) {
        // The file holds text that no loader accepts as a shared object; the temporary directory
        // that holds it is returned, for use as a search directory.
        writeBytes(name + ".so", "not a shared object at all");
        return path();
    }

    // Runs call and returns a copy of the E it threw, or null when it returned normally; an
    // exception of another type is not caught and fails the test.
    template <typename E, typename Call> static std::unique_ptr<E> failureOf(Call call) {
        try {
            call();
        } catch (const E& e) {
            return std::unique_ptr<E>(new E(e));
        }
        return nullptr;
    }

    std::string savedLib;
    bool hadLib = false;
};

TEST_F(KrelLibraryTest, NameIsFoundAlongTheSystemPropertyWithSuffixAppended) {
    // The property holds a directory that does not exist, an entry with stray colons and an empty
    // entry after the last separator; the search passes over them and finds the module in the
    // helpers directory with ".so" appended.
    setSearchProperty(L"/no/such/dir::;" + helpers() + L";");
    KrelLibrary library(MODULE_NAME);
    EXPECT_EQ(helpers() + L"/krel_test_module.so", library.getPath());
    EXPECT_EQ(L"KrelLibrary{path='" + library.getPath() + L"'}", library.toString());
}

TEST_F(KrelLibraryTest, ExportedSymbolIsCallableAndAMissingOneIsRefused) {
    setSearchProperty(helpers());
    KrelLibrary library(MODULE_NAME);
    // The symbol is cast to the function type given as the template argument and called through
    // it.
    const auto answer = library.getSymbol<int (*)()>(L"krelTestModuleAnswer");
    EXPECT_EQ(42, answer());
    const auto failure = failureOf<KrelIllegalArgumentException>(
        [&library] { library.getSymbol<void (*)()>(L"noSuchSymbol"); });
    ASSERT_NE(nullptr, failure);
    EXPECT_EQ(L"Symbol not found <noSuchSymbol>", failure->getMessage());
}

// The message quotes the name as given, krel_absent, without the ".so" the search appended.
TEST_F(KrelLibraryTest, NameFoundNowhereIsIllegalArgumentWithoutTheSuffix) {
    const auto failure =
        failureOf<KrelIllegalArgumentException>([] { KrelLibrary library(L"krel_absent"); });
    ASSERT_NE(nullptr, failure);
    EXPECT_EQ(L"Unable to locate library <krel_absent>", failure->getMessage());
}

// The broken file is the only candidate of the property, so its load error comes out directly as
// KrelUnknownException. The message starts with the full candidate path, and the error number is
// ERROR_BAD_EXE_FORMAT.
TEST_F(KrelLibraryTest, UnloadableCandidateOfThePropertyFailsAtOnce) {
    const std::wstring directory = writeBrokenLibrary("broken");
    setSearchProperty(directory);
    const auto failure = failureOf<KrelUnknownException>([] { KrelLibrary library(L"broken"); });
    ASSERT_NE(nullptr, failure);
    EXPECT_EQ(
        0u, failure->getMessage().find(L"Unable to open library <" + directory + L"/broken.so>: "))
        << failure->getMessage();
    EXPECT_EQ(ERROR_BAD_EXE_FORMAT, failure->getErrNum());
}

TEST_F(KrelLibraryTest, UnloadableCandidateOfLibBecomesTheCauseOfTheFinalFailure) {
    // LIB names the temporary directory itself. A broken candidate found there becomes the nested
    // cause of a KrelUnknownException whose own message says the name could not be located.
    setenv("LIB", native("").string().c_str(), 1);
    writeBrokenLibrary("broken");
    const auto failure = failureOf<KrelUnknownException>([] { KrelLibrary library(L"broken"); });
    ASSERT_NE(nullptr, failure);
    const std::unique_ptr<krel_std::KrelException> cause(failure->getNestedException());
    ASSERT_NE(nullptr, cause);
    EXPECT_EQ(0u, cause->getMessage().find(L"Unable to open library <"));
    EXPECT_EQ(0u, failure->getMessage().find(L"Unable to locate library <broken>: "));
}

TEST_F(KrelLibraryTest, LaterDirectoryLoadsAfterAnUnloadableOne) {
    // A broken krel_test_module.so in the first directory does not end the search; the real module
    // in the later helpers directory is loaded.
    const std::wstring directory = writeBrokenLibrary("krel_test_module");
    setSearchProperty(directory + L";" + helpers());
    KrelLibrary library(MODULE_NAME);
    EXPECT_EQ(helpers() + L"/krel_test_module.so", library.getPath());
}

TEST_F(KrelLibraryTest, FileIsLoadedExactlyAndAMissingOneIsRefused) {
    // A File is loaded at exactly its path, with no search and no suffix added.
    KrelLibrary library(File(helpers() + L"/krel_test_module.so"));
    EXPECT_EQ(helpers() + L"/krel_test_module.so", library.getPath());

    const File missing(path("absent.so"));
    const auto failure =
        failureOf<KrelIllegalArgumentException>([&missing] { KrelLibrary absent(missing); });
    ASSERT_NE(nullptr, failure);
    EXPECT_EQ(L"Library file does not exist <" + missing.toString() + L">", failure->getMessage());
}

TEST_F(KrelLibraryTest, LoadAndUnloadAreLogged) {
    // The recorder is made after SetUp's reset, so it holds only what this library logs. The inner
    // block ends the library's life, so the unload is logged before the events are counted.
    const krel_test::RecordingLog log;
    setSearchProperty(helpers());
    std::wstring loadedPath;
    {
        KrelLibrary library(MODULE_NAME);
        loadedPath = library.getPath();
    }
    ASSERT_EQ(2u, log.appender->events.size());
    EXPECT_EQ(L"Loaded shared library <" + loadedPath + L">.", log.appender->events[0].message);
    EXPECT_EQ(L"Unloaded shared library <" + loadedPath + L">.", log.appender->events[1].message);
}

} // namespace
