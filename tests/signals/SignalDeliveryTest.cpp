/*
 * Checks the signal emulation of krel_platform. A real signal runs its installed function on a
 * separate delivery thread, while raise calls the function at once on the calling thread. SIGABRT
 * and the fault signals are set up differently in the kernel. A chain of console control handlers,
 * tried newest first, is offered SIGHUP and SIGTERM before their functions run. Each fixture
 * clears the shared SignalRecorder before a test and puts the signals back at SIG_DFL after it,
 * and asynchronous calls are awaited through the recorder.
 */
#include "platform/process/SignalDelivery.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include "SignalTestSupport.h"
#include "exception/KrelIllegalStateException.h"
#include "log/DebugFileFilter.h"
#include "log/LogTestSupport.h"
#include "platform/WinBase.h"
#include "platform/WinConsole.h"
#include "platform/WinError.h"
#include "support/RecordingLogTest.h"

using namespace krel_test;

namespace {

// Fixture that clears the recorder before each test and puts SIGUSR1, SIGUSR2, SIGINT, SIGBREAK,
// SIGHUP and SIGTERM back at SIG_DFL after it. The death tests reuse it under another name.
class SignalDeliveryTest : public SignalTest {};

// Records under function number 2 before throwing, so a test can tell that the function ran even
// though its exception ends the call.
void throwAfterRecording(int signal) {
    SignalRecorder::get().record(2, signal);
    throw krel_std::KrelIllegalStateException(L"handler failed");
}

// A signal sent with kill is not run in the signal context. The test waits up to 10 s for the
// call, then expects it on the thread that signalDeliveryThreadId names, which differs from the
// test's own thread.
TEST_F(SignalDeliveryTest, RealSignalRunsItsFunctionOnTheDeliveryThread) {
    krel_platform::signal(SIGUSR1, recordA);
    sendToSelf(SIGUSR1);
    ASSERT_TRUE(recorder.waitForCalls(1));
    const SignalCall call = recorder.calls()[0];
    EXPECT_EQ(SIGUSR1, call.signal);
    EXPECT_EQ(krel_platform::signalDeliveryThreadId(), call.threadId);
    EXPECT_NE(krel_std::Thread::getCurrentThreadId(), call.threadId);
}

// Two deliveries in a row both reach recordA, and the function is still registered afterwards, so
// a call does not undo the installation.
TEST_F(SignalDeliveryTest, FunctionStaysInstalledAfterItsCall) {
    krel_platform::signal(SIGUSR1, recordA);
    sendToSelf(SIGUSR1);
    ASSERT_TRUE(recorder.waitForCalls(1));
    sendToSelf(SIGUSR1);
    ASSERT_TRUE(recorder.waitForCalls(2));
    EXPECT_EQ(recordA, krel_platform::signalFunction(SIGUSR1));
}

// The first answer is SIG_DFL because the fixture put SIGUSR2 back there after the previous test.
// SIG_IGN and SIG_DFL reach the kernel's own disposition, as kernelHandler shows.
TEST_F(SignalDeliveryTest, SignalAnswersTheFunctionItReplaces) {
    EXPECT_EQ(SIG_DFL, krel_platform::signal(SIGUSR2, recordA));
    EXPECT_EQ(recordA, krel_platform::signal(SIGUSR2, recordB));
    EXPECT_EQ(recordB, krel_platform::signal(SIGUSR2, SIG_IGN));
    EXPECT_EQ(SIG_IGN, kernelHandler(SIGUSR2));
    EXPECT_EQ(SIG_IGN, krel_platform::signal(SIGUSR2, SIG_DFL));
    EXPECT_EQ(SIG_DFL, kernelHandler(SIGUSR2));
}

// 0, -1 and NSIG lie outside the signal range, and SIGKILL and SIGSTOP cannot be caught. errno is
// cleared before each call, so the EINVAL seen comes from that call.
TEST_F(SignalDeliveryTest, InvalidSignalNumbersAreRefused) {
    for (int signal : {0, -1, NSIG, SIGKILL, SIGSTOP}) {
        errno = 0;
        EXPECT_EQ(SIG_ERR, krel_platform::signal(signal, recordA)) << signal;
        EXPECT_EQ(EINVAL, errno) << signal;
    }
    errno = 0;
    EXPECT_EQ(-1, krel_platform::raise(NSIG));
    EXPECT_EQ(EINVAL, errno);
}

// The child inherits the installed functions. waitpid makes sure the child has sent its SIGUSR1
// and ended before the parent sends SIGUSR2, so the first call the parent records must be
// recordB's (number 1).
TEST_F(SignalDeliveryTest, SignalOfAForkedChildNeverRunsInTheParent) {
    krel_platform::signal(SIGUSR1, recordA);
    krel_platform::signal(SIGUSR2, recordB);
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        // _exit ends the child without running the atexit handlers and static destructors it
        // copied from the parent.
        kill(getpid(), SIGUSR1);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // Had the child's signal gone into the parent's pipe, it would be taken before this one.
    sendToSelf(SIGUSR2);
    ASSERT_TRUE(recorder.waitForCalls(1));
    EXPECT_EQ(1, recorder.calls()[0].function);
}

// raise runs the function before it returns, so the call is counted at once, without waiting, and
// on the test's own thread.
TEST_F(SignalDeliveryTest, RaiseCallsTheFunctionOnTheCallingThread) {
    krel_platform::signal(SIGUSR1, recordA);
    EXPECT_EQ(0, krel_platform::raise(SIGUSR1));
    ASSERT_EQ(1u, recorder.calls().size());
    EXPECT_EQ(krel_std::Thread::getCurrentThreadId(), recorder.calls()[0].threadId);
}

// The type of the exception thrown by the function is unchanged when it comes out of raise.
TEST_F(SignalDeliveryTest, RaiseLetsWhatTheFunctionThrowsReachTheCaller) {
    krel_platform::signal(SIGUSR2, throwAfterRecording);
    EXPECT_THROW(krel_platform::raise(SIGUSR2), krel_std::KrelIllegalStateException);
}

// raise still answers 0 when the disposition is SIG_IGN, and no function runs.
TEST_F(SignalDeliveryTest, RaiseOfAnIgnoredSignalDoesNothing) {
    krel_platform::signal(SIGUSR1, SIG_IGN);
    EXPECT_EQ(0, krel_platform::raise(SIGUSR1));
    EXPECT_TRUE(recorder.calls().empty());
}

// SIGABRT's function is handed to the kernel itself rather than kept for the delivery thread. The
// fixture does not reset SIGABRT, so the previous disposition is put back by hand.
TEST_F(SignalDeliveryTest, AbortFunctionIsInstalledDirectly) {
    const auto previous = krel_platform::signal(SIGABRT, recordA);
    EXPECT_EQ(recordA, kernelHandler(SIGABRT));
    krel_platform::signal(SIGABRT, previous);
}

// SIGFPE keeps a SA_SIGINFO handler of the library in the kernel and stores recordA beside it, and
// raise still calls recordA. The SIG_DFL at the end is needed because the fixture does not reset
// SIGFPE.
TEST_F(SignalDeliveryTest, FaultFunctionLeavesTheFaultTranslatorInPlace) {
    krel_platform::signal(SIGFPE, recordA);
    struct sigaction current;
    sigaction(SIGFPE, nullptr, &current);
    EXPECT_TRUE(current.sa_flags & SA_SIGINFO);
    EXPECT_NE(reinterpret_cast<void*>(recordA), reinterpret_cast<void*>(current.sa_sigaction));
    EXPECT_EQ(recordA, krel_platform::signalFunction(SIGFPE));
    krel_platform::raise(SIGFPE);
    ASSERT_EQ(1u, recorder.calls().size());
    EXPECT_EQ(SIGFPE, recorder.calls()[0].signal);
    krel_platform::signal(SIGFPE, SIG_DFL);
}

// Signal test that also records the static log's traces at DEBUG and above. Only SIGUSR1 and
// SIGUSR2 are put back at SIG_DFL afterwards.
class ThrowingFunctionTest : public krel_test::SignalLogTest {
protected:
    ThrowingFunctionTest() : SignalLogTest({SIGUSR1, SIGUSR2}) {}
};

// The throwing function runs on the delivery thread, and the later SIGUSR1 call shows that the
// thread carried on. The single DEBUG event must start with the fixed prefix (find answers 0) and
// carry the exception's text.
TEST_F(ThrowingFunctionTest, ThrowIsTracedAndTheDeliveryThreadGoesOn) {
    krel_platform::signal(SIGUSR2, throwAfterRecording);
    krel_platform::signal(SIGUSR1, recordA);
    sendToSelf(SIGUSR2);
    ASSERT_TRUE(SignalRecorder::get().waitForCalls(1));
    sendToSelf(SIGUSR1);
    ASSERT_TRUE(SignalRecorder::get().waitForCalls(2));
    // The trace was written before the delivery thread took the next signal.
    ASSERT_EQ(1u, appender->events.size());
    EXPECT_EQ(krel_std::DEBUG, appender->events[0].priority);
    EXPECT_NE(std::wstring::npos, appender->events[0].message.find(L"handler failed"));
    EXPECT_EQ(0, appender->events[0].message.find(L"Handler of signal 12 threw: "));
}

// Console handlers installed by a test are removed in TearDown before the signals are reset, so
// none stays registered into the next test.
class ConsoleControlTest : public SignalTest {
protected:
    void TearDown() override {
        for (PHANDLER_ROUTINE handler : installed) {
            SetConsoleCtrlHandler(handler, FALSE);
        }
        SignalTest::TearDown();
    }
    // ASSERT_TRUE returns from this helper only. A handler is remembered for removal only when its
    // installation succeeded.
    void install(PHANDLER_ROUTINE handler) {
        ASSERT_TRUE(SetConsoleCtrlHandler(handler, TRUE));
        installed.push_back(handler);
    }
    std::vector<PHANDLER_ROUTINE> installed;
};

// Returning FALSE declines the event, so the next older handler is tried. The numbers 10, 11 and
// 12 tell the console handlers apart in the recorder.
BOOL declineAndRecord(DWORD type) {
    SignalRecorder::get().record(10, static_cast<int>(type));
    return FALSE;
}

// Returning TRUE accepts the event and ends the search.
BOOL acceptAndRecord(DWORD type) {
    SignalRecorder::get().record(11, static_cast<int>(type));
    return TRUE;
}

// declineAndRecord, installed last, runs first and declines. acceptAndRecord then takes the event,
// so two calls are recorded in that order and the delivery answers true, with no waiting needed.
TEST_F(ConsoleControlTest, HandlersRunNewestFirstUntilOneAccepts) {
    install(acceptAndRecord);
    install(declineAndRecord);
    EXPECT_TRUE(krel_platform::deliverConsoleControlEvent(CTRL_LOGOFF_EVENT));
    const std::vector<SignalCall> calls = recorder.calls();
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(10, calls[0].function);
    EXPECT_EQ(11, calls[1].function);
    EXPECT_EQ(CTRL_LOGOFF_EVENT, calls[1].signal);
}

// With its only handler declining, the delivery answers false after that one call.
TEST_F(ConsoleControlTest, NoHandlerAcceptingAnswersFalse) {
    install(declineAndRecord);
    EXPECT_FALSE(krel_platform::deliverConsoleControlEvent(3));
    EXPECT_EQ(1u, recorder.calls().size());
}

// The last error is cleared first, so ERROR_INVALID_PARAMETER can only come from this removal.
TEST_F(ConsoleControlTest, RemovingAHandlerNotInstalledFailsWithInvalidParameter) {
    SetLastError(0);
    EXPECT_FALSE(SetConsoleCtrlHandler(acceptAndRecord, FALSE));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// A null handler with TRUE makes Ctrl+C ignored: the delivery still answers true but reaches no
// handler. The ignore is lifted before the check so that it does not outlive the test.
TEST_F(ConsoleControlTest, IgnoredCtrlCReachesNoHandler) {
    install(declineAndRecord);
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, TRUE));
    EXPECT_TRUE(krel_platform::deliverConsoleControlEvent(CTRL_C_EVENT));
    ASSERT_TRUE(SetConsoleCtrlHandler(nullptr, FALSE));
    EXPECT_TRUE(recorder.calls().empty());
}

// SIGHUP reaches the console handlers as CTRL_CLOSE_EVENT and runs on the delivery thread, like
// other real signals.
TEST_F(ConsoleControlTest, CloseSignalGoesToTheHandlersOnTheDeliveryThread) {
    install(acceptAndRecord);
    sendToSelf(SIGHUP);
    ASSERT_TRUE(recorder.waitForCalls(1));
    const SignalCall call = recorder.calls()[0];
    EXPECT_EQ(CTRL_CLOSE_EVENT, call.signal);
    EXPECT_EQ(krel_platform::signalDeliveryThreadId(), call.threadId);
}

// SIGTERM is offered as CTRL_SHUTDOWN_EVENT first. Once the handler declines, recordB runs with
// the original signal number, which gives two calls.
TEST_F(ConsoleControlTest, DeclinedConsoleSignalFallsToItsFunction) {
    install(declineAndRecord);
    krel_platform::signal(SIGTERM, recordB);
    sendToSelf(SIGTERM);
    ASSERT_TRUE(recorder.waitForCalls(2));
    const std::vector<SignalCall> calls = recorder.calls();
    EXPECT_EQ(CTRL_SHUTDOWN_EVENT, calls[0].signal);
    EXPECT_EQ(1, calls[1].function);
    EXPECT_EQ(SIGTERM, calls[1].signal);
}

BOOL throwAndRecord(DWORD type) {
    SignalRecorder::get().record(12, static_cast<int>(type));
    throw krel_std::KrelIllegalStateException(L"console handler failed");
}

// A console handler that throws counts as declining, and the signal goes on to recordB.
TEST_F(ConsoleControlTest, ThrowingConsoleHandlerLetsTheSignalFallToItsFunction) {
    install(throwAndRecord);
    krel_platform::signal(SIGHUP, recordB);
    sendToSelf(SIGHUP);
    ASSERT_TRUE(recorder.waitForCalls(2));
    EXPECT_EQ(12, recorder.calls()[0].function);
    EXPECT_EQ(1, recorder.calls()[1].function);
    EXPECT_EQ(SIGHUP, recorder.calls()[1].signal);
}

// SIGUSR1 has no console event, so acceptAndRecord never sees it and recordA makes the first call.
TEST_F(ConsoleControlTest, OtherSignalsNeverReachTheConsoleHandlers) {
    install(acceptAndRecord);
    krel_platform::signal(SIGUSR1, recordA);
    sendToSelf(SIGUSR1);
    ASSERT_TRUE(recorder.waitForCalls(1));
    EXPECT_EQ(0, recorder.calls()[0].function);
}

// Installing a console handler takes SIGHUP away from SIG_DFL in the kernel, and removing the last
// handler puts SIGHUP and SIGINT back at SIG_DFL. installed is emptied so that TearDown does not
// remove the handler a second time.
TEST_F(ConsoleControlTest, LastHandlerRemovedGivesTheSignalsTheirDispositionBack) {
    install(acceptAndRecord);
    EXPECT_NE(SIG_DFL, kernelHandler(SIGHUP));
    ASSERT_TRUE(SetConsoleCtrlHandler(acceptAndRecord, FALSE));
    installed.clear();
    EXPECT_EQ(SIG_DFL, kernelHandler(SIGHUP));
    EXPECT_EQ(SIG_DFL, kernelHandler(SIGINT));
}

using SignalDeliveryDeathTest = SignalDeliveryTest;

TEST_F(SignalDeliveryDeathTest, RaiseUnderTheDefaultActionEndsTheProcess) {
    // The threadsafe style runs the statement in a freshly started copy of the test program
    // instead of a plain fork. This matters here because the delivery thread is already running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(krel_platform::raise(SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
}

// Under the default action, a raised SIGINT ends the process with exit code 3 rather than by the
// signal.
TEST_F(SignalDeliveryDeathTest, RaisedInterruptUnderTheDefaultEndsTheProcessWithExitCodeThree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(krel_platform::raise(SIGINT), ::testing::ExitedWithCode(3), "");
}

// The signal is sent for real, the handler declines and no function is installed, so SIGTERM's
// default action must end the child.
TEST_F(SignalDeliveryDeathTest, DeclinedConsoleSignalWithoutFunctionTakesTheDefaultAction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetConsoleCtrlHandler(declineAndRecord, TRUE);
            kill(getpid(), SIGTERM);
            recorder.waitForCalls(1);
            // The default action ends the process right after the handler declined.
            for (;;) {
                pause();
            }
        },
        ::testing::KilledBySignal(SIGTERM), "");
}

// Ends the child with a code the fault itself would not give, which shows that the function ran.
void exitFromFault(int) {
    _exit(3);
}

// Writing to a page mapped PROT_NONE raises SIGSEGV, which the library passes on to the installed
// function. The child's exit code 3 shows that the signal got there.
TEST_F(SignalDeliveryDeathTest, UntranslatedFaultReachesTheFaultFunction) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            krel_platform::signal(SIGSEGV, exitFromFault);
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
        },
        ::testing::ExitedWithCode(3), "");
}

} // namespace
