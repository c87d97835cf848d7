#include "config/ConfigurationBuilder.h"

#include "config/Configuration.h"
#include "config/IniTextWriter.h"
#include "config/NameIndex.h"

namespace krel_std_internal {

using krel_std::ConfigurationElement;
using krel_std::ConfigurationSection;

namespace {

// Collects the text the writer makes of a key/value line.
class LineText {
public:
    void append(wchar_t character) { text.push_back(character); }
    void append(std::wstring_view part) { text.append(part); }
    void append(std::string_view bytes) {
        for (char byte : bytes) {
            text.push_back(CompactText::byteValue(byte));
        }
    }

    std::wstring text;
};

} // namespace

ConfigurationBuilder::ConfigurationBuilder(krel_std::Configuration& configuration)
    : configuration(configuration), current(0) {}

bool ConfigurationBuilder::isKept(const Line& line) {
    return !line.written || line.end != ReadLine::End::Separator;
}

std::shared_ptr<ReadLine> ConfigurationBuilder::newLine(const Line& line,
                                                        std::wstring_view written) {
    auto kept = std::make_shared<ReadLine>();
    kept->text.assign(line.written ? written : line.text);
    kept->end = line.end;
    return kept;
}

std::wstring ConfigurationBuilder::writtenText(const ConfigurationElement& element) {
    LineText written;
    IniTextWriter::writeKeyValue(written, element);
    return written.text;
}

void ConfigurationBuilder::openSection(std::wstring_view name, const Line& line) {
    const uint32_t hash = NameIndex::hashOf(name);
    const uint32_t found = configuration.findSectionPosition(name, hash);
    leaveCurrentSection();
    if (found != NameIndex::npos) {
        current = found;
        return;
    }
    ConfigurationSection section;
    section.name.assign(name.data(), name.size());
    if (isKept(line)) {
        section.headingLine = newLine(line, L"[" + std::wstring(name) + L"]");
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
    if (found == NameIndex::npos) {
        ConfigurationElement element(keyAndValue, keyLength);
        if (isKept(line)) {
            element.readLine = newLine(line, writtenText(element));
        }
        section.appendUnique(std::move(element), hash);
        return;
    }
    ConfigurationElement& element = section.elements[found];
    markRepeated(element);
    element.replaceText(element.keyLength, element.valueLength, keyAndValue.substr(keyLength));
    element.valueLength = static_cast<uint32_t>(keyAndValue.size() - keyLength);
    const std::shared_ptr<ReadLine> repeat = newLine(
        line, line.written ? writtenText(ConfigurationElement(keyAndValue, keyLength)) : L"");
    repeat->repeatOf.assign(key);
    ConfigurationElement later;
    later.readLine = std::move(repeat);
    section.elements.push_back(std::move(later));
}

void ConfigurationBuilder::markRepeated(ConfigurationElement& element) {
    if (element.readLine != nullptr && element.readLine->repeated) {
        return;
    }
    auto first = std::make_shared<ReadLine>();
    if (element.readLine != nullptr) {
        *first = *element.readLine;
    } else {
        first->text.assign(writtenText(element));
    }
    first->repeated = true;
    element.readLine = std::move(first);
}

void ConfigurationBuilder::appendComment(std::wstring_view comment, const Line& line) {
    ConfigurationElement element;
    element.text.assign(comment);
    if (isKept(line)) {
        element.readLine = newLine(line, L"#" + std::wstring(comment));
    }
    configuration.sections[current].elements.push_back(std::move(element));
}

void ConfigurationBuilder::appendEmptyLine(const Line& line) {
    ConfigurationElement element;
    if (isKept(line)) {
        element.readLine = newLine(line, std::wstring_view());
    }
    configuration.sections[current].elements.push_back(std::move(element));
}

void ConfigurationBuilder::finish() {
    for (ConfigurationSection& section : configuration.sections) {
        section.elements.shrink_to_fit();
    }
    configuration.sections.shrink_to_fit();
}

void ConfigurationBuilder::leaveCurrentSection() {
    if (current >= left.size()) {
        left.resize(configuration.sections.size(), false);
    }
    if (!left[current]) {
        left[current] = true;
        configuration.sections[current].elements.shrink_to_fit();
    }
}

} // namespace krel_std_internal
