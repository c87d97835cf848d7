// Seams for tests of the registry: hives refused for writing, and stores opened afresh.
#pragma once

#include "platform/WinReg.h"

namespace krel_platform {

// Makes a hive answer ERROR_ACCESS_DENIED to every write, as it does when the process cannot
// write its files; tests run with every right.
void setRegistryHiveReadOnlyForTesting(HKEY root, bool readOnly);

// Closes the hive databases, so the next call opens them at the location the environment names
// then; for tests that give each case a directory of its own. Handles open before answer
// ERROR_INVALID_HANDLE afterwards, and armed notifications are dropped.
void reopenRegistryStoreForTesting();

} // namespace krel_platform
