/*
 * Turns lines a reader already split into sections and elements, writing the configuration's
 * section list and index directly. Each line also gets a LineForm holding what the writer would
 * not reproduce: nothing for a plain line, the blanks and end for a key/value line, or a ReadLine
 * of text. current is the position lines go to. The section being left gets its list shrunk once,
 * and finish shrinks the rest.
 */
#include "config/ConfigurationBuilder.h"

#include <memory>

#include "config/Configuration.h"
#include "config/IniTextWriter.h"
#include "config/NameIndex.h"
#include "config/ReadLine.h"

namespace krel_std_internal {

using krel_std::ConfigurationElement;
using krel_std::ConfigurationSection;

namespace {

// Collects the text the writer makes of a line.
class LineText {
public:
    void append(wchar_t character) { text.push_back(character); }
    void append(std::wstring_view part) { text.append(part); }
    void append(std::string_view bytes) {
        for (char byte : bytes) {
            // Each byte is widened on its own through CompactText::byteValue, not decoded as a
            // sequence.
            text.push_back(CompactText::byteValue(byte));
        }
    }

    std::wstring text;
};

bool hasBlanks(const LineForm::Blanks& blanks) {
    return blanks.lead.length != 0 || blanks.gap.length != 0 || blanks.trail.length != 0;
}

} // namespace

ConfigurationBuilder::ConfigurationBuilder(krel_std::Configuration& configuration)
    : configuration(configuration), current(0) {}

LineForm ConfigurationBuilder::keyValueForm(const Line& line) {
    if (!line.written) {
        return LineForm(newLine(line, std::wstring_view()).release());
    }
    // A plain line, with no blanks and the usual end, needs nothing kept. Otherwise only the
    // blanks and the end are kept, since the writer makes the text from the element.
    if (!hasBlanks(line.blanks) && line.end == LineForm::End::Separator) {
        return LineForm();
    }
    LineForm::Blanks blanks = line.blanks;
    blanks.end = line.end;
    return LineForm(blanks);
}

LineForm ConfigurationBuilder::otherForm(const Line& line, std::wstring_view written) {
    if (line.written && line.end == LineForm::End::Separator) {
        return LineForm();
    }
    return LineForm(newLine(line, written).release());
}

std::unique_ptr<ReadLine> ConfigurationBuilder::newLine(const Line& line,
                                                        std::wstring_view written) {
    auto kept = std::make_unique<ReadLine>();
    kept->text.assign(line.written ? written : line.text);
    kept->end = line.end;
    return kept;
}

std::wstring ConfigurationBuilder::writtenText(const ConfigurationElement& element,
                                               const LineForm::Blanks& blanks) {
    LineText written;
    IniTextWriter::writeKeyValue(written, element, blanks);
    return written.text;
}

void ConfigurationBuilder::openSection(std::wstring_view name, const Line& line) {
    const uint32_t hash = NameIndex::hashOf(name);
    const uint32_t found = configuration.findSectionPosition(name, hash);
    // The section being left is shrunk before current moves, even when the name is already known.
    leaveCurrentSection();
    // A repeated heading only moves current back, and its own line is not kept.
    if (found != NameIndex::npos) {
        current = found;
        return;
    }
    ConfigurationSection section;
    section.name.assign(name.data(), name.size());
    // A heading the writer reproduces as "[name]" with the usual end keeps no form.
    if (!line.written || line.end != LineForm::End::Separator) {
        section.headingLine = otherForm(line, L"[" + section.name + L"]");
    }
    current = static_cast<uint32_t>(configuration.sections.size());
    configuration.appendSection(std::move(section), hash);
}

void ConfigurationBuilder::appendKeyValue(std::wstring_view keyAndValue, size_t keyLength,
                                          const Line& line) {
    ConfigurationSection& section = configuration.sections[current];
    const std::wstring_view key = keyAndValue.substr(0, keyLength);
    const uint32_t hash = NameIndex::hashOf(key);
    const uint32_t found = section.findKey(key, hash);
    ConfigurationElement element(keyAndValue, keyLength);
    if (found == NameIndex::npos) {
        element.lineForm = keyValueForm(line);
        section.appendUnique(std::move(element), hash);
        return;
    }
    // The key keeps its first place with the new value, and marking it first saves its old line.
    // With key port, value 80 and a new value 8080, the 2 characters after the key become 8080,
    // and valueLength becomes 8 - 4 = 4.
    ConfigurationElement& first = section.elements[found];
    markRepeated(first);
    first.replaceText(first.keyLength, first.valueLength, keyAndValue.substr(keyLength));
    first.valueLength = static_cast<uint32_t>(keyAndValue.size() - keyLength);
    // The later line becomes an element with no text of its own. It holds only a ReadLine naming
    // the key, with the writer's text of this line or the line as read.
    std::unique_ptr<ReadLine> repeat =
        newLine(line, line.written ? writtenText(element, line.blanks) : L"");
    repeat->repeatOf.assign(key);
    ConfigurationElement later;
    later.lineForm = LineForm(repeat.release());
    section.elements.push_back(std::move(later));
}

void ConfigurationBuilder::markRepeated(ConfigurationElement& element) {
    const ReadLine* line = element.lineForm.line();
    // Once marked, the kept text still shows the first value, so a third occurrence must not
    // overwrite it.
    if (line != nullptr && line->repeated) {
        return;
    }
    std::unique_ptr<ReadLine> first;
    if (line != nullptr) {
        first = std::make_unique<ReadLine>(*line);
    } else {
        // With no ReadLine yet, this stores what the writer makes of the element's still-old
        // value. It runs before appendKeyValue replaces that value.
        const LineForm::Blanks blanks =
            element.lineForm.holdsBlanks() ? element.lineForm.blanks() : LineForm::Blanks();
        first = std::make_unique<ReadLine>();
        first->text.assign(writtenText(element, blanks));
        first->end = blanks.end;
    }
    first->repeated = true;
    element.lineForm = LineForm(first.release());
}

void ConfigurationBuilder::appendComment(std::wstring_view comment, const Line& line) {
    ConfigurationElement element;
    element.text.assign(comment);
    // As with headings, a comment the writer reproduces as "#" plus its text, with the usual end,
    // keeps no form.
    if (!line.written || line.end != LineForm::End::Separator) {
        element.lineForm = otherForm(line, L"#" + std::wstring(comment));
    }
    configuration.sections[current].elements.push_back(std::move(element));
}

void ConfigurationBuilder::appendEmptyLine(const Line& line) {
    ConfigurationElement element;
    element.lineForm = otherForm(line, std::wstring_view());
    configuration.sections[current].elements.push_back(std::move(element));
}

void ConfigurationBuilder::finish() {
    for (ConfigurationSection& section : configuration.sections) {
        section.elements.shrink_to_fit();
    }
    configuration.sections.shrink_to_fit();
}

void ConfigurationBuilder::leaveCurrentSection() {
    // Positions appended since the last resize are not yet in the list, so resizing to the current
    // count adds them as never left.
    if (current >= left.size()) {
        left.resize(configuration.sections.size(), false);
    }
    if (!left[current]) {
        left[current] = true;
        configuration.sections[current].elements.shrink_to_fit();
    }
}

} // namespace krel_std_internal
