// Named events between processes: where their state lives, who may reach it, and what a
// creation short of descriptors leaves. The other-account cases fork a child that becomes the user
// nobody (65534); they are skipped where the test cannot change its user.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/WinBase.h"
#include "platform/WinSync.h"
#include "platform/base/UserRuntimeDirectory.h"
#include "platform/sync/NamedEvent.h"
#include "support/ChildWithLimit.h"
#include "support/HelperProcess.h"
#include "support/OtherAccount.h"
#include "support/TempDirectory.h"

namespace {

using krel_test::becomeNobody;
using krel_test::NOBODY;
const int PATIENCE_MS = 20000;

// Joins the prefix, this process's id and a counter that rises with each call, so names differ
// between calls and between test processes running side by side; the third call with "killed" in
// process 4321 gives "killed-4321-3".
std::string uniqueName(const std::string& prefix) {
    static int counter = 0;
    return prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Named events take wide names, so the tests build names as UTF-8 strings and turn them wide only
// at the call.
std::wstring wide(const std::string& text) {
    return krel_platform::utf8ToWide(text);
}

// Reports the byte to the test, a line of its own.
void report(int channel, char byte) {
    // The byte and its newline go out in one write, so the parent reads each report as a line of
    // exactly one character; a write interrupted by a signal is tried again, and any other failure
    // is dropped.
    const char line[] = {byte, '\n'};
    while (write(channel, line, sizeof line) < 0 && errno == EINTR) {
    }
}

// A forked child that runs a body (as root; bodies drop to nobody themselves) and reports single
// bytes on its standard output. Killed and reaped at the end of the test.
class Child {
public:
    // The helper runs a lambda that hands the body standard output as its channel; bodies return
    // small codes, and the 90 and 95 below mark a child that could not change its user.
    template <typename Body>
    explicit Child(Body body) : process([&body] { return body(STDOUT_FILENO); }) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Killing in the destructor ends children that still wait, such as a holder blocked in pause()
    // or in its wait, whether the Child leaves scope normally or an assertion returns early.
    ~Child() { process.kill(); }

    // The child's next report; '?' when none comes in time or the child ended first.
    char nextReport() {
        const std::string line = nextLine();
        return line.size() == 1 ? line[0] : '?';
    }

    // The child's next line; "" when none comes in time or the child ended first.
    std::string nextLine() { return process.nextLine(std::chrono::milliseconds(PATIENCE_MS)); }

private:
    krel_test::HelperProcess process;
};

// Points XDG_RUNTIME_DIR at directories of its own making and puts the variable back as it was
// after each test, so tests may set or clear it freely.
class UserRuntimeDirectoryTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        // hadSession tells an unset variable from an empty one, so TearDown unsets it again rather
        // than setting it to an empty string.
        const char* session = std::getenv("XDG_RUNTIME_DIR");
        savedSession = session != nullptr ? session : "";
        hadSession = session != nullptr;
        // mkdtemp fills in the X's in place and makes the directory with mode 0700; tests that
        // need it open or owned by nobody change that themselves.
        shortRoot = "/tmp/krel-session-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(shortRoot.data()));
    }

    void TearDown() override {
        if (hadSession) {
            setenv("XDG_RUNTIME_DIR", savedSession.c_str(), 1);
        } else {
            unsetenv("XDG_RUNTIME_DIR");
        }
        // The error_code overload does not throw, so a directory a test handed to nobody or left
        // unremovable does not make TearDown fail.
        std::error_code ignored;
        std::filesystem::remove_all(shortRoot, ignored);
        TempDirectoryTest::TearDown();
    }

    // lstat keeps a link from being followed; the mask keeps the permission, setuid, setgid and
    // sticky bits and drops the file type, so 0700 matches only rwx for the owner alone.
    static mode_t modeOf(const std::filesystem::path& path) {
        struct stat status = {};
        EXPECT_EQ(0, lstat(path.c_str(), &status));
        return status.st_mode & 07777;
    }

    std::string savedSession;
    bool hadSession = false;
    // A directory other accounts can reach, unlike the test's own directory.
    std::string shortRoot;
};

TEST_F(UserRuntimeDirectoryTest, MissingDirectoryIsMadeForTheUserAlone) {
    const std::filesystem::path directory = native("run");
    ASSERT_TRUE(krel_platform::ensurePrivateDirectory(directory.string()));
    EXPECT_EQ(static_cast<mode_t>(0700), modeOf(directory));
}

TEST_F(UserRuntimeDirectoryTest, MissingDirectoryIsMadeWithMode0700WhateverTheUmask) {
    const std::filesystem::path directory = native("run");
    // With a umask of 0277, a plain mkdir with 0700 would give 0400, so finding 0700 shows the
    // mode is set whatever the umask. The umask is put back before the assertions so that a
    // failure cannot leak it into later tests.
    const mode_t previous = umask(0277);
    const bool made = krel_platform::ensurePrivateDirectory(directory.string());
    umask(previous);
    ASSERT_TRUE(made);
    EXPECT_EQ(static_cast<mode_t>(0700), modeOf(directory));
}

TEST_F(UserRuntimeDirectoryTest, DirectoryOpenToOthersIsRefusedAndLeftAsItIs) {
    const std::filesystem::path directory = native("open");
    ASSERT_EQ(0, mkdir(directory.c_str(), 0700));
    // chmod after mkdir, because mkdir's own mode would be cut by the umask.
    ASSERT_EQ(0, chmod(directory.c_str(), 0777));
    // errno is cleared first so that the EACCES checked below can only come from this call.
    errno = 0;
    EXPECT_FALSE(krel_platform::ensurePrivateDirectory(directory.string()));
    EXPECT_EQ(EACCES, errno);
    EXPECT_EQ(static_cast<mode_t>(0777), modeOf(directory));
}

TEST_F(UserRuntimeDirectoryTest, DirectoryOfAnotherUserIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make a directory of another user";
    }
    const std::filesystem::path directory = native("taken");
    ASSERT_EQ(0, mkdir(directory.c_str(), 0700));
    // Private like the others but owned by nobody, so only the owner check can refuse it.
    ASSERT_EQ(0, chown(directory.c_str(), NOBODY, NOBODY));
    errno = 0;
    EXPECT_FALSE(krel_platform::ensurePrivateDirectory(directory.string()));
    EXPECT_EQ(EACCES, errno);
}

TEST_F(UserRuntimeDirectoryTest, SymbolicLinkToAPrivateDirectoryIsRefused) {
    ASSERT_EQ(0, mkdir(native("target").c_str(), 0700));
    // The target is private and the test's own, so the link alone can cause the refusal, and
    // ENOTDIR is expected rather than EACCES.
    std::filesystem::create_directory_symlink(native("target"), native("link"));
    errno = 0;
    EXPECT_FALSE(krel_platform::ensurePrivateDirectory(native("link").string()));
    EXPECT_EQ(ENOTDIR, errno);
}

TEST_F(UserRuntimeDirectoryTest, PrivateSessionDirectoryHoldsTheChannels) {
    // The session directory must be the test user's and private for krelstd to be made inside it;
    // mkdtemp already made it so, and the chmod makes sure.
    ASSERT_EQ(0, chmod(shortRoot.c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", shortRoot.c_str(), 1);
    EXPECT_EQ(shortRoot + "/krelstd", krel_platform::userRuntimeDirectory());
    EXPECT_EQ(static_cast<mode_t>(0700), modeOf(shortRoot + "/krelstd"));
}

TEST_F(UserRuntimeDirectoryTest, LongSessionDirectoryHoldsTheEvents) {
    // A session path of over 200 bytes is used as it is and not moved to some shorter directory.
    const std::string session = shortRoot + "/" + std::string(200, 's');
    ASSERT_EQ(0, mkdir(session.c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", session.c_str(), 1);
    EXPECT_EQ(session + "/krelstd", krel_platform::userRuntimeDirectory());
}

TEST_F(UserRuntimeDirectoryTest, SessionDirectoryOpenToOthersIsPassedOver) {
    ASSERT_EQ(0, chmod(shortRoot.c_str(), 0755));
    setenv("XDG_RUNTIME_DIR", shortRoot.c_str(), 1);
    const std::string directory = krel_platform::userRuntimeDirectory();
    EXPECT_FALSE(directory.empty()) << std::strerror(errno);
    // rfind at position 0 returns 0 only when the result begins with shortRoot, so this shows the
    // chosen directory lies elsewhere; the next line shows nothing was made inside the open
    // directory.
    EXPECT_NE(0u, directory.rfind(shortRoot, 0)) << directory;
    EXPECT_FALSE(std::filesystem::exists(shortRoot + "/krelstd"));
}

TEST_F(UserRuntimeDirectoryTest, RootWithoutASessionKeepsItsChannelsUnderRun) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the directory under /run is root's";
    }
    const std::string expected = "/run/krelstd";
    // An /run/krelstd that already existed belongs to the machine and is left; only one this test
    // made is removed.
    const bool existed = std::filesystem::exists(expected);
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(expected, krel_platform::userRuntimeDirectory());
    EXPECT_EQ(static_cast<mode_t>(0700), modeOf(expected));
    if (!existed) {
        rmdir(expected.c_str());
    }
}

// A user without a session directory, run in forked children with a home of its own below the
// test's short directory, while nobody may have taken /tmp/krelstd-<uid>. Each test process
// takes a uid of no account whose directories are not there, so that tests running side by side
// do not meet in /tmp.
class UserWithoutSessionTest : public UserRuntimeDirectoryTest {
protected:
    // Skips where no other account can be used, then picks the victim's uid, opens the short
    // directory to 0755 so the victim can pass through it, and gives the victim a private home
    // there.
    void SetUp() override {
        UserRuntimeDirectoryTest::SetUp();
        const std::string unavailable = krel_test::otherAccountUnavailable();
        if (!unavailable.empty()) {
            GTEST_SKIP() << unavailable;
        }
        victim = unusedUserId();
        ASSERT_NE(0u, victim) << "no unused uid";
        ASSERT_EQ(0, chmod(shortRoot.c_str(), 0755));
        home = shortRoot + "/home";
        ASSERT_TRUE(makeHome(home));
    }

    void TearDown() override {
        // Removes the /tmp/krelstd-<uid> that a squatter or the victim left, before the base
        // fixture removes the short directory.
        removeTmpDirectory();
        UserRuntimeDirectoryTest::TearDown();
    }

    static std::string tmpDirectoryOf(uid_t user) { return "/tmp/krelstd-" + std::to_string(user); }

    static uid_t unusedUserId() {
        // The scan starts at 40000 plus the process id modulo 20000, so side-by-side processes
        // usually start apart; process 123456 starts at 43456. A uid qualifies only with no
        // account and neither /tmp/krelstd-<uid> nor /run/user/<uid> present.
        for (uid_t user = 40000 + static_cast<uid_t>(getpid()) % 20000; user < 61000; ++user) {
            if (getpwuid(user) == nullptr && !std::filesystem::exists(tmpDirectoryOf(user)) &&
                !std::filesystem::exists("/run/user/" + std::to_string(user))) {
                return user;
            }
        }
        // Each uid the loop tries is at least 40000, so 0 can only mean none was found; SetUp
        // fails on it.
        return 0;
    }

    std::string tmpDirectory() const { return tmpDirectoryOf(victim); }

    void removeTmpDirectory() const {
        std::error_code ignored;
        // victim is still 0 when SetUp skipped or failed before choosing, and without this check
        // /tmp/krelstd-0 would be removed.
        if (victim != 0) {
            std::filesystem::remove_all(tmpDirectory(), ignored);
        }
    }

    bool makeHome(const std::string& path) const {
        // Private and owned by the victim, as a home would be; && stops at a failed mkdir, so
        // nothing is chowned then.
        return mkdir(path.c_str(), 0700) == 0 && chown(path.c_str(), victim, victim) == 0;
    }

    // Makes /tmp/krelstd-<uid> as nobody, as a squatter would before the user's first event.
    bool squatTmpDirectory() const {
        const std::string directory = tmpDirectory();
        // runAsNobody hands back mkdir's result, so true means nobody now owns the directory at
        // the victim's /tmp fallback path.
        return krel_test::runAsNobody([&] { return mkdir(directory.c_str(), 0700); }) == 0;
    }

    // Becomes the user with the home given and no session or cache directory in the environment.
    bool becomeVictim(const std::string& homeDirectory) const {
        // The environment is changed while still root, leaving HOME alone to locate the cache, as
        // the expectations below rely on.
        setenv("HOME", homeDirectory.c_str(), 1);
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("XDG_CACHE_HOME");
        // Supplementary groups and group ids go before the user id, since once the uid is no
        // longer root the process may not change its groups; && stops at the first step that
        // fails.
        return setgroups(0, nullptr) == 0 && setresgid(victim, victim, victim) == 0 &&
               setresuid(victim, victim, victim) == 0;
    }

    // The user's runtime directory as a child of that user sees it; "?" when it cannot be had.
    std::string victimsDirectory(const std::string& homeDirectory) const {
        // The child writes its directory as one line; a child that cannot become the user exits
        // with 95 without writing, and the parent then reads an empty line.
        Child child([&](int channel) {
            if (!becomeVictim(homeDirectory)) {
                return 95;
            }
            const std::string line = krel_platform::userRuntimeDirectory() + "\n";
            return write(channel, line.data(), line.size()) < 0 ? 1 : 0;
        });
        const std::string directory = child.nextLine();
        return directory.empty() ? "?" : directory;
    }

    // Whether a named event the user creates in a child is set by another child of that user.
    bool victimsEventIsShared(const std::string& homeDirectory) const {
        const std::wstring name = wide(uniqueName("victim"));
        // The holder creates the event manual-reset and unset and reports 'c', then reports 's'
        // only when another process sets it within PATIENCE_MS, and 't' when the wait runs out.
        Child holder([&](int channel) {
            if (!becomeVictim(homeDirectory)) {
                return 95;
            }
            HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
            report(channel, event != nullptr ? 'c' : 'x');
            if (event == nullptr) {
                return 1;
            }
            report(channel, WaitForSingleObject(event, PATIENCE_MS) == WAIT_OBJECT_0 ? 's' : 't');
            return 0;
        });
        // The 'c' is read before the setter starts, so the event already exists; otherwise the
        // setter would make a new event and not see ERROR_ALREADY_EXISTS.
        EXPECT_EQ('c', holder.nextReport()) << "x: the holder could not create the event";
        const int setter = krel_test::runInChild(
            [&] { return becomeVictim(homeDirectory); }, 95,
            [&] {
                HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
                // ERROR_ALREADY_EXISTS shows the setter reached the holder's event and did not
                // make one elsewhere; 0 comes back only after SetEvent succeeded.
                return event != nullptr && GetLastError() == ERROR_ALREADY_EXISTS && SetEvent(event)
                           ? 0
                           : 1;
            });
        EXPECT_EQ(0, setter);
        // When the setter fails, the holder is not read, and its destructor kills it in its wait.
        return setter == 0 && holder.nextReport() == 's';
    }

    // Stays 0 until SetUp picks a uid; removeTmpDirectory relies on that.
    uid_t victim = 0;
    std::string home;
};

TEST_F(UserWithoutSessionTest, DirectoryOfAnotherAccountInTmpDoesNotStopNamedEvents) {
    // nobody holds /tmp/krelstd-<uid> before the victim makes any event, yet the victim's events
    // must still reach each other.
    ASSERT_TRUE(squatTmpDirectory());
    EXPECT_TRUE(victimsEventIsShared(home));
}

TEST_F(UserWithoutSessionTest, ChannelsAreKeptInTheCacheOfTheHome) {
    // With no session directory and a writable home, events go under the home's cache, made
    // private.
    EXPECT_EQ(home + "/.cache/krelstd/events", victimsDirectory(home));
    EXPECT_EQ(static_cast<mode_t>(0700), modeOf(home + "/.cache/krelstd/events"));
}

TEST_F(UserWithoutSessionTest, LongHomeKeepsItsEventDirectoryInTheCache) {
    const std::string longHome = shortRoot + "/" + std::string(200, 'h');
    ASSERT_TRUE(makeHome(longHome));
    EXPECT_EQ(longHome + "/.cache/krelstd/events", victimsDirectory(longHome));
    EXPECT_TRUE(victimsEventIsShared(longHome));
    // The long home is used as it is, and the /tmp fallback is never made.
    EXPECT_FALSE(std::filesystem::exists(tmpDirectory()));
}

TEST_F(UserWithoutSessionTest, HomeTheUserCannotWriteIsPassedOver) {
    const std::string closedHome = shortRoot + "/closed";
    // Made by the test's account with 0755, so the victim can read but not write it; the /tmp
    // fallback is chosen, and no .cache is left behind.
    ASSERT_EQ(0, mkdir(closedHome.c_str(), 0755));
    EXPECT_EQ(tmpDirectory(), victimsDirectory(closedHome));
    EXPECT_FALSE(std::filesystem::exists(closedHome + "/.cache"));
}

TEST_F(UserRuntimeDirectoryTest, NamedEventThatCannotBePublishedIsNotMade) {
    const std::string unavailable = krel_test::otherAccountUnavailable();
    if (!unavailable.empty()) {
        GTEST_SKIP() << unavailable;
    }
    // The session directory and its channel directory are nobody's and private, but nobody may
    // not write in the channel directory.
    const std::string channels = shortRoot + "/krelstd";
    ASSERT_EQ(0, chmod(shortRoot.c_str(), 0700));
    ASSERT_EQ(0, chown(shortRoot.c_str(), NOBODY, NOBODY));
    ASSERT_EQ(0, mkdir(channels.c_str(), 0700));
    ASSERT_EQ(0, chown(channels.c_str(), NOBODY, NOBODY));
    // 0500 lets the owner, nobody, read and enter the channel directory but not create entries in
    // it.
    ASSERT_EQ(0, chmod(channels.c_str(), 0500));
    setenv("XDG_RUNTIME_DIR", shortRoot.c_str(), 1);
    const std::wstring name = wide(uniqueName("unpublishable"));
    // ERROR_ACCESS_DENIED is expected instead of an event made where no other process could find
    // it.
    const int outcome = krel_test::runAsNobody([&] {
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        return event == nullptr ? static_cast<int>(GetLastError()) : 0;
    });
    EXPECT_EQ(ERROR_ACCESS_DENIED, outcome) << "0: an event that no other process can reach";
}

class NamedEventChannelTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (HANDLE handle : handles) {
            CloseHandle(handle);
        }
    }

    HANDLE createEvent(const std::string& name, bool initialState = false) {
        // Manual-reset, with the last error read at once so tests can tell a new event
        // (ERROR_SUCCESS) from one opened by name (ERROR_ALREADY_EXISTS); only non-null handles
        // are kept, for TearDown to close.
        HANDLE event = CreateEventW(nullptr, TRUE, initialState, wide(name).c_str());
        lastError = GetLastError();
        if (event != nullptr) {
            handles.push_back(event);
        }
        return event;
    }

    static std::string stateOf(const std::string& name) {
        // An empty path means no state location could be had, and errno is printed to say why.
        const std::string path = krel_platform::eventStatePath(wide(name));
        EXPECT_FALSE(path.empty()) << std::strerror(errno);
        return path;
    }

    static void requireRoot() {
        if (geteuid() != 0) {
            GTEST_SKIP() << "a process of another user can only be made by root";
        }
    }

    DWORD lastError = 0;
    std::vector<HANDLE> handles;
};

TEST_F(NamedEventChannelTest, StateFilesHaveOneLengthAndDifferForNamesSharingALongPrefix) {
    // Two 301-character names that differ only in the last character must map to different state
    // names, each as long as the state name of a one-character name.
    const std::wstring prefix(300, L'L');
    const std::string first = krel_platform::eventStateName(prefix + L"A");
    const std::string second = krel_platform::eventStateName(prefix + L"B");
    EXPECT_NE(first, second);
    EXPECT_EQ(krel_platform::eventStateName(L"x").size(), first.size());
}

TEST_F(NamedEventChannelTest, AnotherUserCannotOpenAHeldEventsState) {
    requireRoot();
    const std::string name = uniqueName("unreachable");
    HANDLE event = createEvent(name);
    ASSERT_NE(nullptr, event);
    const std::string state = stateOf(name);
    // As nobody, the intruder tries to open the state for reading and writing; 'D' stands for
    // EACCES alone, and 'O' for success or any other error.
    Child intruder([&](int channel) {
        if (!becomeNobody()) {
            return 90;
        }
        const int descriptor = open(state.c_str(), O_RDWR);
        report(channel, descriptor < 0 && errno == EACCES ? 'D' : 'O');
        return 0;
    });
    EXPECT_EQ('D', intruder.nextReport()) << "O: another user opened the state";
    // The event is still unset afterwards, so nothing the intruder did reached it.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
}

TEST_F(NamedEventChannelTest, FileOfAnotherAccountAtTheNameIsReplaced) {
    requireRoot();
    const std::string name = uniqueName("foreign");
    const std::string state = stateOf(name);
    // Laid out as a started, signalled manual-reset event.
    const uint32_t signalled[3] = {0x4b455631, 1, 1};
    // O_EXCL proves the test made the file itself before any event of that name existed; fchown
    // then hands it to nobody.
    const int descriptor = open(state.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_LE(0, descriptor) << std::strerror(errno);
    ASSERT_EQ(static_cast<ssize_t>(sizeof(signalled)),
              write(descriptor, signalled, sizeof(signalled)));
    ASSERT_EQ(0, fchown(descriptor, NOBODY, NOBODY));
    close(descriptor);

    HANDLE event = createEvent(name);
    ASSERT_NE(nullptr, event);
    // ERROR_SUCCESS rather than ERROR_ALREADY_EXISTS: the foreign file is not taken for an
    // existing event, its signalled contents go unused, and the file at the path now belongs to
    // the test user.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), lastError);
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
    struct stat status = {};
    ASSERT_EQ(0, lstat(state.c_str(), &status));
    EXPECT_EQ(geteuid(), status.st_uid);
}

TEST_F(NamedEventChannelTest, LinkAtTheNameIsReplacedAndItsTargetLeftAlone) {
    const std::string name = uniqueName("linked");
    const std::string state = stateOf(name);
    const std::string target = state + "-target";
    const int descriptor = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_LE(0, descriptor) << std::strerror(errno);
    close(descriptor);
    // The state path becomes a link to an empty file of the test's own.
    ASSERT_EQ(0, symlink(target.c_str(), state.c_str()));

    // Created signalled, so state would be written through the link if it were followed.
    ASSERT_NE(nullptr, createEvent(name, true));
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), lastError);
    struct stat status = {};
    // lstat looks at the path itself, which must now be a regular file, while stat on the target
    // shows it still empty.
    ASSERT_EQ(0, lstat(state.c_str(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
    ASSERT_EQ(0, stat(target.c_str(), &status));
    EXPECT_EQ(0, status.st_size);
    unlink(target.c_str());
}

// In a session directory of its own, so that no other process sweeps the file away first; a
// process sweeps once, at its first named event (here the warm-up, before the holder forks).
TEST_F(UserRuntimeDirectoryTest, StateLeftByAKilledHolderIsStartedAfresh) {
    // A private session directory of the test's own makes shortRoot/krelstd the event directory
    // for this process and the forked holder alike.
    ASSERT_EQ(0, chmod(shortRoot.c_str(), 0700));
    setenv("XDG_RUNTIME_DIR", shortRoot.c_str(), 1);
    HANDLE warmUp = CreateEventW(nullptr, TRUE, FALSE, wide(uniqueName("warm-up")).c_str());
    ASSERT_NE(nullptr, warmUp);
    const std::string name = uniqueName("killed");
    {
        Child holder([&](int channel) {
            // The holder creates the event signalled and as new, then sleeps in pause() until the
            // Child's destructor kills it at the end of this scope.
            HANDLE event = CreateEventW(nullptr, TRUE, TRUE, wide(name).c_str());
            report(channel, event != nullptr && GetLastError() == ERROR_SUCCESS ? 'c' : 'x');
            pause();
            return 0;
        });
        ASSERT_EQ('c', holder.nextReport());
    }
    // The killed holder's state file is still there, so the creation below meets leftover state.
    ASSERT_TRUE(std::filesystem::exists(krel_platform::eventStatePath(wide(name))));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide(name).c_str());
    ASSERT_NE(nullptr, event);
    // The leftover state counts as no event: the creation is new and unset, although the holder
    // made it signalled.
    EXPECT_EQ(static_cast<DWORD>(ERROR_SUCCESS), GetLastError());
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 0));
    CloseHandle(event);
    CloseHandle(warmUp);
}

TEST_F(NamedEventChannelTest, StateFileGoesWithTheLastHandle) {
    const std::string name = uniqueName("withdrawn");
    // CreateEventW directly, not createEvent, so TearDown does not close this handle a second
    // time.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, wide(name).c_str());
    ASSERT_NE(nullptr, event);
    EXPECT_TRUE(std::filesystem::exists(stateOf(name)));
    ASSERT_TRUE(CloseHandle(event));
    // Closing the only handle removes the state file.
    EXPECT_FALSE(std::filesystem::exists(stateOf(name)));
}

// Creates a named event in a child whose soft descriptor limit leaves room for `spare` more
// descriptors, then creates it again with the limit restored. 0 when the first creation made
// the event or failed with ERROR_TOO_MANY_OPEN_FILES and the second made a new one; 3 when the
// first one succeeded although it was to fail.
int createShortOfDescriptors(const std::wstring& name, int spare, bool mustFail) {
    return krel_test::runInChild(
        [] { return true; }, 95,
        [&] {
            rlimit limits{};
            getrlimit(RLIMIT_NOFILE, &limits);
            const rlim_t original = limits.rlim_cur;
            // dup returns the lowest free descriptor, and every descriptor below it is open;
            // closing it frees it again. With 0, 1 and 2 open, spare 0 gives a limit of 3 and no
            // new descriptor, and spare 2 allows only 3 and 4.
            const int firstFree = dup(0);
            close(firstFree);
            limits.rlim_cur = static_cast<rlim_t>(firstFree + spare);
            if (setrlimit(RLIMIT_NOFILE, &limits) != 0) {
                // 96 tells a failure to lower the limit apart from the event's own outcomes.
                return 96;
            }
            HANDLE made = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
            // The error is taken right after the creation, before the limit is restored and any
            // handle is closed.
            const DWORD error = GetLastError();
            // The original limit comes back first, so the close and the second creation have
            // descriptors to work with.
            limits.rlim_cur = original;
            setrlimit(RLIMIT_NOFILE, &limits);
            if (made != nullptr) {
                CloseHandle(made);
                return mustFail ? 3 : 0;
            }
            if (error != ERROR_TOO_MANY_OPEN_FILES) {
                std::fprintf(stderr, "spare %d: error %lu\n", spare,
                             static_cast<unsigned long>(error));
                return 1;
            }
            HANDLE again = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
            // If the second creation fails or finds the name taken, the first one left something
            // behind, and the code is 2.
            return again != nullptr && GetLastError() == ERROR_SUCCESS ? 0 : 2;
        });
}

TEST_F(NamedEventChannelTest, CreateWithoutAFreeDescriptorFailsWithTooManyOpenFiles) {
    // A name used before in this process, so that no first-use work of its own is measured.
    ASSERT_NE(nullptr, createEvent(uniqueName("warm-up")));
    // With spare 0 the creation must fail with ERROR_TOO_MANY_OPEN_FILES, and the name must be
    // free afterwards.
    EXPECT_EQ(0, createShortOfDescriptors(wide(uniqueName("short")), 0, true))
        << "1: another error, 2: the name stayed taken, 3: made without a descriptor";
}

TEST_F(UserRuntimeDirectoryTest,
       CreateWithoutAThreadFailsWithNoSystemResourcesAndLeavesTheNameFree) {
    const std::string unavailable = krel_test::otherAccountUnavailable();
    if (!unavailable.empty()) {
        GTEST_SKIP() << unavailable;
    }
    // A session directory of nobody's, and nobody may have no task beside the child itself.
    ASSERT_EQ(0, chmod(shortRoot.c_str(), 0700));
    ASSERT_EQ(0, chown(shortRoot.c_str(), NOBODY, NOBODY));
    setenv("XDG_RUNTIME_DIR", shortRoot.c_str(), 1);
    const std::wstring name = wide(uniqueName("threadless"));
    // A limit of one process, soft and hard, set after becoming nobody, leaves the child no room
    // to start another task.
    const rlimit oneTask{1, 1};
    const int outcome = krel_test::runInChild(
        [&] { return becomeNobody() && setrlimit(RLIMIT_NPROC, &oneTask) == 0; }, 95,
        [&] {
            HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
            // The error is reduced modulo 256 here and in the expectation alike, so both sides
            // compare the same low eight bits: 1450 % 256 is 170.
            return event == nullptr ? static_cast<int>(GetLastError() % 256) : 0;
        });
    EXPECT_EQ(1450 % 256, outcome) << "0: made without a watcher";
    const int again = krel_test::runAsNobody([&] {
        // In a fresh child as nobody, without the process limit, the name must make a new event,
        // so the failed creation left nothing holding it.
        HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
        return event != nullptr && GetLastError() == ERROR_SUCCESS ? 0 : 1;
    });
    EXPECT_EQ(0, again) << "1: the name stayed taken";
}

TEST_F(NamedEventChannelTest, CreateShortOfDescriptorsEitherSucceedsOrLeavesTheNameFree) {
    ASSERT_NE(nullptr, createEvent(uniqueName("warm-up")));
    // Each count of spare descriptors from 1 to 8 gets a fresh name, and either outcome is
    // allowed: the event is made, or it is refused with the name left free.
    for (int spare = 1; spare <= 8; ++spare) {
        EXPECT_EQ(0, createShortOfDescriptors(wide(uniqueName("short")), spare, false))
            << "with " << spare << " spare: 1: another error, 2: the name stayed taken";
    }
}

} // namespace
