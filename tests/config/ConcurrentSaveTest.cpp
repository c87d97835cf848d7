// Several processes saving one configuration file while another reads it without a lock.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "ConfigTestSupport.h"
#include "support/HelperProcess.h"

namespace {

// Eight savers of 16000 saves each make 128000 saves racing the one reader.
const int SAVERS = 8;
const int SAVES_PER_PROCESS = 16000;
// Far beyond what the savers of a passing test need, even on a loaded machine.
constexpr std::chrono::seconds SAVERS_PATIENCE{100};

// The file as krel_config_saver writes it for one value.
std::string contentFor(const std::string& value) {
    // The 2000-character filler makes each save large. The value is written twice, near the start
    // and after [end], so a file mixing two saves holds two different values.
    return "filler=" + std::string(2000, 'x') + "\r\nfirst=" + value +
           "\r\n[end]\r\nlast=" + value + "\r\n";
}

// The value of a whole file, or "" for a missing, empty or torn one.
std::string valueOf(const std::string& content) {
    const std::string head = "filler=" + std::string(2000, 'x') + "\r\nfirst=";
    if (content.compare(0, head.size(), head) != 0) {
        return "";
    }
    // The value runs to the first CR LF after the head. Rebuilding the whole file from it and
    // comparing catches a torn or mixed file, and an empty value also counts as broken.
    const size_t end = content.find("\r\n", head.size());
    const std::string value =
        content.substr(head.size(), end == std::string::npos ? 0 : end - head.size());
    return !value.empty() && content == contentFor(value) ? value : "";
}

class ConcurrentSaveTest : public config_test::TempDirectoryTest {
protected:
    // Starts one saver with its output in saver-<id>.log.
    std::unique_ptr<krel_test::HelperProcess> startSaver(int id) const {
        krel_test::HelperOptions options;
        // Each saver writes its own log, which failedValues reads after all savers have finished.
        options.outputFile = native("logs/saver-" + std::to_string(id) + ".log").string();
        auto saver = std::make_unique<krel_test::HelperProcess>(
            std::vector<std::string>{krel_test::helperPath("krel_config_saver"),
                                     native("shared.cfg").string(), std::to_string(id),
                                     std::to_string(SAVES_PER_PROCESS)},
            options);
        EXPECT_TRUE(saver->started());
        return saver;
    }

    // The values whose saves reported a failure, from every saver's log; false when a log
    // does not end in "done".
    bool failedValues(std::set<std::string>& failed) const {
        for (int id = 0; id < SAVERS; ++id) {
            std::istringstream lines(readBytes("logs/saver-" + std::to_string(id) + ".log"));
            std::string word;
            std::string value;
            bool done = false;
            while (lines >> word) {
                // done is overwritten with each word, so it stays true only when the log's last
                // word is done. A failed word is followed by the value of that save.
                done = word == "done";
                if (word == "failed" && lines >> value) {
                    failed.insert(value);
                }
            }
            if (!done) {
                return false;
            }
        }
        return true;
    }
};

} // namespace

TEST_F(ConcurrentSaveTest, UnlockedReaderSeesOnlyWholeFilesAndFailedSavesReplaceNothing) {
    // The test is skipped rather than failed when the helper program is not executable.
    if (access(krel_test::helperPath("krel_config_saver").c_str(), X_OK) != 0) {
        GTEST_SKIP() << "helper program not built";
    }
    std::filesystem::create_directory(native("logs"));
    // A whole file exists before the reader starts, so any empty or missing read counts as a real
    // fault.
    writeBytes("shared.cfg", contentFor("initial"));

    std::atomic<bool> saving(true);
    std::atomic<int> reads(0);
    std::atomic<int> broken(0);
    std::set<std::string> seen;
    // seen is touched only by the reader thread until the join, so it needs no lock.
    std::thread reader([&] {
        while (saving) {
            std::ifstream in(native("shared.cfg"), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
            const std::string value = valueOf(content);
            if (value.empty()) {
                ++broken;
            } else {
                seen.insert(value);
            }
            ++reads;
        }
    });
    std::vector<std::unique_ptr<krel_test::HelperProcess>> savers;
    for (int id = 0; id < SAVERS; ++id) {
        savers.push_back(startSaver(id));
    }
    for (auto& saver : savers) {
        EXPECT_EQ(saver->finish(SAVERS_PATIENCE), 0);
    }
    // Saving stops only after every saver has finished, so the reader covers the whole run.
    saving = false;
    reader.join();

    std::set<std::string> failed;
    ASSERT_TRUE(failedValues(failed));
    EXPECT_GT(reads, 0);
    EXPECT_EQ(broken, 0) << "reads of a missing, empty or torn file";
    // Not every save may fail.
    EXPECT_LT(failed.size(), static_cast<size_t>(SAVERS * SAVES_PER_PROCESS));
    const std::string last = valueOf(readBytes("shared.cfg"));
    EXPECT_FALSE(last.empty());
    // The final file's value joins the seen set, so a failed value left on disk is also caught.
    seen.insert(last);
    for (const std::string& value : failed) {
        EXPECT_EQ(seen.count(value), 0u) << "a failed save replaced the file: " << value;
    }
    // The directory must hold only shared.cfg and logs, two entries, so no temporary file of any
    // save remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root),
                            std::filesystem::directory_iterator()),
              2)
        << "temporary files left behind";
}
