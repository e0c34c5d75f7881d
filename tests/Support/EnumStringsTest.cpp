#include "Support/EnumStrings.h"
#include "Support/LogCategory.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

enum class Fruit { apple, pear };

} // namespace

template <>
struct murmelo::EnumStrings<Fruit> {
    static constexpr std::array entries{EnumEntry{Fruit::apple, "apple"}, EnumEntry{Fruit::pear, "pear_fruit"}};
    static constexpr std::array aliases{EnumEntry{Fruit::pear, "pear"}};
};

namespace {

TEST(EnumStringsTest, RoundTripAliasesAndExactMatching)
{
    EXPECT_EQ(enumToString(Fruit::pear), QStringLiteral("pear_fruit"));
    EXPECT_EQ(enumFromString<Fruit>(u"pear_fruit"), Fruit::pear);
    EXPECT_EQ(enumFromString<Fruit>(u"pear"), Fruit::pear);
    EXPECT_FALSE(enumFromString<Fruit>(u"Apple"));
    EXPECT_FALSE(enumFromString<Fruit>(u""));
    EXPECT_EQ(enumAllStrings<Fruit>(), (QStringList{QStringLiteral("apple"), QStringLiteral("pear_fruit")}));
}

TEST(EnumStringsTest, LogCategoryKeepsItsCapitalisedRawValues)
{
    EXPECT_EQ(enumToString(LogCategory::app), QStringLiteral("App"));
    EXPECT_EQ(enumToString(LogCategory::exportCategory), QStringLiteral("export"));
    EXPECT_EQ(enumFromString<LogCategory>(u"Settings"), LogCategory::settings);
    EXPECT_FALSE(enumFromString<LogCategory>(u"settings"));
    EXPECT_EQ(logLevelFromRaw(4), LogLevel::fault);
    EXPECT_FALSE(logLevelFromRaw(5));
    EXPECT_FALSE(logLevelFromRaw(-1));
}

} // namespace
