/*
 * Reads the static log's configuration from "<name>.cfg" in the system config directory. It sets
 * StaticLog's threshold, loads the modules listed in the appender section, and builds one appender
 * through StaticLogFactory for each group of "<prefix><appender>.<property>" keys, with
 * "{section,key}" values replaced by the entry they name. The object listens to its own
 * KrelConfig: a later threshold edit goes to StaticLog::setThreshold, an edited appender key sets
 * that property on the built appender, and an edit elsewhere reaches each appender property that
 * refers to it. Appenders are made only in initialize, so an edit never adds or removes one.
 */
#include "log/StaticLogConfig.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <vector>

#include "base/InternalTrace.h"
#include "base/LogFunctionCall.h"
#include "base/StringUtils.h"
#include "exception/KrelIOException.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/ThrowLogged.h"
#include "internal/GuardedCall.h"
#include "log/KrelLoggerSTD.h"
#include "log/LogDispatch.h"
#include "log/LogStartNotice.h"
#include "log/StaticLog.h"
#include "log/StaticLogConstants.h"
#include "log/StaticLogFactory.h"
#include "pattern/Singleton.h"
#include "system/Paths.h"

using krel_std_internal::throwLogged;

namespace krel_std {

using krel_std_internal::LogStartNotice;

namespace {

const wchar_t* const CHANGE_CONTEXT = L"krel_std::StaticLogConfig::onConfigChange";

template <typename... Args>
void traceChange(unsigned int line, const wchar_t* format, const Args&... arguments) {
    // Callers pass __LINE__, so each trace names the line that writes it.
    KREL_INTERNAL_TRACE_AT(CHANGE_CONTEXT, KREL_SOURCE_FILE, line, format, arguments...);
}

// A reference is "{...}" of at least three characters.
bool isReference(const std::wstring& value) {
    // "{a}" is the shortest reference and "{}" stays a plain value; the value is not trimmed
    // first, so " {a}" is plain text too.
    return value.size() >= 3 && value.front() == L'{' && value.back() == L'}';
}

std::wstring trimmed(std::wstring text) {
    return StringUtils::trimString(text);
}

// The section and key of a reference; the section is empty for "{key}".
void splitReference(const std::wstring& value, std::wstring& section, std::wstring& key) {
    // Only the first comma splits: "{ Paths , dir }" gives section "Paths" and key "dir",
    // "{a,b,c}" gives section "a" and key "b,c", and "{dir}" gives an empty section.
    const std::wstring inner = value.substr(1, value.size() - 2);
    const std::wstring::size_type comma = inner.find(L',');
    if (comma == std::wstring::npos) {
        section.clear();
        key = trimmed(inner);
        return;
    }
    section = trimmed(inner.substr(0, comma));
    key = trimmed(inner.substr(comma + 1));
}

// The working directory, for a message that names a file relative to it.
std::wstring shownWorkingDirectory(const File& file) {
    // Empty for an absolute path; a relative one is only meaningful beside the directory it was
    // resolved from.
    return file.isAbsolute()
               ? std::wstring()
               : L" (working directory " + File::getWorkingDirectory().getPath() + L")";
}

// Why the configuration file could not be loaded, in the words of a file listing.
std::wstring loadFailure(const File& file, const KrelException& e) {
    // The first check that holds wins, in this order: missing, a directory, unreadable; a file
    // that passes all three is blamed on the load's own message.
    if (!file.exists()) {
        return L"no such file";
    }
    if (file.isDirectory()) {
        return L"is a directory, not a file";
    }
    if (!file.canRead()) {
        return L"permission denied";
    }
    return e.getMessage();
}

// The log stays off for the process: its appenders are made only at the start.
void sayNotLoaded(const std::wstring& name, const File& given, const File& file,
                  const KrelException& e) {
    // " and readable" is added only when the file exists, that is, for the directory, permission
    // and load-message cases.
    LogStartNotice::notStarted(name, given.getPath() + L": " + loadFailure(file, e) +
                                         shownWorkingDirectory(given) +
                                         L"; the log stays off while the program runs: restart "
                                         L"the program once the file is there" +
                                         (file.exists() ? L" and readable" : L""));
}

// The threshold the text names, INFO when it names none; a text that is there but names no
// priority is said.
LogEventPriority thresholdFrom(const std::wstring& text) {
    // An empty text gives INFO without a notice; any other text is reported unless the priority
    // parsed from it prints back as exactly the same text.
    const LogEventPriority threshold = logEventPriorityFromString(text, INFO);
    if (!text.empty() && logEventPriorityToString(threshold) != text) {
        LogStartNotice::settingReplaced(
            StaticLogConstants::debugSection, StaticLogConstants::threshold, text,
            L"is not a priority (DUMP, TRACE, CALL, DEBUG, INFO, WARN, ERROR or FATAL); INFO is "
            L"used");
    }
    return threshold;
}

// The log did not start for want of an appender: none was configured, or none could be built.
void sayNoAppender(const std::wstring& file, bool noneConfigured) {
    // noneConfigured separates a section with no appender keys from one whose appenders were all
    // refused.
    LogStartNotice::notStarted(
        StaticLog::getModuleName(),
        noneConfigured
            ? file + L": no appender in section [" + StaticLogConstants::appenderSection +
                  L"] (keys " + StaticLogConstants::appenderPrefix +
                  L"<name>.class and .filter); restart the program once there is one"
            : file + L": no appender could be built (see the lines above); restart the "
                     L"program once one is mended");
}

} // namespace

StaticLogConfig::StaticLogConfig() {
    // The null_deleter keeps config from deleting this object through the listener pointer; config
    // is a member, so the registration ends with this object.
    config.addConfigurationListener(boost::shared_ptr<ConfigurationListener>(this, null_deleter()));
}

StaticLogConfig::~StaticLogConfig() = default;

void StaticLogConfig::initialize(const std::wstring& name) {
    // Taken from Paths under "System Config Path Key", with "../config" passed as the fallback.
    const std::wstring directory =
        Paths::getInstance()->getPath(L"System Config Path Key", L"../config");
    const File given(directory, name + L".cfg");
    // The canonical path is what is logged, loaded and checked; given keeps the path as built, for
    // the failure message and its working-directory note.
    const std::wstring path = given.getCanonicalPath();
    KREL_INTERNAL_DEBUG(L"krel_std::StaticLogConfig::initialize", L"Using config file: '%ls'",
                        path.c_str());
    LogStartNotice::setConfigFile(path);
    config.setPath(File(path));
    try {
        config.load();
    } catch (const KrelException& e) {
        sayNotLoaded(name, given, File(path), e);
        // Nothing below runs on a failed load, so StaticLog::init never reaches
        // addConfiguredAppenders and the log is not marked initialised.
        throwLogged<KrelIOException>(L"krel_std::StaticLogConfig::initialize",
                                     L"Unable to load StaticLog config file.", e);
    }
    // Modules load before appenders, so classes a module provides are known when the appenders are
    // built.
    loadThreshold();
    loadModules();
    loadAppenders();
}

void StaticLogConfig::loadThreshold() {
    // An empty value gives INFO through thresholdFrom.
    StaticLog::setThreshold(thresholdFrom(
        config.getValue(StaticLogConstants::threshold, StaticLogConstants::debugSection)));
}

void StaticLogConfig::loadModules() {
    const std::wstring list =
        config.getValue(StaticLogConstants::modules, StaticLogConstants::appenderSection);
    if (list.empty()) {
        return;
    }
    std::vector<std::wstring> names;
    // token_compress_on merges adjacent commas, so "a,,b" names two modules; the names are passed
    // as split, without trimming.
    boost::algorithm::split(names, list, boost::algorithm::is_any_of(L","),
                            boost::algorithm::token_compress_on);
    StaticLogFactory& factory = Singleton<StaticLogFactory>::getInstance();
    for (const std::wstring& module : names) {
        try {
            // Only KrelIllegalArgumentException is caught here: a failed module is reported and
            // the rest still load, while any other exception leaves initialize.
            factory.loadModule(module);
        } catch (const KrelIllegalArgumentException& e) {
            KREL_INTERNAL_DEBUG(L"krel_std::StaticLogConfig::loadModules",
                                L"Unable to load %ls: <%ls>", module.c_str(),
                                e.getMessage().c_str());
            LogStartNotice::settingReplaced(
                StaticLogConstants::appenderSection, StaticLogConstants::modules, list,
                L"names a module that cannot be loaded: " + module + L": " + e.getMessage() +
                    L"; its classes are unknown");
        }
    }
}

void StaticLogConfig::loadAppenders() {
    StaticLogFactory& factory = Singleton<StaticLogFactory>::getInstance();
    const AppenderPropertyMap configured = getAppenderProperties();
    for (const auto& entry : configured) {
        const LogStartNotice::AppenderScope scope(entry.first);
        try {
            // A refused appender leaves no entry, and the others are still built.
            appenders[entry.first] = factory.createAppender(entry.first, entry.second);
        } catch (const KrelException& e) {
            KREL_INTERNAL_DEBUG(L"krel_std::StaticLogConfig::loadAppenders",
                                L"Unable to load appender %ls: %ls", entry.first.c_str(),
                                e.getMessage().c_str());
            LogStartNotice::appenderRefused(entry.second, e.getMessage());
        }
    }
    if (appenders.empty()) {
        // configured is empty when no key in the section split into an appender and a property.
        sayNoAppender(config.getPath().getPath(), configured.empty());
    }
}

bool StaticLogConfig::splitAppenderKey(const std::wstring& key, std::wstring& appender,
                                       std::wstring& property) {
    // Only the first dot splits: "<prefix>file.layout.pattern" gives appender "file" and property
    // "layout.pattern"; a key with no dot, or with a dot first, is not an appender key.
    const std::wstring rest = StringUtils::trimPrefix(key, StaticLogConstants::appenderPrefix);
    const std::wstring::size_type dot = rest.find(L'.');
    if (dot == std::wstring::npos || dot == 0) {
        return false;
    }
    appender = rest.substr(0, dot);
    property = rest.substr(dot + 1);
    return true;
}

StaticLogConfig::AppenderPropertyMap StaticLogConfig::getAppenderProperties() {
    AppenderPropertyMap properties;
    for (const std::wstring& key : config.getKeys(StaticLogConstants::appenderSection)) {
        std::wstring appender;
        std::wstring property;
        if (splitAppenderKey(key, appender, property)) {
            // References are resolved one level deep when read: evaluate returns the pointed-to
            // value without evaluating it again.
            properties[appender][property] =
                evaluate(config.getValue(key, StaticLogConstants::appenderSection));
        }
    }
    return properties;
}

const StaticLogConfig::AppenderMap& StaticLogConfig::getAppenders() const {
    // Valid only while this object lives, and filled only by initialize.
    return appenders;
}

KrelConfig& StaticLogConfig::getConfig() {
    return config;
}

std::wstring StaticLogConfig::evaluate(const std::wstring& value) {
    if (!isReference(value)) {
        return value;
    }
    std::wstring section;
    std::wstring key;
    splitReference(value, section, key);
    // The key is looked up in the named section, or in section "" for a "{key}" reference.
    return config.getValue(key, section);
}

bool StaticLogConfig::isAliasOf(const std::wstring& value, const std::wstring& section,
                                const std::wstring& key) {
    if (!isReference(value)) {
        return false;
    }
    std::wstring referencedSection;
    std::wstring referencedKey;
    splitReference(value, referencedSection, referencedKey);
    // Both parts, trimmed, must equal the edited section and key exactly.
    return referencedSection == section && referencedKey == key;
}

void StaticLogConfig::onConfigChange(const ConfigurationChangeEvent& event) {
    KREL_TRACE_SCOPE(CHANGE_CONTEXT);
    krel_std_internal::callSwallowing(
        [&] { applyChange(event); },
        [&] {
            try {
                throw;
            } catch (const KrelException& e) {
                // A change the running log cannot take must not end the watcher's report: the other
                // changes of the same edit, and later edits, still apply.
                KREL_INTERNAL_DEBUG(CHANGE_CONTEXT,
                                    L"Unable to apply configuration change <%ls>: %ls",
                                    event.toString().c_str(), e.getMessage().c_str());
            }
        });
}

void StaticLogConfig::applyChange(const ConfigurationChangeEvent& event) {
    const std::wstring section = event.getSection();
    if (section == StaticLogConstants::debugSection &&
        event.getKey() == StaticLogConstants::threshold) {
        // The threshold path returns before taking a StaticLog handle, since it touches only
        // StaticLog's threshold.
        changeThreshold(event);
        return;
    }
    // Appenders change as a log call writes to them: under the static log's locks, taken in
    // their declared order.
    const StaticLogPtr handle = StaticLog::getInstance();
    // The handle is held until applyChange returns; it is empty when no StaticLog instance exists,
    // and the change is applied all the same.
    if (section == StaticLogConstants::appenderSection) {
        changeAppenderEntry(event);
    } else {
        changeReferencedEntry(event);
    }
}

void StaticLogConfig::changeThreshold(const ConfigurationChangeEvent& event) {
    traceChange(__LINE__, L"Threshold change.");
    // A removed threshold falls back to INFO, as an empty one does at start.
    const LogEventPriority threshold = event.getEventType() == ConfigurationChangeEvent::Removed
                                           ? INFO
                                           : thresholdFrom(event.getValue());
    StaticLog::setThreshold(threshold);
    // Reports the applied threshold by name through KrelLoggerSTD, after it has taken effect.
    Singleton<KrelLoggerSTD>::getInstance().STD0008(CHANGE_CONTEXT,
                                                    logEventPriorityToString(threshold));
}

void StaticLogConfig::changeAppenderEntry(const ConfigurationChangeEvent& event) {
    traceChange(__LINE__, L"Direct appender change.");
    std::wstring appender;
    std::wstring property;
    // An appender-section key that does not split into an appender and a property is ignored.
    if (!splitAppenderKey(event.getKey(), appender, property)) {
        return;
    }
    // The new value is passed as given: a "{...}" text in it is not resolved here, unlike when the
    // appenders were built.
    const std::wstring value = event.getValue();
    traceChange(__LINE__, L"Appender <%ls> value <%ls> changed to <%ls>.", appender.c_str(),
                property.c_str(), value.c_str());
    setAppenderProperty(appender, property, value);
}

void StaticLogConfig::changeReferencedEntry(const ConfigurationChangeEvent& event) {
    traceChange(__LINE__, L"Other config change.");
    const std::wstring value = event.getValue();
    // Every appender key is scanned, so one edit updates each property that refers to the edited
    // entry.
    for (const std::wstring& key : config.getKeys(StaticLogConstants::appenderSection)) {
        std::wstring appender;
        std::wstring property;
        if (!splitAppenderKey(key, appender, property) ||
            !isAliasOf(config.getValue(key, StaticLogConstants::appenderSection),
                       event.getSection(), event.getKey())) {
            continue;
        }
        traceChange(__LINE__, L"Appender <%ls> value <%ls> changed to <%ls>.", appender.c_str(),
                    property.c_str(), value.c_str());
        // The referencing property gets the edited entry's new value.
        setAppenderProperty(appender, property, value);
    }
}

void StaticLogConfig::setAppenderProperty(const std::wstring& appender,
                                          const std::wstring& property, const std::wstring& value) {
    const auto found = appenders.find(appender);
    // An appender refused at start, or never configured, has no entry, and the change is dropped.
    if (found == appenders.end()) {
        traceChange(__LINE__, L"Appender not found.");
        return;
    }
    traceChange(__LINE__, L"Setting value for appender.");
    // What the appender logs while it changes reaches the log once the change is over.
    krel_std_internal::LogDispatch::runKeepingLogCalls([&]() {
        // The scope is built from the appender's name, as in loadAppenders.
        const LogStartNotice::AppenderScope scope(appender);
        found->second->setProperty(property, value);
    });
}

} // namespace krel_std
