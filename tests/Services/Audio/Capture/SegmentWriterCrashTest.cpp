#include "Services/Audio/Capture/SessionStore.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"
#include "TestSupport/TestEnvironment.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

float signalAt(qint64 n)
{
    return 0.1f + 0.5f * float(n % 1000) / 1000.0f;
}

// Runs the writer child until it has flushed at least `frames`, then kills it.
// Returns the last flushed frame count it reported.
qint64 recordAndKill(const QString &recordings, const QString &childHome, qint64 frames, QString *sessionID)
{
    QProcess child;
    child.setProcessEnvironment(TestEnvironment::childEnvironment(childHome));
    child.start(TestEnvironment::programPath(QStringLiteral("murmelo-capture-writer-child")), {recordings});
    if (!child.waitForStarted(10000))
        return -1;
    qint64 flushed = 0;
    while (flushed < frames) {
        if (!child.canReadLine() && !child.waitForReadyRead(10000))
            break;
        while (child.canReadLine()) {
            const QString line = QString::fromUtf8(child.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("session ")))
                *sessionID = line.mid(8);
            else if (line.startsWith(QStringLiteral("flushed ")))
                flushed = line.mid(8).toLongLong();
        }
    }
    child.kill(); // SIGKILL: no destructor, no close, no final header
    child.waitForFinished(10000);
    return flushed;
}

class SegmentWriterCrashTest : public ::testing::TestWithParam<qint64> { };

TEST_P(SegmentWriterCrashTest, RecoveryFindsEveryFlushedFrameAfterSigkill)
{
    QTemporaryDir dir;
    const QString recordings = dir.path() + QStringLiteral("/Recordings");
    QString sessionID;
    const qint64 flushed
        = recordAndKill(recordings, dir.path() + QStringLiteral("/child"), GetParam(), &sessionID);
    ASSERT_GE(flushed, GetParam()) << "the writer child did not report its flushes";

    SessionStore store(recordings);
    const auto found = store.scanIncompleteSessions(std::nullopt);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1);
    EXPECT_EQ(found->at(0).sessionID, sessionID);
    const auto recovered = store.recoverIncompleteSession(found->at(0));
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(recovered->corruptSegments.isEmpty());

    // The segments, joined in index order, hold the signal from its first frame
    // up to at least the last flush.
    std::vector<float> joined;
    for (const QString &path : recovered->manifest.segmentFileURLs(recovered->sessionDirectory)) {
        const ReadAudio audio = readAudioFile(path);
        EXPECT_EQ(audio.sampleRate, 48000);
        joined.insert(joined.end(), audio.samples.begin(), audio.samples.end());
    }
    ASSERT_GE(qint64(joined.size()), flushed);
    qint64 mismatches = 0;
    for (qint64 n = 0; n < qint64(joined.size()); ++n)
        mismatches += joined[std::size_t(n)] != signalAt(n);
    EXPECT_EQ(mismatches, 0);
    EXPECT_NEAR(recovered->totalRecoveredDuration, double(joined.size()) / 48000.0, 1e-9);
}

// Killed inside the first segment, and after several rotations.
INSTANTIATE_TEST_SUITE_P(Moments, SegmentWriterCrashTest, ::testing::Values(qint64(9600), qint64(96000)));

} // namespace
