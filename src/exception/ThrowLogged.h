// throwLogged, the library's throw: the exception is logged at DEBUG under the thrower's name,
// then thrown.
#pragma once

#include <utility>

namespace krel_std_internal {

// Builds an E from the cause (its message, and the error number or the exception it wraps when
// given), logs it at DEBUG under the context, the thrower's qualified name, and throws it.
template <typename E, typename... Cause>
[[noreturn]] void throwLogged(const wchar_t* context, Cause&&... cause) {
    E exception(std::forward<Cause>(cause)...);
    exception.logDebug(context);
    throw exception;
}

// Logs an exception already built at DEBUG under the context and throws it.
template <typename E> [[noreturn]] void throwLogged(const wchar_t* context, E exception) {
    exception.logDebug(context);
    throw exception;
}

} // namespace krel_std_internal
