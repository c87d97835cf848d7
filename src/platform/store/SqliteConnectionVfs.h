// The SQLite file system layer of the library's database connections.
#pragma once

namespace krel_platform {

// The name of a file system layer over SQLite's default one, registered on first use. Its files
// behave as the default's, but for the locks of a write-ahead log's index that decide who
// writes to the log, who empties it into the database and who rebuilds a damaged index (the
// first three locks of the index). Any account that may read a database may open its index
// file and lock bytes of it, so those three are taken first on the writers' lock file of the
// database ("<name>.lock" beside "<name>.db"), which only the writers can open, and then on
// the index file too when they can be, for connections of plain SQLite. A read lock that a
// reader holds on the index file's bytes is passed over; a write lock there, which only a
// connection that may write the index can hold, is respected. A connection that cannot open
// the writers' lock file (a reader of another account) never takes those locks for writing and
// takes them for reading without locking anything.
const char* writersFileVfs();

} // namespace krel_platform
