// The account a service runs as, from its key's ObjectName: "LocalSystem" (or none) is the
// account owning the hive that holds the service database (one the user database does not know
// goes by its number, with "/" as its home and the hive's group); any other name is looked up
// in the system's user database (a leading ".\" is the local machine's and is dropped).
#pragma once

#include <pwd.h>
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/WinTypes.h"

namespace krel_platform {

class ServiceAccount {
public:
    // Resolves the account; ERROR_SUCCESS, or ERROR_INVALID_SERVICE_ACCOUNT for a name the
    // system does not know or an account whose processes could not serve the service's channel
    // (only the hive's owner and root can).
    DWORD resolve(const std::wstring& objectName, uid_t hiveOwner, gid_t hiveGroup);

    // ERROR_SUCCESS when the calling process may start a program as this account: it runs as
    // the account itself, or as root. ERROR_ACCESS_DENIED otherwise.
    DWORD mayBeStartedByCaller() const;

    uid_t uid() const { return userId; }
    gid_t gid() const { return groupId; }
    const std::string& name() const { return userName; }
    const std::string& home() const { return homeDirectory; }
    // The account's supplementary groups, its primary group included.
    const std::vector<gid_t>& groups() const { return groupList; }

private:
    bool lookUp(const std::string& name);
    bool lookUp(uid_t uid);
    bool take(const struct passwd& entry);
    bool takeNumber(uid_t uid, gid_t gid);

    uid_t userId = 0;
    gid_t groupId = 0;
    std::string userName;
    std::string homeDirectory;
    std::vector<gid_t> groupList;
};

} // namespace krel_platform
