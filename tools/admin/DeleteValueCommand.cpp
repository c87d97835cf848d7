// krel-admin delete-value <hive>\<key> <value>: deletes one value.
#include "AdminCommands.h"
#include "platform/Utf16.h"

namespace krel_admin {

int deleteValue(const std::vector<std::string>& arguments) {
    KeyPath path;
    if (arguments.size() != 2) {
        return reportUsage(commandNamed("delete-value"));
    }
    if (!parseKeyPath(arguments[0], path)) {
        return 2;
    }
    const std::string what = arguments[0] + " " + arguments[1];
    OpenKey opened;
    // Deleting a value needs only KEY_SET_VALUE. If the key cannot be opened, the failure is
    // reported under both the key and the value name.
    LSTATUS status = RegOpenKeyExW(path.root, path.subKey.c_str(), 0, KEY_SET_VALUE, &opened.key);
    if (status != ERROR_SUCCESS) {
        return reportMissing(what, status, "no such key", path.root);
    }
    status = RegDeleteValueW(opened.key, krel_platform::utf8ToWide(arguments[1]).c_str());
    // Any failing delete, a missing value included, is reported with "no such value".
    return status == ERROR_SUCCESS ? 0 : reportMissing(what, status, "no such value", path.root);
}

} // namespace krel_admin
