/*
 * Turns a Configuration into the bytes of an INI file and back. Writing visits the configuration
 * with a LineVisitor, whose IniTextWriter appends each line to a sink. The three sinks offer the
 * same append overloads the writer calls: for a character, for wide text and for bytes.
 * windows-1252 is encoded as the lines come, while other charsets collect the whole text and
 * encode it through ConfigurationCodec. Reading hands the bytes to IniTextParser and remembers the
 * layout it found, so a later serialize writes the file back in the same form.
 */
#include "config/IniConfigurationSerializer.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "base/ByteArray.h"
#include "base/LogFunctionCall.h"
#include "config/Configuration.h"
#include "config/ConfigurationCodec.h"
#include "config/ConfigurationElement.h"
#include "config/ConfigurationSection.h"
#include "config/IniTextParser.h"
#include "config/IniTextWriter.h"
#include "file/File.h"
#include "platform/text/Windows1252.h"

using krel_std_internal::CompactText;
using krel_std_internal::ConfigurationCodec;
using krel_std_internal::IniTextParser;
using krel_std_internal::IniTextWriter;

namespace krel_std {

namespace {

const wchar_t UTF16_MARK = 0xFEFF;

std::wstring widened(std::string_view bytes) {
    // One character per byte, each made by CompactText::byteValue, so the length does not change.
    std::wstring text(bytes.size(), L'\0');
    std::transform(bytes.begin(), bytes.end(), text.begin(), CompactText::byteValue);
    return text;
}

// Text written to a wide stream.
class StreamSink {
public:
    explicit StreamSink(std::wostream& stream) : stream(stream) {}

    // Formatted output, so the stream's own settings apply as to any text written to it.
    void append(wchar_t character) { stream << character; }
    void append(std::wstring_view text) { stream << text; }
    // The bytes are widened first, so each one reaches the stream as one character.
    void append(std::string_view bytes) { stream << widened(bytes); }

private:
    std::wostream& stream;
};

// Text collected in a wide string.
class TextSink {
public:
    void append(wchar_t character) { text.push_back(character); }
    void append(std::wstring_view text) { this->text.append(text); }
    void append(std::string_view bytes) {
        std::transform(bytes.begin(), bytes.end(), std::back_inserter(text),
                       CompactText::byteValue);
    }

    std::wstring text;
};

// Text encoded in windows-1252 as it comes: a character the code page does not hold becomes
// "?", as the system's conversion makes it.
class Windows1252Sink {
public:
    void append(wchar_t character) {
        unsigned char byte = static_cast<unsigned char>(character);
        // A character at or above U+0080, or a negative one where wchar_t is signed, needs the
        // code page. Any other character is its own byte as the cast gives it.
        if ((character < 0 || character >= 0x80) &&
            !krel_platform::tryWideToWindows1252(character, byte)) {
            byte = '?';
        }
        bytes.push_back(static_cast<char>(byte));
    }
    void append(std::wstring_view text) {
        for (wchar_t character : text) {
            append(character);
        }
    }
    // Characters below U+0080 are the same byte in windows-1252: copied as they are, and only
    // the others encoded one by one.
    void append(std::string_view characters) {
        const size_t start = bytes.size();
        bytes.append(characters);
        for (size_t index = start; index < bytes.size(); ++index) {
            // Bytes below 0x80 stay as they were copied.
            if (static_cast<uint8_t>(bytes[index]) >= 0x80) {
                bytes[index] = encoded(CompactText::byteValue(bytes[index]));
            }
        }
    }

    std::string bytes;

private:
    static char encoded(wchar_t character) {
        return static_cast<char>(krel_platform::wideToWindows1252(character, '?'));
    }
};

// Writes the lines of the sections and elements it visits to a sink.
template <typename Sink> class LineVisitor : public ConfigurationVisitor {
public:
    LineVisitor(Sink& sink, std::wstring_view lineSeparator)
        : sink(sink), writer(lineSeparator, state) {}

    void visit(const ConfigurationElement& element) override { writer.writeElement(sink, element); }
    void visit(const ConfigurationSection& section) override { writer.writeSection(sink, section); }

private:
    Sink& sink;
    // Declared before writer, so it is already 0 when the writer is constructed with it. The state
    // lives beside the writer for the whole visit.
    IniTextWriter::State state = 0;
    IniTextWriter writer;
};

template <typename Sink>
void writeLines(Sink& sink, const Configuration& configuration, std::wstring_view lineSeparator) {
    LineVisitor<Sink> visitor(sink, lineSeparator);
    configuration.visit(visitor);
}

} // namespace

IniConfigurationSerializer::SerializationVisitor::SerializationVisitor(
    std::wostream& stream, const std::wstring& lineSeparator)
    : stream(stream), lineSeparator(lineSeparator) {}

IniConfigurationSerializer::SerializationVisitor::SerializationVisitor(std::wostream& stream)
    : stream(stream), lineSeparator(File::lineSeparator) {}

void IniConfigurationSerializer::SerializationVisitor::visit(const ConfigurationElement& element) {
    StreamSink sink(stream);
    // A new writer for each visit. The state it is given is the visitor's own lineState member, so
    // it outlasts each writer and carries over from line to line.
    IniTextWriter(lineSeparator, lineState).writeElement(sink, element);
}

void IniConfigurationSerializer::SerializationVisitor::visit(const ConfigurationSection& section) {
    StreamSink sink(stream);
    IniTextWriter(lineSeparator, lineState).writeSection(sink, section);
}

std::wstring IniConfigurationSerializer::SerializationVisitor::escapeKey(const std::wstring& key) {
    TextSink sink;
    // The key is escaped as IniTextWriter writes keys, collected in a TextSink.
    IniTextWriter::writeEscapedKey(sink, std::wstring_view(key));
    return sink.text;
}

IniConfigurationSerializer::IniConfigurationSerializer(const std::wstring& charset)
    : ConfigurationSerializer(charset) {}

IniConfigurationSerializer::~IniConfigurationSerializer() {}

boost::shared_ptr<ByteArray>
IniConfigurationSerializer::serialize(const Configuration& configuration) {
    KREL_TRACE_SCOPE(L"krel_std::IniConfigurationSerializer::serialize");
    // A separator remembered from deserialize is reused; when there is none, File::lineSeparator
    // is used and stored.
    const std::wstring lineSeparator = getLineSeparatorOr(File::lineSeparator);
    const std::wstring charset = getCharset();
    const bool remembered = getByteOrderMark();
    const std::string_view mark = ConfigurationCodec::UTF8_BYTE_ORDER_MARK;
    if (charset == L"windows-1252") {
        // Encoded line by line: the whole text is never held as wide characters.
        Windows1252Sink sink;
        // A remembered mark is written first, and the lines follow it.
        sink.bytes.assign(remembered ? mark : std::string_view());
        writeLines(sink, configuration, lineSeparator);
        // Text whose bytes happen to begin with the mark gets one more mark before it, because
        // reading skips one. When the first 3 bytes are the mark, 6 mark bytes are written and
        // reading drops the first 3.
        if (!remembered && ConfigurationCodec::beginsWithByteOrderMark(sink.bytes)) {
            sink.bytes.insert(0, mark);
        }
        return boost::shared_ptr<ByteArray>(new ByteArray(sink.bytes));
    }
    TextSink sink;
    writeLines(sink, configuration, lineSeparator);
    // A UTF-16 text beginning with U+FEFF gets a mark before it too, or reading would take its
    // first character for the mark.
    if (charset != L"UTF-8" &&
        (getUtf16ByteOrderMark() || (!sink.text.empty() && sink.text[0] == UTF16_MARK))) {
        sink.text.insert(sink.text.begin(), UTF16_MARK);
    }
    const boost::shared_ptr<ByteArray> encoded = ConfigurationCodec::encode(sink.text, charset);
    const std::string_view bytes(encoded->getArray().get(),
                                 static_cast<size_t>(encoded->getLength()));
    // Same rule as for windows-1252. In UTF-8, text beginning with U+FEFF encodes to the mark, so
    // another mark goes before it. A remembered UTF-8 mark is written before the bytes of any
    // charset, UTF-16 included.
    if (!remembered && !ConfigurationCodec::beginsWithByteOrderMark(bytes)) {
        return encoded;
    }
    return boost::shared_ptr<ByteArray>(new ByteArray(std::string(mark) + std::string(bytes)));
}

boost::shared_ptr<Configuration> IniConfigurationSerializer::deserialize(const ByteArray& bytes) {
    KREL_TRACE_SCOPE(L"krel_std::IniConfigurationSerializer::deserialize");
    boost::shared_ptr<Configuration> configuration(new Configuration());
    // Reading may throw. The layout setters run only after it, so a failed read leaves the
    // remembered layout as it was, and the shared_ptr frees the new configuration.
    const IniTextParser::Layout layout = IniTextParser::read(bytes, getCharset(), *configuration);
    // A file with no line break gives an empty separator, so the next serialize falls back to
    // File::lineSeparator.
    setLineSeparator(layout.lineSeparator);
    setByteOrderMark(layout.byteOrderMark);
    setUtf16ByteOrderMark(layout.utf16ByteOrderMark);
    return configuration;
}

ConfigurationSerializer* IniConfigurationSerializer::newInstance() const {
    // Only the charset is carried over; the new serializer remembers no separator or marks. The
    // caller owns the returned pointer.
    return new IniConfigurationSerializer(getCharset());
}

} // namespace krel_std
