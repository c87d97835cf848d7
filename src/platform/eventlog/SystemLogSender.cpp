/*
 * Copies each stored event record to the local system log as one datagram sent to /dev/log.
 * datagramOf builds a syslog line from the event type, the local time, a cleaned source tag, the
 * process id and the insertion strings. send skips all of this when KREL_SYSLOG is "off", opens
 * one non-blocking socket on first use and keeps it for the process, and sends each datagram under
 * the mutex. A record that cannot be built or sent is dropped without any error.
 */
#include "platform/eventlog/SystemLogSender.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include "platform/Utf16.h"

namespace krel_platform {

namespace {

const char SYSTEM_LOG_PATH[] = "/dev/log";
const char SWITCH_VARIABLE[] = "KREL_SYSLOG";
// Longer text is cut (at a character's start): every daemon takes a datagram of this size.
const size_t MOST_TEXT_BYTES = 8192;
// The names are fixed, so the timestamp does not depend on the locale.
const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Audit events go out as notices, and any type not listed here goes out as info.
int severityOf(WORD eventType) {
    switch (eventType) {
    case EVENTLOG_ERROR_TYPE:
        return LOG_ERR;
    case EVENTLOG_WARNING_TYPE:
        return LOG_WARNING;
    case EVENTLOG_AUDIT_SUCCESS:
    case EVENTLOG_AUDIT_FAILURE:
        return LOG_NOTICE;
    default:
        return LOG_INFO;
    }
}

bool isSwitchedOff() {
    const char* value = std::getenv(SWITCH_VARIABLE);
    // Only the exact value "off" turns sending off; any other value, or no value at all, leaves it
    // on.
    return value != nullptr && std::strcmp(value, "off") == 0;
}

std::string tagOf(const std::wstring& source) {
    std::string tag = wideToUtf8(source);
    // Blanks, colons, brackets and control bytes would break the "tag[pid]:" form, so each of them
    // becomes '_'; an empty tag becomes "-".
    for (char& c : tag) {
        if (c == ' ' || c == '\t' || c == ':' || c == '[' || c == ']' ||
            static_cast<unsigned char>(c) < 0x20) {
            c = '_';
        }
    }
    return tag.empty() ? std::string("-") : tag;
}

std::string textOf(const EventLogRecord& record) {
    std::string text;
    for (const std::wstring& string : record.strings) {
        // Strings are joined with single blanks.
        text += (text.empty() ? "" : " ") + wideToUtf8(string);
    }
    if (record.strings.empty()) {
        char eventId[32];
        // With no strings, the event ID stands in as the text: event ID 1000 gives "event ID
        // 0x000003E8".
        std::snprintf(eventId, sizeof eventId, "event ID 0x%08X", record.eventId);
        text = eventId;
    }
    if (text.size() > MOST_TEXT_BYTES) {
        size_t end = MOST_TEXT_BYTES;
        // The cut moves back over UTF-8 continuation bytes (10xxxxxx) to the start of a character,
        // so no character is split: when a 3-byte character starts at byte 8191, the text keeps
        // 8191 bytes.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        text.resize(end);
    }
    return text;
}

// "Mmm dd hh:mm:ss", the day padded with a blank, months in English whatever the locale.
std::string timestampOf(int64_t localTime) {
    const std::time_t time = static_cast<std::time_t>(localTime);
    std::tm parts{};
    if (localtime_r(&time, &parts) == nullptr) {
        // A time that cannot be converted gets a fixed timestamp instead of failing.
        return "Jan  1 00:00:00";
    }
    char text[32];
    // %2d pads the day with a blank, as in "Mar  5 14:02:09"; the % 12 keeps the month index
    // inside MONTHS.
    std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d", MONTHS[parts.tm_mon % 12],
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

} // namespace

SystemLogSender& SystemLogSender::instance() {
    static SystemLogSender& sender = *new SystemLogSender;
    return sender;
}

std::string SystemLogSender::datagramOf(const EventLogRecord& record, int64_t localTime) {
    // The priority is facility plus severity: LOG_DAEMON (24) with LOG_ERR (3) gives "<27>", so a
    // line reads like "<27>Mar  5 14:02:09 MyApp[1234]: text".
    return "<" + std::to_string(LOG_DAEMON | severityOf(record.eventType)) + ">" +
           timestampOf(localTime) + " " + tagOf(record.sourceName) + "[" +
           std::to_string(record.processId) + "]: " + textOf(record);
}

void SystemLogSender::send(const EventLogRecord& record) {
    if (isSwitchedOff()) {
        return;
    }
    try {
        // The datagram is built before the mutex is taken, so only the socket use is serialised.
        const std::string datagram = datagramOf(record, static_cast<int64_t>(std::time(nullptr)));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sizeof copies the terminating NUL as well.
        std::memcpy(address.sun_path, SYSTEM_LOG_PATH, sizeof SYSTEM_LOG_PATH);
        std::lock_guard<std::mutex> lock(mutex);
        // The socket is opened on first use and kept for the process; when it cannot be opened,
        // the next record tries again.
        if (socket < 0) {
            socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        }
        if (socket >= 0) {
            (void)!sendto(socket, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                          reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
    } catch (const std::bad_alloc&) {
        // A record the system log misses never fails the report that stored it.
    }
}

} // namespace krel_platform
