// The reading functions of the older configuration API, its list stream and its default path.
// Every call opens the file and reads it from the start; nothing is cached.
#include "config/KrelStdConfig.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <new>

#include "base/InternalTrace.h"
#include "base/KrelStdFields.h"
#include "base/KrelStdUtils.h"
#include "base/LogFunctionCall.h"
#include "config/ConfigDefaults.h"
#include "config/ConfigFileReader.h"
#include "platform/VaListGuard.h"

using krel_std_internal::ConfigDefaults;
using krel_std_internal::ConfigFileReader;

namespace KrelStd {

namespace {

// The default that GetConfigInt asks for: a value that no number reads as tells a missing
// entry from one that is present.
const wchar_t* const MISSING_INT_MARKER = L".mf/@#";

// The guard is built here only to be handed to resolve. An empty answer is how each caller learns
// there is no file to read: GetConfigString then answers the default, and OpenConfigStringList and
// FetchConfigVals answer 0.
SWString resolvePath(const SWString& file) {
    ConfigDefaults::Guard guard;
    return ConfigDefaults::resolve(guard, file);
}

// Widens from the same code page 0 form that copyNarrow narrows to, so the char overloads keep
// text in that one form both ways.
SWString wideOf(const char* text) {
    SWString wide;
    wide.assign(text, 0);
    return wide;
}

// Copies at most size - 1 bytes of the text's code page 0 form and terminates them; nothing
// for a null target or a size of 0 or less. Answers the number of characters copied.
int copyNarrow(char* target, int size, const SWString& text) {
    if (target == nullptr || size <= 0) {
        return 0;
    }
    const char* narrow = text.mb_str(0);
    // Truncates to the target's room. Example: size 4 and narrow text "abcdef" give length 3, so
    // "abc" plus its terminator is written and 3 is answered. The count is of narrow bytes.
    const size_t length = std::min(std::strlen(narrow), static_cast<size_t>(size - 1));
    std::memcpy(target, narrow, length);
    target[length] = '\0';
    return static_cast<int>(length);
}

void traceArguments(const SWString& value, const SWString& file, const SWString& section,
                    const SWString& key, const SWString& defaultValue) {
    KREL_INTERNAL_DEBUG(L"KrelStd::GetConfigString", L"( %ls %ls %ls %ls %ls)\n", value.c_str(),
                        file.c_str(), section.c_str(), key.c_str(), defaultValue.c_str());
}

// Looks for the key's first entry in the section; true with its value when there is one.
// missingSection tells which of the two was not found.
bool findEntry(ConfigFileReader& reader, const SWString& section, const SWString& key,
               SWString& value, bool& missingSection) {
    // The search for the key continues from where findSection left the reader.
    missingSection = !reader.findSection(section);
    if (missingSection) {
        return false;
    }
    SWString line;
    // Stopping at the next heading keeps a key of the same name in a later section from being
    // found.
    while (reader.next(line) && !ConfigFileReader::isHeading(line)) {
        if (ConfigFileReader::isEntryFor(line, key)) {
            // Skips the key and the one character after it. Example: key "port" and line "port=80"
            // give substr(5), which is "80". Only the first matching line counts.
            value = line.substr(key.size() + 1);
            return true;
        }
    }
    return false;
}

// A number read as wcstol reads it, clamped to int: long has more bits here than int.
int clampedNumber(const SWString& text) {
    // Text that is not a number reads as 0 and "-5x" reads as -5. A value past the range of int is
    // clamped, so "99999999999" gives INT_MAX.
    const long number = std::wcstol(text.c_str(), nullptr, 10);
    return static_cast<int>(std::max<long>(INT_MIN, std::min<long>(INT_MAX, number)));
}

void closeList(const ConfigDefaults::Guard& guard) {
    // A reference to the stored pointer: clearing it here keeps a later closeList or
    // FetchConfigStringList from using a closed stream.
    FILE*& stream = ConfigDefaults::listStream(guard);
    if (stream != nullptr) {
        std::fclose(stream);
        stream = nullptr;
    }
}

// Counts the section's lines after its heading, blank lines included, up to the next heading.
int countSectionLines(ConfigFileReader& reader) {
    // Blank lines are counted because FetchConfigStringList also hands them out, one call each, so
    // the count matches the number of fetches before the heading.
    int count = 0;
    SWString line;
    while (reader.next(line)) {
        if (ConfigFileReader::isHeading(line)) {
            KREL_INTERNAL_DEBUG(L"KrelStd::OpenConfigStringList", L"Found next section:%ls\n",
                                line.c_str());
            break;
        }
        if (line.empty()) {
            KREL_INTERNAL_DEBUG(L"KrelStd::OpenConfigStringList", L"Found blank line\n");
        } else {
            KREL_INTERNAL_DEBUG(L"KrelStd::OpenConfigStringList", L"Found a line in section:%ls\n",
                                line.c_str());
        }
        ++count;
    }
    KREL_INTERNAL_DEBUG(L"KrelStd::OpenConfigStringList", L"Found %d lines in section\n", count);
    return count;
}

// The section's non-blank line number index (from 0); false when the section or the file
// ends first.
bool findNumberedLine(ConfigFileReader& reader, const SWString& section, int index,
                      SWString& found) {
    if (!reader.findSection(section)) {
        return false;
    }
    int number = 0;
    while (reader.next(found)) {
        if (!found.empty() && found.front() == L'[') {
            return false;
        }
        // The post-increment compares before counting, and only non-blank lines count. Example:
        // lines "", "a=1", "b=2" with index 1 stop at "b=2". A negative index never matches.
        if (!found.empty() && number++ == index) {
            return true;
        }
    }
    return false;
}

void setDefaultPath(const SWString& path) {
    ConfigDefaults::Guard guard;
    ConfigDefaults::setPath(guard, path);
}

} // namespace

int GetConfigString(SWString& value, SWString const& file, SWString const& section,
                    SWString const& key, SWString const& defaultValue, bool trace) {
    try {
        // Set first, so each early return and the bad_alloc path answer the default and its
        // length.
        value = defaultValue;
        const SWString path = resolvePath(file);
        if (path.empty()) {
            return static_cast<int>(value.size());
        }
        ConfigFileReader reader;
        if (!reader.open(path)) {
            // Read at once, before tracing can change errno.
            const int error = errno;
            if (trace) {
                traceArguments(value, file, section, key, defaultValue);
                KREL_INTERNAL_DEBUG(L"KrelStd::GetConfigString", L"_wfopen(%ls):%d\n", path.c_str(),
                                    error);
            }
            return static_cast<int>(value.size());
        }
        SWString found;
        bool missingSection = false;
        if (findEntry(reader, section, key, found, missingSection)) {
            value = found;
        } else if (trace) {
            traceArguments(value, file, section, key, defaultValue);
            KREL_INTERNAL_DEBUG(L"KrelStd::GetConfigString",
                                missingSection ? L"Couldn't find Section:%ls\n"
                                               : L"Couldn't find Entry:%ls\n",
                                missingSection ? section.c_str() : key.c_str());
        }
        return static_cast<int>(value.size());
    } catch (const std::bad_alloc&) {
        return static_cast<int>(value.size());
    }
}

int GetConfigString(char* value, int size, char const* file, char const* section, char const* key,
                    char const* defaultValue, bool trace) {
    try {
        SWString wide;
        // The wide result is narrowed into the caller's buffer. The answer is the count copied,
        // which can be less than the value's full length.
        GetConfigString(wide, wideOf(file), wideOf(section), wideOf(key), wideOf(defaultValue),
                        trace);
        return copyNarrow(value, size, wide);
    } catch (const std::bad_alloc&) {
        // Still writes an empty terminated text, so the buffer never keeps stale content.
        return copyNarrow(value, size, SWString());
    }
}

int GetConfigInt(SWString const& file, SWString const& section, SWString const& key,
                 int defaultValue, bool trace) {
    SWString value;
    GetConfigString(value, file, section, key, SWString(MISSING_INT_MARKER), trace);
    // The marker comes back only when no entry was found. An entry present but not numeric, such
    // as "abc", gives 0 rather than the default.
    if (value.compare(MISSING_INT_MARKER) == 0) {
        return defaultValue;
    }
    return clampedNumber(value);
}

int OpenConfigStringList(SWString const& file, SWString const& section) {
    try {
        ConfigDefaults::Guard guard;
        const SWString path = ConfigDefaults::resolve(guard, file);
        // Any list already open is closed first, even when the new one then fails to open.
        closeList(guard);
        ConfigFileReader reader;
        if (path.empty() || !reader.open(path) || !reader.findSection(section)) {
            return 0;
        }
        KREL_INTERNAL_DEBUG(L"KrelStd::OpenConfigStringList", L"Found section heading: %ls\n",
                            ConfigFileReader::headingOf(section).c_str());
        // Marks the position just past the heading, so that after counting moves the stream, the
        // fseek returns it to the section's first line.
        const long start = std::ftell(reader.get());
        const int count = countSectionLines(reader);
        // An empty section leaves no stream open and answers 0.
        if (start < 0 || count <= 0 || std::fseek(reader.get(), start, SEEK_SET) != 0) {
            return 0;
        }
        // release hands the FILE to the shared slot. Otherwise the reader would close it when
        // leaving scope.
        ConfigDefaults::listStream(guard) = reader.release();
        return count;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int FetchConfigStringList(SWString& line) {
    line.clear();
    ConfigDefaults::Guard guard;
    FILE*& stream = ConfigDefaults::listStream(guard);
    try {
        // Wraps the shared stream for this one read, and the stream must be released again to stay
        // open.
        ConfigFileReader reader(stream);
        if (!reader.next(line)) {
            line.clear();
            // Not released here, so the reader closes the stream at end of file, and the stored
            // pointer is cleared to match.
            stream = nullptr;
            return 0;
        }
        reader.release();
        // The stream stays open at the heading. A further call would go on into the next section,
        // so the caller stops on this 0 or on the count from OpenConfigStringList.
        if (ConfigFileReader::isHeading(line)) {
            line.clear();
            return 0;
        }
        return 1;
    } catch (const std::bad_alloc&) {
        // The reader closed the stream on its way out.
        stream = nullptr;
        line.clear();
        return 0;
    }
}

int FetchConfigStringList(char* line, int size) {
    SWString wide;
    // The wide call's answer is kept, so a line too long for the buffer still answers 1.
    const int result = FetchConfigStringList(wide);
    copyNarrow(line, size, wide);
    return result;
}

int CloseConfigStringList() {
    ConfigDefaults::Guard guard;
    closeList(guard);
    return 1;
}

int FetchConfigVals(SWString& value, SWString const& file, SWString const& section, SWString& key,
                    int index) {
    value.clear();
    key.clear();
    try {
        const SWString path = resolvePath(file);
        ConfigFileReader reader;
        SWString line;
        if (path.empty() || !reader.open(path) || !findNumberedLine(reader, section, index, line)) {
            return 0;
        }
        // The line is already read, so the file is closed before the parsing.
        reader.close();
        const int keyLength = GetDelimField(key, line, 1, L'=');
        // The value is taken as starting one past the key length. Example: "a=1" gives keyLength
        // 1, and since 2 < 3 the value is "1". "a=" leaves the value empty.
        if (static_cast<size_t>(keyLength) + 1 < line.size()) {
            value = line.substr(static_cast<size_t>(keyLength) + 1);
        }
        return keyLength;
    } catch (const std::bad_alloc&) {
        value.clear();
        key.clear();
        return 0;
    }
}

int FetchConfigVals(char* value, int size, char const* file, char const* section, char* key,
                    int index) {
    SWString wideValue;
    SWString wideKey;
    int result = 0;
    try {
        result = FetchConfigVals(wideValue, wideOf(file), wideOf(section), wideKey, index);
    } catch (const std::bad_alloc&) {
        result = 0;
    }
    // Both buffers share one size and are written even on failure, which leaves them empty.
    copyNarrow(value, size, wideValue);
    copyNarrow(key, size, wideKey);
    return result;
}

int GetConfigSectionList(std::vector<SWString>& sections, SWString const& file) {
    sections.clear();
    ConfigFileReader reader;
    // The path is used as given, not resolved against the default, and -1 tells that the file
    // could not be opened.
    if (file.empty() || !reader.open(file)) {
        return -1;
    }
    SWString line;
    while (reader.next(line)) {
        if (!ConfigFileReader::isHeading(line)) {
            continue;
        }
        KREL_INTERNAL_DEBUG(L"KrelStd::GetConfigSectionList", L"Found section heading:%ls\n",
                            line.c_str());
        // Drops the first and last characters of the heading, so "[net]" gives "net".
        sections.push_back(SWString(line, 1, static_cast<unsigned int>(line.size() - 2)));
    }
    KREL_INTERNAL_DEBUG(L"KrelStd::GetConfigSectionList", L"Found %d sections.\n",
                        static_cast<int>(sections.size()));
    return static_cast<int>(sections.size());
}

int GetConfigStringList(std::vector<SWString>& lines, SWString const& file,
                        SWString const& section) {
    lines.clear();
    ConfigFileReader reader;
    // As in GetConfigSectionList, an unopened file answers -1, while a missing section answers 0
    // with an empty list.
    if (file.empty() || !reader.open(file)) {
        return -1;
    }
    SWString line;
    if (reader.findSection(section)) {
        while (reader.next(line)) {
            if (ConfigFileReader::isHeading(line)) {
                KREL_INTERNAL_DEBUG(L"KrelStd::GetConfigStringList", L"Found next section:%ls\n",
                                    line.c_str());
                break;
            }
            if (line.empty()) {
                KREL_INTERNAL_DEBUG(L"KrelStd::GetConfigStringList", L"Found blank line\n");
                // Unlike OpenConfigStringList's count, blank lines are left out of this list.
                continue;
            }
            KREL_INTERNAL_DEBUG(L"KrelStd::GetConfigStringList", L"Found a line in section:%ls\n",
                                line.c_str());
            lines.push_back(line);
        }
    }
    KREL_INTERNAL_DEBUG(L"KrelStd::GetConfigStringList", L"Found %d strings.\n",
                        static_cast<int>(lines.size()));
    return static_cast<int>(lines.size());
}

void CfgSetFilePath(char const* format, ...) {
    va_list args;
    va_start(args, format);
    // The guard ends the argument list on every way out, including an exception from the
    // formatting.
    krel_platform::VaListGuard endArguments(args);
    setDefaultPath(sprintfStringVA(args, format));
}

void CfgSetFilePath(wchar_t const* format, ...) {
    va_list args;
    va_start(args, format);
    krel_platform::VaListGuard endArguments(args);
    setDefaultPath(sprintfStringVA(args, format));
}

void CfgSetFilePath(SFilePath path) {
    setDefaultPath(path);
}

char const* CfgGetFilePath() {
    ConfigDefaults::Guard guard;
    // Answers the narrow form of the stored default path. WCfgGetFilePath answers the wide one,
    // both read under the same kind of guard.
    return ConfigDefaults::narrowPath(guard);
}

wchar_t const* WCfgGetFilePath() {
    ConfigDefaults::Guard guard;
    return ConfigDefaults::widePath(guard);
}

} // namespace KrelStd
