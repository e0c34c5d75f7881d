#include "Support/ActiveAppDetector.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

using S = DestinationSubcategory;

struct TitleCase {
    const char *title;
    const char *expectedName; // nullptr: no web destination
    S expectedSubcategory;
};

class DestinationWebTitleTest : public ::testing::TestWithParam<TitleCase> { };

TEST_P(DestinationWebTitleTest, FirstKeyInTableOrderDecides)
{
    const TitleCase &c = GetParam();
    const auto destination = ActiveAppDetector::webDestination(QString::fromUtf8(c.title));
    if (!c.expectedName) {
        EXPECT_FALSE(destination) << c.title << " gave " << destination->name.toStdString();
        return;
    }
    ASSERT_TRUE(destination) << c.title;
    EXPECT_EQ(destination->name, QString::fromUtf8(c.expectedName)) << c.title;
    EXPECT_EQ(destination->subcategory, c.expectedSubcategory) << c.title;
}

INSTANTIATE_TEST_SUITE_P(Cases, DestinationWebTitleTest,
    ::testing::Values(
        // "gmail" comes before "inbox -" in the mail group.
        TitleCase {"Inbox - Gmail", "Gmail", S::browserEmail},
        TitleCase {"Inbox - Personal", "Browser Email", S::browserEmail},
        // "inbox -" is a literal substring: the count breaks it.
        TitleCase {"Inbox (12) - Personal", nullptr, S::unknown},
        TitleCase {"github.com/org/repo", "GitHub", S::browserCode},
        TitleCase {"GitHub", nullptr, S::unknown},
        // dropbox.com contains the key "x.com".
        TitleCase {"Files - dropbox.com", "Twitter/X", S::browserSocial},
        // Earlier groups win over later ones.
        TitleCase {"gmail and github.com", "Gmail", S::browserEmail},
        TitleCase {"Budget - GOOGLE SHEETS", "Google Sheets", S::browserDocs},
        TitleCase {"general | Slack.com", "Slack Web", S::browserChat},
        TitleCase {"Proton Mail — Mozilla Firefox", "Proton Mail", S::browserEmail},
        TitleCase {"notion.so/workspace", "Notion", S::browserDocs},
        TitleCase {"reddit.com: front page", "Reddit", S::browserSocial},
        TitleCase {"", nullptr, S::unknown}),
    [](const auto &info) { return std::to_string(info.index); });

} // namespace
