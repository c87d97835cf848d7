// Tests that read what the static log was given: the log initialised with one recording appender.
#pragma once

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "log/DebugFileFilter.h"
#include "log/LogEventPriority.h"
#include "log/LogTestSupport.h"
#include "log/StaticLogForTesting.h"
#include "support/RecordingAppender.h"

namespace krel_test {

// A recording appender that passes what the debug-file filter passes, with no layout.
inline boost::shared_ptr<RecordingAppender> newRecordingAppender() {
    return boost::shared_ptr<RecordingAppender>(new RecordingAppender(
        boost::shared_ptr<krel_std::ILogEventFilter>(new krel_std::DebugFileFilter())));
}

// The messages an appender recorded, in order.
inline std::vector<std::wstring> messagesOf(const RecordingAppender& appender) {
    std::vector<std::wstring> texts;
    for (const krel_std::LogEvent& event : appender.events) {
        texts.push_back(event.message);
    }
    return texts;
}

// For as long as it lives, the static log is initialised with one recording appender, at
// `threshold` when one is given; it starts from and ends with the log as the load hook leaves
// it. For fixtures that derive from another base than RecordingLogTest.
class RecordingLog {
public:
    explicit RecordingLog(std::optional<krel_std::LogEventPriority> threshold = std::nullopt)
        : appender(newRecordingAppender()) {
        krel_std_internal::StaticLogForTesting::reset();
        krel_std_internal::StaticLogForTesting::initialize(L"TestLog", {{L"recorder", appender}});
        if (threshold) {
            krel_std_internal::StaticLogForTesting::setThreshold(*threshold);
        }
    }
    ~RecordingLog() { krel_std_internal::StaticLogForTesting::reset(); }
    RecordingLog(const RecordingLog&) = delete;
    RecordingLog& operator=(const RecordingLog&) = delete;

    std::vector<std::wstring> messages() const { return messagesOf(*appender); }

    const boost::shared_ptr<RecordingAppender> appender;
};

// Every test starts with the static log initialised with one recording appender, `appender`,
// and ends with the log brought back to where the load hook leaves it.
class RecordingLogTest : public StaticLogTest {
protected:
    void SetUp() override {
        StaticLogTest::SetUp();
        appender = newRecordingAppender();
        initialize({{L"recorder", appender}});
    }

    std::vector<std::wstring> messages() const { return messagesOf(*appender); }

    // The last event recorded, which must be the only one.
    const krel_std::LogEvent& onlyEvent() {
        EXPECT_EQ(1u, appender->events.size());
        return appender->events.back();
    }

    boost::shared_ptr<RecordingAppender> appender;
};

// Expects the event to be the numbered message of that code, priority and text.
inline void expectNumberedMessage(const krel_std::LogEvent& event, const std::wstring& code,
                                  krel_std::LogEventPriority priority, const std::wstring& text) {
    EXPECT_EQ(code, event.errorId);
    EXPECT_EQ(priority, event.priority) << code;
    EXPECT_EQ(text, event.message) << code;
}

} // namespace krel_test
