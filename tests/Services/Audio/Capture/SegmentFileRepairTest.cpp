#include "Services/Audio/Capture/SegmentFileRepair.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

class SegmentFileRepairTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

    // A mono CAF file of `frames`, and where its audio starts.
    qint64 writeSegment(const QString &file, qint64 frames)
    {
        EXPECT_TRUE(writeTone(file, 48000, 1, frames, 440, 0.5f));
        return QFileInfo(file).size() - frames * 4;
    }

    QTemporaryDir m_dir;
};

TEST_F(SegmentFileRepairTest, FilesThatNeedNothingAreLeftByteForByte)
{
    const QString whole = path(QStringLiteral("whole.caf"));
    writeSegment(whole, 480);
    const QString text = path(QStringLiteral("text.caf.tmp"));
    writeBytes(text, "not audio");
    const QString wave = path(QStringLiteral("seg.wav"));
    ASSERT_TRUE(writeTone(wave, 48000, 1, 480, 440, 0.5f, AudioFileContainer::wav));
    QFile::resize(wave, QFileInfo(wave).size() - 100);
    // Cut inside the data chunk's edit count: there is no audio to keep.
    const QString header = path(QStringLiteral("header.caf"));
    const qint64 audioStart = writeSegment(header, 480);
    QFile::resize(header, audioStart - 2);

    for (const QString &file : {whole, text, wave, header}) {
        const QByteArray before = readBytes(file);
        const auto outcome = SegmentFileRepair::fitDataChunkToFile(file);
        ASSERT_TRUE(outcome) << file.toStdString();
        EXPECT_FALSE(outcome->repaired) << file.toStdString();
        EXPECT_EQ(readBytes(file), before) << file.toStdString();
    }
}

TEST_F(SegmentFileRepairTest, CutFileKeepsItsWholeFramesAndReportsWhatItClaimed)
{
    const QString file = path(QStringLiteral("seg-0001.caf.tmp"));
    const qint64 audioStart = writeSegment(file, 1000);
    QFile::resize(file, audioStart + 123 * 4 + 3);
    const auto outcome = SegmentFileRepair::fitDataChunkToFile(file);
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->repaired);
    EXPECT_EQ(outcome->claimedBytes, 4000);
    EXPECT_EQ(outcome->keptBytes, 123 * 4);
    EXPECT_EQ(outcome->keptFrames, 123);
    EXPECT_EQ(QFileInfo(file).size(), audioStart + 123 * 4);
    EXPECT_EQ(readAudioFile(file).frames(), 123);
    // Done once: a second look finds nothing to do.
    EXPECT_FALSE(SegmentFileRepair::fitDataChunkToFile(file)->repaired);
}

TEST_F(SegmentFileRepairTest, LinksAreRefused)
{
    const QString target = path(QStringLiteral("target.caf"));
    const qint64 audioStart = writeSegment(target, 100);
    QFile::resize(target, audioStart + 40);
    const QString link = path(QStringLiteral("link.caf"));
    ASSERT_TRUE(QFile::link(target, link));
    const QByteArray before = readBytes(target);
    EXPECT_FALSE(SegmentFileRepair::fitDataChunkToFile(link));
    EXPECT_EQ(readBytes(target), before);
}

} // namespace
