/*
 * Builds log events stamped at construction with the current time and the local zone data from
 * LocalTimeCache; copies keep that stamp.
 */
#include "log/LogEvent.h"

#include "log/LocalTimeCache.h"

namespace krel_std {

LogEvent::LogEvent() : LogEvent(DUMP) {}

LogEvent::LogEvent(LogEventPriority priority)
    : priority(priority), threadId(NO_THREAD_ID), line(0xFFFFFFFFu) {
    setTime();
}

LogEvent::LogEvent(const LogEvent& other) = default;

LogEvent& LogEvent::operator=(const LogEvent& other) = default;

LogEvent::~LogEvent() = default;

void LogEvent::setTime() {
    time = krel_std_internal::LocalTimeCache::now();
}

} // namespace krel_std
