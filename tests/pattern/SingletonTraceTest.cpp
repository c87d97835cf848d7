/*
 * Checks that the Singleton template traces the creation of its instance at TRACE level, naming it
 * by the class's getSingletonName, and traces nothing when the threshold is above TRACE. Two
 * classes with private constructors serve as subjects, and the fixture narrows the recorded log
 * events down to the messages of one function.
 */
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "log/StaticLogForTesting.h"
#include "pattern/Singleton.h"
#include "support/RecordingLogTest.h"

using krel_std::LogEvent;
using krel_std_internal::StaticLogForTesting;

namespace {

class TracedSingleton : public krel_std::Singleton<TracedSingleton>, private boost::noncopyable {
private:
    // The friend declaration lets the Singleton base reach the private constructor and
    // getSingletonName.
    friend class krel_std::Singleton<TracedSingleton>;
    TracedSingleton() = default;
    static const wchar_t* getSingletonName() { return L"krel_test::TracedSingleton"; }
};

class QuietSingleton : public krel_std::Singleton<QuietSingleton>, private boost::noncopyable {
private:
    friend class krel_std::Singleton<QuietSingleton>;
    QuietSingleton() = default;
    static const wchar_t* getSingletonName() { return L"krel_test::QuietSingleton"; }
};

class SingletonTraceTest : public krel_test::RecordingLogTest {
protected:
    // Collects the messages of the events whose function name matches exactly, in the order they
    // were recorded; events of other functions are skipped.
    std::vector<std::wstring> messagesOf(const std::wstring& function) {
        std::vector<std::wstring> messages;
        for (const LogEvent& event : appender->events) {
            if (event.function == function) {
                messages.push_back(event.message);
            }
        }
        return messages;
    }
};

} // namespace

TEST_F(SingletonTraceTest, CreationIsTracedWithTheSingletonName) {
    StaticLogForTesting::setThreshold(krel_std::TRACE);
    TracedSingleton::getInstance();
    // The second call must add no messages, so the expected list holds a single creating and
    // created pair.
    TracedSingleton::getInstance();
    const std::vector<std::wstring> expected{L"Creating singleton <krel_test::TracedSingleton>.",
                                             L"Created singleton <krel_test::TracedSingleton>."};
    EXPECT_EQ(expected,
              messagesOf(L"krel_std::Singleton<class krel_test::TracedSingleton>::getInstance"));
}

TEST_F(SingletonTraceTest, CreationBelowTheThresholdIsSilent) {
    // A separate class is used so that its instance is first created here, under DEBUG.
    StaticLogForTesting::setThreshold(krel_std::DEBUG);
    QuietSingleton::getInstance();
    EXPECT_TRUE(
        messagesOf(L"krel_std::Singleton<class krel_test::QuietSingleton>::getInstance").empty());
}
