// Fills a new configuration with the lines a reader found, as fast as the model allows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/LineForm.h"

namespace krel_std {
class Configuration;
class ConfigurationElement;
} // namespace krel_std

namespace krel_std_internal {

struct ReadLine;

// Adds sections and elements to a configuration with the effect of Configuration::addSection
// and Configuration::appendElement, minus their checks and copies: the text comes from lines
// already split and trimmed, so it holds no line break, and a NUL was refused before. The
// configuration's lock is not taken: the builder is for a configuration no one else sees yet.
//
// Each call also gets the line as the file held it (Line), and what the writer cannot make
// again of it is kept with the section or element read from it (LineForm).
class ConfigurationBuilder {
public:
    // One line of the file as it was.
    struct Line {
        // Whether the writer makes the line again from the fields read, with `blanks` around
        // the key of a key/value line (no blanks on other lines).
        bool written = true;
        LineForm::Blanks blanks;
        LineForm::End end = LineForm::End::Separator;
        // The whole line without its end; given only when it is not `written`.
        std::wstring_view text;
    };

    explicit ConfigurationBuilder(krel_std::Configuration& configuration);
    ConfigurationBuilder(const ConfigurationBuilder&) = delete;
    ConfigurationBuilder& operator=(const ConfigurationBuilder&) = delete;

    // Makes the section of that trimmed name current, appending it when it is new; a known
    // name selects the existing section, so it keeps its first place (and its first heading).
    void openSection(std::wstring_view name, const Line& line);
    // A key/value line: the text holds the trimmed, non-empty key followed by the value,
    // trimmed at its right end. A key already in the current section gets the new value in its
    // first place, and the line is kept as a later line of the key.
    void appendKeyValue(std::wstring_view keyAndValue, size_t keyLength, const Line& line);
    // A comment line with the text after its "#".
    void appendComment(std::wstring_view comment, const Line& line);
    // An empty line, or a line the model reads as one.
    void appendEmptyLine(const Line& line);
    // Ends the reading: gives back the room the lists grew for and did not use.
    void finish();

private:
    // Gives back the unused room of the current section's element list when it is left for
    // the first time: most files list each section once, so its list is complete by then.
    // Only once, so that a file that goes back and forth between sections costs no more than
    // one copy of each list.
    void leaveCurrentSection();
    // Marks the key's first line as followed by later ones, keeping its whole text first: its
    // value is about to become that of a later line.
    static void markRepeated(krel_std::ConfigurationElement& element);
    // What to keep of a key/value line read into the element.
    static LineForm keyValueForm(const Line& line);
    // What to keep of any other line; `written` is the text the writer makes of it.
    static LineForm otherForm(const Line& line, std::wstring_view written);
    // A new line of the text read, or of `written` when the writer makes it again.
    static std::unique_ptr<ReadLine> newLine(const Line& line, std::wstring_view written);
    // The line the writer makes of a key/value element with those blanks, without its end.
    static std::wstring writtenText(const krel_std::ConfigurationElement& element,
                                    const LineForm::Blanks& blanks);

    krel_std::Configuration& configuration;
    uint32_t current;
    // Of each section by position: whether it was left before.
    std::vector<bool> left;
};

} // namespace krel_std_internal
