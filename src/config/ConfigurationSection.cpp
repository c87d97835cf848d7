/*
 * Keeps a section's elements in file order in one vector, with a hash index from key to position
 * for the key/value elements and a record of removed positions. Removal does not shift the vector:
 * a removed slot is replaced with an empty element and marked. Only when removed reports the marks
 * as sparse is the vector compacted and the index rebuilt from scratch, since every later position
 * moves. Lookups trim the key, then compare hashes first and keys second. Changing or removing a
 * key that was read more than once also removes its later lines, so the file reads back as it was
 * set.
 */
#include "config/ConfigurationSection.h"

#include "config/ConfigurationText.h"
#include "config/ConfigurationVisitor.h"
#include "config/ReadLine.h"

using krel_std_internal::ConfigurationText;
using krel_std_internal::NameIndex;

namespace krel_std {

ConfigurationSection::ConfigurationSection() {}

ConfigurationSection::ConfigurationSection(const std::wstring& sectionName) {
    ConfigurationText::checkSingleLine(
        sectionName, L"krel_std::ConfigurationSection::ConfigurationSection", L"section");
    name = ConfigurationText::trim(sectionName);
}

ConfigurationSection::~ConfigurationSection() {}

std::wstring ConfigurationSection::toString() const {
    return L"ConfigurationSection{name='" + name + L"'}";
}

void ConfigurationSection::clear() {
    elements.clear();
    removed.clear();
    keys.clear();
}

std::wstring ConfigurationSection::getName() const {
    return name;
}

size_t ConfigurationSection::getSize() const {
    // Removed slots stay in the vector until compaction, so they are subtracted here.
    return elements.size() - removed.count();
}

uint32_t ConfigurationSection::findKey(std::wstring_view trimmedKey) const {
    return findKey(trimmedKey, NameIndex::hashOf(trimmedKey));
}

uint32_t ConfigurationSection::findKey(std::wstring_view trimmedKey, uint32_t hash) const {
    // Several keys can share a hash; the predicate confirms each candidate by comparing its key.
    return keys.find(hash, [this, trimmedKey](uint32_t position) {
        return elements[position].keyEquals(trimmedKey);
    });
}

void ConfigurationSection::appendUnique(ConfigurationElement&& element, uint32_t keyHash) {
    if (element.isKeyValue()) {
        // The position is taken before the push, while elements.size() is still the index the
        // element will get.
        keys.add(keyHash, static_cast<uint32_t>(elements.size()));
    }
    elements.push_back(std::move(element));
}

void ConfigurationSection::rebuildIndex() {
    keys.clear();
    // Positions change with compaction, so every entry is made anew. Emptied slots have no key and
    // are not indexed.
    for (size_t position = 0; position < elements.size(); ++position) {
        if (elements[position].isKeyValue()) {
            keys.add(elements[position].keyHash(), static_cast<uint32_t>(position));
        }
    }
}

std::wstring ConfigurationSection::getValue(const std::wstring& key) const {
    const uint32_t found = findKey(ConfigurationText::trimmed(key));
    return found == npos ? std::wstring() : elements[found].getValue();
}

bool ConfigurationSection::contains(const std::wstring& key) const {
    return findKey(ConfigurationText::trimmed(key)) != npos;
}

void ConfigurationSection::setValue(const std::wstring& key, const std::wstring& value) {
    const std::wstring_view trimmedKey = ConfigurationText::trimmed(key);
    const uint32_t hash = NameIndex::hashOf(trimmedKey);
    const uint32_t found = findKey(trimmedKey, hash);
    if (found == npos) {
        // The untrimmed key is passed on, because the element's constructor trims and checks it
        // itself.
        appendUnique(ConfigurationElement(key, value), hash);
        return;
    }
    ConfigurationElement& element = elements[found];
    // Read before the change, because changing the value drops the element's line.
    const bool hadRepeats = element.lineForm.line() != nullptr && element.lineForm.line()->repeated;
    element.setValue(value);
    // The key's later lines would set the old value again when the file is read back.
    if (hadRepeats && element.lineForm.line() == nullptr) {
        removeRepeatsOf(trimmedKey);
    }
}

void ConfigurationSection::removeRepeatsOf(std::wstring_view trimmedKey) {
    for (size_t position = 0; position < elements.size(); ++position) {
        // Slots already removed are skipped, so a slot is never marked twice.
        if (!isRemoved(position) && elements[position].repeatsKey(trimmedKey)) {
            markRemoved(position);
        }
    }
    compactIfSparse();
}

bool ConfigurationSection::removeKeyValue(const std::wstring& key) {
    const std::wstring_view trimmedKey = ConfigurationText::trimmed(key);
    const uint32_t hash = NameIndex::hashOf(trimmedKey);
    const uint32_t found = findKey(trimmedKey, hash);
    if (found == npos) {
        return false;
    }
    const krel_std_internal::ReadLine* line = elements[found].lineForm.line();
    const bool hadRepeats = line != nullptr && line->repeated;
    // Dropped from the index before the slot is emptied, while position found still holds this
    // key.
    keys.remove(hash, found);
    markRemoved(found);
    // Only a key read more than once has later lines to look for.
    if (hadRepeats) {
        removeRepeatsOf(trimmedKey);
    }
    compactIfSparse();
    return true;
}

void ConfigurationSection::markRemoved(size_t position) {
    removed.mark(position, elements.size());
    // The slot is emptied rather than erased, so no other element's position, and so no index
    // entry, moves.
    elements[position] = ConfigurationElement();
}

void ConfigurationSection::compactIfSparse() {
    if (removed.isSparse(elements.size())) {
        compact();
    }
}

void ConfigurationSection::compact() {
    // Compaction shifts elements down, so every index entry is stale until rebuildIndex runs.
    removed.compact(elements);
    rebuildIndex();
}

void ConfigurationSection::appendElement(const ConfigurationElement& element) {
    if (element.isKeyValue()) {
        // Goes through setValue: a key already present gets the new value instead of a second
        // line, and the copied element's line form is not carried over.
        setValue(element.getKey(), element.getValue());
    } else if (!element.isRepeat()) {
        // A repeated key's later line belongs to its first line in its own section only.
        elements.push_back(element);
    }
}

void ConfigurationSection::appendElements(const ConfigurationSection& other) {
    // A copy, so that appending a section to itself reads a stable list.
    const ConfigurationSection others = other;
    for (size_t position = 0; position < others.elements.size(); ++position) {
        // Removed slots of the copy are skipped, so their empty elements are not appended as empty
        // lines.
        if (!others.isRemoved(position)) {
            appendElement(others.elements[position]);
        }
    }
}

ConfigurationSection::StringList ConfigurationSection::getKeys() const {
    StringList keys;
    // Removed slots hold empty elements with no key, so they drop out here without an isRemoved
    // check.
    for (const ConfigurationElement& element : elements) {
        if (element.isKeyValue()) {
            keys.push_back(element.getKey());
        }
    }
    return keys;
}

ConfigurationSection::StringList ConfigurationSection::getValues() const {
    StringList values;
    for (const ConfigurationElement& element : elements) {
        if (element.isKeyValue()) {
            values.push_back(element.getValue());
        }
    }
    return values;
}

void ConfigurationSection::visit(ConfigurationVisitor& visitor) const {
    for (size_t position = 0; position < elements.size(); ++position) {
        // Removed slots are skipped, or the visitor would be handed their empty elements.
        if (!isRemoved(position)) {
            visitor.visit(elements[position]);
        }
    }
}

} // namespace krel_std
