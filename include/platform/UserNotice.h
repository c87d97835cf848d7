// Lines for the person running the program: what went wrong and what to mend, said on the
// standard error whether or not the debugger output is heard.
#pragma once

#include <string>

namespace krel_platform {

// Writes "KrelStd: ", the text and a line feed to the standard error with one write, unless
// the same text was said before in this process. A standard error that is closed, a pipe
// without a reader, or one that takes no bytes for a second loses the line and nothing else:
// no signal ends the program and the caller is not held longer. Never throws.
void sayToUser(const std::wstring& text);

} // namespace krel_platform
