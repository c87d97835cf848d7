#include "platform/UserNotice.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <set>
#include <unistd.h>

#include "platform/Utf16.h"

namespace {

// The texts said so far; lives for the process, so a thread still running at exit never meets
// a destroyed set.
struct SaidTexts {
    std::mutex mutex;
    std::set<std::wstring> texts;
};

SaidTexts& said() {
    static SaidTexts& instance = *new SaidTexts;
    return instance;
}

// Whether the text is new; it is then remembered.
bool firstTime(const std::wstring& text) {
    SaidTexts& s = said();
    std::lock_guard<std::mutex> guard(s.mutex);
    return s.texts.insert(text).second;
}

bool isPending(int signal) {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
}

// How long a standard error that takes no bytes (a pipe nobody empties) may hold up the
// caller, who may hold the log's locks, before the line is dropped.
const int READY_WAIT_MS = 1000;

bool readyForWriting() {
    pollfd descriptor{STDERR_FILENO, POLLOUT, 0};
    int ready = 0;
    while ((ready = poll(&descriptor, 1, READY_WAIT_MS)) < 0 && errno == EINTR) {
    }
    return ready == 1 && (descriptor.revents & POLLOUT) != 0;
}

// Writes all the bytes to the standard error; false on the first failure, or when the
// standard error stays full.
bool writeAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        if (!readyForWriting()) {
            return false;
        }
        const ssize_t written = ::write(STDERR_FILENO, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// A pipe without a reader raises SIGPIPE in the writing thread: it is held back during the
// write, and one that the write raised is taken off again, so only the line is lost.
void writeWithoutSigpipe(const std::string& bytes) {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &blocked, &previous) != 0) {
        return;
    }
    const bool pendingBefore = isPending(SIGPIPE);
    const int savedErrno = errno;
    if (!writeAll(bytes) && errno == EPIPE && !pendingBefore) {
        const timespec none{0, 0};
        while (sigtimedwait(&blocked, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    errno = savedErrno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

} // namespace

namespace krel_platform {

void sayToUser(const std::wstring& text) {
    try {
        if (firstTime(text)) {
            writeWithoutSigpipe("KrelStd: " + wideToUtf8(text) + "\n");
        }
    } catch (...) {
        // Memory ran out while building the line: the line is lost, the caller goes on.
    }
}

} // namespace krel_platform
