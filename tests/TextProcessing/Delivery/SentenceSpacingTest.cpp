#include "TextProcessing/Delivery/TranscriptionClipboardPipeline.h"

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
        {"Hi.Élan", "Hi.Élan"},
        {"", ""},
    };
    for (const auto &[input, expected] : table)
        EXPECT_EQ(TranscriptionClipboardPipeline::normalizeSentenceSpacing(QString::fromUtf8(input)),
            QString::fromUtf8(expected))
            << input;
}

} // namespace
