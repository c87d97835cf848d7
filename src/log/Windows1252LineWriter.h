// Builds a line piece by piece as windows-1252 bytes, straight into the string that is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/Windows1252.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace krel_std_internal {

// Writes the pieces of a line as windows-1252 bytes, one byte per character and '?' for a
// character the code page lacks, into a string sized once for the whole line. The line ends at
// its first NUL, as a wide line narrowed afterwards does: nothing after it is written.
//
// The writer offers what LineWriter offers, so that one layout serves both.
class Windows1252LineWriter {
public:
    using Char = char;

    // `bound` is at least the number of bytes all the pieces together may write, counting the
    // room asked for by room().
    Windows1252LineWriter(std::string& bytes, std::size_t bound) : bytes(bytes), ended(false) {
        bytes.resize(bound);
        out = &bytes[0];
    }
    Windows1252LineWriter(const Windows1252LineWriter&) = delete;
    Windows1252LineWriter& operator=(const Windows1252LineWriter&) = delete;

    void put(wchar_t character) {
        if (static_cast<uint32_t>(character) - 1 < 0x7F) {
            if (!ended) {
                *out++ = static_cast<char>(character);
            }
            return;
        }
        put(std::wstring_view(&character, 1));
    }

    void put(std::wstring_view text) {
        if (ended) {
            return;
        }
        const std::size_t done = narrow(text.data(), text.size(), out);
        out += done;
        ended = done < text.size();
    }

    // Room for `count` bytes at the end; commit() ends what was written. Bytes written after
    // the line ended are dropped.
    char* room(std::size_t) { return out; }
    void commit(char* end) {
        if (!ended) {
            out = end;
        }
    }

    void finish() { bytes.resize(static_cast<std::size_t>(out - bytes.data())); }

    // The text up to its first NUL into `to` (room for `count` bytes); answers the count
    // written. Between 1 and 0x7F the code page and Unicode agree, so those need no look at
    // the table.
    static std::size_t narrow(const wchar_t* text, std::size_t count, char* to) {
        std::size_t done = narrowAsciiBlocks(text, count, to);
        for (; done < count; ++done) {
            const uint32_t character = static_cast<uint32_t>(text[done]);
            if (character - 1 < 0x7F) {
                to[done] = static_cast<char>(character);
            } else if (character == 0) {
                break;
            } else {
                to[done] = static_cast<char>(krel_platform::wideToWindows1252(text[done], '?'));
            }
        }
        return done;
    }

private:
    // The number of leading characters of the text, from 1 to 0x7F, narrowed by blocks of 16;
    // a block holding any other character is left to the caller.
    static std::size_t narrowAsciiBlocks(const wchar_t* text, std::size_t count, char* to) {
        std::size_t done = 0;
#if defined(__SSE2__)
        static_assert(sizeof(wchar_t) == 4, "wide characters are 32 bits");
        const __m128i zero = _mm_setzero_si128();
        for (; done + 16 <= count; done += 16) {
            const __m128i* block = reinterpret_cast<const __m128i*>(text + done);
            // Saturating packs keep 1..0x7F as they are and turn every other character into 0
            // or a byte from 0x80 up, which the checks below find.
            const __m128i narrowed = _mm_packus_epi16(
                _mm_packs_epi32(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                _mm_packs_epi32(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
            if ((_mm_movemask_epi8(narrowed) | _mm_movemask_epi8(_mm_cmpeq_epi8(narrowed, zero))) !=
                0) {
                break;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), narrowed);
        }
#else
        (void)text;
        (void)count;
        (void)to;
#endif
        return done;
    }

    std::string& bytes;
    char* out;
    bool ended;
};

} // namespace krel_std_internal
