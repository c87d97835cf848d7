// Reads shared stores as a reader of another account may: for tests showing that such a reader
// holds off no writer.
//
// Usage: krel_store_reader <file>...
// For each file: takes an open-file-description read lock on the whole of it when it can open
// it for reading, and for a database (a name ending in ".db") also begins a read transaction
// and reads the number of its tables. Writes one line per file, "<file> locked <tables>" (the
// tables only for a database) or "<file> refused" when it could not open the file, then "held".
// Keeps all of it until a line comes on stdin; then ends the transactions, reads each database
// again in a transaction of its own and writes "<file> read <tables>" (or "<file> failed"), and
// exits once stdin ends.
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sqlite3.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Held {
    std::string path;
    int descriptor = -1;
    sqlite3* database = nullptr;
};

bool isDatabase(const std::string& path) {
    return path.size() > 3 && path.compare(path.size() - 3, 3, ".db") == 0;
}

bool lockForReading(int descriptor) {
    struct flock range {};
    range.l_type = F_RDLCK;
    range.l_whence = SEEK_SET;
    return fcntl(descriptor, F_OFD_SETLK, &range) == 0;
}

// The number of tables, read in the connection's transaction: -1 when the read failed.
long long tables(sqlite3* database) {
    sqlite3_stmt* statement = nullptr;
    long long count = -1;
    if (sqlite3_prepare_v2(database, "SELECT count(*) FROM sqlite_master", -1, &statement,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return count;
}

void hold(Held& held) {
    held.descriptor = open(held.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (held.descriptor < 0 || !lockForReading(held.descriptor)) {
        std::cout << held.path << " refused" << std::endl;
        return;
    }
    std::cout << held.path << " locked";
    if (isDatabase(held.path) &&
        sqlite3_open_v2(held.path.c_str(), &held.database, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_exec(held.database, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
        std::cout << " " << tables(held.database);
    }
    std::cout << std::endl;
}

void readAgain(Held& held) {
    if (held.database == nullptr) {
        return;
    }
    sqlite3_exec(held.database, "COMMIT", nullptr, nullptr, nullptr);
    const bool begun = sqlite3_exec(held.database, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    const long long count = begun ? tables(held.database) : -1;
    sqlite3_exec(held.database, "COMMIT", nullptr, nullptr, nullptr);
    if (count < 0) {
        std::cout << held.path << " failed" << std::endl;
    } else {
        std::cout << held.path << " read " << count << std::endl;
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Held> files;
    for (int i = 1; i < argc; ++i) {
        files.push_back(Held{argv[i]});
    }
    for (Held& held : files) {
        hold(held);
    }
    std::cout << "held" << std::endl;
    std::string line;
    std::getline(std::cin, line);
    for (Held& held : files) {
        readAgain(held);
    }
    while (std::getline(std::cin, line)) {
    }
    for (Held& held : files) {
        sqlite3_close(held.database);
        if (held.descriptor >= 0) {
            close(held.descriptor);
        }
    }
    return 0;
}
