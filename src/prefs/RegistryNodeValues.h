// The texts a registry preference node has read, kept while the hive is unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

namespace krel_std {

// Texts of one node's values, each as a full read answered it, all read under one write
// version of the hive (krel_platform::RegistryWriteVersion). They answer for the hive while
// its version stays the one they were read under; a lookup under any other version forgets
// them all. A text is kept only when the version was the same before and after its read, so no
// write of any process can fall between the read and the keeping. Only texts that are there
// are kept, so they are never more than the values the key holds under that version. Used under
// the node's lock.
class RegistryNodeValues {
public:
    // The version under which nothing is kept.
    static constexpr uint64_t NONE = 1;

    // The text kept for the key under the version, or null.
    const std::wstring* find(uint64_t version, const std::wstring& key);
    // Keeps the text read for the key between the versions before and after.
    void keep(uint64_t before, uint64_t after, const std::wstring& key, const std::wstring& text);
    void forget();

private:
    uint64_t version = NONE;
    std::unordered_map<std::wstring, std::wstring> texts;
};

} // namespace krel_std
