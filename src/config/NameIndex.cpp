/*
 * Maps hashes to positions in an open-addressing table whose size is a power of two, probed
 * linearly from hash & mask. add grows the table before placing, keeping it at most three quarters
 * full. remove finds an entry in its hash's probe run and closes the hole by shifting later
 * entries back, so a search can stop at the first empty slot. Moves leave the source empty.
 */
#include "config/NameIndex.h"

#include <utility>

namespace krel_std_internal {

namespace {

const size_t FIRST_SIZE = 8;

} // namespace

NameIndex::NameIndex(NameIndex&& other) noexcept
    : table(std::move(other.table)), count(other.count) {
    // clear leaves the source with no table and a zero count, whatever the vector move left
    // behind.
    other.clear();
}

NameIndex& NameIndex::operator=(NameIndex&& other) noexcept {
    if (&other != this) {
        table = std::move(other.table);
        count = other.count;
        other.clear();
    }
    return *this;
}

void NameIndex::add(uint32_t hash, uint32_t position) {
    // At most three quarters full, so a search meets an empty slot soon.
    if ((count + 1) * 4 > table.size() * 3) {
        // Example: an empty table grows to 8 on the first add; with 8 slots the seventh add (7 × 4
        // = 28 > 24) doubles it to 16.
        grow();
    }
    place(hash, position);
    ++count;
}

void NameIndex::remove(uint32_t hash, uint32_t position) {
    // A never-grown table has size 0, and its mask would wrap to the largest size_t.
    if (count == 0) {
        return;
    }
    const size_t mask = table.size() - 1;
    // Only the probe run from the hash's home slot is searched, and an entry is matched by
    // position alone.
    for (size_t slot = hash & mask; table[slot].position != kEmpty; slot = (slot + 1) & mask) {
        if (table[slot].position == position) {
            emptySlot(slot);
            --count;
            return;
        }
    }
}

void NameIndex::emptySlot(size_t slot) {
    const size_t mask = table.size() - 1;
    size_t gap = slot;
    for (size_t next = (gap + 1) & mask; table[next].position != kEmpty; next = (next + 1) & mask) {
        // The entry may fill the gap when the gap lies between its home slot and its slot.
        const size_t home = table[next].hash & mask;
        // Example with mask 7: a gap at 2 and an entry at 4 homed at 1 gives 3 ≥ 2, so it moves
        // back; homed at 3 it gives 1 < 2 and stays.
        if (((next - home) & mask) >= ((next - gap) & mask)) {
            table[gap] = table[next];
            gap = next;
        }
    }
    table[gap] = Slot{0, kEmpty};
}

void NameIndex::clear() {
    std::vector<Slot>().swap(table);
    count = 0;
}

void NameIndex::place(uint32_t hash, uint32_t position) {
    const size_t mask = table.size() - 1;
    size_t slot = hash & mask;
    // Ends because growth keeps at least a quarter of the slots empty.
    while (table[slot].position != kEmpty) {
        slot = (slot + 1) & mask;
    }
    table[slot] = Slot{hash, position};
}

void NameIndex::grow() {
    // The new table is swapped in and the old entries placed again, since each home slot depends
    // on the mask.
    std::vector<Slot> old(table.empty() ? FIRST_SIZE : table.size() * 2, Slot{0, kEmpty});
    old.swap(table);
    for (const Slot& slot : old) {
        if (slot.position != kEmpty) {
            place(slot.hash, slot.position);
        }
    }
}

} // namespace krel_std_internal
