/*
 * Reads, writes, appends, copies and compares whole files through the C runtime, and rewrites line
 * breaks in text. Whole-file writes and copies go through a FileReplacement: bytes go to it, and
 * only commit puts them in the file's place. Reads gather the whole file into memory through
 * WholeFileReader and then copy it into a ByteArray or a ByteBuffer. Most calls trace a failure
 * and report it as a null pointer, false or 0, while copyFile throws logged exceptions;
 * isUnusableName and isEmptyName turn empty names, or names holding a NUL, into that quiet
 * failure.
 */
#include "file/FileUtils.h"

#include <algorithm>
#include <boost/algorithm/string/replace.hpp>
#include <climits>
#include <cstdint>
#include <new>

#include "base/ByteArray.h"
#include "base/ByteBuffer.h"
#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelIOException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/ThrowLogged.h"
#include "file/File.h"
#include "file/SmartFileHandle.h"
#include "file/WholeFileReader.h"
#include "platform/FileReplacement.h"
#include "platform/WinCrtFile.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

// Binary mode, so bytes such as CR LF pairs are read as they are stored.
const int READ_FLAGS = _O_RDONLY | _O_BINARY;
// Every append lands at the end, and the file is created when absent.
const int APPEND_FLAGS = _O_WRONLY | _O_CREAT | _O_APPEND | _O_BINARY;
const int NEW_FILE_PERMISSION = _S_IREAD | _S_IWRITE;
// Read and write for everyone the process's umask lets through, as NEW_FILE_PERMISSION gives.
const mode_t NEW_FILE_MODE = 0666;
// Bytes moved per _read in copyBytes; the block lives on the stack.
const int COPY_BLOCK = 4096;
// _write takes an unsigned count and returns an int, so appendBytes writes at most INT_MAX bytes
// per call, e.g. 3221225472 bytes go as 2147483647 and then 1073741825.
const int64_t MAX_CHUNK = INT_MAX;

// These overloads let readFile copy into either target type through one call.
char* storageOf(ByteArray& bytes) {
    return bytes.getArray().get();
}

char* storageOf(ByteBuffer& buffer) {
    return buffer.array();
}

// Copies the source's bytes, up to its end, into the replacement of the destination.
void copyBytes(int source, krel_platform::FileReplacement& destination) {
    char block[COPY_BLOCK];
    for (;;) {
        // 0 marks the end of the source, a negative count a read error.
        const int count = _read(source, block, COPY_BLOCK);
        if (count == 0) {
            return;
        }
        if (count < 0) {
            throwLogged<KrelIOException>(L"krel_std::FileUtils::copyFile",
                                         L"Unable to read from file: " +
                                             ErrorUtils::getLastErrorDescription());
        }
        if (!destination.write(block, static_cast<size_t>(count))) {
            throwLogged<KrelIOException>(L"krel_std::FileUtils::copyFile",
                                         L"Unable to write to file: " +
                                             ErrorUtils::getLastErrorDescription());
        }
    }
}

// The same file: one device and one inode.
bool isSameFile(const File& first, const File& second) {
    struct _stat64 a {};
    struct _stat64 b {};
    // If either lookup fails, e.g. for a destination not yet created, the answer is false and the
    // copy goes ahead.
    return _wstat64(first.getCanonicalPath().c_str(), &a) == 0 &&
           _wstat64(second.getCanonicalPath().c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

void checkCopyArguments(const File& source, const File& destination) {
    const wchar_t* context = L"krel_std::FileUtils::copyFile";
    // The source must be an existing regular file that can be read; each refusal throws
    // KrelIllegalArgumentException naming the path.
    if (!source.isFile() || !source.canRead()) {
        throwLogged<KrelIllegalArgumentException>(context, L"Source file (" + source.getPath() +
                                                               L") is invalid or unreadable.");
    }
    if (destination.isDirectory()) {
        throwLogged<KrelIllegalArgumentException>(context, L"Destination file is a directory: " +
                                                               destination.getPath());
    }
    // A destination that does not exist yet passes; one that exists must be writable.
    if (destination.exists() && !destination.canWrite()) {
        throwLogged<KrelIllegalArgumentException>(context, L"Destination file cannot be written: " +
                                                               destination.getPath());
    }
    // The parent is only checked, never created.
    if (!destination.getParentFile().exists()) {
        throwLogged<KrelIllegalArgumentException>(
            context,
            L"Parent directory for destination file does not exist: " + destination.getParent());
    }
}

} // namespace

FileUtils::FileUtils() {}

FileUtils::~FileUtils() {}

void FileUtils::copyFile(const File& source, const File& destination) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::FileUtils::copyFile", L"Begin. From <%ls> to <%ls>.",
                          source.getPath().c_str(), destination.getPath().c_str());
    checkCopyArguments(source, destination);
    // Copying a file onto itself returns at once, with nothing read or written.
    if (isSameFile(source, destination)) {
        return;
    }
    // Opened by canonical path, read-only and binary.
    SmartFileHandle<int> input(_wopen(source.getCanonicalPath().c_str(), READ_FLAGS));
    if (!input.isValid()) {
        throwLogged<KrelIOException>(L"krel_std::FileUtils::copyFile",
                                     ErrorUtils::getLastErrorDescription());
    }
    // A device's content never ends: its copy would fill the disk.
    if (krel_std_internal::WholeFileReader::isDevice(input.get())) {
        throwLogged<KrelIOException>(L"krel_std::FileUtils::copyFile",
                                     L"Unable to read from file: " + source.getPath() +
                                         L" is a device, whose content never ends.");
    }
    // The copy is written beside the destination and takes its place only when complete: a
    // failed copy leaves the destination as it was.
    krel_platform::FileReplacement output;
    // Begun only after the source has passed every check, so a refused copy begins no replacement.
    if (!output.begin(destination.getCanonicalPath(), krel_platform::FileReplacement::Unlocked,
                      NEW_FILE_MODE)) {
        throwLogged<KrelIOException>(L"krel_std::FileUtils::copyFile",
                                     ErrorUtils::getLastErrorDescription());
    }
    // copyBytes throws on a read or write error, so commit is then never reached.
    copyBytes(input.get(), output);
    if (!output.commit()) {
        throwLogged<KrelIOException>(L"krel_std::FileUtils::copyFile",
                                     L"Unable to write to file: " +
                                         ErrorUtils::getLastErrorDescription());
    }
}

// An empty name answers false after tracing instead of throwing.
bool FileUtils::isFileExist(const std::wstring& name) {
    if (isEmptyName(name, L"krel_std::FileUtils::isFileExist", L"Filename")) {
        return false;
    }
    return File(name).exists();
}

uint64_t FileUtils::getFileSize(const std::wstring& name) {
    if (isEmptyName(name, L"krel_std::FileUtils::getFileSize", L"Filename")) {
        return 0;
    }
    return File(name).getLength();
}

template <typename Target, typename Make>
boost::shared_ptr<Target> FileUtils::readFile(const std::wstring& name, const wchar_t* context,
                                              Make make) {
    // An empty name, or one holding a NUL, gives a null pointer without any file access.
    if (isUnusableName(name, context)) {
        return boost::shared_ptr<Target>();
    }
    SmartFileHandle<int> descriptor(_wopen(name.c_str(), READ_FLAGS));
    // A descriptor of -1 means the open failed, and the result is a null pointer.
    if (ErrorUtils::isEqual(descriptor.get(), -1, context, L"File handle")) {
        return boost::shared_ptr<Target>();
    }
    try {
        const std::string bytes =
            krel_std_internal::WholeFileReader::readDescriptor(descriptor.get(), context);
        // The target is sized to the bytes read, so the copy below fills it exactly; make is the
        // caller's allocator.
        boost::shared_ptr<Target> target = make(static_cast<long>(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), storageOf(*target));
        return target;
    } catch (const KrelIOException&) {
        // The reader has traced why.
        return boost::shared_ptr<Target>();
    } catch (const KrelIllegalArgumentException&) {
        // An illegal-argument error from the reader and an allocation failure also give a null
        // pointer; any other exception leaves this call.
        return boost::shared_ptr<Target>();
    } catch (const std::bad_alloc&) {
        return boost::shared_ptr<Target>();
    }
}

boost::shared_ptr<ByteArray> FileUtils::getFileContent(const std::wstring& name) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::FileUtils::getFileContent", L"Begin. File <%ls>.",
                          name.c_str());
    return readFile<ByteArray>(name, L"krel_std::FileUtils::getFileContent", [](long length) {
        return boost::shared_ptr<ByteArray>(new ByteArray(length));
    });
}

boost::shared_ptr<ByteBuffer> FileUtils::getFileContentBuffer(const std::wstring& name) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::FileUtils::getFileContentBuffer", L"Begin. File <%ls>.",
                          name.c_str());
    // ByteBuffer::allocate supplies a buffer of the file's length.
    return readFile<ByteBuffer>(name, L"krel_std::FileUtils::getFileContentBuffer",
                                [](long length) { return ByteBuffer::allocate(length); });
}

bool FileUtils::writeFileContent(const std::wstring& name, const ByteArray& bytes) {
    return replaceBytes(name, bytes.getArray().get(), bytes.getLength(),
                        L"krel_std::FileUtils::writeFileContent");
}

bool FileUtils::writeFileContent(const std::wstring& name, const ByteBuffer& buffer) {
    // array() only hands out the storage; it is read here, never changed.
    ByteBuffer& source = const_cast<ByteBuffer&>(buffer);
    // Only the bytes from position up to limit are written, e.g. position 2 and limit 10 give 8
    // bytes starting at array() + 2; the buffer's position stays as it was.
    return replaceBytes(name, source.array() + buffer.getPosition(),
                        buffer.getLimit() - buffer.getPosition(),
                        L"krel_std::FileUtils::writeFileContent");
}

bool FileUtils::appendFileContent(const std::wstring& name, const ByteArray& bytes) {
    return appendBytes(name, bytes.getArray().get(), bytes.getLength(),
                       L"krel_std::FileUtils::appendFileContent");
}

bool FileUtils::appendFileContent(const std::wstring& name, const ByteBuffer& buffer) {
    ByteBuffer& source = const_cast<ByteBuffer&>(buffer);
    // Same range as writeFileContent, position up to limit, and the buffer stays unchanged.
    return appendBytes(name, source.array() + buffer.getPosition(),
                       buffer.getLimit() - buffer.getPosition(),
                       L"krel_std::FileUtils::appendFileContent");
}

bool FileUtils::replaceBytes(const std::wstring& name, const char* bytes, int64_t count,
                             const wchar_t* context) {
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. File <%ls>.", name.c_str());
    // A bad name fails before any replacement is begun, so the file is untouched.
    if (isUnusableName(name, context)) {
        return false;
    }
    // The new content is written beside the file and takes its place only when complete: a
    // failed write leaves the file as it was.
    krel_platform::FileReplacement replacement;
    if (!replacement.begin(name, krel_platform::FileReplacement::Unlocked, NEW_FILE_MODE)) {
        KREL_INTERNAL_DEBUG(context, L"Unable to write file <%ls>: %ls.", name.c_str(),
                            ErrorUtils::getLastErrorDescription().c_str());
        return false;
    }
    // A negative count writes no bytes, so the file is replaced by an empty one; if write fails,
    // commit is skipped and the file keeps its content.
    return replacement.write(bytes, static_cast<size_t>(std::max<int64_t>(count, 0))) &&
           replacement.commit();
}

bool FileUtils::appendBytes(const std::wstring& name, const char* bytes, int64_t count,
                            const wchar_t* context) {
    KREL_TRACE_SCOPE_ARGS(context, L"Begin. File <%ls>.", name.c_str());
    if (isUnusableName(name, context)) {
        return false;
    }
    // New files get read and write permission; an existing file keeps its bytes and gains the new
    // ones at its end.
    SmartFileHandle<int> descriptor(_wopen(name.c_str(), APPEND_FLAGS, NEW_FILE_PERMISSION));
    if (ErrorUtils::isEqual(descriptor.get(), -1, context, L"File handle")) {
        return false;
    }
    // A count of 0 or less writes nothing but still creates the file when absent; the result then
    // rests on the close alone.
    for (int64_t done = 0; done < count;) {
        const int written = _write(descriptor.get(), bytes + done,
                                   static_cast<unsigned int>(std::min(count - done, MAX_CHUNK)));
        // A failed or empty write ends the call, since retrying could spin forever; bytes already
        // appended stay in the file.
        if (written <= 0) {
            return false;
        }
        done += written;
    }
    // An error reported by the close turns a complete write into false.
    return descriptor.close() == 0;
}

bool FileUtils::compareFileContents(const std::wstring& first, const std::wstring& second) {
    // Empty names answer false; otherwise both files are read whole, so the comparison holds both
    // in memory.
    if (isEmptyName(first, L"krel_std::FileUtils::compareFileContents", L"First filename") ||
        isEmptyName(second, L"krel_std::FileUtils::compareFileContents", L"Second filename")) {
        return false;
    }
    const boost::shared_ptr<ByteArray> firstBytes = getFileContent(first);
    // An unreadable first file answers false without the second being read.
    if (!firstBytes) {
        return false;
    }
    const boost::shared_ptr<ByteArray> secondBytes = getFileContent(second);
    // Equal only when both reads succeed and ByteArray's == says so.
    return secondBytes && *firstBytes == *secondBytes;
}

void FileUtils::normalizeNewlines(std::wstring& text, const std::wstring& newline) {
    // Pairs first, so that a CR LF becomes one newline, never two.
    if (newline == L"\r") {
        // Every break becomes one CR, e.g. "a\r\nb\nc" gives "a\rb\rc".
        boost::algorithm::replace_all(text, L"\r\n", L"\r");
        boost::algorithm::replace_all(text, L"\n", L"\r");
    } else if (newline == L"\n") {
        boost::algorithm::replace_all(text, L"\r\n", L"\n");
        boost::algorithm::replace_all(text, L"\r", L"\n");
    } else {
        // Other targets go through LF first, so a newline that itself holds CR or LF is never
        // replaced again, e.g. "a\r\nb\rc" with CR LF becomes "a\nb\nc" and then "a\r\nb\r\nc"; an
        // empty newline removes every break.
        boost::algorithm::replace_all(text, L"\r\n", L"\n");
        boost::algorithm::replace_all(text, L"\r", L"\n");
        boost::algorithm::replace_all(text, L"\n", newline);
    }
}

std::wstring FileUtils::normalizeNewlinesCopy(const std::wstring& text,
                                              const std::wstring& newline) {
    std::wstring copy(text);
    normalizeNewlines(copy, newline);
    return copy;
}

boost::shared_ptr<ByteArray> FileUtils::normalizeNewlinesCopy(const ByteArray& bytes,
                                                              const std::wstring& newline,
                                                              const std::wstring& charset) {
    // The bytes are decoded and encoded again with the same charset, so only the line breaks
    // change.
    const std::wstring text = normalizeNewlinesCopy(bytes.toWString(charset), newline);
    return boost::shared_ptr<ByteArray>(new ByteArray(text, charset));
}

bool FileUtils::isUnusableName(const std::wstring& name, const wchar_t* context) {
    if (isEmptyName(name, context, L"Filename")) {
        return true;
    }
    // A NUL would end the text handed to _wopen early, opening a different path from the one
    // named.
    if (name.find(L'\0') == std::wstring::npos) {
        return false;
    }
    KREL_INTERNAL_DEBUG(context, L"Filename <%ls> holds a NUL character.", name.c_str());
    return true;
}

bool FileUtils::isEmptyName(const std::wstring& name, const wchar_t* context,
                            const wchar_t* argumentName) {
    try {
        // A name counts as empty when isEmptyEx throws KrelIllegalArgumentException; any other
        // exception passes through.
        ErrorUtils::isEmptyEx(name, context, argumentName);
        return false;
    } catch (const KrelIllegalArgumentException&) {
        return true;
    }
}

} // namespace krel_std
