// Where OutputDebugStringW's text goes. By default nowhere (as with no debugger attached);
// KREL_DEBUG_OUTPUT=stderr or KREL_DEBUG_OUTPUT=<file> makes it visible.
#pragma once

namespace krel_platform {

// Whether OutputDebugStringW's text goes anywhere: a sink chosen by KREL_DEBUG_OUTPUT or a
// hook. Takes no lock, so a caller can skip building text that nobody would read.
bool isDebugOutputHeard();

} // namespace krel_platform
