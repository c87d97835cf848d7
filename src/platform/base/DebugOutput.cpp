#include "platform/DebugOutput.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileReplacement.h"
#include "platform/UserNotice.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/base/DebugOutputForTesting.h"

namespace {

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the opened file, found at path, may take the output: one of another account (neither
// the caller nor the owner of its directory) in a directory that others may write could have
// been put there by any of them to read what the program tells its debugger, as a link could.
bool mayTakeOutput(int descriptor, const std::string& path) {
    struct stat file {};
    if (fstat(descriptor, &file) != 0) {
        return false;
    }
    if (file.st_uid == geteuid()) {
        return true;
    }
    struct stat directory {};
    if (stat(directoryOf(path).c_str(), &directory) != 0) {
        return false;
    }
    return directory.st_uid == file.st_uid || (directory.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The file at the path opened for appending, following only the links that a writer may
// follow, or -1. Opened without blocking and kept so: a FIFO without a reader is refused at
// once, and a full one drops what does not fit instead of stopping the program.
int openForAppending(const char* path) {
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK;
    std::string openPath;
    if (!krel_platform::resolveForOpen(path, flags, openPath)) {
        return -1;
    }
    const int descriptor = open(openPath.c_str(), flags, 0666);
    if (descriptor >= 0 && !mayTakeOutput(descriptor, openPath)) {
        close(descriptor);
        errno = EACCES;
        return -1;
    }
    return descriptor;
}

// Writes the bytes as far as the descriptor takes them at once. A reader that went away gives
// EPIPE here, not SIGPIPE to the program: the signal is blocked for the write and, when the
// write raised it, taken again.
void writeAvailable(int descriptor, const std::string& bytes) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t pendingBefore;
    sigpending(&pendingBefore);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t written = write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        done += static_cast<size_t>(written);
    }
    sigset_t pendingAfter;
    sigpending(&pendingAfter);
    if (!sigismember(&pendingBefore, SIGPIPE) && sigismember(&pendingAfter, SIGPIPE)) {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// A sink file that could not be opened is said to the user, who would otherwise wait for a
// debugger output that never comes.
void sayUnopened(const char* target, int error) {
    krel_platform::sayToUser(krel_platform::utf8ToWide(std::string("KREL_DEBUG_OUTPUT=") + target +
                                                       ": " + std::strerror(error) +
                                                       "; the debugger output goes nowhere"));
}

// The sink is chosen once, from KREL_DEBUG_OUTPUT, and lives for the whole process so that
// output from threads still running at exit never meets a destroyed object.
struct DebugSink {
    std::mutex mutex;
    int descriptor = -1;
    krel_platform::DebugOutputHook hook;
    // Whether there is a descriptor or a hook; written under the mutex, read without it.
    std::atomic<bool> heard{false};

    DebugSink() {
        const char* target = std::getenv("KREL_DEBUG_OUTPUT");
        if (target == nullptr || *target == '\0') {
            return;
        }
        if (std::string(target) == "stderr") {
            descriptor = STDERR_FILENO;
        } else {
            descriptor = openForAppending(target);
            if (descriptor < 0) {
                sayUnopened(target, errno);
            }
        }
        heard = descriptor >= 0;
    }

    void write(const std::wstring& text) {
        std::lock_guard<std::mutex> guard(mutex);
        if (hook) {
            hook(text);
        }
        if (descriptor >= 0) {
            writeAvailable(descriptor, krel_platform::wideToUtf8(text));
        }
    }
};

DebugSink& sink() {
    static DebugSink& instance = *new DebugSink;
    return instance;
}

} // namespace

namespace krel_platform {

void setDebugOutputHookForTesting(DebugOutputHook hook) {
    DebugSink& s = sink();
    std::lock_guard<std::mutex> guard(s.mutex);
    s.hook = std::move(hook);
    s.heard = s.descriptor >= 0 || static_cast<bool>(s.hook);
}

bool isDebugOutputHeard() {
    return sink().heard.load();
}

} // namespace krel_platform

void OutputDebugStringW(LPCWSTR text) {
    if (text != nullptr) {
        sink().write(text);
    }
}

void OutputDebugStringA(LPCSTR text) {
    if (text != nullptr) {
        sink().write(krel_platform::utf8ToWide(text));
    }
}
