// The soak's service: the main road of the library under a changing configuration.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../tests/support/LoopbackPeer.h"
#include "SoakRoles.h"
#include "SoakSupport.h"
#include "connection/ConnectionManager.h"
#include "connection/IConnectionStatusListener.h"
#include "exception/KrelException.h"
#include "log/RollingFileAppender.h"
#include "log/StaticLog.h"
#include "log/StaticLogFactory.h"
#include "platform/Utf16.h"
#include "prefs/PreferenceChangeEvent.h"
#include "prefs/PreferenceChangeListener.h"
#include "prefs/Preferences.h"
#include "service/AbstractService.h"
#include "thread/Concurrency.h"
#include "thread/Event.h"
#include "thread/Thread.h"

using namespace krel_std;

namespace krel_soak {
namespace {

// Journals every connection state the manager reports.
class ConnectionJournal final : public IConnectionStatusListener {
public:
    ConnectionJournal(std::string journal, unsigned instance)
        : journal(std::move(journal)), instance(instance) {}

    std::wstring toString() override { return L"ConnectionJournal"; }

    void statusChanged(bool isUp, const std::wstring& host) override {
        appendJournal(journal, "conn " + std::to_string(instance) + " " +
                                   std::to_string(monotonicMs()) + (isUp ? " up " : " lost ") +
                                   krel_platform::wideToUtf8(host));
    }

private:
    const std::string journal;
    const unsigned instance;
};

// Journals every preference change the node reports; with `dropOneInHundred` it leaves one
// change in a hundred out, as a listener that loses changes would.
class PreferenceJournal final : public PreferenceChangeListener {
public:
    PreferenceJournal(std::string journal, unsigned instance, bool dropOneInHundred)
        : journal(std::move(journal)), instance(instance), dropOneInHundred(dropOneInHundred) {}

    void preferenceChange(const boost::shared_ptr<PreferenceChangeEvent>& event) override {
        if (dropOneInHundred && ++heard % 100 == 50) {
            return;
        }
        appendJournal(journal, "pref " + std::to_string(instance) + " " +
                                   krel_platform::wideToUtf8(event->getKey()) + " " +
                                   krel_platform::wideToUtf8(event->getNewValue()) + " " +
                                   std::to_string(monotonicMs()));
    }

private:
    const std::string journal;
    const unsigned instance;
    const bool dropOneInHundred;
    std::atomic<unsigned long> heard{0};
};

// The threshold and the ring's size and count that the log has in force, as the driver writes
// them into Soak.cfg.
struct LogSettings {
    std::string threshold;
    unsigned long size = 0;
    unsigned long files = 0;

    bool operator!=(const LogSettings& other) const {
        return threshold != other.threshold || size != other.size || files != other.files;
    }

    static LogSettings inForce() {
        LogSettings settings;
        settings.threshold = StaticLog::isThresholdOn(DEBUG)  ? "DEBUG"
                             : StaticLog::isThresholdOn(INFO) ? "INFO"
                                                              : "WARN";
        const boost::shared_ptr<RollingFileAppender> ring =
            boost::dynamic_pointer_cast<RollingFileAppender>(
                Singleton<StaticLogFactory>::getInstance().getAppender(L"file"));
        if (ring) {
            settings.size = ring->getMaximumSize();
            settings.files = ring->getMaximumFiles();
        }
        return settings;
    }
};

// Sees the ring's roll-overs from outside: each one rewrites the ring's index file, which
// holds the index of the newest file and the count of roll-overs.
class RollOverSeen {
public:
    // Whether the ring rolled over since the thread's last write: its next line is the first
    // of a new file.
    bool sinceLastWrite() { return read() != afterWrite; }
    // Called after each write.
    void wrote() { afterWrite = read(); }

private:
    static std::string read() {
        std::ifstream in("../log/Soak_log.idx", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    std::string afterWrite = read();
};

class SoakService : public AbstractService {
public:
    SoakService(const std::string& dir, unsigned instance, Fault fault, int firstPort,
                int secondPort)
        : journal(dir + "/service.journal"), instance(instance),
          fault(fault), ports{firstPort, secondPort} {}

    std::wstring getServiceName() override { return krel_platform::utf8ToWide(kServiceName); }

    void run() override {
        appendJournal(journal,
                      "start " + std::to_string(instance) + " " + std::to_string(getpid()));
        if (fault != Fault::InstanceNotLogged || instance != 2) {
            StaticLog::initInstance(L"Soak");
        }
        if (fault == Fault::ServiceDies && instance == 2) {
            std::thread([] {
                std::this_thread::sleep_for(std::chrono::seconds(5));
                raise(SIGKILL);
            }).detach();
        }
        const boost::shared_ptr<Preferences> node = Preferences::userRoot()->node(kPreferencesNode);
        const boost::shared_ptr<PreferenceJournal> heard(
            new PreferenceJournal(journal, instance, fault == Fault::PreferenceLost));
        node->addPreferenceChangeListener(heard);
        appendJournal(journal, "listening " + std::to_string(instance) + " " +
                                   std::to_string(monotonicMs()));
        runConnected();
        node->removePreferenceChangeListener(heard);
        appendJournal(journal, "stop " + std::to_string(instance));
        ran = true;
    }

    // Whether run() went to its end.
    bool hasRun() const { return ran; }

protected:
    void onStop() override {
        appendJournal(journal, "onstop " + std::to_string(instance));
        shutdownEvent.signal();
    }

private:
    // Keeps the connection, the logging threads and the settings' journal until the service is
    // told to stop; the manager's shutdown is the last step, so its final "lost" is journalled
    // before "stop".
    void runConnected() {
        boost::shared_ptr<krel_test::LoopbackClient> client(
            new krel_test::LoopbackClient({ports[0], ports[1]}));
        ConnectionManager manager(L"soak", client);
        manager.addListener(
            boost::shared_ptr<ConnectionJournal>(new ConnectionJournal(journal, instance)));
        manager.setHeartBeatSender(client);
        manager.setHeartBeatInterval(100);
        manager.setRecoveryInterval(200);
        manager.setHeartBeatEnabled(true);
        manager.setTryAllServices(true);
        try {
            manager.connect();
        } catch (const KrelException&) {
            // Both servers are down: recovery goes on in the background.
        }
        std::vector<std::thread> loggers;
        for (int thread = 0; thread < kLogThreads; ++thread) {
            loggers.emplace_back([this, thread] { logLines(thread); });
        }
        loggers.emplace_back([this] { journalSettings(); });
        while (Concurrency::waitForSingleObject(shutdownEvent, 1000) != 0) {
        }
        stopping = true;
        for (std::thread& logger : loggers) {
            logger.join();
        }
        manager.shutdown();
    }

    // Journals the log settings in force whenever they differ from the last ones journalled,
    // looking every 50 ms, with the time it saw them.
    void journalSettings() {
        LogSettings last;
        while (!stopping) {
            const LogSettings now = LogSettings::inForce();
            if (now != last) {
                appendJournal(journal, "force " + std::to_string(instance) + " " +
                                           std::to_string(monotonicMs()) + " " + now.threshold +
                                           " " + std::to_string(now.size) + " " +
                                           std::to_string(now.files));
                last = now;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Logs numbered lines at WARN, which every threshold the driver writes passes, in bursts,
    // with unnumbered DEBUG lines between them while the threshold lets them through; journals
    // the last number when the service stops.
    void logLines(int thread) {
        unsigned long number = 0;
        RollOverSeen rollOver;
        while (!stopping) {
            for (int burst = 0; burst < 10; ++burst) {
                if (fault == Fault::LineLostAtRollOver && rollOver.sinceLastWrite()) {
                    ++number;
                }
                StaticLog::log(WARN, L"soak::logLines",
                               krel_platform::utf8ToWide(soakMessage(instance, thread, ++number)),
                               L"Soak", L"", Thread::getCurrentThreadId(), L"ServiceRole.cpp",
                               __LINE__);
                if (fault == Fault::LineLostAtRollOver) {
                    rollOver.wrote();
                }
            }
            if (StaticLog::isThresholdOn(DEBUG)) {
                StaticLog::log(DEBUG, L"soak::logLines", L"between bursts", L"Soak", L"",
                               Thread::getCurrentThreadId(), L"ServiceRole.cpp", __LINE__);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        appendJournal(journal, "logged " + std::to_string(instance) + " " + std::to_string(thread) +
                                   " " + std::to_string(number));
    }

    const std::string journal;
    const unsigned instance;
    const Fault fault;
    const int ports[2];
    Event shutdownEvent{true, false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> ran{false};
};

// Ends the process at once when the driver ends, however it ends: the service was started by
// krel-admin in a session of its own and is nobody's child but the driver's as its reaper.
void endWithDriver(pid_t driver) {
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, driver, 0));
    if (handle < 0) {
        _exit(3);
    }
    std::thread([handle] {
        pollfd watched{handle, POLLIN, 0};
        while (poll(&watched, 1, -1) < 0) {
        }
        _exit(3);
    }).detach();
}

// Sends the process's standard error to <dir>/service-<instance>.stderr, so that what a dying or
// aborting service says is kept whatever the starter did with its output.
void keepStandardError(const std::string& dir, unsigned instance) {
    const std::string path = dir + "/service-" + std::to_string(instance) + ".stderr";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        dup2(fd, 2);
        close(fd);
    }
}

} // namespace

int runService(const std::string& dir, pid_t driver, int firstPort, int secondPort, Fault fault) {
    unsigned instance = 0;
    std::ifstream(dir + "/instance") >> instance;
    keepStandardError(dir, instance);
    // The service finds its files through `dir`, wherever it was started and whatever its
    // environment: ../config and ../log from bin/, and the run's own registry.
    if (chdir((dir + "/bin").c_str()) != 0) {
        std::perror("chdir");
        return 1;
    }
    setenv("KREL_REGISTRY_DIR", (dir + "/registry").c_str(), 1);
    endWithDriver(driver);
    SoakService service(dir, instance, fault, firstPort, secondPort);
    service.start();
    if (fault == Fault::AbortAtExit) {
        std::fprintf(stderr, "soak fault: the service aborts at its exit\n");
        std::abort();
    }
    return service.hasRun() ? 0 : 1;
}

} // namespace krel_soak
