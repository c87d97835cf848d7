/*
 * Loads a shared module either by name through a search of directories or from a given file, and
 * keeps it in a KrelLibraryPimpl that owns the handle and answers symbol lookups. The name
 * constructor appends the suffix and tries, in order, the Ext_Library_Path system property, the
 * current directory, and the LIB and PATH environment lists, each directory through tryPath.
 * tryPath treats a missing file, or any load failure other than KrelUnknownException, as "not
 * here". KrelUnknownException failures are remembered and, if nothing loads, rethrown as the
 * cause. Successful loads and the destruction are logged through KrelLoggerSTD.
 */
#include "library/KrelLibrary.h"

#include <memory>
#include <vector>

#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelIOException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelUnknownException.h"
#include "exception/ThrowLogged.h"
#include "file/File.h"
#include "file/FileUtils.h"
#include "internal/GuardedCall.h"
#include "library/KrelLibraryPimpl.h"
#include "log/KrelLoggerSTD.h"
#include "platform/base/CancellationOff.h"
#include "system/KrelSystem.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

const wchar_t* const LIBRARY_SUFFIX = L".so";
// Both ';' and ':' split a path list.
const wchar_t* const PATH_SEPARATORS = L";:";

// The directories of a search-path list, in order; runs of separators count as one.
std::vector<std::wstring> splitPathList(const std::wstring& pathList) {
    // Example: ";a::b" skips the empty run at 0, takes "a", skips the empty run between the colons
    // and takes "b" at the end, giving {"a", "b"}.
    std::vector<std::wstring> parts;
    std::wstring::size_type start = 0;
    while (start < pathList.size()) {
        const std::wstring::size_type end = pathList.find_first_of(PATH_SEPARATORS, start);
        const std::wstring::size_type stop = end == std::wstring::npos ? pathList.size() : end;
        if (stop > start) {
            parts.push_back(pathList.substr(start, stop - start));
        }
        start = stop + 1;
    }
    return parts;
}

// Keeps the last load failure of the search, to be given as its cause.
class RememberedFailure {
public:
    // Each call replaces the earlier failure, so only the last one is kept, and the copy outlives
    // the catch that supplied it.
    void remember(const KrelUnknownException& e) { failure.reset(new KrelUnknownException(e)); }
    bool exists() const { return failure != nullptr; }
    const KrelUnknownException& get() const { return *failure; }

private:
    std::unique_ptr<KrelUnknownException> failure;
};

// The constructors' failures are logged at DEBUG under this name.
const wchar_t* const LIBRARY_CONTEXT = L"krel_std::KrelLibrary::KrelLibrary";

void trace(const wchar_t* format, const std::wstring& first,
           const std::wstring& second = std::wstring()) {
    KREL_INTERNAL_TRACE(L"krel_std::KrelLibrary::KrelLibrary", format, first.c_str(),
                        second.c_str());
}

} // namespace

KrelLibrary::KrelLibrary(const std::wstring& name)
    : pimpl(new krel_std_internal::KrelLibraryPimpl()) {
    // False means no stage found a loadable file and none failed with KrelUnknownException, since
    // that case throws from inside the search.
    if (!searchLibrary(name)) {
        throwLogged<KrelIllegalArgumentException>(LIBRARY_CONTEXT,
                                                  L"Unable to locate library <" + name + L">");
    }
    Singleton<KrelLoggerSTD>::getInstance().STD0006(L"krel_std::KrelLibrary::KrelLibrary",
                                                    pimpl->getPath());
}

KrelLibrary::KrelLibrary(const File& file) : pimpl(new krel_std_internal::KrelLibraryPimpl()) {
    if (!file.exists()) {
        throwLogged<KrelIllegalArgumentException>(
            LIBRARY_CONTEXT, L"Library file does not exist <" + file.toString() + L">");
    }
    // The try covers both the canonical path and the load, so a KrelIOException from either
    // becomes a KrelIllegalArgumentException with it as the cause.
    try {
        pimpl->load(file.getCanonicalPath());
    } catch (const KrelIOException& e) {
        throwLogged<KrelIllegalArgumentException>(
            LIBRARY_CONTEXT, L"Unable to get path from File object <" + file.toString() + L">", e);
    }
    Singleton<KrelLoggerSTD>::getInstance().STD0006(L"krel_std::KrelLibrary::KrelLibrary",
                                                    pimpl->getPath());
}

KrelLibrary::~KrelLibrary() {
    // No cancellation may unwind out of a destructor: it is off while the unload is logged.
    krel_platform::CancellationOff cancellationOff;
    try {
        Singleton<KrelLoggerSTD>::getInstance().STD0007(L"krel_std::KrelLibrary::~KrelLibrary",
                                                        pimpl->getPath());
    } catch (...) {
        // The library is released whether or not its unload could be logged.
    }
}

// The stages of the search, in order; the first that loads the library ends it. A load
// failure of the system property's directories leaves at once; those of the later stages are
// remembered and become the cause of the final failure.
bool KrelLibrary::searchLibrary(const std::wstring& name) {
    const std::wstring fileName = name + LIBRARY_SUFFIX;
    KrelSystem& system = KrelSystem::getInstance();
    const std::wstring propertyKey = L"Ext_Library_Path";
    const std::wstring propertyValue = system.getProperty(propertyKey, L"");
    trace(L"Trying KrelSystem key <%ls> value <%ls>.", propertyKey, propertyValue);
    // A KrelUnknownException here is not caught, so a failure in the property's directories ends
    // the search at once.
    if (tryMultiplePaths(propertyValue, fileName)) {
        return true;
    }

    RememberedFailure failure;
    try {
        const std::wstring current = File().getCanonicalPath();
        trace(L"Trying current directory <%ls>.", current);
        if (tryPath(current, fileName)) {
            return true;
        }
    } catch (const KrelUnknownException& e) {
        // Remembered like the later stages, so a later failure replaces it as the cause.
        failure.remember(e);
    } catch (const KrelIOException&) {
        // The current directory cannot be read: the search goes on with the environment.
    }

    const std::wstring libValue = system.getEnv(L"LIB");
    trace(L"Trying environment key <%ls> value <%ls>.", L"LIB", libValue);
    try {
        if (tryMultiplePaths(libValue, fileName)) {
            return true;
        }
    } catch (const KrelUnknownException& e) {
        failure.remember(e);
    }

    const std::wstring pathValue = system.getEnv(L"PATH");
    trace(L"Trying environment PATH value <%ls>.", pathValue);
    try {
        if (tryMultiplePaths(pathValue, fileName)) {
            return true;
        }
    } catch (const KrelUnknownException& e) {
        failure.remember(e);
    }

    // Only unknown load failures raise here; when every stage simply missed the file, the caller
    // receives false.
    if (failure.exists()) {
        throwLogged<KrelUnknownException>(
            LIBRARY_CONTEXT, L"Unable to locate library <" + name + L">", failure.get());
    }
    return false;
}

bool KrelLibrary::tryPath(const std::wstring& directory, const std::wstring& fileName) {
    // The second lambda runs while the failure is being handled. The bare throw rethrows it so its
    // type can be checked, letting KrelUnknownException escape and turning every other exception
    // into false.
    return krel_std_internal::callSwallowing(
        [&] {
            const std::wstring path = File(directory, fileName).getCanonicalPath();
            if (!FileUtils::isFileExist(path)) {
                return false;
            }
            pimpl->load(path);
            return true;
        },
        [&] {
            try {
                throw;
            } catch (const KrelUnknownException&) {
                throw;
            } catch (...) {
                return false;
            }
        });
}

bool KrelLibrary::tryMultiplePaths(const std::wstring& pathList, const std::wstring& fileName) {
    RememberedFailure failure;
    for (const std::wstring& directory : splitPathList(pathList)) {
        try {
            if (tryPath(directory, fileName)) {
                return true;
            }
        } catch (const KrelUnknownException& e) {
            // Remembering keeps the loop going, so a later directory can still load the library.
            failure.remember(e);
        }
    }
    if (failure.exists()) {
        // Only after every directory has missed is the last unknown failure thrown, as a fresh
        // copy.
        throw KrelUnknownException(failure.get());
    }
    return false;
}

std::wstring KrelLibrary::getPath() const {
    return pimpl->getPath();
}

std::wstring KrelLibrary::toString() const {
    return L"KrelLibrary{path='" + pimpl->getPath() + L"'}";
}

void* KrelLibrary::getSymbolInternal(const std::wstring& name) {
    return pimpl->getSymbol(name);
}

} // namespace krel_std
