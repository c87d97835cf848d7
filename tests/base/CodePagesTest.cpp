/*
 * Exercises the code page layer: the EncodingUtils conversions between narrow and wide text, and
 * the Windows-style calls GetACP, IsValidCodePage, MultiByteToWideChar and WideCharToMultiByte
 * declared by the platform headers. The tests pin the ANSI code page to 1252 and cover characters
 * a page cannot hold, text ending at its first zero, size queries with room zero, short buffers
 * and the last-error codes these set. Local helpers wrap the raw calls in fixed buffers. A sweep
 * then decodes each byte or byte pair of many code pages strictly and checks that every accepted
 * unit encodes back to the same character.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "base/EncodingUtils.h"
#include "platform/WinBase.h"
#include "platform/WinError.h"
#include "platform/WinNls.h"

using krel_std::EncodingUtils;

namespace {

// Zero is left out because the EncodingUtils conversions stop at the first zero byte.
std::string allBytesButZero() {
    std::string bytes;
    for (int b = 1; b < 256; ++b) {
        bytes.push_back(static_cast<char>(b));
    }
    return bytes;
}

} // namespace

TEST(CodePages, AnsiCodePageIsWindows1252) {
    EXPECT_EQ(GetACP(), 1252u);
    // The five bytes that windows-1252 leaves unassigned come out as the code point of equal
    // value, which is what lets every nonzero byte survive the round trip below.
    EXPECT_EQ(EncodingUtils::convertMbcsToUnicode("\x80\x81\x8D\x8F\x90\x9D\x9F\xE9", 0),
              L"\u20AC\u0081\u008D\u008F\u0090\u009D\u0178\u00E9");
}

TEST(CodePages, Windows1252RoundTripsEveryByte) {
    const std::string bytes = allBytesButZero();
    // Code page 0 selects the ANSI code page, here 1252. One wide character per byte is required
    // before the text is encoded back, both through 0 and through 1252 named directly.
    const std::wstring text = EncodingUtils::convertMbcsToUnicode(bytes, 0);
    ASSERT_EQ(text.size(), bytes.size());
    EXPECT_EQ(EncodingUtils::convertUnicodeToMbcs(text, 0), bytes);
    EXPECT_EQ(EncodingUtils::convertUnicodeToMbcs(text, 1252), bytes);
}

TEST(CodePages, CharacterOutsideTheCodePageBecomesQuestionMark) {
    // Each unmappable character gives exactly one question mark, including the one beyond the
    // 16-bit range.
    EXPECT_EQ(EncodingUtils::convertUnicodeToMbcs(L"a\u0100\U0001F600b", 0), "a??b");
}

TEST(CodePages, OtherCodePagesGoThroughIconv) {
    const std::wstring russian = L"\u041F\u0440\u0438\u0432\u0435\u0442";
    const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
    EXPECT_EQ(EncodingUtils::convertUnicodeToMbcs(russian, 1251), cp1251);
    EXPECT_EQ(EncodingUtils::convertMbcsToUnicode(cp1251, 1251), russian);
    EXPECT_EQ(EncodingUtils::convertMbcsToUnicode("\x82\xA0", 932), L"\u3042");
    EXPECT_EQ(EncodingUtils::convertUnicodeToMbcs(L"\u3042", 932), "\x82\xA0");
}

TEST(CodePages, StatefulCodePageEndsTheTextWithAZero) {
    EXPECT_EQ(EncodingUtils::convertUnicodeToMbcs(L"a\u00E9", 65000), "a+AOk-");
    EXPECT_EQ(EncodingUtils::convertMbcsToUnicode("a+AOk-", 65000), L"a\u00E9");
    // The x fill lets the check see what the call actually wrote.
    wchar_t wide[4] = {L'x', L'x', L'x', L'x'};
    // A count of -1 takes the text up to its zero and includes that zero in the result, so one
    // letter gives 2.
    ASSERT_EQ(MultiByteToWideChar(65000, 0, "a", -1, wide, 4), 2);
    EXPECT_EQ(std::wstring(wide, 2), std::wstring(L"a\0", 2));
}

TEST(CodePages, CharacterAboveFfffGetsTheRoomOfTwoUnits) {
    EXPECT_EQ(EncodingUtils::convertUnicodeToMbcs(L"\U0001F600", 65000), "+2D3eAA-");
    EXPECT_EQ(EncodingUtils::convertMbcsToUnicode("+2D3eAA-", 65000), L"\U0001F600");
}

// Code page 4711 is not known, so both directions answer empty text instead of raising.
TEST(CodePages, UnknownCodePageGivesEmptyText) {
    EXPECT_EQ(EncodingUtils::convertMbcsToUnicode("abc", 4711), L"");
    EXPECT_EQ(EncodingUtils::convertUnicodeToMbcs(L"abc", 4711), "");
    EXPECT_FALSE(IsValidCodePage(4711));
}

TEST(CodePages, ConversionStopsAtFirstZero) {
    // The std::string and std::wstring lengths include the zero and the c after it, yet the
    // conversions end at the zero.
    EXPECT_EQ(EncodingUtils::convertMbcsToUnicode(std::string("ab\0c", 4), 0), L"ab");
    EXPECT_EQ(EncodingUtils::convertUnicodeToMbcs(std::wstring(L"ab\0c", 4), 0), "ab");
}

TEST(MultiByteToWideChar, AnswersTheSizeNeededForRoomZero) {
    // With room zero the call only answers the needed size: -1 counts "abc" plus its terminator,
    // 4, while an explicit count of 2 adds no terminator.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 2, nullptr, 0), 2);
}

TEST(MultiByteToWideChar, ReportsShortRoom) {
    wchar_t buffer[2];
    // Clearing the error first keeps a stale code from satisfying the check.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, buffer, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(MultiByteToWideChar, InvalidBytesBecomeReplacementOrFailWhenStrict) {
    wchar_t buffer[8];
    // The invalid byte gives one U+FFFD, so the count is 2. With MB_ERR_INVALID_CHARS the same
    // input fails instead.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, buffer, 8), 2);
    EXPECT_EQ(static_cast<unsigned>(buffer[1]), 0xFFFDu);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(MultiByteToWideChar, Utf8ValueBeyondUnicodeBecomesReplacementOrFailsWhenStrict) {
    wchar_t buffer[8];
    // The first sequence would decode above U+10FFFF, and the second uses a five-byte lead. In
    // both, the whole sequence, not each byte, becomes a single U+FFFD, so the count is 2.
    for (const char* bytes : {"a\xF4\x90\x80\x80", "a\xF8\x88\x80\x80\x80"}) {
        const int count = static_cast<int>(std::strlen(bytes));
        ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, bytes, count, buffer, 8), 2) << bytes;
        EXPECT_EQ(static_cast<unsigned>(buffer[1]), 0xFFFDu);
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, count, buffer, 8), 0);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    }
}

TEST(WideCharToMultiByte, ReportsUseOfTheDefaultCharacter) {
    char buffer[8] = {};
    BOOL used = FALSE;
    // U+0100 has no byte in 1252, so the given default character is written and the flag is
    // raised.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, L"a\u0100", 2, buffer, 8, "*", &used), 2);
    EXPECT_EQ(std::string(buffer, 2), "a*");
    EXPECT_TRUE(used);
}

TEST(WideCharToMultiByte, RefusesBadArguments) {
    char buffer[4];
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, nullptr, -1, buffer, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    BOOL used = FALSE;
    // For CP_UTF8 the call returns 0 when given a used-default flag pointer, even though the text
    // itself is valid.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", -1, buffer, 4, nullptr, &used), 0);
}

namespace {

// Converts with the code page call and answers the bytes, or the error for a failed call.
std::string utf8Of(const std::wstring& text, DWORD flags = 0) {
    // The 64-byte buffer bounds the texts these tests can use. A zero result is turned into "error
    // <code>" so that a failed expectation shows the code.
    char buffer[64] = {};
    SetLastError(0);
    const int size = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()),
                                         buffer, sizeof(buffer), nullptr, nullptr);
    return size > 0 ? std::string(buffer, static_cast<size_t>(size))
                    : "error " + std::to_string(GetLastError());
}

} // namespace

TEST(WideCharToMultiByte, Utf8WritesEachCharacterInOneToFourBytes) {
    EXPECT_EQ(utf8Of(L"a\u00E9\u20AC\U0001F600\U0010FFFF"),
              "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
    // With an explicit length the raw call keeps the embedded zero, unlike the EncodingUtils
    // conversions.
    EXPECT_EQ(utf8Of(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
    EXPECT_EQ(EncodingUtils::convertUnicodeToMbcs(L"\u00E9t\u00E9", CP_UTF8), "\xC3\xA9t\xC3\xA9");
}

TEST(WideCharToMultiByte, Utf8WritesReplacementForValueBeyondUnicode) {
    const std::wstring text = {L'a', static_cast<wchar_t>(0x110000),
                               static_cast<wchar_t>(0x7FFFFFFF), static_cast<wchar_t>(-1), L'b'};
    // Each of the three values beyond U+10FFFF, including the casts of 0x7FFFFFFF and -1, becomes
    // the three-byte replacement, so the size query gives 1 + 3 * 3 + 1 = 11.
    EXPECT_EQ(utf8Of(text), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
                            "b");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, text.data(), 5, nullptr, 0, nullptr, nullptr), 11);
}

TEST(WideCharToMultiByte, Utf8WritesReplacementForLoneSurrogate) {
    // A high surrogate with no low one after it becomes one replacement, and the x that follows is
    // kept.
    EXPECT_EQ(utf8Of(std::wstring(1, static_cast<wchar_t>(0xD83D)) + L"x"), "\xEF\xBF\xBDx");
}

TEST(WideCharToMultiByte, Utf8StrictFailsOnWhatItCannotEncode) {
    const std::string failed = "error " + std::to_string(ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(utf8Of(std::wstring(1, static_cast<wchar_t>(0x110000)), WC_ERR_INVALID_CHARS),
              failed);
    EXPECT_EQ(utf8Of(std::wstring(1, static_cast<wchar_t>(0xDC00)), WC_ERR_INVALID_CHARS), failed);
    // U+10FFFF is the highest value that still encodes under the strict flag.
    EXPECT_EQ(utf8Of(L"\U0010FFFF", WC_ERR_INVALID_CHARS), "\xF4\x8F\xBF\xBF");
}

TEST(WideCharToMultiByte, Utf8CountsTheTerminatorAndRefusesShortRoom) {
    // The two bytes of U+00E9 plus the terminator make 3. Room for 3 fits exactly, and room for 2
    // fails.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
    char buffer[3] = {'x', 'x', 'x'};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00E9", -1, buffer, 3, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(buffer, 3), std::string("\xC3\xA9\0", 3));
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u00E9", -1, buffer, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

namespace {

// Every code page the stand-in names, single-byte and double-byte.
const UINT SINGLE_BYTE_CODE_PAGES[] = {
    437,   850,   852,   855,   857,   860,   861,   862,   863,   864,   865,   866,   869,
    874,   1250,  1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  10000, 20127, 20866,
    21866, 28591, 28592, 28593, 28594, 28595, 28596, 28597, 28598, 28599, 28603, 28605};
const UINT DOUBLE_BYTE_CODE_PAGES[] = {932, 936, 949, 950, 51932, 51949, 54936};

// The text of the bytes, or nothing when the code page refuses them.
bool decodeStrictly(UINT codePage, const std::string& bytes, std::wstring& text) {
    // Any failure leaves text empty, because a zero or negative size is clamped to 0 before
    // assign. The 16-unit buffer is ample for the one- and two-byte units swept below.
    const int count = static_cast<int>(bytes.size());
    wchar_t buffer[16];
    const int size =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), count, buffer, 16);
    text.assign(buffer, static_cast<size_t>(size > 0 ? size : 0));
    return size > 0;
}

std::wstring decodeLeniently(UINT codePage, const std::string& bytes) {
    wchar_t buffer[64];
    const int size =
        MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), buffer, 64);
    return std::wstring(buffer, static_cast<size_t>(size > 0 ? size : 0));
}

// The text encoded in the code page and decoded again; "" when either way fails.
std::wstring roundTrip(UINT codePage, const std::wstring& text) {
    char bytes[16];
    // The WC_ERR_INVALID_CHARS flag makes a character the page cannot hold fail instead of
    // becoming a default character, so the comparison in sweepUnits catches it.
    const int size =
        WideCharToMultiByte(codePage, WC_ERR_INVALID_CHARS, text.data(),
                            static_cast<int>(text.size()), bytes, 16, nullptr, nullptr);
    std::wstring again;
    return size > 0 && decodeStrictly(codePage, std::string(bytes, size), again) ? again : L"";
}

// Decodes each unit alone: every unit the code page accepts gives a character, and that
// character comes back the same through the code page. Answers how many units were accepted.
int sweepUnits(UINT codePage, const std::vector<std::string>& units) {
    int accepted = 0;
    for (const std::string& unit : units) {
        std::wstring text;
        if (!decodeStrictly(codePage, unit, text)) {
            continue;
        }
        ++accepted;
        // The message names only the last byte of the unit, which for a pair is the trail byte.
        EXPECT_FALSE(text.empty()) << codePage << " byte " << static_cast<int>(unit.back() & 0xFF);
        EXPECT_EQ(roundTrip(codePage, text), text)
            << codePage << " byte " << static_cast<int>(unit.back() & 0xFF);
    }
    return accepted;
}

} // namespace

TEST(CodePageSweep, EverySingleByteDecodesToACharacterThatComesBack) {
    std::vector<std::string> units;
    // Bytes 1 to 255 give 255 units. The floor of 127 equals the count of nonzero bytes below 128.
    for (int byte = 1; byte < 256; ++byte) {
        units.push_back(std::string(1, static_cast<char>(byte)));
    }
    for (UINT codePage : SINGLE_BYTE_CODE_PAGES) {
        ASSERT_TRUE(IsValidCodePage(codePage)) << codePage;
        EXPECT_GE(sweepUnits(codePage, units), 127) << codePage;
    }
}

TEST(CodePageSweep, EveryDoubleBytePairDecodesToACharacterThatComesBack) {
    std::vector<std::string> pairs;
    // Leads 0x81 to 0xFE and trails 0x40 to 0xFE give 126 * 191 = 24066 pairs, of which each
    // double-byte page must accept at least 7000.
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            pairs.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        }
    }
    for (UINT codePage : DOUBLE_BYTE_CODE_PAGES) {
        ASSERT_TRUE(IsValidCodePage(codePage)) << codePage;
        EXPECT_GE(sweepUnits(codePage, pairs), 7000) << codePage;
    }
}

TEST(CodePageSweep, TextKeepsItsLastCharacterInEveryCodePage) {
    std::vector<UINT> codePages(std::begin(SINGLE_BYTE_CODE_PAGES),
                                std::end(SINGLE_BYTE_CODE_PAGES));
    codePages.insert(codePages.end(), std::begin(DOUBLE_BYTE_CODE_PAGES),
                     std::end(DOUBLE_BYTE_CODE_PAGES));
    for (UINT codePage : codePages) {
        // Plain ASCII decoded without the strict flag must come back whole, its last letter
        // included, in every listed page.
        EXPECT_EQ(decodeLeniently(codePage, "Hello"), L"Hello") << codePage;
    }
    EXPECT_EQ(EncodingUtils::convertMbcsToUnicode("Hello", 1258), L"Hello");
    EXPECT_EQ(EncodingUtils::convertMbcsToUnicode("\xE0\xE9", 1255), L"\u05D0\u05D9");
}

TEST(CodePageSweep, CharacterHeldBeforeAnInvalidByteIsKept) {
    // The invalid 0x81 between two letters gives one U+FFFD, and the A before it still appears.
    EXPECT_EQ(decodeLeniently(1258, "A\x81"
                                    "B"),
              L"A\uFFFDB");
}
