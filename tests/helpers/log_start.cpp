// Starts the static log of the name given, as a program would: from ../config/<name>.cfg of
// its working directory. Then logs one line and ends with 0. What the library says about the
// log's start is on its standard error, which the tests read.
//
// Usage: krel_log_start <name>
#include <iostream>
#include <string>

#include "log/StaticLog.h"
#include "platform/Utf16.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: krel_log_start <name>\n";
        return 2;
    }
    const std::wstring name = krel_platform::utf8ToWide(argv[1]);
    krel_std::StaticLog::initInstance(name.c_str());
    krel_std::StaticLog::log(krel_std::INFO, L"main", L"The log start helper ran.", name, L"", 0,
                             L"log_start.cpp", __LINE__);
    return 0;
}
