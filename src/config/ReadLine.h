// The text of a line as a file held it, kept beside what was read from it.
#pragma once

#include <atomic>
#include <string>

#include "config/CompactText.h"
#include "config/LineForm.h"

namespace krel_std_internal {

// A line of a configuration file that the INI writer would not make again from the model and
// the blanks of LineForm: a ";" or other line the model reads as empty, a bare "#", a key
// written without escapes, odd blanks, or a later line of a key read before. Shared through
// LineForm, never changed once shared.
struct ReadLine {
    ReadLine() = default;
    // Copies the line; the copy is not shared yet.
    ReadLine(const ReadLine& other)
        : text(other.text), end(other.end), repeatOf(other.repeatOf), repeated(other.repeated) {}
    ReadLine& operator=(const ReadLine&) = delete;

    // The whole line, blanks included, without its line end.
    CompactText text;
    LineForm::End end = LineForm::End::Separator;
    // On a later line of a key: the key, trimmed. The line is no element of the model (the
    // key's first line holds the value) and goes when that key is changed or removed.
    std::wstring repeatOf;
    // On a key's first line: whether later lines of the key follow it.
    bool repeated = false;
    // The LineForm handles that share the line.
    mutable std::atomic<uint32_t> references{0};
};

} // namespace krel_std_internal
