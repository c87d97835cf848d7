// Where a listing of a key's values or subkeys through one handle stands.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/registry/RegistryValueCache.h"

namespace krel_platform {

// A run of the key's entries in listing order from index `first` on, read in one transaction,
// with the stamps it was read under: the hive's write version (NO_VERSION when a write was
// under way or the version moved during the read) and the key's counter of the entries listed
// (its value changes for values, its subkey changes for subkeys).
//
// While the write version is still the run's, no process has written the hive, so the run
// answers every index it holds, and an index just past a complete run (one that reached the
// key's last entry) has no entry. While the key's counter is still the run's, the key's entries
// are those the run was read from, whatever else was written: the run still answers, and an
// index just past either end of the run continues after or before that end's place in the
// order, so a listing by increasing or by decreasing indices reads each entry once instead of
// passing over every entry before it again. A deletion by this process that is the only change
// since the run was read is applied to the run (dropPlace), so that deleting entries from the
// last index down keeps the listing's place too. Any other index is counted from the key's
// first entry. Used with the hive's mutex held.
class RegistryEnumCursor {
public:
    struct Entry {
        std::wstring name;
        // The entry's place in the listing order: a subkey's folded name; a value's row id.
        std::string folded;
        int64_t row = 0;
        DWORD type = 0;
        std::string data;
    };

    // The run's entry at the index while the version is the run's; null otherwise.
    const Entry* entryAt(int64_t key, DWORD index, uint64_t version) const {
        return holds(key, version) ? entryOfRun(key, index) : nullptr;
    }
    // The run's entry at the index, whatever the version: the answer of the run just read.
    const Entry* entryOfRun(int64_t key, DWORD index) const {
        return holdsKey(key) && index >= first && index - first < entries.size()
                   ? &entries[index - first]
                   : nullptr;
    }
    // Whether the run, still current at the version, ended with the key's last entry before
    // the index.
    bool endsBefore(int64_t key, DWORD index, uint64_t version) const {
        return holds(key, version) && endsBefore(key, index);
    }
    // Whether the run ended with the key's last entry before the index, whatever the version.
    bool endsBefore(int64_t key, DWORD index) const {
        return holdsKey(key) && complete && index >= first && index - first >= entries.size();
    }
    // The run's last entry when the index comes just after it; null otherwise. A run emptied
    // by a deletion answers the deleted entry's place for the index it had.
    const Entry* entryBefore(int64_t key, DWORD index) const {
        if (holdsKey(key) && entries.empty() && hasGap) {
            return index == first ? &gap : nullptr;
        }
        return holdsKey(key) && !entries.empty() && index > first && index - first == entries.size()
                   ? &entries.back()
                   : nullptr;
    }
    // The run's first entry when the index comes just before it; null otherwise. A run emptied
    // by a deletion answers the deleted entry's place.
    const Entry* entryAfter(int64_t key, DWORD index) const {
        if (!holdsKey(key) || index + 1 != first) {
            return nullptr;
        }
        return !entries.empty() ? &entries.front() : hasGap ? &gap : nullptr;
    }
    // Whether the run is of the key.
    bool holdsKey(int64_t key) const { return filled && key == listed; }
    // The key's counter that the run was read under.
    int64_t counter() const { return readCounter; }

    // Takes the run read for the key from index first on.
    void fill(int64_t key, DWORD index, std::vector<Entry> run, bool reachedEnd) {
        filled = true;
        listed = key;
        first = index;
        entries = std::move(run);
        complete = reachedEnd;
        hasGap = false;
    }
    // Makes the run what it would be read after the one deletion that moved the key's counter
    // to the one given: the entry at the deleted place (a value's row id when byRow, else a
    // subkey's folded name) leaves the run and the entries after it move down one index; a place
    // before the run moves the whole run down. False, changing nothing, when the run is empty.
    bool dropPlace(bool byRow, int64_t row, const std::string& folded, int64_t newCounter) {
        const auto same = [&](const Entry& entry) {
            return byRow ? entry.row == row : entry.folded == folded;
        };
        if (entries.empty()) {
            return false;
        }
        const auto at = std::find_if(entries.begin(), entries.end(), same);
        if (at != entries.end()) {
            gap = std::move(*at);
            entries.erase(at);
            hasGap = entries.empty();
        } else if (byRow ? row < entries.front().row : folded < entries.front().folded) {
            --first;
        }
        readCounter = newCounter;
        return true;
    }
    // Stamps the run with the write version and the key's counter it is known current under.
    void stamp(uint64_t version, int64_t counter) {
        readVersion = version;
        readCounter = counter;
    }
    // Stamps the run with a later write version under which it is still current.
    void restamp(uint64_t version) { readVersion = version; }

private:
    bool holds(int64_t key, uint64_t now) const {
        return holdsKey(key) && now == readVersion && now != RegistryValueCache::NO_VERSION;
    }

    bool filled = false;
    bool complete = false;
    int64_t listed = 0;
    DWORD first = 0;
    uint64_t readVersion = 0;
    int64_t readCounter = 0;
    std::vector<Entry> entries;
    // The place of the entry whose deletion emptied the run, where listing goes on from.
    Entry gap;
    bool hasGap = false;
};

} // namespace krel_platform
