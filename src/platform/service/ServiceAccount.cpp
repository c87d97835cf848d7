/*
 * Turns a service's ObjectName into a Unix account. An empty name, or LocalSystem in any case,
 * maps to the hive owner's uid, with a bare numeric identity when the user database lacks that
 * uid. Any other name, with a leading ".\" dropped, is looked up by name. Both lookups fill the
 * fields through take, which also gathers the supplementary groups. Until resolve finds an
 * account, the fields keep their defaults (uid 0).
 */
#include "platform/service/ServiceAccount.h"

#include <cwctype>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/Utf16.h"
#include "platform/WinError.h"

namespace krel_platform {

namespace {

const wchar_t LOCAL_SYSTEM[] = L"LocalSystem";
const wchar_t LOCAL_MACHINE_PREFIX[] = L".\\";
const size_t ENTRY_BUFFER_BYTES = 16384;
const int MOST_GROUPS = 1024;

// An empty name counts as LocalSystem; otherwise the comparison is by towlower, so "localsystem"
// matches while "LocalSystem2" fails on its length.
bool isLocalSystem(const std::wstring& name) {
    if (name.empty()) {
        return true;
    }
    const std::wstring expected(LOCAL_SYSTEM);
    if (name.size() != expected.size()) {
        return false;
    }
    for (size_t index = 0; index < name.size(); ++index) {
        if (std::towlower(name[index]) != std::towlower(expected[index])) {
            return false;
        }
    }
    return true;
}

} // namespace

DWORD ServiceAccount::resolve(const std::wstring& objectName, uid_t hiveOwner, gid_t hiveGroup) {
    bool found = false;
    if (isLocalSystem(objectName)) {
        // takeNumber always succeeds, so this branch always finds an account, and its uid is the
        // hive owner's.
        found = lookUp(hiveOwner) || takeNumber(hiveOwner, hiveGroup);
    } else {
        std::wstring name = objectName;
        if (name.compare(0, 2, LOCAL_MACHINE_PREFIX) == 0) {
            name.erase(0, 2);
        }
        found = lookUp(wideToUtf8(name));
    }
    // Besides an unknown name, any account other than the hive owner or root is refused: with
    // hiveOwner 1000, a named account of uid 1001 fails here.
    if (!found || (userId != hiveOwner && userId != 0)) {
        return ERROR_INVALID_SERVICE_ACCOUNT;
    }
    return ERROR_SUCCESS;
}

DWORD ServiceAccount::mayBeStartedByCaller() const {
    const uid_t caller = geteuid();
    return caller == 0 || caller == userId ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

bool ServiceAccount::lookUp(const std::string& name) {
    struct passwd entry {};
    struct passwd* result = nullptr;
    // A fixed 16384-byte buffer; an entry needing more makes getpwnam_r fail, and the lookup
    // reports not found.
    std::vector<char> buffer(ENTRY_BUFFER_BYTES);
    return !name.empty() &&
           getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &result) == 0 &&
           result != nullptr && take(entry);
}

bool ServiceAccount::lookUp(uid_t uid) {
    struct passwd entry {};
    struct passwd* result = nullptr;
    std::vector<char> buffer(ENTRY_BUFFER_BYTES);
    return getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) == 0 &&
           result != nullptr && take(entry);
}

// An owner the user database does not know: its number as its name, "/" as its home.
bool ServiceAccount::takeNumber(uid_t uid, gid_t gid) {
    userId = uid;
    groupId = gid;
    userName = std::to_string(uid);
    homeDirectory = "/";
    groupList.assign(1, gid);
    return true;
}

bool ServiceAccount::take(const struct passwd& entry) {
    userId = entry.pw_uid;
    groupId = entry.pw_gid;
    userName = entry.pw_name;
    homeDirectory = entry.pw_dir;
    // When the account has more than 1024 groups, getgrouplist returns -1, and only the primary
    // group is kept.
    int count = MOST_GROUPS;
    groupList.assign(static_cast<size_t>(count), 0);
    if (getgrouplist(entry.pw_name, entry.pw_gid, groupList.data(), &count) < 0) {
        groupList.assign(1, entry.pw_gid);
    } else {
        groupList.resize(static_cast<size_t>(count));
    }
    return true;
}

} // namespace krel_platform
