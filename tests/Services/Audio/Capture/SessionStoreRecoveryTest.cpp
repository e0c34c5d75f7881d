#include "Services/Audio/Capture/SessionStore.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"
#include "Services/Audio/Capture/CaptureTestReports.h"
#include "Services/Audio/Capture/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

QString newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

class SessionRecoveryTest : public ::testing::Test {
protected:
    QString root() const { return m_dir.path() + QStringLiteral("/Recordings"); }
    QString outside(const QString &name) const { return m_dir.path() + QStringLiteral("/outside/") + name; }

    // A session folder with `segments` in a manifest of the given status.
    QString makeSession(const QList<SegmentInfo> &segments, SessionStatus status = SessionStatus::active,
        QString id = newID())
    {
        SessionManifest manifest = SessionManifest::create(id, CaptureMode::dictation);
        manifest.segments = segments;
        manifest.status = status;
        writeManifestBytes(id, *manifest.encodedData());
        return id;
    }

    void writeManifestBytes(const QString &folder, const QByteArray &bytes)
    {
        QDir().mkpath(m_store.segmentsDirectory(folder));
        writeBytes(m_store.manifestURL(folder), bytes);
    }

    QString segmentPath(const QString &id, const QString &name) const
    {
        return m_store.segmentsDirectory(id) + QLatin1Char('/') + name;
    }

    static SegmentInfo entry(
        qint64 index, SegmentStatus status, std::optional<QString> tempFile = std::nullopt, QString file = {})
    {
        SegmentInfo segment = SegmentInfo::create(index,
            file.isEmpty() ? QStringLiteral("segments/seg-%1.caf").arg(index, 4, 10, QLatin1Char('0')) : file,
            QString(), PCMFormat {48000, 1}, DeviceInfo::unknown());
        segment.tempFile = std::move(tempFile);
        segment.status = status;
        return segment;
    }

    static QString tempName(qint64 index)
    {
        return QStringLiteral("segments/seg-%1.caf.tmp").arg(index, 4, 10, QLatin1Char('0'));
    }

    QList<IncompleteSession> scan(const std::optional<QString> &excluding = std::nullopt)
    {
        auto found = m_store.scanIncompleteSessions(excluding);
        EXPECT_TRUE(found);
        return found ? *found : QList<IncompleteSession> {};
    }

    QTemporaryDir m_dir;
    SessionStore m_store {root()};
};

TEST_F(SessionRecoveryTest, MissingRootGivesNothingAndCreatesNothing)
{
    EXPECT_TRUE(scan().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(root()));
}

TEST_F(SessionRecoveryTest, FullScanIndexesTheRootOnce)
{
    const QString incomplete = makeSession({entry(1, SegmentStatus::writing, tempName(1))});
    const QString complete = makeSession({entry(1, SegmentStatus::closed)}, SessionStatus::complete);
    const QString excluded = makeSession({entry(1, SegmentStatus::writing, tempName(1))});
    const QString noManifest = newID();
    QDir().mkpath(m_store.sessionDirectory(noManifest));
    QDir().mkpath(root() + QStringLiteral("/not a session"));

    const auto found = scan(excluded);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.at(0).sessionID, incomplete);
    EXPECT_EQ(found.at(0).sessionDirectory, m_store.sessionDirectory(incomplete));
    EXPECT_TRUE(QFileInfo::exists(m_store.maintenanceIndexReadyURL()));
    EXPECT_TRUE(QFileInfo::exists(m_store.maintenanceMarkerURL(incomplete)));
    EXPECT_TRUE(QFileInfo::exists(m_store.maintenanceMarkerURL(noManifest)));
    EXPECT_FALSE(QFileInfo::exists(m_store.maintenanceMarkerURL(complete)));
    EXPECT_FALSE(QFileInfo::exists(m_store.maintenanceMarkerURL(excluded)));

    // From now on only marked sessions are visited: an unmarked incomplete session
    // stays unseen, a marker whose folder is gone is dropped.
    const QString unmarked = makeSession({entry(1, SegmentStatus::writing, tempName(1))});
    QDir(m_store.sessionDirectory(noManifest)).removeRecursively();
    const auto again = scan();
    ASSERT_EQ(again.size(), 1);
    EXPECT_EQ(again.at(0).sessionID, incomplete);
    EXPECT_FALSE(QFileInfo::exists(m_store.maintenanceMarkerURL(noManifest)));
    EXPECT_FALSE(QFileInfo::exists(m_store.maintenanceMarkerURL(unmarked)));
}

TEST_F(SessionRecoveryTest, IndexReadyWithoutMarkersFolderGivesNothing)
{
    makeSession({entry(1, SegmentStatus::writing, tempName(1))});
    m_store.markMaintenanceIndexReady();
    QDir(m_store.maintenanceSessionsDirectory()).removeRecursively();
    EXPECT_TRUE(scan().isEmpty());
}

TEST_F(SessionRecoveryTest, UndecodableManifestIsSkippedAndTheScanGoesOn)
{
    const QString broken = newID();
    writeManifestBytes(broken, "{ not json");
    const QString good = makeSession({entry(1, SegmentStatus::writing, tempName(1))});
    CapturedReports reports;
    const auto found = scan();
    ASSERT_EQ(reports.codes(), QStringList {"capture_session_manifest_decode_failed"});
    EXPECT_EQ(reports.reports().front().severity, TrackedError::Severity::warning);
    EXPECT_EQ(reports.reports().front().extraProperties.value(QStringLiteral("session_directory")).toString(),
        broken);
    EXPECT_TRUE(reports.logLines().isEmpty()); // the scan's own warning is the only line
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.at(0).sessionID, good);
    EXPECT_EQ(readBytes(m_store.manifestURL(broken)), QByteArray("{ not json"));
}

TEST_F(SessionRecoveryTest, CancelledFullScanLeavesTheIndexNotReady)
{
    makeSession({entry(1, SegmentStatus::writing, tempName(1))});
    CancellationSource source;
    source.cancel();
    const auto found = m_store.scanIncompleteSessions(std::nullopt, source.token());
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().isCancellation());
    EXPECT_FALSE(QFileInfo::exists(m_store.maintenanceIndexReadyURL()));
}

// What one segment of an interrupted session becomes.
struct SegmentCase {
    const char *name;
    SegmentStatus status;
    std::optional<QString> tempFile; // stored text
    bool tempFileIsAudio; // write a temporary file (audio, or garbage when false)
    bool tempFilePresent;
    bool finalPresent;
    bool finalIsAudio;
    SegmentStatus expected;
    qint64 expectedFrames;
};

void PrintTo(const SegmentCase &c, std::ostream *out)
{
    *out << c.name;
}

class SegmentJudgementTest : public SessionRecoveryTest,
                             public ::testing::WithParamInterface<SegmentCase> { };

TEST_P(SegmentJudgementTest, RecoversOrMarksCorrupt)
{
    const SegmentCase &c = GetParam();
    const QString id = newID();
    SegmentInfo segment = entry(1, c.status, c.tempFile);
    segment.frames = 7;
    if (c.status == SegmentStatus::closed)
        segment.updateFrames(7, 48000);
    makeSession({segment}, SessionStatus::active, id);
    const QString tempPath = segmentPath(id, QStringLiteral("seg-0001.caf.tmp"));
    const QString finalPath = segmentPath(id, QStringLiteral("seg-0001.caf"));
    if (c.tempFilePresent) {
        if (c.tempFileIsAudio)
            ASSERT_TRUE(writeTone(tempPath, 48000, 1, 2400, 440, 0.5f));
        else
            writeBytes(tempPath, "not audio at all");
    }
    if (c.finalPresent) {
        if (c.finalIsAudio)
            ASSERT_TRUE(writeTone(finalPath, 48000, 1, 1200, 440, 0.5f));
        else
            writeBytes(finalPath, "garbage");
    }

    IncompleteSession session {id, m_store.sessionDirectory(id), *m_store.loadManifest(id)};
    const auto recovered = m_store.recoverIncompleteSession(session);
    ASSERT_TRUE(recovered);
    const SegmentInfo &result = recovered->manifest.segments.at(0);
    EXPECT_EQ(result.status, c.expected) << c.name;
    EXPECT_EQ(result.frames, c.expectedFrames) << c.name;
    EXPECT_EQ(recovered->manifest.status, SessionStatus::paused);
    EXPECT_EQ(recovered->manifest.events.last().type, ManifestEvent::EventType::recoveryScan);
    EXPECT_EQ(*m_store.loadManifest(id), recovered->manifest);
    if (c.expected == SegmentStatus::recovered) {
        EXPECT_FALSE(result.tempFile);
        EXPECT_EQ(readAudioFile(finalPath).frames(), c.expectedFrames);
        EXPECT_FALSE(QFileInfo::exists(tempPath));
        EXPECT_EQ(recovered->closedSegments.size(), 1);
    }
    if (c.expected == SegmentStatus::corrupt) {
        EXPECT_EQ(recovered->corruptSegments.size(), 1);
        EXPECT_EQ(result.tempFile, c.status == SegmentStatus::writing ? c.tempFile : result.tempFile);
        // Recovery never deletes what it cannot read.
        EXPECT_EQ(QFileInfo::exists(tempPath), c.tempFilePresent);
    }
}

const QString temp1 = QStringLiteral("segments/seg-0001.caf.tmp");

INSTANTIATE_TEST_SUITE_P(Rows, SegmentJudgementTest,
    ::testing::Values(SegmentCase {"closed_untouched", SegmentStatus::closed, std::nullopt, false, false,
                          true, true, SegmentStatus::closed, 7},
        SegmentCase {"corrupt_untouched", SegmentStatus::corrupt, std::nullopt, false, false, false, false,
            SegmentStatus::corrupt, 7},
        SegmentCase {"writing_without_temp_name", SegmentStatus::writing, std::nullopt, false, false, true,
            true, SegmentStatus::corrupt, 7},
        SegmentCase {"temp_promoted", SegmentStatus::writing, temp1, true, true, false, false,
            SegmentStatus::recovered, 2400},
        SegmentCase {"temp_wins_over_final", SegmentStatus::writing, temp1, true, true, true, true,
            SegmentStatus::recovered, 2400},
        SegmentCase {"temp_not_audio", SegmentStatus::writing, temp1, false, true, false, false,
            SegmentStatus::corrupt, 7},
        SegmentCase {"final_only", SegmentStatus::writing, temp1, false, false, true, true,
            SegmentStatus::recovered, 1200},
        SegmentCase {"final_not_audio", SegmentStatus::writing, temp1, false, false, true, false,
            SegmentStatus::corrupt, 7},
        SegmentCase {
            "no_file", SegmentStatus::writing, temp1, false, false, false, false, SegmentStatus::corrupt, 7},
        SegmentCase {"empty_temp_name", SegmentStatus::writing, QString(), false, false, false, false,
            SegmentStatus::corrupt, 7}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SessionRecoveryTest, EmptySessionIsPausedWithAScanEvent)
{
    const QString id = makeSession({});
    const auto recovered
        = m_store.recoverIncompleteSession({id, m_store.sessionDirectory(id), *m_store.loadManifest(id)});
    ASSERT_TRUE(recovered);
    EXPECT_TRUE(recovered->closedSegments.isEmpty());
    EXPECT_TRUE(recovered->corruptSegments.isEmpty());
    EXPECT_EQ(recovered->totalRecoveredDuration, 0);
    EXPECT_EQ(recovered->manifest.status, SessionStatus::paused);
}

TEST_F(SessionRecoveryTest, TotalCountsClosedAndRecoveredButNeverCorrupt)
{
    const QString id = newID();
    SegmentInfo closed = entry(1, SegmentStatus::closed);
    closed.updateFrames(24000, 48000);
    makeSession({closed, entry(2, SegmentStatus::writing, tempName(2)),
                    entry(3, SegmentStatus::writing, tempName(3))},
        SessionStatus::active, id);
    ASSERT_TRUE(writeTone(segmentPath(id, QStringLiteral("seg-0002.caf.tmp")), 48000, 1, 48000, 300, 0.2f));
    const auto found = scan();
    ASSERT_EQ(found.size(), 1);
    const auto recovered = m_store.recoverIncompleteSession(found.at(0));
    ASSERT_TRUE(recovered);
    EXPECT_DOUBLE_EQ(recovered->totalRecoveredDuration, 1.5);
    EXPECT_EQ(recovered->closedSegments.size(), 2);
    EXPECT_EQ(recovered->corruptSegments.size(), 1);
    // Until the recovery has been surfaced the session keeps coming back.
    EXPECT_EQ(scan().size(), 1);
    ASSERT_TRUE(m_store.markRecoverySurfaced(id));
    EXPECT_TRUE(scan().isEmpty());
}

TEST_F(SessionRecoveryTest, CancelledRecoveryWritesNoManifest)
{
    const QString id = makeSession({entry(1, SegmentStatus::writing, tempName(1))});
    const QByteArray before = readBytes(m_store.manifestURL(id));
    CancellationSource source;
    source.cancel();
    const auto recovered = m_store.recoverIncompleteSession(
        {id, m_store.sessionDirectory(id), *m_store.loadManifest(id)}, source.token());
    ASSERT_FALSE(recovered);
    EXPECT_TRUE(recovered.error().isCancellation());
    EXPECT_EQ(readBytes(m_store.manifestURL(id)), before);
}

// Manifests that were edited, damaged or written by someone else. Whatever they
// say, no file outside their own session folder is moved, replaced or deleted.
struct HostileCase {
    const char *name;
    std::function<void(SessionRecoveryTest &, const QString &folder, const QString &victim)> setUp;
    int expectedIncomplete;
    bool reported = true; // folders whose names are not session ids are silently left alone
};

QMap<QString, QByteArray> snapshot(const QString &folder);

void PrintTo(const HostileCase &c, std::ostream *out)
{
    *out << c.name;
}

class HostileManifestTest : public SessionRecoveryTest, public ::testing::WithParamInterface<HostileCase> {
public:
    using SessionRecoveryTest::entry;
    using SessionRecoveryTest::m_store;
    using SessionRecoveryTest::makeSession;
    using SessionRecoveryTest::writeManifestBytes;
};

TEST_P(HostileManifestTest, IsRefusedOrRecoveredWithoutLeavingItsFolder)
{
    const QString folder = newID();
    const QString victim = outside(QStringLiteral("victim.caf"));
    QDir().mkpath(QFileInfo(victim).path());
    ASSERT_TRUE(writeTone(victim, 48000, 1, 480, 440, 0.5f));
    const QByteArray victimBytes = readBytes(victim);

    GetParam().setUp(*this, folder, victim);
    const auto outsideBefore = snapshot(QFileInfo(victim).path());
    CapturedReports reports;
    const auto found = scan();
    EXPECT_EQ(found.size(), GetParam().expectedIncomplete);
    for (const IncompleteSession &session : found) {
        const auto recovered = m_store.recoverIncompleteSession(session);
        ASSERT_TRUE(recovered);
        for (const SegmentInfo &segment : recovered->manifest.segments)
            EXPECT_NE(segment.status, SegmentStatus::writing);
    }
    m_store.cleanupTempSegments(std::nullopt);

    EXPECT_EQ(readBytes(victim), victimBytes);
    EXPECT_EQ(snapshot(QFileInfo(victim).path()), outsideBefore);
    // Whatever was refused was also reported.
    EXPECT_EQ(!reports.reports().empty(), GetParam().reported) << GetParam().name;
    EXPECT_TRUE(QFileInfo(root()).isDir());
}

QMap<QString, QByteArray> snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        files.insert(name, readBytes(folder + QLatin1Char('/') + name));
    return files;
}

SegmentInfo pointingAt(qint64 index, const QString &file, const QString &tempFile)
{
    SegmentInfo segment
        = SegmentInfo::create(index, file, tempFile, PCMFormat {48000, 1}, DeviceInfo::unknown());
    return segment;
}

QByteArray manifestWithID(const QString &id, const QList<SegmentInfo> &segments = {})
{
    SessionManifest manifest = SessionManifest::create(id, CaptureMode::dictation);
    manifest.segments = segments;
    return *manifest.encodedData();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileManifestTest,
    ::testing::Values(HostileCase {"absolute_paths_outside",
                          [](SessionRecoveryTest &t, const QString &folder, const QString &victim) {
                              // The "temporary file" is real audio outside; the final name is the victim.
                              const QString source
                                  = QFileInfo(victim).path() + QStringLiteral("/source.caf.tmp");
                              writeTone(source, 48000, 1, 960, 220, 0.5f);
                              static_cast<HostileManifestTest &>(t).writeManifestBytes(
                                  folder, manifestWithID(folder, {pointingAt(1, victim, source)}));
                          },
                          1},
        HostileCase {"dot_dot_paths",
            [](SessionRecoveryTest &t, const QString &folder, const QString &) {
                auto &test = static_cast<HostileManifestTest &>(t);
                test.writeManifestBytes(folder,
                    manifestWithID(folder,
                        {pointingAt(1, QStringLiteral("../../outside/victim.caf"),
                            QStringLiteral("segments/seg-0001.caf.tmp"))}));
                writeTone(test.m_store.segmentsDirectory(folder) + QStringLiteral("/seg-0001.caf.tmp"), 48000,
                    1, 960, 220, 0.5f);
            },
            1},
        HostileCase {"temp_through_dot_dot",
            [](SessionRecoveryTest &t, const QString &folder, const QString &) {
                static_cast<HostileManifestTest &>(t).writeManifestBytes(folder,
                    manifestWithID(folder,
                        {pointingAt(1, QStringLiteral("segments/seg-0001.caf"),
                            QStringLiteral("segments/../../../outside/victim.caf"))}));
            },
            1},
        HostileCase {"temp_is_a_link_outside",
            [](SessionRecoveryTest &t, const QString &folder, const QString &victim) {
                auto &test = static_cast<HostileManifestTest &>(t);
                test.writeManifestBytes(folder,
                    manifestWithID(folder,
                        {pointingAt(1, QStringLiteral("segments/seg-0001.caf"),
                            QStringLiteral("segments/seg-0001.caf.tmp"))}));
                QFile::link(
                    victim, test.m_store.segmentsDirectory(folder) + QStringLiteral("/seg-0001.caf.tmp"));
            },
            1},
        HostileCase {"segments_folder_is_a_link_outside",
            [](SessionRecoveryTest &t, const QString &folder, const QString &victim) {
                auto &test = static_cast<HostileManifestTest &>(t);
                test.writeManifestBytes(folder,
                    manifestWithID(folder,
                        {pointingAt(1, QStringLiteral("segments/victim.caf"),
                            QStringLiteral("segments/victim.caf.src"))}));
                QDir(test.m_store.segmentsDirectory(folder)).removeRecursively();
                QFile::link(QFileInfo(victim).path(), test.m_store.segmentsDirectory(folder));
                writeTone(
                    QFileInfo(victim).path() + QStringLiteral("/victim.caf.src"), 48000, 1, 960, 220, 0.5f);
            },
            1},
        HostileCase {"session_id_of_another_folder",
            [](SessionRecoveryTest &t, const QString &folder, const QString &) {
                auto &test = static_cast<HostileManifestTest &>(t);
                const QString other = newID();
                QDir().mkpath(test.m_store.segmentsDirectory(other));
                test.writeManifestBytes(folder,
                    manifestWithID(other,
                        {pointingAt(1, QStringLiteral("segments/seg-0001.caf"),
                            QStringLiteral("segments/seg-0001.caf.tmp"))}));
            },
            0},
        HostileCase {"session_id_climbing_out",
            [](SessionRecoveryTest &t, const QString &folder, const QString &) {
                static_cast<HostileManifestTest &>(t).writeManifestBytes(folder,
                    manifestWithID(QStringLiteral("../outside"),
                        {pointingAt(1, QStringLiteral("x"), QStringLiteral("y"))}));
            },
            0},
        HostileCase {"empty_session_id",
            [](SessionRecoveryTest &t, const QString &folder, const QString &) {
                static_cast<HostileManifestTest &>(t).writeManifestBytes(folder,
                    manifestWithID(QString(), {pointingAt(1, QStringLiteral("x"), QStringLiteral("y"))}));
            },
            0},
        HostileCase {"overlong_folder_name",
            [](SessionRecoveryTest &t, const QString &, const QString &) {
                const QString id(200, QLatin1Char('A'));
                static_cast<HostileManifestTest &>(t).writeManifestBytes(
                    id, manifestWithID(id, {pointingAt(1, QStringLiteral("x"), QStringLiteral("y"))}));
            },
            0, false},
        HostileCase {"missing_key",
            [](SessionRecoveryTest &t, const QString &folder, const QString &) {
                QJsonObject root = QJsonDocument::fromJson(manifestWithID(folder)).object();
                root.remove(QStringLiteral("segments"));
                static_cast<HostileManifestTest &>(t).writeManifestBytes(
                    folder, QJsonDocument(root).toJson());
            },
            0},
        HostileCase {"truncated_json",
            [](SessionRecoveryTest &t, const QString &folder, const QString &) {
                const QByteArray full
                    = manifestWithID(folder, {pointingAt(1, QStringLiteral("x"), QStringLiteral("y"))});
                static_cast<HostileManifestTest &>(t).writeManifestBytes(folder, full.left(full.size() - 40));
            },
            0},
        HostileCase {"wrong_types",
            [](SessionRecoveryTest &t, const QString &folder, const QString &) {
                QJsonObject root = QJsonDocument::fromJson(manifestWithID(folder)).object();
                root[QStringLiteral("segments")] = QStringLiteral("all of them");
                static_cast<HostileManifestTest &>(t).writeManifestBytes(
                    folder, QJsonDocument(root).toJson());
            },
            0}),
    [](const auto &info) { return std::string(info.param.name); });

// A temporary segment cut short by a power cut: its header, rewritten after every
// write, claims all the audio written, but the file kept less.
struct TruncationCase {
    const char *name;
    quint32 channels;
    qint64 keptFrames; // whole frames left in the file
    qint64 extraBytes; // and the start of one more
};

void PrintTo(const TruncationCase &c, std::ostream *out)
{
    *out << c.name;
}

enum class Pass { recovery, cleanup };

class TruncatedSegmentTest : public SessionRecoveryTest,
                             public ::testing::WithParamInterface<std::tuple<TruncationCase, Pass>> { };

TEST_P(TruncatedSegmentTest, RecoversTheWholeFramesThatRemain)
{
    const auto &[c, pass] = GetParam();
    constexpr qint64 written = 2400;
    const QString id = makeSession({entry(1, SegmentStatus::writing, tempName(1))},
        pass == Pass::recovery ? SessionStatus::active : SessionStatus::complete);
    const QString tempPath = segmentPath(id, QStringLiteral("seg-0001.caf.tmp"));
    const std::vector<float> samples = sineFrames(48000, c.channels, written, 440, 0.5f);
    ASSERT_TRUE(writeAudioFile(tempPath, 48000, c.channels, samples));
    const qint64 frameBytes = 4 * c.channels;
    const qint64 audioStart = QFileInfo(tempPath).size() - written * frameBytes;
    ASSERT_TRUE(QFile::resize(tempPath, audioStart + c.keptFrames * frameBytes + c.extraBytes));

    if (pass == Pass::recovery) {
        const auto found = scan();
        ASSERT_EQ(found.size(), 1);
        ASSERT_TRUE(m_store.recoverIncompleteSession(found.at(0)));
    } else {
        const auto summary = m_store.cleanupTempSegments(std::nullopt);
        EXPECT_EQ(summary.tempFilesRecovered, 1);
        EXPECT_EQ(summary.errors, 0);
    }
    const SegmentInfo segment = m_store.loadManifest(id)->segments.at(0);
    EXPECT_EQ(segment.status, SegmentStatus::recovered);
    EXPECT_EQ(segment.frames, c.keptFrames);
    EXPECT_DOUBLE_EQ(segment.durationS, double(c.keptFrames) / 48000);
    EXPECT_FALSE(QFileInfo::exists(tempPath));
    const ReadAudio audio = readAudioFile(segmentPath(id, QStringLiteral("seg-0001.caf")));
    EXPECT_EQ(audio.channels, c.channels);
    ASSERT_EQ(audio.frames(), c.keptFrames);
    EXPECT_TRUE(std::equal(audio.samples.begin(), audio.samples.end(), samples.begin()));
}

INSTANTIATE_TEST_SUITE_P(Cases, TruncatedSegmentTest,
    ::testing::Combine(::testing::Values(
                           // The header claims more audio than the whole file is long.
                           TruncationCase {"short_segment", 1, 300, 0},
                           TruncationCase {"short_stereo_with_partial_frame", 2, 250, 5},
                           TruncationCase {"long_segment_with_partial_frame", 1, 2000, 2},
                           TruncationCase {"nothing_but_the_header", 1, 0, 0}),
        ::testing::Values(Pass::recovery, Pass::cleanup)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) == Pass::recovery ? "_recovery" : "_cleanup");
    });

} // namespace
