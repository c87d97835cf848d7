/*
 * Reads the service's rotated ring files, Soak<index>.log, in numeric index order and checks each
 * SOAK line against how many lines each (instance, thread) logged. Each line is either skipped,
 * counted as other, torn, unexpected or duplicate, or kept under its rank. The rank is the line's
 * place in its thread's sequence over all instances. `judge` then finds breaks in rank order
 * inside a file, gaps where one file's lines meet the next index's, and, when not live, whether
 * each thread's last line from the highest instance survived. In live mode the service may still
 * be writing.
 */
#include "RingCheck.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <tuple>

#include "SoakSupport.h"

namespace krel_soak {
namespace {

void note(RingFigures& figures, const std::string& text) {
    // Only the first 8 examples are noted; the counters keep counting past them.
    if (figures.examples.size() < 8) {
        figures.examples.push_back(text);
    }
}

class RingReader {
public:
    RingReader(const LoggedLines& logged, bool live, RingFigures& figures)
        : logged(logged), live(live), figures(figures) {
        for (const auto& entry : logged) {
            figures.logged += entry.second;
        }
    }

    void readFile(const std::filesystem::path& path, unsigned long index) {
        const size_t file = names.size();
        names.push_back(path.filename().string());
        indexes.push_back(index);
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(path, error);
        // A size that cannot be read counts as 0.
        figures.largestFile = std::max<unsigned long>(figures.largestFile, error ? 0 : size);
        std::ifstream in(path, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            // While the service writes, the end of the file may be part of a line.
            if (!live || !in.eof()) {
                readLine(line, file);
            }
        }
    }

    // Judges each thread's lines file by file, and whether its newest line was kept.
    void judge() {
        for (const auto& entry : byFile) {
            const std::vector<unsigned long>& ranks = entry.second;
            for (size_t i = 1; i < ranks.size(); ++i) {
                // Ranks 5, 6, 8 give one split (8 follows 6), and so does a rank that goes
                // backwards.
                if (ranks[i] != ranks[i - 1] + 1) {
                    ++figures.splitRuns;
                    note(figures, names[entry.first.first] + ", thread " +
                                      std::to_string(entry.first.second) + ": number " +
                                      std::to_string(ranks[i]) + " follows " +
                                      std::to_string(ranks[i - 1]));
                }
            }
        }
        judgeBoundaries();
        if (live) {
            return;
        }
        // The highest instance in `logged`. For a thread it never logged, lastOf gives 0 and the
        // rank is 0, so the thread is not checked.
        const unsigned last = logged.empty() ? 0 : logged.rbegin()->first.first;
        for (unsigned thread = 0; thread < static_cast<unsigned>(kLogThreads); ++thread) {
            const unsigned long newest = rankOf(last, thread, lastOf(last, thread));
            // A rank combined with the thread shifted into the top bits, as `keep` stores it.
            if (newest != 0 && kept.count(newest + (static_cast<uint64_t>(thread) << 48)) == 0) {
                ++figures.newestMissing;
                note(figures, "thread " + std::to_string(thread) + ": its last line is not kept");
            }
        }
    }

private:
    // A thread's lines in the file of index i and in that of index i + 1, when the latter's are
    // newer, must meet without a gap.
    void judgeBoundaries() {
        for (size_t older = 0; older < names.size(); ++older) {
            for (size_t newer = 0; newer < names.size(); ++newer) {
                // Files are paired by index, not by their place in `names`, so a missing index
                // leaves its neighbours unpaired.
                if (indexes[newer] == indexes[older] + 1) {
                    judgeBoundary(older, newer);
                }
            }
        }
    }

    void judgeBoundary(size_t older, size_t newer) {
        for (unsigned thread = 0; thread < static_cast<unsigned>(kLogThreads); ++thread) {
            const auto before = byFile.find({older, thread});
            const auto after = byFile.find({newer, thread});
            if (before == byFile.end() || after == byFile.end() ||
                after->second.front() <= before->second.back() ||
                after->second.front() == before->second.back() + 1) {
                continue;
            }
            ++figures.gapsBetweenFiles;
            note(figures, names[older] + " -> " + names[newer] + ", thread " +
                              std::to_string(thread) + ": number " +
                              std::to_string(after->second.front()) + " follows " +
                              std::to_string(before->second.back()));
        }
    }

    void readLine(std::string& line, size_t file) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t text = line.find_first_not_of(' ');
        // Blank lines and VERSION INFO lines are neither counted nor judged.
        if (text == std::string::npos || line.compare(text, 14, "VERSION INFO: ") == 0) {
            return;
        }
        const size_t at = line.find("SOAK");
        // A line with " END" but no SOAK goes on to be counted as torn.
        if (at == std::string::npos && line.find(" END") == std::string::npos) {
            ++figures.otherLines;
            return;
        }
        unsigned instance = 0, thread = 0;
        unsigned long number = 0;
        if (at == std::string::npos ||
            std::sscanf(line.c_str() + at, "SOAK i=%u t=%u n=%lu x=", &instance, &thread,
                        &number) != 3 ||
            line.compare(at, std::string::npos, soakMessage(instance, thread, number)) != 0) {
            ++figures.torn;
            note(figures, "torn line in " + names[file] + ": " + line.substr(0, 160));
            return;
        }
        keep(instance, thread, number, file);
    }

    void keep(unsigned instance, unsigned thread, unsigned long number, size_t file) {
        // An instance with no logged count while live is still writing, so its numbers have no
        // upper bound yet.
        const bool running = live && logged.count({instance, thread}) == 0;
        if (thread >= static_cast<unsigned>(kLogThreads) || number == 0 ||
            (!running && number > lastOf(instance, thread))) {
            ++figures.unexpected;
            note(figures, "line never logged in " + names[file] + ": " +
                              soakMessage(instance, thread, number).substr(0, 40));
            return;
        }
        // Duplicates are found by (instance, thread, number), across all files.
        if (!seen.insert(std::make_tuple(instance, thread, number)).second) {
            ++figures.duplicates;
            note(figures, "line kept twice, the second time in " + names[file] + ": " +
                              soakMessage(instance, thread, number).substr(0, 40));
            return;
        }
        ++figures.kept;
        figures.instances.insert(instance);
        unsigned long& highest = figures.highest[{instance, thread}];
        highest = std::max(highest, number);
        const unsigned long rank = rankOf(instance, thread, number);
        byFile[{file, thread}].push_back(rank);
        kept.insert(rank + (static_cast<uint64_t>(thread) << 48));
    }

    unsigned long lastOf(unsigned instance, unsigned thread) const {
        const auto found = logged.find({instance, thread});
        return found == logged.end() ? 0 : found->second;
    }

    // The place of the line in its thread's sequence over all instances, from 1.
    unsigned long rankOf(unsigned instance, unsigned thread, unsigned long number) const {
        unsigned long before = 0;
        for (const auto& entry : logged) {
            if (entry.first.first < instance && entry.first.second == thread) {
                before += entry.second;
            }
        }
        return number == 0 ? 0 : before + number;
    }

    const LoggedLines& logged;
    const bool live;
    RingFigures& figures;
    std::vector<std::string> names;
    std::vector<unsigned long> indexes;
    std::set<std::tuple<unsigned, unsigned, unsigned long>> seen;
    // (file, thread) -> the ranks of the thread's lines in the file, in the file's order.
    std::map<std::pair<size_t, unsigned>, std::vector<unsigned long>> byFile;
    // Every kept rank, with its thread in the top bits.
    std::set<uint64_t> kept;
};

} // namespace

RingFigures checkRing(const std::string& directory, const LoggedLines& logged, bool live) {
    RingFigures figures;
    RingReader reader(logged, live, figures);
    const std::regex ringFile("Soak([0-9]+)\\.log");
    std::map<unsigned long, std::filesystem::path> files;
    std::error_code error;
    // A missing or unreadable directory leaves the loop empty, and the figures show 0 files.
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        std::smatch index;
        if (std::regex_match(name, index, ringFile)) {
            // The map orders files by numeric index, so Soak10 is read after Soak9.
            files[std::stoul(index[1])] = entry.path();
        }
    }
    for (const auto& file : files) {
        reader.readFile(file.second, file.first);
    }
    figures.files = static_cast<unsigned>(files.size());
    reader.judge();
    return figures;
}

} // namespace krel_soak
