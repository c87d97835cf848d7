// What the person running a program is told when a registry hive cannot keep what is written.
#pragma once

#include <string>

namespace krel_platform {

// Says once on the standard error (sayToUser) why the hive in the directory cannot be written:
// the directory is missing and cannot be made, or it is not writable. Nothing is said of the
// machine hive's default directory to an account other than root, which may only read the
// machine's settings. `fromEnvironment` tells whether KREL_REGISTRY_DIR
// chose the directory; the line then names it, else suggests it.
void sayWhyHiveDirectoryIsUnusable(const std::string& directory, bool userHive,
                                   bool fromEnvironment);

} // namespace krel_platform
