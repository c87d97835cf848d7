// The check that the service's preference listener heard every change it had time to hear.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace krel_soak {

// The listener may hear changes that follow each other closely as one (the newest), so a value
// is only required when it stayed its key's value for longer than the listener takes: twice the
// slowest time the listening instance took to hear any value, and at least `leastMs`. A value
// put while an instance listened, and replaced before it stopped listening, must then be heard
// by it.
class PreferenceCheck {
public:
    explicit PreferenceCheck(int64_t leastMs) : leastMs(leastMs) {}

    void put(const std::string& key, long value, int64_t ms);
    void listening(unsigned instance, int64_t ms);
    // The instance was asked to stop (or found dead) at `ms`.
    void listeningEnded(unsigned instance, int64_t ms);
    void heard(unsigned instance, const std::string& key, long value, int64_t ms);

    // The values not heard, each described in `faults` (the first few).
    unsigned long judge(std::vector<std::string>& faults);
    unsigned long judged() const { return judgedValues; }
    // The slowest time from a put to the listener hearing it, as the last judge found it.
    int64_t slowest() const;

private:
    struct Listener {
        int64_t from = 0;
        int64_t to = INT64_MAX;
        int64_t slowestMs = 0;
        // (key, value) -> when it was heard.
        std::map<std::pair<std::string, long>, int64_t> heard;
    };
    struct Put {
        long value;
        int64_t ms;
    };

    // Finds the listener's slowest time from a put to hearing it.
    void measure(Listener& listener) const;

    const int64_t leastMs;
    // Key -> its values in the order put.
    std::map<std::string, std::vector<Put>> puts;
    std::map<std::pair<std::string, long>, int64_t> putAt;
    std::map<unsigned, Listener> listeners;
    unsigned long judgedValues = 0;
};

} // namespace krel_soak
