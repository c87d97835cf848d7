/*
 * Keeps a map from key to path, guarded by one read-write lock that every Paths object shares, and
 * picks the process's Paths object by class name. getInstance takes that name from the environment
 * variable, else from a system property, else the class's own name. It then asks the Class
 * registry for an object of that name and throws KrelAccessException when none comes back. A log
 * line goes out on the first call and each time the chosen name differs from the previous one.
 */
#include "system/Paths.h"

#include "base/Class.h"
#include "base/ErrorUtils.h"
#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "exception/KrelAccessException.h"
#include "exception/ThrowLogged.h"
#include "log/KrelLoggerSTD.h"
#include "system/KrelSystem.h"
#include "thread/AutoLock.h"
#include "thread/Lock.h"
#include "thread/ReadWriteLock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

const wchar_t* const PATH_CLASS_VARIABLE = L"default.Paths";
const wchar_t* const KEY_NAME = L"Preferences path key";

// The class name that getInstance chose last, under a lock of its own. Both are made on first
// use and never destroyed.
Lock& lastNameLock() {
    static Lock& lock = *new Lock;
    return lock;
}

std::wstring& lastName() {
    static std::wstring& name = *new std::wstring;
    return name;
}

// Remembers the chosen name; true when it differs from the one chosen before.
bool rememberName(const std::wstring& name) {
    AutoLock<Lock> guard(lastNameLock());
    if (lastName() == name) {
        return false;
    }
    lastName() = name;
    return true;
}

} // namespace

Paths::Paths() = default;

Paths::~Paths() = default;

ReadWriteLock& Paths::lock() {
    // Built on first call and never freed; being static, setPath and getPath on any Paths object
    // all go through this one lock.
    static ReadWriteLock& pathsLock = *new ReadWriteLock(32);
    return pathsLock;
}

std::wstring Paths::toString() const {
    return L"Paths{}";
}

std::wstring Paths::getClassName() const {
    return getClassNameStatic();
}

std::wstring Paths::getClassNameStatic() {
    return L"krel_std.Paths";
}

void Paths::setPath(const std::wstring& key, const std::wstring& path) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::Paths::setPath", L"Begin. Key <%ls> Path <%ls>.", key.c_str(),
                          path.c_str());
    ErrorUtils::isEmptyEx(key, L"krel_std::Paths::setPath", KEY_NAME);
    ReadWriteLock::WriterLock guard(lock());
    // Replaces any earlier path stored under the same key.
    paths[key] = path;
}

std::wstring Paths::getPath(const std::wstring& key, const std::wstring& defaultValue) {
    KREL_TRACE_SCOPE_ARGS(L"krel_std::Paths::getPath", L"Begin. Key <%ls> Default value <%ls>.",
                          key.c_str(), defaultValue.c_str());
    ErrorUtils::isEmptyEx(key, L"krel_std::Paths::getPath", KEY_NAME);
    ReadWriteLock::ReaderLock guard(lock());
    const auto found = paths.find(key);
    // A missing key gives defaultValue; the answer is copied out while the reader lock is still
    // held.
    return found != paths.end() ? found->second : defaultValue;
}

std::wstring Paths::getPathClassName() {
    KrelSystem& system = KrelSystem::getInstance();
    std::wstring name = system.getEnv(PATH_CLASS_VARIABLE);
    if (name.empty()) {
        // Consulted only when the environment variable is empty; its default is the class's own
        // name.
        name = system.getProperty(PATH_CLASS_VARIABLE, getClassNameStatic());
    }
    // An empty property value also falls back, so the answer is never empty: with neither source
    // set it is krel_std.Paths.
    return name.empty() ? getClassNameStatic() : name;
}

boost::shared_ptr<Paths> Paths::getPathsByName(const std::wstring& name) {
    const boost::shared_ptr<Paths> paths = Class::getInstance().getObject<Paths>(name);
    if (!paths) {
        throwLogged<KrelAccessException>(L"krel_std::Paths::getPathsByName",
                                         L"Unable to get Paths named <" + name + L">.");
    }
    return paths;
}

boost::shared_ptr<Paths> Paths::getInstance() {
    const wchar_t* const context = L"krel_std::Paths::getInstance";
    const std::wstring name = getPathClassName();
    KREL_INTERNAL_DUMP(context, L"Path name <%ls>.", name.c_str());
    const boost::shared_ptr<Paths> paths = getPathsByName(name);
    KREL_INTERNAL_DUMP(context, L"Path object <%p>.", static_cast<const void*>(paths.get()));
    // Reached only after the lookup succeeded, so a name that failed is never remembered; with
    // names A, A, B in turn the log line goes out for the first A and for B.
    if (rememberName(name)) {
        Singleton<KrelLoggerSTD>::getInstance().STD0003(context, name);
    }
    return paths;
}

} // namespace krel_std
