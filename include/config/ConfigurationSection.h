// ConfigurationSection, a named, ordered list of configuration lines.
#pragma once

#include <string>
#include <vector>

#include "base/Object.h"
#include "config/ConfigurationElement.h"
#include "config/NameIndex.h"
#include "config/RemovedPositions.h"

namespace krel_std {

class ConfigurationVisitor;

// A named, ordered list of configuration lines; the unnamed section has the name "".
//
// Keys given to the operations are trimmed of white space at both ends and then compared
// exactly (case-sensitive). Only key/value elements take part in key lookups: a blank key never
// matches a comment or an empty line. A section has no lock; Configuration guards it.
//
// A section read from a file keeps the text of its heading line, and the later lines of a key
// it read more than once as empty elements that are written back as they were; those go when
// the program changes the key's value or removes the key.
class ConfigurationSection : public Object {
public:
    typedef std::vector<ConfigurationElement> ElementList;
    typedef std::vector<std::wstring> StringList;

    // The unnamed section.
    ConfigurationSection();
    // No elements; the name is trimmed at both ends. A name holding CR, LF or NUL throws
    // KrelIllegalArgumentException.
    explicit ConfigurationSection(const std::wstring& name);
    ConfigurationSection(const ConfigurationSection& other) = default;
    ConfigurationSection(ConfigurationSection&& other) noexcept = default;
    ConfigurationSection& operator=(const ConfigurationSection& other) = default;
    ConfigurationSection& operator=(ConfigurationSection&& other) noexcept = default;
    ~ConfigurationSection() override;

    // "ConfigurationSection{name='...'}".
    std::wstring toString() const override;
    // Removes all elements and keeps the name.
    virtual void clear();

    std::wstring getName() const;
    // The number of elements of every kind.
    size_t getSize() const;
    // The value of the first element with the key; "" when there is none.
    std::wstring getValue(const std::wstring& key) const;
    bool contains(const std::wstring& key) const;
    // Gives the first element with the key the value, or appends a new element at the end.
    void setValue(const std::wstring& key, const std::wstring& value);
    // Removes every element with the key; true when at least one was removed.
    bool removeKeyValue(const std::wstring& key);
    // A key/value element goes through setValue (a repeated key updates its first occurrence
    // in place); a comment or empty element is appended, unless it is a later line kept of a
    // key read more than once, which belongs to that key in its own section only.
    void appendElement(const ConfigurationElement& element);
    // appendElement for each element of the other section, in order.
    void appendElements(const ConfigurationSection& other);
    // The keys, respectively values, of the key/value elements in order.
    StringList getKeys() const;
    StringList getValues() const;
    // Calls the visitor for each element in order.
    void visit(ConfigurationVisitor& visitor) const;

private:
    friend class Configuration;
    friend class krel_std_internal::ConfigurationBuilder;
    friend class krel_std_internal::IniTextWriter;

    static constexpr uint32_t npos = krel_std_internal::NameIndex::npos;

    // The position of the key/value element with that key, or npos.
    uint32_t findKey(std::wstring_view trimmedKey) const;
    uint32_t findKey(std::wstring_view trimmedKey, uint32_t hash) const;
    // Appends the element, indexing its key; the key must not be in the section yet.
    void appendUnique(ConfigurationElement&& element, uint32_t keyHash);
    void rebuildIndex();
    // Removes the later lines kept of the key's first line.
    void removeRepeatsOf(std::wstring_view trimmedKey);
    // Whether the element at the position was removed and awaits compaction.
    bool isRemoved(size_t position) const { return removed.contains(position); }
    // Leaves the element in place as a removed one (an empty line, its text freed); the index
    // must no longer hold it. The list is compacted once more than half of it is removed, so a
    // removal costs the same at any size.
    void markRemoved(size_t position);
    void compactIfSparse();
    void compact();

    std::wstring name;
    // The heading line as read, when it is to be written back as it was.
    krel_std_internal::LineForm headingLine;
    // The lines in order, with removed ones among them until the next compaction; every read
    // of the list passes over those.
    ElementList elements;
    // Which positions of elements are removed.
    krel_std_internal::RemovedPositions removed;
    // The key/value elements by key.
    krel_std_internal::NameIndex keys;
};

} // namespace krel_std
