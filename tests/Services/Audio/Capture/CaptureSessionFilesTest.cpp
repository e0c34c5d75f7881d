#include "Services/Audio/Capture/CaptureSessionFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace murmelo {
namespace {

// The buffer path of a session that has ended may still hand over a block or ask
// for a rotation: none of it may touch the session that is open now.
TEST(CaptureSessionFilesTest, WorkOfAnEndedSessionLeavesTheOpenSessionAlone)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    auto files = std::make_shared<CaptureSessionFiles>(SessionStore(root.path()), CaptureConfig::defaults());
    const AudioFormat format {48000, 1};
    const auto block = std::make_shared<const std::vector<float>>(4800, 0.25f);

    auto first = QCoro::waitFor(files->createSession(CaptureMode::dictation));
    ASSERT_TRUE(first);
    QCoro::waitFor(files->attach(1, first->sessionID, first->manifest, DeviceInfo::unknown()));
    const std::shared_ptr<CaptureSegmentWriting> lateSink = files->segmentSink(1);
    ASSERT_TRUE(QCoro::waitFor(files->openSegmentIfNeeded(1, format)));
    ASSERT_TRUE(QCoro::waitFor(lateSink->writeIfActive(block, 4800)).value_or(false));
    files->detach(1);

    auto second = QCoro::waitFor(files->createSession(CaptureMode::dictation));
    ASSERT_TRUE(second);
    QCoro::waitFor(files->attach(2, second->sessionID, second->manifest, DeviceInfo::unknown()));
    const auto opened = QCoro::waitFor(files->openSegmentIfNeeded(2, format));
    ASSERT_TRUE(opened && opened->opened);
    ASSERT_TRUE(QCoro::waitFor(files->segmentSink(2)->writeIfActive(block, 2400)).value_or(false));
    QFile manifestFile(files->sessionDirectory(second->sessionID) + QStringLiteral("/manifest.json"));
    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    const QByteArray manifestBefore = manifestFile.readAll();
    manifestFile.close();

    const auto lateWrite = QCoro::waitFor(lateSink->writeIfActive(block, 4800));
    ASSERT_TRUE(lateWrite);
    EXPECT_FALSE(*lateWrite);
    EXPECT_FALSE(QCoro::waitFor(lateSink->shouldRotate()));
    EXPECT_EQ(QCoro::waitFor(lateSink->currentSegmentDuration()), 0.0);
    EXPECT_FALSE(QCoro::waitFor(files->hasOpenSegment(1)));
    const auto lateOpen = QCoro::waitFor(files->openSegmentIfNeeded(1, format));
    ASSERT_TRUE(lateOpen);
    EXPECT_FALSE(lateOpen->opened);
    const auto lateRotation
        = QCoro::waitFor(files->rotateSegment(1, format, SegmentWriter::ZeroFrameReport::logOnly));
    ASSERT_TRUE(lateRotation);
    EXPECT_FALSE(*lateRotation);
    const auto lateClose = QCoro::waitFor(files->finalizeSegment(1, SegmentWriter::ZeroFrameReport::logOnly,
        [](SessionManifest &manifest) { manifest.status = SessionStatus::error; }));
    ASSERT_TRUE(lateClose);
    EXPECT_FALSE(lateClose->closed);
    const auto lateUpdate = QCoro::waitFor(files->updateManifest(
        1,
        [](SessionManifest &manifest) {
            manifest.events.append(ManifestEvent::deviceChange(QStringLiteral("a"), QStringLiteral("b")));
        },
        CaptureSessionFiles::OnWriteFailure::keepChange));
    EXPECT_FALSE(lateUpdate);
    files->setDevice(1, DeviceInfo::unknown());
    QCoro::waitFor(files->markFlushed(1));
    files->detach(1);
    files->drain();

    ASSERT_TRUE(manifestFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(manifestFile.readAll(), manifestBefore);
    EXPECT_TRUE(QCoro::waitFor(files->hasOpenSegment(2)));
    const auto closed = QCoro::waitFor(files->finalizeSegment(2, SegmentWriter::ZeroFrameReport::logOnly));
    ASSERT_TRUE(closed);
    ASSERT_TRUE(closed->closed);
    EXPECT_EQ(closed->closed->frames, 2400); // its own block only
    ASSERT_TRUE(closed->manifest);
    EXPECT_EQ(closed->manifest->status, second->manifest.status);
    EXPECT_EQ(closed->manifest->events, second->manifest.events);
    files->detach(2);
}

} // namespace
} // namespace murmelo
