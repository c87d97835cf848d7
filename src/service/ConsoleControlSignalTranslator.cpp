/*
 * Installs controlCodeHandler as a console control handler for this object's lifetime and turns
 * each console event into a raised C signal. Ctrl+C, console close and system shutdown become
 * SIGINT, Ctrl+Break becomes SIGBREAK, logoff is ignored and any other code raises SIGILL.
 * Failures to add or remove the handler are logged rather than thrown.
 */
#include "service/ConsoleControlSignalTranslator.h"

#include "base/ErrorUtils.h"
#include "base/LogFunctionCall.h"
#include "log/ContextLogMessage.h"
#include "log/KrelLoggerSTD.h"
#include "log/StaticLog.h"
#include "platform/WinBase.h"
#include "platform/WinConsole.h"
#include "platform/WinSignal.h"
#include "platform/base/CancellationOff.h"
#include "thread/Thread.h"

namespace krel_std {

namespace {

const wchar_t* const HANDLER_CONTEXT =
    L"krel_std::ConsoleControlSignalTranslator::controlCodeHandler";

// Writes one DEBUG trace of the handler, when that threshold is on.
template <typename... Values>
void trace(unsigned int line, const wchar_t* format, Values... values) {
    // The threshold is checked first, so nothing is formatted while DEBUG is off.
    if (StaticLog::isThresholdOn(DEBUG)) {
        ContextLogMessage::log(DEBUG, HANDLER_CONTEXT, L"KrelStd", L"",
                               Thread::getCurrentThreadId(), KREL_SOURCE_FILE, line, format,
                               values...);
    }
}

} // namespace

ConsoleControlSignalTranslator::ConsoleControlSignalTranslator() {
    // On failure the object is still constructed, without a handler; only STD2003 with the error
    // code and its text is logged.
    if (!SetConsoleCtrlHandler(&ConsoleControlSignalTranslator::controlCodeHandler, TRUE)) {
        const int error = static_cast<int>(GetLastError());
        Singleton<KrelLoggerSTD>::getInstance().STD2003(
            L"krel_std::ConsoleControlSignalTranslator::ConsoleControlSignalTranslator", error,
            ErrorUtils::getErrorDescription(error));
    }
}

ConsoleControlSignalTranslator::~ConsoleControlSignalTranslator() {
    // No cancellation may unwind out of a destructor: it is off while a failure is logged.
    krel_platform::CancellationOff cancellationOff;
    try {
        // Removes the same function that the constructor added; a failure is logged as STD2004.
        if (!SetConsoleCtrlHandler(&ConsoleControlSignalTranslator::controlCodeHandler, FALSE)) {
            const int error = static_cast<int>(GetLastError());
            Singleton<KrelLoggerSTD>::getInstance().STD2004(
                L"krel_std::ConsoleControlSignalTranslator::~ConsoleControlSignalTranslator", error,
                ErrorUtils::getErrorDescription(error));
        }
    } catch (...) {
        // A destructor gives nothing back: a log that fails loses the line only.
    }
}

BOOL ConsoleControlSignalTranslator::controlCodeHandler(DWORD controlType) {
    const int type = static_cast<int>(controlType);
    // The system calls this on a thread of its own for each console event, so the signal is raised
    // on that thread.
    switch (controlType) {
    case CTRL_C_EVENT:
        trace(__LINE__, L"Handling CTRL_C_EVENT(%d).  Translating to SIGINT(%d).", type, SIGINT);
        krel_platform::raise(SIGINT);
        break;
    case CTRL_BREAK_EVENT:
        trace(__LINE__, L"Handling CTRL_BREAK_EVENT(%d).  Translating to SIGBREAK(%d).", type,
              SIGBREAK);
        krel_platform::raise(SIGBREAK);
        break;
    case CTRL_CLOSE_EVENT:
        trace(__LINE__, L"Handling CTRL_CLOSE_EVENT(%d).  Translating to SIGINT(%d).", type,
              SIGINT);
        krel_platform::raise(SIGINT);
        break;
    case CTRL_LOGOFF_EVENT:
        trace(__LINE__, L"Handling CTRL_LOGOFF_EVENT(%d).  Ignoring.", type);
        break;
    case CTRL_SHUTDOWN_EVENT:
        trace(__LINE__, L"Handling CTRL_SHUTDOWN_EVENT(%d).  Translating to SIGINT(%d).", type,
              SIGINT);
        krel_platform::raise(SIGINT);
        break;
    default:
        trace(__LINE__, L"Unknown control code(%d).  Raising SIGILL(%d).", type, SIGILL);
        krel_platform::raise(SIGILL);
        break;
    }
    // TRUE for every code, logoff included, tells the system that the event was handled, so the
    // handlers after this one in the chain are not called.
    return TRUE;
}

} // namespace krel_std
