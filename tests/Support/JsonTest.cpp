#include "Support/Json.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct DateCase {
    const char *text;
    bool valid;
    qint64 msecsSinceEpoch;
};

class JsonDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(JsonDateTest, ParsesOnlyStrictIso8601)
{
    const DateCase &c = GetParam();
    const auto parsed = json::parseDate(QString::fromUtf8(c.text));
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (c.valid) {
        EXPECT_EQ(parsed->toMSecsSinceEpoch(), c.msecsSinceEpoch) << c.text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonDateTest,
    ::testing::Values(DateCase{"2026-01-01T00:00:00Z", true, 1767225600000},
                      DateCase{"2026-01-01T00:00:00.250Z", true, 1767225600250},
                      DateCase{"2026-01-01T01:30:00+01:30", true, 1767225600000},
                      DateCase{"2025-12-31T23:00:00-01:00", true, 1767225600000},
                      DateCase{"2026-01-01", false, 0}, DateCase{"2026-01-01T00:00:00", false, 0},
                      DateCase{" 2026-01-01T00:00:00Z", false, 0}, DateCase{"2026-02-30T00:00:00Z", false, 0},
                      DateCase{"2026-01-01 00:00:00Z", false, 0}, DateCase{"", false, 0}),
    [](const ::testing::TestParamInfo<DateCase> &info) { return "case" + std::to_string(info.index); });

TEST(JsonTest, FormatRoundTripsInUtc)
{
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC);
    EXPECT_EQ(json::formatDate(date), QStringLiteral("2026-01-01T00:00:00Z"));
    EXPECT_EQ(json::formatDate(date, json::FractionalSeconds::milliseconds),
              QStringLiteral("2026-01-01T00:00:00.250Z"));
    EXPECT_EQ(json::parseDate(json::formatDate(date, json::FractionalSeconds::milliseconds)), date);
}

TEST(JsonTest, TypedReadsRefuseOtherTypes)
{
    const auto object = json::parseObject(R"({"s":"x","n":2.5,"i":3,"b":true,"l":["a",1],"big":1e300})");
    ASSERT_TRUE(object);
    EXPECT_EQ(json::string(*object, QStringLiteral("s")), QStringLiteral("x"));
    EXPECT_FALSE(json::string(*object, QStringLiteral("n")));
    EXPECT_FALSE(json::integer(*object, QStringLiteral("n")));
    EXPECT_EQ(json::integer(*object, QStringLiteral("i")), 3);
    EXPECT_FALSE(json::integer(*object, QStringLiteral("big")));
    EXPECT_FALSE(json::boolean(*object, QStringLiteral("i")));
    EXPECT_FALSE(json::stringList(*object, QStringLiteral("l")));
    EXPECT_FALSE(json::string(*object, QStringLiteral("missing")));
    EXPECT_FALSE(json::parseObject("[1,2]"));
    EXPECT_FALSE(json::parseObject("{\"truncated\": "));
}

} // namespace
