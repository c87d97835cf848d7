/*
 * Reads the wall clock in milliseconds since the epoch and turns such times into local weekdays,
 * timestamps, zone names and strftime-style text. Each conversion truncates to whole seconds
 * through localtime_r. The milliseconds are then added by hand, either in the fixed timestamp or
 * through %s in formatTime.
 */
#include "thread/TimeUtils.h"

#include <cstdio>
#include <ctime>
#include <cwchar>

#include "base/LogFunctionCall.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/ThrowLogged.h"
#include "internal/PosixCalls.h"
#include "platform/Utf16.h"
#include "thread/AutoLock.h"
#include "thread/Lock.h"

using krel_std_internal::PosixCalls;

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

// The formatted result, including its terminator, must fit in this many wide characters.
const size_t FORMAT_BUFFER_SIZE = 2048;
// Zone names are cut to this many bytes before conversion to wide text.
const size_t MAX_ZONE_NAME = 255;

// Re-reading the zone settings and copying a name happen together under this lock.
Lock& zoneLock() {
    // Never destroyed, so the lock outlives the objects that static destruction tears down.
    static Lock& lock = *new Lock;
    return lock;
}

bool toLocalTime(uint64_t ms, tm& local) {
    // Milliseconds are dropped here. For example, 1999 ms becomes 1 second.
    time_t seconds = static_cast<time_t>(ms / 1000);
    return localtime_r(&seconds, &local) != nullptr;
}

std::wstring zoneName(int index) {
    AutoLock<Lock> guard(zoneLock());
    // tzset re-reads the zone settings, so a changed TZ is seen. tzname is shared process state,
    // so the copy is taken under the same lock.
    tzset();
    // Index 0 is the standard zone and index 1 the daylight-saving zone; a null entry yields an
    // empty name.
    std::string name(tzname[index] != nullptr ? tzname[index] : "");
    return krel_platform::utf8ToWide(name.substr(0, MAX_ZONE_NAME));
}

// Every "%s" becomes the milliseconds; "%%" stays an escaped percent sign.
std::wstring insertMilliseconds(const std::wstring& format, unsigned int milliseconds) {
    std::wstring result;
    for (size_t i = 0; i < format.size(); ++i) {
        // With ms 42, "%H:%M:%S.%s" becomes "%H:%M:%S.42" with no zero padding; a lone "%" at the
        // end is copied unchanged.
        if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L's') {
            result += std::to_wstring(milliseconds);
            ++i;
        } else if (format[i] == L'%' && i + 1 < format.size() && format[i + 1] == L'%') {
            // Both characters are kept and skipped together, so wcsftime prints one "%" and the
            // next letter is not read as a conversion. For example, "100%%s" stays as it is and
            // prints "100%s".
            result += L"%%";
            ++i;
        } else {
            result += format[i];
        }
    }
    return result;
}

} // namespace

uint64_t TimeUtils::getCurrentTimeMs() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // With tv_sec 2 and tv_nsec 345678901, this gives 2000 + 345 = 2345 ms.
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

int TimeUtils::getCurrentWeekday() {
    return getWeekdayForTimeMs(getCurrentTimeMs());
}

int TimeUtils::getWeekdayForTimeMs(uint64_t ms) {
    tm local;
    // Gives 0 for Sunday through 6 for Saturday, or -1 when the conversion fails.
    return toLocalTime(ms, local) ? local.tm_wday : -1;
}

std::wstring TimeUtils::getCurrentTimestamp() {
    return getTimestampForTimeMs(getCurrentTimeMs());
}

std::wstring TimeUtils::getTimestampForTimeMs(uint64_t ms) {
    tm local;
    if (!toLocalTime(ms, local)) {
        return std::wstring();
    }
    wchar_t text[64];
    // Produces "YYYY-MM-DD HH:MM:SS.mmm" in local time. tm_year counts from 1900 and tm_mon from
    // 0. For example, ms ending in 1234 gives ".234".
    std::swprintf(text, sizeof(text) / sizeof(text[0]),
                  L"%2.2d-%2.2d-%2.2d %2.2d:%2.2d:%2.2d.%3.3d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::wstring TimeUtils::getTimezone() {
    return zoneName(0);
}

std::wstring TimeUtils::getDSTZone() {
    return zoneName(1);
}

std::wstring TimeUtils::formatTime(const wchar_t* format, uint64_t ms) {
    KREL_TRACE_SCOPE(L"krel_std::TimeUtils::formatTime");
    tm local;
    // A null format and an unconvertible time raise the same exception.
    if (format == nullptr || !toLocalTime(ms, local)) {
        throwLogged<KrelIllegalArgumentException>(L"krel_std::TimeUtils::formatTime",
                                                  L"Unable to convert the time to local time.");
    }
    std::wstring expanded = insertMilliseconds(format, static_cast<unsigned int>(ms % 1000));
    wchar_t buffer[FORMAT_BUFFER_SIZE];
    // wcsftime returns 0 when the result and its terminator do not fit in the buffer; that case
    // throws below.
    size_t length = std::wcsftime(buffer, FORMAT_BUFFER_SIZE, expanded.c_str(), &local);
    if (length == 0) {
        throwLogged<KrelIllegalArgumentException>(
            L"krel_std::TimeUtils::formatTime",
            L"Unable to format time string, resulting string is too large.");
    }
    return std::wstring(buffer, length);
}

} // namespace krel_std
