/*
 * Checks when RegistryNodeValues answers a text from find: only after find was called with a
 * version, keep got that same version before and after the read, and no find with another version
 * came since; a find with another version drops all kept texts, and NONE keeps nothing.
 */
#include "prefs/RegistryNodeValues.h"

#include <gtest/gtest.h>

namespace {

using krel_std::RegistryNodeValues;

class RegistryNodeValuesTest : public ::testing::Test {
protected:
    RegistryNodeValues values;
};

TEST_F(RegistryNodeValuesTest, ATextReadUnderOneVersionAnswersWhileItStays) {
    ASSERT_EQ(values.find(4, L"k"), nullptr);
    values.keep(4, 4, L"k", L"text");
    ASSERT_NE(values.find(4, L"k"), nullptr);
    EXPECT_EQ(*values.find(4, L"k"), L"text");
}

// Version 4 before the read and 6 after means a write came between, so neither version answers the
// text.
TEST_F(RegistryNodeValuesTest, ATextReadAcrossAWriteIsNotKept) {
    values.find(4, L"k");
    values.keep(4, 6, L"k", L"text");
    EXPECT_EQ(values.find(4, L"k"), nullptr);
    EXPECT_EQ(values.find(6, L"k"), nullptr);
}

TEST_F(RegistryNodeValuesTest, AnotherVersionForgetsEveryText) {
    values.find(4, L"k");
    values.keep(4, 4, L"k", L"text");
    EXPECT_EQ(values.find(6, L"k"), nullptr);
    EXPECT_EQ(values.find(4, L"k"), nullptr);
}

TEST_F(RegistryNodeValuesTest, NothingIsKeptWithoutAVersion) {
    values.find(RegistryNodeValues::NONE, L"k");
    values.keep(RegistryNodeValues::NONE, RegistryNodeValues::NONE, L"k", L"text");
    EXPECT_EQ(values.find(RegistryNodeValues::NONE, L"k"), nullptr);
}

// No find under version 4 came before this keep, so the text is dropped.
TEST_F(RegistryNodeValuesTest, ATextReadBeforeTheVersionWasLookedUpIsNotKept) {
    values.keep(4, 4, L"k", L"text");
    EXPECT_EQ(values.find(4, L"k"), nullptr);
}

} // namespace
