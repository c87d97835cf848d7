/*
 * Tests the KrelStd helpers: GetOption option parsing, the library and application directory
 * settings, path splitting, trimming, printf-style formatting into SWString, buffer dumps, error
 * texts and line reading. GetOption keeps its index in process-wide state, and the directory
 * settings are process-wide too. Those tests therefore run each scenario in a child process
 * through EXPECT_SCENARIO and report a failure as text. The other tests call the helpers directly
 * and compare against literal texts, and the OlderLines fixture gives each test a fresh temporary
 * file.
 */
#include "base/KrelStdUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "platform/WinBase.h"

using KrelStd::SWString;

namespace {

// Runs a scenario in a child process and ends it: with 0 when the scenario answers the empty
// text, else with 1 after printing what went wrong. The option index and the directory
// settings are process-wide and never reset, so each scenario gets a fresh copy of them.
[[noreturn]] void exitWithScenario(const std::function<std::string()>& scenario) {
    const std::string failure = scenario();
    if (!failure.empty()) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        std::exit(1);
    }
    std::exit(0);
}

// The scenario runs in a child process. The empty pattern matches any output, so only exit code 0
// decides, and a failure text printed to stderr shows in the report.
#define EXPECT_SCENARIO(...)                                                                       \
    EXPECT_EXIT(exitWithScenario(__VA_ARGS__), ::testing::ExitedWithCode(0), "")

// A command line whose texts GetOption may point into.
class CommandLine {
public:
    CommandLine(std::initializer_list<const wchar_t*> arguments) {
        for (const wchar_t* argument : arguments) {
            texts.emplace_back(argument);
        }
        // Pointers are taken only after all strings are stored, because adding to texts may move
        // the strings and leave earlier pointers dangling.
        for (std::wstring& text : texts) {
            pointers.push_back(&text[0]);
        }
    }
    // The pointer array has no trailing null entry, so argc alone bounds it.
    int argc() const { return static_cast<int>(pointers.size()); }
    wchar_t** argv() { return pointers.data(); }

private:
    std::vector<std::wstring> texts;
    std::vector<wchar_t*> pointers;
};

// One GetOption call written as "<result>:<optarg or (null)>".
std::wstring nextOption(CommandLine& line, const wchar_t* options) {
    // GetOption takes a non-const option string, so the literal is first copied into a writable
    // buffer.
    std::wstring optstring(options);
    wchar_t* optarg = nullptr;
    const int result = KrelStd::GetOption(line.argc(), line.argv(), &optstring[0], &optarg);
    return std::to_wstring(result) + L":" + (optarg != nullptr ? optarg : L"(null)");
}

std::string expectSequence(CommandLine& line, const wchar_t* options,
                           const std::vector<std::wstring>& expected) {
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::wstring got = nextOption(line, options);
        if (got != expected[i]) {
            // The wide text is narrowed one character at a time, which is exact only for ASCII.
            return "call " + std::to_string(i + 1) + " gave " + std::string(got.begin(), got.end());
        }
    }
    return "";
}

// GetOption answers the option character as an int, so the expected texts start with its decimal
// code, such as 97 for a.
const std::wstring OPTION_A = std::to_wstring(L'a');
const std::wstring OPTION_B = std::to_wstring(L'b');
const std::wstring OPTION_O = std::to_wstring(L'o');

} // namespace

TEST(OlderOptions, OptionValueFromNextArgumentThenFlagThenEnd) {
    EXPECT_SCENARIO([] {
        CommandLine line{L"prog", L"-a", L"x", L"-b"};
        return expectSequence(line, L"a:b", {OPTION_A + L":x", OPTION_B + L":(null)", L"0:(null)"});
    });
}

TEST(OlderOptions, UnknownOptionAndPlainArgument) {
    EXPECT_SCENARIO([] {
        CommandLine line{L"prog", L"-z", L"plain", L"-"};
        // An unknown option and a lone dash both answer 65535 with optarg at the argument itself,
        // while a plain argument answers 1 with optarg at it.
        return expectSequence(line, L"ab", {L"65535:-z", L"1:plain", L"65535:-"});
    });
}

TEST(OlderOptions, SlashStartsAnOptionAndIsNoValue) {
    EXPECT_SCENARIO([] {
        CommandLine line{L"prog", L"-o", L"/a", L"/ofile"};
        // In "ao:" the o needs a value, but the next argument starts with a slash, so it is not
        // taken as one. The text attached in /ofile is taken.
        return expectSequence(
            line, L"ao:",
            {OPTION_O + L":(null)", OPTION_A + L":(null)", OPTION_O + L":file", L"0:(null)"});
    });
}

TEST(OlderOptions, IndexIsNeverResetBetweenPasses) {
    EXPECT_SCENARIO([] {
        CommandLine line{L"prog", L"-a", L"-b"};
        const std::string first =
            expectSequence(line, L"ab", {OPTION_A + L":(null)", OPTION_B + L":(null)"});
        if (!first.empty()) {
            return first;
        }
        // The end answers 0 and keeps advancing; a longer command line later starts beyond it.
        const std::string end = expectSequence(line, L"ab", {L"0:(null)", L"0:(null)"});
        // Tracing the index: the first pass leaves it at 3, past -b. Each end call answers 0 and
        // still moves it on, to 4 and then 5, so the longer line is read from argv[5], its -b.
        CommandLine longer{L"prog", L"-a", L"-a", L"-a", L"-a", L"-b"};
        return end.empty() ? expectSequence(longer, L"ab", {OPTION_B + L":(null)", L"0:(null)"})
                           : end;
    });
}

TEST(OlderDirectories, LibraryDirectoryStartsAtParentAndKeepsWhatIsSet) {
    EXPECT_SCENARIO([] {
        if (KrelStd::GetKrelDir() != L".." || !KrelStd::GetAppSubDir().empty()) {
            return std::string("unexpected defaults");
        }
        // The separator given with the directory is the one Append uses, so adding lib yields
        // /opt/krel/lib.
        KrelStd::SetKrelDir(KrelStd::SFilePath(std::wstring(L"/opt/krel"), L'/'));
        KrelStd::SetAppSubDir(SWString(L"app"));
        KrelStd::SFilePath dir = KrelStd::GetKrelDir();
        dir.Append(std::wstring(L"lib"));
        return dir == L"/opt/krel/lib" && KrelStd::GetAppSubDir() == L"app"
                   ? std::string()
                   : std::string("settings not kept");
    });
}

TEST(OlderPathParts, DirNameAndBaseNameSplitAtTheLaterSeparator) {
    wchar_t wide[64];
    // The last separator of either kind decides the split. Without any separator the directory is
    // ".", and an empty path has the base name ".".
    KrelStd::DirName(wide, L"C:\\dir/sub\\file.txt");
    EXPECT_STREQ(wide, L"C:\\dir/sub");
    KrelStd::BaseName(wide, L"C:\\dir\\sub/file.txt");
    EXPECT_STREQ(wide, L"file.txt");
    KrelStd::DirName(wide, L"file");
    EXPECT_STREQ(wide, L".");
    KrelStd::BaseName(wide, L"");
    EXPECT_STREQ(wide, L".");
}

TEST(OlderPathParts, NarrowFormsWriteAnsiText) {
    char narrow[64];
    // The byte E9 passes through unchanged because the narrow forms read and write ANSI text.
    KrelStd::DirName(narrow, "/tmp/caf\xE9/x");
    EXPECT_STREQ(narrow, "/tmp/caf\xE9");
    KrelStd::BaseName(narrow, "d\\caf\xE9");
    EXPECT_STREQ(narrow, "caf\xE9");
}

TEST(OlderTrim, CharacterArraysLoseTrailingBlanksOnly) {
    char narrow[] = "  text \t\r\n";
    // Only trailing blanks go, tabs, CR, LF and the ideographic space U+3000 among them. Leading
    // spaces stay, and a text of blanks only becomes empty.
    KrelStd::TrimString(narrow);
    EXPECT_STREQ(narrow, "  text");
    wchar_t wide[] = L" text\u3000 ";
    KrelStd::TrimString(wide);
    EXPECT_STREQ(wide, L" text");
    wchar_t blanks[] = L" \t ";
    KrelStd::TrimString(blanks);
    EXPECT_STREQ(blanks, L"");
}

TEST(OlderTrim, WideStringLosesBlanksAtBothEnds) {
    SWString text(L"  both  ");
    KrelStd::TrimString(text);
    EXPECT_EQ(text, L"both");
}

TEST(OlderFormat, NarrowFormatsFollowTheWindowsRules) {
    // In a narrow format %s is narrow, %S and %ls wide; the result is read as ANSI text.
    EXPECT_EQ(KrelStd::sprintfString("%s|%S|%ls|%I64d", "caf\xE9", L"\u20AC", L"w", 12LL),
              L"caf\u00E9|\u20AC|w|12");
    SWString text(L"<");
    KrelStd::sprintfStringAppend(text, "%04d>", 7);
    EXPECT_EQ(text, L"<0007>");
}

TEST(OlderFormat, NarrowRefusedFormatLeavesTheTextAsItWas) {
    SWString text(L"kept");
    // %n is refused, and the append then leaves the text untouched. An unknown conversion such as
    // %y gives empty text.
    KrelStd::sprintfStringAppend(text, "bad %n", nullptr);
    EXPECT_EQ(text, L"kept");
    EXPECT_EQ(KrelStd::sprintfString("%y"), L"");
}

TEST(OlderFormat, LongTextsGrowBeyondTheFirstRoom) {
    const std::string longText(1000, 'x');
    // The 1001 characters exceed the first room, so the result shows that the buffer grows rather
    // than truncates.
    EXPECT_EQ(KrelStd::sprintfString("%s.", longText.c_str()).size(), 1001u);
}

TEST(OlderDump, NarrowDumpInHexadecimal) {
    // The third argument is the number base. 16 and 8 give hexadecimal and octal without leading
    // zeros, while 3 gives decimal, as 10 does below. Bytes that are not printable appear as dots
    // in the quoted part.
    EXPECT_EQ(KrelStd::BufferDump("AB\x01", 3, 16), L"41 42 1 \"AB.\"");
    EXPECT_EQ(KrelStd::BufferDump("\xFF\x08", 2, 8), L"377 10 \"..\"");
    EXPECT_EQ(KrelStd::BufferDump("\xFF", 1, 3), L"255 \".\"");
}

TEST(OlderDump, WideDumpHasTwoMoreBlanksBeforeTheQuote) {
    EXPECT_EQ(KrelStd::BufferDump(L"AB\x01", 3, 16), L"41 42 1   \"AB.\"");
    EXPECT_EQ(KrelStd::BufferDump(L"\u00E9", 1, 10), L"233   \"\u00E9\"");
}

TEST(OlderDump, EmptyBufferGivesTwoQuotes) {
    EXPECT_EQ(KrelStd::BufferDump("x", 0, 16), L"\"\"");
    // A zero length gives just the quotes. A negative length gives no bytes either, and the wide
    // form still adds its two blanks.
    EXPECT_EQ(KrelStd::BufferDump(L"x", -1, 16), L"  \"\"");
}

TEST(OlderErrorTexts, SmallCodesAreZeroFilled) {
    // Codes are zero-filled to four digits, so 5 gives 0005. Longer codes and negative ones are
    // written as they are.
    EXPECT_EQ(KrelStd::printErr(5, L"ERR"), L"ERR0005");
    EXPECT_EQ(KrelStd::printErr(12345, L"ERR"), L"ERR12345");
    EXPECT_EQ(KrelStd::printErr(-1, L"ERR"), L"ERR-1");
    EXPECT_EQ(KrelStd::Num2Str(-9000000000L), L"-9000000000");
}

TEST(OlderErrorTexts, LastErrorTextIsTheTrimmedSystemMessage) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    // The expected text ends at the full stop, so the system message comes back without a trailing
    // line break.
    const SWString text = KrelStd::printLastErr();
    EXPECT_EQ(text, L"The system cannot find the file specified.");
}

class OlderLines : public ::testing::Test {
protected:
    // Each test gets its own anonymous temporary file, closed again in TearDown.
    void SetUp() override { stream = std::tmpfile(); }
    void TearDown() override { std::fclose(stream); }

    void write(const std::string& bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), stream);
        // Rewinding after the write lets the next read start at the first byte.
        std::rewind(stream);
    }

    FILE* stream = nullptr;
};

TEST_F(OlderLines, LongLineComesWholeInOneCall) {
    const std::string line(300, 'q');
    write(line + "\nnext");
    SWString read;
    // The 300-character line comes back whole, with its line break, in one call. The last line has
    // no break, and at the end the call answers 0 and empties the text.
    EXPECT_EQ(KrelStd::SWSfgets(read, stream), 1);
    EXPECT_EQ(read, SWString((line + "\n").c_str(), KrelStd::CT_ANSI, 0));
    EXPECT_EQ(KrelStd::SWSfgets(read, stream), 1);
    EXPECT_EQ(read, L"next");
    EXPECT_EQ(KrelStd::SWSfgets(read, stream), 0);
    EXPECT_EQ(read, L"");
}

TEST_F(OlderLines, LineIsReadAsAnsiText) {
    write("caf\xE9\r\n");
    SWString read;
    EXPECT_EQ(KrelStd::SWSfgets(read, stream), 1);
    // E9 is read as ANSI and becomes U+00E9, and CR LF is kept.
    EXPECT_EQ(read, L"caf\u00E9\r\n");
}
