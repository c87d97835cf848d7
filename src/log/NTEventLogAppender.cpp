/*
 * Reports log events to the Windows event log through an NTEventLogWrapper, turning each priority
 * into an event type and a message-table id. newInstance makes the wrapper from the sourceName
 * property, or from the module name when that key is missing. A default-constructed appender has
 * no wrapper and reports nothing.
 */
#include "log/NTEventLogAppender.h"

#include "base/KrelStdUtils.h"
#include "log/NTEventLogWrapper.h"
#include "log/StaticLog.h"
#include "platform/WinEventLog.h"

namespace krel_std {

namespace {

// How a priority is reported: the event type and the id of the message-table entry.
struct EventKind {
    uint16_t type;
    uint32_t id;
};

// WARN is a warning, ERROR and FATAL are errors with different ids, and every other priority is
// informational.
EventKind eventKindOf(LogEventPriority priority) {
    switch (priority) {
    case WARN:
        return {EVENTLOG_WARNING_TYPE, 0x80000003u};
    case ERROR:
        return {EVENTLOG_ERROR_TYPE, 0x80000004u};
    case FATAL:
        return {EVENTLOG_ERROR_TYPE, 0xC0000005u};
    default:
        return {EVENTLOG_INFORMATION_TYPE, 0x40000002u};
    }
}

} // namespace

NTEventLogAppender::NTEventLogAppender()
    : ILogAppender(boost::shared_ptr<ILogEventFilter>(), boost::shared_ptr<ILogEventLayout>()) {}

NTEventLogAppender::NTEventLogAppender(
    const boost::shared_ptr<krel_std_internal::NTEventLogWrapper>& wrapper)
    : ILogAppender(boost::shared_ptr<ILogEventFilter>(), boost::shared_ptr<ILogEventLayout>()),
      wrapper(wrapper) {}

NTEventLogAppender::~NTEventLogAppender() = default;

Configurable*
NTEventLogAppender::newInstance(const std::map<std::wstring, std::wstring>& properties) {
    // Only a missing key falls back to the module name; an empty value is passed on as given.
    const auto named = properties.find(L"sourceName");
    const std::wstring sourceName =
        named != properties.end() ? named->second : StaticLog::getModuleName();
    // The wrapper writes the registry entry and registers the source here, so a failure there
    // throws out of newInstance.
    const boost::shared_ptr<krel_std_internal::NTEventLogWrapper> made(
        new krel_std_internal::NTEventLogWrapper(sourceName));
    return new NTEventLogAppender(made);
}

std::wstring NTEventLogAppender::getClassName() const {
    return L"krel_std.NTEventLogAppender";
}

void NTEventLogAppender::localAppend(const LogEvent& event) {
    // The prototype has no event source: given a filter, it drops what passes.
    if (!wrapper) {
        return;
    }
    const EventKind kind = eventKindOf(event.priority);
    // The record's text is the error id, a space, then the message; for example, "E1" and "disk
    // full" give "E1 disk full".
    const KrelStd::SWString text =
        KrelStd::sprintfString(L"%ls %ls", event.errorId.c_str(), event.message.c_str());
    wrapper->reportEvent(kind.type, kind.id, 0, text);
}

// Lines that are already formatted are not reported; only whole events reach the event log.
void NTEventLogAppender::localAppend(const std::wstring&) {}

} // namespace krel_std
