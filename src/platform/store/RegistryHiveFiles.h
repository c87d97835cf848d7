// Opening the files of the shared stores (the registry's hives, the event log) and telling
// what a failure to open them means.
#pragma once

#include <string>
#include <sys/types.h>

#include "platform/WinTypes.h"

namespace krel_platform {

// The Windows error for the errno of a failed open, mapping or lock of a store's file: too many
// open files (4) for a table of descriptors used up, 1450 for memory or other system resources
// that ran out, disk full (112), access denied (5) for a refusal, file not found (2) for a
// missing file, and ERROR_REGISTRY_IO_FAILED for any other failure.
LSTATUS statusOfSystemError(int error);

// Whether the errno means the process may not write there, so that the store is read-only for
// it, rather than that the open failed for a while.
bool isWriteRefusal(int error);

// Opens the store's file for reading and writing, creating it with the mode when missing (the
// umask applies), through links as openResolved allows. A file made now by a privileged caller
// gets the owner and group of the directory that holds it: a store in another account's
// directory stays that account's. -1 with errno set on failure.
int openStoreFile(const std::string& path, mode_t mode);

// Opens the writers' lock file of a store as openStoreFile does. An existing one that is wider
// than the mode (as earlier builds made it) is narrowed to the mode when it is a plain file of
// one name that the caller owns, or when the caller is privileged: any descriptor of it could
// hold the writers off.
int openWritersFile(const std::string& path, mode_t mode);

} // namespace krel_platform
