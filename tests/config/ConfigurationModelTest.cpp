// The in-memory configuration model: elements, sections, configurations, change events and the
// property helper.
#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/ConfigUtils.h"
#include "config/Configuration.h"
#include "config/ConfigurationChangeEvent.h"
#include "config/ConfigurationElement.h"
#include "config/ConfigurationSection.h"
#include "exception/KrelIllegalArgumentException.h"

using config_test::describe;
using krel_std::Configuration;
using krel_std::ConfigurationChangeEvent;
using krel_std::ConfigurationElement;
using krel_std::ConfigurationSection;
using krel_std::ConfigUtils;
using krel_std::KrelIllegalArgumentException;

TEST(ConfigurationElementTest, KindsFollowKeyAndComment) {
    const ConfigurationElement empty;
    const ConfigurationElement comment(L"text");
    const ConfigurationElement pair(L"k", L"v");
    EXPECT_TRUE(empty.isEmpty() && empty.isComment() && !empty.isKeyValue());
    EXPECT_TRUE(!comment.isEmpty() && comment.isComment() && !comment.isKeyValue());
    EXPECT_TRUE(!pair.isEmpty() && !pair.isComment() && pair.isKeyValue());
    EXPECT_EQ(pair.toString(), L"ConfigurationElement{key='k',value='v',comment=''}");
}

// The constructor trims blanks and tabs from both ends of the key but only from the end of the
// value, so "  value \t" keeps its two leading blanks; a comment set later is stored exactly as
// given.
TEST(ConfigurationElementTest, KeyIsTrimmedAndValueLosesOnlyTrailingBlanks) {
    ConfigurationElement element(L" \tkey  ", L"  value \t");
    EXPECT_EQ(element.getKey(), L"key");
    EXPECT_EQ(element.getValue(), L"  value");
    element.setComment(L"  as is  ");
    EXPECT_EQ(element.getComment(), L"  as is  ");
}

// Each setter changes only its own field: the comment set first survives the later value and key
// changes, and the trailing blank of the new value is dropped just as in the constructor.
TEST(ConfigurationElementTest, KeyValueAndCommentChangeIndependently) {
    ConfigurationElement element(L"k", L"v");
    element.setComment(L"note");
    element.setValue(L"a longer value ");
    element.setKey(L" other ");
    EXPECT_EQ(element.toString(),
              L"ConfigurationElement{key='other',value='a longer value',comment='note'}");
    // Clearing the key turns the pair into a comment line, because "note" is still set; isEmpty
    // holds only once the comment is cleared as well. The value is kept through both steps, so an
    // element that reads as empty can still return a value.
    element.setKey(L"");
    EXPECT_TRUE(element.isComment());
    EXPECT_FALSE(element.isEmpty());
    element.setComment(L"");
    EXPECT_TRUE(element.isEmpty());
    EXPECT_EQ(element.getValue(), L"a longer value");
}

TEST(ConfigurationElementTest, FieldsKeepCharactersOfEveryRangeWhileOthersChange) {
    // Latin characters up to U+00FF, then wider ones, then Latin ones again in one field: the
    // other fields keep their characters through each change.
    ConfigurationElement element(L"cl\xE9", L"na\xEFve \xFF");
    element.setComment(L"\x80\x9F\xA0");
    EXPECT_EQ(element.toString(),
              L"ConfigurationElement{key='cl\xE9',value='na\xEFve \xFF',comment='\x80\x9F\xA0'}");
    // The new value mixes a character above U+00FF, one outside the Basic Multilingual Plane and a
    // Latin one. The key and the comment are then checked one by one against what they held
    // before.
    element.setValue(L"\x20AC \U0001F600 \xE9");
    EXPECT_EQ(element.getKey(), L"cl\xE9");
    EXPECT_EQ(element.getValue(), L"\x20AC \U0001F600 \xE9");
    EXPECT_EQ(element.getComment(), L"\x80\x9F\xA0");
    // The key moves above U+00FF and, two steps later, back to a Latin character; the comment set
    // at the start must read the same after both changes.
    element.setKey(L"\x0100");
    element.setValue(L"\xE0");
    EXPECT_EQ(element.toString(),
              L"ConfigurationElement{key='\x0100',value='\xE0',comment='\x80\x9F\xA0'}");
    element.setKey(L"\xDF");
    EXPECT_EQ(element.toString(),
              L"ConfigurationElement{key='\xDF',value='\xE0',comment='\x80\x9F\xA0'}");
}

// A key that is blank after trimming is refused at construction with exactly this message; FAIL
// runs only if the constructor returns normally.
TEST(ConfigurationElementTest, BlankKeyIsRefused) {
    try {
        ConfigurationElement element(L"  ", L"v");
        FAIL() << "no exception";
    } catch (const KrelIllegalArgumentException& exception) {
        EXPECT_EQ(exception.getMessage(), L"key value is empty.");
    }
}

// Line feeds, carriage returns and NUL are refused in key, value and comment alike, and so is a
// section name that holds a line break. The NUL case passes the length 3 explicitly, since
// building the string from the literal alone would stop at the NUL.
TEST(ConfigurationElementTest, LineBreaksAndNulAreRefusedInEveryField) {
    EXPECT_THROW(ConfigurationElement(L"k\n", L"v"), KrelIllegalArgumentException);
    EXPECT_THROW(ConfigurationElement(L"k", L"v\r[evil]"), KrelIllegalArgumentException);
    EXPECT_THROW(ConfigurationElement(std::wstring(L"c\0d", 3)), KrelIllegalArgumentException);
    EXPECT_THROW(ConfigurationSection(L"S\nk=v"), KrelIllegalArgumentException);
    ConfigurationElement element(L"k", L"v");
    try {
        // A refused setValue throws before anything is stored, so the element still holds "v"
        // afterwards; the message begins with the name of the refused field.
        element.setValue(L"1\r\n[other]\r\nx=2");
        FAIL() << "no exception";
    } catch (const KrelIllegalArgumentException& exception) {
        EXPECT_EQ(exception.getMessage(), L"value value contains a line break or NUL character.");
    }
    EXPECT_EQ(element.getValue(), L"v");
}

// The section name is trimmed like a key. The second "a" replaces the value in the existing line
// instead of adding one, while the comment and the empty element are both appended, giving a size
// of 3. getKeys and getValues list only key-value lines.
TEST(ConfigurationSectionTest, AppendElementMergesKeysAndAppendsOtherLines) {
    ConfigurationSection section(L"  S ");
    section.appendElement(ConfigurationElement(L"a", L"1"));
    section.appendElement(ConfigurationElement(L"note"));
    section.appendElement(ConfigurationElement(L"a", L"2"));
    section.appendElement(ConfigurationElement());
    EXPECT_EQ(section.getName(), L"S");
    EXPECT_EQ(section.getSize(), 3u);
    EXPECT_EQ(section.getKeys(), ConfigurationSection::StringList({L"a"}));
    EXPECT_EQ(section.getValues(), ConfigurationSection::StringList({L"2"}));
    EXPECT_EQ(section.toString(), L"ConfigurationSection{name='S'}");
}

// removeKeyValue trims the key it is given and returns true only when it removed a line, so a
// second call gives false. The comment line and "j" stay, giving size 2.
TEST(ConfigurationSectionTest, RemoveKeyValueRemovesTheKeyAndKeepsOtherLines) {
    ConfigurationSection section;
    section.appendElement(ConfigurationElement(L"comment"));
    section.setValue(L"k", L"1");
    section.setValue(L"j", L"2");
    EXPECT_TRUE(section.removeKeyValue(L" k "));
    EXPECT_FALSE(section.contains(L"k"));
    EXPECT_FALSE(section.removeKeyValue(L"k"));
    EXPECT_EQ(section.getSize(), 2u);
    EXPECT_EQ(section.getKeys(), ConfigurationSection::StringList({L"j"}));
}

// 100 keys, each followed by a comment line, make 200 elements; removing k10 leaves 199, and the
// copy keeps that count. Setting k10 again appends it after k99 instead of restoring its old
// place, so k99 sits at index 98 of the values (k0 to k9, then k11 to k99). The copy, taken before
// both setValue calls, sees neither of them.
TEST(ConfigurationSectionTest, LookupsFollowRemovalsAndCopies) {
    ConfigurationSection section(L"S");
    for (int key = 0; key < 100; ++key) {
        section.setValue(L"k" + std::to_wstring(key), std::to_wstring(key));
        section.appendElement(ConfigurationElement(L"after " + std::to_wstring(key)));
    }
    EXPECT_TRUE(section.removeKeyValue(L"k10"));
    const ConfigurationSection copy = section;
    section.setValue(L"k10", L"again");
    section.setValue(L"k99", L"changed");
    EXPECT_EQ(section.getValue(L"k11"), L"11");
    EXPECT_EQ(section.getKeys().back(), L"k10");
    EXPECT_EQ(section.getValues()[98], L"changed");
    EXPECT_FALSE(copy.contains(L"k10"));
    EXPECT_EQ(copy.getValue(L"k99"), L"99");
    EXPECT_EQ(copy.getSize(), 199u);
}

// A section that was moved from holds no keys but still accepts new ones, while the target holds
// the old ones. An element that was moved from reads as empty, with all three fields blank.
TEST(ConfigurationSectionTest, MovedFromSectionsAndElementsStayUsable) {
    ConfigurationSection section(L"S");
    section.setValue(L"k", L"v");
    ConfigurationSection moved(std::move(section));
    EXPECT_FALSE(section.contains(L"k"));
    section.setValue(L"j", L"1");
    EXPECT_EQ(section.getValue(L"j"), L"1");
    EXPECT_EQ(moved.getValue(L"k"), L"v");

    ConfigurationElement element(L"key", L"value");
    const ConfigurationElement taken(std::move(element));
    EXPECT_TRUE(element.isEmpty());
    EXPECT_EQ(element.toString(), L"ConfigurationElement{key='',value='',comment=''}");
    EXPECT_EQ(taken.getValue(), L"value");
}

// Comments and empty lines have no key, yet contains("") is false and removing a blank key removes
// nothing, so a blank key never reaches them.
TEST(ConfigurationSectionTest, BlankKeyNeverMatchesCommentsOrEmptyLines) {
    ConfigurationSection section;
    section.appendElement(ConfigurationElement(L"comment"));
    section.appendElement(ConfigurationElement());
    EXPECT_FALSE(section.contains(L""));
    EXPECT_FALSE(section.removeKeyValue(L"  "));
    EXPECT_EQ(section.getSize(), 2u);
}

// A new configuration already holds one section, with an empty name, and defaultSection is found
// in it; toString lists no sections.
TEST(ConfigurationTest, NewConfigurationHasOnlyTheUnnamedSection) {
    Configuration configuration;
    EXPECT_EQ(configuration.getSectionNames(), Configuration::StringList({L""}));
    EXPECT_TRUE(configuration.containsSection(Configuration::defaultSection));
    EXPECT_EQ(configuration.toString(), L"Configuration{}");
}

// setValue with an unknown section name appends that section at the end. Section names and keys
// are trimmed on both ends and values only at the end, so " Second " is stored as "Second" and "
// 2  " reads back as "  2"; lookups trim the key as well.
TEST(ConfigurationTest, SettingAValueInAMissingSectionAppendsIt) {
    Configuration configuration;
    configuration.setValue(L"a", L"1", L"First");
    configuration.setValue(L" b ", L"  2  ", L" Second ");
    EXPECT_EQ(configuration.getSectionNames(),
              Configuration::StringList({L"", L"First", L"Second"}));
    EXPECT_EQ(configuration.getValue(L"b", L"Second"), L"  2");
    EXPECT_TRUE(configuration.containsKey(L"b ", L"Second"));
}

// Lookups of a missing key or section give an empty string, an empty list or false instead of
// throwing, and none of these calls creates the section they name.
TEST(ConfigurationTest, MissingKeysAndSectionsAnswerEmptyOrFalse) {
    Configuration configuration;
    configuration.setValue(L"k", L"v");
    EXPECT_EQ(configuration.getValue(L"other"), L"");
    EXPECT_EQ(configuration.getValue(L"k", L"Nowhere"), L"");
    EXPECT_FALSE(configuration.containsKey(L"k", L"Nowhere"));
    EXPECT_FALSE(configuration.removeKeyValue(L"k", L"Nowhere"));
    EXPECT_TRUE(configuration.getKeys(L"Nowhere").empty());
    EXPECT_FALSE(configuration.containsSection(L"Nowhere"));
}

// Both refusals happen before the section is created, so a failing setValue leaves no empty
// section "S" behind.
TEST(ConfigurationTest, EmptyKeyIsRefusedAndRefusedTextAddsNoSection) {
    Configuration configuration;
    EXPECT_THROW(configuration.setValue(L" ", L"v", L"S"), KrelIllegalArgumentException);
    EXPECT_THROW(configuration.setValue(L"k", L"a\nb", L"S"), KrelIllegalArgumentException);
    EXPECT_FALSE(configuration.containsSection(L"S"));
}

// A refused value or key leaves the existing pair untouched and adds no key, so getKeys still
// lists only "k".
TEST(ConfigurationTest, RefusedTextLeavesTheHeldValue) {
    Configuration configuration;
    configuration.setValue(L"k", L"v", L"S");
    EXPECT_THROW(configuration.setValue(L"k", std::wstring(L"a\0b", 3), L"S"),
                 KrelIllegalArgumentException);
    EXPECT_THROW(configuration.setValue(L"k\r", L"w", L"S"), KrelIllegalArgumentException);
    EXPECT_EQ(configuration.getValue(L"k", L"S"), L"v");
    EXPECT_EQ(configuration.getKeys(L"S"), Configuration::StringList{L"k"});
}

// removeSection("") does not drop the unnamed section: it empties it, returns true and keeps it
// first. A named section is removed once with true; a second call gives false.
TEST(ConfigurationTest, RemovingTheUnnamedSectionEmptiesItAndKeepsItFirst) {
    Configuration configuration;
    configuration.setValue(L"k", L"v");
    configuration.setValue(L"x", L"y", L"S");
    EXPECT_TRUE(configuration.removeSection(L""));
    EXPECT_EQ(configuration.getSectionNames(), Configuration::StringList({L"", L"S"}));
    EXPECT_TRUE(configuration.getKeys().empty());
    EXPECT_TRUE(configuration.removeSection(L"S"));
    EXPECT_FALSE(configuration.removeSection(L"S"));
    EXPECT_EQ(configuration.getSectionNames(), Configuration::StringList({L""}));
}

// addSection with a name already present merges into that section where it stands instead of
// adding a second one. "a" takes the new value 2 in its old line, the comment and "b" follow it,
// and T stays after S.
TEST(ConfigurationTest, AddingAKnownSectionMergesIntoIt) {
    Configuration configuration;
    configuration.setValue(L"a", L"1", L"S");
    configuration.setValue(L"z", L"9", L"T");
    ConfigurationSection more(L"S");
    more.appendElement(ConfigurationElement(L"note"));
    more.setValue(L"a", L"2");
    more.setValue(L"b", L"3");
    configuration.addSection(more);
    EXPECT_EQ(configuration.getSectionNames(), Configuration::StringList({L"", L"S", L"T"}));
    EXPECT_EQ(describe(configuration), L"[]\n[S]\n"
                                       L"  ConfigurationElement{key='a',value='2',comment=''}\n"
                                       L"  ConfigurationElement{key='',value='',comment='note'}\n"
                                       L"  ConfigurationElement{key='b',value='3',comment=''}\n"
                                       L"[T]\n"
                                       L"  ConfigurationElement{key='z',value='9',comment=''}\n");
}

// Removing B, whose name is trimmed first, must not disturb the lookup of C, which stood after it.
// B set again goes to the end after C, while a new value in A is stored in place and leaves the
// section order as it is.
TEST(ConfigurationTest, RemovingASectionKeepsTheOthersFindable) {
    Configuration configuration;
    configuration.setValue(L"a", L"1", L"A");
    configuration.setValue(L"b", L"2", L"B");
    configuration.setValue(L"c", L"3", L"C");
    EXPECT_TRUE(configuration.removeSection(L" B "));
    EXPECT_FALSE(configuration.containsSection(L"B"));
    EXPECT_EQ(configuration.getValue(L"c", L"C"), L"3");
    configuration.setValue(L"b", L"4", L"B");
    configuration.setValue(L"a", L"5", L"A");
    EXPECT_EQ(configuration.getSectionNames(), Configuration::StringList({L"", L"A", L"C", L"B"}));
    EXPECT_EQ(configuration.getValue(L"a", L"A"), L"5");
    EXPECT_EQ(configuration.getValue(L"b", L"B"), L"4");
}

// Names and keys are compared exactly once trimmed: a change in letter case does not match, but
// surrounding tabs and blanks do.
TEST(ConfigurationTest, SectionNamesAndKeysCompareExactly) {
    Configuration configuration;
    configuration.setValue(L"Key", L"1", L"Section");
    EXPECT_FALSE(configuration.containsSection(L"section"));
    EXPECT_FALSE(configuration.containsKey(L"key", L"Section"));
    EXPECT_TRUE(configuration.containsKey(L"\tKey ", L" Section\t"));
}

// Keys beyond ASCII are compared by their exact characters: keys that differ only in their first
// character are distinct, setting a key again keeps its first place, and removing the middle key
// leaves the other two findable with their values.
TEST(ConfigurationTest, KeysBeyondAsciiAreFoundReplacedAndRemoved) {
    Configuration configuration;
    configuration.setValue(L"\xE9t\xE9", L"1");
    configuration.setValue(L"\x0100", L"2");
    configuration.setValue(L"e\x301", L"3");
    configuration.setValue(L"\xE9t\xE9", L"4");
    EXPECT_EQ(configuration.getKeys(),
              Configuration::StringList({L"\xE9t\xE9", L"\x0100", L"e\x301"}));
    EXPECT_EQ(configuration.getValue(L"\xE9t\xE9"), L"4");
    EXPECT_FALSE(configuration.containsKey(L"\xC9t\xE9"));
    EXPECT_FALSE(configuration.containsKey(L"\x01E9t\xE9"));
    EXPECT_TRUE(configuration.removeKeyValue(L"\x0100"));
    EXPECT_EQ(configuration.getValue(L"\xE9t\xE9"), L"4");
    EXPECT_EQ(configuration.getValue(L"e\x301"), L"3");
    EXPECT_FALSE(configuration.containsKey(L"\x0100"));
}

// clear drops every named section and empties the unnamed one, leaving the same state as a new
// configuration.
TEST(ConfigurationTest, ClearLeavesOneEmptyUnnamedSection) {
    Configuration configuration;
    configuration.setValue(L"k", L"v");
    configuration.setValue(L"x", L"y", L"S");
    configuration.clear();
    EXPECT_EQ(describe(configuration), L"[]\n");
}

// appendElement on the configuration adds to the unnamed section, the one setValue uses without a
// section name. Setting b again replaces its value in its first place, so the keys stay b, a and
// the values follow that order.
TEST(ConfigurationTest, KeysAndValuesComeInFileOrder) {
    Configuration configuration;
    configuration.setValue(L"b", L"2");
    configuration.appendElement(ConfigurationElement(L"between"));
    configuration.setValue(L"a", L"1");
    configuration.setValue(L"b", L"3");
    EXPECT_EQ(configuration.getKeys(), Configuration::StringList({L"b", L"a"}));
    EXPECT_EQ(configuration.getValues(), Configuration::StringList({L"3", L"1"}));
}

// toString lists path, type name, section, key and value in that order, printing the empty section
// name as ''. getType returns the type given and getPath the file.
TEST(ConfigurationChangeEventTest, DescribesAddedRemovedAndChangedKeys) {
    const krel_std::File file(L"/etc/app.cfg");
    const ConfigurationChangeEvent added(file, ConfigurationChangeEvent::Added, L"S", L"k", L"new");
    const ConfigurationChangeEvent removed(file, ConfigurationChangeEvent::Removed, L"", L"k",
                                           L"old");
    const ConfigurationChangeEvent changed(file, ConfigurationChangeEvent::Changed, L"S", L"k",
                                           L"v2");
    EXPECT_EQ(added.toString(), L"ConfigurationChangeEvent{path='/etc/app.cfg',event='Added',"
                                L"section='S',key='k',value='new'}");
    EXPECT_EQ(removed.toString(), L"ConfigurationChangeEvent{path='/etc/app.cfg',event='Removed',"
                                  L"section='',key='k',value='old'}");
    EXPECT_EQ(changed.toString(), L"ConfigurationChangeEvent{path='/etc/app.cfg',event='Changed',"
                                  L"section='S',key='k',value='v2'}");
    EXPECT_EQ(changed.getType(), ConfigurationChangeEvent::Changed);
    EXPECT_EQ(changed.getPath(), file);
}

// getEventType returns the same type that was passed to the constructor, for Added and for
// Removed.
TEST(ConfigurationChangeEventTest, EventTypeIsTheTypeGivenAtConstruction) {
    const krel_std::File file(L"/etc/app.cfg");
    EXPECT_EQ(ConfigurationChangeEvent(file, ConfigurationChangeEvent::Added, L"", L"k", L"v")
                  .getEventType(),
              ConfigurationChangeEvent::Added);
    EXPECT_EQ(ConfigurationChangeEvent(file, ConfigurationChangeEvent::Removed, L"", L"k", L"v")
                  .getEventType(),
              ConfigurationChangeEvent::Removed);
}

// A value cast from an integer that is not one of the named change types is refused at
// construction with this message.
TEST(ConfigurationChangeEventTest, UnknownTypeIsRefused) {
    try {
        ConfigurationChangeEvent event(krel_std::File(L"/a"),
                                       static_cast<ConfigurationChangeEvent::ChangeType>(3), L"",
                                       L"k", L"v");
        FAIL() << "no exception";
    } catch (const KrelIllegalArgumentException& exception) {
        EXPECT_EQ(exception.getMessage(),
                  L"Invalid value for configuration change type enumeration.");
    }
}

// Only keys that start with the prefix and are longer than it are kept, with the prefix cut off.
// "filter." itself is dropped because nothing would remain, and "filter" and "layout.x" do not
// start with the prefix.
TEST(ConfigUtilsTest, TrimmedPrefixSubsetKeepsLongerPrefixedKeysWithoutThePrefix) {
    const ConfigUtils::PropertyMap properties = {{L"filter.level", L"DEBUG"},
                                                 {L"filter.", L"bare"},
                                                 {L"layout.x", L"1"},
                                                 {L"filter", L"no"}};
    EXPECT_EQ(ConfigUtils::getTrimmedPrefixSubset(properties, L"filter."),
              ConfigUtils::PropertyMap({{L"level", L"DEBUG"}}));
}
