// Who can reach a running service's channel, and what its clients can rely on: only the
// service's account answers, no client holds the channel, every name has a channel of its own,
// and a query is answered whatever the control handler is doing.
#include "platform/service/ServiceChannel.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ServiceManagerFixture.h"
#include "platform/base/UnixChannel.h"
#include "platform/service/WinServiceForTesting.h"
#include "support/Eventually.h"
#include "support/HelperProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change to the wall clock cannot make a timing in these tests pass or
// fail.
long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// The record a service answers with: an error number and its status.
struct Reply {
    // Both fields go out as raw bytes through send in answerForever, so this struct's layout is
    // exactly what the client receives.
    uint32_t error;
    SERVICE_STATUS status;
};

// A process of another account on a service's channel: a forked child that drops to nobody
// and then serves every address a service of that name could be reached at, answering every
// request with RUNNING (or, idle, connects to them and sends nothing).
class ForeignProcess {
public:
    // Killing the child here also ends it when a test stops early at an ASSERT, so no foreign
    // server is left for the next test.
    ~ForeignProcess() {
        if (process) {
            process->kill();
        }
    }

    // Serves the channels of the service name. The socket file is bound while still root (as
    // a file left in the directory would be) and listened on as nobody, so that its peer
    // credentials are nobody's.
    bool squat(const std::wstring& name) {
        const int directory = channelDirectory();
        // SOCK_SEQPACKET keeps message boundaries, so each recv in the child gets one whole
        // request.
        const int file = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un fileAddress;
        socklen_t fileLength = 0;
        // The socket file is bound in the parent before any child exists; any failure here returns
        // false and starts nothing.
        if (directory < 0 || file < 0 ||
            !krel_platform::socketAddress(
                krel_platform::entryPath(directory, krel_platform::serviceChannelName(name)),
                fileAddress, fileLength) ||
            bind(file, reinterpret_cast<sockaddr*>(&fileAddress), fileLength) != 0) {
            return false;
        }
        sockaddr_un abstractAddress;
        // The address is built in the parent and copied into the lambda by [=], along with the
        // file descriptor.
        const socklen_t abstractLength = abstractAddressOf(name, abstractAddress);
        // ready() comes only after both listen calls, so once run returns true, a connect to
        // either address is already accepted.
        const bool started = run([=] {
            const int abstract = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            bind(abstract, reinterpret_cast<const sockaddr*>(&abstractAddress), abstractLength);
            listen(abstract, 16);
            listen(file, 16);
            ready();
            answerForever(file, abstract);
        });
        // The child keeps its own copy of the file socket across the fork, so the parent closes
        // its copies.
        close(file);
        close(directory);
        return started;
    }

    // Connects as nobody to every address of the service name and sends nothing.
    bool idleOn(const std::wstring& name) {
        const int directory = channelDirectory();
        sockaddr_un fileAddress;
        socklen_t fileLength = 0;
        if (directory < 0 ||
            !krel_platform::socketAddress(
                krel_platform::entryPath(directory, krel_platform::serviceChannelName(name)),
                fileAddress, fileLength)) {
            return false;
        }
        sockaddr_un abstractAddress;
        const socklen_t abstractLength = abstractAddressOf(name, abstractAddress);
        // Nothing is bound here: the child connects to the addresses the running service already
        // listens on.
        const bool started = run([=] {
            const int file = socket(AF_UNIX, SOCK_SEQPACKET, 0);
            connect(file, reinterpret_cast<const sockaddr*>(&fileAddress), fileLength);
            const int abstract = socket(AF_UNIX, SOCK_SEQPACKET, 0);
            connect(abstract, reinterpret_cast<const sockaddr*>(&abstractAddress), abstractLength);
            ready();
            // pause keeps both connections open and silent until the destructor kills the child.
            for (;;) {
                pause();
            }
        });
        close(directory);
        return started;
    }

private:
    static int channelDirectory() {
        return krel_platform::openPrivateDirectory(
            krel_platform::registryHiveDirectory(HKEY_LOCAL_MACHINE) + "/services", geteuid(),
            true);
    }

    // The address services had before their channels became files.
    static socklen_t abstractAddressOf(const std::wstring& name, sockaddr_un& address) {
        // Zeroing leaves sun_path[0] as NUL, which puts the address in Linux's abstract namespace
        // instead of the file system.
        address = sockaddr_un{};
        address.sun_family = AF_UNIX;
        const std::string path = "krel-service/" + krel_platform::wideToUtf8(name);
        // One byte is kept for the leading NUL. For example, "krel-service/" is 13 bytes, so a
        // five-byte name gives a length of 18.
        const size_t length = std::min(path.size(), sizeof(address.sun_path) - 1);
        path.copy(address.sun_path + 1, length);
        // Only the family, the leading NUL and the path bytes are counted, because every byte
        // within the length becomes part of an abstract name. With an offset of 2, a length of 18
        // gives 21.
        return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    }

    static void answerForever(int first, int second) {
        for (;;) {
            // The array is rebuilt on each round, so revents from the previous round do not carry
            // over.
            pollfd listeners[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
            // Waits without a timeout; the loop ends only when the child is killed.
            poll(listeners, 2, -1);
            for (const pollfd& listener : listeners) {
                if (listener.revents == 0) {
                    continue;
                }
                // Each readable listener gets one accepted connection. Its request is answered
                // once if it is not empty, whatever its contents, and then closed.
                const int connection = accept(listener.fd, nullptr, nullptr);
                uint32_t request[2];
                if (connection >= 0 && recv(connection, request, sizeof(request), 0) > 0) {
                    // The fields follow SERVICE_STATUS order: own-process type, RUNNING, stop
                    // accepted, and zero for the exit codes, checkpoint and wait hint.
                    const Reply running{0,
                                        {SERVICE_WIN32_OWN_PROCESS, SERVICE_RUNNING,
                                         SERVICE_ACCEPT_STOP, 0, 0, 0, 0}};
                    // MSG_NOSIGNAL stops a client that has already hung up from killing the child
                    // with SIGPIPE.
                    send(connection, &running, sizeof(running), MSG_NOSIGNAL);
                }
                close(connection);
            }
        }
    }

    // Runs the work in a child that has become nobody; true once it is under way.
    template <typename Work> bool run(Work work) {
        krel_test::HelperOptions asNobody;
        asNobody.asNobody = true;
        process = std::make_unique<krel_test::HelperProcess>(
            [&work] {
                work();
                return 0;
            },
            asNobody);
        // Blocks until the child's first line arrives; any other line means the child did not
        // reach ready(), and the result is false.
        return process->nextLine() == "ready";
    }

    static void ready() { krel_test::HelperProcess::tell("ready"); }

    std::unique_ptr<krel_test::HelperProcess> process;
};

class ServiceChannelTest : public ServiceManagerTest {
protected:
    // The squatter's child is killed before the base fixture cleans up services and the hive.
    void TearDown() override {
        squatter.reset();
        ServiceManagerTest::TearDown();
    }

    // Creates the helper service under a fresh name whose channel a process of another account
    // already serves.
    void createSquatted(SC_HANDLE& service) {
        // The service exists before the squatter takes its addresses, but it has not been started
        // yet.
        const std::wstring name = uniqueName();
        service = create(name, helperCommand(name));
        squatter = std::make_unique<ForeignProcess>();
        ASSERT_TRUE(squatter->squat(name));
    }

    // Starts the helper service and waits until it reports RUNNING.
    SC_HANDLE running(const std::wstring& name, const std::string& mode = "") {
        SC_HANDLE service = create(name, helperCommand(name, mode));
        startService(service);
        // EXPECT and not ASSERT, because gtest's ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(reaches(service, SERVICE_RUNNING));
        return service;
    }

    static DWORD stateOf(SC_HANDLE service) {
        SERVICE_STATUS status{};
        // A failed query gives 0, which matches no service state (STOPPED is 1), so a failure
        // cannot be mistaken for a state.
        return QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
    }

    // How long a query of the service takes.
    static long long queryMilliseconds(SC_HANDLE service) {
        const auto start = Clock::now();
        SERVICE_STATUS status{};
        // A failed query is reported with its error code, and the elapsed time is still returned.
        EXPECT_TRUE(QueryServiceStatus(service, &status)) << GetLastError();
        return millisecondsSince(start);
    }

    std::unique_ptr<ForeignProcess> squatter;
};

// GTEST_SKIP returns from the test body, so the rest of the test does not run.
#define SKIP_UNLESS_ROOT()                                                                         \
    if (geteuid() != 0) {                                                                          \
        GTEST_SKIP() << "a process of another account needs root to change its uid";               \
    }

TEST_F(ServiceChannelTest, AnotherAccountOnAStoppedServicesChannelCannotStopItsStart) {
    SKIP_UNLESS_ROOT();
    SC_HANDLE service = nullptr;
    ASSERT_NO_FATAL_FAILURE(createSquatted(service));

    startService(service);
    EXPECT_TRUE(reaches(service, SERVICE_RUNNING));
    // A nonzero recorded pid shows that the real helper ran and did not just receive the
    // squatter's RUNNING answer.
    EXPECT_NE(recordedPid(), 0u);
}

TEST_F(ServiceChannelTest, AnotherAccountOnAStoppedServicesChannelAnswersNoQueryAndNoStop) {
    SKIP_UNLESS_ROOT();
    SC_HANDLE service = nullptr;
    ASSERT_NO_FATAL_FAILURE(createSquatted(service));

    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    // The squatter answers RUNNING, yet the stopped service is still reported as stopped.
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_FALSE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_NOT_ACTIVE));
}

TEST_F(ServiceChannelTest, AStopReachesTheRealServiceAfterAnotherAccountSquatted) {
    SKIP_UNLESS_ROOT();
    SC_HANDLE service = nullptr;
    ASSERT_NO_FATAL_FAILURE(createSquatted(service));
    startService(service);
    ASSERT_TRUE(reaches(service, SERVICE_RUNNING));

    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_TRUE(processEnded());
    // The fifth record line must be the stop control, whose code is 1, as received by the real
    // helper process.
    EXPECT_EQ(recordOfAtLeast(5)[4], "control 1");
    EXPECT_EQ(stateOf(service), SERVICE_STOPPED);
}

TEST_F(ServiceChannelTest, AnIdleConnectionOfAnotherAccountDelaysNoQuery) {
    SKIP_UNLESS_ROOT();
    const std::wstring name = uniqueName();
    SC_HANDLE service = running(name);
    ForeignProcess idler;
    ASSERT_TRUE(idler.idleOn(name));

    EXPECT_LT(queryMilliseconds(service), 1500);
}

// Needs no root: this client connects through the library itself and then sends nothing.
TEST_F(ServiceChannelTest, AnIdleClientIsDroppedWithinAboutASecondAndOthersAreServedMeanwhile) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = running(name);
    krel_platform::ServiceChannelState state;
    const int idle = krel_platform::connectServiceChannel(name, state);
    ASSERT_GE(idle, 0);

    EXPECT_LT(queryMilliseconds(service), 1500);
    const auto start = Clock::now();
    pollfd hangUp{idle, POLLIN, 0};
    // Readable followed by a recv of 0 means the service closed the connection. The 10-second poll
    // is only a cap; the 3-second bound is the real check.
    ASSERT_EQ(poll(&hangUp, 1, 10000), 1);
    char byte = 0;
    EXPECT_EQ(recv(idle, &byte, 1, 0), 0);
    EXPECT_LT(millisecondsSince(start), 3000);
    close(idle);
}

TEST_F(ServiceChannelTest, ServicesWhoseNamesShareALongPrefixHaveChannelsOfTheirOwn) {
    std::wstring prefix = uniqueName();
    // Padding with 'L' to 100 characters makes the two names differ only in their last character.
    prefix.resize(100, L'L');
    SC_HANDLE first = running(prefix + L"A");
    SC_HANDLE second = create(prefix + L"B", helperCommand(prefix + L"B"));

    // The second service is stopped even though the first is running, so it is not reached through
    // the first's channel.
    EXPECT_EQ(stateOf(second), SERVICE_STOPPED);
    ASSERT_TRUE(StartServiceW(second, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(reaches(second, SERVICE_RUNNING));
    SERVICE_STATUS status{};
    ASSERT_TRUE(ControlService(second, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    ASSERT_TRUE(reaches(second, SERVICE_STOPPED));
    // Stopping the second service leaves the first untouched.
    EXPECT_EQ(stateOf(first), SERVICE_RUNNING);
}

TEST_F(ServiceChannelTest, AQueryIsAnsweredWhileTheControlHandlerHangs) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = running(name, "hang");
    // Code 128 is a control a service defines for itself; this thread stays blocked while the
    // helper's handler hangs.
    std::thread control([service] {
        SERVICE_STATUS status{};
        ControlService(service, 128, &status);
    });
    // Waits until the helper records that it received 128, so the query below runs while the
    // handler is inside its hang.
    ASSERT_TRUE(krel_test::becomesTrue(
        [&] {
            const std::vector<std::string> lines = recordLines();
            return std::find(lines.begin(), lines.end(), "control 128") != lines.end();
        },
        std::chrono::milliseconds(PATIENCE_MS)));

    EXPECT_LT(queryMilliseconds(service), 1000);
    // The signal is sent so that the control call can return before join.
    kill(static_cast<pid_t>(recordedPid()), SIGUSR1);
    control.join();
}

TEST_F(ServiceChannelTest, AProgramThatNeverBecomesAServiceIsEndedAfterTheFailedStart) {
    // The start timeout is set to 2000 ms and reset to 0 right after the call, before any ASSERT
    // could end the test and leave it set.
    krel_platform::setServiceStartTimeoutForTesting(2000);
    SC_HANDLE service = create(uniqueName(), helperCommand(L"Never", "never"));

    EXPECT_FALSE(StartServiceW(service, 0, nullptr));
    krel_platform::setServiceStartTimeoutForTesting(0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SERVICE_REQUEST_TIMEOUT));
    const pid_t pid = static_cast<pid_t>(recordedPid());
    ASSERT_NE(pid, 0);
    // Gone and reaped: not even a zombie is left.
    EXPECT_EQ(kill(pid, 0), -1);
    // ESRCH means no process with that pid exists, so even a zombie would make kill succeed.
    EXPECT_EQ(errno, ESRCH);
}

TEST_F(ServiceChannelTest, AKilledServiceIsStoppedWithTheUnexpectedEndsCode) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = running(name);
    // SIGKILL leaves the service no chance to report anything, so the STOPPED state and the exit
    // code come from the manager.
    ASSERT_EQ(kill(static_cast<pid_t>(recordedPid()), SIGKILL), 0);
    ASSERT_TRUE(processEnded());

    SERVICE_STATUS status{};
    ASSERT_TRUE(QueryServiceStatus(service, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_PROCESS_ABORTED));
}

TEST_F(ServiceChannelTest, AKilledServiceCanBeStartedAgain) {
    const std::wstring name = uniqueName();
    SC_HANDLE service = running(name);
    ASSERT_EQ(kill(static_cast<pid_t>(recordedPid()), SIGKILL), 0);
    ASSERT_TRUE(processEnded());

    // A restart after the kill succeeds, so no running state is left behind.
    ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    EXPECT_TRUE(reaches(service, SERVICE_RUNNING));
}

} // namespace

namespace {

TEST(ServiceChannelNameTest, IsTheHashOfTheCaseFoldedNameWhateverItsLength) {
    // The first half of SHA-256("ABC").
    EXPECT_EQ(krel_platform::serviceChannelName(L"abc"), "b5d4045c3f466fa91fe2cc6abe79232a");
    // Names that differ only in case get the same channel.
    EXPECT_EQ(krel_platform::serviceChannelName(L"\u00e9t\u00e9"),
              krel_platform::serviceChannelName(L"\u00c9T\u00c9"));
    const std::wstring longName(256, L'L');
    // A 256-character name still gives a 32-character channel name.
    EXPECT_EQ(krel_platform::serviceChannelName(longName).size(), 32u);
    // Names that share a prefix longer than any length limit still get different channels.
    EXPECT_NE(krel_platform::serviceChannelName(longName + L"A"),
              krel_platform::serviceChannelName(longName + L"B"));
}

} // namespace
