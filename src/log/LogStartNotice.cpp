/*
 * Tells the user, through krel_platform::sayToUser, why the log or one of its appenders did not
 * start or had a setting replaced. Each message names the failing key and, when a configuration
 * file is known, the file and section it sits in. AppenderScope keeps the appender being set up
 * per thread, which changes the key prefix and the message prefix. Messages name the file only
 * after setConfigFile has been called.
 */
#include "log/LogStartNotice.h"

#include <mutex>

#include "base/Class.h"
#include "log/ILogAppender.h"
#include "log/ILogEventFilter.h"
#include "log/ILogEventLayout.h"
#include "log/StaticLogConstants.h"
#include "platform/UserNotice.h"

namespace krel_std_internal {

using krel_std::StaticLogConstants;

namespace {

// The name of the appender the calling thread is setting up. It is empty outside any
// AppenderScope, which leaves keys and messages plain.
thread_local std::wstring currentAppender;
// Whether the current appender's refusal was said by the appender itself.
thread_local bool refusalSaid = false;

// The configuration file of the log; set once by the start, read by any thread.
struct ConfigFile {
    std::mutex mutex;
    std::wstring path;
};

ConfigFile& configFile() {
    // Made on the heap and never freed, so notices given during program exit still find a live
    // mutex.
    static ConfigFile& file = *new ConfigFile;
    return file;
}

std::wstring quoted(const std::wstring& text) {
    return L"\"" + text + L"\"";
}

std::wstring valueOf(const LogStartNotice::PropertyMap& properties, const std::wstring& key) {
    const auto found = properties.find(key);
    return found != properties.end() ? found->second : std::wstring();
}

// True when the Class registry yields an object of type T for the name.
template <typename T> bool isRegistered(const std::wstring& className) {
    return static_cast<bool>(krel_std::Class::getInstance().getObject<T>(className));
}

} // namespace

LogStartNotice::AppenderScope::AppenderScope(const std::wstring& name)
    : previous(currentAppender), previousRefusalSaid(refusalSaid) {
    currentAppender = name;
    refusalSaid = false;
}

LogStartNotice::AppenderScope::~AppenderScope() {
    currentAppender.swap(previous);
    refusalSaid = previousRefusalSaid;
}

void LogStartNotice::setConfigFile(const std::wstring& path) {
    ConfigFile& file = configFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    file.path = path;
}

void LogStartNotice::notStarted(const std::wstring& logName, const std::wstring& cause) {
    krel_platform::sayToUser(L"log " + logName + L" not started: " + cause);
}

void LogStartNotice::appenderRefused(const PropertyMap& properties, const std::wstring& failure) {
    // When appenderRefusedBecause already gave a cause inside this scope, the general refusal is
    // not said a second time.
    if (!refusalSaid) {
        appenderRefusedBecause(refusalCause(properties, failure));
    }
}

void LogStartNotice::appenderRefusedBecause(const std::wstring& cause) {
    refusalSaid = true;
    // Example for appender "main": 'appender "main": X is missing; the appender is left out (path,
    // section [S])', with the parenthesis present only when a file is known.
    krel_platform::sayToUser(appenderPrefix() + cause + L"; the appender is left out" +
                             appenderWhere());
}

void LogStartNotice::settingReplaced(const std::wstring& section, const std::wstring& key,
                                     const std::wstring& value, const std::wstring& problem) {
    krel_platform::sayToUser(key + L"=" + value + L" " + problem + where(section));
}

void LogStartNotice::propertyReplaced(const std::wstring& property, const std::wstring& value,
                                      const std::wstring& problem) {
    krel_platform::sayToUser(appenderPrefix() + keyOf(property) + L"=" + value + L" " + problem +
                             appenderWhere());
}

void LogStartNotice::appenderTrouble(const std::wstring& text) {
    krel_platform::sayToUser(appenderPrefix() + text + appenderWhere());
}

std::wstring LogStartNotice::keyOf(const std::wstring& property) {
    // Outside an appender, a property is its own key. Inside one, it is prefixed with
    // StaticLogConstants::appenderPrefix, the appender name and a dot.
    return currentAppender.empty()
               ? property
               : StaticLogConstants::appenderPrefix + currentAppender + L"." + property;
}

std::wstring LogStartNotice::refusalCause(const PropertyMap& properties,
                                          const std::wstring& failure) {
    // Checks in order: class given, class known, filter given and not NULL, filter known, layout
    // known when given. Only when all of these pass is the build failure itself reported.
    const std::wstring appenderClass = valueOf(properties, StaticLogConstants::className);
    if (appenderClass.empty()) {
        return keyOf(StaticLogConstants::className) + L" is missing";
    }
    if (!isRegistered<krel_std::ILogAppender>(appenderClass)) {
        return classCause(StaticLogConstants::className, appenderClass, L"appender");
    }
    const std::wstring filter = valueOf(properties, StaticLogConstants::filterName);
    if (filter.empty() || filter == StaticLogConstants::nullClass) {
        return keyOf(StaticLogConstants::filterName) +
               (filter.empty() ? L" is missing" : L"=NULL is no filter") +
               L", every appender needs one such as krel_std.DebugFileFilter";
    }
    if (!isRegistered<krel_std::ILogEventFilter>(filter)) {
        return classCause(StaticLogConstants::filterName, filter, L"filter");
    }
    const std::wstring layout = valueOf(properties, StaticLogConstants::layoutName);
    // Unlike the filter, the layout may be absent or NULL.
    if (!layout.empty() && layout != StaticLogConstants::nullClass &&
        !isRegistered<krel_std::ILogEventLayout>(layout)) {
        return classCause(StaticLogConstants::layoutName, layout, L"layout");
    }
    return L"it could not be built: " + failure;
}

std::wstring LogStartNotice::classCause(const std::wstring& key, const std::wstring& className,
                                        const wchar_t* kind) {
    return keyOf(key) + L"=" + className + L" is not a known " + kind +
           L" class (a class of a log module needs that module in \"" +
           StaticLogConstants::modules + L"\")";
}

std::wstring LogStartNotice::where(const std::wstring& section) {
    ConfigFile& file = configFile();
    std::lock_guard<std::mutex> guard(file.mutex);
    // Before setConfigFile, or with an empty path, no location is added.
    return file.path.empty() ? std::wstring()
                             : L" (" + file.path + L", section [" + section + L"])";
}

std::wstring LogStartNotice::appenderWhere() {
    return currentAppender.empty() ? std::wstring() : where(StaticLogConstants::appenderSection);
}

std::wstring LogStartNotice::appenderPrefix() {
    return currentAppender.empty() ? std::wstring()
                                   : L"appender " + quoted(currentAppender) + L": ";
}

} // namespace krel_std_internal
