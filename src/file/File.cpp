/*
 * Holds a path as a list of elements, where a leading "/" element (from a leading separator or a
 * leading drive such as "C:") marks it absolute, and answers file questions through
 * FileSystemCalls. Constructors parse text with parsePath and check it with assertPathIsValid;
 * getPath joins the elements again with '/'. A relative path is resolved against the working
 * directory, then "." and ".." are removed lexically, and the resulting canonical path is what
 * every file-system call receives. Queries and changes turn a KrelIOException on the way into a
 * traced failure value (false, 0 or empty) instead of throwing.
 */
#include "file/File.h"

#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelIOException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/ThrowLogged.h"
#include "file/FileSystemCalls.h"
#include "file/IFileFilter.h"
#include "platform/text/UnicodeLocale.h"

using krel_std_internal::FileSystemCalls;

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

// The single root element: isRootElement compares against it, and generatePathString writes no '/'
// after it, so ["/","a"] prints as "/a".
const wchar_t* const ROOT = L"/";

bool isWhiteSpace(wchar_t c) {
    return krel_platform::isUnicodeSpace(c);
}

bool isAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

// "C:" at the very start of a path, before a separator, names the root.
bool isDriveLetter(const std::wstring& piece) {
    return piece.size() == 2 && isAsciiLetter(piece[0]) && piece[1] == L':';
}

// The format takes two %ls arguments: the path as written, then the exception's message.
void traceCaught(const wchar_t* function, const wchar_t* format, const std::wstring& path,
                 const KrelException& exception) {
    KREL_INTERNAL_DEBUG(function, format, path.c_str(), exception.getMessage().c_str());
}

// Runs call on the canonical path of file; a KrelIOException on the way (the working directory
// cannot be read) is traced with format and answered by failure.
template <typename Result, typename Call>
Result onCanonicalPath(const File& file, const wchar_t* function, const wchar_t* format,
                       Result failure, Call call) {
    // Only KrelIOException becomes the failure value; any other exception from getCanonicalPath or
    // from call reaches the caller. For a relative file, computing the canonical path is the step
    // that reads the working directory.
    try {
        return call(file.getCanonicalPath());
    } catch (const KrelIOException& exception) {
        traceCaught(function, format, file.getPath(), exception);
        return failure;
    }
}

} // namespace

File::File() {}

// Parsing comes first, then the whole list is checked: every element except root, "." and ".."
// must pass assertPathElementIsValid, and the running length must stay within MAX_PATH_LENGTH,
// else KrelIllegalArgumentException.
File::File(const std::wstring& path) : pathList(parsePath(path)) {
    assertPathIsValid(pathList);
}

File::File(const std::wstring& parent, const std::wstring& child) : pathList(parsePath(parent)) {
    // A leading root in the child is dropped, so File(L"/a", L"/b") names "/a/b".
    appendPathElements(parsePath(child));
    assertPathIsValid(pathList);
}

File::File(const File& parent, const std::wstring& child)
    : Object(parent), pathList(parent.pathList) {
    appendPathElements(parsePath(child));
    assertPathIsValid(pathList);
}

File::File(const File& other) : Object(other), pathList(other.pathList) {}

File& File::operator=(const File& other) {
    if (this != &other) {
        copy(other);
    }
    return *this;
}

File::~File() {}

std::wstring File::toString() const {
    return L"File{path='" + getPath() + L"'}";
}

File File::operator+(const std::wstring& child) const {
    return File(*this, child);
}

std::wstring File::getPath() const {
    return generatePathString(pathList.begin(), pathList.end());
}

bool File::isAbsolute() const {
    return !pathList.empty() && isRootElement(pathList.front());
}

std::wstring File::getName() const {
    // With two or more elements the name is the last one, e.g. "a.txt" for ["/","dir","a.txt"].
    if (pathList.size() >= 2) {
        return pathList.back();
    }
    // A single relative element is named through the absolute file; if that throws KrelIOException
    // the exception is swallowed and the name is empty. The root and an empty path have no name.
    try {
        if (pathList.size() == 1 && !isRootDirectory()) {
            return getAbsoluteFile().getName();
        }
    } catch (const KrelIOException&) {
    }
    return L"";
}

std::wstring File::getParent() const {
    // ["/","dir","a.txt"] gives "/dir" and ["/","a"] gives "/", because no separator follows a
    // root element.
    if (pathList.size() >= 2) {
        return generatePathString(pathList.begin(), pathList.end() - 1);
    }
    // With one element or none, the root is its own parent and anything else has none, so a
    // relative "a" gives "".
    return isRootDirectory() ? getPath() : L"";
}

File File::getParentFile() const {
    if (pathList.size() >= 2) {
        return fromElements(pathList.begin(), pathList.end() - 1);
    }
    return isRootDirectory() ? *this : File();
}

// Resolves against the working directory but keeps "." and ".." elements, and assigns the list
// directly without any validation.
File File::getAbsoluteFile() const {
    const PathList absolute = getAbsolutePathList(pathList);
    File result;
    result.pathList = absolute;
    return result;
}

std::wstring File::getAbsolutePath() const {
    return getAbsoluteFile().getPath();
}

std::wstring File::getCanonicalPath() const {
    // Canonicalization is lexical: relative "../x" with working directory "/home/u" becomes
    // ["/","home","u","..","x"] and then "/home/x"; symbolic links are not followed here.
    const PathList canonical = getCanonicalPathList(getAbsolutePathList(pathList));
    return generatePathString(canonical.begin(), canonical.end());
}

File File::getCanonicalFile() const {
    const PathList canonical = getCanonicalPathList(getAbsolutePathList(pathList));
    return fromElements(canonical.begin(), canonical.end());
}

bool File::isRootDirectory() const {
    // Compares the absolute path, not the canonical one, so "/a/.." does not count as the root
    // here.
    return getAbsolutePath() == ROOT;
}

bool File::operator==(const File& other) const {
    if (this == &other) {
        return true;
    }
    try {
        // Equal when the lexical canonical paths match as strings, so "/a/./b" equals a relative
        // "b" while the working directory is "/a". If either canonical path fails, the paths as
        // written are compared instead; case matters in both comparisons.
        return getCanonicalPath() == other.getCanonicalPath();
    } catch (const KrelIOException& exception) {
        KREL_INTERNAL_DEBUG(L"krel_std::File::operator==", L"Could not get canonical path: '%ls'",
                            exception.getMessage().c_str());
        return getPath() == other.getPath();
    }
}

bool File::operator!=(const File& other) const {
    return !(*this == other);
}

bool File::exists() const {
    // Each query below passes the canonical path to one FileSystemCalls function and turns a
    // KrelIOException into the failure value given (false, or 0 for times and length).
    return onCanonicalPath(*this, L"krel_std::File::exists",
                           L"Caught exception checking if file(%ls) exists, returning false: %ls.",
                           false, FileSystemCalls::exists);
}

bool File::isDirectory() const {
    return onCanonicalPath(
        *this, L"krel_std::File::isDirectory",
        L"Caught exception checking if file(%ls) is directory, returning false: %ls.", false,
        FileSystemCalls::isDirectory);
}

bool File::isFile() const {
    return onCanonicalPath(
        *this, L"krel_std::File::isFile",
        L"Caught exception checking if file(%ls) is regular file, returning false: %ls.", false,
        FileSystemCalls::isFile);
}

bool File::isHidden() const {
    return onCanonicalPath(
        *this, L"krel_std::File::isHidden",
        L"Caught exception checking if file(%ls) is hidden, returning false: %ls.", false,
        FileSystemCalls::isHidden);
}

bool File::canRead() const {
    return onCanonicalPath(
        *this, L"krel_std::File::canRead",
        L"Caught exception checking if file(%ls) is readable, returning false: %ls.", false,
        FileSystemCalls::canRead);
}

bool File::canWrite() const {
    return onCanonicalPath(
        *this, L"krel_std::File::canWrite",
        L"Caught exception checking if file(%ls) is writable, returning false: %ls.", false,
        FileSystemCalls::canWrite);
}

uint64_t File::getCreationTime() const {
    return onCanonicalPath(
        *this, L"krel_std::File::getCreationTime",
        L"Caught exception getting creation time for file(%ls), returning 0: %ls.", uint64_t(0),
        FileSystemCalls::getCreationTime);
}

uint64_t File::getLastModificationTime() const {
    return onCanonicalPath(
        *this, L"krel_std::File::getLastModificationTime",
        L"Caught exception getting last modification time for file(%ls), returning 0: %ls.",
        uint64_t(0), FileSystemCalls::getLastModificationTime);
}

uint64_t File::getLength() const {
    return onCanonicalPath(*this, L"krel_std::File::getLength",
                           L"Caught exception getting the file(%ls) length, returning 0: %ls.",
                           uint64_t(0), FileSystemCalls::getLength);
}

std::vector<std::wstring> File::list() const {
    KREL_TRACE_SCOPE(L"krel_std::File::list");
    return onCanonicalPath(
        *this, L"krel_std::File::list",
        L"Caught exception listing the files for directory(%ls), returning empty set: %ls.",
        std::vector<std::wstring>(), [](const std::wstring& path) {
            std::vector<std::wstring> names;
            for (const std::wstring& name : FileSystemCalls::list(path)) {
                // parsePath treats '\\' as a separator, so a child built from such a name would
                // point somewhere else; such names are left out.
                if (name.find(L'\\') == std::wstring::npos) {
                    names.push_back(name);
                } else {
                    KREL_INTERNAL_DEBUG(L"krel_std::File::list",
                                        L"Skipping entry <%ls> of directory <%ls>: a name holding "
                                        L"'\\' cannot be addressed.",
                                        name.c_str(), path.c_str());
                }
            }
            return names;
        });
}

std::vector<File> File::listFiles() const {
    // Each child appends its name to this file's elements as written, so a relative directory
    // yields relative children.
    return makeChildren(list());
}

std::vector<File> File::listFiles(const IFileFilter& filter) const {
    std::vector<File> accepted;
    for (const File& file : listFiles()) {
        if (filter.accept(file)) {
            accepted.push_back(file);
        }
    }
    return accepted;
}

bool File::mkdir() const {
    // The lambda's exists() canonicalizes again, and an existing entry of any kind, file or
    // directory, makes the result false.
    return onCanonicalPath(*this, L"krel_std::File::mkdir",
                           L"Caught exception making directory(%ls), returning false: %ls.", false,
                           [this](const std::wstring& path) {
                               if (exists()) {
                                   return false;
                               }
                               if (FileSystemCalls::makeDirectory(path)) {
                                   return true;
                               }
                               // The error is read right after the failed call and before anything
                               // is traced.
                               const int error = ErrorUtils::getLastError();
                               KREL_INTERNAL_DEBUG(L"krel_std::File::mkdir",
                                                   L"Could not create <%ls> directory: <%ls>.",
                                                   path.c_str(),
                                                   ErrorUtils::getErrorDescription(error).c_str());
                               return false;
                           });
}

bool File::mkdirs() const {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::File::mkdirs", L"Begin. Path <%ls>.", getPath().c_str());
    // An existing target of any kind gives false before any directory is made.
    if (exists()) {
        return false;
    }
    std::vector<File> missing;
    try {
        missing.push_back(getCanonicalFile());
    } catch (const KrelIOException& exception) {
        traceCaught(L"krel_std::File::mkdirs",
                    L"Caught exception making directory(%ls), returning false: %ls.", getPath(),
                    exception);
        return false;
    }
    // Walks up from the canonical file and inserts each missing ancestor at the front, so creation
    // runs outermost first: making "/a/b/c" when only "/a" exists gives [/a/b, /a/b/c]. The walk
    // stops at the first existing ancestor or at the root.
    for (File parent = missing.front().getParentFile();
         !parent.exists() && !parent.isRootDirectory(); parent = parent.getParentFile()) {
        missing.insert(missing.begin(), parent);
    }
    // True only when every directory was made. The first mkdir that fails stops the loop and
    // leaves the directories already made in place; that includes a directory created by someone
    // else in the meantime, since mkdir answers false for an existing entry.
    bool made = false;
    for (const File& directory : missing) {
        made = directory.mkdir();
        if (!made) {
            break;
        }
    }
    return made;
}

bool File::renameTo(const File& dest) const {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::File::renameTo", L"Begin. From <%ls> to <%ls>.",
                          getPath().c_str(), dest.getPath().c_str());
    try {
        // Both ends are canonicalized first; a KrelIOException from either of them gives false.
        return FileSystemCalls::rename(getCanonicalPath(), dest.getCanonicalPath());
    } catch (const KrelIOException& exception) {
        KREL_INTERNAL_DEBUG(L"krel_std::File::renameTo",
                            L"Caught exception renaming file from(%ls) to (%ls), returning "
                            L"false: %ls.",
                            getPath().c_str(), dest.getPath().c_str(),
                            exception.getMessage().c_str());
        return false;
    }
}

bool File::remove() const {
    return onCanonicalPath(*this, L"krel_std::File::remove",
                           L"Caught exception removing file(%ls), returning false: %ls.", false,
                           [this](const std::wstring& path) {
                               // A missing entry gives false with no removal attempt.
                               return FileSystemCalls::exists(path) && removeEntry(path);
                           });
}

bool File::touch() const {
    return onCanonicalPath(*this, L"krel_std::File::touch",
                           L"Caught exception touching file(%ls), returning false: %ls.", false,
                           [](const std::wstring& path) {
                               // A directory is never touched; an existing file gets touchExisting
                               // and a missing one is created empty.
                               if (FileSystemCalls::isDirectory(path)) {
                                   return false;
                               }
                               return FileSystemCalls::exists(path)
                                          ? FileSystemCalls::touchExisting(path)
                                          : FileSystemCalls::createEmpty(path);
                           });
}

bool File::rmdirs() const {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::File::rmdirs", L"Begin. Path <%ls>.", getPath().c_str());
    return recursiveRemove(*this);
}

File File::getWorkingDirectory() {
    return fromSystemPath(FileSystemCalls::getWorkingDirectory());
}

File File::getRootDirectory() {
    return fromSystemPath(FileSystemCalls::getRootDirectory());
}

File File::getUserDirectory() {
    return fromSystemPath(FileSystemCalls::getUserDirectory());
}

void File::setWorkingDirectory(const File& dir) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::File::setWorkingDirectory", L"Begin. Path <%ls>.",
                          dir.getPath().c_str());
    // isDirectory also answers false when its canonical path fails, so that case is reported as an
    // invalid directory too.
    if (!dir.isDirectory()) {
        throwLogged<KrelIllegalArgumentException>(L"krel_std::File::setWorkingDirectory",
                                                  L"Directory <" + dir.getPath() +
                                                      L"> is invalid!");
    }
    // The working directory is set to the canonical path, so "." and ".." elements never reach the
    // system.
    FileSystemCalls::setWorkingDirectory(dir.getCanonicalPath());
}

std::vector<File> File::listRoots() {
    std::vector<File> roots;
    // Each root string goes through fromSystemPath, which checks only the length.
    for (const std::wstring& root : FileSystemCalls::listRoots()) {
        roots.push_back(fromSystemPath(root));
    }
    return roots;
}

void File::assertFilenameIsValid(const std::wstring& name) {
    // Both separators are refused, because parsePath splits on either one.
    if (name.find_first_of(L"/\\") != std::wstring::npos) {
        throwLogged<KrelIllegalArgumentException>(L"krel_std::File::assertFilenameIsValid",
                                                  L"Filename must not contain any slashes.");
    }
    assertPathElementIsValid(name);
}

bool File::isSeparator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

bool File::isSeparator(const std::wstring& text) {
    return text.size() == 1 && isSeparator(text[0]);
}

File::PathList File::parsePath(const std::wstring& path) {
    PathList list;
    // A leading '/' or '\\' becomes the root element and is skipped.
    const size_t start = !path.empty() && isSeparator(path[0]) ? 1 : 0;
    if (start == 1) {
        list.push_back(ROOT);
    }
    size_t pieceStart = start;
    // index runs one past the end so the last piece is also taken, and empty pieces from doubled
    // or trailing separators are dropped. "C:\\dir\\a.txt" gives ["/","dir","a.txt"] and "/a//b/"
    // gives ["/","a","b"].
    for (size_t index = start; index <= path.size(); ++index) {
        if (index < path.size() && !isSeparator(path[index])) {
            continue;
        }
        const std::wstring piece = path.substr(pieceStart, index - pieceStart);
        // A drive counts as the root only at index 0 and only when a separator follows, so "C:"
        // alone stays a plain element and "/C:/x" gives ["/","C:","x"].
        const bool driveRoot = index < path.size() && pieceStart == 0 && isDriveLetter(piece);
        if (driveRoot) {
            list.push_back(ROOT);
        } else if (!piece.empty()) {
            list.push_back(piece);
        }
        pieceStart = index + 1;
    }
    return list;
}

void File::assertPathElementIsValid(const std::wstring& element) {
    if (FileSystemCalls::hasInvalidCharacters(element)) {
        throwLogged<KrelIllegalArgumentException>(L"krel_std::File::assertPathElementIsValid",
                                                  L"Path contains invalid characters.");
    }
    // Empty elements pass. A last character of '.' or of any Unicode space is refused, e.g.
    // "name." or "name ".
    if (!element.empty() && (element.back() == L'.' || isWhiteSpace(element.back()))) {
        throwLogged<KrelIllegalArgumentException>(L"krel_std::File::assertPathElementIsValid",
                                                  L"Path ends with '.' or whitespace.");
    }
}

void File::assertPathIsValid(const PathList& list) {
    size_t length = 0;
    for (const std::wstring& element : list) {
        // Each element counts its size plus one for a separator, and the running total is checked
        // as it grows: ["/","dir","a.txt"] counts 2+4+6 = 12.
        length += element.size() + 1;
        if (length > MAX_PATH_LENGTH) {
            throwLogged<KrelIllegalArgumentException>(L"krel_std::File::assertPathIsValid",
                                                      L"Path length exceeded maximum path length.");
        }
        // Root, "." and ".." skip the element checks, since "." and ".." end in '.' and would be
        // refused.
        if (!isRootElement(element) && element != L"." && element != L"..") {
            assertPathElementIsValid(element);
        }
    }
}

std::wstring File::generatePathString(PathList::const_iterator first,
                                      PathList::const_iterator last) {
    std::wstring text;
    for (PathList::const_iterator element = first; element != last; ++element) {
        // A separator goes between elements except right after the root, so ["/","a","b"] gives
        // "/a/b" and ["a","b"] gives "a/b"; an empty range gives "".
        if (element != first && !isRootElement(*(element - 1))) {
            text += L'/';
        }
        text += *element;
    }
    return text;
}

void File::appendPathElements(const PathList& list) {
    PathList::const_iterator first = list.begin();
    // A leading root of the appended list is dropped, so appending never produces a second root.
    if (first != list.end() && isRootElement(*first)) {
        ++first;
    }
    pathList.insert(pathList.end(), first, list.end());
}

File::PathList File::getAbsolutePathList(const PathList& list) {
    // An absolute list comes back unchanged; a relative one, an empty one included, is appended to
    // the working directory's elements.
    if (!list.empty() && isRootElement(list.front())) {
        return list;
    }
    File absolute = getWorkingDirectory();
    absolute.appendPathElements(list);
    return absolute.pathList;
}

void File::copy(const File& other) {
    pathList = other.pathList;
}

bool File::recursiveRemove(const File& file) {
    // The canonical path goes to FileSystemCalls::removeTree, and failures are traced under the
    // rmdirs name.
    return onCanonicalPath(file, L"krel_std::File::rmdirs",
                           L"Caught exception removing file(%ls), returning false: %ls.", false,
                           FileSystemCalls::removeTree);
}

File File::fromSystemPath(const std::wstring& path) {
    File file;
    // Text from the system is parsed and only its length is checked; the element rules that the
    // constructors apply are not enforced.
    file.pathList = parsePath(path);
    assertPathLengthIsValid(file.pathList);
    return file;
}

void File::assertPathLengthIsValid(const PathList& list) {
    size_t length = 0;
    for (const std::wstring& element : list) {
        length += element.size() + 1;
    }
    // Unlike assertPathIsValid, the total is checked once after the sum, with the same message and
    // context name.
    if (length > MAX_PATH_LENGTH) {
        throwLogged<KrelIllegalArgumentException>(L"krel_std::File::assertPathIsValid",
                                                  L"Path length exceeded maximum path length.");
    }
}

bool File::isRootElement(const std::wstring& element) {
    // Only the exact element "/" is a root; parsePath maps drive roots to it.
    return element == ROOT;
}

File File::fromElements(PathList::const_iterator first, PathList::const_iterator last) {
    File file;
    file.pathList.assign(first, last);
    assertPathLengthIsValid(file.pathList);
    return file;
}

File::PathList File::getCanonicalPathList(const PathList& absolute) {
    PathList kept;
    for (const std::wstring& element : absolute) {
        // "." drops out and ".." removes the previous element unless that is the root or nothing
        // is kept yet, so ["/","a",".","b",".."] becomes ["/","a"] and ["/",".."] stays ["/"].
        if (element == L".") {
            continue;
        }
        if (element == L"..") {
            // ".." at the root stays at the root.
            if (!kept.empty() && !isRootElement(kept.back())) {
                kept.pop_back();
            }
            continue;
        }
        kept.push_back(element);
    }
    return kept;
}

bool File::removeEntry(const std::wstring& canonicalPath) const {
    // A symbolic link that leads to a directory goes to removeFile rather than removeDirectory.
    if (FileSystemCalls::isDirectory(canonicalPath) &&
        !FileSystemCalls::isSymbolicLink(canonicalPath)) {
        return FileSystemCalls::removeDirectory(canonicalPath);
    }
    return FileSystemCalls::removeFile(canonicalPath);
}

std::vector<File> File::makeChildren(const std::vector<std::wstring>& names) const {
    std::vector<File> children;
    for (const std::wstring& name : names) {
        // Each child copies this File, base included, and appends the name; only the total length
        // is checked.
        File child(*this);
        child.pathList.push_back(name);
        assertPathLengthIsValid(child.pathList);
        children.push_back(child);
    }
    return children;
}

} // namespace krel_std
