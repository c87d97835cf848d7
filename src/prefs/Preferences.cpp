/*
 * Resolves which preferences factory to use and hands out its system and user roots, or imports
 * preferences from a file. getFactory picks a factory name from an environment variable, then a
 * system property, then a built-in default. It looks the factory up by that name on every call and
 * keeps the result in a shared holder guarded by one lock.
 */
#include "prefs/Preferences.h"

#include "base/Class.h"
#include "exception/KrelAccessException.h"
#include "exception/ThrowLogged.h"
#include "log/KrelLoggerSTD.h"
#include "prefs/PreferencesFactory.h"
#include "prefs/PreferencesXmlReader.h"
#include "system/KrelSystem.h"
#include "thread/AutoLock.h"
#include "thread/Lock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

namespace {

const wchar_t* const FACTORY_VARIABLE = L"default.PreferencesFactory";

// Serialises the factory lookup and guards the remembered name; made on first use and never
// destroyed.
Lock& factoryLock() {
    static Lock& lock = *new Lock;
    return lock;
}

// The factory name of the previous successful getFactory call.
std::wstring& lastFactoryName() {
    static std::wstring& name = *new std::wstring;
    return name;
}

} // namespace

Preferences::Preferences() = default;

Preferences::~Preferences() = default;

// The fallback factory name, also passed to getProperty as its default.
const std::wstring& Preferences::defaultFactory() {
    static const std::wstring& name = *new std::wstring(L"krel_std.RegistryPreferencesFactory");
    return name;
}

boost::shared_ptr<PreferencesFactory>& Preferences::factory() {
    static boost::shared_ptr<PreferencesFactory>& current =
        *new boost::shared_ptr<PreferencesFactory>;
    return current;
}

boost::shared_ptr<PreferencesFactory> Preferences::getFactory() {
    const wchar_t* const context = L"krel_std::Preferences::getFactory";
    KrelSystem& system = KrelSystem::getInstance();
    std::wstring name = system.getEnv(FACTORY_VARIABLE);
    if (name.empty()) {
        // Both lookups use the same variable name; the environment wins whenever it yields a
        // non-empty value.
        name = system.getProperty(FACTORY_VARIABLE, defaultFactory());
    }
    // A property that is set but empty still ends at the default, so name is never empty past this
    // point.
    if (name.empty()) {
        name = defaultFactory();
    }
    bool changed = false;
    boost::shared_ptr<PreferencesFactory> found;
    {
        AutoLock<Lock> guard(factoryLock());
        // Looked up anew on each call, so a change of the variable takes effect on the next call;
        // a failed lookup leaves factory() empty before the throw.
        factory() = Class::getInstance().getObject<PreferencesFactory>(name);
        if (!factory()) {
            throwLogged<KrelAccessException>(context, L"Unable to get PreferencesFactory named <" +
                                                          name + L">.");
        }
        if (name != lastFactoryName()) {
            lastFactoryName() = name;
            changed = true;
        }
        found = factory();
    }
    // Logged outside the lock, and only when the name differs from the one stored by the previous
    // successful call.
    if (changed) {
        Singleton<KrelLoggerSTD>::getInstance().STD0002(context, name);
    }
    return found;
}

boost::shared_ptr<Preferences> Preferences::systemRoot() {
    return getFactory()->systemRoot();
}

boost::shared_ptr<Preferences> Preferences::userRoot() {
    return getFactory()->userRoot();
}

void Preferences::importPreferences(const std::wstring& fileName) {
    PreferencesXmlReader reader(fileName);
    reader.importPreferences();
}

} // namespace krel_std
