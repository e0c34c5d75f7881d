#include "Services/Audio/Capture/SessionStore.h"

#include "Diagnostics/DiagnosticsAppLogStore.h"
#include "Platform/fakes/FakeSystemLog.h"
#include "Services/Audio/Capture/CaptureTestAudio.h"
#include "Support/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <sys/time.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

class TempSegmentCleanupTest : public ::testing::Test {
protected:
    QString root() const { return m_dir.path() + QStringLiteral("/Recordings"); }

    QString makeSession(SessionStatus status, const QList<SegmentInfo> &segments)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        SessionManifest manifest = SessionManifest::create(id, CaptureMode::dictation);
        manifest.status = status;
        manifest.segments = segments;
        QDir().mkpath(m_store.segmentsDirectory(id));
        writeBytes(m_store.manifestURL(id), *manifest.encodedData());
        return id;
    }

    static SegmentInfo entry(qint64 index, SegmentStatus status, std::optional<QString> tempFile)
    {
        SegmentInfo segment = SegmentInfo::create(index,
            QStringLiteral("segments/seg-%1.caf").arg(index, 4, 10, QLatin1Char('0')), QString(),
            PCMFormat {48000, 1}, DeviceInfo::unknown());
        segment.tempFile = std::move(tempFile);
        segment.status = status;
        return segment;
    }

    QString file(const QString &id, const QString &name) const
    {
        return m_store.segmentsDirectory(id) + QLatin1Char('/') + name;
    }

    SegmentInfo storedSegment(const QString &id, int at = 0) const
    {
        return m_store.loadManifest(id)->segments.at(at);
    }

    static void age(const QString &path, int days)
    {
        const timeval when = {time(nullptr) - days * 86400, 0};
        const timeval times[2] = {when, when};
        ::utimes(QFile::encodeName(path).constData(), times);
    }

    QTemporaryDir m_dir;
    SessionStore m_store {root()};
};

const QString temp1 = QStringLiteral("segments/seg-0001.caf.tmp");

TEST_F(TempSegmentCleanupTest, MissingRootAndCleanSessionsShowNoActivity)
{
    EXPECT_EQ(m_store.cleanupTempSegments(std::nullopt), SessionStore::TempSegmentCleanupSummary {});
    makeSession(SessionStatus::complete, {entry(1, SegmentStatus::closed, std::nullopt)});
    const auto summary = m_store.cleanupTempSegments(std::nullopt);
    EXPECT_EQ(summary.sessionsScanned, 1);
    EXPECT_FALSE(summary.hasActivity());
    EXPECT_TRUE(QFileInfo::exists(m_store.maintenanceIndexReadyURL()));
}

TEST_F(TempSegmentCleanupTest, LeftoverOfAClosedSegmentIsDeleted)
{
    const QString id = makeSession(SessionStatus::complete, {entry(1, SegmentStatus::closed, temp1)});
    ASSERT_TRUE(writeTone(file(id, QStringLiteral("seg-0001.caf")), 48000, 1, 480, 440, 0.5f));
    writeBytes(file(id, QStringLiteral("seg-0001.caf.tmp")), "leftover");
    const auto summary = m_store.cleanupTempSegments(std::nullopt);
    EXPECT_EQ(summary.tempFilesFound, 1);
    EXPECT_EQ(summary.tempFilesDeleted, 1);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_FALSE(QFileInfo::exists(file(id, QStringLiteral("seg-0001.caf.tmp"))));
    EXPECT_FALSE(storedSegment(id).tempFile);
    EXPECT_FALSE(QFileInfo::exists(m_store.maintenanceMarkerURL(id)));
}

TEST_F(TempSegmentCleanupTest, TemporaryFileThatMayBeTheOnlyCopyIsKept)
{
    // A corrupt segment's temporary file, and an unreadable one of a segment still
    // marked writing: both may be all that is left of that audio.
    const QString corrupt = makeSession(SessionStatus::paused, {entry(1, SegmentStatus::corrupt, temp1)});
    writeBytes(file(corrupt, QStringLiteral("seg-0001.caf.tmp")), "header never finished");
    const QString unreadable
        = makeSession(SessionStatus::complete, {entry(1, SegmentStatus::writing, temp1)});
    writeBytes(file(unreadable, QStringLiteral("seg-0001.caf.tmp")), "header never finished");

    const auto summary = m_store.cleanupTempSegments(std::nullopt);
    EXPECT_EQ(summary.tempFilesFound, 2);
    EXPECT_EQ(summary.tempFilesDeleted, 0);
    EXPECT_EQ(summary.tempFilesRecovered, 0);
    for (const QString &id : {corrupt, unreadable}) {
        EXPECT_EQ(
            readBytes(file(id, QStringLiteral("seg-0001.caf.tmp"))), QByteArray("header never finished"));
        EXPECT_EQ(storedSegment(id).status, SegmentStatus::corrupt);
        EXPECT_FALSE(storedSegment(id).tempFile);
    }
}

TEST_F(TempSegmentCleanupTest, FinishedSessionWithAnInterruptedSegmentIsPromoted)
{
    const QString id = makeSession(SessionStatus::complete, {entry(1, SegmentStatus::writing, temp1)});
    ASSERT_TRUE(writeTone(file(id, QStringLiteral("seg-0001.caf.tmp")), 48000, 1, 4800, 440, 0.5f));
    const auto summary = m_store.cleanupTempSegments(std::nullopt);
    EXPECT_EQ(summary.tempFilesFound, 1);
    EXPECT_EQ(summary.tempFilesRecovered, 1);
    const SegmentInfo segment = storedSegment(id);
    EXPECT_EQ(segment.status, SegmentStatus::recovered);
    EXPECT_EQ(segment.frames, 4800);
    EXPECT_DOUBLE_EQ(segment.durationS, 0.1);
    EXPECT_EQ(readAudioFile(file(id, QStringLiteral("seg-0001.caf"))).frames(), 4800);
}

TEST_F(TempSegmentCleanupTest, WritingSegmentsWithoutTemporaryFile)
{
    const QString withFinal = makeSession(SessionStatus::complete, {entry(1, SegmentStatus::writing, temp1)});
    ASSERT_TRUE(writeTone(file(withFinal, QStringLiteral("seg-0001.caf")), 44100, 1, 4410, 440, 0.5f));
    const QString without = makeSession(SessionStatus::complete, {entry(1, SegmentStatus::writing, temp1)});
    const auto summary = m_store.cleanupTempSegments(std::nullopt);
    EXPECT_EQ(summary.tempFilesFound, 0);
    EXPECT_EQ(storedSegment(withFinal).status, SegmentStatus::recovered);
    EXPECT_DOUBLE_EQ(storedSegment(withFinal).durationS, 0.1);
    EXPECT_EQ(storedSegment(without).status, SegmentStatus::corrupt);
    EXPECT_FALSE(storedSegment(without).tempFile);
}

TEST_F(TempSegmentCleanupTest, InterruptedActiveSessionIsLeftToRecovery)
{
    const QString id = makeSession(SessionStatus::active, {entry(1, SegmentStatus::writing, temp1)});
    ASSERT_TRUE(writeTone(file(id, QStringLiteral("seg-0001.caf.tmp")), 48000, 1, 480, 440, 0.5f));
    const QByteArray manifest = readBytes(m_store.manifestURL(id));
    const auto summary = m_store.cleanupTempSegments(std::nullopt);
    EXPECT_EQ(summary.sessionsScanned, 1);
    EXPECT_FALSE(summary.hasActivity());
    EXPECT_EQ(readBytes(m_store.manifestURL(id)), manifest);
    EXPECT_TRUE(QFileInfo::exists(file(id, QStringLiteral("seg-0001.caf.tmp"))));
    EXPECT_TRUE(QFileInfo::exists(m_store.maintenanceMarkerURL(id)));
}

TEST_F(TempSegmentCleanupTest, EmptyTemporaryNameIsSkipped)
{
    const QString id = makeSession(SessionStatus::complete, {entry(1, SegmentStatus::closed, QString())});
    const QByteArray manifest = readBytes(m_store.manifestURL(id));
    EXPECT_FALSE(m_store.cleanupTempSegments(std::nullopt).hasActivity());
    EXPECT_EQ(readBytes(m_store.manifestURL(id)), manifest);
}

class RecordingAppLog final : public DiagnosticsAppLogStore {
public:
    void append(const QString &level, const QString &, const QString &message, const QDateTime &) override
    {
        lines.append(level + QStringLiteral(": ") + message);
    }
    void flush() override { }
    QStringList lines;
};

// Session folders without "manifest.json", all last changed eight days ago.
struct OrphanCase {
    const char *name;
    std::function<void(const QString &folder)> fill;
    bool kept;
    const char *logged; // a fragment of the line that tells what happened
};

void PrintTo(const OrphanCase &c, std::ostream *out)
{
    *out << c.name;
}

class OrphanFolderTest : public TempSegmentCleanupTest, public ::testing::WithParamInterface<OrphanCase> {
protected:
    void SetUp() override { Logger::setRoutingForTesting({&m_appLog, &m_systemLog, nullptr}); }
    void TearDown() override { Logger::setRoutingForTesting({}); }

    RecordingAppLog m_appLog;
    FakeSystemLog m_systemLog;
};

TEST_P(OrphanFolderTest, IsRemovedOnlyWhenItHoldsNoAudioAndNoManifestTemporary)
{
    const OrphanCase &c = GetParam();
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString folder = m_store.sessionDirectory(id);
    QDir().mkpath(folder);
    c.fill(folder);
    age(folder, 8);
    const QMap<QString, QByteArray> before = [&] {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            files.insert(name, readBytes(folder + QLatin1Char('/') + name));
        return files;
    }();

    const auto summary = m_store.cleanupTempSegments(std::nullopt);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(summary.orphanFoldersRemoved, c.kept ? 0 : 1);
    EXPECT_EQ(summary.hasActivity(), !c.kept);
    EXPECT_EQ(QFileInfo::exists(folder), c.kept);
    EXPECT_EQ(QFileInfo::exists(m_store.maintenanceMarkerURL(id)), c.kept);
    if (c.kept) {
        for (auto it = before.begin(); it != before.end(); ++it)
            EXPECT_EQ(readBytes(folder + QLatin1Char('/') + it.key()), it.value()) << it.key().toStdString();
    }
    EXPECT_EQ(m_appLog.lines.filter(QString::fromLatin1(c.logged)).size(), 1)
        << m_appLog.lines.join('\n').toStdString();

    // The index path, which later passes take, decides the same way.
    const auto again = m_store.cleanupTempSegments(std::nullopt);
    EXPECT_EQ(again.orphanFoldersRemoved, 0);
    EXPECT_EQ(QFileInfo::exists(folder), c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, OrphanFolderTest,
    ::testing::Values(OrphanCase {"temporary_segment_with_audio",
                          [](const QString &folder) {
                              QDir().mkpath(folder + QStringLiteral("/segments"));
                              ASSERT_TRUE(writeTone(folder + QStringLiteral("/segments/seg-0001.caf.tmp"),
                                  48000, 1, 4800, 440, 0.5f));
                          },
                          true, "seg-0001.caf.tmp"},
        OrphanCase {"final_segment",
            [](const QString &folder) {
                QDir().mkpath(folder + QStringLiteral("/segments"));
                ASSERT_TRUE(
                    writeTone(folder + QStringLiteral("/segments/seg-0003.caf"), 48000, 1, 480, 440, 0.5f));
            },
            true, "seg-0003.caf"},
        OrphanCase {"only_a_manifest_temporary",
            [](const QString &folder) {
                writeBytes(folder + QStringLiteral("/manifest.json.tmp"), "{\"session");
            },
            true, "manifest.json.tmp"},
        OrphanCase {"hidden_writer_temporary",
            [](const QString &folder) {
                writeBytes(folder + QStringLiteral("/.manifest.json.tmp.0123abcd.tmp"), "{");
            },
            true, ".manifest.json.tmp.0123abcd.tmp"},
        OrphanCase {"empty_segments_folder",
            [](const QString &folder) { QDir().mkpath(folder + QStringLiteral("/segments")); }, false,
            "Removed orphaned session directory"},
        OrphanCase {"unrelated_note",
            [](const QString &folder) { writeBytes(folder + QStringLiteral("/note.txt"), "x"); }, false,
            "Removed orphaned session directory"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TempSegmentCleanupTest, OrphanFoldersGoAfterSevenDays)
{
    const QString old = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString recent = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString foreign = QStringLiteral("not ours");
    for (const QString &id : {old, recent, foreign}) {
        QDir().mkpath(m_store.sessionDirectory(id));
        writeBytes(m_store.sessionDirectory(id) + QStringLiteral("/note.txt"), "x");
    }
    age(m_store.sessionDirectory(old), 8);
    age(m_store.sessionDirectory(recent), 6);
    age(m_store.sessionDirectory(foreign), 30);
    const auto summary = m_store.cleanupTempSegments(std::nullopt);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(summary.orphanFoldersRemoved, 1);
    EXPECT_FALSE(QFileInfo::exists(m_store.sessionDirectory(old)));
    EXPECT_FALSE(QFileInfo::exists(m_store.maintenanceMarkerURL(old)));
    EXPECT_TRUE(QFileInfo::exists(m_store.sessionDirectory(recent)));
    EXPECT_TRUE(QFileInfo::exists(m_store.maintenanceMarkerURL(recent)));
    // A folder whose name is not a session id is not ours to delete.
    EXPECT_TRUE(QFileInfo::exists(m_store.sessionDirectory(foreign)));
}

TEST_F(TempSegmentCleanupTest, ExcludedSessionIsNeverOpened)
{
    const QString excluded = makeSession(SessionStatus::complete, {});
    writeBytes(m_store.manifestURL(excluded), "garbage that would count as an error");
    const auto summary = m_store.cleanupTempSegments(excluded);
    EXPECT_EQ(summary.errors, 0);
    EXPECT_EQ(summary.sessionsScanned, 0);
}

TEST_F(TempSegmentCleanupTest, UnreadableManifestCountsAnErrorAndIsLeftAlone)
{
    const QString id = makeSession(SessionStatus::complete, {});
    writeBytes(m_store.manifestURL(id), "{");
    const auto summary = m_store.cleanupTempSegments(std::nullopt);
    EXPECT_EQ(summary.errors, 1);
    EXPECT_TRUE(summary.hasActivity());
    EXPECT_EQ(readBytes(m_store.manifestURL(id)), QByteArray("{"));
}

TEST_F(TempSegmentCleanupTest, CancelledPassReturnsWhatItCounted)
{
    makeSession(SessionStatus::complete, {});
    CancellationSource source;
    source.cancel();
    EXPECT_EQ(m_store.cleanupTempSegments(std::nullopt, source.token()),
        SessionStore::TempSegmentCleanupSummary {});
    EXPECT_FALSE(QFileInfo::exists(m_store.maintenanceIndexReadyURL()));
}

TEST_F(TempSegmentCleanupTest, IndexPathVisitsOnlyMarkedSessions)
{
    QDir().mkpath(root());
    m_store.cleanupTempSegments(std::nullopt);
    ASSERT_TRUE(QFileInfo::exists(m_store.maintenanceIndexReadyURL()));
    const QString unmarked = makeSession(SessionStatus::complete, {entry(1, SegmentStatus::closed, temp1)});
    ASSERT_TRUE(writeTone(file(unmarked, QStringLiteral("seg-0001.caf")), 48000, 1, 480, 440, 0.5f));
    writeBytes(file(unmarked, QStringLiteral("seg-0001.caf.tmp")), "leftover");
    EXPECT_EQ(m_store.cleanupTempSegments(std::nullopt).sessionsScanned, 0);
    m_store.addMaintenanceMarker(unmarked);
    EXPECT_EQ(m_store.cleanupTempSegments(std::nullopt).tempFilesDeleted, 1);
}

} // namespace
