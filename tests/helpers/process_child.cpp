// A program that the process tests start. Modes:
//   exit <code>                      ends at once with the code
//   hold <event> <ready> <code>      holds the named event, sets <ready>, ends with the code
//                                    once the event is set (99 when a minute passes first)
//   ignore <ready>                   sets <ready>, then waits a minute for nothing (98)
//   set <event>                      sets the named event and ends
//   as-nobody <event>                becomes the user "nobody" (65534), creates the named event
//                                    and ends with the last error (0 when it made a new event,
//                                    183 when it reached an existing one)
//   churn <event> <count>            creates and closes the named event <count> times; ends
//                                    with 0, or with 1 at the first creation that fails or
//                                    answers an error other than 0 or 183 (written to stderr)
//   make <event> <answer> <ready> <leave>
//                                    creates the named events <event> and <answer> (0 when both
//                                    are new, else 2), sets <ready>, and ends without closing
//                                    them once the named event <leave> is set (99 after a minute)
//   echo <event> <answer> <ready>    opens <event> and <answer> (2 unless both exist), sets
//                                    <ready>, and sets <answer> once <event> is set (0; 99 after
//                                    a minute)
//   probe <event>                    opens <event>; 0 when it existed and is set, else 1
//   take <event>                     opens <event> as a manual-reset one and tests it once: 0
//                                    when the test was satisfied, 1 when not, 2 unless it exists
//   late <event> <ready> <go>        opens <event> (2 unless it exists), sets <ready>, waits
//                                    for the named event <go> without looking at <event>, then
//                                    ends with 0 when <event> is set, else 1
//   args <file>                      writes its arguments as CommandLineToArgvW gives them back
//                                    from GetCommandLineW, one a line, then "cwd=" and its
//                                    working directory
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinProcess.h"
#include "platform/WinSync.h"

namespace {

const DWORD LONGEST_WAIT_MS = 60000;

std::wstring wide(const char* text) {
    return krel_platform::utf8ToWide(text);
}

void setNamedEvent(const char* name) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide(name).c_str());
    SetEvent(event);
    CloseHandle(event);
}

int hold(const char* name, const char* ready, int code) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide(name).c_str());
    setNamedEvent(ready);
    return WaitForSingleObject(event, LONGEST_WAIT_MS) == WAIT_OBJECT_0 ? code : 99;
}

int ignore(const char* ready) {
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    setNamedEvent(ready);
    WaitForSingleObject(never, LONGEST_WAIT_MS);
    return 98;
}

// Opens the named manual-reset event; null unless another holder made it.
HANDLE openExisting(const char* name) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide(name).c_str());
    if (event != nullptr && GetLastError() != ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        return nullptr;
    }
    return event;
}

bool isSet(HANDLE event, DWORD milliseconds) {
    return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
}

int make(const char* name, const char* answer, const char* ready, const char* leave) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide(name).c_str());
    const bool eventIsNew = event != nullptr && GetLastError() == ERROR_SUCCESS;
    HANDLE reply = CreateEventW(nullptr, TRUE, FALSE, wide(answer).c_str());
    const bool replyIsNew = reply != nullptr && GetLastError() == ERROR_SUCCESS;
    HANDLE leaving = CreateEventW(nullptr, TRUE, FALSE, wide(leave).c_str());
    setNamedEvent(ready);
    if (!eventIsNew || !replyIsNew) {
        return 2;
    }
    return isSet(leaving, LONGEST_WAIT_MS) ? 0 : 99;
}

int echo(const char* name, const char* answer, const char* ready) {
    HANDLE event = openExisting(name);
    HANDLE reply = openExisting(answer);
    setNamedEvent(ready);
    if (event == nullptr || reply == nullptr) {
        return 2;
    }
    if (!isSet(event, LONGEST_WAIT_MS)) {
        return 99;
    }
    return SetEvent(reply) ? 0 : 1;
}

int probe(const char* name) {
    HANDLE event = openExisting(name);
    return event != nullptr && isSet(event, 0) ? 0 : 1;
}

int take(const char* name) {
    HANDLE event = openExisting(name);
    if (event == nullptr) {
        return 2;
    }
    return isSet(event, 0) ? 0 : 1;
}

int late(const char* name, const char* ready, const char* go) {
    HANDLE event = openExisting(name);
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, wide(go).c_str());
    setNamedEvent(ready);
    if (event == nullptr) {
        return 2;
    }
    if (!isSet(start, LONGEST_WAIT_MS)) {
        return 99;
    }
    return isSet(event, 0) ? 0 : 1;
}

int writeArguments(const char* file) {
    std::ofstream out(file, std::ios::binary);
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int index = 0; index < count; ++index) {
        out << krel_platform::wideToUtf8(arguments[index]) << '\n';
    }
    LocalFree(arguments);
    char directory[4096] = {};
    out << "cwd=" << (getcwd(directory, sizeof(directory)) != nullptr ? directory : "") << '\n';
    return 0;
}

int openAsNobody(const char* name) {
    if (setgid(65534) != 0 || setuid(65534) != 0) {
        return 96;
    }
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide(name).c_str());
    const DWORD error = GetLastError();
    if (event != nullptr) {
        CloseHandle(event);
    }
    return static_cast<int>(error);
}

int churn(const char* name, int count) {
    const std::wstring event = wide(name);
    for (int round = 0; round < count; ++round) {
        HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        const DWORD error = GetLastError();
        if (handle == nullptr || (error != ERROR_SUCCESS && error != ERROR_ALREADY_EXISTS)) {
            std::fprintf(stderr, "creation %d of %s: handle %p, error %lu\n", round, name, handle,
                         static_cast<unsigned long>(error));
            return 1;
        }
        CloseHandle(handle);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc == 3) {
        return std::atoi(argv[2]);
    }
    if (mode == "hold" && argc == 5) {
        return hold(argv[2], argv[3], std::atoi(argv[4]));
    }
    if (mode == "ignore" && argc == 3) {
        return ignore(argv[2]);
    }
    if (mode == "set" && argc == 3) {
        setNamedEvent(argv[2]);
        return 0;
    }
    if (mode == "as-nobody" && argc == 3) {
        return openAsNobody(argv[2]);
    }
    if (mode == "churn" && argc == 4) {
        return churn(argv[2], std::atoi(argv[3]));
    }
    if (mode == "make" && argc == 6) {
        return make(argv[2], argv[3], argv[4], argv[5]);
    }
    if (mode == "echo" && argc == 5) {
        return echo(argv[2], argv[3], argv[4]);
    }
    if (mode == "probe" && argc == 3) {
        return probe(argv[2]);
    }
    if (mode == "take" && argc == 3) {
        return take(argv[2]);
    }
    if (mode == "late" && argc == 5) {
        return late(argv[2], argv[3], argv[4]);
    }
    if (mode == "args" && argc >= 3) {
        return writeArguments(argv[2]);
    }
    return 97;
}
