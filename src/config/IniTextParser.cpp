#include "config/IniTextParser.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "base/ByteArray.h"
#include "config/ConfigurationBuilder.h"
#include "config/ConfigurationCodec.h"
#include "config/ConfigurationText.h"
#include "config/IniTextWriter.h"
#include "config/LineForm.h"
#include "platform/text/Windows1252.h"

namespace krel_std_internal {

namespace {

typedef std::array<wchar_t, 256> ByteTable;

ByteTable makeWindows1252Table() {
    ByteTable table;
    for (size_t byte = 0; byte < table.size(); ++byte) {
        table[byte] = krel_platform::windows1252ToWide(static_cast<unsigned char>(byte));
    }
    return table;
}

// windows-1252 bytes read in place as text, one character per byte.
class ByteText {
public:
    ByteText(const char* bytes, size_t size)
        : bytes(reinterpret_cast<const unsigned char*>(bytes)), length(size), table(sharedTable()) {
    }

    size_t size() const { return length; }
    wchar_t operator[](size_t index) const { return table[bytes[index]]; }
    // The text from begin to end, decoded into the buffer.
    std::wstring_view view(size_t begin, size_t end, std::wstring& buffer) const {
        buffer.resize(end - begin);
        for (size_t index = begin; index < end; ++index) {
            buffer[index - begin] = (*this)[index];
        }
        return buffer;
    }

private:
    static const ByteTable& sharedTable() {
        static const ByteTable table = makeWindows1252Table();
        return table;
    }

    const unsigned char* bytes;
    size_t length;
    const ByteTable& table;
};

// Decoded text.
class WideText {
public:
    explicit WideText(const std::wstring& text) : text(text) {}

    size_t size() const { return text.size(); }
    wchar_t operator[](size_t index) const { return text[index]; }
    std::wstring_view view(size_t begin, size_t end, std::wstring&) const {
        return std::wstring_view(text).substr(begin, end - begin);
    }

private:
    const std::wstring& text;
};

// One pass over the text: each line is found, trimmed and handed to the builder as a section
// header, a key/value line, a comment or an empty line, with what the builder needs to keep
// the line as it was (see ConfigurationBuilder::Line).
template <typename Text> class LineReader {
public:
    typedef ConfigurationBuilder::Line Line;
    typedef LineForm::End End;

    LineReader(const Text& text, ConfigurationBuilder& builder) : text(text), builder(builder) {}

    // Reads every line and answers the first line separator.
    std::wstring readAll() {
        std::wstring separator;
        size_t begin = 0;
        for (;;) {
            size_t end = begin;
            while (end < text.size() && text[end] != L'\r' && text[end] != L'\n') {
                ++end;
            }
            if (end == text.size()) {
                // A text that ends with a separator has no further line.
                if (begin < end) {
                    readLine(begin, end, End::None);
                }
                return separator;
            }
            const bool crLf = text[end] == L'\r' && end + 1 < text.size() && text[end + 1] == L'\n';
            const std::wstring_view lineEnd = crLf ? L"\r\n" : (text[end] == L'\r' ? L"\r" : L"\n");
            if (separator.empty()) {
                separator = lineEnd;
            }
            readLine(begin, end, lineEnd == separator ? End::Separator : endOf(lineEnd));
            begin = end + lineEnd.size();
        }
    }

private:
    static End endOf(std::wstring_view lineEnd) {
        return lineEnd.size() == 2 ? End::CrLf : (lineEnd[0] == L'\r' ? End::Cr : End::Lf);
    }

    void readLine(size_t lineBegin, size_t lineEnd, End end) {
        size_t begin = lineBegin;
        size_t last = lineEnd;
        while (begin < last && ConfigurationText::isWhiteSpace(text[begin])) {
            ++begin;
        }
        while (last > begin && ConfigurationText::isWhiteSpace(text[last - 1])) {
            --last;
        }
        line.end = end;
        line.written = begin == lineBegin && last == lineEnd;
        line.blanks = LineForm::Blanks();
        line.text = std::wstring_view();
        rawBegin = lineBegin;
        rawEnd = lineEnd;
        if (begin == last) {
            builder.appendEmptyLine(finished(line.written));
        } else if (text[begin] == L'[') {
            readSectionHeader(begin, last);
        } else if (text[begin] == L'#') {
            // A bare "#" is a comment the writer writes as an empty line.
            builder.appendComment(copy(begin + 1, last),
                                  finished(line.written && last > begin + 1));
        } else {
            readKeyValue(begin, last);
        }
    }

    // Whether the text from begin to end is a run of one blank character that LineForm holds,
    // and which.
    bool runOf(size_t begin, size_t end, LineForm::Run& run) const {
        if (end - begin > UINT8_MAX) {
            return false;
        }
        run.length = static_cast<uint8_t>(end - begin);
        run.character = begin < end ? text[begin] : L' ';
        for (size_t index = begin; index < end; ++index) {
            if (text[index] != run.character || (run.character != L' ' && run.character != L'\t')) {
                return false;
            }
        }
        return true;
    }

    // The line, with its text when the writer would not make it again.
    const Line& finished(bool written) {
        line.written = written;
        if (!written) {
            line.text = text.view(rawBegin, rawEnd, raw);
        }
        return line;
    }

    // The name runs to the last "]" of the line; a line without one is an empty line.
    void readSectionHeader(size_t begin, size_t end) {
        size_t close = end;
        while (close > begin + 1 && text[close - 1] != L']') {
            --close;
        }
        if (close == begin + 1) {
            builder.appendEmptyLine(finished(false));
            return;
        }
        const std::wstring_view name = ConfigurationText::trimmed(copy(begin + 1, close - 1));
        const bool written = line.written && close == end && name.size() == close - begin - 2;
        builder.openSection(name, finished(written));
    }

    // The key runs to the first "=" not escaped; a backslash escapes only a character that
    // IniTextWriter escapes, before any other it is a literal character of the key. A line
    // without "=", or with a blank key, is an empty line.
    void readKeyValue(size_t begin, size_t end) {
        wchar_t* const keyAndValue = room(end - begin);
        size_t length = 0;
        // Whether the key is written as the writer writes it: every special character escaped.
        bool escaped = true;
        for (size_t index = begin; index < end; ++index) {
            if (text[index] == L'=') {
                // The line begins with a character that is not white space, and so does the key.
                const size_t written = length;
                while (length > 0 && ConfigurationText::isWhiteSpace(keyAndValue[length - 1])) {
                    --length;
                }
                if (length == 0) {
                    break;
                }
                const size_t keyLength = length;
                length += copyTo(keyAndValue + length, index + 1, end);
                const bool blanks = runOf(rawBegin, begin, line.blanks.lead) &&
                                    runOf(index - (written - keyLength), index, line.blanks.gap) &&
                                    runOf(end, rawEnd, line.blanks.trail);
                builder.appendKeyValue(std::wstring_view(keyAndValue, length), keyLength,
                                       finished(escaped && blanks));
                return;
            }
            if (text[index] == L'\\' && index + 1 < end &&
                IniTextWriter::isEscapable(text[index + 1])) {
                ++index;
            } else if (IniTextWriter::isEscapable(text[index])) {
                escaped = false;
            }
            keyAndValue[length++] = text[index];
        }
        builder.appendEmptyLine(finished(false));
    }

    // The text from begin to end, valid until the next line is read.
    std::wstring_view copy(size_t begin, size_t end) {
        wchar_t* const part = room(end - begin);
        return std::wstring_view(part, copyTo(part, begin, end));
    }

    // Room for `count` characters in the line buffer, which only grows: no line pays for
    // clearing or growing it again.
    wchar_t* room(size_t count) {
        if (buffer.size() < count) {
            buffer.resize(count);
        }
        return buffer.data();
    }

    // Copies the text from begin to end to `target`; the number of characters copied.
    size_t copyTo(wchar_t* target, size_t begin, size_t end) const {
        for (size_t index = begin; index < end; ++index) {
            *target++ = text[index];
        }
        return end - begin;
    }

    const Text& text;
    ConfigurationBuilder& builder;
    // The text of the line being read, one buffer for all lines: the builder keeps the text in
    // a form of its own, so no line needs a string of its own on the way.
    std::wstring buffer;
    // The whole line being read, when it is handed on as it was; one buffer for all lines.
    std::wstring raw;
    size_t rawBegin = 0;
    size_t rawEnd = 0;
    Line line;
};

template <typename Text>
std::wstring readText(const Text& text, krel_std::Configuration& configuration) {
    ConfigurationBuilder builder(configuration);
    const std::wstring separator = LineReader<Text>(text, builder).readAll();
    builder.finish();
    return separator;
}

} // namespace

IniTextParser::Layout IniTextParser::read(const krel_std::ByteArray& bytes,
                                          const std::wstring& charset,
                                          krel_std::Configuration& configuration) {
    const std::string_view all(bytes.getArray().get(), static_cast<size_t>(bytes.getLength()));
    Layout layout;
    layout.byteOrderMark = ConfigurationCodec::beginsWithByteOrderMark(all);
    if (charset == L"windows-1252") {
        const std::string_view text =
            all.substr(layout.byteOrderMark ? ConfigurationCodec::UTF8_BYTE_ORDER_MARK.size() : 0);
        ConfigurationCodec::refuseNul(text, charset);
        layout.lineSeparator = readText(ByteText(text.data(), text.size()), configuration);
        return layout;
    }
    // UTF-16 is read low byte first, so its mark is the bytes FF FE.
    const size_t head = layout.byteOrderMark ? ConfigurationCodec::UTF8_BYTE_ORDER_MARK.size() : 0;
    layout.utf16ByteOrderMark = charset != L"UTF-8" && all.substr(head, 2) == "\xFF\xFE";
    const std::wstring decoded = ConfigurationCodec::decode(bytes, charset);
    layout.lineSeparator = readText(WideText(decoded), configuration);
    return layout;
}

} // namespace krel_std_internal
