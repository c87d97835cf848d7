// The INI text format: what a file reads as, and the exact bytes it is written back as.
#include <cwchar>
#include <gtest/gtest.h>
#include <sstream>
#include <utility>
#include <vector>

#include "ConfigTestSupport.h"
#include "base/ByteArray.h"
#include "config/Configuration.h"
#include "config/ConfigurationElement.h"
#include "config/ConfigurationSection.h"
#include "config/IniConfigurationSerializer.h"
#include "exception/KrelIOException.h"
#include "exception/KrelIllegalArgumentException.h"

using config_test::bytesOf;
using config_test::describe;
using krel_std::ByteArray;
using krel_std::Configuration;
using krel_std::ConfigurationElement;
using krel_std::ConfigurationSection;
using krel_std::IniConfigurationSerializer;

namespace {

// One row of REWRITE_CASES: a trace label, the input bytes and the bytes expected after one read
// and write.
struct RewriteCase {
    const char* name;
    std::string input;
    // Differs from input only where a section heading appears again later in the file.
    std::string written;
};

// Each input is read and written again with the same serializer (so with the separator the
// input uses); the rewritten bytes must read back as the same model. Every line comes back as it
// was read, except a section's heading read again after another section: its lines join the
// section's first place.
const RewriteCase REWRITE_CASES[] = {
    {"empty file", "", ""},
    {"one empty line", "\r\n", "\r\n"},
    {"no final separator", "a=1", "a=1"},
    {"LF file keeps LF", "a=1\nb=2\n", "a=1\nb=2\n"},
    {"CR file keeps CR", "a=1\rb=2", "a=1\rb=2"},
    {"mixed, LF first", "a=1\nb=2\r\nc=3\r", "a=1\nb=2\r\nc=3\r"},
    {"mixed, CR LF first", "a=1\r\nb=2\nc=3\r", "a=1\r\nb=2\nc=3\r"},
    {"blanks around equals stay", "a = b\r\n", "a = b\r\n"},
    {"trailing blanks of a value stay in the line", "k=v \t \r\n", "k=v \t \r\n"},
    {"value holds = # [", "k=a=b#c[d]\r\n", "k=a=b#c[d]\r\n"},
    {"escaped equals in key", "a\\=b=c\r\n", "a\\=b=c\r\n"},
    {"escaped backslash ends key", "a\\\\=b\r\n", "a\\\\=b\r\n"},
    {"escaped bracket and hash open a key", "\\[x=1\r\n\\#y=2\r\n", "\\[x=1\r\n\\#y=2\r\n"},
    {"backslash before ordinary character stays", "path\\to=1\r\n", "path\\to=1\r\n"},
    {"unescaped special characters of a key stay", "x\\y#z=1\r\n", "x\\y#z=1\r\n"},
    {"trailing backslash without equals", "abc\\\r\n", "abc\\\r\n"},
    {"duplicate key keeps every line", "k=1\r\nj=2\r\nk=3\r\n", "k=1\r\nj=2\r\nk=3\r\n"},
    {"duplicate sections merge into the first",
     "[ S ]\r\na=1\r\n[T]\r\nb=2\r\n[S]\r\nc=3\r\na=4\r\n",
     "[ S ]\r\na=1\r\nc=3\r\na=4\r\n[T]\r\nb=2\r\n"},
    {"[] returns to the unnamed section", "top=1\r\n[S]\r\na=1\r\n[]\r\nlate=2\r\n",
     "top=1\r\nlate=2\r\n[S]\r\na=1\r\n"},
    {"header without ] stays as a line", "[broken\r\na=1\r\n", "[broken\r\na=1\r\n"},
    {"header runs to the last ]", "[a]b] tail\r\nk=v\r\n", "[a]b] tail\r\nk=v\r\n"},
    {"empty section survives", "[S]\r\n", "[S]\r\n"},
    {"comments keep their blanks", "  #note\r\n#  spaced\r\n", "  #note\r\n#  spaced\r\n"},
    {"lone # stays", "#\r\nk=v\r\n", "#\r\nk=v\r\n"},
    {"text without equals stays", "just text\r\n", "just text\r\n"},
    {"empty key stays", "=value\r\n  = v\r\n", "=value\r\n  = v\r\n"},
    {"semicolon is not a comment", ";x=1\r\n", ";x=1\r\n"},
    {"names are case-sensitive", "K=1\r\nk=2\r\n[s]\r\n[S]\r\n", "K=1\r\nk=2\r\n[s]\r\n[S]\r\n"},
    {"blank lines kept, no line after the final separator", "a=1\r\n\r\n \t\r\n",
     "a=1\r\n\r\n \t\r\n"},
    {"blank last line without separator", "a=1\r\n  ", "a=1\r\n  "},
    {"tabs and mixed blanks around a key stay", "\tk\t= v\r\n \tj \t=w\t \r\n",
     "\tk\t= v\r\n \tj \t=w\t \r\n"},
    {"a long run of blanks stays", "k" + std::string(300, ' ') + "=v\r\n",
     "k" + std::string(300, ' ') + "=v\r\n"},
};

} // namespace

TEST(IniFormatTest, RewritesEachTrickyInputToItsExactBytes) {
    for (const RewriteCase& testCase : REWRITE_CASES) {
        SCOPED_TRACE(testCase.name);
        // A new serializer per case, so the line separator it writes with comes from this case's
        // input alone.
        IniConfigurationSerializer serializer;
        const boost::shared_ptr<Configuration> first =
            serializer.deserialize(bytesOf(testCase.input));
        const std::string written = serializer.serialize(*first)->toString();
        EXPECT_EQ(written, testCase.written);
        const boost::shared_ptr<Configuration> again = serializer.deserialize(bytesOf(written));
        // A second read must give the same model as the first, as compared through describe.
        EXPECT_EQ(describe(*again), describe(*first));
    }
}

TEST(IniFormatTest, ReadsKeysValuesCommentsAndSections) {
    IniConfigurationSerializer serializer;
    const boost::shared_ptr<Configuration> model = serializer.deserialize(
        bytesOf("a = b\r\n# note\r\n[ Section One ]\r\n  key  =  spaced value  \r\n"));
    // Blanks before '=' are dropped from the key, but the blank after '=' stays at the start of
    // the value, so "a = b" gives ' b'.
    EXPECT_EQ(model->getValue(L"a"), L" b");
    // The unnamed section is listed first, before the named one read from the file.
    EXPECT_EQ(model->getSectionNames(), Configuration::StringList({L"", L"Section One"}));
    // The key's surrounding blanks and the value's trailing blanks are dropped, but its two
    // leading blanks stay; the heading's inner blanks are dropped to "Section One".
    EXPECT_EQ(model->getValue(L"key", L"Section One"), L"  spaced value");
    EXPECT_EQ(describe(*model), L"[]\n"
                                L"  ConfigurationElement{key='a',value=' b',comment=''}\n"
                                L"  ConfigurationElement{key='',value='',comment=' note'}\n"
                                L"[Section One]\n"
                                L"  ConfigurationElement{key='key',value='  spaced value',"
                                L"comment=''}\n");
}

// Keys made in code are escaped on writing.
TEST(IniFormatTest, KeysWithSpecialCharactersSurviveARoundTrip) {
    Configuration model;
    model.setValue(L"a=b", L"1");
    model.setValue(L"#hash", L"2");
    model.setValue(L"[bracket", L"3");
    model.setValue(L"back\\slash\\", L"4");
    IniConfigurationSerializer serializer;
    const std::string written = serializer.serialize(model)->toString();
    // '=' is escaped wherever it is in a key, '#' and '[' only at the key's start, and each
    // backslash is doubled, so "back\slash\" is written as back\\slash\\.
    EXPECT_EQ(written, "a\\=b=1\r\n\\#hash=2\r\n\\[bracket=3\r\nback\\\\slash\\\\=4\r\n");
    EXPECT_EQ(describe(*serializer.deserialize(bytesOf(written))), describe(model));
}

TEST(IniFormatTest, NewConfigurationIsWrittenWithCrLfAndTheSerializerKeepsIt) {
    Configuration model;
    model.setValue(L"k", L"v");
    model.setValue(L"x", L"y", L"S");
    IniConfigurationSerializer serializer;
    // A new serializer has no separator yet.
    EXPECT_EQ(serializer.getLineSeparator(), L"");
    // With no separator read, CR LF is written and then remembered.
    EXPECT_EQ(serializer.serialize(model)->toString(), "k=v\r\n[S]\r\nx=y\r\n");
    EXPECT_EQ(serializer.getLineSeparator(), L"\r\n");
}

TEST(IniFormatTest, ReadingRemembersTheFirstSeparatorAndEmptyWhenThereIsNone) {
    IniConfigurationSerializer serializer;
    // The CR after "a=1" comes before the CR LF, so CR is remembered. The next read without any
    // line end resets it to empty.
    serializer.deserialize(bytesOf("a=1\rb=2\r\n"));
    EXPECT_EQ(serializer.getLineSeparator(), L"\r");
    serializer.deserialize(bytesOf("a=1"));
    EXPECT_EQ(serializer.getLineSeparator(), L"");
}

TEST(IniFormatTest, Windows1252ReadsAndWritesEveryNonZeroByte) {
    std::string value;
    // Bytes 0x20 to 0xFF, 224 characters, each of which must decode to exactly one character.
    for (int byte = 0x20; byte <= 0xFF; ++byte) {
        value += static_cast<char>(byte);
    }
    const std::string input = "k=" + value + "\r\n";
    IniConfigurationSerializer serializer(L"windows-1252");
    const boost::shared_ptr<Configuration> model = serializer.deserialize(bytesOf(input));
    const std::wstring decoded = model->getValue(L"k");
    ASSERT_EQ(decoded.size(), value.size());
    // Index 0x80 - 0x20 = 96 is the byte 0x80, read as the euro sign U+20AC.
    EXPECT_EQ(decoded[0x80 - 0x20], L'\x20AC');
    // 0x81 has no windows-1252 character and is read as U+0081, so it can be written back as the
    // same byte.
    EXPECT_EQ(decoded[0x81 - 0x20], L'\x81');
    EXPECT_EQ(serializer.serialize(*model)->toString(), input);
}

TEST(IniFormatTest, CharactersWindows1252CannotHoldAreWrittenAsQuestionMarks) {
    Configuration model;
    model.setValue(L"k\x0100", L"\x20AC \x0101 \U0001F600");
    IniConfigurationSerializer serializer(L"windows-1252");
    // U+0100 and U+0101 become '?', the euro becomes byte 0x80, and the supplementary character
    // becomes a single '?'.
    EXPECT_EQ(serializer.serialize(model)->toString(), "k?=\x80 ? ?\r\n");
}

TEST(IniFormatTest, SectionsVisitedAgainAndAgainCollectTheirLinesInOrder) {
    std::string input;
    for (int round = 0; round < 50; ++round) {
        const std::string number = std::to_string(round);
        // Every round revisits [A] with a key and a comment, then [B] with the same key b and a
        // new value.
        input += "[A]\na" + number + "=" + number + "\n#a" + number + "\n[B]\nb=" + number + "\n";
    }
    IniConfigurationSerializer serializer;
    const boost::shared_ptr<Configuration> model = serializer.deserialize(bytesOf(input));
    EXPECT_EQ(model->getSectionNames(), Configuration::StringList({L"", L"A", L"B"}));
    const Configuration::StringList keys = model->getKeys(L"A");
    // Fifty distinct keys, read in file order.
    ASSERT_EQ(keys.size(), 50u);
    EXPECT_EQ(keys[49], L"a49");
    EXPECT_EQ(model->getValue(L"a31", L"A"), L"31");
    EXPECT_EQ(model->getKeys(L"B"), Configuration::StringList({L"b"}));
    // Value of the last b line read, round 49.
    EXPECT_EQ(model->getValue(L"b", L"B"), L"49");
    const std::string written = serializer.serialize(*model)->toString();
    // 18 bytes: "[A]\n" (4) + "a0=0\n" (5) + "#a0\n" (4) + "a1=1\n" (5). The second [A] heading is
    // not written; round 1's key follows round 0's comment directly.
    EXPECT_EQ(written.substr(0, 18), "[A]\na0=0\n#a0\na1=1\n");
    // B's later lines of its one key are kept in order after the first.
    EXPECT_EQ(written.substr(written.find("[B]")).substr(0, 20), "[B]\nb=0\nb=1\nb=2\nb=3\n");
    // The last 10 bytes are the final two b lines, so B ends the file.
    EXPECT_EQ(written.substr(written.size() - 10), "b=48\nb=49\n");
}

TEST(IniFormatTest, DecodedCharsetsReadEscapesHeadersAndCommentsAsWindows1252Does) {
    // Holds a key with an escaped '=' and non-ASCII letters, a heading with blanks, a comment, and
    // a line without '='.
    const std::wstring text = L"\x043A\\=\x00E9 = \x0437\r\n[ \x00DF ]\r\n#\x20AC\r\nplain\r\n";
    for (const wchar_t* charset : {L"UTF-8", L"ISO-10646-UCS-2"}) {
        SCOPED_TRACE(std::string(charset, charset + std::wcslen(charset)));
        IniConfigurationSerializer serializer(charset);
        const boost::shared_ptr<Configuration> model =
            serializer.deserialize(ByteArray(text, charset));
        // The escape is removed from the key, and the value keeps the blank after '='.
        EXPECT_EQ(model->getValue(L"\x043A=\x00E9"), L" \x0437");
        // The "plain" line is held as an element with empty key, value and comment, yet it is
        // written back as "plain".
        EXPECT_EQ(describe(*model), L"[]\n"
                                    L"  ConfigurationElement{key='\x043A=\x00E9',value=' \x0437',"
                                    L"comment=''}\n"
                                    L"[\x00DF]\n"
                                    L"  ConfigurationElement{key='',value='',comment='\x20AC'}\n"
                                    L"  ConfigurationElement{key='',value='',comment=''}\n");
        // Decoding the written bytes in the same charset must give back the exact input text.
        EXPECT_EQ(serializer.serialize(*model)->toWString(charset), text);
    }
}

TEST(IniFormatTest, LatinCharactersOfALineAreWrittenAsEachCharsetHoldsThem) {
    Configuration model;
    // The key holds '=' and é; the value holds à, U+0081 and U+0080.
    model.setValue(L"cl\xE9=x", L"\xE0\x81\x80");
    model.appendElement(ConfigurationElement(L"\xFF"));
    IniConfigurationSerializer windows1252(L"windows-1252");
    // U+0081 is written as byte 0x81, but U+0080 becomes '?', because windows-1252 byte 0x80
    // stands for the euro, not U+0080. The comment element is written as "#\xFF".
    EXPECT_EQ(windows1252.serialize(model)->toString(), "cl\xE9\\=x=\xE0\x81?\r\n#\xFF\r\n");
    IniConfigurationSerializer utf8(L"UTF-8");
    // UTF-8 encodes each of the Latin characters in two bytes.
    EXPECT_EQ(utf8.serialize(model)->toString(),
              "cl\xC3\xA9\\=x=\xC3\xA0\xC2\x81\xC2\x80\r\n#\xC3\xBF\r\n");
    std::wostringstream stream;
    // The visitor writes wide text to the stream without encoding, so every character appears
    // unchanged and lines end in CR LF.
    IniConfigurationSerializer::SerializationVisitor visitor(stream);
    model.visit(visitor);
    EXPECT_EQ(stream.str(), L"cl\xE9\\=x=\xE0\x81\x80\r\n#\xFF\r\n");
}

TEST(IniFormatTest, KeysReadBeyondAsciiAreFoundAndMergeWithTheirRepeats) {
    IniConfigurationSerializer serializer(L"UTF-8");
    const boost::shared_ptr<Configuration> model = serializer.deserialize(
        bytesOf("[s\xC3\xA9]\n\xC3\xA9=1\n\xC4\x80=2\n\xC3\xA9=\xE2\x82\xAC\n\xC4\x81=\xC3\xBF\n"));
    // The repeated é merges with its first place, so three keys remain.
    EXPECT_EQ(model->getKeys(L"s\xE9"), Configuration::StringList({L"\xE9", L"\x0100", L"\x0101"}));
    EXPECT_EQ(model->getValue(L"\xE9", L"s\xE9"), L"\x20AC");
    EXPECT_EQ(model->getValue(L"\x0100", L"s\xE9"), L"2");
    EXPECT_EQ(model->getValue(L"\x0101", L"s\xE9"), L"\xFF");
    // U+01E9 shares its low byte with é and must not be taken for it.
    EXPECT_FALSE(model->containsKey(L"\x01E9", L"s\xE9"));
    model->setValue(L"\xE9", L"\xFF", L"s\xE9");
    // The first é line gets the new value and the repeated é line is dropped.
    EXPECT_EQ(serializer.serialize(*model)->toString(),
              "[s\xC3\xA9]\n\xC3\xA9=\xC3\xBF\n\xC4\x80=2\n\xC4\x81=\xC3\xBF\n");
}

TEST(IniFormatTest, HundredThousandSectionsReadInFileOrderAndMerge) {
    std::string input;
    for (int section = 0; section < 100000; ++section) {
        input += "[s" + std::to_string(section) + "]\nk=" + std::to_string(section) + "\n";
    }
    // Section s5 appears a second time at the very end.
    input += "[s5]\nk=again\nj=new\n";
    IniConfigurationSerializer serializer;
    const boost::shared_ptr<Configuration> model = serializer.deserialize(bytesOf(input));
    const Configuration::StringList names = model->getSectionNames();
    // 100001 = the unnamed section + 100000 sections; the repeat of s5 adds none.
    ASSERT_EQ(names.size(), 100001u);
    EXPECT_EQ(names[1], L"s0");
    EXPECT_EQ(names[100000], L"s99999");
    EXPECT_EQ(model->getValue(L"k", L"s99999"), L"99999");
    // The later [s5] adds j after k and gives k its later value.
    EXPECT_EQ(model->getKeys(L"s5"), Configuration::StringList({L"k", L"j"}));
    EXPECT_EQ(model->getValue(L"k", L"s5"), L"again");
}

TEST(IniFormatTest, HundredThousandKeysOfOneSectionKeepTheirOrder) {
    std::string input = "[S]\n";
    for (int key = 0; key < 100000; ++key) {
        input += "key" + std::to_string(key) + "=" + std::to_string(key) + "\n";
    }
    // key7 repeats at the end, with a leading blank in its value.
    input += "key7 = later\n";
    IniConfigurationSerializer serializer;
    const boost::shared_ptr<Configuration> model = serializer.deserialize(bytesOf(input));
    const Configuration::StringList keys = model->getKeys(L"S");
    // The repeat does not add a key.
    ASSERT_EQ(keys.size(), 100000u);
    EXPECT_EQ(keys[99999], L"key99999");
    EXPECT_EQ(model->getValue(L"key7", L"S"), L" later");
    EXPECT_EQ(model->getValue(L"key99999", L"S"), L"99999");
}

TEST(IniFormatTest, Utf8ReadsFourByteSequencesAndKeepsTheByteOrderMark) {
    // A UTF-8 byte-order mark, a euro sign and a four-byte character.
    const std::string text = "\xEF\xBB\xBFk=\xE2\x82\xAC \xF0\x9F\x98\x80\r\n";
    IniConfigurationSerializer serializer(L"UTF-8");
    const boost::shared_ptr<Configuration> model = serializer.deserialize(bytesOf(text));
    // The mark is not part of the first key.
    EXPECT_EQ(model->getKeys(), Configuration::StringList({L"k"}));
    EXPECT_EQ(model->getValue(L"k"), std::wstring(L"\x20AC \U0001F600"));
    // The mark is written back because one was read.
    EXPECT_EQ(serializer.serialize(*model)->toString(), text);
}

// "[s]\r\na=1\r\n" in each charset, after the UTF-8 byte-order mark.
TEST(IniFormatTest, OneUtf8ByteOrderMarkIsSkippedInEveryCharsetAndWrittenBack) {
    // The same three bytes of the UTF-8 mark are put before the text in every charset.
    const std::string mark = "\xEF\xBB\xBF";
    const std::vector<std::pair<std::wstring, std::string>> cases = {
        {L"windows-1252", "[s]\r\na=1\r\n"},
        {L"UTF-8", "[s]\r\na=1\r\n"},
        {L"ISO-10646-UCS-2", std::string("[\0s\0]\0\r\0\n\0a\0=\0"
                                         "1\0\r\0\n\0",
                                         20)}};
    // For UCS-2 the input is 23 bytes. Since an odd byte count fails to decode, the mark is taken
    // off as bytes before decoding.
    for (const auto& charset : cases) {
        SCOPED_TRACE(std::string(charset.first.begin(), charset.first.end()));
        IniConfigurationSerializer serializer(charset.first);
        const boost::shared_ptr<Configuration> model =
            serializer.deserialize(bytesOf(mark + charset.second));
        EXPECT_EQ(model->getKeys(L"s"), Configuration::StringList({L"a"}));
        // The heading after the mark is still read as a heading, so no key lands in the unnamed
        // section.
        EXPECT_TRUE(model->getKeys(L"").empty());
        EXPECT_EQ(serializer.serialize(*model)->toString(), mark + charset.second);
    }
}

TEST(IniFormatTest, OnlyTheFirstByteOrderMarkIsSkipped) {
    IniConfigurationSerializer serializer(L"UTF-8");
    const boost::shared_ptr<Configuration> model =
        serializer.deserialize(bytesOf("\xEF\xBB\xBF\xEF\xBB\xBFk=1\r\n"));
    // Only the first mark is taken off; the second is decoded as U+FEFF and starts the key.
    EXPECT_EQ(model->getKeys(), Configuration::StringList({L"\uFEFFk"}));
}

TEST(IniFormatTest, TextBeginningAsTheMarkIsWrittenAfterAMarkAndReadsBackTheSame) {
    IniConfigurationSerializer serializer;
    const boost::shared_ptr<Configuration> model =
        serializer.deserialize(bytesOf(" \xEF\xBB\xBFk=1\r\n"));
    // In windows-1252 the three bytes after the leading blank decode as three Latin characters,
    // and the trimmed key starts with them.
    EXPECT_EQ(model->getKeys(), Configuration::StringList({L"\u00ef\u00bb\u00bfk"}));
    // Untouched, the line is written as read, blank included.
    EXPECT_EQ(serializer.serialize(*model)->toString(), " \xEF\xBB\xBFk=1\r\n");
    model->setValue(L"\u00ef\u00bb\u00bfk", L"2");
    const std::string written = serializer.serialize(*model)->toString();
    // The changed line drops the blank, so its text would start with the mark's bytes and lose
    // them on reading; a mark is written first. Only that first mark is taken off on reading.
    EXPECT_EQ(written, "\xEF\xBB\xBF\xEF\xBB\xBFk=2\r\n");
    // The rewritten file must read back as the same model.
    EXPECT_EQ(describe(*serializer.deserialize(bytesOf(written))), describe(*model));
}

// Whether a mark is written follows the last read: none before any read, one after a read with a
// mark, none again after a read without.
TEST(IniFormatTest, AByteOrderMarkIsWrittenOnlyAfterReadingOne) {
    IniConfigurationSerializer serializer;
    Configuration fresh;
    fresh.setValue(L"k", L"v");
    EXPECT_EQ(serializer.serialize(fresh)->toString(), "k=v\r\n");
    serializer.deserialize(bytesOf("\xEF\xBB\xBFk=v\r\n"));
    EXPECT_EQ(serializer.serialize(fresh)->toString(), "\xEF\xBB\xBFk=v\r\n");
    serializer.deserialize(bytesOf("k=v\r\n"));
    EXPECT_EQ(serializer.serialize(fresh)->toString(), "k=v\r\n");
}

TEST(IniFormatTest, Ucs2IsLittleEndianUtf16AndKeepsOrLeavesOutItsByteOrderMarkAsRead) {
    // 'k', '=', é, CR and LF in two bytes each, low byte first.
    const std::string text("k\0=\0\xE9\0\r\0\n\0", 10);
    const std::string mark("\xFF\xFE", 2);
    IniConfigurationSerializer serializer(L"ISO-10646-UCS-2");
    const boost::shared_ptr<Configuration> model = serializer.deserialize(bytesOf(mark + text));
    EXPECT_EQ(model->getValue(L"k"), L"\xE9");
    // The FF FE mark read is written back.
    EXPECT_EQ(serializer.serialize(*model)->toString(), mark + text);
    serializer.deserialize(bytesOf(text));
    // After a read without a mark, the same model is written without one.
    EXPECT_EQ(serializer.serialize(*model)->toString(), text);
}

TEST(IniFormatTest, NulByteIsRefusedInsteadOfCuttingTheText) {
    IniConfigurationSerializer serializer;
    // Set by hand, so the check after the refused read can show it was left alone.
    serializer.setLineSeparator(L"\n");
    // The explicit length keeps the NUL byte at index 5 in the input.
    EXPECT_THROW(serializer.deserialize(bytesOf(std::string("a=1\r\n\0b=2\r\n", 11))),
                 krel_std::KrelIOException);
    // A failed read leaves the remembered separator as it was.
    EXPECT_EQ(serializer.getLineSeparator(), L"\n");
}

TEST(IniFormatTest, OverlongUtf8NulIsRefusedInsteadOfCuttingTheText) {
    IniConfigurationSerializer serializer(L"UTF-8");
    serializer.setLineSeparator(L"\n");
    // C0 80 is a two-byte overlong NUL inside a value.
    EXPECT_THROW(serializer.deserialize(bytesOf("a=1\r\nb=\xC0\x80x\r\nc=3\r\n")),
                 krel_std::KrelIOException);
    // E0 80 80 is a three-byte overlong NUL on a line of its own.
    EXPECT_THROW(serializer.deserialize(bytesOf("a=1\r\n\xE0\x80\x80\r\nc=3\r\n")),
                 krel_std::KrelIOException);
    EXPECT_EQ(serializer.getLineSeparator(), L"\n");
}

TEST(IniFormatTest, OverlongUtf8FormsAreRefusedRatherThanReadAsTheirCharacter) {
    // Overlong forms of a line feed, "=", "[", "#" and NUL, of two and three bytes.
    const char* const forms[] = {"\xC0\x8A",     "\xC0\xBD",     "\xC1\x9B",
                                 "\xC0\xA3",     "\xC0\x80",     "\xE0\x80\x8A",
                                 "\xE0\x80\xBD", "\xE0\x81\x9B", "\xF0\x80\x80\xA3"};
    IniConfigurationSerializer serializer(L"UTF-8");
    for (const char* form : forms) {
        // If a form were read as its character, a line feed would turn admin=1 into a key of its
        // own. A read that refuses cannot do that.
        const std::string text = std::string("[s]\r\nuser=1") + form + "admin=1\r\n";
        // On failure, prints the bytes of the form that was accepted.
        EXPECT_THROW(serializer.deserialize(bytesOf(text)), krel_std::KrelIOException)
            << ::testing::PrintToString(std::string(form));
    }
}

TEST(IniFormatTest, EncodedUtf8SurrogatesAreRefusedAloneAndPaired) {
    IniConfigurationSerializer serializer(L"UTF-8");
    // Encoded surrogates alone, one from each end of the range, are refused.
    EXPECT_THROW(serializer.deserialize(bytesOf("k=\xED\xA0\x80\r\n")), krel_std::KrelIOException);
    EXPECT_THROW(serializer.deserialize(bytesOf("k=\xED\xBF\xBF\r\n")), krel_std::KrelIOException);
    // An encoded surrogate pair is refused too.
    EXPECT_THROW(serializer.deserialize(bytesOf("k=\xED\xA0\xBD\xED\xB8\x80\r\n")),
                 krel_std::KrelIOException);
    // A proper four-byte sequence is read as one character.
    EXPECT_EQ(serializer.deserialize(bytesOf("k=\xF0\x9F\x98\x80\r\n"))->getValue(L"k"),
              L"\U0001F600");
}

TEST(IniFormatTest, UndecodableBytesAreRefused) {
    IniConfigurationSerializer utf8(L"UTF-8");
    // C3 starts a two-byte sequence that never finishes.
    EXPECT_THROW(utf8.deserialize(bytesOf("a=\xC3\r\n")), krel_std::KrelIOException);
    IniConfigurationSerializer ucs2(L"ISO-10646-UCS-2");
    // Three bytes cannot be whole UCS-2 characters.
    EXPECT_THROW(ucs2.deserialize(bytesOf(std::string("a\0=", 3))), krel_std::KrelIOException);
}

TEST(IniFormatTest, InvalidCharsetIsRefusedWithItsName) {
    try {
        // Charset names are matched exactly; "latin1" is not accepted.
        IniConfigurationSerializer serializer(L"latin1");
        FAIL() << "no exception";
    } catch (const krel_std::KrelIllegalArgumentException& exception) {
        EXPECT_EQ(exception.getMessage(), L"Charset latin1 is invalid.");
    }
    IniConfigurationSerializer serializer;
    // "utf-8" in lower case is refused, and the charset stays at the default windows-1252.
    EXPECT_THROW(serializer.setCharset(L"utf-8"), krel_std::KrelIllegalArgumentException);
    EXPECT_EQ(serializer.getCharset(), L"windows-1252");
}

TEST(IniFormatTest, NewInstanceHasTheSameCharsetAndNoSeparator) {
    IniConfigurationSerializer serializer(L"UTF-8");
    serializer.setLineSeparator(L"\n");
    // The caller owns the new instance, so it is held by unique_ptr.
    const std::unique_ptr<krel_std::ConfigurationSerializer> copy(serializer.newInstance());
    EXPECT_NE(dynamic_cast<IniConfigurationSerializer*>(copy.get()), nullptr);
    EXPECT_EQ(copy->getCharset(), L"UTF-8");
    // The separator set on the original is not copied; only the charset is.
    EXPECT_EQ(copy->getLineSeparator(), L"");
    EXPECT_EQ(copy->toString(), L"ConfigurationSerializer{charset='UTF-8'}");
}

TEST(IniFormatTest, SerializationVisitorWritesEachLineKind) {
    std::wostringstream stream;
    IniConfigurationSerializer::SerializationVisitor visitor(stream);
    // The unnamed section writes no heading.
    visitor.visit(ConfigurationSection(L""));
    visitor.visit(ConfigurationSection(L"S"));
    visitor.visit(ConfigurationElement());
    // An element built from one string is a comment, written after '#'.
    visitor.visit(ConfigurationElement(L"note"));
    visitor.visit(ConfigurationElement(L"k=", L"v"));
    // The empty element writes a blank line, the '=' in the key is escaped, and each line ends in
    // CR LF.
    EXPECT_EQ(stream.str(), L"[S]\r\n\r\n#note\r\nk\\==v\r\n");
}
