/*
 * Tests how StaticLogConfig reads a log configuration file and applies it to the static log. This
 * covers the threshold from [Debug Log], appender keys in [Log Appenders] split into name and
 * property, brace references to other entries, appenders built by class name, listed modules being
 * loaded, and live changes through onConfigChange. The fixture resets the static log, registers
 * the probe classes and points the system config path key at a temporary directory, so initialize
 * writes TestLog.cfg there and loads it by the name TestLog. Built appenders are read back as
 * ProbeAppender, whose recorded changes show what reached them.
 */
#include "log/StaticLogConfig.h"

#include <gtest/gtest.h>
#include <memory>

#include "exception/KrelIOException.h"
#include "log/LogTestSupport.h"
#include "log/StaticLogFactory.h"
#include "platform/Utf16.h"
#include "support/DebugOutputCapture.h"
#include "support/LogProbeClasses.h"
#include "support/TempDirectory.h"
#include "system/KrelSystem.h"
#include "system/Paths.h"

using namespace krel_std;
using krel_std_internal::StaticLogForTesting;
using krel_test::DebugOutputCapture;
using krel_test::ProbeAppender;
using krel_test::PropertyMap;

namespace {

// The smallest section that yields one built appender named a: both class and filter are given,
// since an appender without a filter is not built.
const char* const PROBE_APPENDER = "[Log Appenders]\n"
                                   "appender.a.class=krel_test.ProbeAppender\n"
                                   "appender.a.filter=krel_std.DebugFileFilter\n";

// Each test reads "TestLog.cfg" from its own temporary directory, with the static log as the
// load hook leaves it.
class StaticLogConfigTest : public TempDirectoryTest {
protected:
    void SetUp() override {
        TempDirectoryTest::SetUp();
        StaticLogForTesting::reset();
        krel_test::registerLogProbes();
        Paths::getInstance()->setPath(L"System Config Path Key", path());
    }

    void TearDown() override {
        StaticLogForTesting::reset();
        TempDirectoryTest::TearDown();
    }

    // Writes the text as TestLog.cfg and loads it by its name, returning the config so tests can
    // inspect it and send it changes.
    std::unique_ptr<StaticLogConfig> initialize(const std::string& text) {
        writeBytes("TestLog.cfg", text);
        std::unique_ptr<StaticLogConfig> config(new StaticLogConfig());
        config->initialize(L"TestLog");
        return config;
    }

    // The config is dropped at once; the threshold read afterwards is the one its initialize left
    // on the static log.
    LogEventPriority thresholdOf(const std::string& text) {
        initialize(text);
        return StaticLog::getThreshold();
    }

    // Returns an empty pointer when no appender of that name was built, or when it is not a
    // ProbeAppender.
    static boost::shared_ptr<ProbeAppender> probe(StaticLogConfig& config,
                                                  const std::wstring& name) {
        const auto found = config.getAppenders().find(name);
        return found == config.getAppenders().end()
                   ? boost::shared_ptr<ProbeAppender>()
                   : boost::dynamic_pointer_cast<ProbeAppender>(found->second);
    }

    ConfigurationChangeEvent
    change(const std::wstring& section, const std::wstring& key, const std::wstring& value,
           ConfigurationChangeEvent::ChangeType type = ConfigurationChangeEvent::Changed) {
        // Every change event names the same TestLog.cfg path, and its type defaults to Changed.
        return ConfigurationChangeEvent(File(path("TestLog.cfg")), type, section, key, value);
    }
};

TEST_F(StaticLogConfigTest, FileIsTheLogNameWithCfgInTheConfiguredDirectory) {
    const auto config = initialize("[Debug Log]\nThreshold=WARN\n");
    EXPECT_EQ(path("TestLog.cfg"), config->getConfig().getPath().getPath());
    EXPECT_EQ(WARN, StaticLog::getThreshold());
}

TEST_F(StaticLogConfigTest, MissingFileIsAnIOError) {
    StaticLogConfig config;
    try {
        config.initialize(L"Absent");
        FAIL() << "nothing thrown";
    } catch (const KrelIOException& e) {
        // The message must start with this text, and a nested exception must be present; the
        // unique_ptr deletes the nested exception after the check.
        EXPECT_EQ(0u, e.getMessage().find(L"Unable to load StaticLog config file."));
        EXPECT_NE(nullptr, std::unique_ptr<KrelException>(e.getNestedException()));
    }
}

TEST_F(StaticLogConfigTest, ThresholdIsAnExactPriorityNameOrInfo) {
    // A missing key, or a name in the wrong case, leaves the threshold at INFO.
    EXPECT_EQ(INFO, thresholdOf("[Debug Log]\n"));
    EXPECT_EQ(INFO, thresholdOf("[Debug Log]\nThreshold=debug\n"));
    EXPECT_EQ(TRACE, thresholdOf("[Debug Log]\nThreshold=TRACE\n"));
}

TEST_F(StaticLogConfigTest, ByteOrderMarkBeforeTheDebugLogSectionKeepsItsThreshold) {
    // A leading UTF-8 byte order mark and CRLF line ends still let the section and its threshold
    // be read.
    EXPECT_EQ(WARN, thresholdOf("\xEF\xBB\xBF[Debug Log]\r\nThreshold=WARN\r\n"));
}

TEST_F(StaticLogConfigTest, AppenderKeysSplitIntoNameAndDottedProperty) {
    const auto config = initialize("[Log Appenders]\n"
                                   "appender.F.layout.debug=true\n"
                                   "appender.F.path=x.log\n"
                                   "appender.G=no property\n"
                                   "appender..x=no name\n"
                                   "Appender.H.class=other case\n"
                                   "modules=\n");
    // Only the appender.F keys have both a name and a property, and the part after the name keeps
    // its inner dots. Keys with no property, with an empty name, in another case, or not starting
    // with appender are all left out.
    const StaticLogConfig::AppenderPropertyMap expected{
        {L"F", {{L"layout.debug", L"true"}, {L"path", L"x.log"}}}};
    EXPECT_EQ(expected, config->getAppenderProperties());
}

TEST_F(StaticLogConfigTest, ReferencesTakeTheValueOfTheEntryTheyName) {
    const auto config = initialize("base=/top\n"
                                   "[Paths]\n"
                                   "dir=/named\n"
                                   "[Log Appenders]\n"
                                   "appender.F.a={Paths,dir}\n"
                                   "appender.F.b={ Paths , dir }\n"
                                   "appender.F.c={base}\n"
                                   "appender.F.d={ base }\n"
                                   "appender.F.e={Paths,missing}\n"
                                   "appender.F.f={}\n"
                                   "appender.F.g={Paths,dir\n");
    // {section,key} and {key} take the named entry's value, ignoring blanks around the parts, and
    // {base} finds the entry that comes before any section. A missing entry gives empty text,
    // while {} and an unclosed brace stay as written.
    const PropertyMap expected{{L"a", L"/named"},    {L"b", L"/named"}, {L"c", L"/top"},
                               {L"d", L"/top"},      {L"e", L""},       {L"f", L"{}"},
                               {L"g", L"{Paths,dir"}};
    EXPECT_EQ(expected, config->getAppenderProperties()[L"F"]);
}

TEST_F(StaticLogConfigTest, AppendersAreBuiltByNameAndOneThatFailsIsTracedAndSkipped) {
    DebugOutputCapture capture;
    const auto config = initialize("[Log Appenders]\n"
                                   "appender.b.class=krel_test.ProbeAppender\n"
                                   "appender.b.filter=krel_std.DebugFileFilter\n"
                                   "appender.c.class=krel_test.ProbeAppender\n"
                                   "appender.a.class=krel_test.ProbeAppender\n"
                                   "appender.a.filter=krel_std.LogFileFilter\n"
                                   "appender.a.layout=krel_std.KrelLogLayout\n");
    std::vector<std::wstring> names;
    for (const auto& entry : config->getAppenders()) {
        names.push_back(entry.first);
    }
    // Built appenders come back ordered by name. c has no filter, so it is not built, and its
    // failure is traced.
    EXPECT_EQ((std::vector<std::wstring>{L"a", L"b"}), names);
    EXPECT_TRUE(probe(*config, L"a")->getLayout());
    EXPECT_NE(std::wstring::npos,
              capture.all().find(L"Unable to load appender c: Filter cannot be NULL!"));
}

TEST_F(StaticLogConfigTest, EveryAppenderFailingLeavesNone) {
    // a names an unknown class and b has no class, so neither is built.
    const auto config = initialize("[Log Appenders]\n"
                                   "appender.a.class=krel_test.Unknown\n"
                                   "appender.a.filter=krel_std.DebugFileFilter\n"
                                   "appender.b.filter=krel_std.DebugFileFilter\n");
    EXPECT_TRUE(config->getAppenders().empty());
}

TEST_F(StaticLogConfigTest, ModuleListSplitsAtCommaRunsAndKeepsBlanks) {
    // The library path points at the helpers directory only for this load and is cleared
    // afterwards.
    KrelSystem::getInstance().setProperty(L"Ext_Library_Path",
                                          krel_platform::utf8ToWide(krel_test::helpersDirectory()));
    DebugOutputCapture capture;
    // The comma run yields krel_test_module and " krel_test_module" with its leading blank kept.
    // The first loads; the second is not found, and the trace shows its name with the blank.
    initialize("[Log Appenders]\nmodules=krel_test_module,, krel_test_module\n");
    KrelSystem::getInstance().setProperty(L"Ext_Library_Path", L"");

    EXPECT_TRUE(Singleton<StaticLogFactory>::getInstance().moduleLoaded(L"krel_test_module"));
    EXPECT_NE(std::wstring::npos,
              capture.all().find(L"Unable to load  krel_test_module: <Unable to locate library "
                                 L"< krel_test_module>>"));
}

TEST_F(StaticLogConfigTest, ThresholdChangeTakesEffectAndIsLogged) {
    const auto config = initialize("[Debug Log]\nThreshold=WARN\n");
    DebugOutputCapture capture;
    // A changed Threshold entry takes effect at once.
    config->onConfigChange(change(L"Debug Log", L"Threshold", L"TRACE"));
    EXPECT_EQ(TRACE, StaticLog::getThreshold());

    // Removing the entry drops the threshold back to INFO, and the change is logged as an INFO
    // line.
    config->onConfigChange(
        change(L"Debug Log", L"Threshold", L"TRACE", ConfigurationChangeEvent::Removed));
    EXPECT_EQ(INFO, StaticLog::getThreshold());
    EXPECT_NE(std::wstring::npos,
              capture.all().find(L"INFO : Debugging threshold changed to: <INFO>.\n"));
}

TEST_F(StaticLogConfigTest, AppenderEntryChangeHandsOverTheWrittenValue) {
    const auto config = initialize(std::string(PROBE_APPENDER) + "appender.a.path={Paths,dir}\n");
    // Only this change reaches built appender a, and it arrives with the value as written,
    // reference text included. z was never built, and modules is not an appender property.
    config->onConfigChange(change(L"Log Appenders", L"appender.a.path", L"{Other,key}"));
    config->onConfigChange(change(L"Log Appenders", L"appender.z.path", L"/unbuilt"));
    config->onConfigChange(change(L"Log Appenders", L"modules", L"m"));
    const std::vector<std::pair<std::wstring, std::wstring>> expected{{L"path", L"{Other,key}"}};
    EXPECT_EQ(expected, probe(*config, L"a")->getChanges());
}

TEST_F(StaticLogConfigTest, ChangeOfAReferencedEntryReachesTheReferringProperty) {
    const auto config = initialize("[Paths]\ndir=/old\n" + std::string(PROBE_APPENDER) +
                                   "appender.a.path={ Paths , dir }\n");
    // Changing the referenced entry hands its new value to the property that refers to it; an
    // entry nobody refers to changes nothing.
    config->onConfigChange(change(L"Paths", L"dir", L"/new"));
    config->onConfigChange(change(L"Paths", L"other", L"/ignored"));
    const std::vector<std::pair<std::wstring, std::wstring>> expected{{L"path", L"/new"}};
    EXPECT_EQ(expected, probe(*config, L"a")->getChanges());
}

TEST_F(StaticLogConfigTest, RefusedChangeIsTracedAndDoesNotEscape) {
    const auto config = initialize(PROBE_APPENDER);
    DebugOutputCapture capture;
    // The probe refuses this property. onConfigChange keeps the exception from escaping and traces
    // the refusal with the probe's own text.
    EXPECT_NO_THROW(config->onConfigChange(change(L"Log Appenders", L"appender.a.explode", L"1")));
    EXPECT_NE(std::wstring::npos, capture.all().find(L"Unable to apply configuration change <"));
    EXPECT_NE(std::wstring::npos, capture.all().find(L"probe refused 1"));
}

} // namespace
