/*
 * These tests check named events shared between processes. Each test starts helper processes
 * through start, with a command word and arguments such as hold, make, echo, take or churn. It
 * waits for them with awaitEnd and judges them by their exit codes. A ReadySignal lets a helper
 * report that it holds its event before the test acts, and uniqueName keeps each test's names
 * apart. After CreateEventW, GetLastError reads ERROR_ALREADY_EXISTS when another handle already
 * held the name and ERROR_SUCCESS when the event is new. eventStatePath gives a file that exists
 * while any handle holds the event.
 */
#include "platform/sync/NamedEvent.h"

#include <filesystem>
#include <signal.h>

#include "ProcessFixture.h"

using krel_std::Process;

class NamedEventTest : public ProcessFixture {
protected:
    // Starts a process that holds the named event until it is set and then ends with 3; null
    // when it does not tell within the patience that it holds the event.
    Process* startHolder(const std::wstring& name) {
        ReadySignal ready;
        // The helper holds the event until it is set and then exits with the trailing 3. Tests
        // that use the holder expect exit code 3 to show it saw the set.
        Process& process = start(L"hold " + name + L" " + ready.name + L" 3");
        // A null result means the helper did not report within the patience. Callers assert on it
        // before using the process.
        return ready.await() ? &process : nullptr;
    }
};

// Three processes share two events made by the first of them, which leaves (normally or
// killed) while the other two still hold them.
class NamedEventCreatorLeavesTest : public NamedEventTest {
protected:
    void SetUp() override {
        NamedEventTest::SetUp();
        event = uniqueName(L"shared");
        answer = uniqueName(L"answer");
        leaveName = uniqueName(L"leave");
        // Manual-reset and initially not set. Setting it is what tells the creator to leave
        // normally.
        leave = CreateEventW(nullptr, TRUE, FALSE, leaveName.c_str());
        ASSERT_NE(nullptr, leave);
    }

    void TearDown() override {
        CloseHandle(leave);
        NamedEventTest::TearDown();
    }

    // Starts the creator and the echoing opener; the creator's process once both hold the events.
    Process* startCreatorAndOpener() {
        ReadySignal made;
        ReadySignal opened;
        Process& creator =
            start(L"make " + event + L" " + answer + L" " + made.name + L" " + leaveName);
        // The opener starts only after the creator has made the events, so the opener's open finds
        // existing events.
        if (!made.await()) {
            return nullptr;
        }
        opener = &start(L"echo " + event + L" " + answer + L" " + opened.name);
        // The creator is returned only once both helpers hold the events, so a test can then end
        // the creator knowing the others still hold them.
        return opened.await() ? &creator : nullptr;
    }

    // This process opens both events, sets the first and waits for the opener's answer.
    void expectTheOthersStillWakeEachOther() {
        HANDLE shared = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        ASSERT_NE(nullptr, shared);
        // ERROR_ALREADY_EXISTS shows the name still leads to the events the opener holds, not to
        // fresh ones made by this process.
        EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
        HANDLE reply = CreateEventW(nullptr, TRUE, FALSE, answer.c_str());
        ASSERT_NE(nullptr, reply);
        EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
        ASSERT_TRUE(SetEvent(shared));
        // The echoing opener sets the answer event after seeing the shared event set. The reply
        // arriving within PATIENCE_MS shows the two processes still wake each other.
        EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(reply, PATIENCE_MS));
        ASSERT_TRUE(awaitEnd(*opener));
        EXPECT_EQ(0, opener->getExitCode());
        // The probe opens the name once more. By the message below, exit 0 means the open found
        // the existing event and 1 means it found another.
        Process& fourth = start(L"probe " + event);
        ASSERT_TRUE(awaitEnd(fourth));
        EXPECT_EQ(0, fourth.getExitCode()) << "1: the fourth open found another event";
        CloseHandle(reply);
        CloseHandle(shared);
    }

    std::wstring event;
    std::wstring answer;
    std::wstring leaveName;
    HANDLE leave = nullptr;
    Process* opener = nullptr;
};

TEST_F(NamedEventCreatorLeavesTest, OthersStillShareTheEventAfterTheCreatorExits) {
    Process* creator = startCreatorAndOpener();
    ASSERT_NE(nullptr, creator);
    ASSERT_TRUE(SetEvent(leave));
    ASSERT_TRUE(awaitEnd(*creator));
    // The creator's exit code 2 is reported below as not having made new events. Only 0 lets the
    // test go on.
    ASSERT_EQ(0, creator->getExitCode()) << "2: the creator did not make new events";
    expectTheOthersStillWakeEachOther();
}

TEST_F(NamedEventCreatorLeavesTest, OthersStillShareTheEventAfterTheCreatorIsKilled) {
    Process* creator = startCreatorAndOpener();
    ASSERT_NE(nullptr, creator);
    // SIGKILL gives the creator no chance to run any cleanup, yet the events must stay shared
    // between the other two.
    ASSERT_EQ(0, kill(static_cast<pid_t>(creator->getId()), SIGKILL));
    ASSERT_TRUE(awaitEnd(*creator));
    expectTheOthersStillWakeEachOther();
}

TEST_F(NamedEventTest, OpenerThatLooksLateSeesTheLatestState) {
    const std::wstring name = uniqueName(L"late");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    const std::wstring goName = uniqueName(L"go");
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, goName.c_str());
    ReadySignal ready;
    Process& opener = start(L"late " + name + L" " + ready.name + L" " + goName);
    ASSERT_TRUE(ready.await());
    // Ten thousand set/reset pairs, then a final set. An opener that looks only after go must see
    // the latest state, which is set.
    for (int pair = 0; pair < 10000; ++pair) {
        ASSERT_TRUE(SetEvent(event));
        ASSERT_TRUE(ResetEvent(event));
    }
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(SetEvent(go));
    ASSERT_TRUE(awaitEnd(opener));
    EXPECT_EQ(0, opener.getExitCode()) << "1: the opener saw the event not set";
    CloseHandle(go);
    CloseHandle(event);
}

TEST_F(NamedEventTest, EachSetOfAnAutoResetEventReleasesOneProcess) {
    const std::wstring name = uniqueName(L"auto");
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    // Each round sets the auto-reset event once and then starts three takers. Exactly one taker
    // must exit 0. Any other exit code counts as not taken, except 2, which stops the test.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(SetEvent(event));
        std::vector<Process*> takers;
        for (int taker = 0; taker < 3; ++taker) {
            takers.push_back(&start(L"take " + name));
        }
        int taken = 0;
        for (Process* taker : takers) {
            ASSERT_TRUE(awaitEnd(*taker));
            ASSERT_NE(2, taker->getExitCode());
            taken += taker->getExitCode() == 0 ? 1 : 0;
        }
        EXPECT_EQ(1, taken) << "round " << round;
    }
    // Each of the five sets was consumed by one taker, so a zero-timeout wait finds the event not
    // set.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
    CloseHandle(event);
}

TEST_F(NamedEventTest, SetFromAnotherProcessEndsAWaitForSeveralObjects) {
    const std::wstring name = uniqueName(L"several");
    // Only the named event, at index 1, is reachable by the setter. The unnamed one is never set,
    // so the wait for any of the two must answer WAIT_OBJECT_0 + 1.
    HANDLE objects[2] = {CreateEventW(nullptr, TRUE, FALSE, nullptr),
                         CreateEventW(nullptr, TRUE, FALSE, name.c_str())};
    ASSERT_NE(nullptr, objects[0]);
    ASSERT_NE(nullptr, objects[1]);
    Process& setter = start(L"set " + name);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0 + 1),
              WaitForMultipleObjects(2, objects, FALSE, PATIENCE_MS));
    ASSERT_TRUE(awaitEnd(setter));
    CloseHandle(objects[1]);
    CloseHandle(objects[0]);
}

TEST_F(NamedEventTest, EventHeldByAnotherProcessIsSetFromHere) {
    const std::wstring name = uniqueName(L"held-there");
    Process* const holder = startHolder(name);
    ASSERT_NE(nullptr, holder);

    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    // The holder made the event not set, and this handle sees that state before anything sets it.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
    ASSERT_TRUE(SetEvent(event));
    // The holder has set its event before SetEvent returned: this handle's waits see it.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(event, 0));
    ASSERT_TRUE(awaitEnd(*holder));
    EXPECT_EQ(3, holder->getExitCode());
    CloseHandle(event);
}

TEST_F(NamedEventTest, EventHeldHereIsSetByAnotherProcess) {
    const std::wstring name = uniqueName(L"held-here");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    // No process holds the name yet, so the event is new.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    Process& process = start(L"set " + name);
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(event, PATIENCE_MS));
    ASSERT_TRUE(awaitEnd(process));
    EXPECT_EQ(0, process.getExitCode());
    CloseHandle(event);
}

TEST_F(NamedEventTest, SettingANameNobodyHoldsLeavesNothingBehind) {
    const std::wstring name = uniqueName(L"unheld");
    // signalShutdown is used on a name no process holds. The create that follows must find no
    // event left behind by it.
    Process::getCurrentProcess()->signalShutdown(name);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
    CloseHandle(event);
}

TEST_F(NamedEventTest, NameIsFreedWithItsLastHandle) {
    const std::wstring name = uniqueName(L"freed");
    HANDLE first = CreateEventW(nullptr, TRUE, TRUE, name.c_str());
    ASSERT_TRUE(CloseHandle(first));
    // The first event was created set. After its only handle is closed, the same name gives a new
    // event that is not set.
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(second, 0));
    CloseHandle(second);
}

TEST_F(NamedEventTest, StateFileGoesWithTheLastHolder) {
    const std::wstring name = uniqueName(L"exited");
    Process* const holder = startHolder(name);
    ASSERT_NE(nullptr, holder);
    const std::string state = krel_platform::eventStatePath(name);
    EXPECT_TRUE(std::filesystem::exists(state));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(awaitEnd(*holder));
    EXPECT_EQ(3, holder->getExitCode());
    // The holder has exited, but this process still holds a handle, so the state file remains.
    EXPECT_TRUE(std::filesystem::exists(state));
    CloseHandle(event);
    // Closing the last handle removes the state file.
    EXPECT_FALSE(std::filesystem::exists(state));
}

TEST_F(NamedEventTest, ResetFromAnotherProcessReachesTheHolder) {
    const std::wstring name = uniqueName(L"reset-there");
    ASSERT_NE(nullptr, startHolder(name));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    ASSERT_TRUE(SetEvent(event));
    // The reset follows the set on the event the holder shares, so a zero-timeout wait finds it
    // not set.
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
    CloseHandle(event);
}

TEST_F(NamedEventTest, HandleOutlivesTheHoldingProcessInItsLastState) {
    const std::wstring name = uniqueName(L"outlived");
    Process* const holder = startHolder(name);
    ASSERT_NE(nullptr, holder);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(awaitEnd(*holder));
    // The holder is gone, yet this handle keeps the set state it last had, and can still be reset
    // below.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(event, 0));
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
    CloseHandle(event);
}

TEST_F(NamedEventTest, ProcessOfAnotherUserGetsAnEventOfItsOwn) {
    if (getuid() != 0) {
        GTEST_SKIP() << "only root can start a process of another user";
    }
    const std::wstring name = uniqueName(L"other-user");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(nullptr, event);
    Process& process = start(L"as-nobody " + name);
    ASSERT_TRUE(awaitEnd(process));
    // The helper runs as another user and creates the same name. ERROR_SUCCESS as its exit code
    // means it found no existing event, so it got one of its own.
    EXPECT_EQ(ERROR_SUCCESS, process.getExitCode());
    CloseHandle(event);
}

TEST_F(NamedEventTest, NamesSharingALongPrefixAreSeparateEvents) {
    ReadySignal ready;
    // The names are over 100 characters long and differ only in their last character, A or B. This
    // checks that such names are not cut down into one shared event.
    const std::wstring prefix = uniqueName(std::wstring(100, L'L'));
    Process& process = start(L"hold " + prefix + L"A " + ready.name + L" 3");
    ASSERT_TRUE(ready.await());

    HANDLE other = CreateEventW(nullptr, TRUE, FALSE, (prefix + L"B").c_str());
    ASSERT_NE(nullptr, other);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    ASSERT_TRUE(SetEvent(other));
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, (prefix + L"A").c_str());
    ASSERT_NE(nullptr, held);
    // Creating and setting the B event neither touched nor replaced A. A is still the holder's
    // event and is not set.
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), GetLastError());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(held, 0));
    ASSERT_TRUE(SetEvent(held));
    ASSERT_TRUE(awaitEnd(process));
    EXPECT_EQ(3, process.getExitCode());
    CloseHandle(held);
    CloseHandle(other);
}

TEST_F(NamedEventTest, TwoProcessesCreatingAndClosingOneNameNeverFail) {
    const std::wstring name = uniqueName(L"churned");
    // Both helpers create and close the same name 2000 times at once. Each must finish with exit
    // code 0.
    Process& first = start(L"churn " + name + L" 2000");
    Process& second = start(L"churn " + name + L" 2000");
    ASSERT_TRUE(awaitEnd(first));
    ASSERT_TRUE(awaitEnd(second));
    EXPECT_EQ(0, first.getExitCode());
    EXPECT_EQ(0, second.getExitCode());
}
