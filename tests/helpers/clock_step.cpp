// Measures timed waits of the library while its wall clock is moved, meant to run with the
// wall-clock shift module preloaded (KREL_WALL_CLOCK_SHIFT_FILE names the shift file).
//
// Usage:
//   krel_clock_step wait <milliseconds>
//     Waits that long on an event nobody signals; prints the milliseconds the wait lasted,
//     measured on the monotonic clock. Exits 0 when the wait timed out.
//   krel_clock_step heartbeat <interval ms> <step ms>
//     Connects a connection manager that beats every interval. After a beat it marks traffic
//     and at once steps the wall clock by the step (positive: forward); it prints the
//     milliseconds from the mark to the next beat. Exits 0 when that beat came within 30 s.
// Exits 1 when the measurement failed, 2 on bad arguments.
#include <boost/shared_ptr.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "connection/ConnectionManager.h"
#include "connection/IConnectionImplementer.h"
#include "connection/ISendHeartBeat.h"
#include "exception/KrelObjectNotFoundException.h"
#include "thread/Concurrency.h"
#include "thread/Event.h"

namespace {

typedef std::chrono::steady_clock Clock;

long long millisecondsSince(Clock::time_point start, Clock::time_point end = Clock::now()) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count();
}

void stepWallClock(long long milliseconds) {
    const char* path = std::getenv("KREL_WALL_CLOCK_SHIFT_FILE");
    std::ofstream(path != nullptr ? path : "/dev/null", std::ios::trunc) << milliseconds;
}

int measureWait(long milliseconds) {
    krel_std::Event event(false, false);
    const Clock::time_point start = Clock::now();
    const int result = krel_std::Concurrency::waitForSingleObject(event, milliseconds);
    std::cout << millisecondsSince(start) << std::endl;
    return result == -1 ? 0 : 1;
}

// One service that always connects.
class AlwaysConnects : public krel_std::IConnectionImplementer {
public:
    std::wstring toString() override { return L"AlwaysConnects"; }
    std::wstring useServiceConnectionInfo(int index) override {
        if (index > 0) {
            throw krel_std::KrelObjectNotFoundException(L"No such service.");
        }
        return L"host";
    }
    void establishConnection() override {}
    void disconnectConnection() override {}
};

// Keeps the monotonic time of every beat.
class BeatTimes : public krel_std::ISendHeartBeat {
public:
    std::wstring toString() override { return L"BeatTimes"; }
    void sendHeartBeat() override {
        std::lock_guard<std::mutex> guard(mutex);
        beats.push_back(Clock::now());
        beaten.notify_all();
    }

    // The first beat after the time, waiting for it at most 30 s; false when none came.
    bool firstAfter(Clock::time_point after, Clock::time_point& beat) {
        std::unique_lock<std::mutex> guard(mutex);
        return beaten.wait_for(guard, std::chrono::seconds(30), [&] {
            for (const Clock::time_point& time : beats) {
                if (time > after) {
                    beat = time;
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex mutex;
    std::condition_variable beaten;
    std::vector<Clock::time_point> beats;
};

// Traffic is marked half an interval after a beat, so that the recovery thread wakes about half
// an interval after the mark: a beat then would come before the line was quiet for an interval.
int measureHeartBeat(int interval, long long step) {
    const boost::shared_ptr<AlwaysConnects> implementer(new AlwaysConnects);
    const boost::shared_ptr<BeatTimes> beats(new BeatTimes);
    krel_std::ConnectionManager manager(L"clock step", implementer);
    manager.setHeartBeatSender(beats);
    manager.setHeartBeatInterval(interval);
    manager.connect();
    manager.setHeartBeatEnabled(true);
    Clock::time_point beat;
    if (!beats->firstAfter(Clock::now(), beat)) {
        return 1;
    }
    std::this_thread::sleep_until(beat + std::chrono::milliseconds(interval / 2));
    const Clock::time_point mark = Clock::now();
    manager.setLastOperationTime();
    stepWallClock(step);
    const bool beaten = beats->firstAfter(mark, beat);
    manager.shutdown();
    if (!beaten) {
        return 1;
    }
    std::cout << millisecondsSince(mark, beat) << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 2 && arguments[0] == "wait") {
        return measureWait(std::stol(arguments[1]));
    }
    if (arguments.size() == 3 && arguments[0] == "heartbeat") {
        return measureHeartBeat(std::stoi(arguments[1]), std::stoll(arguments[2]));
    }
    return 2;
}
