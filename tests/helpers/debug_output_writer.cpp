// Writes debugger output for another process's tests, to wherever KREL_DEBUG_OUTPUT names.
//
// Usage: krel_debug_output_writer [then-wait]
// Writes the line "first"; with "then-wait", waits for the end of stdin and writes the line
// "second". Exits with 0.
#include <cstring>
#include <unistd.h>

#include "platform/WinBase.h"

int main(int argc, char** argv) {
    OutputDebugStringW(L"first\n");
    if (argc > 1 && std::strcmp(argv[1], "then-wait") == 0) {
        char ignored = 0;
        while (read(STDIN_FILENO, &ignored, 1) > 0) {
        }
        OutputDebugStringW(L"second\n");
    }
    return 0;
}
