/*
 * Builds the record that LogDispatch::writeFormatted takes from a call site's context (function,
 * priority, file, line) and a printf-style message. The fields come either from what the
 * constructor kept or from arguments given to the other overloads. The variadic overloads open a
 * va_list and hand it to the matching logVA, which builds the record, turning null texts into
 * empty ones. getFileBaseName strips the directories from a path.
 */
#include "log/ContextLogMessage.h"

#include "log/LogDispatch.h"
#include "platform/VaListGuard.h"
#include "thread/CallerThread.h"

namespace krel_std {

namespace {

// Turns every null text from a caller into an empty string before it reaches a field or the
// record.
const wchar_t* orEmpty(const wchar_t* text) {
    return text != nullptr ? text : L"";
}

} // namespace

// A null module, function or file is stored as empty text, so log() never passes a null on.
ContextLogMessage::ContextLogMessage(const wchar_t* function, LogEventPriority priority,
                                     const wchar_t* module, const wchar_t* file, unsigned int line)
    : module(orEmpty(module)), function(orEmpty(function)), priority(priority), file(orEmpty(file)),
      line(line) {}

ContextLogMessage::~ContextLogMessage() = default;

// Uses the priority, function, file and line kept by the constructor. The error id is left empty,
// and the thread id is read for the calling thread at the time of the call.
void ContextLogMessage::log(const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    krel_platform::VaListGuard endArguments(arguments);
    // The id that Thread::getCurrentThreadId gives, kept where the thread reaches it in one read.
    krel_std_internal::LogDispatch::writeFormatted(
        {priority, function, {}, {}, krel_std_internal::CallerThread::id(), file, line}, format,
        arguments);
}

void ContextLogMessage::log(LogEventPriority priority, const wchar_t* function,
                            const wchar_t* module, const wchar_t* errorId, uint64_t threadId,
                            const wchar_t* file, unsigned int line, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    krel_platform::VaListGuard endArguments(arguments);
    // Both variadic overloads only open the list and pass it on, so the record is built in one
    // place for each string kind.
    logVA(priority, function, module, errorId, threadId, file, line, format, arguments);
}

void ContextLogMessage::log(LogEventPriority priority, const std::wstring& function,
                            const std::wstring& module, const std::wstring& errorId,
                            uint64_t threadId, const std::wstring& file, unsigned int line,
                            const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    krel_platform::VaListGuard endArguments(arguments);
    logVA(priority, function, module, errorId, threadId, file, line, format, arguments);
}

void ContextLogMessage::logVA(LogEventPriority priority, const wchar_t* function, const wchar_t*,
                              const wchar_t* errorId, uint64_t threadId, const wchar_t* file,
                              unsigned int line, const wchar_t* format, va_list arguments) {
    krel_std_internal::LogDispatch::writeFormatted(
        {priority, orEmpty(function), {}, orEmpty(errorId), threadId, orEmpty(file), line}, format,
        arguments);
}

void ContextLogMessage::logVA(LogEventPriority priority, const std::wstring& function,
                              const std::wstring&, const std::wstring& errorId, uint64_t threadId,
                              const std::wstring& file, unsigned int line, const wchar_t* format,
                              va_list arguments) {
    krel_std_internal::LogDispatch::writeFormatted(
        {priority, function, {}, errorId, threadId, file, line}, format, arguments);
}

// Returns the text after the last '/' or '\\', so "src\\log/Layout.cpp" gives "Layout.cpp". A path
// with neither comes back whole, one ending in a separator gives an empty string, and null stays
// null. The result points into `path`.
const wchar_t* getFileBaseName(const wchar_t* path) {
    if (path == nullptr) {
        return nullptr;
    }
    const wchar_t* base = path;
    for (const wchar_t* p = path; *p != L'\0'; ++p) {
        if (*p == L'\\' || *p == L'/') {
            base = p + 1;
        }
    }
    return base;
}

} // namespace krel_std
