// krel-admin: lists, reads, writes and deletes registry keys and values of either hive, reads the
// event log and manages services.
//
// Usage: krel-admin <command> <arguments>; "krel-admin --help" lists the commands. Exit codes:
// 0 done, 1 refused by the system (said on stderr), 2 wrong usage.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "AdminCommands.h"

namespace {

// Lists each command from adminCommands() with its usage and summary, so the help follows the same
// table that run dispatches on.
void printHelp(std::ostream& out) {
    out << "usage: krel-admin <command> <arguments>\n"
           "       krel-admin --help | --version\n"
           "Commands:\n";
    for (const krel_admin::AdminCommand& command : krel_admin::adminCommands()) {
        out << "  " << command.name << " " << command.usage << "\n      " << command.summary
            << "\n";
    }
    out << "Options:\n"
           "  -h, --help      prints this text and exits\n"
           "  --version       prints the version of krel-admin and its library and exits\n"
           "  --json          (list, read, query-service, eventlog) prints one JSON document\n"
           "Exit status: 0 done, 1 refused by the system (the cause on stderr), 2 wrong usage.\n"
           "The hives are user.db (HKCU) and machine.db (HKLM), the event log eventlog.db beside\n"
           "machine.db, all in the directory named by KREL_REGISTRY_DIR; when it is unset,\n"
           "user.db is in $XDG_CONFIG_HOME/krelstd/registry (else ~/.config/krelstd/registry)\n"
           "and machine.db in /var/lib/krelstd/registry.\n"
           "Key paths use '\\' between keys (HKCU\\Software\\MyApp); quote them in the shell.\n"
           "Stored text is printed with its control characters escaped (\\n, \\t, \\x1B); in\n"
           "value names and data a backslash is doubled (\\\\), so a TAB prints \\t and the text\n"
           "\\t prints \\\\t. Key paths are printed as they are.\n"
           "See krel-admin(1).\n";
}

// Matches the bare word help as well as the two options.
bool asksForHelp(const char* argument) {
    return std::strcmp(argument, "help") == 0 || std::strcmp(argument, "--help") == 0 ||
           std::strcmp(argument, "-h") == 0;
}

bool asksForVersion(const char* argument) {
    return std::strcmp(argument, "--version") == 0 || std::strcmp(argument, "version") == 0;
}

// The command's own output must reach its reader: a full disk or a closed pipe is a failure.
int checkedOutput(int status) {
    // errno is cleared first so that the reported cause comes from this flush, with EIO when the
    // stream failed without setting errno.
    errno = 0;
    std::cout.flush();
    // Both the C++ stream and C stdout are flushed and their error states checked, since output
    // may have gone through either one.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || !std::cout) {
        const int cause = errno != 0 ? errno : EIO;
        std::cerr << "krel-admin: write error on standard output: " << std::strerror(cause)
                  << std::endl;
        // A write failure turns any status, even 0, into 1.
        return 1;
    }
    return status;
}

int run(int argc, char** argv) {
    // Giving no command at all is wrong usage: the help goes to stderr and the exit code is 2.
    if (argc < 2) {
        printHelp(std::cerr);
        return 2;
    }
    // Help and version words are matched before the command table, so they take precedence over
    // any command of the same name.
    if (asksForHelp(argv[1])) {
        printHelp(std::cout);
        return 0;
    }
    if (asksForVersion(argv[1])) {
        std::cout << "krel-admin (KrelStd) " << KREL_VERSION << "\n";
        return 0;
    }
    for (const krel_admin::AdminCommand& command : krel_admin::adminCommands()) {
        if (std::strcmp(command.name, argv[1]) == 0) {
            // Command names match exactly and case-sensitively; every argument after the command
            // name is passed on, and the command's own status is returned.
            return command.run(std::vector<std::string>(argv + 2, argv + argc));
        }
    }
    std::cerr << "krel-admin: unknown command \"" << krel_admin::escapeControls(argv[1])
              << "\"; \"krel-admin --help\" lists the commands\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Every path out of run goes through the output check, so a lost write fails the program.
    return checkedOutput(run(argc, argv));
}
