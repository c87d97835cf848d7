// Removing keys and sections in any number and order: what stays keeps its order, values and
// lookups, and what was removed leaves no line behind.
#include <gtest/gtest.h>
#include <string>

#include "base/ByteArray.h"
#include "config/Configuration.h"
#include "config/ConfigurationElement.h"
#include "config/ConfigurationSection.h"
#include "config/IniConfigurationSerializer.h"
#include "config/NameIndex.h"

using krel_std::Configuration;
using krel_std::ConfigurationElement;
using krel_std::ConfigurationSection;
using krel_std::IniConfigurationSerializer;
using krel_std_internal::NameIndex;

namespace {

// Builds the key k<number>, used both to add keys and to look them up.
std::wstring key(int number) {
    return L"k" + std::to_wstring(number);
}

std::wstring section(int number) {
    return L"s" + std::to_wstring(number);
}

// Serializes the configuration to UTF-8 and copies the bytes into a narrow string, so the written
// text can be compared byte for byte.
std::string textOf(const Configuration& configuration) {
    IniConfigurationSerializer serializer(L"UTF-8");
    const auto bytes = serializer.serialize(configuration);
    return std::string(bytes->getArray().get(), static_cast<size_t>(bytes->getLength()));
}

} // namespace

// Fixture holding section S, filled in SetUp with keys k0 to k99 in ascending order, each key's
// value being its number as text.
class SectionRemovalTest : public ::testing::Test {
protected:
    static constexpr int KEYS = 100;

    void SetUp() override {
        for (int number = 0; number < KEYS; ++number) {
            s.setValue(key(number), std::to_wstring(number));
        }
    }

    ConfigurationSection s{L"S"};
};

// The first loop removes the keys whose number leaves remainder 2 when divided by 3, going down
// from 98; the second removes those with remainder 0, going up from 0. Only keys with remainder 1
// remain, the 33 keys 1, 4, ..., 97, and the removals reach both ends of the list.
TEST_F(SectionRemovalTest, KeysLeftKeepTheirOrderAndValuesWhateverTheRemovalOrder) {
    for (int number = KEYS - 2; number >= 0; number -= 3) {
        ASSERT_TRUE(s.removeKeyValue(key(number)));
    }
    for (int number = 0; number < KEYS; number += 3) {
        ASSERT_TRUE(s.removeKeyValue(key(number)));
    }
    ConfigurationSection::StringList expected;
    for (int number = 0; number < KEYS; ++number) {
        // Each key is checked both ways, so a removed key that is still found and a kept key that
        // is lost both fail, with the number printed.
        const bool removed = number % 3 != 1;
        EXPECT_EQ(s.contains(key(number)), !removed) << number;
        if (!removed) {
            expected.push_back(key(number));
            EXPECT_EQ(s.getValue(key(number)), std::to_wstring(number));
        }
    }
    EXPECT_EQ(s.getKeys(), expected);
    EXPECT_EQ(s.getSize(), expected.size());
}

// A key removed and set again goes last, not back to its old place. The loop then removes k0 to
// k98, including the re-added k5, which leaves only k99, so k0 set again lands after it.
TEST_F(SectionRemovalTest, KeyAddedAgainGoesLastBeforeAndAfterTheListShrinks) {
    ASSERT_TRUE(s.removeKeyValue(key(5)));
    s.setValue(key(5), L"again");
    EXPECT_EQ(s.getKeys().back(), key(5));
    for (int number = 0; number < KEYS - 1; ++number) {
        ASSERT_TRUE(s.removeKeyValue(key(number)));
    }
    s.setValue(key(0), L"first again");
    EXPECT_EQ(s.getKeys(), ConfigurationSection::StringList({key(KEYS - 1), key(0)}));
    EXPECT_EQ(s.getValue(key(0)), L"first again");
    EXPECT_FALSE(s.contains(key(5)));
}

// Each key is removed exactly once, and the second call finds nothing; only the comment line
// remains, giving size 1.
TEST_F(SectionRemovalTest, RemovingEveryKeyLeavesOnlyTheOtherLines) {
    s.appendElement(ConfigurationElement(L"comment"));
    for (int number = 0; number < KEYS; ++number) {
        ASSERT_TRUE(s.removeKeyValue(key(number)));
        ASSERT_FALSE(s.removeKeyValue(key(number)));
    }
    EXPECT_EQ(s.getSize(), 1u);
    EXPECT_TRUE(s.getKeys().empty());
}

// appendElements takes the lines s still holds, so other receives only k0 and nothing for the
// removed keys.
TEST_F(SectionRemovalTest, SectionAppendedFromOneWithRemovalsGetsOnlyItsLines) {
    for (int number = 1; number < KEYS; ++number) {
        ASSERT_TRUE(s.removeKeyValue(key(number)));
    }
    ConfigurationSection other;
    other.appendElements(s);
    EXPECT_EQ(other.getSize(), 1u);
    EXPECT_EQ(other.getKeys(), ConfigurationSection::StringList({key(0)}));
}

// Ten sections get one key each. Every section except s4 is removed, then s4 gains "a" and loses
// k4, so the written text is only the s4 header and a=1, each line ended by CR LF, with nothing
// for the empty unnamed section.
TEST(ConfigurationRemovalTest, RemovedKeysAndSectionsWriteNoLines) {
    Configuration configuration;
    for (int number = 0; number < 10; ++number) {
        configuration.setValue(key(number), L"v", section(number));
    }
    for (int number = 0; number < 10; ++number) {
        if (number != 4) {
            ASSERT_TRUE(configuration.removeSection(section(number)));
        }
    }
    configuration.setValue(L"a", L"1", section(4));
    ASSERT_TRUE(configuration.removeKeyValue(key(4), section(4)));
    EXPECT_EQ(textOf(configuration), "[s4]\r\na=1\r\n");
}

// Sections whose number is divisible by 5 stay (s0, s5, ..., s45) and keep their values. s7,
// removed and then set again, goes after s45, and copySections returns one section for each listed
// name, the unnamed one included.
TEST(ConfigurationRemovalTest, SectionsLeftKeepTheirOrderAndSectionsAddedAgainGoLast) {
    Configuration configuration;
    for (int number = 0; number < 50; ++number) {
        configuration.setValue(L"k", std::to_wstring(number), section(number));
    }
    for (int number = 0; number < 50; ++number) {
        if (number % 5 != 0) {
            ASSERT_TRUE(configuration.removeSection(section(number)));
            ASSERT_FALSE(configuration.containsSection(section(number)));
        }
    }
    configuration.setValue(L"k", L"back", section(7));
    Configuration::StringList expected({L""});
    for (int number = 0; number < 50; number += 5) {
        expected.push_back(section(number));
        EXPECT_EQ(configuration.getValue(L"k", section(number)), std::to_wstring(number));
    }
    expected.push_back(section(7));
    EXPECT_EQ(configuration.getSectionNames(), expected);
    EXPECT_EQ(configuration.copySections().size(), expected.size());
    EXPECT_EQ(configuration.getValue(L"k", section(7)), L"back");
}

// Every entry of the index shares one hash, so each removal leaves a gap in one long run.
TEST(NameIndexTest, EntriesOfOneHashStayFoundWhileOthersAreRemoved) {
    NameIndex index;
    const uint32_t hash = 7;
    for (uint32_t position = 0; position < 40; ++position) {
        index.add(hash, position);
    }
    for (uint32_t position = 0; position < 40; position += 2) {
        index.remove(hash, position);
    }
    // find returns the position its predicate accepts among the entries under the hash, or npos
    // when none does. Every odd position must still be found past the gaps left by the even ones.
    for (uint32_t position = 0; position < 40; ++position) {
        const uint32_t found = index.find(hash, [position](uint32_t at) { return at == position; });
        EXPECT_EQ(found, position % 2 == 0 ? NameIndex::npos : position) << position;
    }
}

// Entries whose home slots wrap around the end of the table, removed from the middle of a run.
TEST(NameIndexTest, RunsAcrossTheTableEndStayFoundAfterRemovals) {
    NameIndex index;
    for (uint32_t position = 0; position < 6; ++position) {
        // Positions 0 to 2 are stored under hash 7 and 3 to 5 under hash 6. Removing 1 and 4 takes
        // an entry from the middle of each group, and the others must stay findable under their
        // own hash.
        index.add(position < 3 ? 7u : 6u, position);
    }
    index.remove(7, 1);
    index.remove(6, 4);
    for (uint32_t position = 0; position < 6; ++position) {
        const uint32_t hash = position < 3 ? 7u : 6u;
        const uint32_t found = index.find(hash, [position](uint32_t at) { return at == position; });
        EXPECT_EQ(found, position == 1 || position == 4 ? NameIndex::npos : position) << position;
    }
}
