// Starts the helper programs built beside the test executables (<test binary dir>/helpers/).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/HelperProcess.h"

namespace krel_test {

// Runs the helper with the arguments and the environment entries given, its standard output
// going to the file named output (when not empty). Answers the wait status, or -1 when the
// helper could not start; a helper that outlives two minutes is killed.
inline int runHelper(const std::string& name, std::vector<std::string> arguments,
                     const std::vector<std::string>& environment,
                     const std::string& output = std::string()) {
    arguments.insert(arguments.begin(), helperPath(name));
    HelperOptions options;
    options.environment = environment;
    options.outputFile = output;
    HelperProcess helper(arguments, options);
    helper.finish(std::chrono::minutes(2));
    return helper.waitStatus();
}

} // namespace krel_test
