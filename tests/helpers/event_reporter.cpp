// Reports events, as a program of its own, for the tests that look at what reaches the system
// log. Command line: <source> <count> <type> <text>. Reports count records of the event type
// (a number) with the text as their one insertion string; exits 0 when every report succeeded,
// 1 when one failed, 2 on wrong usage.
#include <string>

#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinEventLog.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    const std::wstring source = krel_platform::utf8ToWide(argv[1]);
    const unsigned long count = std::stoul(argv[2]);
    const WORD type = static_cast<WORD>(std::stoul(argv[3]));
    const std::wstring text = krel_platform::utf8ToWide(argv[4]);
    const HANDLE handle = RegisterEventSourceW(nullptr, source.c_str());
    if (handle == nullptr) {
        return 1;
    }
    LPCWSTR strings[] = {text.c_str()};
    int result = 0;
    for (unsigned long index = 0; index < count && result == 0; ++index) {
        if (!ReportEventW(handle, type, 0, 1, nullptr, 1, 0, strings, nullptr)) {
            result = 1;
        }
    }
    DeregisterEventSource(handle);
    return result;
}
