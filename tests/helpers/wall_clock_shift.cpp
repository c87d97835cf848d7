// A preloaded module that moves the wall clock of the process it is loaded into: clock_gettime
// of CLOCK_REALTIME (and its coarse form), gettimeofday and time answer the real wall-clock time
// plus the milliseconds written in the file that KREL_WALL_CLOCK_SHIFT_FILE names. The file is
// read on every call, so a process can step its own wall clock by rewriting it; without the
// variable or the file the shift is 0. The monotonic clocks are left alone.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

long long readShiftMilliseconds() {
    const char* path = std::getenv("KREL_WALL_CLOCK_SHIFT_FILE");
    if (path == nullptr) {
        return 0;
    }
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return 0;
    }
    char text[32] = {};
    const ssize_t length = read(descriptor, text, sizeof(text) - 1);
    close(descriptor);
    return length > 0 ? std::strtoll(text, nullptr, 10) : 0;
}

int realClockGettime(clockid_t clock, timespec* time) {
    return static_cast<int>(syscall(SYS_clock_gettime, clock, time));
}

void shift(timespec* time) {
    const long long shiftMs = readShiftMilliseconds();
    long long nanoseconds = time->tv_nsec + (shiftMs % 1000) * 1000000LL;
    time_t seconds = time->tv_sec + static_cast<time_t>(shiftMs / 1000);
    if (nanoseconds < 0) {
        nanoseconds += 1000000000LL;
        --seconds;
    } else if (nanoseconds >= 1000000000LL) {
        nanoseconds -= 1000000000LL;
        ++seconds;
    }
    time->tv_sec = seconds;
    time->tv_nsec = static_cast<long>(nanoseconds);
}

int shiftedWallClock(timespec* time) {
    const int result = realClockGettime(CLOCK_REALTIME, time);
    if (result == 0) {
        shift(time);
    }
    return result;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int clock_gettime(clockid_t clock, timespec* time) noexcept {
    const int saved = errno;
    const int result = clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE
                           ? shiftedWallClock(time)
                           : realClockGettime(clock, time);
    if (result == 0) {
        errno = saved;
    }
    return result;
}

__attribute__((visibility("default"))) int gettimeofday(timeval* time, void*) noexcept {
    timespec now{};
    const int result = shiftedWallClock(&now);
    time->tv_sec = now.tv_sec;
    time->tv_usec = now.tv_nsec / 1000;
    return result;
}

__attribute__((visibility("default"))) time_t time(time_t* answer) noexcept {
    timespec now{};
    shiftedWallClock(&now);
    if (answer != nullptr) {
        *answer = now.tv_sec;
    }
    return now.tv_sec;
}
}
