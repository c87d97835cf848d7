#include "system/OsName.h"

#include <cwchar>

namespace krel_std_internal {

const wchar_t UNKNOWN_OPERATING_SYSTEM[] = L"Failed to get correct Operating System.";

namespace {

// A release known by its minor version number and the name it goes by.
struct MinorRelease {
    DWORD minor;
    const wchar_t* name;
};

// The name of the release with the version's minor number, followed by the service pack.
template <size_t N>
std::wstring releaseName(const MinorRelease (&releases)[N], const OSVERSIONINFOEXW& version,
                         const std::wstring& servicePack) {
    for (const MinorRelease& release : releases) {
        if (release.minor == version.dwMinorVersion) {
            return release.name + servicePack;
        }
    }
    return UNKNOWN_OPERATING_SYSTEM;
}

const MinorRelease WINDOWS_9X_RELEASES[] = {{0, L"95 "}, {10, L"98 "}, {90, L"Millenium "}};
const MinorRelease WINDOWS_NT5_RELEASES[] = {{0, L"2000 "}, {1, L"XP "}, {2, L"2003 "}};

std::wstring vistaEdition(const OSVERSIONINFOEXW& version) {
    if (version.wSuiteMask & VER_SUITE_PERSONAL) {
        return L"(Home) ";
    }
    if (version.wSuiteMask & VER_SUITE_ENTERPRISE) {
        return L"(Enterprise) ";
    }
    return L"(Business/Ultimate) ";
}

std::wstring windowsNtName(const OSVERSIONINFOEXW& version, const std::wstring& servicePack) {
    if (version.dwMajorVersion == 4) {
        return L"NT " + servicePack;
    }
    if (version.dwMajorVersion == 5) {
        return releaseName(WINDOWS_NT5_RELEASES, version, servicePack);
    }
    if (version.dwMajorVersion == 6) {
        if (version.wProductType == VER_NT_WORKSTATION) {
            return L"Vista " + vistaEdition(version) + servicePack;
        }
        return L"Longhorn " + servicePack;
    }
    return UNKNOWN_OPERATING_SYSTEM;
}

} // namespace

std::wstring osNameFromVersion(const OSVERSIONINFOEXW& version) {
    // The service-pack text ends at its terminator or at the end of its array.
    const size_t room = sizeof(version.szCSDVersion) / sizeof(version.szCSDVersion[0]);
    const std::wstring servicePack(version.szCSDVersion, wcsnlen(version.szCSDVersion, room));
    switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        return releaseName(WINDOWS_9X_RELEASES, version, servicePack);
    case VER_PLATFORM_WIN32_NT:
        return windowsNtName(version, servicePack);
    default:
        return UNKNOWN_OPERATING_SYSTEM;
    }
}

} // namespace krel_std_internal
