/*
 * Counted printf-style formatting for narrow and wide text, plus the runtime's invalid-parameter
 * handler slot. Every formatter reads a copy of the caller's argument list and hands it to
 * FormatEngine. formatAppendV appends to a string instead of writing to a fixed buffer.
 */
#include "platform/WinCrt.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <new>

#include "platform/VaListGuard.h"
#include "platform/text/FormatEngine.h"

namespace {

// Set and read atomically; setting answers the handler it replaced, null at first.
std::atomic<_invalid_parameter_handler> invalidParameterHandler{nullptr};

// A copy of a caller's argument list, ended whatever happens while it is read.
class ArgumentCopy {
public:
    // The engine reads the copy, so the caller's list is left where it was and can be passed on
    // again.
    explicit ArgumentCopy(va_list source) { va_copy(list, source); }
    ~ArgumentCopy() { va_end(list); }
    ArgumentCopy(const ArgumentCopy&) = delete;
    ArgumentCopy& operator=(const ArgumentCopy&) = delete;

    va_list list;
};

template <typename Char>
bool formatAppend(std::basic_string<Char>& target, const Char* format, va_list arguments) {
    ArgumentCopy copy(arguments);
    return krel_platform::FormatEngine<Char>::format(target, format, &copy.list);
}

// The counted formatter's contract: the text and its terminator when both fit, the text alone
// when only it fits, otherwise as much as fits and -1. The text goes straight into the buffer;
// what does not fit is only counted.
template <typename Char>
int formatCounted(Char* buffer, size_t count, const Char* format, va_list arguments) {
    // A null buffer with a count of 0 is allowed and only measures the text.
    if (buffer == nullptr && count != 0) {
        errno = EINVAL;
        return -1;
    }
    int length = -1;
    try {
        ArgumentCopy copy(arguments);
        length =
            krel_platform::FormatEngine<Char>::formatCounted(buffer, count, format, &copy.list);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
    if (length < 0) {
        errno = EINVAL;
        return -1;
    }
    const auto textLength = static_cast<size_t>(length);
    // Measuring answers the full length, as needed to size a buffer.
    if (buffer == nullptr) {
        return length;
    }
    // With count 5, "abc" gets its terminator and answers 3; "abcde" fills the buffer without one
    // and answers 5.
    if (textLength < count) {
        buffer[textLength] = 0;
    }
    // "abcdef" with count 5 leaves "abcde" in the buffer and answers -1.
    return textLength > count ? -1 : length;
}

} // namespace

int _vsnwprintf(wchar_t* buffer, size_t count, const wchar_t* format, va_list arguments) {
    return formatCounted(buffer, count, format, arguments);
}

int _snwprintf(wchar_t* buffer, size_t count, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    krel_platform::VaListGuard endArguments(arguments);
    return formatCounted(buffer, count, format, arguments);
}

int _vsnprintf(char* buffer, size_t count, const char* format, va_list arguments) {
    return formatCounted(buffer, count, format, arguments);
}

int _snprintf(char* buffer, size_t count, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    krel_platform::VaListGuard endArguments(arguments);
    return formatCounted(buffer, count, format, arguments);
}

_invalid_parameter_handler _set_invalid_parameter_handler(_invalid_parameter_handler handler) {
    return invalidParameterHandler.exchange(handler);
}

_invalid_parameter_handler _get_invalid_parameter_handler() {
    return invalidParameterHandler.load();
}

namespace krel_platform {

bool formatAppendV(std::wstring& target, const wchar_t* format, va_list arguments) {
    return formatAppend(target, format, arguments);
}

bool formatAppendV(std::string& target, const char* format, va_list arguments) {
    return formatAppend(target, format, arguments);
}

} // namespace krel_platform
