/*
 * Exercises the StaticLogFactory singleton. createAppender builds an appender from a name and a
 * property map: "class" picks a registered appender class, "filter" is required, and "layout" is
 * optional. The factory stores the result under its name, and getAppender, appenderExists and
 * removeAppender work on that store. Build failures and unknown classes surface as typed
 * exceptions and leave nothing stored. The module tests point Ext_Library_Path at the helpers
 * directory so loadModule can find a library that registers more classes.
 */
#include "log/StaticLogFactory.h"

#include <gtest/gtest.h>

#include "LogTestSupport.h"
#include "base/Class.h"
#include "exception/KrelIllegalArgumentException.h"
#include "exception/KrelObjectNotFoundException.h"
#include "log/DebugFileFilter.h"
#include "log/LogEvent.h"
#include "platform/Utf16.h"
#include "support/LogProbeClasses.h"
#include "system/KrelSystem.h"

using namespace krel_std;
using krel_test::DebugOutputCapture;
using krel_test::ProbeAppender;
using krel_test::ProbeFilter;
using krel_test::PropertyMap;

namespace {

class StaticLogFactoryTest : public krel_test::StaticLogTest {
protected:
    // Registers the krel_test probe classes after the base setup, so createAppender can resolve
    // their names.
    void SetUp() override {
        StaticLogTest::SetUp();
        krel_test::registerLogProbes();
    }

    static StaticLogFactory& factory() { return Singleton<StaticLogFactory>::getInstance(); }

    static boost::shared_ptr<ProbeAppender> buildProbe(const std::wstring& name,
                                                       PropertyMap properties) {
        // emplace keeps any "class" the caller already supplied, so this only fills in the probe
        // class.
        properties.emplace(L"class", L"krel_test.ProbeAppender");
        // The cast yields an empty pointer if the factory built some other type, which the
        // callers' ASSERT_TRUE then catches.
        return boost::dynamic_pointer_cast<ProbeAppender>(
            factory().createAppender(name, properties));
    }

    // The message of the exception E that building the appender throws.
    template <typename E>
    static std::wstring failureOf(const std::wstring& name, const PropertyMap& properties) {
        // Only E is caught, so any other exception escapes and fails the test. If nothing is
        // thrown, the sentinel text returned cannot match an expected message.
        try {
            factory().createAppender(name, properties);
        } catch (const E& e) {
            return e.getMessage();
        }
        return L"(nothing thrown)";
    }
};

// The filter is built from its class name. A missing "layout" key and the value "NULL" both leave
// the appender without a layout.
TEST_F(StaticLogFactoryTest, AppenderGetsTheNamedFilterAndNoLayoutForAMissingOrNullOne) {
    const auto probe = buildProbe(L"noLayout", {{L"filter", L"krel_std.DebugFileFilter"}});
    ASSERT_TRUE(probe);
    EXPECT_TRUE(boost::dynamic_pointer_cast<DebugFileFilter>(probe->getFilter()));
    EXPECT_FALSE(probe->getLayout());
    EXPECT_FALSE(
        buildProbe(L"nullLayout", {{L"filter", L"krel_std.DebugFileFilter"}, {L"layout", L"NULL"}})
            ->getLayout());
}

// The appender sees the whole map. The filter gets only "filter."-prefixed keys with the prefix
// removed, so "filter.level" becomes "level". It never sees "layout.debug" or "path".
TEST_F(StaticLogFactoryTest, AppenderReceivesEveryPropertyFilterOnlyItsOwnWithoutThePrefix) {
    const auto probe = buildProbe(L"props", {{L"filter", L"krel_test.ProbeFilter"},
                                             {L"filter.level", L"high"},
                                             {L"layout.debug", L"true"},
                                             {L"path", L"x.log"}});
    ASSERT_TRUE(probe);
    EXPECT_EQ(L"x.log", probe->properties.at(L"path"));
    EXPECT_EQ(L"high", probe->properties.at(L"filter.level"));
    const auto filter = boost::dynamic_pointer_cast<ProbeFilter>(probe->getFilter());
    ASSERT_TRUE(filter);
    EXPECT_EQ((PropertyMap{{L"level", L"high"}}), filter->properties);
}

// LogFileFilter lets the WARN event through and drops the DEBUG one. With "layout.debug" set, the
// layout output includes the function as " Probe::run:", which shows that prefixed properties
// reach the layout.
TEST_F(StaticLogFactoryTest, DebugOutputAppenderBuiltByNameWritesThroughItsLayout) {
    const auto appender =
        factory().createAppender(L"debugOut", {{L"class", L"krel_std.OutputDebugAppender"},
                                               {L"filter", L"krel_std.LogFileFilter"},
                                               {L"layout", L"krel_std.KrelLogLayout"},
                                               {L"layout.debug", L"true"}});
    DebugOutputCapture capture;
    LogEvent shown(WARN);
    shown.message = L"built by name";
    shown.function = L"Probe::run";
    LogEvent dropped(DEBUG);
    dropped.message = L"below the filter";

    appender->append(shown);
    appender->append(dropped);

    const std::wstring text = capture.all();
    EXPECT_NE(std::wstring::npos, text.find(L"built by name"));
    EXPECT_NE(std::wstring::npos, text.find(L" Probe::run:")) << "layout.debug reaches the layout";
    EXPECT_EQ(std::wstring::npos, text.find(L"below the filter"));
}

// An explicit "NULL" filter and an absent filter key are refused with the same message.
TEST_F(StaticLogFactoryTest, MissingOrNullFilterIsRefused) {
    EXPECT_EQ(L"Filter cannot be NULL!",
              failureOf<KrelIllegalArgumentException>(
                  L"f", {{L"class", L"krel_std.OutputDebugAppender"}, {L"filter", L"NULL"}}));
    EXPECT_EQ(L"Filter cannot be NULL!", failureOf<KrelIllegalArgumentException>(
                                             L"f", {{L"class", L"krel_std.OutputDebugAppender"}}));
}

// The name is checked even when every property is complete, and an empty "class" value has its own
// message.
TEST_F(StaticLogFactoryTest, EmptyNameOrClassIsRefused) {
    const PropertyMap complete{{L"class", L"krel_std.OutputDebugAppender"},
                               {L"filter", L"krel_std.DebugFileFilter"}};
    EXPECT_EQ(L"name value is empty.", failureOf<KrelIllegalArgumentException>(L"", complete));
    EXPECT_EQ(L"Appender class name cannot be empty.",
              failureOf<KrelIllegalArgumentException>(
                  L"c", {{L"class", L""}, {L"filter", L"krel_std.DebugFileFilter"}}));
}

// A registered layout class used as an appender class is reported as not found, just like an
// unregistered layout name. Neither attempt stores anything under "k".
TEST_F(StaticLogFactoryTest, ClassesOfTheWrongKindOrUnregisteredAreNotFound) {
    EXPECT_EQ(
        L"Could not find class for name: krel_std.KrelLogLayout",
        failureOf<KrelObjectNotFoundException>(L"k", {{L"class", L"krel_std.KrelLogLayout"},
                                                      {L"filter", L"krel_std.DebugFileFilter"}}));
    EXPECT_EQ(
        L"Could not find class for name: krel_test.NoLayout",
        failureOf<KrelObjectNotFoundException>(L"k", {{L"class", L"krel_std.OutputDebugAppender"},
                                                      {L"filter", L"krel_std.DebugFileFilter"},
                                                      {L"layout", L"krel_test.NoLayout"}}));
    EXPECT_FALSE(factory().appenderExists(L"k"));
}

// The "fail" property makes the probe throw while building. The factory rethrows that as
// KrelIllegalArgumentException, with its own message joined to the cause and the cause attached as
// the nested exception, which the test takes ownership of and deletes.
TEST_F(StaticLogFactoryTest, FailingBuildIsWrappedAndStoresNothing) {
    try {
        factory().createAppender(L"failing", {{L"class", L"krel_test.ProbeAppender"},
                                              {L"filter", L"krel_std.DebugFileFilter"},
                                              {L"fail", L"yes"}});
        FAIL() << "nothing thrown";
    } catch (const KrelIllegalArgumentException& e) {
        EXPECT_EQ(L"Could not create appender.: probe refused to build", e.getMessage());
        EXPECT_NE(nullptr, std::unique_ptr<KrelException>(e.getNestedException()));
    }
    EXPECT_FALSE(factory().appenderExists(L"failing"));
}

// A second build under the same name makes a new object and replaces the stored one. After
// removal, getAppender returns an empty pointer for the name, while an empty name throws instead.
TEST_F(StaticLogFactoryTest, SecondBuildUnderANameReplacesTheStoredAppender) {
    const auto first = buildProbe(L"twice", {{L"filter", L"krel_std.DebugFileFilter"}});
    const auto second = buildProbe(L"twice", {{L"filter", L"krel_std.DebugFileFilter"}});
    EXPECT_NE(first, second);
    EXPECT_EQ(second, factory().getAppender(L"twice"));

    factory().removeAppender(L"twice");
    EXPECT_FALSE(factory().appenderExists(L"twice"));
    EXPECT_FALSE(factory().getAppender(L"twice"));
    EXPECT_THROW(factory().getAppender(L""), KrelIllegalArgumentException);
}

class LogModuleTest : public StaticLogFactoryTest {
protected:
    // The path is converted to a wide string and stored as a system property for loadModule to
    // search. TearDown empties it so later tests cannot find the module.
    void SetUp() override {
        StaticLogFactoryTest::SetUp();
        KrelSystem::getInstance().setProperty(
            L"Ext_Library_Path", krel_platform::utf8ToWide(krel_test::helpersDirectory()));
    }
    void TearDown() override {
        KrelSystem::getInstance().setProperty(L"Ext_Library_Path", L"");
        StaticLogFactoryTest::TearDown();
    }

    // How an appender of the module's class with the tag, made by the factory, describes
    // itself.
    std::wstring moduleAppender(const std::wstring& name, const std::wstring& tag) {
        return factory()
            .createAppender(name, {{L"class", L"krel_test.ModuleAppender"},
                                   {L"filter", L"krel_std.DebugFileFilter"},
                                   {L"tag", tag}})
            ->toString();
    }
};

// Loading the module registers krel_test.ModuleAppender, and the factory can then build it with
// its tag property.
TEST_F(LogModuleTest, LoadedModuleRegistersClassesTheFactoryBuilds) {
    factory().loadModule(L"krel_test_module");
    ASSERT_TRUE(factory().moduleLoaded(L"krel_test_module"));

    EXPECT_EQ(L"ModuleAppender{tag='t1'}", moduleAppender(L"fromModule", L"t1"));
}

// The search path is cleared before the second load. If loadModule searched again it would fail,
// so the absence of an exception shows an already loaded module is skipped.
TEST_F(LogModuleTest, LoadingALoadedModuleAgainDoesNothing) {
    factory().loadModule(L"krel_test_module");
    KrelSystem::getInstance().setProperty(L"Ext_Library_Path", L"");
    EXPECT_NO_THROW(factory().loadModule(L"krel_test_module"));
    EXPECT_TRUE(factory().moduleLoaded(L"krel_test_module"));
}

// Unloading only drops the module from the loaded set. Classes it registered can still be built
// afterwards.
TEST_F(LogModuleTest, UnloadedModuleLeavesItsRegisteredClassesUsable) {
    factory().loadModule(L"krel_test_module");
    factory().unloadModule(L"krel_test_module");
    EXPECT_FALSE(factory().moduleLoaded(L"krel_test_module"));

    EXPECT_EQ(L"ModuleAppender{tag='t2'}", moduleAppender(L"afterUnload", L"t2"));
}

// The library name appears in angle brackets in the message, and a failed load is not counted as
// loaded.
TEST_F(LogModuleTest, ModuleThatCannotBeLocatedIsRefusedAndNotRecorded) {
    try {
        factory().loadModule(L"krel_no_such_module");
        FAIL() << "nothing thrown";
    } catch (const KrelIllegalArgumentException& e) {
        EXPECT_EQ(L"Unable to locate library <krel_no_such_module>", e.getMessage());
    }
    EXPECT_FALSE(factory().moduleLoaded(L"krel_no_such_module"));
}

} // namespace
