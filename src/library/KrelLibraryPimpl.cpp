/*
 * Holds one Windows module handle and the path it was loaded from. load fills both through
 * LoadLibraryW, getSymbol looks names up with GetProcAddress, and the destructor frees the handle
 * if one is set.
 */
#include "library/KrelLibraryPimpl.h"

#include "base/EncodingUtils.h"
#include "base/ErrorUtils.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelUnknownException.h"
#include "exception/ThrowLogged.h"
#include "platform/WinLibrary.h"

namespace krel_std_internal {

using krel_std::ErrorUtils;

KrelLibraryPimpl::KrelLibraryPimpl() : module(nullptr) {}

KrelLibraryPimpl::~KrelLibraryPimpl() {
    if (module != nullptr) {
        FreeLibrary(module);
    }
}

std::wstring KrelLibraryPimpl::toString() const {
    return L"KrelLibraryPimpl{path='" + path + L"'}";
}

void KrelLibraryPimpl::load(const std::wstring& libraryPath) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std_internal::KrelLibraryPimpl::load", L"Begin with Path <%ls>.",
                          libraryPath.c_str());
    // On success the handle and path are set together; on failure both stay as they were.
    HMODULE loaded = LoadLibraryW(libraryPath.c_str());
    if (loaded != nullptr) {
        module = loaded;
        path = libraryPath;
        return;
    }
    const int code = ErrorUtils::getLastError();
    const std::wstring message =
        L"Unable to open library <" + libraryPath + L">: " + ErrorUtils::getErrorDescription(code);
    // Missing-file and missing-module codes count as a bad argument, which KrelLibrary's search
    // takes as "not in this directory". Any other code is an unknown failure.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_MOD_NOT_FOUND) {
        throwLogged<krel_std::KrelIllegalArgumentException>(
            L"krel_std_internal::KrelLibraryPimpl::load", message, code);
    }
    throwLogged<krel_std::KrelUnknownException>(L"krel_std_internal::KrelLibraryPimpl::load",
                                                message, code);
}

void* KrelLibraryPimpl::getSymbol(const std::wstring& name) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std_internal::KrelLibraryPimpl::getSymbol",
                          L"Begin with function name <%ls>.", name.c_str());
    // GetProcAddress takes a narrow name, so the wide symbol name is converted first.
    const std::string narrow = krel_std::EncodingUtils::convertUnicodeToMbcs(name, 0);
    // With no module loaded, the lookup is skipped and the symbol is reported as not found.
    FARPROC symbol = module != nullptr ? GetProcAddress(module, narrow.c_str()) : nullptr;
    if (symbol == nullptr) {
        throwLogged<krel_std::KrelIllegalArgumentException>(
            L"krel_std_internal::KrelLibraryPimpl::getSymbol", L"Symbol not found <" + name + L">");
    }
    return reinterpret_cast<void*>(symbol);
}

} // namespace krel_std_internal
