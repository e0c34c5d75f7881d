#include "TextProcessing/Delivery/PasteboardSnapshot.h"
#include "Platform/fakes/FakePasteboard.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

using Mode = PasteboardSnapshot::CaptureMode;
using Diagnostics = PasteboardSnapshot::Diagnostics;

constexpr qint64 MiB = 1024 * 1024;

PasteboardRepresentation rep(const QString &type, qint64 size)
{
    return {type, QByteArray(size, 'x')};
}
PasteboardRepresentation text(const QString &value)
{
    return {PasteboardType::string, value.toUtf8()};
}

struct SnapshotCase {
    const char *name;
    QList<PasteboardItem> items;
    QStringList unreadable;
    Diagnostics expected;
    // The types of each captured item.
    QList<QStringList> capturedTypes;
};

void PrintTo(const SnapshotCase &c, std::ostream *os)
{
    *os << c.name;
}

QList<PasteboardItem> tenItems()
{
    QList<PasteboardItem> items;
    for (int i = 0; i < 10; ++i)
        items.append({text(QString::number(i))});
    return items;
}

class SnapshotLimits : public ::testing::TestWithParam<SnapshotCase> { };

TEST_P(SnapshotLimits, CapturesWithinTheLimitsAndCountsWhatItLeft)
{
    const SnapshotCase &c = GetParam();
    FakePasteboard pasteboard;
    pasteboard.copyFromOtherProgram(c.items);
    for (const QString &type : c.unreadable)
        pasteboard.setUnreadable(type);

    const PasteboardSnapshot snapshot = PasteboardSnapshot::capture(pasteboard, Mode::restoration);

    EXPECT_EQ(snapshot.diagnostics, c.expected);
    QList<QStringList> types;
    for (const PasteboardItem &item : snapshot.items) {
        QStringList names;
        for (const PasteboardRepresentation &r : item)
            names.append(r.type);
        types.append(names);
    }
    EXPECT_EQ(types, c.capturedTypes);
}

INSTANTIATE_TEST_SUITE_P(Table, SnapshotLimits,
    ::testing::Values(SnapshotCase {"empty", {}, {}, {0, 0, 0, 0, 0, 0}, {}},
        SnapshotCase {"ten items: the last two are neither read nor counted otherwise", tenItems(), {},
            {10, 8, 2, 0, 0, 8}, QList<QStringList>(8, {PasteboardType::string})},
        SnapshotCase {"5 MiB image beside a string: the image is oversized",
            {{rep(PasteboardType::png, 5 * MiB), text(QStringLiteral("hi"))}}, {}, {1, 1, 0, 0, 1, 2},
            {{PasteboardType::string}}},
        SnapshotCase {"five 4 MiB representations: four fit the 16 MiB total exactly",
            {{rep(PasteboardType::string, 4 * MiB), rep(PasteboardType::html, 4 * MiB),
                rep(PasteboardType::rtf, 4 * MiB), rep(PasteboardType::png, 4 * MiB),
                rep(PasteboardType::tiff, 4 * MiB)}},
            {}, {1, 1, 0, 0, 1, 16 * MiB},
            {{PasteboardType::string, PasteboardType::html, PasteboardType::rtf, PasteboardType::png}}},
        SnapshotCase {"rtf only is captured in restoration mode", {{rep(PasteboardType::rtf, 10)}}, {},
            {1, 1, 0, 0, 0, 10}, {{PasteboardType::rtf}}},
        SnapshotCase {"only foreign types: nothing captured, all skipped",
            {{rep(QStringLiteral("application/x-foo"), 3), rep(QStringLiteral("image/gif"), 3)}}, {},
            {1, 0, 0, 2, 0, 0}, {}},
        SnapshotCase {"an unreadable representation is neither captured nor counted",
            {{rep(PasteboardType::html, 5), text(QStringLiteral("a"))}}, {PasteboardType::html},
            {1, 1, 0, 0, 0, 1}, {{PasteboardType::string}}}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(PasteboardSnapshotTest, LightweightCountingReadsNoDataAndLeavesRtfOut)
{
    FakePasteboard pasteboard;
    pasteboard.copyFromOtherProgram({{rep(PasteboardType::rtf, 10)}, {text(QStringLiteral("a"))}});

    const Diagnostics light = PasteboardSnapshot::captureDiagnostics(pasteboard, Mode::lightweight);

    EXPECT_EQ(light, (Diagnostics {2, 1, 0, 1, 0, 0}));
    EXPECT_TRUE(light.wasBounded());
    EXPECT_EQ(pasteboard.dataReads(), 0);
    EXPECT_EQ(PasteboardSnapshot::captureDiagnostics(pasteboard, Mode::restoration),
        (Diagnostics {2, 2, 0, 0, 0, 0}));
}

TEST(PasteboardSnapshotTest, RestoreWritesBackOnlyTheCapturedRepresentations)
{
    FakePasteboard pasteboard;
    pasteboard.copyFromOtherProgram({{rep(PasteboardType::png, 5 * MiB), text(QStringLiteral("keep"))}});
    const PasteboardSnapshot snapshot = PasteboardSnapshot::capture(pasteboard, Mode::restoration);
    pasteboard.writeItems({{text(QStringLiteral("dictated")), {PasteboardType::transientMarker, {}}}});

    snapshot.restore(pasteboard);

    EXPECT_EQ(pasteboard.items(), (QList<PasteboardItem> {{text(QStringLiteral("keep"))}}));
}

TEST(PasteboardSnapshotTest, RestoringNothingClearsOnlyAPasteboardThatWasEmpty)
{
    FakePasteboard empty;
    const PasteboardSnapshot emptySnapshot = PasteboardSnapshot::capture(empty, Mode::restoration);
    empty.writeItems({{text(QStringLiteral("dictated"))}});
    emptySnapshot.restore(empty);
    EXPECT_TRUE(empty.items().isEmpty());

    FakePasteboard foreign;
    foreign.copyFromOtherProgram({{rep(QStringLiteral("application/x-foo"), 3)}});
    const PasteboardSnapshot foreignSnapshot = PasteboardSnapshot::capture(foreign, Mode::restoration);
    foreign.writeItems({{text(QStringLiteral("dictated"))}});
    foreignSnapshot.restore(foreign);
    EXPECT_EQ(foreign.string(), QStringLiteral("dictated"));
}

TEST(PasteboardSnapshotTest, TenAllowedTypesInOneItemReadTheFirstEight)
{
    PasteboardItem item;
    // The fake keeps duplicate types apart; the real selection would not.
    for (int i = 0; i < 10; ++i)
        item.append(rep(PasteboardSnapshot::restorationTypes()[i % 7], 1));
    FakePasteboard pasteboard;
    pasteboard.copyFromOtherProgram({item});
    const Diagnostics d = PasteboardSnapshot::captureDiagnostics(pasteboard, Mode::restoration);
    EXPECT_EQ(d.skippedRepresentationCount, 2);
}

} // namespace
