/*
 * Tests a printf-style engine, reached through krel_platform::formatAppendV for wide and narrow
 * targets, and the counted formatters _snprintf and _snwprintf, against literal expectations and
 * against the host snprintf. Variadic helpers pack arguments into a va_list; wideFormat and
 * narrowFormat turn a refused format into "<refused>" so a test compares one string. Boundary
 * tests put texts at shifting offsets and against an unreadable page to catch reads past a
 * terminator. Memory tests run checks in a child process with a capped address space. The
 * file-level mismatches vector is filled by compareWithHost and cleared by each host-comparison
 * test before its sweep.
 */
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "platform/WinCrt.h"
#include "platform/text/Windows1252.h"
#include "support/AddressSpaceLimit.h"

namespace {

// The result starts empty, so on success it holds exactly what the engine appended.
std::wstring wideFormat(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::wstring text;
    const bool formatted = krel_platform::formatAppendV(text, format, arguments);
    va_end(arguments);
    return formatted ? text : L"<refused>";
}

std::string narrowFormat(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::string text;
    const bool formatted = krel_platform::formatAppendV(text, format, arguments);
    va_end(arguments);
    return formatted ? text : "<refused>";
}

// Unlike the two helpers above, this keeps the caller's target and its earlier content, which lets
// tests check what a refusal leaves behind and pass the target as its own argument.
bool appendTo(std::wstring& target, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const bool formatted = krel_platform::formatAppendV(target, format, arguments);
    va_end(arguments);
    return formatted;
}

// Formats twice from the same argument list: the engine must not consume the caller's list.
std::wstring formatTwice(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::wstring text;
    krel_platform::formatAppendV(text, format, arguments);
    text += L"|";
    // The same va_list is handed over a second time; had the first call read it with va_arg
    // directly, this pass would read beyond the arguments, and the test expects "5-x|5-x".
    krel_platform::formatAppendV(text, format, arguments);
    va_end(arguments);
    return text;
}

// The host C library's text for one conversion of one value.
template <typename Value> std::string hostFormat(const std::string& format, Value value) {
    // With a null buffer and size 0, snprintf writes nothing and answers the length needed; the
    // string gets one more element for the terminator, which resize then drops.
    const int length = std::snprintf(nullptr, 0, format.c_str(), value);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(&text[0], text.size(), format.c_str(), value);
    text.resize(static_cast<size_t>(length));
    return text;
}

// Conversions in which the engine and the host disagree, as "format: ours | host's".
std::vector<std::string> mismatches;

template <typename Value> void compareWithHost(const std::string& format, Value value) {
    const std::string ours = narrowFormat(format.c_str(), value);
    const std::string host = hostFormat(format, value);
    // At most 10 mismatches are kept and each text is cut to 80 characters, because the
    // floating-point sweep produces texts of up to 17000 characters.
    if (ours != host && mismatches.size() < 10) {
        mismatches.push_back(format + ": " + ours.substr(0, 80) + " | " + host.substr(0, 80));
    }
}

// The empty set, each flag alone, zero-fill combined with each other flag, and all five flags
// together.
const char* const FLAG_SETS[] = {"", "-", "+", " ", "#", "0", "-0", "+0", " 0", "#0", "-+# 0"};

// Fits in an int width or precision (INT_MAX is 2147483647), but two such fields total 4000000000,
// beyond INT_MAX; as wchar_t text on this platform it would take 8 GB.
const int GIGA = 2000000000;

} // namespace

TEST(FormatEngine, WideFormatTakesWideStringsWithLowerCaseS) {
    // In a wide format %s, %ls and %ws all take wchar_t strings; the character outside the basic
    // plane is copied intact.
    EXPECT_EQ(wideFormat(L"%s-%ls-%ws", L"a", L"b\u00e9", L"\U0001F600"), L"a-b\u00e9-\U0001F600");
}

TEST(FormatEngine, WideFormatTakesCodePageZeroStringsWithUpperCaseS) {
    // %S and %hs take narrow strings and decode each byte: 0xE9 becomes U+00E9, 0x80 becomes
    // U+20AC and 0x81 passes through unchanged.
    EXPECT_EQ(wideFormat(L"%S-%hs", "caf\xe9", "\x80\x81"), L"caf\u00e9-\u20ac\u0081");
}

TEST(FormatEngine, NarrowFormatSwapsTheStringRoles) {
    // In a narrow format %s and %hs are narrow and %S and %ls wide; U+20AC encodes to 0x80, and
    // U+0100, which has no byte, becomes '?'.
    EXPECT_EQ(narrowFormat("%s-%S-%ls-%hs", "a", L"\u20ac", L"\u0100", "d"), "a-\x80-?-d");
}

TEST(FormatEngine, CharactersFollowTheStringRules) {
    // Character arguments go through the same mapping: narrow '\x9f' given to %hc becomes U+0178,
    // and in a narrow format %C encodes U+20AC to 0x80.
    EXPECT_EQ(wideFormat(L"%c%C%lc%hc", L'\u0101', 'x', L'y', '\x9f'), L"\u0101xy\u0178");
    EXPECT_EQ(narrowFormat("%c%C", 'a', L'\u20ac'), "a\x80");
}

TEST(FormatEngine, PointerIsUpperCaseHexWithAtLeastEightDigits) {
    // A short value is zero-filled to 8 digits, a longer one keeps all its digits, and a width
    // pads on the left with spaces.
    EXPECT_EQ(wideFormat(L"%p", reinterpret_cast<void*>(0xabcU)), L"00000ABC");
    EXPECT_EQ(wideFormat(L"%p", reinterpret_cast<void*>(0x12345abcdeULL)), L"12345ABCDE");
    EXPECT_EQ(wideFormat(L"[%10p]", reinterpret_cast<void*>(1)), L"[  00000001]");
}

TEST(FormatEngine, AlternatePointerHasTheUpperCasePrefixUnlessNull) {
    char buffer[32];
    // The answer 10 is the "0X" prefix plus 8 digits; the null pointer below gets no prefix.
    ASSERT_EQ(_snprintf(buffer, sizeof(buffer), "%#p", reinterpret_cast<void*>(0x39)), 10);
    EXPECT_STREQ(buffer, "0X00000039");
    EXPECT_EQ(wideFormat(L"[%#-12p]", reinterpret_cast<void*>(0xabcU)), L"[0X00000ABC  ]");
    EXPECT_EQ(wideFormat(L"%#p", nullptr), L"00000000");
}

TEST(FormatEngine, WindowsSizePrefixesSelectTheArgumentWidth) {
    // I64 selects a 64-bit argument and I32 a 32-bit one; 0xFF shifted left by 32 prints as
    // ff00000000.
    EXPECT_EQ(wideFormat(L"%I64d %I64u %I64x %I32d", INT64_MIN, UINT64_MAX, 0xFFULL << 32, -7),
              L"-9223372036854775808 18446744073709551615 ff00000000 -7");
    // long is 64 bits here; h narrows 70000 to a short (70000 - 65536 = 4464) and hh narrows 257
    // to 1.
    EXPECT_EQ(wideFormat(L"%ld %lu %zu %hd %hhu", LONG_MIN, ULONG_MAX, SIZE_MAX, 70000, 257),
              L"-9223372036854775808 18446744073709551615 18446744073709551615 4464 1");
}

TEST(FormatEngine, FlagsWidthAndPrecisionApply) {
    EXPECT_EQ(wideFormat(L"[%5d|%-5d|%05d|%+d|%#x]", 42, 42, 42, 42, 255),
              L"[   42|42   |00042|+42|0xff]");
    EXPECT_EQ(
        wideFormat(L"[%.3ls|%6ls|%-6hs|%.2f|%10.3e]", L"abcdef", L"ab", "cd", 3.14159, 1234.5),
        L"[abc|    ab|cd    |3.14| 1.234e+03]");
}

TEST(FormatEngine, StarTakesWidthAndPrecisionFromTheArguments) {
    // Traced: width 4 and 7 give "   7"; width 3 left-aligned "x" gives "x  "; precision 2 cuts
    // "abc" to "ab"; a negative star width of -3 means left-aligned width 3, giving "1  ".
    EXPECT_EQ(wideFormat(L"[%*d|%-*ls|%.*ls|%*d]", 4, 7, 3, L"x", 2, L"abc", -3, 1),
              L"[   7|x  |ab|1  ]");
}

TEST(FormatEngine, NullStringsPrintAsNull) {
    EXPECT_EQ(wideFormat(L"%ls %S", static_cast<const wchar_t*>(nullptr),
                         static_cast<const char*>(nullptr)),
              L"(null) (null)");
}

TEST(FormatEngine, PercentPercentIsOnePercentSign) {
    EXPECT_EQ(wideFormat(L"100%% of %d", 3), L"100% of 3");
}

TEST(FormatEngine, RefusesWritingThroughPercentN) {
    int written = 0;
    // %n makes the whole call refused, and the int behind the pointer keeps its 0.
    EXPECT_EQ(wideFormat(L"abc%n", &written), L"<refused>");
    EXPECT_EQ(written, 0);
}

TEST(FormatEngine, RefusesUnknownAndIncompleteConversions) {
    EXPECT_EQ(wideFormat(L"%y", 1), L"<refused>");
    EXPECT_EQ(wideFormat(L"trailing %"), L"<refused>");
    // A width too large for an int is refused as well.
    EXPECT_EQ(wideFormat(L"%99999999999d", 1), L"<refused>");
}

TEST(FormatEngine, LeavesTheTargetUnchangedWhenRefused) {
    std::wstring target = L"kept";
    // "1 then " has already been produced when %n is reached, yet none of it may reach the target.
    EXPECT_FALSE(appendTo(target, L"%d then %n", 1, nullptr));
    EXPECT_EQ(target, L"kept");
}

TEST(FormatEngine, DoesNotConsumeTheCallersArgumentList) {
    EXPECT_EQ(formatTwice(L"%d-%ls", 5, L"x"), L"5-x|5-x");
}

TEST(CountedFormatter, AnswersTheLengthAndTerminatesWhenTheTextFits) {
    wchar_t buffer[8];
    // The text fits with room to spare, so the answer is its length and a terminator follows it.
    EXPECT_EQ(_snwprintf(buffer, 8, L"%d", 12345), 5);
    EXPECT_EQ(std::wstring(buffer), L"12345");
}

TEST(CountedFormatter, WritesNoTerminatorWhenTheTextFillsTheCount) {
    wchar_t buffer[4] = {L'x', L'x', L'x', L'#'};
    // The text exactly fills the count of 3, so the answer is 3 and the preset '#' after it stays.
    EXPECT_EQ(_snwprintf(buffer, 3, L"abc"), 3);
    EXPECT_EQ(std::wstring(buffer, 4), L"abc#");
}

TEST(CountedFormatter, AnswersMinusOneWhenTheTextIsLonger) {
    char buffer[5] = {'#', '#', '#', '#', '#'};
    // Only the first 4 bytes are written, with no terminator, and the fifth byte keeps its '#'.
    EXPECT_EQ(_snprintf(buffer, 4, "%s", "abcdef"), -1);
    EXPECT_EQ(std::string(buffer, 5), "abcd#");
}

TEST(CountedFormatter, MeasuresWithANullBuffer) {
    // A null buffer with count 0 answers the length needed: "four" plus '!' is 5.
    EXPECT_EQ(_snwprintf(nullptr, 0, L"%ls!", L"four"), 5);
}

TEST(CountedFormatter, RefusedFormatAnswersMinusOneWithEinval) {
    wchar_t buffer[16];
    errno = 0;
    EXPECT_EQ(_snwprintf(buffer, 16, L"%n", nullptr), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST(CountedFormatter, WidthBeyondTheCountIsCountedAndCut) {
    wchar_t buffer[5] = {L'#', L'#', L'#', L'#', L'#'};
    // The padding beyond the count is still generated up to the count: "5" and three spaces.
    // Measuring gives 10 for the width, 1 for '|' and 12 zero-filled hex digits, 23 in all.
    EXPECT_EQ(_snwprintf(buffer, 4, L"%-10d", 5), -1);
    EXPECT_EQ(std::wstring(buffer, 5), L"5   #");
    EXPECT_EQ(_snwprintf(nullptr, 0, L"%10d|%.12x", 5, 255u), 23);
}

TEST(CountedFormatter, RightAlignedIntegerIsCutWithinItsPaddingOrItsDigits) {
    wchar_t buffer[6] = {L'#', L'#', L'#', L'#', L'#', L'#'};
    // "%6d" of 42 is "    42": a count of 3 stops inside the padding, a count of 5 inside the
    // digits; "x%08X" of 0x2F0A is "x00002F0A", cut to "x0000".
    EXPECT_EQ(_snwprintf(buffer, 3, L"%6d", 42), -1);
    EXPECT_EQ(std::wstring(buffer, 6), L"   ###");
    EXPECT_EQ(_snwprintf(buffer, 5, L"%6d", 42), -1);
    EXPECT_EQ(std::wstring(buffer, 6), L"    4#");
    EXPECT_EQ(_snwprintf(buffer, 5, L"x%08X", 0x2F0Au), -1);
    EXPECT_EQ(std::wstring(buffer, 6), L"x0000#");
}

TEST(CountedFormatter, ConvertedTextIsCutAtTheCount) {
    wchar_t wide[4] = {L'#', L'#', L'#', L'#'};
    // Each byte decodes to one wide character and the output stops after 3; going the other way,
    // U+0100 becomes '?'.
    EXPECT_EQ(_snwprintf(wide, 3, L"%S", "\x80\x80\x80\x80"), -1);
    EXPECT_EQ(std::wstring(wide, 4), L"\u20ac\u20ac\u20ac#");
    char narrow[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(_snprintf(narrow, 3, "%S", L"\u20ac\u0100\u20ac\u20ac"), -1);
    EXPECT_EQ(std::string(narrow, 4), "\x80?\x80#");
}

// 11 flag sets, 4 widths, 6 precisions, 6 types, 10 values and 2 argument sizes make 31680
// comparisons; "." alone is a precision of zero.
TEST(FormatEngine, IntegersMatchTheHostForEveryFlagWidthAndPrecision) {
    const char* const widths[] = {"", "1", "6", "24"};
    const char* const precisions[] = {"", ".", ".0", ".1", ".4", ".22"};
    const long long values[] = {0, 1, -1, 8, -42, 255, INT_MAX, INT_MIN, LLONG_MIN, LLONG_MAX};
    mismatches.clear();
    for (const char* flags : FLAG_SETS) {
        for (const char* width : widths) {
            for (const char* precision : precisions) {
                for (const char type : std::string("dioxXu")) {
                    const std::string spec = std::string("%") + flags + width + precision;
                    for (const long long value : values) {
                        compareWithHost(spec + "ll" + type, value);
                        // The same values also go through an int conversion to exercise the plain
                        // int path.
                        compareWithHost(spec + type, static_cast<int>(value));
                    }
                }
            }
        }
    }
    // The message after << is only evaluated when the expectation fails, that is when mismatches
    // is not empty, so front() is safe to call here.
    EXPECT_TRUE(mismatches.empty()) << mismatches.front();
}

// Widths and precisions beyond what the engine asks of the host are padded and zero-filled by
// the engine; the text must be the host's all the same.
TEST(FormatEngine, FloatingPointWithHugeWidthOrPrecisionMatchesTheHost) {
    // Values cover zero, a negative, very small and very large magnitudes, the smallest denormal,
    // infinity and NaN; with the long double case each spec runs 8 comparisons, 1584 in all.
    const char* const sizes[] = {"5000", ".17000", "5000.17000"};
    const double values[] = {0.0, -1.5, 1e-300, 1e300, 4.9e-324, INFINITY, NAN};
    mismatches.clear();
    for (const char* flags : FLAG_SETS) {
        for (const char* size : sizes) {
            for (const char type : std::string("efgaEG")) {
                const std::string spec = std::string("%") + flags + size;
                for (const double value : values) {
                    compareWithHost(spec + type, value);
                }
                compareWithHost(spec + "L" + type, -LDBL_MIN);
            }
        }
    }
    EXPECT_TRUE(mismatches.empty()) << mismatches.front();
}

TEST(FormatEngine, TextsAroundTheStackBufferSizeAreAppendedWhole) {
    // Lengths run from 500 to 1093 in steps of 7, and each is appended both to an empty target and
    // to one that already holds text.
    for (size_t length = 500; length < 1100; length += 7) {
        const std::wstring piece(length, L'w');
        std::wstring empty;
        ASSERT_TRUE(appendTo(empty, L"%ls|", piece.c_str()));
        EXPECT_EQ(empty, piece + L"|");
        std::wstring started = L"<";
        ASSERT_TRUE(appendTo(started, L"%ls|", piece.c_str()));
        EXPECT_EQ(started, L"<" + piece + L"|");
        EXPECT_EQ(narrowFormat("%*d", static_cast<int>(length), 7),
                  std::string(length - 1, ' ') + "7");
    }
}

// Places `text` with its terminator at `offset` characters into a buffer of stray characters,
// so that its start and end fall at every position within the engine's reading blocks.
template <typename Char>
const Char* placeAt(std::vector<Char>& buffer, size_t offset, const std::basic_string<Char>& text) {
    // The stray characters are '%', so a read past the terminator would meet conversion specifiers
    // and change or refuse the output.
    buffer.assign(offset + text.size() + 64, static_cast<Char>('%'));
    std::copy(text.begin(), text.end(), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
    buffer[offset + text.size()] = 0;
    return buffer.data() + offset;
}

TEST(FormatEngine, LiteralsAndStringsAreFoundWholeAtEveryOffset) {
    std::vector<wchar_t> wideFormatText;
    std::vector<wchar_t> wideArgument;
    std::vector<char> narrowFormatText;
    std::vector<char> narrowArgument;
    // 20 start offsets times 40 lengths move both ends of the literal and of the argument across
    // every alignment.
    for (size_t offset = 0; offset < 20; ++offset) {
        for (size_t length = 0; length < 40; ++length) {
            const std::wstring literal(length, L'x');
            const std::wstring word(length, L'y');
            EXPECT_EQ(wideFormat(placeAt(wideFormatText, offset, literal + L"<%ls>" + literal),
                                 placeAt(wideArgument, offset, word)),
                      literal + L"<" + word + L">" + literal)
                << offset << " " << length;
            const std::string narrowLiteral(length, 'x');
            const std::string narrowWord(length, 'y');
            EXPECT_EQ(narrowFormat(
                          placeAt(narrowFormatText, offset, narrowLiteral + "<%s>" + narrowLiteral),
                          placeAt(narrowArgument, offset, narrowWord)),
                      narrowLiteral + "<" + narrowWord + ">" + narrowLiteral)
                << offset << " " << length;
        }
    }
}

// A page that can be read followed by one that cannot; texts placed to end at the boundary
// show whether the engine reads past their terminators into the next page.
class PageBoundary : public ::testing::Test {
protected:
    void SetUp() override {
        // Two pages are mapped and the second made inaccessible, so any read past the first page's
        // last byte faults. If mmap fails base stays null and TearDown unmaps nothing.
        pageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* pages =
            mmap(nullptr, 2 * pageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(MAP_FAILED, pages);
        base = static_cast<char*>(pages);
        ASSERT_EQ(0, mprotect(base + pageSize, pageSize, PROT_NONE));
    }
    void TearDown() override {
        if (base != nullptr) {
            munmap(base, 2 * pageSize);
        }
    }

    // Copies the text and its terminator so that the terminator is the page's last character.
    template <typename Char> const Char* atPageEnd(const std::basic_string<Char>& text) {
        // end is the last Char slot of the readable page and start lies text.size() slots before
        // it.
        Char* end = reinterpret_cast<Char*>(base + pageSize) - 1;
        Char* start = end - text.size();
        std::copy(text.begin(), text.end(), start);
        *end = 0;
        return start;
    }

    size_t pageSize = 0;
    char* base = nullptr;
};

TEST_F(PageBoundary, WideFormatEndingAtTheLastReadableCharacterIsFormatted) {
    // Tail lengths 0 to 8 shift where the format's last characters fall relative to the page end.
    for (size_t length = 0; length < 9; ++length) {
        const std::wstring tail(length, L't');
        EXPECT_EQ(wideFormat(atPageEnd(L"n=%d " + tail), 5), L"n=5 " + tail);
    }
}

TEST_F(PageBoundary, WideArgumentEndingAtTheLastReadableCharacterIsFormatted) {
    for (size_t length = 0; length < 9; ++length) {
        const std::wstring word(length, L'w');
        EXPECT_EQ(wideFormat(L"<%ls>", atPageEnd(word)), L"<" + word + L">");
    }
}

TEST_F(PageBoundary, NarrowFormatAndArgumentEndingAtTheLastReadableByteAreFormatted) {
    // Narrow texts are tried at lengths up to 32 bytes, both as argument and as format.
    for (size_t length = 0; length < 33; ++length) {
        const std::string word(length, 'w');
        EXPECT_EQ(narrowFormat("<%s>", atPageEnd(word)), "<" + word + ">");
        EXPECT_EQ(narrowFormat(atPageEnd("%d" + word), 3), "3" + word);
    }
}

TEST(FormatEngine, TheTargetItselfMayBeAnArgument) {
    // Both arguments point into the target that is being appended to; the expectation requires
    // each to read as the original 600 characters.
    std::wstring target(600, L'a');
    const std::wstring original = target;
    ASSERT_TRUE(appendTo(target, L"%ls-%ls", target.c_str(), target.c_str()));
    EXPECT_EQ(target, original + original + L"-" + original);
}

namespace {

// Checks run in a child with little address space; each answers what went wrong, or nothing.

std::string hugeWidthWritesWhatFits() {
    // The buffer has 17 elements but the count is 16, so the last '#' must remain after every
    // call.
    wchar_t buffer[17];
    std::fill_n(buffer, 17, L'#');
    // 2000000000 spaces would far exceed the 1 GB cap, so these calls only succeed if padding and
    // zero-fill are written just as far as the count: 16 spaces, "1" and 15 spaces, 16 zeros, and
    // "0.5" followed by 13 zeros.
    if (_snwprintf(buffer, 16, L"%*d", GIGA, 1) != -1 ||
        std::wstring(buffer, 17) != std::wstring(16, L' ') + L"#") {
        return "right-aligned";
    }
    if (_snwprintf(buffer, 16, L"%-*d", GIGA, 1) != -1 ||
        std::wstring(buffer, 16) != L"1" + std::wstring(15, L' ')) {
        return "left-aligned";
    }
    if (_snwprintf(buffer, 16, L"%.*d", GIGA, 1) != -1 ||
        std::wstring(buffer, 16) != std::wstring(16, L'0')) {
        return "precision";
    }
    if (_snwprintf(buffer, 16, L"%.*f", GIGA, 0.5) != -1 ||
        std::wstring(buffer, 16) != L"0.50000000000000") {
        return "floating point precision";
    }
    return "";
}

std::string hugeTextIsMeasuredWithoutBeingMade() {
    // The counts: width GIGA gives GIGA; precision GIGA on 0.5 gives "0." plus GIGA digits, GIGA +
    // 2; "1.000e+00" is shorter than GIGA, so the width sets the length.
    if (_snwprintf(nullptr, 0, L"%*d", GIGA, 1) != GIGA) {
        return "width";
    }
    if (_snprintf(nullptr, 0, "%*ls", GIGA, L"x") != GIGA) {
        return "string width";
    }
    if (_snwprintf(nullptr, 0, L"%.*f", GIGA, 0.5) != GIGA + 2) {
        return "floating point precision";
    }
    if (_snwprintf(nullptr, 0, L"%*.3e", GIGA, 1.0) != GIGA) {
        return "floating point width";
    }
    return "";
}

std::string textLongerThanIntMaxIsRefused() {
    wchar_t buffer[16];
    errno = 0;
    // Two width-GIGA fields total 4000000000; in the second call precision GIGA plus width GIGA
    // reach the same total, so writing fails as measuring does.
    if (_snwprintf(nullptr, 0, L"%*d%*d", GIGA, 1, GIGA, 1) != -1 || errno != EINVAL) {
        return "measured";
    }
    errno = 0;
    if (_snwprintf(buffer, 16, L"%.*d%*ls", GIGA, 1, GIGA, L"x") != -1 || errno != EINVAL) {
        return "written";
    }
    return "";
}

std::string exhaustedMemoryLeavesTheTargetUnchanged() {
    std::wstring target = L"kept";
    try {
        // If appendTo returns, the text of GIGA wchar_t was built despite the cap; bad_alloc is
        // expected instead, with the target still "kept".
        appendTo(target, L"%*d", GIGA, 1);
        return "a text of 8 GB was made";
    } catch (const std::bad_alloc&) {
        return target == L"kept" ? "" : "target changed";
    }
}

// Takes every block of memory the allocator still gives, down to the smallest.
std::vector<void*> exhaustMemory() {
    std::vector<void*> blocks;
    // The pointer vector reserves 65536 slots up front so push_back never allocates while memory
    // is gone; allocation stops once they are filled.
    blocks.reserve(1 << 16);
    // Block sizes halve from 256 MiB down to 16 bytes, and each size is taken until malloc fails,
    // so smaller blocks fill the gaps larger ones leave.
    for (size_t size = size_t(1) << 28; size >= 16; size /= 2) {
        while (blocks.size() < blocks.capacity()) {
            void* block = std::malloc(size);
            if (block == nullptr) {
                break;
            }
            blocks.push_back(block);
        }
    }
    return blocks;
}

// A floating point text longer than the engine's stack buffer needs memory of its own: the
// only text the counted formatter makes outside the caller's buffer.
std::string countedFormatterAnswersMinusOneWhenMemoryRunsOut() {
    std::vector<void*> blocks = exhaustMemory();
    errno = 0;
    // The expected length 4933 + 1 + 400 counts the integer digits, the decimal point and 400
    // decimals.
    const int starved = _snprintf(nullptr, 0, "%.400Lf", LDBL_MAX);
    // errno is saved before the blocks are freed, so later library calls cannot alter the value
    // checked.
    const int starvedError = errno;
    // All blocks are released so the second measurement has memory again.
    for (void* block : blocks) {
        std::free(block);
    }
    if (starved != -1 || starvedError != ENOMEM) {
        return "answered " + std::to_string(starved) + " with errno " +
               std::to_string(starvedError);
    }
    return _snprintf(nullptr, 0, "%.400Lf", LDBL_MAX) == 4933 + 1 + 400
               ? ""
               : "wrong length with memory";
}

// Huge widths and precisions are counted, never made, so these answer at once within a small
// address space; a text that cannot be had ends in -1 or an exception, never in the process
// ending.
class FormatUnderMemoryLimit : public ::testing::Test {
protected:
    // The "threadsafe" style starts the child by re-running the test binary rather than forking
    // the current process.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Runs the check in a child capped at 1 GB more than it uses. AddressSanitizer cannot run
    // under a cap, so there a check that needs no memory runs in the test itself and the others
    // are skipped.
    static void expectUnderLimit(std::string (*check)(), bool needsNoMemory) {
        if (krel_test::addressSanitizerActive()) {
            if (!needsNoMemory) {
                GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
            }
            EXPECT_EQ(check(), "");
            return;
        }
        // The child must exit with code 0; the empty pattern accepts any output on standard error.
        EXPECT_EXIT(krel_test::exitWithCheckUnderLimit(1ULL << 30, check),
                    ::testing::ExitedWithCode(0), "");
    }
};

} // namespace

TEST_F(FormatUnderMemoryLimit, HugeWidthIntoASmallBufferWritesWhatFits) {
    expectUnderLimit(hugeWidthWritesWhatFits, true);
}

TEST_F(FormatUnderMemoryLimit, HugeTextIsMeasuredWithoutBeingMade) {
    expectUnderLimit(hugeTextIsMeasuredWithoutBeingMade, true);
}

TEST_F(FormatUnderMemoryLimit, TextLongerThanIntMaxIsRefusedWithEinval) {
    expectUnderLimit(textLongerThanIntMaxIsRefused, true);
}

// The last two checks pass false because they rely on allocation failing under the cap, so they
// are skipped under AddressSanitizer.
TEST_F(FormatUnderMemoryLimit, ExhaustedMemoryWhileAppendingThrowsAndKeepsTheTarget) {
    expectUnderLimit(exhaustedMemoryLeavesTheTargetUnchanged, false);
}

TEST_F(FormatUnderMemoryLimit, CountedFormatterAnswersMinusOneWhenMemoryRunsOut) {
    expectUnderLimit(countedFormatterAnswersMinusOneWhenMemoryRunsOut, false);
}

TEST(Windows1252, DecodesTheUpperControlRangeAsWindowsDoes) {
    // 0x80 and 0x9F decode to U+20AC and U+0178, while the five listed bytes decode to the code
    // point of the same value.
    EXPECT_EQ(krel_platform::windows1252ToWide(0x80), L'\u20ac');
    EXPECT_EQ(krel_platform::windows1252ToWide(0x9f), L'\u0178');
    for (unsigned char passThrough : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
        EXPECT_EQ(krel_platform::windows1252ToWide(passThrough), static_cast<wchar_t>(passThrough));
    }
}

TEST(Windows1252, EveryByteRoundTrips) {
    // Decoding all 256 bytes and encoding them again must return each byte, so no two bytes decode
    // to the same character.
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<unsigned char>(value);
        unsigned char back = 0;
        ASSERT_TRUE(
            krel_platform::tryWideToWindows1252(krel_platform::windows1252ToWide(byte), back));
        EXPECT_EQ(back, byte);
    }
}

TEST(Windows1252, CharactersOutsideTheCodePageHaveNoByte) {
    unsigned char byte = 0;
    // U+0080 has no byte because 0x80 decodes to U+20AC; in the string form a character without a
    // byte becomes '?'.
    EXPECT_FALSE(krel_platform::tryWideToWindows1252(L'\u0080', byte));
    EXPECT_FALSE(krel_platform::tryWideToWindows1252(L'\u0100', byte));
    EXPECT_EQ(krel_platform::wideToWindows1252String(L"a\u4e00\u20ac"), "a?\x80");
}
