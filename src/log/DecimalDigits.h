// Decimal digits written straight into a character buffer.
#pragma once

#include <cstddef>

namespace krel_std_internal {

// Room that writeDecimal may need beyond `minimum`: a sign and the 20 digits of the widest value.
constexpr std::size_t DECIMAL_ROOM = 21;

// Writes `value` in decimal with at least `minimum` digits, zero-padded, a minus sign ahead of
// a negative value (as "%N.Nd" does), and returns the end. `out` holds DECIMAL_ROOM + minimum
// characters. Char is wchar_t or char.
template <typename Char>
inline Char* writeDecimal(Char* out, long long value, std::size_t minimum) {
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    Char reversed[20];
    std::size_t count = 0;
    do {
        reversed[count++] = static_cast<Char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *out++ = static_cast<Char>('-');
    }
    for (std::size_t padding = count; padding < minimum; ++padding) {
        *out++ = static_cast<Char>('0');
    }
    while (count > 0) {
        *out++ = reversed[--count];
    }
    return out;
}

} // namespace krel_std_internal
