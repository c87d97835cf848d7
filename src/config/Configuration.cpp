/*
 * Keeps the sections in a vector with a hash index from trimmed name to position. A record of
 * removed positions leaves their slots as empty sections until a compaction. Position 0 always
 * holds the default section, because clear puts it back and removeSection only empties it. Each
 * public method takes the lock, and nested calls take it again on the same thread. Only the
 * non-const getSection appends a missing section; lookups that must not create one go through
 * findSection.
 */
#include "config/Configuration.h"

#include "base/ErrorUtils.h"
#include "config/ConfigurationText.h"
#include "config/ConfigurationVisitor.h"
#include "exception/KrelIllegalArgumentException.h"
#include "thread/AutoLock.h"

using krel_std_internal::ConfigurationText;
using krel_std_internal::NameIndex;

namespace krel_std {

Configuration::Configuration() {
    Configuration::clear();
}

Configuration::~Configuration() {}

std::wstring Configuration::toString() const {
    return L"Configuration{}";
}

// The pointer points into the vector, which any later append may move; every caller uses it under
// the lock and before changing the list.
const ConfigurationSection* Configuration::findSection(std::wstring_view trimmedName) const {
    const uint32_t found = findSectionPosition(trimmedName, NameIndex::hashOf(trimmedName));
    return found == NameIndex::npos ? nullptr : &sections[found];
}

uint32_t Configuration::findSectionPosition(std::wstring_view trimmedName, uint32_t hash) const {
    // Several names may share a hash, so each candidate position is confirmed by comparing the
    // stored name.
    return sectionNames.find(hash, [this, trimmedName](uint32_t position) {
        return sections[position].name == trimmedName;
    });
}

void Configuration::appendSection(ConfigurationSection&& section, uint32_t nameHash) {
    // The index gets the size before the push, which is the position the section takes.
    sectionNames.add(nameHash, static_cast<uint32_t>(sections.size()));
    sections.push_back(std::move(section));
}

// Positions shift when the list is compacted or replaced, so every entry is made again from the
// names.
void Configuration::rebuildIndex() {
    sectionNames.clear();
    for (size_t position = 0; position < sections.size(); ++position) {
        sectionNames.add(NameIndex::hashOf(sections[position].name),
                         static_cast<uint32_t>(position));
    }
}

// The slot stays, so later positions keep their index entries, and the empty section frees the
// elements. The caller removes the name from the index first.
void Configuration::markRemoved(size_t position) {
    removed.mark(position, sections.size());
    sections[position] = ConfigurationSection();
}

// Compacting only once removals are sparse spares each removal a shift and a full reindex.
void Configuration::compactIfSparse() {
    if (removed.isSparse(sections.size())) {
        compact();
    }
}

void Configuration::compact() {
    if (removed.count() == 0) {
        return;
    }
    removed.compact(sections);
    rebuildIndex();
}

std::wstring Configuration::getValue(const std::wstring& key, const std::wstring& section) const {
    AutoLock<Lock> guard(lock);
    const ConfigurationSection* found = findSection(ConfigurationText::trimmed(section));
    return found == nullptr ? std::wstring() : found->getValue(key);
}

Configuration::StringList Configuration::getSectionNames() const {
    AutoLock<Lock> guard(lock);
    StringList names;
    for (size_t position = 0; position < sections.size(); ++position) {
        if (!isRemoved(position)) {
            names.push_back(sections[position].getName());
        }
    }
    return names;
}

// Checked first, as a new element checks them, so a refused key or value leaves no new section
// behind; the section then sets the text in place, with no element made and copied out again.
void Configuration::setValue(const std::wstring& key, const std::wstring& value,
                             const std::wstring& section) {
    // An all-blank key is refused too, by handing isEmptyEx an empty string.
    if (ConfigurationText::trimmed(key).empty()) {
        ErrorUtils::isEmptyEx(std::wstring(), L"krel_std::Configuration::setValue", L"key");
    }
    ConfigurationText::checkSingleLine(key, L"krel_std::ConfigurationElement::setKey", L"key");
    ConfigurationText::checkSingleLine(value, L"krel_std::ConfigurationElement::setValue",
                                       L"value");
    // The checks run before the lock is taken; getSection then appends the section when it does
    // not exist yet.
    AutoLock<Lock> guard(lock);
    getSection(section).setValue(key, value);
}

bool Configuration::containsKey(const std::wstring& key, const std::wstring& section) const {
    AutoLock<Lock> guard(lock);
    const ConfigurationSection* found = findSection(ConfigurationText::trimmed(section));
    return found != nullptr && found->contains(key);
}

bool Configuration::containsSection(const std::wstring& section) const {
    AutoLock<Lock> guard(lock);
    return findSection(ConfigurationText::trimmed(section)) != nullptr;
}

bool Configuration::removeKeyValue(const std::wstring& key, const std::wstring& section) {
    AutoLock<Lock> guard(lock);
    // This check comes first because the non-const getSection would otherwise append an empty
    // section for a name that is not there.
    if (!containsSection(section)) {
        return false;
    }
    return getSection(section).removeKeyValue(key);
}

void Configuration::addSection(const ConfigurationSection& section) {
    AutoLock<Lock> guard(lock);
    // The name is hashed as the section holds it. An existing section of that name gets the new
    // elements appended, rather than getting a second entry.
    const uint32_t hash = NameIndex::hashOf(section.name);
    const uint32_t found = findSectionPosition(section.name, hash);
    if (found == NameIndex::npos) {
        appendSection(ConfigurationSection(section), hash);
    } else {
        sections[found].appendElements(section);
    }
}

bool Configuration::removeSection(const std::wstring& section) {
    AutoLock<Lock> guard(lock);
    const std::wstring_view name = ConfigurationText::trimmed(section);
    const uint32_t found = findSectionPosition(name, NameIndex::hashOf(name));
    if (found == NameIndex::npos) {
        return false;
    }
    // The default section keeps position 0: it is emptied instead of removed.
    if (found == 0) {
        sections.front().clear();
    } else {
        sectionNames.remove(NameIndex::hashOf(name), found);
        markRemoved(found);
        compactIfSparse();
    }
    return true;
}

void Configuration::clear() {
    AutoLock<Lock> guard(lock);
    sections.clear();
    removed.clear();
    sectionNames.clear();
    // Puts the default section back at position 0, which removeSection relies on.
    appendSection(ConfigurationSection(defaultSection), NameIndex::hashOf(defaultSection));
}

Configuration::StringList Configuration::getKeys(const std::wstring& section) const {
    AutoLock<Lock> guard(lock);
    const ConfigurationSection* found = findSection(ConfigurationText::trimmed(section));
    return found == nullptr ? StringList() : found->getKeys();
}

Configuration::StringList Configuration::getValues(const std::wstring& section) const {
    AutoLock<Lock> guard(lock);
    const ConfigurationSection* found = findSection(ConfigurationText::trimmed(section));
    return found == nullptr ? StringList() : found->getValues();
}

void Configuration::appendElement(const ConfigurationElement& element,
                                  const std::wstring& section) {
    AutoLock<Lock> guard(lock);
    getSection(section).appendElement(element);
}

Configuration::SectionList Configuration::copySections() const {
    AutoLock<Lock> guard(lock);
    // With no removed slots, the whole list is the copy. Otherwise only the live slots are
    // gathered: 5 positions with 2 removed reserve 3.
    if (removed.count() == 0) {
        return sections;
    }
    SectionList copy;
    copy.reserve(sections.size() - removed.count());
    for (size_t position = 0; position < sections.size(); ++position) {
        if (!isRemoved(position)) {
            copy.push_back(sections[position]);
        }
    }
    return copy;
}

void Configuration::visit(ConfigurationVisitor& visitor) const {
    AutoLock<Lock> guard(lock);
    // The visitor sees each live section and then that section's elements, in position order.
    for (size_t position = 0; position < sections.size(); ++position) {
        if (!isRemoved(position)) {
            visitor.visit(sections[position]);
            sections[position].visit(visitor);
        }
    }
}

const ConfigurationSection& Configuration::getSection(const std::wstring& name) const {
    AutoLock<Lock> guard(lock);
    const ConfigurationSection* found = findSection(ConfigurationText::trimmed(name));
    if (found == nullptr) {
        throw KrelIllegalArgumentException(L"Unable to find section named " + name);
    }
    return *found;
}

// The reference stays valid only until the next append, which may move the vector, and the lock is
// already released on return.
ConfigurationSection& Configuration::getSection(const std::wstring& name) {
    AutoLock<Lock> guard(lock);
    const std::wstring_view trimmedName = ConfigurationText::trimmed(name);
    const uint32_t hash = NameIndex::hashOf(trimmedName);
    const uint32_t found = findSectionPosition(trimmedName, hash);
    if (found != NameIndex::npos) {
        return sections[found];
    }
    appendSection(ConfigurationSection(name), hash);
    return sections.back();
}

void Configuration::replaceSections(const Configuration& other) {
    if (&other == this) {
        return;
    }
    // The copy is taken under the other's lock alone, before this lock is taken, so the two locks
    // are never held together. A copy holds no removed slots, so the record is cleared and the
    // index is rebuilt.
    SectionList copy = other.copySections();
    AutoLock<Lock> guard(lock);
    sections.swap(copy);
    removed.clear();
    rebuildIndex();
}

void Configuration::takeSections(Configuration& other) {
    if (&other == this) {
        return;
    }
    SectionList taken;
    {
        AutoLock<Lock> otherGuard(other.lock);
        // The other configuration is compacted first, so the taken list holds no removed slots and
        // matches the cleared record below. clear then leaves it with only the default section.
        other.compact();
        taken.swap(other.sections);
        other.clear();
    }
    AutoLock<Lock> guard(lock);
    sections.swap(taken);
    removed.clear();
    rebuildIndex();
}

} // namespace krel_std
