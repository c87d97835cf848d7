// How a line read from a configuration file was written, kept beside what was read from it.
// Not part of the library's interface.
#pragma once

#include <cstdint>

namespace krel_std_internal {

struct ReadLine;

// What the INI writer needs, beyond an element's fields, to write the line it was read from
// again byte for byte. Most lines need nothing (the writer makes them again) or only the blanks
// around the key of a "key = value" line and their line end, which the handle holds itself;
// any other line keeps its whole text in a ReadLine the handle shares. One word in size.
class LineForm {
public:
    // How the line ended: with the separator the writer is given (the file's first one), with
    // none (the last line of a file without a final line break), or with one of its own.
    enum class End : uint8_t { Separator, None, CrLf, Lf, Cr };

    // A run of one blank character, a space or a tab.
    struct Run {
        wchar_t character = L' ';
        uint8_t length = 0;
    };

    // The blanks of a key/value line written "<lead>key<gap>=value<trail>", the key escaped as
    // the writer escapes it.
    struct Blanks {
        Run lead;
        Run gap;
        Run trail;
        End end = End::Separator;
    };

    // Nothing to keep.
    LineForm() noexcept = default;
    explicit LineForm(const Blanks& blanks) noexcept;
    // Shares a line made with new, which the last handle to it deletes.
    explicit LineForm(const ReadLine* line) noexcept;
    LineForm(const LineForm& other) noexcept;
    LineForm(LineForm&& other) noexcept;
    LineForm& operator=(const LineForm& other) noexcept;
    LineForm& operator=(LineForm&& other) noexcept;
    ~LineForm();

    bool isNone() const { return bits == 0; }
    bool holdsBlanks() const { return (bits & BLANKS) != 0; }
    // The blanks; only when holdsBlanks().
    Blanks blanks() const;
    // The whole line, or null when there is none.
    const ReadLine* line() const {
        return holdsBlanks() ? nullptr : reinterpret_cast<const ReadLine*>(bits);
    }
    // How the line ended.
    End end() const;
    // The line end alone (nothing when it is the separator): what is kept of a line the program
    // changed, so that it still ends as it did.
    LineForm endOnly() const;
    void reset() noexcept;

private:
    static constexpr uintptr_t BLANKS = 1;

    void retain() const noexcept;

    // A ReadLine pointer, or the blanks packed with the low bit set.
    uintptr_t bits = 0;
};

} // namespace krel_std_internal
