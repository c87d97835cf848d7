// The trace lines of the library's base area reach the static log through the writers the log
// installs: with the writing thread's id and the caller's function, file and line.

#include <gtest/gtest.h>
#include <thread>

#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelIllegalArgumentException.h"
#include "support/RecordingLogTest.h"
#include "thread/Thread.h"

using krel_std::LogEvent;

namespace {

// Fixture on RecordingLogTest with the threshold lowered to DUMP, so the DUMP, CALL and DEBUG
// events traced below all reach the recording appender.
class TraceWritersTest : public krel_test::RecordingLogTest {
protected:
    void SetUp() override {
        RecordingLogTest::SetUp();
        krel_std_internal::StaticLogForTesting::setThreshold(krel_std::DUMP);
    }

    // Expects exactly one recorded event and returns it. When none was recorded it returns a
    // static default event, so the caller's field checks fail instead of reading an empty vector.
    const LogEvent& only() {
        EXPECT_EQ(1u, appender->events.size());
        static const LogEvent none;
        return appender->events.empty() ? none : appender->events.front();
    }
};

TEST_F(TraceWritersTest, InternalTraceCarriesTheIdOfTheThreadThatWroteIt) {
    uint64_t writer = 0;
    // The trace is written on a separate thread and that thread's id is kept, to show the event
    // carries the writer's id rather than the main thread's.
    std::thread([&writer] {
        writer = krel_std::Thread::getCurrentThreadId();
        krel_std::__internal_trace(L"krel_test::f", L"Test.cpp", 12, L"n <%d>.", 5);
    }).join();
    EXPECT_EQ(writer, only().threadId);
    EXPECT_NE(krel_std::Thread::getCurrentThreadId(), only().threadId);
}

TEST_F(TraceWritersTest, InternalTraceKeepsItsLevelFunctionFileLineAndFormattedText) {
    krel_std::__internal_dump(L"krel_test::f", L"Test.cpp", 12, L"n <%d> k <%ls>.", 5, L"v");
    EXPECT_EQ(krel_std::DUMP, only().priority);
    EXPECT_EQ(L"krel_test::f", only().function);
    EXPECT_EQ(L"Test.cpp", only().file);
    EXPECT_EQ(12u, only().line);
    EXPECT_EQ(L"n <5> k <v>.", only().message);
}

TEST_F(TraceWritersTest, ScopeTracerLinesCarryTheIdOfTheThreadThatWroteThem) {
    uint64_t writer = 0;
    std::thread([&writer] {
        writer = krel_std::Thread::getCurrentThreadId();
        // Built and destroyed on the worker thread, giving two events, "Begin." and "End.", both
        // stamped with that thread's id.
        krel_std::LogFunctionCall scope(L"krel_test::g", L"KrelStd", L"Scope.cpp", 3,
                                        krel_std::CALL, true);
    }).join();
    ASSERT_EQ(2u, appender->events.size());
    EXPECT_EQ(writer, appender->events[0].threadId);
    EXPECT_EQ(writer, appender->events[1].threadId);
    EXPECT_EQ(L"End.", appender->events[1].message);
}

TEST_F(TraceWritersTest, FailedValueCheckIsTracedUnderTheCallersNameInErrorUtils) {
    // isEmptyEx throws on an empty value. Before that it traces one DEBUG event under the caller's
    // function name, with ErrorUtils.cpp as the file.
    EXPECT_THROW(krel_std::ErrorUtils::isEmptyEx(L"", L"krel_test::Caller::op", L"Key"),
                 krel_std::KrelIllegalArgumentException);
    EXPECT_EQ(krel_std::DEBUG, only().priority);
    EXPECT_EQ(L"krel_test::Caller::op", only().function);
    EXPECT_EQ(L"ErrorUtils.cpp", only().file);
    EXPECT_EQ(L"Key value is empty.", only().message);
    EXPECT_EQ(krel_std::Thread::getCurrentThreadId(), only().threadId);
}

TEST_F(TraceWritersTest, FailedValueCheckWithoutACallerIsTracedUnderNULL) {
    // With a null caller name, the event's function becomes the text NULL.
    EXPECT_THROW(krel_std::ErrorUtils::isEmptyEx(L"", nullptr, L"Key"),
                 krel_std::KrelIllegalArgumentException);
    EXPECT_EQ(L"NULL", only().function);
}

TEST_F(TraceWritersTest, FailedPointerCheckIsTracedUnderTheChecksOwnName) {
    // Unlike isEmptyEx, isNullEx traces under its own qualified name, whatever caller name it is
    // given.
    EXPECT_THROW(krel_std::ErrorUtils::isNullEx(nullptr, L"krel_test::Caller::op", L"Buffer"),
                 krel_std::KrelIllegalArgumentException);
    EXPECT_EQ(L"krel_std::ErrorUtils::isNullEx", only().function);
    EXPECT_EQ(L"ErrorUtils.cpp", only().file);
    EXPECT_EQ(L"Buffer value is NULL.", only().message);
}

} // namespace
