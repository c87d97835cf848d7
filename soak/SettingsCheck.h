// The check that the log settings in force follow the driver's edits of Soak.cfg.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace krel_soak {

// A threshold and the ring's size (bytes) and file count, as written or as in force.
struct LogSettingsSeen {
    std::string threshold;
    unsigned long size = 0;
    unsigned long files = 0;

    bool operator==(const LogSettingsSeen& other) const {
        return threshold == other.threshold && size == other.size && files == other.files;
    }
    std::string text() const;
};

// Each edit that stayed the newest for at least `settleMs` while one service instance watched
// the file from before it to after it must be seen in force by that instance at some moment
// between the edit and the next one (or `settleMs` after its window, for a late report).
class SettingsCheck {
public:
    explicit SettingsCheck(int64_t settleMs) : settleMs(settleMs) {}

    void edited(int64_t ms, const LogSettingsSeen& settings);
    // What instance `instance` reported in force at `ms`; its first report opens its watch.
    void inForce(unsigned instance, int64_t ms, const LogSettingsSeen& settings);
    // The instance was asked to stop (or found dead) at `ms`: its watch ends there.
    void watchEnded(unsigned instance, int64_t ms);

    // The edits judged and those not seen in force, each described in `faults`.
    unsigned long judged() const { return judgedEdits; }
    unsigned long judge(std::vector<std::string>& faults);
    // The longest time from an edit to its settings seen in force.
    int64_t slowest() const { return slowestMs; }

private:
    struct Edit {
        int64_t ms;
        LogSettingsSeen settings;
    };
    struct Watch {
        int64_t from = 0;
        int64_t to = INT64_MAX;
        // Time -> the settings reported then.
        std::map<int64_t, LogSettingsSeen> reports;
    };

    // Whether the watch saw the settings between `from` and `to`; the time it first saw them.
    static bool seenBetween(const Watch& watch, const LogSettingsSeen& settings, int64_t from,
                            int64_t to, int64_t& at);

    const int64_t settleMs;
    std::vector<Edit> edits;
    std::map<unsigned, Watch> watches;
    unsigned long judgedEdits = 0;
    int64_t slowestMs = 0;
};

} // namespace krel_soak
