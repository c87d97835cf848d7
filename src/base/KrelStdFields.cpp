/*
 * Splits text into fields, either by delimiter or by position, and turns range lists such as
 * "1,3-5" into flag arrays. The wide SWString forms do the work. The narrow char forms convert
 * their input through the ANSI code page, call the wide form, and copy the result back with a
 * terminating zero, truncated to the caller's buffer. Field numbers and positions count from 1.
 */
#include "base/KrelStdFields.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string>
#include <wctype.h>

#include "base/KrelStdUtils.h"
#include "platform/text/UnicodeLocale.h"

namespace KrelStd {

namespace {

// Copies at most size - 1 bytes of text and terminates them; nothing for a size of 0 or
// less. Answers the number of bytes copied (characters, in the single-byte ANSI code page).
int copyTerminated(char* target, int size, const char* text) {
    // With size 4 and text "hello", the three bytes "hel" are copied and 3 is answered.
    if (target == nullptr || size <= 0) {
        return 0;
    }
    const std::size_t count = std::min(std::strlen(text), static_cast<std::size_t>(size) - 1);
    std::memcpy(target, text, count);
    target[count] = '\0';
    return static_cast<int>(count);
}

// A narrow character widened through the ANSI code page, as "%S" formats a one-character text.
wchar_t widenDelimiter(int delimiter) {
    const char text[2] = {static_cast<char>(delimiter), '\0'};
    const SWString wide = sprintfString(L"%S", text);
    return wide.empty() ? L'\0' : wide[0];
}

bool isDigit(wchar_t character) {
    return iswdigit_l(static_cast<wint_t>(character), krel_platform::unicodeLocale()) != 0;
}

// The run of digits as a number, clamped to the int range (long is wider here).
int numberOf(const std::wstring& digits) {
    const long value = std::wcstol(digits.c_str(), nullptr, 10);
    return static_cast<int>(std::min<long>(std::max<long>(value, INT_MIN), INT_MAX));
}

} // namespace

// One more than the number of delimiters, so an empty text counts as one field and "a,b" as two.
int NbrDelimFields(const SWString& text, wchar_t delimiter) {
    return static_cast<int>(std::count(text.begin(), text.end(), delimiter)) + 1;
}

int GetDelimField(SWString& field, const SWString& text, int number, wchar_t delimiter) {
    // A number past the last field, or an empty text, answers 0 with an empty field. A number of 1
    // or less selects the first field.
    field.clear();
    if (text.empty()) {
        return 0;
    }
    std::wstring::size_type start = 0;
    for (int passed = 1; passed < number; ++passed) {
        const std::wstring::size_type found = text.find(delimiter, start);
        if (found == std::wstring::npos) {
            return 0;
        }
        start = found + 1;
    }
    const std::wstring::size_type end = text.find(delimiter, start);
    // When no delimiter follows, npos takes the rest of the text. For "a,bc,d" and number 2, start
    // is 2, end is 4, and the field is "bc" with length 2.
    field.std::wstring::assign(text, start, end == std::wstring::npos ? end : end - start);
    return static_cast<int>(field.length());
}

int GetDelimField(char* field, int size, const char* text, int number, int delimiter) {
    SWString wide;
    // Answers the number of bytes copied into field, which size limits, rather than the length of
    // the wide field.
    GetDelimField(wide, SWString(text, CT_ANSI, 0), number, widenDelimiter(delimiter));
    return copyTerminated(field, size, wide.mb_str(0));
}

int GetPosField(SWString& field, const SWString& text, unsigned int position, unsigned int length) {
    // The position counts from 1 and must fall inside the text; a length reaching past the end
    // takes only the rest. "abcdef" with position 5 and length 4 gives "ef".
    if (position < 1 || position > text.length() || length < 1) {
        field.clear();
        return 0;
    }
    field.std::wstring::assign(text, position - 1, length);
    return 1;
}

int GetPosField(char* field, const char* text, int position, int length) {
    SWString wide;
    // A negative position or length finds nothing and does not call the wide form.
    const int found = position < 0 || length < 0 ? 0
                                                 : GetPosField(wide, SWString(text, CT_ANSI, 0),
                                                               static_cast<unsigned int>(position),
                                                               static_cast<unsigned int>(length));
    if (length > 0) {
        // field needs room for length + 1 bytes. Nothing is written when length is 0 or less, so
        // field then keeps its old contents.
        copyTerminated(field, length < INT_MAX ? length + 1 : INT_MAX, wide.mb_str(0));
    }
    return found;
}

int RangeStrToIntArr(const SWString& text, int* flags, int maximum) {
    if (flags == nullptr) {
        return 0;
    }
    if (maximum >= 0) {
        // flags must hold maximum + 1 entries, and all of them are cleared first.
        std::fill(flags, flags + static_cast<std::size_t>(maximum) + 1, 0);
    }
    int markings = 0;
    // Numbers outside 0..maximum are skipped without error.
    auto mark = [&](int64_t index) {
        if (index >= 0 && index <= maximum) {
            flags[index] = 1;
            ++markings;
        }
    };
    // A dash seen before a number starts a range from the previous number, which is 0 at the
    // start, so "-3" marks 0 to 3.
    bool inRange = false;
    int previous = 0;
    std::wstring::size_type start = std::wstring::npos;
    // The terminating zero counts as one more character, so a number at the end is ended too.
    for (std::wstring::size_type i = 0; i <= text.length(); ++i) {
        const wchar_t character = i < text.length() ? text[i] : L'\0';
        if (start == std::wstring::npos) {
            if (isDigit(character)) {
                start = i;
            } else if (character == L'-') {
                inRange = true;
            }
            continue;
        }
        if (isDigit(character)) {
            continue;
        }
        const int number = numberOf(text.substr(start, i - start));
        mark(number);
        // A range marks from the previous number up to this one, including the end that was just
        // marked. The answer counts marks made, so "1,3-5" sets flags 1, 3, 4 and 5 but answers 6.
        // A reversed range such as "5-3" marks only its two ends.
        if (inRange) {
            for (int64_t index = previous; index <= number && index <= maximum; ++index) {
                mark(index);
            }
        }
        previous = number;
        inRange = character == L'-';
        start = std::wstring::npos;
    }
    return markings;
}

} // namespace KrelStd
