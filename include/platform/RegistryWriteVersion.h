// The write version of a registry hive, for readers that keep what they read from it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/WinTypes.h"

namespace krel_platform {

class RegistryHive;

// Follows the write version of the hive under a predefined root (HKEY_CURRENT_USER or
// HKEY_LOCAL_MACHINE). Every write of any process to the hive, a value set or deleted or a key
// made or deleted, changes the version before it returns, to a value the hive never had
// before; so whatever a reader read while the version stayed at one value is still what the
// hive holds as long as current() answers that value. Not for concurrent use: each reader
// keeps one under its own lock.
class RegistryWriteVersion {
public:
    // A version that never matches a kept one: nothing read under it may be kept.
    static constexpr uint64_t NONE = 1;

    explicit RegistryWriteVersion(HKEY root);
    RegistryWriteVersion(const RegistryWriteVersion&) = delete;
    RegistryWriteVersion& operator=(const RegistryWriteVersion&) = delete;
    ~RegistryWriteVersion();

    // The version now: NONE while a write is under way, for a hive whose version cannot be
    // shared, for any other root, and at the first call after the store was reopened (the
    // next call follows the hive opened since).
    uint64_t current();

private:
    const int which;
    std::shared_ptr<RegistryHive> hive;
};

} // namespace krel_platform
