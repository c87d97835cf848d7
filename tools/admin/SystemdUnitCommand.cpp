// krel-admin systemd-unit <name>: prints a systemd unit file that runs the created service as
// the service manager would start it: in the foreground (-F), as its account, in its program's
// directory, with its hive and its key's Environment strings; ordered after and requiring the
// services it depends on; wanted by multi-user.target when it starts automatically. systemd
// gives it HOME, USER, LOGNAME and PATH itself.
#include <cstdio>
#include <iostream>

#include "AdminCommands.h"
#include "ServiceSupport.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"

namespace krel_admin {

namespace {

const char FOREGROUND_OPTION[] = "-F";

bool hasControl(const std::string& text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return true;
        }
    }
    return false;
}

// A unit name for a service name: characters outside systemd's set as "\xNN" escapes.
std::string unitName(const std::wstring& serviceName) {
    static const char HEX[] = "0123456789abcdef";
    std::string name;
    for (unsigned char c : krel_platform::wideToUtf8(serviceName)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ':' || c == '_' || c == '.' || c == '-';
        if (plain && !(name.empty() && c == '.')) {
            name += static_cast<char>(c);
        } else {
            name += std::string("\\x") + HEX[c >> 4] + HEX[c & 0xF];
        }
    }
    return name + ".service";
}

// A unit file setting's text with its specifiers ('%') taken literally.
std::string literal(const std::string& text) {
    std::string result;
    for (char c : text) {
        result += c == '%' ? std::string("%%") : std::string(1, c);
    }
    return result;
}

// One word of a command line or an assignment, quoted as systemd reads it; inCommand also keeps
// '$' from being taken as a variable.
std::string quoted(const std::string& text, bool inCommand) {
    std::string result = "\"";
    for (char c : literal(text)) {
        if (c == '"' || c == '\\') {
            result += '\\';
        }
        result += c == '$' && inCommand ? std::string("$$") : std::string(1, c);
    }
    return result + "\"";
}

std::string joined(const std::vector<std::wstring>& names) {
    std::string text;
    for (const std::wstring& name : names) {
        text += (text.empty() ? "" : " ") + unitName(name);
    }
    return text;
}

std::string commandLine(const std::vector<std::wstring>& arguments) {
    std::string text;
    for (const std::wstring& argument : arguments) {
        text += (text.empty() ? "" : " ") + quoted(krel_platform::wideToUtf8(argument), true);
    }
    return text + " " + FOREGROUND_OPTION;
}

// Every text the unit takes from the database; one with a control character cannot be written.
bool printable(const krel_platform::ServiceLaunchSettings& settings) {
    std::vector<std::wstring> texts = {settings.displayName, settings.directory, settings.account,
                                       settings.registryDirectory};
    texts.insert(texts.end(), settings.arguments.begin(), settings.arguments.end());
    texts.insert(texts.end(), settings.keyEnvironment.begin(), settings.keyEnvironment.end());
    for (const std::wstring& text : texts) {
        if (hasControl(krel_platform::wideToUtf8(text))) {
            return false;
        }
    }
    return true;
}

void printUnit(const std::string& name, const krel_platform::ServiceLaunchSettings& settings) {
    std::cout << "# " << unitName(krel_platform::utf8ToWide(name)) << ": the service "
              << escapeControls(name) << ", as printed by krel-admin systemd-unit\n"
              << "[Unit]\nDescription=" << literal(krel_platform::wideToUtf8(settings.displayName))
              << "\n";
    if (!settings.dependencies.empty()) {
        std::cout << "After=" << joined(settings.dependencies) << "\n"
                  << "Requires=" << joined(settings.dependencies) << "\n";
    }
    std::cout << "\n[Service]\nType=notify\nExecStart=" << commandLine(settings.arguments) << "\n"
              << "WorkingDirectory=" << literal(krel_platform::wideToUtf8(settings.directory))
              << "\nUser=" << literal(krel_platform::wideToUtf8(settings.account)) << "\n"
              << "Environment="
              << quoted("KREL_REGISTRY_DIR=" +
                            krel_platform::wideToUtf8(settings.registryDirectory),
                        false)
              << "\n";
    for (const std::wstring& entry : settings.keyEnvironment) {
        std::cout << "Environment=" << quoted(krel_platform::wideToUtf8(entry), false) << "\n";
    }
    if (settings.startType == SERVICE_AUTO_START) {
        std::cout << "\n[Install]\nWantedBy=multi-user.target\n";
    }
}

} // namespace

int printSystemdUnit(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        return reportUsage(commandNamed("systemd-unit"));
    }
    ServiceHandle manager;
    ServiceHandle service;
    if (!openService(arguments[0], false, manager, service)) {
        return 1;
    }
    krel_platform::ServiceLaunchSettings settings;
    const DWORD error = krel_platform::queryServiceLaunchSettings(service.handle, settings);
    if (error != ERROR_SUCCESS) {
        return reportError(arguments[0], static_cast<LSTATUS>(error));
    }
    if (!printable(settings)) {
        std::cerr << "krel-admin: " << escapeControls(arguments[0])
                  << ": a setting of the service holds a control character, which a unit file "
                     "cannot take"
                  << std::endl;
        return 1;
    }
    printUnit(arguments[0], settings);
    return 0;
}

} // namespace krel_admin
