// INI files as people and other programs write them: read, saved unchanged byte for byte, and
// changed one value at a time.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "base/ByteArray.h"
#include "config/Configuration.h"
#include "config/ConfigurationFile.h"
#include "config/IniConfigurationSerializer.h"
#include "file/File.h"

using config_test::bytesOf;
using config_test::describe;
using krel_std::ByteArray;
using krel_std::Configuration;
using krel_std::ConfigurationFile;
using krel_std::File;
using krel_std::IniConfigurationSerializer;

namespace {

// One file of the corpus, and the key whose value a test changes.
struct CorpusFile {
    // Label shown by SCOPED_TRACE, so a failing expectation names the corpus file it came from.
    std::string name;
    // Passed to the serializer's constructor, and used again to decode the bytes to wide text for
    // the line comparison.
    std::wstring charset;
    // The file's raw bytes; for the desktop.ini entry they come from utf16Of, so every character
    // takes two bytes.
    std::string bytes;
    // Together with key this must name an existing entry: ChangedValueChangesExactlyOneLine
    // asserts containsKey before it changes the value.
    std::wstring section;
    std::wstring key;
};

// UTF-16 text, low byte first, as the UCS-2 charset reads it.
std::string utf16Of(const std::wstring& text) {
    return ByteArray(text, L"ISO-10646-UCS-2").toString();
}

// Built anew on every call. LoadedFileIsSavedUnchangedOnDisk takes the entry at index 1 (the
// systemd unit), so reordering the list changes what that test reads.
std::vector<CorpusFile> corpus() {
    return {
        {"php.ini: ';' comments, blanks around '=', LF", L"windows-1252",
         "[PHP]\n\n;;;;;;;;;;;;;;;;;;;\n; About php.ini   ;\n;;;;;;;;;;;;;;;;;;;\n"
         "engine = On\nshort_open_tag = Off\n;extension=bz2\nprecision = 14\n\n"
         "[Date]\n;date.timezone =\n",
         L"PHP", L"precision"},
        {"systemd unit: repeated keys, '#' comments, a bare '#'", L"UTF-8",
         "#  SPDX-License-Identifier: LGPL-2.1-or-later\n#\n[Unit]\nDescription=Example\n"
         "\n[Service]\nExecStartPre=/bin/true\nExecStart=\nExecStart=/usr/bin/daemon --flag\n"
         "Environment=A=1\nEnvironment=B=2\nRestart=on-failure\n",
         L"Service", L"Restart"},
        {"git config: tab-indented keys, a repeated fetch", L"UTF-8",
         "[core]\n\trepositoryformatversion = 0\n\tbare = false\n[remote \"origin\"]\n"
         "\turl = https://example.org/project.git\n"
         "\tfetch = +refs/heads/*:refs/remotes/origin/*\n\tfetch = +refs/tags/*:refs/tags/*\n"
         "[branch \"main\"]\n\tremote = origin\n",
         L"core", L"bare"},
        {"setup.cfg: indented continuation lines", L"UTF-8",
         "[metadata]\nname = example\n\n[options]\ninstall_requires =\n    requests>=2\n"
         "    six\npython_requires = >=3.8\n",
         L"metadata", L"name"},
        {"desktop.ini: UTF-16 with byte-order mark, CRLF", L"ISO-10646-UCS-2",
         utf16Of(L"\xFEFF[.ShellClassInfo]\r\nIconResource=C:\\Windows\\icon.dll,4\r\n"
                 L"; caf\xE9 \x20AC\r\nLocalizedResourceName=@%SystemRoot%\\x.dll,-21787\r\n"),
         L".ShellClassInfo", L"IconResource"},
        {"UTF-8 with byte-order mark, CRLF, no final line break", L"UTF-8",
         "\xEF\xBB\xBF; settings\r\n[Window]\r\nTitle = caf\xC3\xA9\r\nWidth=640\r\nHeight=480",
         L"Window", L"Width"},
        {"windows-1252, CRLF, headings with blanks and a trailing remark", L"windows-1252",
         "[ Fonts ]\r\nface=Caf\xE9 Sans  \r\n[Colors] ; by hand\r\nback=0\r\n  \r\nfore=255\r\n",
         L"Colors", L"back"},
    };
}

// Splits after every '\n' and keeps it, with any '\r' before it, in the line; the text after the
// last '\n' is always pushed. So "a\nb" gives {"a\n", "b"}, "a\n" gives {"a\n", ""}, and an empty
// text gives one empty string.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', begin)) {
        lines.push_back(text.substr(begin, end + 1 - begin));
        begin = end + 1;
    }
    lines.push_back(text.substr(begin));
    return lines;
}

// Uses the temporary-directory helpers writeBytes, path and readBytes from the shared fixture.
class HandEditedIniTest : public config_test::TempDirectoryTest {};

} // namespace

// Each corpus file is read and written with one serializer built for the file's charset, and the
// result must equal the input bytes exactly. That covers comments, blank lines, repeated keys,
// continuation lines, byte-order marks, and files without a final line end.
TEST_F(HandEditedIniTest, EveryFileOfTheCorpusIsSavedUnchangedByteForByte) {
    for (const CorpusFile& file : corpus()) {
        SCOPED_TRACE(file.name);
        IniConfigurationSerializer serializer(file.charset);
        const auto model = serializer.deserialize(bytesOf(file.bytes));
        EXPECT_EQ(serializer.serialize(*model)->toString(), file.bytes);
    }
}

TEST_F(HandEditedIniTest, ChangedValueChangesExactlyOneLine) {
    for (const CorpusFile& file : corpus()) {
        SCOPED_TRACE(file.name);
        IniConfigurationSerializer serializer(file.charset);
        const auto model = serializer.deserialize(bytesOf(file.bytes));
        ASSERT_TRUE(model->containsKey(file.key, file.section));
        // The new value is the bare word "changed", so the rewritten line must read exactly
        // key=changed. Any indentation and blanks around '=' are not carried into the changed
        // line; the git entry's "\tbare = false" must become "bare=changed".
        model->setValue(file.key, L"changed", file.section);
        const ByteArray written = *serializer.serialize(*model);
        // Compared as wide text, one line per line feed, so UTF-16 splits as the others do.
        const std::wstring before = bytesOf(file.bytes).toWString(file.charset);
        const std::wstring after = written.toWString(file.charset);
        // Both texts are narrowed one wide character to one char in the same way, so lines that
        // were equal stay equal. Only one line per line feed is needed, whatever the charset.
        const std::vector<std::string> old = linesOf(std::string(before.begin(), before.end()));
        const std::vector<std::string> now = linesOf(std::string(after.begin(), after.end()));
        // Changing a value must neither add nor drop a line.
        ASSERT_EQ(now.size(), old.size());
        int changed = 0;
        for (size_t line = 0; line < old.size(); ++line) {
            if (old[line] != now[line]) {
                ++changed;
                // Only the part before the first '\r' or '\n' is compared, so a CRLF file's
                // changed line may keep its CR LF.
                EXPECT_EQ(now[line].substr(0, now[line].find_first_of("\r\n")),
                          std::string(file.key.begin(), file.key.end()) + "=changed");
            }
        }
        EXPECT_EQ(changed, 1);
        // The written bytes must also read back with the new value, not only look right.
        EXPECT_EQ(serializer.deserialize(written)->getValue(file.key, file.section), L"changed");
    }
}

TEST_F(HandEditedIniTest, LoadedFileIsSavedUnchangedOnDisk) {
    const CorpusFile file = corpus()[1];
    writeBytes("unit.service", file.bytes);
    ConfigurationFile configuration(File(path("unit.service")));
    configuration.load();
    // The unit holds "ExecStart=" and then "ExecStart=/usr/bin/daemon --flag"; the last line of a
    // repeated key gives the value.
    EXPECT_EQ(configuration.getValue(L"ExecStart", L"Service"), L"/usr/bin/daemon --flag");
    // save writes back to the file that load read, and the bytes must not change.
    configuration.save();
    EXPECT_EQ(readBytes("unit.service"), file.bytes);
}

TEST_F(HandEditedIniTest, SettingTheValueAlreadyHeldLeavesTheLineAsWritten) {
    IniConfigurationSerializer serializer;
    const std::string text = "[s]\r\n  key = value   ; note\r\n";
    const auto model = serializer.deserialize(bytesOf(text));
    // Setting the value already held must leave the indentation, the blanks around '=' and the
    // trailing remark as they were.
    model->setValue(L"key", model->getValue(L"key", L"s"), L"s");
    EXPECT_EQ(serializer.serialize(*model)->toString(), text);
}

TEST_F(HandEditedIniTest, ChangingARepeatedKeyWritesOneLineThatReadsBackAsTheNewValue) {
    IniConfigurationSerializer serializer;
    const auto model = serializer.deserialize(bytesOf("[s]\nk=1\nj=2\nk=3\nk=4\n"));
    // With k on three lines, the last one (4) is the value read.
    EXPECT_EQ(model->getValue(L"k", L"s"), L"4");
    model->setValue(L"k", L"5", L"s");
    const ByteArray written = *serializer.serialize(*model);
    // The first k line is rewritten in place and the later ones are dropped, so k=5 sits before
    // j=2 and no stale k=3 or k=4 can win on the next read.
    EXPECT_EQ(written.toString(), "[s]\nk=5\nj=2\n");
    EXPECT_EQ(serializer.deserialize(written)->getValue(L"k", L"s"), L"5");
}

TEST_F(HandEditedIniTest, RemovingARepeatedKeyRemovesEveryLineOfIt) {
    IniConfigurationSerializer serializer;
    // The indented " k = 3" counts as the same key k and must go too.
    const auto model = serializer.deserialize(bytesOf("[s]\nk=1\nj=2\n k = 3\n"));
    ASSERT_TRUE(model->removeKeyValue(L"k", L"s"));
    const ByteArray written = *serializer.serialize(*model);
    EXPECT_EQ(written.toString(), "[s]\nj=2\n");
    EXPECT_FALSE(serializer.deserialize(written)->containsKey(L"k", L"s"));
}

TEST_F(HandEditedIniTest, LineAddedAfterALastLineWithoutLineEndStartsALineOfItsOwn) {
    IniConfigurationSerializer serializer;
    const auto model = serializer.deserialize(bytesOf("[a]\r\nk=v"));
    model->setValue(L"j", L"w", L"a");
    model->setValue(L"x", L"y", L"b");
    // The file's last line "k=v" had no line end, so it gets the file's CR LF before j=w is
    // appended. The new section [b] goes after the existing ones, and every added line ends in CR
    // LF.
    EXPECT_EQ(serializer.serialize(*model)->toString(), "[a]\r\nk=v\r\nj=w\r\n[b]\r\nx=y\r\n");
}

// Built in code rather than read: the keys "a=b" and "#k" need escapes, the value keeps a leading
// blank, and the comment element becomes a '#' line. The written text must read back as the same
// model and be written again as the same bytes.
TEST_F(HandEditedIniTest, FileOfTheFormatsOwnWritingIsWrittenTheSameAfterReading) {
    Configuration model;
    model.setValue(L"top", L"1");
    model.appendElement(krel_std::ConfigurationElement(L" remark"));
    model.setValue(L"a=b", L" spaced", L"S");
    model.setValue(L"#k", L"v", L"S");
    IniConfigurationSerializer serializer;
    const std::string written = serializer.serialize(model)->toString();
    const auto read = serializer.deserialize(bytesOf(written));
    EXPECT_EQ(describe(*read), describe(model));
    EXPECT_EQ(serializer.serialize(*read)->toString(), written);
}

TEST_F(HandEditedIniTest, ChangedLineKeepsItsOwnLineEnd) {
    IniConfigurationSerializer serializer;
    // Lines end in CR LF, LF, CR LF and nothing; changed lines b and d keep their own endings, and
    // the indented "b = 2" becomes "b=5".
    const auto model = serializer.deserialize(bytesOf("a=1\r\nb = 2\nc=3\r\nd=4"));
    model->setValue(L"b", L"5");
    model->setValue(L"d", L"6");
    EXPECT_EQ(serializer.serialize(*model)->toString(), "a=1\r\nb=5\nc=3\r\nd=6");
}

TEST_F(HandEditedIniTest, EmptyLineAfterALoneCarriageReturnStaysALineOfItsOwn) {
    IniConfigurationSerializer serializer;
    // Lines are "a=1" ended by CR, "k=v" ended by LF, and an empty line ended by LF.
    const auto model = serializer.deserialize(bytesOf("a=1\rk=v\n\n"));
    ASSERT_TRUE(model->removeKeyValue(L"k"));
    const ByteArray written = *serializer.serialize(*model);
    // Were the empty line's own LF kept, the output "a=1\r\n" would read as a single line ended by
    // CR LF and the empty line would be lost. The expected "a=1\r\r" keeps two lines.
    EXPECT_EQ(written.toString(), "a=1\r\r");
    EXPECT_EQ(describe(*serializer.deserialize(written)), describe(*model));
}
