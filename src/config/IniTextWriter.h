// The INI lines of sections and elements, written to any text sink.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/ConfigurationElement.h"
#include "config/ConfigurationSection.h"
#include "config/ReadLine.h"

namespace krel_std_internal {

// Writes INI lines to a sink: any object with append(wchar_t), append(std::wstring_view) and
// append(std::string_view), the last for text in the one-byte form of CompactText. Each line
// ends with the separator given, except a line kept as read (see LineForm), which is written
// with its blanks and ends as it did. A line read without a line end is given the separator
// once anything follows it.
class IniTextWriter {
public:
    // The characters a backslash escapes in a key.
    static bool isEscapable(wchar_t character) {
        return character == L'\\' || character == L'=' || character == L'#' || character == L'[';
    }

    // What the writer must know of the lines written before: the caller keeps it from one
    // writer to the next of the same text, starting with 0.
    typedef unsigned State;

    IniTextWriter(std::wstring_view separator, State& state) : separator(separator), state(state) {}

    // The heading line as read, else "[name]"; the unnamed section writes nothing.
    template <typename Sink>
    void writeSection(Sink& sink, const krel_std::ConfigurationSection& s) {
        if (const ReadLine* line = s.headingLine.line()) {
            writeReadLine(sink, *line);
        } else if (!s.name.empty()) {
            beginLine(sink);
            sink.append(L'[');
            sink.append(std::wstring_view(s.name));
            sink.append(L']');
            endLine(sink, LineForm::End::Separator, false);
        }
    }

    // The line as read; else an empty line, "key=value" with the key escaped (and the blanks
    // it was read with), or "#comment", ended as the line read was.
    template <typename Sink>
    void writeElement(Sink& sink, const krel_std::ConfigurationElement& element) {
        const LineForm& form = element.lineForm;
        if (const ReadLine* line = form.line()) {
            writeReadLine(sink, *line);
            return;
        }
        const LineForm::Blanks blanks = form.holdsBlanks() ? form.blanks() : LineForm::Blanks();
        beginLine(sink);
        if (element.isKeyValue()) {
            writeKeyValue(sink, element, blanks);
        } else if (!element.isEmpty()) {
            sink.append(L'#');
            element.visitComment([&sink](auto comment) { sink.append(comment); });
        }
        endLine(sink, blanks.end, element.isEmpty());
    }

    // "<lead>key<gap>=value<trail>" of a key/value element with the key escaped, without a
    // line end.
    template <typename Sink>
    static void writeKeyValue(Sink& sink, const krel_std::ConfigurationElement& element,
                              const LineForm::Blanks& blanks) {
        writeRun(sink, blanks.lead);
        element.visitKey([&sink](auto key) { writeEscapedKey(sink, key); });
        writeRun(sink, blanks.gap);
        sink.append(L'=');
        element.visitValue([&sink](auto value) { sink.append(value); });
        writeRun(sink, blanks.trail);
    }

    // The key (a std::wstring_view, or a std::string_view of the one-byte form) with a
    // backslash before each "\", "=", "#" and "[".
    template <typename Sink, typename View> static void writeEscapedKey(Sink& sink, View key) {
        size_t plain = 0;
        for (size_t index = 0; index < key.size(); ++index) {
            if (isEscapable(key[index])) {
                sink.append(key.substr(plain, index - plain));
                sink.append(L'\\');
                plain = index;
            }
        }
        sink.append(key.substr(plain));
    }

private:
    // The last line written went without a line end.
    static constexpr State OPEN = 1;
    // The last line written ended with a lone CR: an empty line ended by a lone LF after it
    // would read as one CR LF with it.
    static constexpr State AFTER_CR = 2;

    // Ends the line left open before, now that another follows it.
    template <typename Sink> void beginLine(Sink& sink) {
        if ((state & OPEN) != 0) {
            state = separator == L"\r" ? AFTER_CR : 0;
            sink.append(separator);
        }
    }

    template <typename Sink> static void writeRun(Sink& sink, const LineForm::Run& run) {
        for (uint8_t count = 0; count < run.length; ++count) {
            sink.append(run.character);
        }
    }

    template <typename Sink> void writeReadLine(Sink& sink, const ReadLine& line) {
        beginLine(sink);
        line.text.visit(0, line.text.size(), [&sink](auto text) { sink.append(text); });
        endLine(sink, line.end, line.text.size() == 0);
    }

    // Ends a line; an empty line that would end with a lone LF right after a lone CR ends with
    // a CR instead, so that it stays a line of its own.
    template <typename Sink> void endLine(Sink& sink, LineForm::End end, bool emptyLine) {
        std::wstring_view text = textOf(end);
        if (emptyLine && (state & AFTER_CR) != 0 && text == L"\n") {
            text = L"\r";
        }
        state = end == LineForm::End::None ? OPEN : (text == L"\r" ? AFTER_CR : 0);
        sink.append(text);
    }

    std::wstring_view textOf(LineForm::End end) const {
        switch (end) {
        case LineForm::End::None:
            return std::wstring_view();
        case LineForm::End::CrLf:
            return L"\r\n";
        case LineForm::End::Lf:
            return L"\n";
        case LineForm::End::Cr:
            return L"\r";
        case LineForm::End::Separator:
            break;
        }
        return separator;
    }

    std::wstring_view separator;
    State& state;
};

} // namespace krel_std_internal
