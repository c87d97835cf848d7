/*
 * Builds log appenders from a property map by cloning prototypes that a registry holds by class
 * name, and keeps the built appenders in a name-keyed map. createAppender first checks the name
 * and class, then builds the filter and the layout from their own prefixed subsets of the
 * properties, then builds the appender from the whole map. Only after that does it store the
 * appender under the lock, replacing any appender that had the same name. A separate map keeps
 * each library loaded by name, at most one per name.
 */
#include "log/StaticLogFactory.h"

#include "base/Class.h"
#include "base/ErrorUtils.h"
#include "config/ConfigUtils.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelObjectNotFoundException.h"
#include "exception/ThrowLogged.h"
#include "library/KrelLibrary.h"
#include "log/StaticLogConstants.h"
#include "thread/AutoLock.h"

using krel_std_internal::throwLogged;

namespace krel_std {

// Instantiates the Singleton template for this factory in this translation unit.
template class Singleton<StaticLogFactory>;

namespace {

// The registry's prototype of that name as the wanted kind; a missing name and a prototype of
// another kind are both "not found".
template <typename T>
boost::shared_ptr<T> findPrototype(const std::wstring& className, const wchar_t* context) {
    const boost::shared_ptr<T> prototype = Class::getInstance().getObject<T>(className);
    if (!prototype) {
        throwLogged<KrelObjectNotFoundException>(context,
                                                 L"Could not find class for name: " + className);
    }
    return prototype;
}

// The property's value, or the empty text when it is absent.
std::wstring propertyOf(const StaticLogFactory::PropertyMap& properties, const std::wstring& key) {
    const auto found = properties.find(key);
    return found != properties.end() ? found->second : std::wstring();
}

// Takes ownership of what a prototype built; an object of another kind is released.
template <typename T> boost::shared_ptr<T> adopt(Configurable* created) {
    T* typed = dynamic_cast<T*>(created);
    if (typed == nullptr) {
        delete created;
    }
    // On a mismatch `typed` is null, so the caller gets an empty pointer. On a match the new
    // shared pointer becomes the object's owner.
    return boost::shared_ptr<T>(typed);
}

} // namespace

StaticLogFactory::StaticLogFactory() = default;

StaticLogFactory::~StaticLogFactory() = default;

const wchar_t* StaticLogFactory::getSingletonName() {
    return L"StaticLogFactory";
}

// Examples: an empty name, an absent class name, a missing filter or an unknown class each throws
// before anything is stored, so a failed call leaves the map unchanged.
boost::shared_ptr<ILogAppender> StaticLogFactory::createAppender(const std::wstring& name,
                                                                 const PropertyMap& properties) {
    static const wchar_t* const context = L"krel_std::StaticLogFactory::createAppender";
    ErrorUtils::isEmptyEx(name, context, L"name");
    const std::wstring className = propertyOf(properties, StaticLogConstants::className);
    if (className.empty()) {
        throwLogged<KrelIllegalArgumentException>(context, L"Appender class name cannot be empty.");
    }
    const boost::shared_ptr<ILogAppender> prototype =
        findPrototype<ILogAppender>(className, context);
    // The filter and layout come first: an appender refused for want of them never makes its
    // file or its event source.
    const boost::shared_ptr<ILogEventFilter> filter = createFilter(properties, name);
    const boost::shared_ptr<ILogEventLayout> layout = createLayout(properties, name);
    boost::shared_ptr<ILogAppender> appender;
    try {
        // Unlike the filter and layout, the appender's prototype receives the whole property map.
        // A KrelException from it is rethrown as an illegal argument, with the cause attached.
        appender = adopt<ILogAppender>(prototype->newInstance(properties));
    } catch (const KrelException& e) {
        throwLogged<KrelIllegalArgumentException>(context, L"Could not create appender.", e);
    }
    // This case is reached when the prototype built an object of another kind, which adopt has
    // already deleted.
    if (!appender) {
        throwLogged<KrelIllegalArgumentException>(context, L"Could not create appender.");
    }
    appender->setFilter(filter);
    appender->setLayout(layout);

    // The lock covers only the map write, so the appender is fully configured before any other
    // thread can look it up. Assigning by name replaces an earlier appender with the same name.
    AutoLock<Lock> guard(lock);
    appenders[name] = appender;
    return appender;
}

// The filter is mandatory: an absent key or the null class name throws. The name argument is
// unused.
boost::shared_ptr<ILogEventFilter> StaticLogFactory::createFilter(const PropertyMap& properties,
                                                                  const std::wstring&) {
    static const wchar_t* const context = L"krel_std::StaticLogFactory::createFilter";
    const std::wstring className = propertyOf(properties, StaticLogConstants::filterName);
    if (className.empty() || className == StaticLogConstants::nullClass) {
        throwLogged<KrelIllegalArgumentException>(context, L"Filter cannot be NULL!");
    }
    const boost::shared_ptr<ILogEventFilter> prototype =
        findPrototype<ILogEventFilter>(className, context);
    return adopt<ILogEventFilter>(prototype->newInstance(
        ConfigUtils::getTrimmedPrefixSubset(properties, StaticLogConstants::filterName + L".")));
}

boost::shared_ptr<ILogEventLayout> StaticLogFactory::createLayout(const PropertyMap& properties,
                                                                  const std::wstring&) {
    static const wchar_t* const context = L"krel_std::StaticLogFactory::createLayout";
    const std::wstring className = propertyOf(properties, StaticLogConstants::layoutName);
    // The layout is optional: an absent key or the null class name gives an empty pointer, which
    // createAppender passes on to setLayout.
    if (className.empty() || className == StaticLogConstants::nullClass) {
        return boost::shared_ptr<ILogEventLayout>();
    }
    const boost::shared_ptr<ILogEventLayout> prototype =
        findPrototype<ILogEventLayout>(className, context);
    return adopt<ILogEventLayout>(prototype->newInstance(
        ConfigUtils::getTrimmedPrefixSubset(properties, StaticLogConstants::layoutName + L".")));
}

boost::shared_ptr<ILogAppender> StaticLogFactory::getAppender(const std::wstring& name) {
    ErrorUtils::isEmptyEx(name, L"krel_std::StaticLogFactory::getAppender", L"name");
    AutoLock<Lock> guard(lock);
    const auto found = appenders.find(name);
    // An unknown name answers an empty pointer rather than throwing.
    return found != appenders.end() ? found->second : boost::shared_ptr<ILogAppender>();
}

bool StaticLogFactory::appenderExists(const std::wstring& name) {
    AutoLock<Lock> guard(lock);
    return appenders.find(name) != appenders.end();
}

void StaticLogFactory::removeAppender(const std::wstring& name) {
    AutoLock<Lock> guard(lock);
    // Erasing a name that is not there does nothing.
    appenders.erase(name);
}

bool StaticLogFactory::moduleLoaded(std::wstring name) {
    return libraries.find(name) != libraries.end();
}

void StaticLogFactory::loadModule(std::wstring name) {
    // A second load of the same name keeps the first library. If the KrelLibrary constructor
    // throws, nothing is recorded.
    if (moduleLoaded(name)) {
        return;
    }
    const boost::shared_ptr<KrelLibrary> library(new KrelLibrary(name));
    libraries[name] = library;
}

void StaticLogFactory::unloadModule(std::wstring name) {
    // This drops the factory's reference, so the library is destroyed only if this map held its
    // last shared pointer.
    libraries.erase(name);
}

} // namespace krel_std
