// ConfigFileReader, which reads an older configuration file line by line.
#pragma once

#include <cstdio>

#include "base/SWString.h"

namespace krel_std_internal {

// Reads an older configuration file line by line: each line of code page 0 text, of any
// length, comes back trimmed of its leading and trailing white space. Owns its stream and
// closes it at the end unless the stream was released.
class ConfigFileReader {
public:
    ConfigFileReader();
    // Takes over an open stream (or null).
    explicit ConfigFileReader(FILE* stream);
    ConfigFileReader(const ConfigFileReader&) = delete;
    ConfigFileReader& operator=(const ConfigFileReader&) = delete;
    ~ConfigFileReader();

    // Opens the file for reading; false with errno set when it cannot be opened, and with
    // ENODEV for a device.
    bool open(const KrelStd::SWString& path);
    bool isOpen() const { return stream != nullptr; }
    FILE* get() const { return stream; }
    // Gives the stream up without closing it.
    FILE* release();
    void close();

    // The next line, trimmed; false at the end of the file and after a read error. The file's
    // first line loses a leading UTF-8 byte-order mark, which an editor may have put there and
    // which is no part of the text.
    bool next(KrelStd::SWString& line);
    // Whether the file's first line, once read, began with the UTF-8 byte-order mark.
    bool sawByteOrderMark() const { return byteOrderMark; }
    // Reads up to and including the first line that is the section's heading; false when the
    // file ends first.
    bool findSection(const KrelStd::SWString& section);
    // True when reading stopped at an error rather than at the end of the file.
    bool failed() const;

    // The heading line of a section: "[", the name and "]".
    static KrelStd::SWString headingOf(const KrelStd::SWString& section);
    // True for a trimmed line that begins with '[' and ends with ']'.
    static bool isHeading(const KrelStd::SWString& line);
    // True for a line that begins with the key immediately followed by "=".
    static bool isEntryFor(const KrelStd::SWString& line, const KrelStd::SWString& key);

private:
    // Removes the byte-order mark from the head of a line read from the start of the file.
    bool skipByteOrderMark(KrelStd::SWString& line);

    FILE* stream;
    bool byteOrderMark;
};

} // namespace krel_std_internal
