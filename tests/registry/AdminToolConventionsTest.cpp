// krel-admin as a command-line tool: help and version, exit codes, causes said in plain words
// with what to fix, JSON output a parser accepts, and the event log listed in constant memory.

#include "RegistryTestSupport.h"
#include "platform/WinEventLog.h"

namespace {

// Adds helpers that check JSON with an outside parser, fill the event log with records, and
// measure the tool's peak memory.
class AdminToolConventionsTest : public RegistryTest {
protected:
    // True when python3's JSON parser accepts the text as one document.
    bool isJson(const std::string& text) const {
        // The file lives under the test's temporary root. Any nonzero exit from python3, including
        // python3 not being found, counts as "not JSON".
        const std::string path = (root / "output.json").string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before python3 reads it.
        std::ofstream(path) << text;
        return std::system(("python3 -m json.tool " + path + " >/dev/null 2>&1").c_str()) == 0;
    }

    void reportEvents(const wchar_t* sourceName, int count) {
        const HANDLE source = RegisterEventSourceW(nullptr, sourceName);
        // The single insertion string holds a quote, a backslash and a tab, all of which any JSON
        // output has to escape.
        LPCWSTR strings[] = {L"a record \"quoted\" with a \\ and a tab\t"};
        for (int i = 0; i < count; ++i) {
            // Category 1 and event ID i, so the records written by one call differ from each
            // other.
            ASSERT_TRUE(ReportEventW(source, EVENTLOG_WARNING_TYPE, 1, static_cast<DWORD>(i),
                                     nullptr, 1, 0, strings, nullptr));
        }
        DeregisterEventSource(source);
    }

    // The most memory krel-admin held while it ran with these arguments, in KiB.
    static long peakKibOf(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{KREL_ADMIN_TOOL};
        command.insert(command.end(), arguments.begin(), arguments.end());
        krel_test::HelperOptions options;
        // Output is thrown away so that only memory is measured. The run must still exit 0.
        options.outputFile = "/dev/null";
        krel_test::HelperProcess tool(command, options);
        EXPECT_EQ(tool.finish(TOOL_PATIENCE), 0);
        return tool.peakKib();
    }
};

TEST_F(AdminToolConventionsTest, HelpGoesToStandardOutputAndVersionNamesTheLibrary) {
    std::string output;
    EXPECT_EQ(runTool({"--help"}, &output), 0);
    EXPECT_NE(output.find("query-service"), std::string::npos);
    EXPECT_EQ(runTool({"help"}, &output), 0);
    EXPECT_EQ(runTool({"--version"}, &output), 0);
    // The whole version line is compared exactly, trailing newline included.
    EXPECT_EQ(output, "krel-admin (KrelStd) " KREL_VERSION_TEXT "\n");
}

TEST_F(AdminToolConventionsTest, WrongUsageExitsTwoAndRefusalsExitOne) {
    std::string output;
    std::string errors;
    // Usage errors exit 2: an unknown command, a missing argument, or a tail of 0. A refused
    // operation, such as reading a missing key, exits 1, and its message carries the system error
    // code in parentheses.
    EXPECT_EQ(runToolWithErrors({"no-such-command"}, output, errors), 2);
    EXPECT_NE(errors.find("--help"), std::string::npos);
    EXPECT_EQ(runToolWithErrors({"list"}, output, errors), 2);
    EXPECT_EQ(runToolWithErrors({"eventlog", "--tail", "0"}, output, errors), 2);
    EXPECT_EQ(runToolWithErrors({"read", "HKCU\\Software\\Missing", "v"}, output, errors), 1);
    EXPECT_EQ(errors, "krel-admin: HKCU\\Software\\Missing v: no such key (2)\n");
}

TEST_F(AdminToolConventionsTest, AKeyPathWrittenWithSlashesIsToldToUseBackslashes) {
    std::string output;
    std::string errors;
    // A path written only with slashes is treated as a usage error and exits 2 with a hint. A path
    // that has backslashes but also a stray slash is looked up, is not found (exit 1), and gets
    // the same hint after the cause.
    EXPECT_EQ(runToolWithErrors({"list", "HKCU/Software/App"}, output, errors), 2);
    EXPECT_NE(errors.find("key paths use '\\'"), std::string::npos) << errors;
    EXPECT_EQ(runToolWithErrors({"list", "HKCU\\Software/App"}, output, errors), 1);
    EXPECT_NE(errors.find("no such key (2); key paths use '\\'"), std::string::npos) << errors;
}

TEST_F(AdminToolConventionsTest, AServiceNameNoServiceCanHaveIsNamedAsSuch) {
    std::string output;
    std::string errors;
    // 300 characters is over the 256-character limit named in the message, so creating the service
    // is refused with exit 1.
    EXPECT_EQ(
        runToolWithErrors({"create-service", std::string(300, 's'), "/bin/true"}, output, errors),
        1);
    EXPECT_NE(errors.find("longer than 256 characters (123)"), std::string::npos) << errors;
    EXPECT_EQ(runToolWithErrors({"query-service", "a/b"}, output, errors), 1);
    EXPECT_NE(errors.find("'/' is not allowed in a service name"), std::string::npos) << errors;
}

TEST_F(AdminToolConventionsTest, AStartWhoseProgramIsMissingNamesTheProgram) {
    std::string output;
    std::string errors;
    const std::string program = (root / "no-such-program").string();
    // Creating a service whose program is missing succeeds. The failure only shows up at start,
    // where the message must name the program's path.
    ASSERT_EQ(runTool({"create-service", "Missing", program}), 0);
    EXPECT_EQ(runToolWithErrors({"start-service", "Missing"}, output, errors), 1);
    EXPECT_NE(errors.find("its program was not found: " + program + " (2)"), std::string::npos)
        << errors;
}

TEST_F(AdminToolConventionsTest, AFailedWriteOfItsOwnOutputIsAFailure) {
    ASSERT_EQ(runTool({"write", "HKCU\\Software\\Out", "v", "REG_SZ", "x"}), 0);
    // Every write to /dev/full fails, so the listing itself works but printing it does not, and
    // the tool must still exit 1. std::system returns a wait status, hence the WIFEXITED and
    // WEXITSTATUS checks.
    const int status = std::system(
        (std::string(KREL_ADMIN_TOOL) + " list 'HKCU\\Software\\Out' >/dev/full 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST_F(AdminToolConventionsTest, JsonOutputIsOneValidDocumentWhateverTheStoredText) {
    // The stored text mixes a quote, a backslash, a control character, a tab and non-ASCII bytes,
    // which a JSON writer must escape or carry through unchanged.
    ASSERT_EQ(runTool({"write", "HKCU\\Software\\Json", "text", "REG_SZ", "q\"b\\s\x1b\t\xc3\xa9"}),
              0);
    ASSERT_EQ(runTool({"write", "HKCU\\Software\\Json", "list", "REG_MULTI_SZ", "a\\0b"}), 0);
    ASSERT_EQ(runTool({"write", "HKCU\\Software\\Json", "n", "REG_QWORD", "0x1234567890"}), 0);
    ASSERT_EQ(runTool({"write", "HKCU\\Software\\Json\\Sub\"key", "b", "REG_BINARY", "00ff"}), 0);
    reportEvents(L"Json\"Source", 3);
    std::string output;
    ASSERT_EQ(runTool({"list", "HKCU\\Software\\Json", "--json"}, &output), 0);
    EXPECT_TRUE(isJson(output)) << output;
    // 0x1234567890 is 18 × 2^32 + 0x34567890 = 77309411328 + 878082192 = 78187493520, so the QWORD
    // must be printed as a plain decimal JSON number.
    EXPECT_NE(output.find("\"data\": 78187493520"), std::string::npos) << output;
    ASSERT_EQ(runTool({"read", "--json", "HKCU\\Software\\Json", "text"}, &output), 0);
    EXPECT_TRUE(isJson(output)) << output;
    ASSERT_EQ(runTool({"eventlog", "--json"}, &output), 0);
    EXPECT_TRUE(isJson(output)) << output;
    ASSERT_EQ(runTool({"eventlog", "--json", "--source", "none"}, &output), 0);
    // A selection with no records still gives one valid document: an empty array.
    EXPECT_EQ(output, "[]\n");
    ASSERT_EQ(runTool({"create-service", "JsonService", "/bin/true"}), 0);
    ASSERT_EQ(runTool({"query-service", "JsonService", "--json"}, &output), 0);
    EXPECT_TRUE(isJson(output)) << output;
}

TEST_F(AdminToolConventionsTest, TailShowsTheLastRecordsOfTheSelection) {
    reportEvents(L"Tailed", 5);
    reportEvents(L"Other", 2);
    std::string output;
    ASSERT_EQ(runTool({"eventlog", "--source", "Tailed", "--tail", "2"}, &output), 0);
    // Tailed writes records 1 to 5 and Other writes 6 and 7. With the source filter, the last two
    // are 4 and 5, so the tail applies to the filtered records and not to the whole log. Asking
    // for 50 of 7 records gives them all, starting at 1.
    EXPECT_EQ(output.find("Record: 4\n"), 0u) << output;
    EXPECT_NE(output.find("Record: 5\n"), std::string::npos);
    EXPECT_EQ(output.find("Record: 3\n"), std::string::npos);
    ASSERT_EQ(runTool({"eventlog", "--tail", "50"}, &output), 0);
    EXPECT_EQ(output.find("Record: 1\n"), 0u);
}

TEST_F(AdminToolConventionsTest, ListingTheEventLogTakesMemoryIndependentOfItsLength) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine, so the peak grows "
                    "with every record read";
#endif
    reportEvents(L"Short", 1000);
    const long shortPeak = peakKibOf({"eventlog"});
    reportEvents(L"Long", 20000);
    const long longPeak = peakKibOf({"eventlog"});
    // Held whole, 21 000 records take some 10 MiB more than 1 000.
    EXPECT_LT(longPeak - shortPeak, 3 * 1024) << shortPeak << " KiB, then " << longPeak << " KiB";
}

TEST_F(AdminToolConventionsTest, ARefusedAccessNamesTheHiveDirectory) {
    // Running the tool as another account needs root.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run krel-admin as another account";
    }
    ASSERT_EQ(runTool({"write", "HKLM\\Software\\Owned", "v", "REG_SZ", "x"}), 0);
    krel_test::HelperOptions options;
    options.asNobody = true;
    options.outputFile = "/dev/null";
    // Standard error goes to a pipe, so unread() can return the tool's messages.
    options.errorsToPipe = true;
    krel_test::HelperProcess tool(
        {KREL_ADMIN_TOOL, "write", "HKLM\\Software\\Owned", "v", "REG_SZ", "y"}, options);
    EXPECT_EQ(tool.finish(TOOL_PATIENCE), 1);
    const std::string errors = tool.unread();
    EXPECT_NE(errors.find("access denied (5); the hive is in " + root.string()), std::string::npos)
        << errors;
    // The refusal names both the hive directory and the variable that moves it.
    EXPECT_NE(errors.find("KREL_REGISTRY_DIR"), std::string::npos);
}

} // namespace
