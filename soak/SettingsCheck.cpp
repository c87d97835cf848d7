/*
 * Stores the driver's edits and each instance's reports of the settings in force, then judges them
 * once all are recorded. edited and inForce only record, watchEnded trims a watch's end, and judge
 * walks consecutive edits. judge checks each edit that stayed newest for at least settleMs against
 * every instance whose watch covers it, counting misses and the slowest time to take effect.
 */
#include "SettingsCheck.h"

#include <algorithm>
#include <iterator>

namespace krel_soak {

std::string LogSettingsSeen::text() const {
    return threshold + "/" + std::to_string(size) + "/" + std::to_string(files);
}

void SettingsCheck::edited(int64_t ms, const LogSettingsSeen& settings) {
    edits.push_back({ms, settings});
}

void SettingsCheck::inForce(unsigned instance, int64_t ms, const LogSettingsSeen& settings) {
    // The first report for an instance creates its watch; a second report at the same ms replaces
    // the first.
    Watch& watch = watches[instance];
    if (watch.reports.empty()) {
        watch.from = ms;
    }
    watch.reports[ms] = settings;
}

void SettingsCheck::watchEnded(unsigned instance, int64_t ms) {
    const auto found = watches.find(instance);
    if (found != watches.end()) {
        // Taking the minimum keeps the earliest end if the watch is ended more than once.
        found->second.to = std::min(found->second.to, ms);
    }
}

bool SettingsCheck::seenBetween(const Watch& watch, const LogSettingsSeen& settings, int64_t from,
                                int64_t to, int64_t& at) {
    // The report in force at `from` is the last one at or before it. With reports at 100 and 300
    // and from = 250, upper_bound finds 300, its predecessor 100 matches, and `at` is 250 with no
    // delay.
    auto report = watch.reports.upper_bound(from);
    if (report != watch.reports.begin() && std::prev(report)->second == settings) {
        at = from;
        return true;
    }
    for (; report != watch.reports.end() && report->first <= to; ++report) {
        if (report->second == settings) {
            at = report->first;
            return true;
        }
    }
    return false;
}

unsigned long SettingsCheck::judge(std::vector<std::string>& faults) {
    unsigned long missed = 0;
    judgedEdits = 0;
    // The newest edit has no successor, so it is never judged.
    for (size_t i = 0; i + 1 < edits.size(); ++i) {
        const Edit& edit = edits[i];
        const int64_t next = edits[i + 1].ms;
        if (next - edit.ms < settleMs) {
            continue;
        }
        for (const auto& entry : watches) {
            const Watch& watch = entry.second;
            if (watch.from > edit.ms || watch.to < next) {
                continue;
            }
            ++judgedEdits;
            int64_t at = 0;
            // The window reaches settleMs past the next edit, which allows for a late report.
            if (seenBetween(watch, edit.settings, edit.ms, next + settleMs, at)) {
                slowestMs = std::max(slowestMs, at - edit.ms);
            } else {
                ++missed;
                faults.push_back("instance " + std::to_string(entry.first) + " never had " +
                                 edit.settings.text() + " in force, written " +
                                 std::to_string(next - edit.ms) + " ms before the next edit");
            }
        }
    }
    return missed;
}

} // namespace krel_soak
