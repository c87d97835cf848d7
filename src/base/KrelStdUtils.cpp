/*
 * Gathers string, path and formatting helpers. They trim trailing white space, scan command-line
 * options, hold the process-wide Krel directory and application subdirectory, split raw paths into
 * directory and base names, format printf-style into SWString, read lines from a FILE, dump bytes
 * and describe errors. Narrow char inputs are widened through the ANSI code page and passed to the
 * wide helpers, and the results come back through mb_str. GetOption keeps its place in a
 * file-level index between calls, so successive calls walk one argument list from start to end.
 */
#include "base/KrelStdUtils.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <wctype.h>

#include "base/RawPathSeparator.h"
#include "platform/VaListGuard.h"
#include "platform/WinBase.h"
#include "platform/WinCrt.h"
#include "platform/text/UnicodeLocale.h"

namespace KrelStd {

namespace {

// White space of the ANSI code page (single-byte, so no character spans two bytes): the
// blank and the controls from tab to carriage return.
bool isAnsiSpace(char character) {
    return character == ' ' || (character >= '\t' && character <= '\r');
}

bool isUnicode(int (*test)(wint_t, locale_t), wchar_t character) {
    return test(static_cast<wint_t>(character), krel_platform::unicodeLocale()) != 0;
}

// An option starts with a dash or a slash.
bool isOptionStart(const wchar_t* argument) {
    return argument[0] == L'-' || argument[0] == L'/';
}

// The command-line index of GetOption. Saturates instead of overflowing on endless calls.
int optionIndex = 1;

// At INT_MAX - 1, an advance of 2 gives INT_MAX.
void advanceOption(int count) {
    optionIndex = optionIndex > INT_MAX - count ? INT_MAX : optionIndex + count;
}

// The process-wide directory settings, made on first use and never destroyed.
SFilePath& krelDir() {
    // Allocated and never freed, so the setting lasts until the process exits, whatever the order
    // in which statics are destroyed; it starts as "..".
    static SFilePath& dir = *new SFilePath(std::wstring(L".."), SFilePath::DefaultSeparator);
    return dir;
}

SWString& appSubDir() {
    static SWString& dir = *new SWString();
    return dir;
}

// A raw path text taken apart at the later of its separators.
SFilePath rawPath(const wchar_t* path) {
    const std::wstring text(path != nullptr ? path : L"");
    return SFilePath(text, krel_std_internal::rawPathSeparator(text));
}

SWString directoryOf(const wchar_t* path) {
    return rawPath(path).Dirname();
}

SWString baseOf(const wchar_t* path) {
    return rawPath(path).Basename(L"");
}

void copyNarrow(char* out, const SWString& text) {
    if (out != nullptr) {
        // out must have room for the whole converted text and its terminator, since nothing bounds
        // the copy.
        std::strcpy(out, text.mb_str(0));
    }
}

void copyWide(wchar_t* out, const SWString& text) {
    if (out != nullptr) {
        std::wcscpy(out, text.c_str());
    }
}

} // namespace

void TrimString(char* text) {
    if (text == nullptr) {
        return;
    }
    // Only trailing white space is removed; leading white space stays.
    std::size_t end = std::strlen(text);
    while (end > 0 && isAnsiSpace(text[end - 1])) {
        --end;
    }
    text[end] = '\0';
}

void TrimString(wchar_t* text) {
    if (text == nullptr) {
        return;
    }
    std::size_t end = std::wcslen(text);
    while (end > 0 && krel_platform::isUnicodeSpace(text[end - 1])) {
        --end;
    }
    text[end] = L'\0';
}

void TrimString(SWString& text) {
    text.TrimString();
}

// Answers 0 once the arguments run out, 1 with optarg set to a plain argument, and 0xFFFF with
// optarg set to the argument for an unlisted option or one that is neither alphanumeric nor
// punctuation; otherwise it answers the option character. A null optarg is allowed, in which case
// the value goes into a local instead.
int GetOption(int argc, wchar_t** argv, wchar_t* optstring, wchar_t** optarg) {
    wchar_t* ignored = nullptr;
    wchar_t*& value = optarg != nullptr ? *optarg : ignored;
    if (optionIndex >= argc || argv == nullptr || argv[optionIndex] == nullptr) {
        value = nullptr;
        advanceOption(1);
        return 0;
    }
    wchar_t* argument = argv[optionIndex];
    if (!isOptionStart(argument)) {
        value = argument;
        advanceOption(1);
        return 1;
    }
    const wchar_t option = argument[1];
    // An option that takes a value is followed by ':' in optstring, as b is in "ab:".
    const wchar_t* listed = optstring != nullptr ? std::wcschr(optstring, option) : nullptr;
    if (!(isUnicode(iswalnum_l, option) || isUnicode(iswpunct_l, option)) || listed == nullptr) {
        value = argument;
        advanceOption(1);
        return 0xFFFF;
    }
    if (listed[1] != L':') {
        value = nullptr;
        advanceOption(1);
        return option;
    }
    // The value is either joined to the option ("-bvalue") or taken from the next argument if that
    // argument is not itself an option, in which case it is skipped too; otherwise the option is
    // answered with a null value.
    if (argument[2] != L'\0') {
        value = argument + 2;
        advanceOption(1);
    } else if (optionIndex + 1 < argc && argv[optionIndex + 1] != nullptr &&
               !isOptionStart(argv[optionIndex + 1])) {
        value = argv[optionIndex + 1];
        advanceOption(2);
    } else {
        value = nullptr;
        advanceOption(1);
    }
    return option;
}

void SetKrelDir(const SFilePath& dir) {
    // Assigns a copy to the shared setting; GetKrelDir answers a copy, so callers never hold a
    // reference to the setting itself.
    krelDir() = dir;
}

SFilePath GetKrelDir() {
    return krelDir();
}

void SetAppSubDir(const SWString& dir) {
    appSubDir() = dir;
}

SWString GetAppSubDir() {
    return appSubDir();
}

void DirName(char* out, const char* path) {
    // The path is widened through the ANSI code page, and the result is narrowed back through
    // mb_str.
    copyNarrow(out, directoryOf(SWString(path, CT_ANSI, 0).c_str()));
}

void DirName(wchar_t* out, const wchar_t* path) {
    copyWide(out, directoryOf(path));
}

void BaseName(char* out, const char* path) {
    copyNarrow(out, baseOf(SWString(path, CT_ANSI, 0).c_str()));
}

void BaseName(wchar_t* out, const wchar_t* path) {
    copyWide(out, baseOf(path));
}

SWString sprintfString(const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    krel_platform::VaListGuard endArguments(args);
    return sprintfStringVA(args, format);
}

SWString sprintfString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    krel_platform::VaListGuard endArguments(args);
    return sprintfStringVA(args, format);
}

SWString sprintfStringVA(va_list args, const wchar_t* format) {
    SWString text;
    sprintfStringAppendVA(text, args, format);
    return text;
}

SWString sprintfStringVA(va_list args, const char* format) {
    SWString text;
    sprintfStringAppendVA(text, args, format);
    return text;
}

void sprintfStringAppend(SWString& text, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    krel_platform::VaListGuard endArguments(args);
    sprintfStringAppendVA(text, args, format);
}

void sprintfStringAppend(SWString& text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    krel_platform::VaListGuard endArguments(args);
    sprintfStringAppendVA(text, args, format);
}

// The formatter makes the whole text before it touches the string, so the string changes only
// when the formatting succeeded. Exceptions other than exhausted memory (a translated fault
// from a bad argument) pass on.
void sprintfStringAppendVA(SWString& text, va_list args, const wchar_t* format) {
    try {
        krel_platform::formatAppendV(text, format, args);
    } catch (const std::bad_alloc&) {
        return;
    }
}

// The narrow text is made whole first and then converted up to its first zero character, as
// a terminated text from the runtime's formatter would be.
void sprintfStringAppendVA(SWString& text, va_list args, const char* format) {
    try {
        std::string narrow;
        // When the formatter reports failure, text is left unchanged.
        if (krel_platform::formatAppendV(narrow, format, args)) {
            text.append(narrow.c_str(), 0);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
}

int SWSfgets(SWString& line, FILE* stream) {
    line.clear();
    if (stream == nullptr) {
        return 0;
    }
    // Reads in pieces of at most 255 bytes until a newline or end of file, so lines of any length
    // are joined; the newline, when there is one, stays in line.
    const std::size_t pieceSize = 255;
    char piece[pieceSize + 1];
    bool ended = false;
    do {
        std::size_t length = 0;
        while (length < pieceSize) {
            const int character = std::fgetc(stream);
            if (character == EOF) {
                ended = true;
                break;
            }
            piece[length++] = static_cast<char>(character);
            if (character == '\n') {
                ended = true;
                break;
            }
        }
        piece[length] = '\0';
        line.append(piece, 0);
    } while (!ended);
    // The answer looks only at the last piece read: "abc\n" gives 1, and an empty stream gives 0.
    return piece[0] != '\0' ? 1 : 0;
}

namespace {

// Each number is followed by a space; any base other than 8 or 16 prints in decimal.
const wchar_t* numberFormat(int base) {
    return base == 8 ? L"%o " : base == 16 ? L"%x " : L"%u ";
}

} // namespace

// Lists each byte as a number, then the printable bytes in quotes with the others as dots: the
// bytes 'A' and 1 in base 16 give 41 1 "A.". A null buffer or a length below 1 gives just "".
SWString BufferDump(const char* buffer, int length, int base) {
    const int count = buffer != nullptr ? length : 0;
    SWString dump;
    for (int i = 0; i < count; ++i) {
        sprintfStringAppend(dump, numberFormat(base),
                            static_cast<unsigned int>(static_cast<unsigned char>(buffer[i])));
    }
    dump += L'"';
    if (count < 1) {
        dump += L'"';
        return dump;
    }
    for (int i = 0; i < count; ++i) {
        const unsigned char byte = static_cast<unsigned char>(buffer[i]);
        // The runtime's "C" locale prints only the ASCII range.
        dump += byte >= 0x20 && byte < 0x7F ? static_cast<wchar_t>(byte) : L'.';
    }
    dump += L'"';
    return dump;
}

SWString BufferDump(const wchar_t* buffer, int length, int base) {
    const int count = buffer != nullptr ? length : 0;
    SWString dump;
    for (int i = 0; i < count; ++i) {
        sprintfStringAppend(dump, numberFormat(base), static_cast<unsigned int>(buffer[i]));
    }
    // Unlike the narrow dump, two spaces separate the numbers from the quoted text, and
    // printability follows the Unicode locale.
    dump += L"  \"";
    if (count < 1) {
        dump += L'"';
        return dump;
    }
    for (int i = 0; i < count; ++i) {
        dump += isUnicode(iswprint_l, buffer[i]) ? buffer[i] : L'.';
    }
    dump += L'"';
    return dump;
}

SWString printErr(long code, const SWString& prefix) {
    SWString text(prefix);
    // Codes from 0 to 9999 print as four zero-padded digits, while negatives wrap to a large
    // unsigned value and print plainly, so 42 gives "0042" and -5 gives "-5".
    sprintfStringAppend(text, static_cast<unsigned long>(code) <= 9999 ? L"%04ld" : L"%ld", code);
    return text;
}

SWString printLastErr() {
    // The error code is read first, before any other call can replace it.
    const DWORD error = GetLastError();
    try {
        LPWSTR message = nullptr;
        // Language 0: the neutral language.
        const DWORD length =
            FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
        if (length == 0 || message == nullptr) {
            return SWString();
        }
        SWString text;
        try {
            // The system buffer is freed on both paths, before the text is answered or the
            // exception passes on.
            text.assign(message, static_cast<unsigned int>(length));
        } catch (...) {
            LocalFree(message);
            throw;
        }
        LocalFree(message);
        return text.TrimString();
    } catch (const std::bad_alloc&) {
        // Only exhausted memory yields the fixed message; other exceptions pass on.
        return SWString(L"An unexpected error occurred.");
    }
}

SWString Num2Str(long value) {
    return sprintfString(L"%ld", value);
}

} // namespace KrelStd
