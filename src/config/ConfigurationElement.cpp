/*
 * Stores one line of a configuration as a single text with two lengths: the key is its first
 * keyLength characters, the value the next valueLength, and the comment the rest. The setters
 * refuse line breaks, trim, and rewrite only their own part through changeText. Once the text
 * really changes, changeText cuts the kept line form down to its end. A line read from a file
 * carries a ReadLine through lineForm, which tells whether its key was repeated or whether it
 * repeats an earlier key. An element with no key is a comment or an empty line.
 */
#include "config/ConfigurationElement.h"

#include <utility>

#include "base/ErrorUtils.h"
#include "config/ConfigurationText.h"
#include "config/NameIndex.h"
#include "config/ReadLine.h"

using krel_std_internal::ConfigurationText;
using krel_std_internal::NameIndex;

namespace krel_std {

ConfigurationElement::ConfigurationElement() {}

ConfigurationElement::ConfigurationElement(const std::wstring& comment) {
    setComment(comment);
}

ConfigurationElement::ConfigurationElement(const std::wstring& key, const std::wstring& value) {
    setKey(key);
    // Checked after setKey, so it sees the trimmed key: a key of "  " is tested as empty.
    ErrorUtils::isEmptyEx(getKey(), L"krel_std::ConfigurationElement::ConfigurationElement",
                          L"key");
    setValue(value);
}

// keyAndValue is the key followed at once by the value, with nothing between: "hostlocal" with a
// key length of 4 gives key "host", value "local" and no comment. newKeyLength must not exceed the
// size, or the value length wraps.
ConfigurationElement::ConfigurationElement(std::wstring_view keyAndValue, size_t newKeyLength)
    : text(keyAndValue), keyLength(static_cast<uint32_t>(newKeyLength)),
      valueLength(static_cast<uint32_t>(keyAndValue.size() - newKeyLength)) {}

ConfigurationElement::ConfigurationElement(ConfigurationElement&& other) noexcept
    : Object(other), text(std::move(other.text)), keyLength(other.keyLength),
      valueLength(other.valueLength), lineForm(std::move(other.lineForm)) {
    // The moved-from element is left as an empty line, so it still answers isEmpty and isComment.
    other.makeEmptyLine();
}

ConfigurationElement& ConfigurationElement::operator=(ConfigurationElement&& other) noexcept {
    if (&other != this) {
        text = std::move(other.text);
        keyLength = other.keyLength;
        valueLength = other.valueLength;
        lineForm = std::move(other.lineForm);
        other.makeEmptyLine();
    }
    return *this;
}

ConfigurationElement::~ConfigurationElement() {}

void ConfigurationElement::makeEmptyLine() {
    // Frees the text and clears the line form, leaving the element as a default one holds it.
    text.clear();
    keyLength = 0;
    valueLength = 0;
    lineForm.reset();
}

std::wstring ConfigurationElement::toString() const {
    return L"ConfigurationElement{key='" + getKey() + L"',value='" + getValue() + L"',comment='" +
           getComment() + L"'}";
}

std::wstring ConfigurationElement::getKey() const {
    return text.part(0, keyLength);
}

std::wstring ConfigurationElement::getValue() const {
    return text.part(keyLength, valueLength);
}

std::wstring ConfigurationElement::getComment() const {
    return text.part(keyLength + valueLength, std::wstring::npos);
}

uint32_t ConfigurationElement::keyHash() const {
    // Uses NameIndex::hashOf, as ConfigurationSection's lookups do, so the hash stored in a
    // section's index matches the one findKey computes for the same key.
    return visitKey([](auto key) { return NameIndex::hashOf(key); });
}

void ConfigurationElement::setKey(const std::wstring& newKey) {
    ConfigurationText::checkSingleLine(newKey, L"krel_std::ConfigurationElement::setKey", L"key");
    const std::wstring_view trimmed = ConfigurationText::trimmed(newKey);
    // The old keyLength is needed here to replace the whole old key; only then is the new length
    // stored. The value and the comment move along with it.
    changeText(0, keyLength, trimmed);
    keyLength = static_cast<uint32_t>(trimmed.size());
}

void ConfigurationElement::setValue(const std::wstring& newValue) {
    ConfigurationText::checkSingleLine(newValue, L"krel_std::ConfigurationElement::setValue",
                                       L"value");
    // White space on the left of the value is kept; only its right end is trimmed.
    const std::wstring_view trimmed = ConfigurationText::trimmedRight(newValue);
    changeText(keyLength, valueLength, trimmed);
    valueLength = static_cast<uint32_t>(trimmed.size());
}

void ConfigurationElement::setComment(const std::wstring& newComment) {
    ConfigurationText::checkSingleLine(newComment, L"krel_std::ConfigurationElement::setComment",
                                       L"comment");
    // The comment is taken untrimmed and runs from the end of the value to the end of the text.
    changeText(keyLength + valueLength, std::wstring::npos, newComment);
}

void ConfigurationElement::replaceText(size_t offset, size_t length,
                                       std::wstring_view replacement) {
    text.replace(offset, length, replacement);
}

void ConfigurationElement::changeText(size_t offset, size_t length, std::wstring_view replacement) {
    // Text equal to what is already there keeps the line form, so a setter that changes nothing
    // leaves the line as it was read. ConfigurationSection::setValue checks line() afterwards to
    // tell whether this happened.
    if (!text.partEquals(offset, length, replacement)) {
        lineForm = lineForm.endOnly();
        replaceText(offset, length, replacement);
    }
}

bool ConfigurationElement::repeatsKey(std::wstring_view key) const {
    const krel_std_internal::ReadLine* line = lineForm.line();
    // Only a line read as a later occurrence of a key has a non-empty repeatOf. An element built
    // in code has no line and never counts.
    return line != nullptr && !line->repeatOf.empty() && line->repeatOf == key;
}

bool ConfigurationElement::isRepeat() const {
    const krel_std_internal::ReadLine* line = lineForm.line();
    return line != nullptr && !line->repeatOf.empty();
}

bool ConfigurationElement::isKeyValue() const {
    return keyLength != 0;
}

bool ConfigurationElement::isComment() const {
    return keyLength == 0;
}

bool ConfigurationElement::isEmpty() const {
    // No key and no comment: every character of the text, if there is any, counts as value. A
    // default or emptied element, whose text is empty, qualifies.
    return keyLength == 0 && valueLength == text.size();
}

} // namespace krel_std
