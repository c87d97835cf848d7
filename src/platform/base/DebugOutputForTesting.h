// A seam for tests that read what goes to the debugger output.
#pragma once

#include <functional>
#include <string>

#include "platform/DebugOutput.h"

namespace krel_platform {

using DebugOutputHook = std::function<void(const std::wstring&)>;

// Installs a hook that receives every debugger-output text (in addition to the configured
// sink); an empty hook removes it.
void setDebugOutputHookForTesting(DebugOutputHook hook);

} // namespace krel_platform
