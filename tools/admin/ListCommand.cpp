// krel-admin list <hive>\<key> [--json]: the key's values in their order ("    <name>    <type>
// <data>", the default value named "(Default)", names and data escaped as values are), then
// its subkeys' full names, whose backslashes are the separators and stay as they are. With
// --json, one document: {"key": ..., "values": [{"name", "type", "data"}...], "subkeys": [...]}.
#include <iostream>

#include "AdminCommands.h"
#include "JsonText.h"

namespace krel_admin {

namespace {

// The size, in wide characters, of the name buffer that both enumerations use.
constexpr DWORD LONGEST_NAME = 16384;

// How the listing is printed: as text lines or as the parts of one JSON document.
struct ListPrinter {
    // Set from --json before begin is called, and it chooses the output form for every later call.
    bool json = false;
    // Counts the elements of the JSON array now open, so that only the first one goes without a
    // leading comma; between resets it for the subkeys array.
    size_t printed = 0;

    void value(const std::wstring& name, DWORD type, const std::vector<BYTE>& data) {
        if (!json) {
            printLine(L"    " +
                      (name.empty() ? std::wstring(L"(Default)") : escapeValueText(name)) +
                      L"    " + typeName(type) + L"    " + formatData(type, data));
            return;
        }
        std::cout << (printed++ == 0 ? "\n    " : ",\n    ") << "{\"name\": " << jsonString(name)
                  << ", \"type\": " << jsonString(typeName(type))
                  << ", \"data\": " << jsonData(type, data) << "}";
    }

    void subkey(const std::wstring& fullName) {
        if (!json) {
            printLine(fullName);
            return;
        }
        std::cout << (printed++ == 0 ? "\n    " : ",\n    ") << jsonString(fullName);
    }

    // Calls must come in this order: begin, the values, between, the subkeys, end. The JSON
    // brackets opened and closed by these calls depend on that order.
    void begin(const std::wstring& keyName) {
        if (json) {
            std::cout << "{\"key\": " << jsonString(keyName) << ",\n  \"values\": [";
        } else {
            printLine(keyName);
        }
    }

    // Closes the values array and opens the subkeys array.
    void between() {
        if (json) {
            std::cout << "],\n  \"subkeys\": [";
            printed = 0;
        }
    }

    void end() {
        if (json) {
            std::cout << "]}\n";
        }
    }
};

LSTATUS listValues(HKEY key, ListPrinter& printer) {
    // Allocated once and reused for every index.
    std::vector<wchar_t> name(LONGEST_NAME);
    for (DWORD index = 0;; ++index) {
        // Reset on each pass because the call overwrites it with the length of the name it wrote,
        // terminator excluded.
        DWORD nameLength = LONGEST_NAME;
        LSTATUS status =
            RegEnumValueW(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            return ERROR_SUCCESS;
        }
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
        // The name is built from its length, so the default value's empty name stays empty.
        const std::wstring valueName(name.data(), nameLength);
        if (status == ERROR_SUCCESS) {
            // The type and data are fetched separately, by name, through queryValue.
            status = queryValue(key, valueName, type, data);
        }
        // Any enumeration or query error stops the listing and returns its status. Values already
        // printed stay printed.
        if (status != ERROR_SUCCESS) {
            return status;
        }
        printer.value(valueName, type, data);
    }
}

LSTATUS listSubkeys(HKEY key, const std::wstring& keyName, ListPrinter& printer) {
    std::vector<wchar_t> name(LONGEST_NAME);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = LONGEST_NAME;
        const LSTATUS status =
            RegEnumKeyExW(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            return ERROR_SUCCESS;
        }
        if (status != ERROR_SUCCESS) {
            return status;
        }
        // Subkey names are joined to keyName so that each line shows the full path.
        printer.subkey(joinKeyPath(keyName, std::wstring(name.data(), nameLength)));
    }
}

} // namespace

int listKey(const std::vector<std::string>& givenArguments) {
    // A copy is made so that takeFlag can remove --json before the count is checked.
    std::vector<std::string> arguments = givenArguments;
    ListPrinter printer;
    printer.json = takeFlag(arguments, "--json");
    KeyPath path;
    if (arguments.size() != 1) {
        return reportUsage(commandNamed("list"));
    }
    if (!parseKeyPath(arguments[0], path)) {
        // A path that does not parse returns 2, which differs from the usage report's result.
        return 2;
    }
    OpenKey opened;
    // KEY_READ covers enumerating both values and subkeys.
    LSTATUS status = RegOpenKeyExW(path.root, path.subKey.c_str(), 0, KEY_READ, &opened.key);
    if (status != ERROR_SUCCESS) {
        return reportMissing(arguments[0], status, "no such key", path.root);
    }
    const std::wstring keyName = joinKeyPath(path.rootName, path.subKey);
    printer.begin(keyName);
    status = listValues(opened.key, printer);
    // Called even when listValues failed, so the values array is closed before the error is
    // reported.
    printer.between();
    if (status == ERROR_SUCCESS) {
        status = listSubkeys(opened.key, keyName, printer);
    }
    if (status != ERROR_SUCCESS) {
        // On an error end is never reached, and the command returns the report's result.
        return reportHiveError(arguments[0], status, path.root);
    }
    printer.end();
    return 0;
}

} // namespace krel_admin
