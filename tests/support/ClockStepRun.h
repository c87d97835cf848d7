// Runs the clock step helper with the wall-clock shift module preloaded and answers what it
// measured. The shift file lives in the test's temporary directory; the helper steps its own
// wall clock by rewriting it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "support/HelperRun.h"
#include "support/TempDirectory.h"

namespace krel_test {

class ClockStepRun : public TempDirectoryTest {
protected:
    // The sanitizer build's options with the preloaded module allowed ahead of its runtime: the
    // module only moves the clock and allocates nothing.
    static std::string sanitizerOptions() {
        const char* given = std::getenv("ASAN_OPTIONS");
        return std::string("ASAN_OPTIONS=") + (given != nullptr ? given : "") +
               ":verify_asan_link_order=0";
    }

    // The milliseconds the helper measured with the wall clock shifted by initialShift, or -1
    // when it failed (reported).
    long long measure(const std::vector<std::string>& arguments, long long initialShift = 0) {
        const std::string shiftFile = native("wall-clock-shift").string();
        std::ofstream(shiftFile, std::ios::trunc) << initialShift;
        const std::string output = native("measured").string();
        const int status =
            runHelper("krel_clock_step", arguments,
                      {"LD_PRELOAD=" + helperPath("krel_wall_clock_shift.so"),
                       "KREL_WALL_CLOCK_SHIFT_FILE=" + shiftFile, sanitizerOptions()},
                      output);
        if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "the clock step helper ended with wait status " << status;
            return -1;
        }
        long long milliseconds = -1;
        std::ifstream(output) >> milliseconds;
        return milliseconds;
    }
};

} // namespace krel_test
