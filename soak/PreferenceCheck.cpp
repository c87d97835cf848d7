/*
 * Collects what the writer put, when each service instance listened, and what it heard, then
 * `judge` decides which values each instance was bound to hear. The recording calls come first
 * (`put`, `listening`, `listeningEnded`, `heard`), in any mix. After them, `judge` measures each
 * listener's slowest hearing and then walks each key's values in put order. `slowest` only
 * reflects the figures left by the last `judge`.
 */
#include "PreferenceCheck.h"

#include <algorithm>

namespace krel_soak {

void PreferenceCheck::put(const std::string& key, long value, int64_t ms) {
    puts[key].push_back({value, ms});
    // A (key, value) put again overwrites its time here, while `puts` keeps both entries.
    putAt[{key, value}] = ms;
}

void PreferenceCheck::listening(unsigned instance, int64_t ms) {
    listeners[instance].from = ms;
}

void PreferenceCheck::listeningEnded(unsigned instance, int64_t ms) {
    Listener& listener = listeners[instance];
    // The earliest end wins, so an instance both asked to stop and later found dead ends at the
    // request.
    listener.to = std::min(listener.to, ms);
}

void PreferenceCheck::heard(unsigned instance, const std::string& key, long value, int64_t ms) {
    // emplace keeps only the first hearing of a (key, value); later hearings of it change nothing.
    listeners[instance].heard.emplace(std::make_pair(key, value), ms);
}

void PreferenceCheck::measure(Listener& listener) const {
    listener.slowestMs = 0;
    for (const auto& heard : listener.heard) {
        const auto put = putAt.find(heard.first);
        // A value heard but never put adds nothing to the slowest time.
        if (put != putAt.end()) {
            listener.slowestMs = std::max(listener.slowestMs, heard.second - put->second);
        }
    }
}

int64_t PreferenceCheck::slowest() const {
    int64_t slowestMs = 0;
    for (const auto& entry : listeners) {
        slowestMs = std::max(slowestMs, entry.second.slowestMs);
    }
    return slowestMs;
}

unsigned long PreferenceCheck::judge(std::vector<std::string>& faults) {
    unsigned long missed = 0;
    judgedValues = 0;
    for (auto& entry : listeners) {
        Listener& listener = entry.second;
        measure(listener);
        // With `leastMs` 200, a slowest hearing of 80 ms needs 200 ms, and one of 150 ms needs 300
        // ms.
        const int64_t needed = std::max(leastMs, 2 * listener.slowestMs);
        for (const auto& key : puts) {
            const std::vector<Put>& values = key.second;
            // A key's last value has no replacement time, so it is never judged.
            for (size_t i = 0; i + 1 < values.size(); ++i) {
                const Put& value = values[i];
                const int64_t replaced = values[i + 1].ms;
                if (value.ms < listener.from || replaced > listener.to ||
                    replaced - value.ms < needed) {
                    continue;
                }
                ++judgedValues;
                // A hearing at any time counts, even one after the value was replaced.
                if (listener.heard.count({key.first, value.value}) == 0) {
                    ++missed;
                    faults.push_back("instance " + std::to_string(entry.first) + " never heard " +
                                     key.first + "=" + std::to_string(value.value) +
                                     ", its value for " + std::to_string(replaced - value.ms) +
                                     " ms");
                }
            }
        }
    }
    return missed;
}

} // namespace krel_soak
