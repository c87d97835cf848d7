// The positions removed in place from an ordered list of the configuration classes, until the
// list is compacted. Not part of the library's interface.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace krel_std_internal {

// Marks of the entries removed from a list while they stay in place, so that removing many
// entries one by one moves none of the others; the list is compacted once more than half of it
// is removed. The marks are empty when nothing is removed, and may be shorter than the list.
class RemovedPositions {
public:
    bool contains(std::size_t position) const { return position < marks.size() && marks[position]; }
    std::size_t count() const { return removedCount; }
    // Whether more than half of a list of the size is removed.
    bool isSparse(std::size_t size) const { return removedCount * 2 > size; }

    // Marks the position of a list of the size as removed.
    void mark(std::size_t position, std::size_t size) {
        if (marks.size() < size) {
            marks.resize(size, false);
        }
        marks[position] = true;
        ++removedCount;
    }

    void clear() {
        marks.clear();
        removedCount = 0;
    }

    // Moves the entries not removed to the front of the list, in their order, drops the others
    // and clears the marks.
    template <typename Entry> void compact(std::vector<Entry>& list) {
        std::size_t kept = 0;
        for (std::size_t position = 0; position < list.size(); ++position) {
            if (!contains(position)) {
                if (kept != position) {
                    list[kept] = std::move(list[position]);
                }
                ++kept;
            }
        }
        list.resize(kept);
        clear();
    }

private:
    std::vector<bool> marks;
    std::size_t removedCount = 0;
};

} // namespace krel_std_internal
