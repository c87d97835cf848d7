/*
 * Opens and keeps the process's two hives, one per Hive index. Each hive's .db, .doorbell and
 * .lock files sit side by side under a base path made of the directory the environment names and
 * the hive's base name. hive opens a hive under the mutex on first use and publishes its address
 * in current, which isCurrent reads without the lock. reopen swaps the kept hives out and empties
 * current, so handles made before it fail isCurrent, and then clears the notifier.
 */
#include "platform/registry/RegistryStore.h"

#include <cstdlib>
#include <sys/stat.h>

#include "platform/WinError.h"
#include "platform/registry/RegistryDirectoryNotice.h"
#include "platform/registry/RegistryHive.h"
#include "platform/registry/RegistryNotifier.h"

namespace krel_platform {

namespace {

// An unset variable and an empty one both give the empty string, so every caller treats both as
// unset.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

const char* const BASE_NAMES[RegistryStore::hiveCount] = {"user", "machine"};

// The user's hive is for the user alone; the machine's is readable by every account.
const mode_t FILE_MODES[RegistryStore::hiveCount] = {0600, 0666};

// Makes the directory and the missing ones above it, each for the owner alone whatever the
// umask. An existing directory is left as it is: a wider one still serves its hive.
void makePrivateDirectories(const std::string& directory) {
    // The recursion stops at the first path that exists or at the top: for "/a/b" it makes "/a"
    // first and never tries "/".
    struct stat status {};
    if (directory.empty() || stat(directory.c_str(), &status) == 0) {
        return;
    }
    const size_t parent = directory.find_last_of('/');
    if (parent != std::string::npos && parent > 0) {
        makePrivateDirectories(directory.substr(0, parent));
    }
    // mkdir's mode is narrowed by the umask, so chmod after a successful mkdir sets 0700 exactly;
    // a failed mkdir is left unreported here.
    if (mkdir(directory.c_str(), 0700) == 0) {
        chmod(directory.c_str(), 0700);
    }
}

} // namespace

RegistryStore& RegistryStore::instance() {
    // Allocated and never freed, so the store is never destroyed at exit, whatever the order of
    // static destructors.
    static RegistryStore& store = *new RegistryStore;
    return store;
}

std::string RegistryStore::directoryOf(Hive which) {
    std::string directory = environment("KREL_REGISTRY_DIR");
    if (!directory.empty()) {
        return directory;
    }
    // KREL_REGISTRY_DIR, when set, serves both hives; the machine's default place does not depend
    // on the environment.
    if (which == localMachine) {
        return "/var/lib/krelstd/registry";
    }
    std::string configuration = environment("XDG_CONFIG_HOME");
    if (configuration.empty()) {
        configuration = environment("HOME") + "/.config";
    }
    return configuration + "/krelstd/registry";
}

std::shared_ptr<RegistryHive> RegistryStore::hive(Hive which, LSTATUS& status) {
    std::lock_guard<std::mutex> guard(mutex);
    status = ERROR_SUCCESS;
    if (hives[which] == nullptr) {
        const std::string directory = directoryOf(which);
        // Only the user's default directory is made here; a KREL_REGISTRY_DIR directory and the
        // machine's directory must already exist.
        if (which == currentUser && environment("KREL_REGISTRY_DIR").empty()) {
            makePrivateDirectories(directory);
        }
        const std::string base = directory + "/" + BASE_NAMES[which];
        auto opened = std::make_shared<RegistryHive>(base + ".db", base + ".doorbell",
                                                     base + ".lock", FILE_MODES[which]);
        // Called whether or not the hive opened, before its status is looked at.
        sayWhyHiveDirectoryIsUnusable(directory, which == currentUser,
                                      !environment("KREL_REGISTRY_DIR").empty());
        if ((status = opened->openStatus()) != ERROR_SUCCESS) {
            return nullptr;
        }
        // A failed hive is never stored, so the next call opens it again; a forced read-only
        // choice made before the open is applied now.
        hives[which] = std::move(opened);
        hives[which]->setForcedReadOnly(forcedReadOnly[which]);
        current[which].store(hives[which].get());
    }
    return hives[which];
}

bool RegistryStore::isCurrent(const RegistryHive* candidate) const {
    return candidate != nullptr &&
           (candidate == current[currentUser].load() || candidate == current[localMachine].load());
}

// Remembered for a hive not yet opened, and applied at once to an open one.
void RegistryStore::setForcedReadOnly(Hive which, bool readOnly) {
    std::lock_guard<std::mutex> guard(mutex);
    forcedReadOnly[which] = readOnly;
    if (hives[which] != nullptr) {
        hives[which]->setForcedReadOnly(readOnly);
    }
}

void RegistryStore::reopen() {
    // The swapped-out hives are released only when this array goes at the end, after the mutex is
    // freed and the notifier has dropped its registrations.
    std::shared_ptr<RegistryHive> closing[hiveCount];
    {
        std::lock_guard<std::mutex> guard(mutex);
        for (int i = 0; i < hiveCount; ++i) {
            closing[i].swap(hives[i]);
            current[i].store(nullptr);
        }
    }
    RegistryNotifier::instance().clear();
}

} // namespace krel_platform
