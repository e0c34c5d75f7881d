#include "TextProcessing/Delivery/SentenceSpacing.h"
#include "TextProcessing/Delivery/TranscriptionClipboardPipeline.h"

#include <random>

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

TEST(SentenceSpacingTest, InsertsTheMissingSpaceAfterSentenceEnds)
{
    const std::pair<const char *, const char *> table[] = {
        {"Done.Next step", "Done. Next step"},
        {"Really?Yes!Great", "Really? Yes! Great"},
        {"e.g.the", "e.g.the"},
        {"e.g.The", "e.g. The"},
        {"U.S.A.", "U.S.A."},
        // Mended: the abbreviation stays whole.
        {"U.S.A", "U.S.A"},
        {"Version 3.5", "Version 3.5"},
        {"End. Start", "End. Start"},
        {"Wait...Now", "Wait... Now"},
        // Mended: an opening mark takes the space before it.
        {"end.(See", "end. (See"},
        {"end.[Note", "end. [Note"},
        {"end.“Quote", "end. “Quote"},
        // A closing or straight quote keeps it after the mark.
        {"end.”Next", "end.” Next"},
        {"end.\"Next", "end.\" Next"},
        // Domains and file names stay whole.
        {"see example.Com today", "see example.Com today"},
        {"open index.Html now", "open index.Html now"},
        {"write to john.Smith@example.com", "write to john.Smith@example.com"},
        {"read docs.Main/readme.md first", "read docs.Main/readme.md first"},
        {"see https://x.org/a.B today", "see https://x.org/a.B today"},
        {"Hi.Élan", "Hi.Élan"},
        {"", ""},
    };
    for (const auto &[input, expected] : table)
        EXPECT_EQ(TranscriptionClipboardPipeline::normalizeSentenceSpacing(QString::fromUtf8(input)),
            QString::fromUtf8(expected))
            << input;
}

} // namespace

namespace {

// The scan finds exactly the expression's matches, on every string of a small
// alphabet that holds the rule's characters.
TEST(SentenceSpacingTest, TheScanFindsTheExpressionsMatches)
{
    const QString alphabet = QStringLiteral(".!? \n\u00a0\"“”'([aZ1é");
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        const int length = int(random() % 10);
        for (int i = 0; i < length; ++i)
            text.append(alphabet[int(random() % alphabet.size())]);
        QList<SentenceSpacing::Candidate> expected;
        for (auto it = SentenceSpacing::expression().globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            expected.append({match.capturedStart(1), match.capturedEnd(2)});
        }
        ASSERT_EQ(SentenceSpacing::candidates(text), expected) << qPrintable(text);
    }
}

} // namespace
