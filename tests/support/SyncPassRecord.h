// Records the files and directories each sync pass makes durable, so that a test can tell what
// a save or an import flushed to the disk.
#pragma once

#include <string>
#include <vector>

#include "platform/SyncPass.h"

namespace krel_test {

// Records from start() until stop() (or its end) what each sync pass made durable, in order.
class SyncPassRecord {
public:
    SyncPassRecord() = default;
    SyncPassRecord(const SyncPassRecord&) = delete;
    SyncPassRecord& operator=(const SyncPassRecord&) = delete;
    ~SyncPassRecord() { stop(); }

    void start() {
        krel_platform::SyncPass::setObserver([this](const std::vector<std::string>& synced,
                                                    const std::vector<std::string>& folders) {
            files.insert(files.end(), synced.begin(), synced.end());
            directories.insert(directories.end(), folders.begin(), folders.end());
        });
    }

    void stop() { krel_platform::SyncPass::setObserver(krel_platform::SyncPass::Observer()); }

    std::vector<std::string> files;
    std::vector<std::string> directories;
};

} // namespace krel_test
