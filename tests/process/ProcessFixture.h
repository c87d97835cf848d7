// Starts the helper program tests/helpers/process_child.cpp as a krel_std::Process.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <unistd.h>

#include "file/File.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinSync.h"
#include "process/Process.h"
#include "support/HelperProcess.h"
#include "support/TempDirectory.h"
#include "thread/Concurrency.h"

// Each process it starts is owned by `started`, so TearDown can stop every one still tracked; a
// test that wants to destroy a process object itself first takes it back with release.
class ProcessFixture : public TempDirectoryTest {
protected:
    // Generous: a wait that fails only when something is wrong.
    static constexpr DWORD PATIENCE_MS = 20000;

    // Every tracked process is stopped and its shutdown event awaited before the vector is
    // cleared. The children therefore end before their Process objects are destroyed and before
    // the base class tears down the temporary directory.
    void TearDown() override {
        for (auto& process : started) {
            process->setMaxWaitTime(0);
            process->stop(L"");
            krel_std::Concurrency::waitForSingleObject(*process->getShutdownEvent(), PATIENCE_MS);
        }
        started.clear();
        TempDirectoryTest::TearDown();
    }

    static std::wstring helperPath() {
        return krel_platform::utf8ToWide(krel_test::helperPath("krel_process_child"));
    }

    // A name no other test run uses.
    static std::wstring uniqueName(const std::wstring& prefix) {
        static std::atomic<int> counter(0);
        // The pid separates concurrent test runs and the counter separates names within one run.
        // The counter is incremented before use, so a first call with "ready" gives ready-<pid>-1
        // and the next gives ready-<pid>-2.
        return prefix + L"-" + std::to_wstring(getpid()) + L"-" + std::to_wstring(++counter);
    }

    krel_std::Process& start(const std::wstring& arguments,
                             const krel_std::File& directory = krel_std::File()) {
        return startProgram(helperPath(), arguments, directory);
    }

    krel_std::Process& startProgram(const std::wstring& program, const std::wstring& arguments,
                                    const krel_std::File& directory = krel_std::File()) {
        // The fixture keeps ownership. The returned reference stays valid until TearDown, or until
        // release hands the object back.
        started.emplace_back(new krel_std::Process(krel_std::File(program), arguments, directory));
        return *started.back();
    }

    // Stops tracking a process the test drops itself.
    std::unique_ptr<krel_std::Process> release(krel_std::Process& process) {
        // The lookup is by address. A process that was never started here, or was already
        // released, gives nullptr.
        for (auto entry = started.begin(); entry != started.end(); ++entry) {
            if (entry->get() == &process) {
                std::unique_ptr<krel_std::Process> owned = std::move(*entry);
                started.erase(entry);
                return owned;
            }
        }
        return nullptr;
    }

    // Holds a named event that a child sets once it is ready.
    class ReadySignal {
    public:
        ReadySignal()
            : name(uniqueName(L"ready")), event(CreateEventW(nullptr, TRUE, FALSE, name.c_str())) {}
        ~ReadySignal() { CloseHandle(event); }
        // A timeout or a failed wait gives false, just like an event that is never set.
        bool await() const { return WaitForSingleObject(event, PATIENCE_MS) == WAIT_OBJECT_0; }

        const std::wstring name;
        const HANDLE event;
    };

    static bool awaitEnd(krel_std::Process& process) {
        // A result of 0 is what this code takes as the shutdown event having been set within
        // PATIENCE_MS.
        return krel_std::Concurrency::waitForSingleObject(*process.getShutdownEvent(),
                                                          PATIENCE_MS) == 0;
    }

    std::vector<std::unique_ptr<krel_std::Process>> started;
};
