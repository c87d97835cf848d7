/*
 * Holds a line's layout in one word: either packed blanks (the BLANKS tag, a line end and three
 * runs of spaces or tabs) or a pointer to a shared, reference-counted ReadLine. Constructing from
 * a pointer and copying add a reference, and moving takes the word and leaves zero. Assignment and
 * destruction drop the old word through reset, which deletes the ReadLine when its last handle
 * lets go.
 */
#include "config/LineForm.h"

#include <utility>

#include "config/ReadLine.h"

namespace krel_std_internal {

namespace {

// The blanks packed above the low bit: the line end in three bits, then each run as its
// length in eight bits and one bit for a tab.
const unsigned END_SHIFT = 1;
const unsigned RUN_SHIFT = 4;
const unsigned RUN_BITS = 9;

// Example: a tab run of length 3 at index 1 packs 0x103 shifted left by 13 bits (4 + 1 × 9);
// unpacking keeps only the low eight bits as the length.
uintptr_t packRun(const LineForm::Run& run, unsigned index) {
    const uintptr_t tab = run.character == L'\t' ? 0x100u : 0u;
    return (tab | run.length) << (RUN_SHIFT + index * RUN_BITS);
}

LineForm::Run unpackRun(uintptr_t bits, unsigned index) {
    const uintptr_t packed = (bits >> (RUN_SHIFT + index * RUN_BITS)) & 0x1FFu;
    LineForm::Run run;
    run.character = (packed & 0x100u) != 0 ? L'\t' : L' ';
    run.length = static_cast<uint8_t>(packed & 0xFFu);
    return run;
}

} // namespace

LineForm::LineForm(const Blanks& blanks) noexcept
    : bits(BLANKS | (static_cast<uintptr_t>(blanks.end) << END_SHIFT) | packRun(blanks.lead, 0) |
           packRun(blanks.gap, 1) | packRun(blanks.trail, 2)) {}

// retain counts only when line() yields a ReadLine.
LineForm::LineForm(const ReadLine* line) noexcept : bits(reinterpret_cast<uintptr_t>(line)) {
    retain();
}

LineForm::LineForm(const LineForm& other) noexcept : bits(other.bits) {
    retain();
}

LineForm::LineForm(LineForm&& other) noexcept : bits(std::exchange(other.bits, 0)) {}

// other is retained before this handle's old line is released, so the count of a line both share
// never passes through zero.
LineForm& LineForm::operator=(const LineForm& other) noexcept {
    if (&other != this) {
        other.retain();
        reset();
        bits = other.bits;
    }
    return *this;
}

LineForm& LineForm::operator=(LineForm&& other) noexcept {
    if (&other != this) {
        reset();
        bits = std::exchange(other.bits, 0);
    }
    return *this;
}

LineForm::~LineForm() {
    reset();
}

LineForm::Blanks LineForm::blanks() const {
    Blanks blanks;
    blanks.end = static_cast<End>((bits >> END_SHIFT) & 0x7u);
    blanks.lead = unpackRun(bits, 0);
    blanks.gap = unpackRun(bits, 1);
    blanks.trail = unpackRun(bits, 2);
    return blanks;
}

LineForm::End LineForm::end() const {
    if (holdsBlanks()) {
        return blanks().end;
    }
    // A handle with no line reports Separator.
    return line() != nullptr ? line()->end : End::Separator;
}

LineForm LineForm::endOnly() const {
    Blanks blanks;
    blanks.end = end();
    // A Separator end needs no blanks, so a default handle stands for it.
    return blanks.end == End::Separator ? LineForm() : LineForm(blanks);
}

void LineForm::retain() const noexcept {
    if (const ReadLine* shared = line()) {
        // Relaxed is enough: a new reference is only made from a handle that already holds one.
        shared->references.fetch_add(1, std::memory_order_relaxed);
    }
}

void LineForm::reset() noexcept {
    const ReadLine* shared = line();
    bits = 0;
    // The word is cleared before the count drops; acq_rel makes the other holders' last uses
    // happen before the delete by the handle that took the count from 1 to 0.
    if (shared != nullptr && shared->references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        delete shared;
    }
}

} // namespace krel_std_internal
