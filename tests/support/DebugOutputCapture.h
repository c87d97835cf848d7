// Collects the debugger-output text written while an instance lives.
#pragma once

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/DebugOutputForTesting.h"

namespace krel_test {

class DebugOutputCapture {
public:
    DebugOutputCapture() {
        krel_platform::setDebugOutputHookForTesting([this](const std::wstring& text) {
            std::lock_guard<std::mutex> guard(mutex);
            texts.push_back(text);
        });
    }
    ~DebugOutputCapture() { krel_platform::setDebugOutputHookForTesting(nullptr); }

    std::vector<std::wstring> lines() const {
        std::lock_guard<std::mutex> guard(mutex);
        return texts;
    }

    std::wstring all() const {
        std::wstring joined;
        for (const std::wstring& text : lines()) {
            joined += text;
        }
        return joined;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::wstring> texts;
};

// A test that reads the debugger output written while it runs.
class DebugOutputReadingTest : public ::testing::Test {
protected:
    // The debugger-output lines written so far during the test.
    std::vector<std::wstring> lines() const { return capture.lines(); }

    DebugOutputCapture capture;
};

} // namespace krel_test
