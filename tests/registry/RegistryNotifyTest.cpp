// One-shot change notifications of registry keys, from this process and from another one.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "RegistryTestSupport.h"
#include "platform/WinHandles.h"
#include "platform/WinSync.h"
#include "support/Eventually.h"

namespace {

// Generous: a notification from another process takes well under a millisecond.
constexpr DWORD PATIENCE_MS = 5000;
// Generous too, yet well before the notifier's safety poll, two seconds after its last wake-up,
// would find a change that no ring announced.
constexpr DWORD RING_PATIENCE_MS = 1500;

// The test helper that writes the registry, in its mode with a watch armed: it writes a value
// again and again, and another one once per byte written to its stdin.
class ArmedWriter {
public:
    // Starts the writer helper on the path in "armed" mode; a start that fails is reported at
    // once.
    explicit ArmedWriter(const std::string& path)
        : process({krel_test::helperPath("krel_registry_writer"), path, "armed"}) {
        EXPECT_TRUE(process.started());
    }
    // Waits for the helper to end and expects exit status 0; any other status is reported as a
    // failed write.
    ~ArmedWriter() { EXPECT_EQ(process.finish(), 0) << "a write failed"; }

    // One byte "w" asks for one write of the second value; the result tells whether the byte was
    // sent.
    bool ask() { return process.send("w"); }

    // Whether the writer has written the key's value within a few seconds.
    static bool waitUntilWriting(HKEY key) {
        return krel_test::becomesTrue(
            [&] {
                // With all out-arguments null, this only asks whether "text" exists yet, polling
                // for up to five seconds.
                return RegQueryValueExW(key, L"text", nullptr, nullptr, nullptr, nullptr) ==
                       ERROR_SUCCESS;
            },
            std::chrono::seconds(5));
    }

private:
    krel_test::HelperProcess process;
};

class RegistryNotifyTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        key = createKey(L"Software\\Watched");
        // Both events are manual-reset and start unsignalled. A signal stays set until ResetEvent,
        // so a test can check it after the fact or more than once.
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        marker = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    void TearDown() override {
        CloseHandle(event);
        CloseHandle(marker);
        RegistryTest::TearDown();
    }

    // The only argument set accepted here: this key alone, last-set changes, an event and
    // asynchronous. The last test shows the rest being refused.
    LSTATUS arm(HKEY watched, HANDLE signalled) {
        return RegNotifyChangeKeyValue(watched, FALSE, REG_NOTIFY_CHANGE_LAST_SET, signalled, TRUE);
    }

    // With the default timeout of 0, this polls: it is true only if the handle is already
    // signalled.
    bool signalled(HANDLE handle, DWORD timeoutMs = 0) {
        return WaitForSingleObject(handle, timeoutMs) == WAIT_OBJECT_0;
    }

    // Arms a second key and has the tool write to it, so that once its event is signalled the
    // notifier has seen every earlier change too.
    void passMarkerThroughAnotherProcess() {
        const HKEY markerKey = createKey(L"Software\\Marker");
        // The watch is armed before the tool runs, so the tool's write cannot come before the
        // registration.
        ASSERT_EQ(arm(markerKey, marker), ERROR_SUCCESS);
        ASSERT_EQ(runTool({"write", "HKCU\\Software\\Marker", "m", "REG_DWORD", "1"}), 0);
        ASSERT_TRUE(signalled(marker, PATIENCE_MS));
    }

    HKEY key = nullptr;
    HANDLE event = nullptr;
    HANDLE marker = nullptr;
};

TEST_F(RegistryNotifyTest, ValueSetInThisProcessSignalsAtOnce) {
    ASSERT_EQ(arm(key, event), ERROR_SUCCESS);
    ASSERT_FALSE(signalled(event));

    ASSERT_EQ(setString(key, L"v", L"x"), ERROR_SUCCESS);
    EXPECT_TRUE(signalled(event));
}

TEST_F(RegistryNotifyTest, ValueSetThroughAnotherHandleOnAnotherThreadSignals) {
    ASSERT_EQ(arm(key, event), ERROR_SUCCESS);

    // The thread opens the key by an upper-case path, so key names match regardless of case. join
    // ends the write before the zero-timeout poll below.
    std::thread writer([] {
        HKEY other = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\WATCHED", 0, KEY_SET_VALUE, &other),
                  ERROR_SUCCESS);
        EXPECT_EQ(setNumber(other, L"n", 1), ERROR_SUCCESS);
        RegCloseKey(other);
    });
    writer.join();
    EXPECT_TRUE(signalled(event));
}

TEST_F(RegistryNotifyTest, ValueDeletionSignals) {
    ASSERT_EQ(setString(key, L"v", L"x"), ERROR_SUCCESS);
    ASSERT_EQ(arm(key, event), ERROR_SUCCESS);

    ASSERT_EQ(RegDeleteValueW(key, L"v"), ERROR_SUCCESS);
    EXPECT_TRUE(signalled(event));
}

TEST_F(RegistryNotifyTest, KeyDeletionSignals) {
    ASSERT_EQ(arm(key, event), ERROR_SUCCESS);

    // Deleting the whole Software tree, an ancestor of the watched key, signals the watch.
    ASSERT_EQ(SHDeleteKeyW(HKEY_CURRENT_USER, L"Software"), ERROR_SUCCESS);
    EXPECT_TRUE(signalled(event));
}

TEST_F(RegistryNotifyTest, ClosingTheArmedHandleSignalsAndEndsTheRegistration) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Watched", 0, KEY_NOTIFY, &handle),
              ERROR_SUCCESS);
    ASSERT_EQ(arm(handle, event), ERROR_SUCCESS);
    ASSERT_FALSE(signalled(event));

    ASSERT_EQ(RegCloseKey(handle), ERROR_SUCCESS);
    EXPECT_TRUE(signalled(event));
    // After the close has signalled, the event is reset. A later write through key must not set it
    // again, showing that the registration ended with the handle.
    ASSERT_TRUE(ResetEvent(event));
    ASSERT_EQ(setString(key, L"v", L"x"), ERROR_SUCCESS);
    EXPECT_FALSE(signalled(event));
}

TEST_F(RegistryNotifyTest, RegistrationIsOneShot) {
    ASSERT_EQ(arm(key, event), ERROR_SUCCESS);
    ASSERT_EQ(setString(key, L"v", L"first"), ERROR_SUCCESS);
    ASSERT_TRUE(signalled(event));
    ASSERT_TRUE(ResetEvent(event));

    ASSERT_EQ(setString(key, L"v", L"second"), ERROR_SUCCESS);
    // The marker ensures the notifier has seen the second write before the check, so a false here
    // is not just a poll made too early.
    passMarkerThroughAnotherProcess();
    EXPECT_FALSE(signalled(event));
}

TEST_F(RegistryNotifyTest, SubkeyChangesAndOtherKeysDoNotSignal) {
    ASSERT_EQ(arm(key, event), ERROR_SUCCESS);

    // The watch is not recursive. Changes in a subkey, in a sibling key, and in the subkey from
    // another process must all pass unnoticed.
    ASSERT_EQ(setString(createKey(L"Software\\Watched\\Child"), L"v", L"x"), ERROR_SUCCESS);
    ASSERT_EQ(setString(createKey(L"Software\\Sibling"), L"v", L"x"), ERROR_SUCCESS);
    ASSERT_EQ(runTool({"write", "HKCU\\Software\\Watched\\Child", "w", "REG_DWORD", "2"}), 0);
    passMarkerThroughAnotherProcess();
    EXPECT_FALSE(signalled(event));
}

TEST_F(RegistryNotifyTest, ValueWrittenByAnotherProcessSignals) {
    ASSERT_EQ(arm(key, event), ERROR_SUCCESS);

    ASSERT_EQ(runTool({"write", "HKCU\\Software\\Watched", "fromTool", "REG_SZ", "hello"}), 0);
    EXPECT_TRUE(signalled(event, PATIENCE_MS));
    EXPECT_EQ(readString(key, L"fromTool"), L"hello");
}

TEST_F(RegistryNotifyTest, ValueDeletedByAnotherProcessSignals) {
    ASSERT_EQ(setString(key, L"v", L"x"), ERROR_SUCCESS);
    ASSERT_EQ(arm(key, event), ERROR_SUCCESS);

    ASSERT_EQ(runTool({"delete-value", "HKCU\\Software\\Watched", "v"}), 0);
    EXPECT_TRUE(signalled(event, PATIENCE_MS));
}

TEST_F(RegistryNotifyTest, KeyDeletedByAnotherProcessSignals) {
    ASSERT_EQ(arm(key, event), ERROR_SUCCESS);

    ASSERT_EQ(runTool({"delete-key", "HKCU\\Software\\Watched"}), 0);
    EXPECT_TRUE(signalled(event, PATIENCE_MS));
}

// This process's own writes need no look by the notifier; another process's write among them
// does, round after round.
TEST_F(RegistryNotifyTest, ValuesWrittenByAnotherProcessAmidThisProcesssWritesSignal) {
    const HKEY busy = createKey(L"Software\\Busy");
    std::atomic<bool> stop{false};
    // Writes a value of another key as fast as it can, up to a million rounds or until stop is
    // set.
    std::thread writer([&] {
        for (DWORD round = 0; round < 1000000 && !stop; ++round) {
            ASSERT_EQ(setNumber(busy, L"round", round), ERROR_SUCCESS);
        }
    });

    for (int round = 0; round < 8; ++round) {
        // Each round resets the event before re-arming, because a registration fires only once and
        // a signal left from the last round must not count.
        ResetEvent(event);
        ASSERT_EQ(arm(key, event), ERROR_SUCCESS);
        ASSERT_EQ(
            runTool({"write", "HKCU\\Software\\Watched", "v", "REG_DWORD", std::to_string(round)}),
            0);
        EXPECT_TRUE(signalled(event, PATIENCE_MS)) << "round " << round;
    }
    stop = true;
    writer.join();
}

TEST_F(RegistryNotifyTest, BurstOfWritesByOtherProcessesSignalsEveryWatchedKey) {
    constexpr int KEYS = 8;
    std::vector<HANDLE> events;
    for (int i = 0; i < KEYS; ++i) {
        events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        const HKEY watched = createKey(L"Software\\Burst\\k" + std::to_wstring(i));
        ASSERT_EQ(arm(watched, events.back()), ERROR_SUCCESS);
    }

    std::vector<std::unique_ptr<krel_test::HelperProcess>> writers;
    for (int i = 0; i < KEYS; ++i) {
        // All eight tools are started before any is waited for, so their writes come close
        // together.
        writers.push_back(startTool(
            {"write", "HKCU\\Software\\Burst\\k" + std::to_string(i), "v", "REG_DWORD", "1"}));
    }
    for (auto& writer : writers) {
        EXPECT_EQ(writer->finish(TOOL_PATIENCE), 0);
    }
    for (int i = 0; i < KEYS; ++i) {
        EXPECT_TRUE(signalled(events[i], PATIENCE_MS)) << "key k" << i;
        CloseHandle(events[i]);
    }
}

// A process with a watch armed leaves the rings of a burst of its writes to its notifier
// thread; a write amid the burst still reaches a watcher in another process at once.
TEST_F(RegistryNotifyTest, WriteAmidABurstOfAProcessWithAWatchArmedSignalsAtOnce) {
    // The helper watches and writes Software\Busy. For a round to pass, each write it makes when
    // asked must land in Software\Busy\Asked.
    const HKEY busy = createKey(L"Software\\Busy");
    const HKEY asked = createKey(L"Software\\Busy\\Asked");
    ArmedWriter writer("Software\\Busy");
    ASSERT_TRUE(writer.waitUntilWriting(busy));

    for (int round = 0; round < 8; ++round) {
        ResetEvent(event);
        // The watch is re-armed every round because it fires once. RING_PATIENCE_MS keeps a pass
        // from coming by way of the notifier's safety poll.
        ASSERT_EQ(arm(asked, event), ERROR_SUCCESS);
        ASSERT_TRUE(writer.ask());
        EXPECT_TRUE(signalled(event, RING_PATIENCE_MS)) << "round " << round;
    }
}

// Whether a descriptor of this process is open on a file below the directory but not below
// the one excepted.
bool holdsFileBelow(const std::string& directory, const std::string& except) {
    // Each descriptor's target is read from /proc/self/fd; a link that cannot be read leaves an
    // empty target, which matches nothing. The prefixes end in "/": with root /tmp/r, /tmp/r/hive
    // counts, while /tmp/rx/hive and /tmp/r/elsewhere/hive do not.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.rfind(directory + "/", 0) == 0 && target.rfind(except + "/", 0) != 0) {
            return true;
        }
    }
    return false;
}

TEST_F(RegistryNotifyTest, StoreReopenedElsewhereLetsGoOfTheFilesOfAHiveThatWasWatched) {
    // Arming and passing the marker gets the store watching this hive before the move.
    ASSERT_EQ(arm(key, event), ERROR_SUCCESS);
    passMarkerThroughAnotherProcess();
    // The handles in opened are closed and the list cleared, so the base class does not close them
    // a second time. Files under root can then be held only by the store.
    for (HKEY handle : opened) {
        RegCloseKey(handle);
    }
    opened.clear();
    const std::string elsewhere = (root / "elsewhere").string();
    // Checking that some file under root is held first keeps the final check from passing
    // trivially.
    ASSERT_TRUE(holdsFileBelow(root.string(), elsewhere));

    std::filesystem::create_directory(elsewhere);
    // The store is pointed at elsewhere and reopened. Within five seconds it must have let go of
    // every file under root outside elsewhere.
    setenv("KREL_REGISTRY_DIR", elsewhere.c_str(), 1);
    krel_platform::reopenRegistryStoreForTesting();
    EXPECT_TRUE(krel_test::becomesTrue([&] { return !holdsFileBelow(root.string(), elsewhere); },
                                       std::chrono::seconds(5)));
}

TEST_F(RegistryNotifyTest, MachineHiveIsWatchedToo) {
    // The same path, but made under HKEY_LOCAL_MACHINE, written by the tool through HKLM.
    const HKEY machineKey = createKey(L"Software\\Watched", KEY_ALL_ACCESS, HKEY_LOCAL_MACHINE);
    ASSERT_EQ(arm(machineKey, event), ERROR_SUCCESS);

    ASSERT_EQ(runTool({"write", "HKLM\\Software\\Watched", "v", "REG_DWORD", "3"}), 0);
    EXPECT_TRUE(signalled(event, PATIENCE_MS));
}

TEST_F(RegistryNotifyTest, UnsupportedArgumentsAreInvalidParameters) {
    // A recursive watch, a name-change filter and a synchronous call are each refused as invalid
    // parameters. A null event is refused as an invalid handle.
    EXPECT_EQ(RegNotifyChangeKeyValue(key, TRUE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_NAME, event, TRUE),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, FALSE),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr, TRUE),
              ERROR_INVALID_HANDLE);
}

} // namespace
