/*
 * Shared helpers for the krel-admin commands: parsing "<hive>\<key>" text, reading a registry
 * value's bytes, rendering those bytes as text or JSON, escaping control characters before
 * anything reaches stdout or stderr, and reporting failures with the exit codes 1 and 2. Data
 * flows from queryValue, which fills a type and a byte vector, through formatData or jsonData,
 * which decode them with utf16Text, stringData, multiStrings and littleEndian. The reporting
 * functions chain: reportMissing falls back to reportHiveError, which falls back to reportError.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <iostream>

#include "AdminCommands.h"
#include "JsonText.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinService.h"

namespace krel_admin {

namespace {

// Makes hive names match in any case through towupper, one character at a time: "hklm" becomes
// "HKLM".
std::wstring upperCase(std::wstring text) {
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return text;
}

// Reads the bytes as little-endian UTF-16: {0x41,0x00,0xE9,0x00} becomes "Aé". An odd last byte is
// dropped, because size / 2 rounds down.
std::wstring utf16Text(const std::vector<BYTE>& data) {
    std::u16string units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    }
    return krel_platform::utf16ToWide(units);
}

// The string of REG_SZ data without its terminator; the strings of REG_MULTI_SZ joined by
// "\0" without the closing empty one. Each string is escaped before the join, so a "\0" that
// a string holds as text reads "\\0" and never as a separator.
std::wstring stringData(DWORD type, const std::vector<BYTE>& data) {
    std::wstring text = utf16Text(data);
    // Drops the terminators, so REG_SZ data "ab\0" gives "ab", and REG_MULTI_SZ "x\0y\0\0" gives
    // "x\0y".
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    if (type != REG_MULTI_SZ) {
        // REG_SZ and REG_EXPAND_SZ show only the text before an inner NUL: "a\0b" shows as "a".
        return escapeValueText(text.substr(0, text.find(L'\0')));
    }
    std::wstring joined;
    size_t start = 0;
    // For "x\0y" this yields "x", then the two characters "\0", then "y". Empty data returns an
    // empty string after a single pass, and "a\0\0b" keeps its empty middle string as "a\0\0b".
    for (;;) {
        const size_t end = text.find(L'\0', start);
        joined +=
            escapeValueText(text.substr(start, end == std::wstring::npos ? end : end - start));
        if (end == std::wstring::npos) {
            return joined;
        }
        joined += L"\\0";
        start = end + 1;
    }
}

bool isControl(wchar_t c) {
    // Counts C0 controls, DEL and the C1 range 0x80-0x9F as controls, so no character from 0xA0
    // upward is ever escaped.
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

std::wstring escapeOf(wchar_t c) {
    switch (c) {
    case L'\n':
        return L"\\n";
    case L'\r':
        return L"\\r";
    case L'\t':
        return L"\\t";
    default: {
        wchar_t digits[8];
        // Only controls reach this line, all below 0xA0, so the result is at most four characters,
        // such as "\x1B", and fits the eight-character buffer.
        std::swprintf(digits, 8, L"\\x%02X", static_cast<unsigned int>(c));
        return digits;
    }
    }
}

// The strings of REG_MULTI_SZ text, without the closing empty one.
std::vector<std::wstring> multiStrings(std::wstring text) {
    while (!text.empty() && text.back() == L'\0') {
        text.pop_back();
    }
    std::vector<std::wstring> strings;
    size_t start = 0;
    // Unlike stringData, empty data gives no strings at all, while "a\0\0b" gives "a", "" and "b".
    while (!text.empty()) {
        const size_t end = text.find(L'\0', start);
        strings.push_back(text.substr(start, end == std::wstring::npos ? end : end - start));
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    return strings;
}

uint64_t littleEndian(const std::vector<BYTE>& data) {
    uint64_t number = 0;
    // Walks from the last byte to the first, so {0x01,0x02,0x00,0x00} gives 0x0201, which is 513.
    // Callers pass only 4 or 8 bytes, so the value always fits.
    for (size_t i = data.size(); i-- > 0;) {
        number = (number << 8) | data[i];
    }
    return number;
}

} // namespace

bool parseKeyPath(const std::string& text, KeyPath& path) {
    const std::wstring wide = krel_platform::utf8ToWide(text);
    const size_t separator = wide.find(L'\\');
    const std::wstring hive = upperCase(wide.substr(0, separator));
    // Splits at the first backslash: "hklm\Software\X" gives the subkey "Software\X", and a bare
    // "HKCU" gives an empty one. The subkey is set even when the hive then turns out to be
    // unknown.
    path.subKey = separator == std::wstring::npos ? std::wstring() : wide.substr(separator + 1);
    if (hive == L"HKCU" || hive == L"HKEY_CURRENT_USER") {
        path.root = HKEY_CURRENT_USER;
        path.rootName = L"HKEY_CURRENT_USER";
        return true;
    }
    if (hive == L"HKLM" || hive == L"HKEY_LOCAL_MACHINE") {
        path.root = HKEY_LOCAL_MACHINE;
        path.rootName = L"HKEY_LOCAL_MACHINE";
        return true;
    }
    std::cerr << "krel-admin: unknown hive in \"" << escapeControls(text)
              << "\" (HKCU, HKEY_CURRENT_USER, HKLM or HKEY_LOCAL_MACHINE)";
    // "HKLM/Software" has no backslash, so the whole text is taken as the hive and fails to match;
    // this hint names the cause.
    if (text.find('/') != std::string::npos) {
        std::cerr << "; key paths use '\\', not '/'";
    }
    std::cerr << std::endl;
    return false;
}

std::wstring joinKeyPath(const std::wstring& parent, const std::wstring& child) {
    if (child.empty()) {
        return parent;
    }
    // Adds a separator only when one is needed: "Software" plus "X" gives "Software\X", while an
    // empty parent or one ending in '\' is joined as it stands.
    return parent.empty() || parent.back() == L'\\' ? parent + child : parent + L"\\" + child;
}

OpenKey::~OpenKey() {
    // Closes a handle only once it has been opened; with copying deleted, each handle is closed
    // exactly once.
    if (key != nullptr) {
        RegCloseKey(key);
    }
}

// The data may grow between asking for its size and reading it: then ask again.
LSTATUS queryValue(HKEY key, const std::wstring& name, DWORD& type, std::vector<BYTE>& data) {
    for (;;) {
        DWORD size = 0;
        // The first call passes no buffer and only learns the size. ERROR_MORE_DATA on the second
        // call means the value grew in between, so the loop asks again.
        LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size);
        if (status != ERROR_SUCCESS) {
            return status;
        }
        data.assign(size, 0);
        status = RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
        if (status != ERROR_MORE_DATA) {
            // Trims the buffer to the bytes that were actually written, which may be fewer than
            // were asked for.
            data.resize(size);
            return status;
        }
    }
}

std::wstring typeName(DWORD type) {
    static const wchar_t* const names[] = {L"REG_NONE",
                                           L"REG_SZ",
                                           L"REG_EXPAND_SZ",
                                           L"REG_BINARY",
                                           L"REG_DWORD",
                                           L"REG_DWORD_BIG_ENDIAN",
                                           L"REG_LINK",
                                           L"REG_MULTI_SZ",
                                           L"REG_RESOURCE_LIST",
                                           L"REG_FULL_RESOURCE_DESCRIPTOR",
                                           L"REG_RESOURCE_REQUIREMENTS_LIST",
                                           L"REG_QWORD"};
    // The index equals the type number for 0 to 11: typeName(4) is "REG_DWORD", and typeName(20)
    // is "20".
    return type < sizeof names / sizeof names[0] ? names[type] : std::to_wstring(type);
}

std::wstring formatData(DWORD type, const std::vector<BYTE>& data) {
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
        return stringData(type, data);
    }
    // A REG_DWORD or REG_QWORD of the wrong size falls through to hexadecimal rather than being
    // read as a number.
    if ((type == REG_DWORD && data.size() == 4) || (type == REG_QWORD && data.size() == 8)) {
        return std::to_wstring(littleEndian(data));
    }
    // Two uppercase digits per byte with no separators: {0x0A,0xFF} gives "0AFF", and empty data
    // gives an empty string.
    std::wstring hex;
    for (BYTE byte : data) {
        wchar_t digits[3];
        std::swprintf(digits, 3, L"%02X", byte);
        hex += digits;
    }
    return hex;
}

std::string plainCause(LSTATUS status) {
    // Codes without a name in the stand-in's headers are given as numbers.
    static const struct {
        LSTATUS code;
        const char* words;
    } causes[] = {{ERROR_FILE_NOT_FOUND, "not found"},
                  {ERROR_PATH_NOT_FOUND, "not found"},
                  {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
                  {ERROR_ACCESS_DENIED, "access denied"},
                  {ERROR_NOT_ENOUGH_MEMORY, "out of memory"},
                  {ERROR_OUTOFMEMORY, "out of memory"},
                  {ERROR_DISK_FULL, "the disk is full"},
                  {ERROR_INVALID_PARAMETER, "invalid argument"},
                  {ERROR_INVALID_NAME, "invalid name"},
                  {170, "the store is busy: another process holds it"},
                  {ERROR_REGISTRY_IO_FAILED, "the registry store cannot be read or written"},
                  {1009, "the registry store is damaged"},
                  {1010, "the registry store is damaged"},
                  {ERROR_SERVICE_REQUEST_TIMEOUT, "the service did not answer in time"},
                  {ERROR_SERVICE_ALREADY_RUNNING, "the service is already running"},
                  {ERROR_SERVICE_DISABLED, "the service is disabled"},
                  {ERROR_INVALID_SERVICE_ACCOUNT,
                   "the service's account is unknown or may not run its services"},
                  {ERROR_SERVICE_DOES_NOT_EXIST, "no such service"},
                  {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "the service cannot take this control now"},
                  {ERROR_SERVICE_NOT_ACTIVE, "the service is not running"},
                  {ERROR_SERVICE_SPECIFIC_ERROR, "the service ended with an error of its own"},
                  {ERROR_PROCESS_ABORTED, "the service's process ended unexpectedly"},
                  {ERROR_SERVICE_MARKED_FOR_DELETE, "the service is marked for deletion"},
                  {ERROR_SERVICE_EXISTS, "the service already exists"},
                  {1450, "out of system resources"}};
    // Known codes take fixed words first; any other code falls back to the system's own message.
    for (const auto& cause : causes) {
        if (cause.code == status) {
            return cause.words;
        }
    }
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(status), 0, text, 512, nullptr);
    // FormatMessageW returns 0 when it has no text for the code, which leaves the message empty
    // and yields "error".
    std::wstring message(text, length);
    // Strips trailing blanks, line ends and periods, so a message ending in ".\r\n" fits inside
    // the reported line.
    while (!message.empty() &&
           (std::iswspace(static_cast<wint_t>(message.back())) || message.back() == L'.')) {
        message.pop_back();
    }
    return message.empty() ? "error" : krel_platform::wideToUtf8(message);
}

int reportError(const std::string& what, LSTATUS status) {
    // The description is escaped because it may hold key paths typed by the user; the code is
    // printed as a decimal number.
    std::cerr << "krel-admin: " << escapeControls(what) << ": " << plainCause(status) << " ("
              << status << ")" << std::endl;
    return 1;
}

int reportHiveError(const std::string& what, LSTATUS status, HKEY root) {
    if (status != ERROR_ACCESS_DENIED) {
        return reportError(what, status);
    }
    // An empty KREL_REGISTRY_DIR is reported the same way as an unset one.
    const char* configured = std::getenv("KREL_REGISTRY_DIR");
    std::cerr << "krel-admin: " << escapeControls(what) << ": " << plainCause(status) << " ("
              << status << "); the hive is in "
              << escapeControls(krel_platform::registryHiveDirectory(root))
              << (configured != nullptr && *configured != '\0'
                      ? " (named by KREL_REGISTRY_DIR)"
                      : " (KREL_REGISTRY_DIR is not set: set it to use a hive of your own)")
              << std::endl;
    return 1;
}

int reportMissing(const std::string& what, LSTATUS status, const char* missing, HKEY root) {
    if (status != ERROR_FILE_NOT_FOUND) {
        return reportHiveError(what, status, root);
    }
    std::cerr << "krel-admin: " << escapeControls(what) << ": " << missing << " (" << status << ")";
    if (what.find('/') != std::string::npos) {
        std::cerr << "; key paths use '\\', not '/'";
    }
    std::cerr << std::endl;
    return 1;
}

// Compares each argument exactly and removes every copy, so "--json" given twice is removed twice,
// and the positional arguments that remain are left in their order.
bool takeFlag(std::vector<std::string>& arguments, const char* flag) {
    const size_t before = arguments.size();
    arguments.erase(std::remove(arguments.begin(), arguments.end(), flag), arguments.end());
    return arguments.size() != before;
}

std::string jsonData(DWORD type, const std::vector<BYTE>& data) {
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
        const std::wstring text = utf16Text(data);
        // String data is cut at its first NUL but not escaped with escapeValueText; all JSON
        // escaping is left to jsonString.
        return jsonString(text.substr(0, text.find(L'\0')));
    }
    if (type == REG_MULTI_SZ) {
        return jsonStringArray(multiStrings(utf16Text(data)));
    }
    if ((type == REG_DWORD && data.size() == 4) || (type == REG_QWORD && data.size() == 8)) {
        return std::to_string(littleEndian(data));
    }
    // Only the hexadecimal branch of formatData can be reached here, and hex digits need no JSON
    // escaping.
    return "\"" + krel_platform::wideToUtf8(formatData(type, data)) + "\"";
}

int reportUsage(const AdminCommand& command) {
    std::cerr << "usage: krel-admin " << command.name << " " << command.usage << std::endl;
    return 2;
}

std::wstring escapeControls(const std::wstring& text) {
    // Backslashes pass through unchanged, so a TAB and the two characters "\t" print alike here;
    // value text uses escapeValueText for that reason.
    std::wstring escaped;
    escaped.reserve(text.size());
    for (wchar_t c : text) {
        if (isControl(c)) {
            escaped += escapeOf(c);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// A TAB prints as "\t", the text "\t" prints as "\\t", and ESC prints as "\x1B".
std::wstring escapeValueText(const std::wstring& text) {
    std::wstring escaped;
    escaped.reserve(text.size());
    for (wchar_t c : text) {
        if (c == L'\\') {
            escaped += L"\\\\";
        } else if (isControl(c)) {
            escaped += escapeOf(c);
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string escapeControls(const std::string& text) {
    // Round-trips through wide text so that multi-byte UTF-8 characters are never taken for
    // controls.
    return krel_platform::wideToUtf8(escapeControls(krel_platform::utf8ToWide(text)));
}

void printLine(const std::wstring& text) {
    // Text already passed through escapeValueText comes out unchanged, since it holds no controls
    // and backslashes are left alone; '\n' ends the line without forcing a flush.
    std::cout << krel_platform::wideToUtf8(escapeControls(text)) << '\n';
}

} // namespace krel_admin
