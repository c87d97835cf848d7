/*
 * Holds krel-admin's command table, in which each entry pairs a command-line name with the usage
 * of its arguments, a one-line summary and the function that runs it. commandNamed looks entries
 * up by name, and reportUsage prints an entry's name and usage after a wrong call, so the usage
 * strings here are exactly what a user is shown.
 */
#include "AdminCommands.h"

#include <cstring>

namespace krel_admin {

const std::vector<AdminCommand>& adminCommands() {
    // Built once, on the first call, as a function-local static, so every caller gets the same
    // vector and the references that commandNamed hands out stay valid for the life of the
    // process.
    static const std::vector<AdminCommand> commands = {
        {"list", "<hive>\\<key> [--json]", "lists the values and subkeys of a key", &listKey},
        {"read", "<hive>\\<key> <value> [--json]", "prints a value's data", &readValue},
        {"write", "<hive>\\<key> <value> <type> <data>",
         "sets a value, creating the key; type is one of REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ "
         "(strings separated by \\0), REG_DWORD, REG_QWORD (decimal or 0x hexadecimal), "
         "REG_BINARY, REG_NONE (hexadecimal bytes), in any case",
         &writeValue},
        {"delete-value", "<hive>\\<key> <value>", "deletes a value", &deleteValue},
        {"delete-key", "<hive>\\<key>", "deletes a key with everything below it", &deleteKey},
        {"eventlog", "[--source <name>] [--from <record>] [--count <n>] [--tail <n>] [--json]",
         "prints the records of the Application event log, oldest first (\"no records\" when none "
         "matches); --tail keeps the last n of them",
         &readEventLog},
        {"create-service",
         "<name> <command line> [--display <text>] [--start auto|demand|disabled] [--depend "
         "<name>]... [--account <name>]",
         "enters a service into the database; it runs as LocalSystem (the machine hive's owner) "
         "unless an account is given",
         &createService},
        {"delete-service", "<name>", "removes a service from the database", &deleteService},
        {"start-service", "<name>", "starts a service and prints its status", &startService},
        {"control-service", "<name> stop|pause|continue|interrogate|shutdown|<code> [--as-system]",
         "sends a control to a running service and prints its status", &controlService},
        {"query-service", "<name> [--json]",
         "prints a service's status, with the names of the controls it accepts", &queryService},
        {"systemd-unit", "<name>",
         "prints a systemd unit file that runs a created service as the service manager starts "
         "it",
         &printSystemdUnit},
    };
    return commands;
}

const AdminCommand& commandNamed(const char* name) {
    for (const AdminCommand& command : adminCommands()) {
        // strcmp makes the match exact and case-sensitive, so "List" matches no entry.
        if (std::strcmp(command.name, name) == 0) {
            return command;
        }
    }
    // A name not in the table yields the first entry, list, instead of an error, so a caller that
    // must tell a miss from a hit has to compare the name itself.
    return adminCommands().front();
}

} // namespace krel_admin
