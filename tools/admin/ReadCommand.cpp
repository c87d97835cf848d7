// krel-admin read <hive>\<key> <value> [--json]: prints the value's data as list shows it (""
// names the default value); a missing key or value is reported as such. With --json, one
// document: {"key": ..., "name": ..., "type": ..., "data": ...}.
#include <iostream>

#include "AdminCommands.h"
#include "JsonText.h"
#include "platform/Utf16.h"

namespace krel_admin {

int readValue(const std::vector<std::string>& givenArguments) {
    std::vector<std::string> arguments = givenArguments;
    const bool json = takeFlag(arguments, "--json");
    KeyPath path;
    if (arguments.size() != 2) {
        return reportUsage(commandNamed("read"));
    }
    if (!parseKeyPath(arguments[0], path)) {
        return 2;
    }
    const std::string what = arguments[0] + " " + arguments[1];
    OpenKey opened;
    LSTATUS status = RegOpenKeyExW(path.root, path.subKey.c_str(), 0, KEY_QUERY_VALUE, &opened.key);
    if (status != ERROR_SUCCESS) {
        return reportMissing(what, status, "no such key", path.root);
    }
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    const std::wstring name = krel_platform::utf8ToWide(arguments[1]);
    status = queryValue(opened.key, name, type, data);
    if (status != ERROR_SUCCESS) {
        return reportMissing(what, status, "no such value", path.root);
    }
    if (json) {
        std::cout << "{\"key\": " << jsonString(joinKeyPath(path.rootName, path.subKey))
                  << ", \"name\": " << jsonString(name)
                  << ", \"type\": " << jsonString(typeName(type))
                  << ", \"data\": " << jsonData(type, data) << "}\n";
    } else {
        printLine(formatData(type, data));
    }
    return 0;
}

} // namespace krel_admin
