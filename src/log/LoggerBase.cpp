/*
 * Keeps a logger's appenders in a list that is never edited in place: each change copies it, edits
 * the copy and swaps it in. log and append hand an event to every appender in order, under the
 * logger's lock. A call made while an appender write is active goes to the debugger output
 * instead. When an appender fails during that loop it is removed, and the list the loop is walking
 * is parked until the outermost write ends, so the loop's reference stays valid.
 */
#include "log/LoggerBase.h"

#include <algorithm>

#include "exception/KrelIllegalArgumentException.h"
#include "exception/ThrowLogged.h"
#include "internal/GuardedCall.h"
#include "log/AppenderWriteGuard.h"
#include "log/CharacterMove.h"
#include "log/DebugOutputLog.h"
#include "log/LocalTimeCache.h"
#include "log/LogDispatch.h"
#include "thread/AutoLock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

// The list starts empty and is never null; later changes replace it rather than modify it.
LoggerBase::LoggerBase() : appenders(new AppenderList), writeDepth(0) {}

LoggerBase::~LoggerBase() = default;

void LoggerBase::addAppender(const boost::shared_ptr<ILogAppender>& appender) {
    // A null appender is refused before the lock is taken. An appender already present is ignored,
    // so each one appears at most once.
    if (!appender) {
        throwLogged<KrelIllegalArgumentException>(L"krel_std::LoggerBase::addAppender",
                                                  L"Appender to add must not be NULL.");
    }
    AutoLock<Lock> guard(lock);
    if (std::find(appenders->begin(), appenders->end(), appender) == appenders->end()) {
        // Copy, change, then swap: a list that an appendToAll loop is walking is never edited
        // underneath it.
        std::unique_ptr<AppenderList> changed(new AppenderList(*appenders));
        changed->push_back(appender);
        replaceAppenders(std::move(changed));
    }
}

void LoggerBase::removeAppender(const boost::shared_ptr<ILogAppender>& appender) {
    AutoLock<Lock> guard(lock);
    if (std::find(appenders->begin(), appenders->end(), appender) != appenders->end()) {
        std::unique_ptr<AppenderList> changed(new AppenderList(*appenders));
        changed->erase(std::remove(changed->begin(), changed->end(), appender), changed->end());
        replaceAppenders(std::move(changed));
    }
}

bool LoggerBase::containsAppender(const boost::shared_ptr<ILogAppender>& appender) {
    AutoLock<Lock> guard(lock);
    return std::find(appenders->begin(), appenders->end(), appender) != appenders->end();
}

void LoggerBase::log(LogEventPriority priority, const std::wstring& function,
                     const std::wstring& message, const std::wstring&, const std::wstring& errorId,
                     uint64_t threadId, const std::wstring& file, uint32_t line) {
    // Inside an appender's write the logger is not entered again. Only priority, message, file and
    // line reach the debugger output.
    if (isAppending()) {
        krel_std_internal::DebugOutputLog::write(priority, message, file, line);
        return;
    }
    AutoLock<Lock> guard(lock);
    write({priority, function, message, errorId, threadId, file, line});
}

void LoggerBase::append(const LogEvent& event) {
    if (isAppending()) {
        krel_std_internal::DebugOutputLog::write(event.priority, event.message, event.file,
                                                 event.line);
        return;
    }
    AutoLock<Lock> guard(lock);
    appendToAll(event);
}

bool LoggerBase::isAppending() {
    return krel_std_internal::AppenderWriteGuard::isActive();
}

// The event is stamped now, as a new one would be. A log call from inside an appender's write
// never gets here (it goes to the debugger output), so the event is never refilled while an
// appender reads it.
void LoggerBase::write(const krel_std_internal::LogRecord& record) {
    fill(reusedEvent, record);
    appendToAll(reusedEvent);
}

void LoggerBase::fill(LogEvent& event, const krel_std_internal::LogRecord& record) {
    event.time = krel_std_internal::LocalTimeCache::now();
    event.priority = record.priority;
    event.threadId = record.threadId;
    event.line = record.line;
    krel_std_internal::assignText(event.errorId, record.errorId);
    krel_std_internal::assignText(event.file, record.file);
    krel_std_internal::assignText(event.function, record.function);
    krel_std_internal::assignText(event.message, record.message);
}

// An appender that throws is erased and the next one goes on.
void LoggerBase::appendToAll(const LogEvent& event) {
    const AppenderList& current = *appenders;
    if (current.empty()) {
        return;
    }
    // Until the loop ends, log calls made by an appender take the debugger-output branch of log()
    // and append().
    krel_std_internal::AppenderWriteGuard guard(spareLine);
    // Raising writeDepth makes replaceAppenders park the list that current refers to. Example:
    // appender B throws, and removeAppender swaps in a list without B. The loop still walks the
    // old, parked list, which is freed when the depth returns to 0.
    WriteDepth depth(*this);
    for (const auto& appender : current) {
        const bool appended = krel_std_internal::callGuarded(
            L"krel_std::LoggerBase::appendToAll",
            [] { return std::wstring(L"ILogAppender::append, now removed,"); },
            [&] { appender->append(event); });
        if (!appended) {
            removeAppender(appender);
        }
    }
}

void LoggerBase::replaceAppenders(std::unique_ptr<const AppenderList> changed) {
    // Outside any write no loop reads the old list, so the assignment frees it at once.
    if (writeDepth > 0) {
        retiredAppenders.push_back(std::move(appenders));
    }
    appenders = std::move(changed);
}

LoggerBase::WriteDepth::WriteDepth(LoggerBase& logger) : logger(logger) {
    ++logger.writeDepth;
}

LoggerBase::WriteDepth::~WriteDepth() {
    // Only the write that brings the depth back to 0 frees the parked lists; a nested write leaves
    // them for it.
    if (--logger.writeDepth == 0) {
        logger.retiredAppenders.clear();
    }
}

} // namespace krel_std
