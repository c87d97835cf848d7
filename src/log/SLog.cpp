/*
 * Forwards SLog's logging calls to StaticLog. Each call formats its printf-style arguments into a
 * message buffer, widening narrow text from the ANSI code page. It then passes priority, function,
 * message, a module text and an error id to StaticLog::log with the current thread id. Trace and
 * the Thresh calls ask StaticLog::isThresholdOn first and return without formatting when their
 * priority is filtered. A process-wide default SLog sits behind its own lock, and a lazily made
 * empty SLog is handed out when none is set. Init only sets a flag, and the configuration setters
 * and getters change nothing and return fixed values.
 */
#include "log/SLog.h"

#include <new>

#include "internal/GuardedCall.h"
#include "log/LogEventPriority.h"
#include "log/MessageBuffer.h"
#include "log/StaticLog.h"
#include "platform/VaListGuard.h"
#include "platform/WinCrt.h"
#include "platform/WinNls.h"
#include "thread/AutoLock.h"
#include "thread/Thread.h"

namespace KrelStd {

using krel_std::AutoLock;
using krel_std::LogEventPriority;
using krel_std::StaticLog;

namespace {

// The whole text a message gets when its format is null or cannot be formatted.
const wchar_t FORMAT_ERROR[] = L"Error in printing Log Message. Please check your Log statement.\n";

// The module texts of the log calls, made once and kept for the process, so that a call does
// not build them again.
const std::wstring& processText(const wchar_t* text) {
    // Allocated with new and never deleted, so the returned reference stays valid even after
    // static destructors have run.
    return *new std::wstring(text);
}
const std::wstring& severityModule() {
    // Built on the first call; a function-local static is initialised once even when threads race
    // to it.
    static const std::wstring& text = processText(L"SLog");
    return text;
}
const std::wstring& debugModule() {
    static const std::wstring& text = processText(L"SLogLevelDebug");
    return text;
}
const std::wstring& thresholdModule() {
    static const std::wstring& text = processText(L"SLogThresholdDebug");
    return text;
}
const std::wstring& noText() {
    // Passed as the error id of Debug, Trace and Thresh calls, and as the file of every call,
    // whose line is then 0.
    static const std::wstring& text = processText(L"");
    return text;
}

std::wstring ansiText(const char* text) {
    // Widens from the active ANSI code page (CP_ACP); the SWString result converts to the
    // std::wstring returned.
    return SWString(text, CT_ANSI, CP_ACP);
}

// Fills message (empty) from a wide format; the fixed error text when it cannot be filled.
void fill(std::wstring& message, const wchar_t* format, va_list arguments) {
    // Any failure of the format gives the fixed text.
    const bool filled = krel_std_internal::callSwallowing(
        [&] {
            // A null format counts as a failure without reaching the formatter; formatAppendV
            // appends, which is why message must start empty.
            return format != nullptr && krel_platform::formatAppendV(message, format, arguments);
        },
        [] { return false; });
    if (!filled) {
        // assign drops whatever formatAppendV appended before it failed, so the log shows the
        // fixed text instead of a half-formatted line.
        message.assign(FORMAT_ERROR);
    }
}

// Fills message from a narrow format, widened from the ANSI code page.
void fill(std::wstring& message, const char* format, va_list arguments) {
    // Any failure of the format gives the fixed text.
    const bool filled = krel_std_internal::callSwallowing(
        [&] {
            // The narrow text is built whole in its own string and widened only after it
            // formatted, so message is touched only on success; for example "%d files" with 3
            // gives "3 files", then its wide form.
            std::string text;
            if (format == nullptr || !krel_platform::formatAppendV(text, format, arguments)) {
                return false;
            }
            message.assign(ansiText(text.c_str()));
            return true;
        },
        [] { return false; });
    if (!filled) {
        message.assign(FORMAT_ERROR);
    }
}

// Formats the message into the thread's message buffer and hands the call to the static log.
template <typename Char>
void writeFormatted(LogEventPriority priority, const std::wstring& errorId,
                    const std::wstring& function, const std::wstring& module, const Char* format,
                    va_list arguments) {
    krel_std_internal::MessageBuffer message;
    // The overload is picked by Char: a char format takes the ANSI path, a wchar_t format the wide
    // one.
    fill(message.text(), format, arguments);
    StaticLog::log(priority, function, message.text(), module, errorId,
                   krel_std::Thread::getCurrentThreadId(), noText(), 0);
}

} // namespace

// Read and written only under defaultLogLock(); it may point at emptyLog, at a caller's log, or be
// null.
SLog* SLog::defaultLog = nullptr;
// The placeholder made by GetDefaultLog; guarded by emptyLogLock().
SLog* SLog::emptyLog = nullptr;

krel_std::Lock& SLog::defaultLogLock() {
    // Heap-made on first use and never deleted, so an SLog destroyed during static destruction
    // still finds the lock.
    static krel_std::Lock& lock = *new krel_std::Lock();
    return lock;
}

krel_std::Lock& SLog::emptyLogLock() {
    static krel_std::Lock& lock = *new krel_std::Lock();
    return lock;
}

SLog::SLog() : initialized(false) {}

// Copies only the flag; the copy has its own lock and is made neither the default nor the empty
// log by copying.
SLog::SLog(const SLog& other) : initialized(other.initialized) {}

SLog::~SLog() {
    try {
        // Clears each static pointer that refers to this object, so GetDefaultLog cannot hand it
        // out after deletion; deleting the empty log while it is also the default clears both, and
        // the next GetDefaultLog makes a fresh empty SLog.
        const AutoLock<krel_std::Lock> guard(lock);
        {
            const AutoLock<krel_std::Lock> emptyGuard(emptyLogLock());
            if (emptyLog == this) {
                emptyLog = nullptr;
            }
        }
        const AutoLock<krel_std::Lock> defaultGuard(defaultLogLock());
        if (defaultLog == this) {
            defaultLog = nullptr;
        }
    } catch (...) {
        // A destructor must not throw; the locks fail only when resources run out.
    }
}

// The names and paths are ignored: every Init overload only sets the flag and returns true.
bool SLog::Init(const SWString&, const SWString&) {
    return Init();
}

bool SLog::Init() {
    const AutoLock<krel_std::Lock> guard(lock);
    initialized = true;
    return true;
}

bool SLog::Init(const SFilePath&, const SFilePath&, const SFilePath&, bool, bool) {
    return Init();
}

// Leaves initialized set; nothing is opened, so nothing is closed.
void SLog::Close() {}

bool SLog::IsInitialized() const {
    return initialized;
}

SLog* SLog::GetDefaultLog() {
    const AutoLock<krel_std::Lock> guard(defaultLogLock());
    // With no default set, the empty SLog is made once and installed, so the result is never null;
    // the lock order here is default, then empty.
    if (defaultLog == nullptr) {
        const AutoLock<krel_std::Lock> emptyGuard(emptyLogLock());
        if (emptyLog == nullptr) {
            emptyLog = new SLog();
        }
        defaultLog = emptyLog;
    }
    return defaultLog;
}

void SLog::SetDefaultLog(SLog* log) {
    const AutoLock<krel_std::Lock> guard(defaultLogLock());
    // Null is allowed and makes the next GetDefaultLog fall back to the empty log; nothing in this
    // file deletes the log passed in.
    defaultLog = log;
}

bool SLog::IsDefaultLogEmpty() {
    const AutoLock<krel_std::Lock> guard(defaultLogLock());
    // Also true after GetDefaultLog has installed the placeholder, since that is the empty log
    // itself.
    return defaultLog == nullptr || defaultLog == emptyLog;
}

template <typename Text>
// NOLINTNEXTLINE(readability-identifier-naming): the older API's name, which callers know.
void SLog::FormatMessageW(Text& output, const Text& format, va_list arguments) {
    // Formatted into a local string and assigned once at the end, so output and format may be the
    // same object: format is read fully before output changes.
    std::wstring message;
    fill(message, format.c_str(), arguments);
    output = message;
}

// Emits the SWString version here, the only Text this file instantiates for other files.
template void SLog::FormatMessageW<SWString>(SWString&, const SWString&, va_list);

// Fatal to Info: four overloads each, with SWString or terminated texts, narrow or wide format.
#define KREL_SLOG_SEVERITY(Name, priority)                                                         \
    void SLog::Name(const SWString& errorId, const SWString& function, const char* format, ...) {  \
        va_list arguments;                                                                         \
        va_start(arguments, format);                                                               \
        const krel_platform::VaListGuard end(arguments);                                           \
        writeFormatted(priority, errorId, function, severityModule(), format, arguments);          \
    }                                                                                              \
    void SLog::Name(const SWString& errorId, const SWString& function, const wchar_t* format,      \
                    ...) {                                                                         \
        va_list arguments;                                                                         \
        va_start(arguments, format);                                                               \
        const krel_platform::VaListGuard end(arguments);                                           \
        writeFormatted(priority, errorId, function, severityModule(), format, arguments);          \
    }                                                                                              \
    void SLog::Name##C(const char* errorId, const char* function, const char* format, ...) {       \
        va_list arguments;                                                                         \
        va_start(arguments, format);                                                               \
        const krel_platform::VaListGuard end(arguments);                                           \
        writeFormatted(priority, ansiText(errorId), ansiText(function), severityModule(), format,  \
                       arguments);                                                                 \
    }                                                                                              \
    void SLog::Name##C(const wchar_t* errorId, const wchar_t* function, const wchar_t* format,     \
                       ...) {                                                                      \
        va_list arguments;                                                                         \
        va_start(arguments, format);                                                               \
        const krel_platform::VaListGuard end(arguments);                                           \
        writeFormatted(priority, SWString(errorId), SWString(function), severityModule(), format,  \
                       arguments);                                                                 \
    }

// Major shares ERROR with Error, and Minor shares WARN with Warn; all six pass the "SLog" module
// text, and their C forms widen narrow ids and function names from the ANSI code page.
KREL_SLOG_SEVERITY(Fatal, krel_std::FATAL)
KREL_SLOG_SEVERITY(Error, krel_std::ERROR)
KREL_SLOG_SEVERITY(Major, krel_std::ERROR)
KREL_SLOG_SEVERITY(Warn, krel_std::WARN)
KREL_SLOG_SEVERITY(Minor, krel_std::WARN)
KREL_SLOG_SEVERITY(Info, krel_std::INFO)

#undef KREL_SLOG_SEVERITY

void SLog::Fatal(const SWString& errorId, const SWString& function, SWString format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const krel_platform::VaListGuard end(arguments);
    writeFormatted(krel_std::FATAL, errorId, function, severityModule(), format.c_str(), arguments);
}

// The int level is ignored and no threshold test is made here: every Debug call is formatted and
// passed on at DEBUG with no error id.
void SLog::Debug(int, const SWString& function, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const krel_platform::VaListGuard end(arguments);
    writeFormatted(krel_std::DEBUG, noText(), function, debugModule(), format, arguments);
}

void SLog::Debug(int, const SWString& function, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const krel_platform::VaListGuard end(arguments);
    writeFormatted(krel_std::DEBUG, noText(), function, debugModule(), format, arguments);
}

void SLog::DebugC(int, const char* function, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const krel_platform::VaListGuard end(arguments);
    // The narrow function name is widened from the ANSI code page, like a narrow format.
    writeFormatted(krel_std::DEBUG, noText(), ansiText(function), debugModule(), format, arguments);
}

void SLog::DebugC(int, const wchar_t* function, const wchar_t* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const krel_platform::VaListGuard end(arguments);
    writeFormatted(krel_std::DEBUG, noText(), SWString(function), debugModule(), format, arguments);
}

// Trace and the Thresh family: written only when the threshold lets their priority through,
// and formatted only then.
#define KREL_SLOG_THRESHOLD(Name, FunctionType, functionText, FormatType, priority)                \
    void SLog::Name(FunctionType function, FormatType format, ...) {                               \
        if (!StaticLog::isThresholdOn(priority)) {                                                 \
            return;                                                                                \
        }                                                                                          \
        va_list arguments;                                                                         \
        va_start(arguments, format);                                                               \
        const krel_platform::VaListGuard end(arguments);                                           \
        writeFormatted(priority, noText(), functionText, thresholdModule(), format, arguments);    \
    }

// The threshold test comes before va_start, so a filtered call neither reads its arguments nor
// formats; TraceC may pair a narrow function name with a wide format.
KREL_SLOG_THRESHOLD(Trace, const SWString&, function, const char*, krel_std::TRACE)
KREL_SLOG_THRESHOLD(Trace, const SWString&, function, const wchar_t*, krel_std::TRACE)
KREL_SLOG_THRESHOLD(TraceC, const char*, ansiText(function), const char*, krel_std::TRACE)
KREL_SLOG_THRESHOLD(TraceC, const char*, ansiText(function), const wchar_t*, krel_std::TRACE)
KREL_SLOG_THRESHOLD(ThreshDebug, const wchar_t*, SWString(function), const wchar_t*,
                    krel_std::DEBUG)
KREL_SLOG_THRESHOLD(ThreshCall, const wchar_t*, SWString(function), const wchar_t*, krel_std::CALL)
KREL_SLOG_THRESHOLD(ThreshTrace, const wchar_t*, SWString(function), const wchar_t*,
                    krel_std::TRACE)
KREL_SLOG_THRESHOLD(ThreshDump, const wchar_t*, SWString(function), const wchar_t*, krel_std::DUMP)

#undef KREL_SLOG_THRESHOLD

bool SLog::IsDebugOn() {
    // The same test ThreshDebug makes before writing.
    return StaticLog::isThresholdOn(krel_std::DEBUG);
}

bool SLog::IsDebugThresholdOn(thresholdEnumType threshold) {
    switch (threshold) {
    case DEBUG_THRESHOLD:
        return StaticLog::isThresholdOn(krel_std::DEBUG);
    case CALL_THRESHOLD:
        return StaticLog::isThresholdOn(krel_std::CALL);
    case TRACE_THRESHOLD:
        return StaticLog::isThresholdOn(krel_std::TRACE);
    default:
        // Any value other than the three named tests DUMP.
        return StaticLog::isThresholdOn(krel_std::DUMP);
    }
}

bool SLog::IsDebugLevelOn(int) {
    // Ignores the level and always answers true, so code guarded by it always runs.
    return true;
}

SWString SLog::GetThreshold() {
    // Returns an empty text, not StaticLog's threshold.
    return SWString();
}

// Each of these setters discards its arguments and changes no state; SetThreshold does not reach
// StaticLog::setThreshold.
void SLog::SetThreshold(const SWString&) {}
void SLog::SetDebugRange(int, int) {}
void SLog::SetDebugLevel(int) {}
void SLog::SetCallThresholdRange(int, int) {}
void SLog::SetTraceThresholdRange(int, int) {}
void SLog::SetDumpThresholdRange(int, int) {}
void SLog::SetDebugThresholdRange(int, int) {}
void SLog::SetProgName(const SWString&) {}
void SLog::SetDbgFileSize(int) {}
void SLog::SetLogFileSize(int) {}
void SLog::SetDbgFiles(int) {}
void SLog::SetLogFiles(int) {}
void SLog::AddAppender(const SWString&) {}
void SLog::RemoveAppender(const SWString&) {}
void SLog::DisableNTEventLogging() {}
void SLog::EnableOutputDebugAppending() {}
void SLog::DisableOutputDebugAppending() {}

// Reports success without doing anything, as do the monitoring and version-module calls below.
bool SLog::EnableNTEventLogging(const SWString&) {
    return true;
}

bool SLog::StartCfgFileMonitoring() {
    return true;
}

bool SLog::StopCfgFileMonitoring() {
    return true;
}

bool SLog::AddVersionModule(const SWString&) {
    return true;
}

bool SLog::DeleteVersionModule(const SWString&) {
    return true;
}

// The file size and count getters all report 0.
int SLog::GetDbgFileSize() {
    return 0;
}

int SLog::GetLogFileSize() {
    return 0;
}

int SLog::GetDbgFiles() {
    return 0;
}

int SLog::GetLogFiles() {
    return 0;
}

} // namespace KrelStd
