// A service on the library's application frame, started by the end-to-end service tests.
// Command line: <record file> <service name> [-F] [-T] [-H] [-E] [-P]. Appends to the record file
// "pid <id>", then one line per hook ("onStart", "run", "onStop", "run end"), "start <true|
// false>" (or "start threw <error number>") and finally "exit <status>". -F runs it in the
// foreground, -T makes run() throw after recording "run", -H holds onStart (after recording
// "onStart") until a byte can be read from the FIFO "<record file>.gate", then records
// "onStart end", -E makes onStop throw after recording "onStop" (without setting the shutdown
// event), and -P runs a plain program on the frame instead: no service, no signal
// function, a run() that waits for its shutdown event.
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "exception/KrelException.h"
#include "platform/Utf16.h"
#include "platform/WinBase.h"
#include "platform/WinProcess.h"
#include "service/AbstractService.h"
#include "thread/Concurrency.h"

namespace {

const long LONGEST_WAIT_MS = 60000;

void appendRecord(const std::string& recordPath, const std::string& line) {
    std::ofstream(recordPath, std::ios::app) << line << '\n';
}

// Waits until a byte can be read from the FIFO opened for reading (or the longest wait passed),
// then closes it.
void waitAtGate(int gate) {
    pollfd entry{gate, POLLIN, 0};
    char byte = 0;
    int ready = -1;
    while (gate >= 0 && (ready = poll(&entry, 1, static_cast<int>(LONGEST_WAIT_MS))) < 0 &&
           errno == EINTR) {
    }
    if (ready == 1) {
        (void)!read(gate, &byte, 1);
    }
    close(gate);
}

class FrameService : public krel_std::AbstractService {
public:
    FrameService(const std::wstring& name, const std::string& recordPath)
        : name(name), recordPath(recordPath) {}

    std::wstring getServiceName() override { return name; }

    void run() override {
        record("run");
        if (argumentParser->argumentParsed(L"T")) {
            throw std::runtime_error("bad value in the configuration");
        }
        krel_std::Concurrency::waitForSingleObject(shutdownEvent, LONGEST_WAIT_MS);
        record("run end");
    }

    void record(const std::string& line) { appendRecord(recordPath, line); }

    void parse(int argc, LPWSTR* argv) { argumentParser->parseArguments(argc, argv); }

protected:
    void onStart() override {
        if (!argumentParser->argumentParsed(L"H")) {
            record("onStart");
            return;
        }
        // Opened before the record says onStart began, so the test's writer finds a reader.
        const int gate = open((recordPath + ".gate").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        record("onStart");
        waitAtGate(gate);
        record("onStart end");
    }

    void onStop() override {
        record("onStop");
        if (argumentParser->argumentParsed(L"E")) {
            throw std::runtime_error("cannot release the port");
        }
        shutdownEvent.signal();
    }

private:
    const std::wstring name;
    const std::string recordPath;
};

class PlainProgram : public krel_std::Application {
public:
    explicit PlainProgram(const std::string& recordPath) : recordPath(recordPath) {}

    void run() override {
        appendRecord(recordPath, "run");
        krel_std::Concurrency::waitForSingleObject(shutdownEvent, LONGEST_WAIT_MS);
        appendRecord(recordPath, "run end");
    }

private:
    const std::string recordPath;
};

int runService(int argc, LPWSTR* argv, const std::string& recordPath) {
    FrameService service(argv[2], recordPath);
    service.parse(argc, argv);
    try {
        service.record(service.start() ? "start true" : "start false");
    } catch (const krel_std::KrelException& error) {
        service.record("start threw " + std::to_string(error.getErrNum()));
        return 1;
    } catch (const std::exception&) {
        service.record("start threw");
        return 1;
    }
    return 0;
}

bool hasOption(int argc, LPWSTR* argv, const std::wstring& option) {
    for (int index = 3; index < argc; ++index) {
        if (option == argv[index]) {
            return true;
        }
    }
    return false;
}

} // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) {
        return 2;
    }
    const std::string recordPath = krel_platform::wideToUtf8(argv[1]);
    appendRecord(recordPath, "pid " + std::to_string(getpid()));
    int status = 0;
    if (hasOption(argc, argv, L"-P")) {
        PlainProgram program(recordPath);
        program.run();
    } else {
        status = runService(argc, argv, recordPath);
    }
    appendRecord(recordPath, "exit " + std::to_string(status));
    LocalFree(argv);
    return status;
}
