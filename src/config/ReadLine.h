// The text of a line as a file held it, kept beside what was read from it.
#pragma once

#include <cstdint>
#include <string>

#include "config/CompactText.h"

namespace krel_std_internal {

// A line of a configuration file whose bytes the INI writer would not make again from the
// model alone: written blanks, a ";" or other line the model reads as empty, a key written
// without escapes, a line end of its own, or a later line of a key read before. The element or
// section read from the line keeps it, and the line is written back as it was until the program
// changes that element. Shared, never changed once made.
struct ReadLine {
    // How the line ended: with the separator the writer is given (the file's first one), with
    // none (the last line of a file without a final line break), or with one of its own.
    enum class End : uint8_t { Separator, None, CrLf, Lf, Cr };

    // The whole line, blanks included, without its line end.
    CompactText text;
    End end = End::Separator;
    // On a later line of a key: the key, trimmed. The line is no element of the model (the
    // key's first line holds the value) and goes when that key is changed or removed.
    std::wstring repeatOf;
    // On a key's first line: whether later lines of the key follow it.
    bool repeated = false;
};

} // namespace krel_std_internal
