/*
 * Keeps the service database in the registry under HKEY_LOCAL_MACHINE, with one key per service
 * named after it, and serves the manager calls on top of it. OpenSCManagerW hands out the manager
 * handle that OpenServiceW and CreateServiceW require. Both of those return a handle holding only
 * the service name, which DeleteService uses to reach the key again. A key counts as an installed
 * service only while it holds a string ImagePath, so writeService stores that value last and
 * DeleteService removes the whole key. The readers in service_manager return single values of a
 * service's key, checked by type.
 */
#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinHandles.h"
#include "platform/WinReg.h"
#include "platform/WinService.h"
#include "platform/registry/RegistryHive.h"
#include "platform/registry/RegistryStore.h"
#include "platform/service/WinServiceParts.h"

using namespace krel_platform::service_manager;

namespace {

// Ends with a backslash so that keyOf can append a service name directly to form its key path.
const wchar_t SERVICES_KEY[] = L"SYSTEM\\CurrentControlSet\\Services\\";

// Carries no data: its type alone marks a handle as a manager handle, which referenceHandleAs
// checks in OpenServiceW, CreateServiceW and CloseServiceHandle.
class ManagerObject : public krel_platform::KernelObject {};

SC_HANDLE failHandle(DWORD error) {
    SetLastError(error);
    return nullptr;
}

std::wstring keyOf(const std::wstring& name) {
    return SERVICES_KEY + name;
}

// A whole value of the service's key, with its type; false when the key or the value is missing.
bool readServiceValue(const std::wstring& name, const wchar_t* valueName, DWORD& type,
                      std::vector<BYTE>& data) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyOf(name).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The first query passes no buffer and learns only the size and type. The second fills a
    // buffer of that size, and resize keeps just the bytes it reports written.
    DWORD size = 0;
    bool found = RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    if (found) {
        data.assign(size, 0);
        found =
            RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &size) == ERROR_SUCCESS;
        data.resize(size);
    }
    RegCloseKey(key);
    return found;
}

// Whether the service is installed: ERROR_SUCCESS when its key holds a program path,
// ERROR_SERVICE_DOES_NOT_EXIST when the key or the path is missing, or the registry's error
// when the database could not be read.
DWORD findService(const std::wstring& name) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyOf(name).c_str(), 0, KEY_READ, &key);
    if (status == ERROR_SUCCESS) {
        DWORD type = REG_NONE;
        DWORD size = 0;
        status = RegQueryValueExW(key, L"ImagePath", nullptr, &type, nullptr, &size);
        RegCloseKey(key);
        // An ImagePath that is not a string does not make a service: it is treated like a missing
        // value and so ends as ERROR_SERVICE_DOES_NOT_EXIST.
        if (status == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ) {
            status = ERROR_FILE_NOT_FOUND;
        }
    }
    // A missing key or value, or a key deleted while open, both mean there is no such service; any
    // other registry error passes through unchanged.
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_KEY_DELETED) {
        return ERROR_SERVICE_DOES_NOT_EXIST;
    }
    return static_cast<DWORD>(status);
}

// The UTF-16 units of string data, up to its first NUL or its end.
std::u16string unitsOf(const std::vector<BYTE>& data) {
    // An odd trailing byte is dropped by the division, and empty data copies zero bytes. Callers
    // take c_str(), so conversion stops at the first NUL unit.
    std::u16string units(data.size() / sizeof(char16_t), u'\0');
    std::memcpy(&units[0], data.data(), units.size() * sizeof(char16_t));
    return units;
}

// Registry strings are UTF-16 data with their terminators.
LSTATUS setUnits(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
    const std::u16string units = krel_platform::wideToUtf16(text);
    // The size is in bytes, two per UTF-16 unit: "ab" with its terminator is three units, which is
    // six bytes.
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(units.data()),
                          static_cast<DWORD>(units.size() * sizeof(char16_t)));
}

LSTATUS setString(HKEY key, const wchar_t* name, DWORD type, const std::wstring& text) {
    return setUnits(key, name, type, text + L'\0');
}

LSTATUS setNumber(HKEY key, const wchar_t* name, DWORD number) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                          sizeof(number));
}

// The NUL-separated list ended by an empty string, with its final NULs.
std::wstring multiString(LPCWSTR list) {
    std::wstring text;
    // Each entry is copied with its own NUL, and the loop ends at the empty entry. For "a\0bc\0\0"
    // the text is "a\0bc\0" plus one more NUL, six characters in all.
    for (LPCWSTR entry = list; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        text.append(entry, std::wcslen(entry) + 1);
    }
    text += L'\0';
    return text;
}

LSTATUS writeService(HKEY key, LPCWSTR displayName, DWORD serviceType, DWORD startType,
                     DWORD errorControl, LPCWSTR binaryPathName, LPCWSTR dependencies,
                     LPCWSTR serviceStartName) {
    // Each write runs only while all earlier ones succeeded, so the first failing status is
    // returned and later values stay unwritten.
    LSTATUS status = setString(key, L"DisplayName", REG_SZ, displayName);
    if (status == ERROR_SUCCESS) {
        status = setNumber(key, L"Type", serviceType);
    }
    if (status == ERROR_SUCCESS) {
        status = setNumber(key, L"Start", startType);
    }
    if (status == ERROR_SUCCESS) {
        status = setNumber(key, L"ErrorControl", errorControl);
    }
    // DependOnService is written only for a non-empty list; a null or empty list leaves no value
    // at all.
    if (status == ERROR_SUCCESS && dependencies != nullptr && *dependencies != L'\0') {
        status = setUnits(key, L"DependOnService", REG_MULTI_SZ, multiString(dependencies));
    }
    if (status == ERROR_SUCCESS) {
        status = setString(key, L"ObjectName", REG_SZ,
                           serviceStartName != nullptr ? serviceStartName : L"LocalSystem");
    }
    // ImagePath last: a key becomes a service only once it is complete.
    if (status == ERROR_SUCCESS) {
        status = setString(key, L"ImagePath", REG_EXPAND_SZ, binaryPathName);
    }
    // When an earlier write failed, the key is left without ImagePath, so findService and
    // CreateServiceW treat it as no service.
    return status;
}

} // namespace

namespace krel_platform {
namespace service_manager {

bool isValidName(LPCWSTR name) {
    if (name == nullptr || *name == L'\0') {
        return false;
    }
    // A name becomes part of a registry path, so a backslash or slash would reach another key;
    // names containing either are refused.
    return std::wcspbrk(name, L"\\/") == nullptr;
}

// Requires equal lengths, then compares one character at a time through towlower, so case is
// ignored.
bool sameName(const std::wstring& left, const std::wstring& right) {
    if (left.size() != right.size()) {
        return false;
    }
    for (size_t index = 0; index < left.size(); ++index) {
        if (std::towlower(left[index]) != std::towlower(right[index])) {
            return false;
        }
    }
    return true;
}

bool readImagePath(const std::wstring& name, std::wstring& imagePath) {
    return readText(name, L"ImagePath", imagePath);
}

bool readNumber(const std::wstring& name, const wchar_t* valueName, DWORD& number) {
    DWORD type = 0;
    std::vector<BYTE> data;
    // Only a REG_DWORD of exactly four bytes is taken; any other type or size leaves number
    // untouched and returns false.
    if (!readServiceValue(name, valueName, type, data) || type != REG_DWORD ||
        data.size() != sizeof(number)) {
        return false;
    }
    std::memcpy(&number, data.data(), sizeof(number));
    return true;
}

bool readText(const std::wstring& name, const wchar_t* valueName, std::wstring& text) {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!readServiceValue(name, valueName, type, data) ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return false;
    }
    text = krel_platform::utf16ToWide(unitsOf(data).c_str());
    return true;
}

std::vector<std::wstring> readStrings(const std::wstring& name, const wchar_t* valueName) {
    std::vector<std::wstring> strings;
    DWORD type = 0;
    std::vector<BYTE> data;
    // A missing value, or one of another type, gives the same empty result as an empty list.
    if (!readServiceValue(name, valueName, type, data) || type != REG_MULTI_SZ) {
        return strings;
    }
    const std::u16string units = unitsOf(data);
    // Stops at the empty entry that ends the list or at the data's end. find gives npos for a last
    // entry with no NUL, and min clamps that to the size. For "a\0bc\0\0" this yields "a" and
    // "bc", then stops at unit 5.
    for (size_t at = 0; at < units.size() && units[at] != u'\0';) {
        const size_t end = std::min(units.find(u'\0', at), units.size());
        strings.push_back(krel_platform::utf16ToWide(units.substr(at, end - at).c_str()));
        at = end + 1;
    }
    return strings;
}

std::vector<std::wstring> readDependencies(const std::wstring& name) {
    return readStrings(name, L"DependOnService");
}

} // namespace service_manager
} // namespace krel_platform

SC_HANDLE OpenSCManagerW(LPCWSTR machineName, LPCWSTR databaseName, DWORD desiredAccess) {
    // Only the local machine and the default database are served: a non-empty machine name or any
    // database name is refused.
    if ((machineName != nullptr && *machineName != L'\0') || databaseName != nullptr) {
        return failHandle(ERROR_INVALID_PARAMETER);
    }
    // Changing the database is an administrator's right: it needs a writable machine hive.
    if ((desiredAccess & SC_MANAGER_CREATE_SERVICE) != 0) {
        LSTATUS status = ERROR_SUCCESS;
        const std::shared_ptr<krel_platform::RegistryHive> hive =
            krel_platform::RegistryStore::instance().hive(
                krel_platform::RegistryStore::localMachine, status);
        // When the machine hive cannot be had, the call fails with the status the store reported.
        if (hive == nullptr) {
            return failHandle(static_cast<DWORD>(status));
        }
        if (!hive->isWritable()) {
            return failHandle(ERROR_ACCESS_DENIED);
        }
    }
    return reinterpret_cast<SC_HANDLE>(
        krel_platform::insertHandle(std::make_shared<ManagerObject>()));
}

// The access asked for is not checked; the handle needs only a valid name whose key holds a string
// ImagePath.
SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR serviceName, DWORD) {
    if (krel_platform::referenceHandleAs<ManagerObject>(reinterpret_cast<HANDLE>(manager)) ==
        nullptr) {
        return failHandle(ERROR_INVALID_HANDLE);
    }
    if (!isValidName(serviceName)) {
        return failHandle(ERROR_INVALID_NAME);
    }
    // findService returns zero for an installed service, so any nonzero result is the error to
    // fail with.
    if (const DWORD error = findService(serviceName)) {
        return failHandle(error);
    }
    return reinterpret_cast<SC_HANDLE>(
        krel_platform::insertHandle(std::make_shared<ServiceObject>(serviceName)));
}

SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD,
                         DWORD serviceType, DWORD startType, DWORD errorControl,
                         LPCWSTR binaryPathName, LPCWSTR, LPDWORD, LPCWSTR dependencies,
                         LPCWSTR serviceStartName, LPCWSTR) {
    if (krel_platform::referenceHandleAs<ManagerObject>(reinterpret_cast<HANDLE>(manager)) ==
        nullptr) {
        return failHandle(ERROR_INVALID_HANDLE);
    }
    if (!isValidName(serviceName)) {
        return failHandle(ERROR_INVALID_NAME);
    }
    if (binaryPathName == nullptr || *binaryPathName == L'\0') {
        return failHandle(ERROR_INVALID_PARAMETER);
    }
    std::wstring existing;
    // This is the same test findService makes, so a key left without ImagePath by a failed create
    // does not block a new one; RegCreateKeyExW then opens that existing key.
    if (readImagePath(serviceName, existing)) {
        return failHandle(ERROR_SERVICE_EXISTS);
    }
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyOf(serviceName).c_str(), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) {
        return failHandle(static_cast<DWORD>(status));
    }
    // The display name defaults to the service name when none is given.
    status = writeService(key, displayName != nullptr ? displayName : serviceName, serviceType,
                          startType, errorControl, binaryPathName, dependencies, serviceStartName);
    // The key is closed before the status is checked, so a failed write does not leave it open.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        return failHandle(static_cast<DWORD>(status));
    }
    return reinterpret_cast<SC_HANDLE>(
        krel_platform::insertHandle(std::make_shared<ServiceObject>(serviceName)));
}

BOOL DeleteService(SC_HANDLE service) {
    std::shared_ptr<ServiceObject> object = serviceOf(service);
    if (object == nullptr) {
        return fail(ERROR_INVALID_HANDLE);
    }
    std::wstring imagePath;
    // A key without ImagePath means the service was already removed, perhaps through another
    // handle, and this is reported as marked for delete. This handle stays open until it is
    // closed.
    if (!readImagePath(object->name, imagePath)) {
        return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    }
    // SHDeleteKeyW removes the service's key together with any subkeys.
    const LSTATUS status = SHDeleteKeyW(HKEY_LOCAL_MACHINE, keyOf(object->name).c_str());
    return status == ERROR_SUCCESS ? TRUE : fail(static_cast<DWORD>(status));
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
    const HANDLE object = reinterpret_cast<HANDLE>(handle);
    // Either kind of handle is closed here; any other handle, or one already removed, fails with
    // ERROR_INVALID_HANDLE.
    if (krel_platform::referenceHandleAs<ServiceObject>(object) == nullptr &&
        krel_platform::referenceHandleAs<ManagerObject>(object) == nullptr) {
        return fail(ERROR_INVALID_HANDLE);
    }
    krel_platform::removeHandle(object);
    return TRUE;
}
