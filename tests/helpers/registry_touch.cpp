// Makes one key in the current user's hive, as a program's first registry call would, and ends
// with the call's status (0 when the key was made). What the library says about the hive is on
// its standard error, which the tests read.
//
// Usage: krel_registry_touch
#include "platform/WinReg.h"

int main() {
    HKEY key = nullptr;
    const LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\KrelStd Touch", 0,
                                           nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        RegCloseKey(key);
    }
    return status == ERROR_SUCCESS ? 0 : 1;
}
