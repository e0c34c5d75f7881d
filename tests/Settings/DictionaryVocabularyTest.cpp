#include "Settings/DictionaryVocabulary.h"

#include "Support/Json.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct NormalizeCase {
    const char *description;
    QStringList lines;
    QStringList canonical;
};

void PrintTo(const NormalizeCase &c, std::ostream *os)
{
    *os << c.description;
}

class DictionaryNormalizeTest : public ::testing::TestWithParam<NormalizeCase> { };

TEST_P(DictionaryNormalizeTest, ProducesCanonicalLines)
{
    const NormalizeCase &c = GetParam();
    const QStringList canonical = DictionaryVocabulary::normalizedDictionaryTerms(c.lines);
    EXPECT_EQ(canonical, c.canonical);
    // A canonical list stays unchanged.
    EXPECT_EQ(DictionaryVocabulary::normalizedDictionaryTerms(canonical), canonical);
}

INSTANTIATE_TEST_SUITE_P(Lines, DictionaryNormalizeTest,
    ::testing::Values(NormalizeCase {"empty", {}, {}}, NormalizeCase {"blank lines", {"", "   ", "\n\t"}, {}},
        NormalizeCase {"two characters dropped, three kept", {"ab", "abc"}, {"abc"}},
        NormalizeCase {"edge punctuation and blanks trimmed", {"  ...Kubernetes!  "}, {"Kubernetes"}},
        NormalizeCase {"inside punctuation kept", {"Node.js", "e.g. this"}, {"Node.js", "e.g. this"}},
        NormalizeCase {"ellipsis trimmed", {"\u2026wait\u2026"}, {"wait"}},
        NormalizeCase {"aliases cleaned and deduplicated", {"Kubernetes: cube, , kube net, Cube, kubernetes"},
            {"Kubernetes: cube, kube net"}},
        NormalizeCase {
            "later repeat of a term dropped whole", {"Kubernetes", "kubernetes: k8s ok"}, {"Kubernetes"}},
        NormalizeCase {"split at the first colon only", {"ETA: estimated: time"}, {"ETA: estimated: time"}},
        NormalizeCase {"empty term and punctuation only dropped", {": alias", "?!", "...;"}, {}},
        NormalizeCase {"accents and case fold to one term", {"Café", "cafe", "CAFE"}, {"Café"}},
        NormalizeCase {"an earlier alias may be a later term", {"Alpha: beta", "Beta: gamma"},
            {"Alpha: beta", "Beta: gamma"}},
        NormalizeCase {"term with only dropped aliases", {"Murmelo: ab, , ..."}, {"Murmelo"}},
        NormalizeCase {"length counts perceived characters", {"e\u0301e\u0301", "e\u0301e\u0301e\u0301"},
            {"e\u0301e\u0301e\u0301"}}));

TEST(DictionaryVocabularyTest, SplitsAtTheFirstColon)
{
    const auto entries = DictionaryVocabulary::dictionaryVocabularyEntries({"ETA: estimated: time"});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first().term, QStringLiteral("ETA"));
    EXPECT_EQ(entries.first().aliases, QStringList {"estimated: time"});
}

TEST(DictionaryVocabularyTest, CanonicalLinesKeepEveryEntryWhileTheVocabularyStopsAtAThousand)
{
    QStringList lines;
    for (int i = 0; i < 1200; ++i)
        lines.append(QStringLiteral("term%1").arg(i));
    const QStringList canonical = DictionaryVocabulary::normalizedDictionaryTerms(lines);
    ASSERT_EQ(canonical.size(), 1200);
    EXPECT_EQ(canonical.last(), QStringLiteral("term1199"));
    EXPECT_EQ(DictionaryVocabulary::entriesBeyondLimit(canonical), 200);
    const auto entries = DictionaryVocabulary::dictionaryVocabularyEntries(canonical);
    ASSERT_EQ(entries.size(), 1000);
    EXPECT_EQ(entries.last().term, QStringLiteral("term999"));
}

TEST(DictionaryVocabularyTest, CountsEntriesNotLinesTowardTheLimit)
{
    QStringList lines {"", "ab", "repeat", "Repeat"};
    for (int i = 0; i < 1000; ++i)
        lines.append(QStringLiteral("word%1").arg(i));
    const auto entries = DictionaryVocabulary::dictionaryVocabularyEntries(lines);
    ASSERT_EQ(entries.size(), 1000);
    EXPECT_EQ(entries.first().term, QStringLiteral("repeat"));
    EXPECT_EQ(entries.last().term, QStringLiteral("word998"));
}

TEST(DictionaryVocabularyTest, ActiveListsFollowTheSwitch)
{
    const auto entries = DictionaryVocabulary::dictionaryVocabularyEntries({"Alpha: beta", "Beta: gamma"});
    EXPECT_TRUE(DictionaryVocabulary::activeDictionaryVocabularyEntries(entries, false).isEmpty());
    EXPECT_TRUE(DictionaryVocabulary::activeDictionaryVocabularyTerms(entries, false).isEmpty());
    EXPECT_EQ(DictionaryVocabulary::activeDictionaryVocabularyEntries(entries, true), entries);
    EXPECT_EQ(DictionaryVocabulary::activeDictionaryVocabularyTerms(entries, true),
        (QStringList {"Alpha", "beta", "gamma"}));
}

TEST(DictionaryVocabularyTest, ActiveEntriesKeepTheFirstOfEachTerm)
{
    const QList<DictionaryVocabularyEntry> entries {{"Café", {"coffee"}}, {"cafe", {"other"}}};
    const auto active = DictionaryVocabulary::activeDictionaryVocabularyEntries(entries, true);
    ASSERT_EQ(active.size(), 1);
    EXPECT_EQ(active.first().aliases, QStringList {"coffee"});
}

TEST(DictionaryVocabularyEntryTest, SerialisesLineAndJson)
{
    const DictionaryVocabularyEntry entry {"Kubernetes", {"cube", "kube net"}};
    EXPECT_EQ(entry.serializedLine(), QStringLiteral("Kubernetes: cube, kube net"));
    EXPECT_EQ((DictionaryVocabularyEntry {"Murmelo", {}}).serializedLine(), QStringLiteral("Murmelo"));
    EXPECT_EQ(DictionaryVocabularyEntry::fromJson(entry.toJson()), entry);

    const auto withoutAliases = json::parseObject(R"({"term":"Murmelo"})");
    ASSERT_TRUE(withoutAliases);
    EXPECT_FALSE(DictionaryVocabularyEntry::fromJson(*withoutAliases));
    const auto wrongType = json::parseObject(R"({"term":"Murmelo","aliases":"x"})");
    ASSERT_TRUE(wrongType);
    EXPECT_FALSE(DictionaryVocabularyEntry::fromJson(*wrongType));
}

} // namespace
