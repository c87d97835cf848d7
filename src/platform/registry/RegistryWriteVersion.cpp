#include "platform/RegistryWriteVersion.h"

#include "platform/WinError.h"
#include "platform/registry/RegistryHive.h"
#include "platform/registry/RegistryStore.h"

namespace krel_platform {

namespace {

static_assert(RegistryWriteVersion::NONE == RegistryValueCache::NO_VERSION,
              "a version the hive never shows");

// The store's hive under the predefined root, known by the low 32 bits of its value, or -1.
int hiveOf(HKEY root) {
    switch (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(root))) {
    case 0x80000001u:
        return RegistryStore::currentUser;
    case 0x80000002u:
        return RegistryStore::localMachine;
    default:
        return -1;
    }
}

} // namespace

RegistryWriteVersion::RegistryWriteVersion(HKEY root) : which(hiveOf(root)) {}

RegistryWriteVersion::~RegistryWriteVersion() = default;

// A hive taken afresh answers NONE once: what was kept under the hive before it is not the new
// hive's, whatever version each shows.
uint64_t RegistryWriteVersion::current() {
    if (hive != nullptr && RegistryStore::instance().isCurrent(hive.get())) {
        return hive->writeVersion();
    }
    if (which >= 0) {
        // A hive that cannot be opened now is asked for again at the next read.
        LSTATUS status = ERROR_SUCCESS;
        hive = RegistryStore::instance().hive(static_cast<RegistryStore::Hive>(which), status);
    }
    return NONE;
}

} // namespace krel_platform
