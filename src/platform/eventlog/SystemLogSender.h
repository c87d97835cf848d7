// Sends the event log's records to the system log as well: one datagram per record to the
// socket /dev/log, in the form syslog(3) writes ("<priority>Mmm dd hh:mm:ss tag[pid]: text"),
// which syslog daemons and journald read. The facility is LOG_DAEMON; an error is LOG_ERR, a
// warning LOG_WARNING, information and success LOG_INFO, an audit LOG_NOTICE. The tag is the
// event source (blanks, ':', '[' and ']' written as '_'), the text the record's insertion
// strings joined by blanks (its event ID when it has none). Sending never blocks and never
// fails a report: a missing, stalled or full system log loses the datagram. The environment
// variable KREL_SYSLOG=off turns the sending off.
#pragma once

#include <mutex>
#include <string>

#include "platform/WinEventLog.h"

namespace krel_platform {

class SystemLogSender {
public:
    static SystemLogSender& instance();

    // Sends the record, unless sending is off; whatever happens, returns.
    void send(const EventLogRecord& record);

    // The datagram for the record at the local time given (seconds since 1970).
    static std::string datagramOf(const EventLogRecord& record, int64_t localTime);

private:
    SystemLogSender() = default;

    std::mutex mutex;
    int socket = -1;
};

} // namespace krel_platform
