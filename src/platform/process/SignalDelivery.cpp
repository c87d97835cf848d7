/*
 * Runs the program's C signal functions and console control handlers on one delivery thread
 * instead of inside asynchronous signal handlers, except for SIGABRT and the fault signals. When a
 * signal needs a function or console handling, its disposition becomes the trampoline, which only
 * writes the signal number as one byte to a non-blocking self-pipe. The delivery thread reads each
 * byte and, in deliver, first offers console signals to the console handlers, newest first, and
 * then runs the C function or the default action. Fault signals go to FaultTranslator, and SIGABRT
 * gets its function as a plain disposition. One mutex guards the tables, the handler list and the
 * thread pointer, and fork handlers hold it across fork.
 */
#include "platform/process/SignalDelivery.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

#include "base/LogFunctionCall.h"
#include "exception/FaultTranslator.h"
#include "exception/KrelException.h"
#include "log/ContextLogMessage.h"
#include "log/StaticLog.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinError.h"
#include "platform/base/SwallowingCall.h"
#include "thread/Runnable.h"
#include "thread/Thread.h"

namespace krel_platform {

namespace {

// The context name traceThrow passes to the log.
const wchar_t* const DELIVERY_CONTEXT = L"krel_platform::SignalDelivery::deliver";

// The write end of the self-pipe, read by the trampoline; -1 until the pipe exists.
std::atomic<int> pipeWriteEnd{-1};

// What the signal handler does for an asynchronous signal: note the number in the pipe. A full
// pipe drops the number, as pending signals of one number merge.
void trampoline(int signalNumber) {
    // write may change errno, and the code the signal interrupted may be about to read it.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A value of -1 means no pipe exists, either before the first start or while a forked child
    // replaces its pipe; the signal is then dropped.
    const int fd = pipeWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        ssize_t written = ::write(fd, &byte, 1);
        (void)written;
    }
    errno = savedErrno;
}

// These four go to FaultTranslator in setFunction and never pass through the pipe.
bool isFaultSignal(int signalNumber) {
    return signalNumber == SIGILL || signalNumber == SIGFPE || signalNumber == SIGSEGV ||
           signalNumber == SIGBUS;
}

// The signals the console handlers see while consoleActive holds.
bool isConsoleSignal(int signalNumber) {
    return signalNumber == SIGINT || signalNumber == SIGBREAK || signalNumber == SIGHUP ||
           signalNumber == SIGTERM;
}

// deliver calls this only for console signals, so the default branch is reached only by SIGTERM;
// for example, SIGHUP gives CTRL_CLOSE_EVENT.
DWORD controlTypeOf(int signalNumber) {
    switch (signalNumber) {
    case SIGINT:
        return CTRL_C_EVENT;
    case SIGBREAK:
        return CTRL_BREAK_EVENT;
    case SIGHUP:
        return CTRL_CLOSE_EVENT;
    default:
        return CTRL_SHUTDOWN_EVENT;
    }
}

// The list refreshConsoleSignalLocked walks whenever console activity turns on or off.
const int CONSOLE_SIGNALS[] = {SIGINT, SIGBREAK, SIGHUP, SIGTERM};

// The exit code raise(SIGINT) ends the process with when SIGINT has its default disposition.
const int RAISED_INTERRUPT_EXIT_CODE = 3;

// If sigaction fails, the signal does not count as default, so raiseSignal passes it to the
// runtime's raise.
bool isDefaultDisposition(int signalNumber) {
    struct sigaction current;
    return sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_DFL &&
           (current.sa_flags & SA_SIGINFO) == 0;
}

// Keeps the number inside 1..NSIG-1, the index range of every per-signal array, and refuses the
// two signals that cannot be caught.
bool isValidSignal(int signalNumber) {
    return signalNumber > 0 && signalNumber < NSIG && signalNumber != SIGKILL &&
           signalNumber != SIGSTOP;
}

// True only for a real function pointer, which needs the delivery thread to run it.
bool isFunction(SignalFunction function) {
    return function != SIG_DFL && function != SIG_IGN && function != SIG_ERR;
}

// SA_RESTART is set only for the trampoline, so a system call interrupted just to note a signal
// resumes. Other handlers get no flags and an empty mask. When previous is given, it receives the
// disposition replaced.
void setAction(int signalNumber, void (*handler)(int), struct sigaction* previous = nullptr) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = handler == trampoline ? SA_RESTART : 0;
    sigaction(signalNumber, &action, previous);
}

// Carries out a signal's default action on the calling thread without passing through any
// handler of the library; when the process survives it (a signal ignored by default), the
// disposition and the thread's mask are put back.
void performDefaultAction(int signalNumber) {
    // The saved disposition is often the trampoline. It comes back only if raise returns.
    struct sigaction previous;
    setAction(signalNumber, SIG_DFL, &previous);
    sigset_t only;
    sigset_t mask;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    // The signal may be blocked on this thread, and raise would then leave it pending. The old
    // mask is kept to put back afterwards.
    pthread_sigmask(SIG_UNBLOCK, &only, &mask);
    ::raise(signalNumber);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    sigaction(signalNumber, &previous, nullptr);
}

// Nothing is formatted unless the DEBUG threshold is on.
void traceThrow(int signalNumber, const std::wstring& reason) {
    if (krel_std::StaticLog::isThresholdOn(krel_std::DEBUG)) {
        krel_std::ContextLogMessage::log(krel_std::DEBUG, DELIVERY_CONTEXT, L"KrelStd", L"",
                                         krel_std::Thread::getCurrentThreadId(), KREL_SOURCE_FILE,
                                         __LINE__, L"Handler of signal %d threw: %ls", signalNumber,
                                         reason.c_str());
    }
}

// Runs work of the delivery thread: whatever it throws is traced and dropped, so the thread
// goes on with the next signal.
template <typename Work> void runGuarded(int signalNumber, Work work) {
    // The second lambda rethrows the exception in flight so it can be sorted by type for the
    // trace.
    callSwallowing([&] { work(); },
                   [&] {
                       try {
                           throw;
                       } catch (krel_std::KrelException& e) {
                           traceThrow(signalNumber, e.toString());
                       } catch (std::exception& e) {
                           traceThrow(signalNumber, utf8ToWide(e.what()));
                       } catch (...) {
                           traceThrow(signalNumber, L"unknown exception");
                       }
                   });
}

class SignalDelivery {
public:
    // The object is allocated once and never deleted, so the delivery thread and the fork handlers
    // can still reach it during static destruction.
    static SignalDelivery& instance() {
        static SignalDelivery& delivery = *new SignalDelivery;
        return delivery;
    }

    // Returns the previous function as functionLocked reports it. Fault signals and SIGABRT bypass
    // the pipe. A function, or any console signal while console handlers are active, needs the
    // thread and the trampoline. For example, signal(SIGINT, SIG_IGN) with a console handler
    // registered keeps the trampoline, so the handlers run first and the signal is then ignored.
    // The last branch sets SIG_DFL or SIG_IGN directly.
    SignalFunction setFunction(int signalNumber, SignalFunction function) {
        if (!isValidSignal(signalNumber) || function == SIG_ERR) {
            errno = EINVAL;
            return SIG_ERR;
        }
        std::lock_guard<std::mutex> guard(mutex);
        const SignalFunction previous = functionLocked(signalNumber);
        if (isFaultSignal(signalNumber)) {
            krel_std_internal::FaultTranslator::setUntranslatedAction(signalNumber, function);
        } else if (signalNumber == SIGABRT) {
            setAction(signalNumber, function);
        } else if (isFunction(function) || (consoleActive() && isConsoleSignal(signalNumber))) {
            // On failure nothing in the tables has changed yet.
            if (!startThreadLocked()) {
                errno = ENOMEM;
                return SIG_ERR;
            }
            installTrampolineLocked(signalNumber);
        } else {
            setAction(signalNumber, function);
            trampolineSet[signalNumber] = false;
        }
        // known makes this table, not the disposition saved behind the trampoline, the answer for
        // this signal from now on.
        functions[signalNumber] = function;
        known[signalNumber] = true;
        return previous;
    }

    // An invalid number answers SIG_ERR without setting errno.
    SignalFunction function(int signalNumber) {
        if (!isValidSignal(signalNumber)) {
            return SIG_ERR;
        }
        std::lock_guard<std::mutex> guard(mutex);
        return functionLocked(signalNumber);
    }

    // Runs the function on the calling thread, without the pipe and without the console handlers.
    // The function is chosen under the lock but run after it is released, since a function that
    // calls signal would otherwise lock the non-recursive mutex twice.
    int raiseSignal(int signalNumber) {
        if (!isValidSignal(signalNumber)) {
            errno = EINVAL;
            return -1;
        }
        SignalFunction function;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (known[signalNumber]) {
                function = functions[signalNumber];
            } else if (trampolineSet[signalNumber]) {
                function = savedFunctionLocked(signalNumber);
            } else if (!isDefaultDisposition(signalNumber)) {
                // A disposition the library never set: the runtime's own raise gives it effect.
                return ::raise(signalNumber);
            } else {
                function = SIG_DFL;
            }
        }
        // This case ends the process before any default action, which would otherwise kill it by
        // the signal.
        if (signalNumber == SIGINT && function == SIG_DFL) {
            // The default action of a raised interrupt in the runtime stood in for: the process
            // ends at once with exit code 3.
            _exit(RAISED_INTERRUPT_EXIT_CODE);
        }
        // A fault signal with a known function also arrives here, so raise(SIGSEGV) calls that
        // function directly.
        runFunction(signalNumber, function);
        return 0;
    }

    // A null handler switches the ignoring of Ctrl-C. Adding allows duplicates, and each needs its
    // own removal. Removal takes out the newest equal entry. The dispositions of the console
    // signals change only when consoleActive turns on or off. For example, the first handler added
    // installs the trampoline on all four console signals.
    BOOL setConsoleHandler(PHANDLER_ROUTINE handler, BOOL add) {
        std::lock_guard<std::mutex> guard(mutex);
        const bool wasActive = consoleActive();
        if (handler == nullptr) {
            ignoreCtrlC = add != FALSE;
        } else if (add) {
            if (!startThreadLocked()) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return FALSE;
            }
            try {
                handlers.push_back(handler);
            } catch (std::bad_alloc&) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return FALSE;
            }
        } else {
            auto found = std::find(handlers.rbegin(), handlers.rend(), handler);
            if (found == handlers.rend()) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return FALSE;
            }
            // std::next(found).base() is the forward iterator of the element found by the reverse
            // search.
            handlers.erase(std::next(found).base());
        }
        if (consoleActive() != wasActive) {
            // The thread must be running before the trampoline can be installed, because nothing
            // else drains the pipe.
            if (!startThreadLocked()) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return FALSE;
            }
            for (int signalNumber : CONSOLE_SIGNALS) {
                refreshConsoleSignalLocked(signalNumber);
            }
        }
        return TRUE;
    }

    // The chain is copied under the lock and run outside it, so a handler may add or remove
    // handlers without deadlock and without changing the chain being run.
    BOOL deliverConsoleEvent(DWORD controlType) {
        std::vector<PHANDLER_ROUTINE> chain;
        {
            std::lock_guard<std::mutex> guard(mutex);
            if (controlType == CTRL_C_EVENT && ignoreCtrlC) {
                return TRUE;
            }
            chain.assign(handlers.rbegin(), handlers.rend());
        }
        for (PHANDLER_ROUTINE handler : chain) {
            if (handler(controlType)) {
                return TRUE;
            }
        }
        return FALSE;
    }

    // Atomic because run stores the value on the delivery thread while other threads read it.
    uint64_t deliveryThreadId() const { return threadId.load(); }

    // The delivery thread's loop: one byte per signal taken.
    void run() {
        // Stored before the first read, so a caller can recognise the delivery thread as soon as
        // any signal runs.
        threadId.store(krel_std::Thread::getCurrentThreadId());
        for (;;) {
            unsigned char byte = 0;
            const ssize_t count = ::read(pipeReadEnd, &byte, 1);
            if (count == 1) {
                deliver(byte);
            } else if (count == 0 || errno != EINTR) {
                return;
            }
        }
    }

private:
    // Lets krel_std::Thread run the singleton's loop.
    class DeliveryLoop : public krel_std::Runnable {
    public:
        void run() override { SignalDelivery::instance().run(); }
    };

    // A child made by fork has no delivery thread and must not share the parent's pipe, or
    // the parent would run the child's signals; it gets a pipe of its own, and its thread
    // starts when it next sets a function or console handler.
    SignalDelivery() { pthread_atfork(&lockForFork, &unlockAfterFork, &resetInChild); }

    // Registered as the fork prepare handler: the mutex is held across fork, so the child never
    // copies the tables halfway through an update.
    static void lockForFork() { instance().mutex.lock(); }
    static void unlockAfterFork() { instance().mutex.unlock(); }
    // Only the forking thread exists in the child. The parent's Thread object is dropped without
    // being deleted, and a null pointer makes startThreadLocked start a new thread.
    static void resetInChild() {
        SignalDelivery& delivery = instance();
        delivery.thread = nullptr;
        delivery.threadId.store(0);
        if (delivery.pipeReadEnd >= 0) {
            ::close(delivery.pipeReadEnd);
            ::close(pipeWriteEnd.exchange(-1));
            delivery.pipeReadEnd = -1;
            delivery.openPipeLocked();
        }
        delivery.mutex.unlock();
    }

    // O_CLOEXEC keeps both ends out of executed programs. Only the write end is non-blocking, so
    // the trampoline never waits on a full pipe while the delivery thread still blocks in read.
    bool openPipeLocked() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) {
            return false;
        }
        fcntl(ends[1], F_SETFL, O_NONBLOCK);
        pipeReadEnd = ends[0];
        pipeWriteEnd.store(ends[1]);
        return true;
    }

    // True while any console handler is registered or Ctrl-C is ignored.
    bool consoleActive() const { return !handlers.empty() || ignoreCtrlC; }

    // Checks the library's table first, then the disposition saved behind the trampoline, then the
    // live disposition. A handler installed by other code reports SIG_DFL, because only SIG_IGN is
    // recognised here.
    SignalFunction functionLocked(int signalNumber) const {
        if (known[signalNumber]) {
            return functions[signalNumber];
        }
        if (trampolineSet[signalNumber]) {
            return savedFunctionLocked(signalNumber);
        }
        struct sigaction current;
        if (sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            return SIG_IGN;
        }
        return SIG_DFL;
    }

    // A signal taken for the console handlers only: the disposition found before applies when
    // no handler answers; one that wants the signal's details gets the default action.
    SignalFunction savedFunctionLocked(int signalNumber) const {
        const struct sigaction& previous = saved[signalNumber];
        // An SA_SIGINFO handler takes three arguments and cannot be called as a SignalFunction.
        return (previous.sa_flags & SA_SIGINFO) ? SIG_DFL : previous.sa_handler;
    }

    // Does nothing once a thread exists. The pipe is opened first, and stays open when starting
    // the thread fails so a later call can retry. The Thread is released from its unique_ptr only
    // after start succeeds, so a failed start deletes it, and any exception turns into false.
    bool startThreadLocked() {
        if (thread != nullptr) {
            return true;
        }
        if (pipeReadEnd < 0 && !openPipeLocked()) {
            return false;
        }
        return callSwallowing(
            [&] {
                boost::shared_ptr<krel_std::Runnable> loop(new DeliveryLoop);
                std::unique_ptr<krel_std::Thread> started(
                    new krel_std::Thread(loop, L"KrelStd signal delivery"));
                started->setJoinOnDestruct(false);
                started->start();
                thread = started.release();
                return true;
            },
            [&] { return false; });
    }

    void installTrampolineLocked(int signalNumber) {
        if (!trampolineSet[signalNumber]) {
            // saved is captured only on the first install, so installing again never overwrites
            // the original disposition with the trampoline.
            setAction(signalNumber, trampoline, &saved[signalNumber]);
            trampolineSet[signalNumber] = true;
        }
    }

    // Puts the disposition of a console signal in line with the handlers and its C function.
    void refreshConsoleSignalLocked(int signalNumber) {
        // The trampoline stays while console handling is active or a C function is set. Otherwise
        // the table's function, or else the saved original, is restored. For example, removing the
        // last console handler when SIGTERM was never given a function puts back the SIGTERM
        // disposition found before.
        if (consoleActive() || (known[signalNumber] && isFunction(functions[signalNumber]))) {
            installTrampolineLocked(signalNumber);
        } else if (trampolineSet[signalNumber]) {
            if (known[signalNumber]) {
                setAction(signalNumber, functions[signalNumber]);
            } else {
                sigaction(signalNumber, &saved[signalNumber], nullptr);
            }
            trampolineSet[signalNumber] = false;
        }
    }

    // One signal taken by the delivery thread.
    void deliver(int signalNumber) {
        bool console = false;
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Only this test happens under the lock; the handlers run outside it.
            console = consoleActive() && isConsoleSignal(signalNumber);
        }
        bool handled = false;
        if (console) {
            runGuarded(signalNumber, [&] {
                // If a handler throws, handled stays false and the C function still runs.
                handled = deliverConsoleEvent(controlTypeOf(signalNumber)) != FALSE;
            });
        }
        if (handled) {
            return;
        }
        SignalFunction function = SIG_DFL;
        {
            std::lock_guard<std::mutex> guard(mutex);
            // Read only after the console handlers ran, so a signal call made by a handler already
            // takes effect.
            function =
                known[signalNumber] ? functions[signalNumber] : savedFunctionLocked(signalNumber);
        }
        runGuarded(signalNumber, [&] { runFunction(signalNumber, function); });
    }

    // Static and lock-free; callers pick the function under the lock first.
    static void runFunction(int signalNumber, SignalFunction function) {
        if (function == SIG_IGN) {
            return;
        }
        if (function == SIG_DFL) {
            performDefaultAction(signalNumber);
            return;
        }
        function(signalNumber);
    }

    std::mutex mutex;
    // functions, known, trampolineSet and saved are all indexed by signal number.
    SignalFunction functions[NSIG] = {};
    bool known[NSIG] = {};
    bool trampolineSet[NSIG] = {};
    struct sigaction saved[NSIG] = {};
    // Oldest first; deliverConsoleEvent walks the list backwards.
    std::vector<PHANDLER_ROUTINE> handlers;
    bool ignoreCtrlC = false;
    // Null until the first start, and again in a forked child; never deleted.
    krel_std::Thread* thread = nullptr;
    // run reads this descriptor without the lock.
    int pipeReadEnd = -1;
    std::atomic<uint64_t> threadId{0};
};

} // namespace

SignalFunction signal(int signalNumber, SignalFunction function) {
    return SignalDelivery::instance().setFunction(signalNumber, function);
}

int raise(int signalNumber) {
    return SignalDelivery::instance().raiseSignal(signalNumber);
}

SignalFunction signalFunction(int signalNumber) {
    return SignalDelivery::instance().function(signalNumber);
}

BOOL deliverConsoleControlEvent(DWORD controlType) {
    return SignalDelivery::instance().deliverConsoleEvent(controlType);
}

uint64_t signalDeliveryThreadId() {
    return SignalDelivery::instance().deliveryThreadId();
}

} // namespace krel_platform

// Declared at global scope, like the other Windows entry points; defined here because only this
// file can reach the class in the anonymous namespace.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    return krel_platform::SignalDelivery::instance().setConsoleHandler(handler, add);
}
