#include "Services/Audio/Capture/SessionStore.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"
#include "Services/Audio/Capture/CaptureTestReports.h"
#include "Services/Audio/Capture/CaptureTestRestrictions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

class SessionStoreTest : public ::testing::Test {
protected:
    QString root() const { return m_dir.path() + QStringLiteral("/Recordings"); }

    SessionStore::CreatedSession create(CaptureMode mode = CaptureMode::dictation)
    {
        auto created = m_store.createSession(mode);
        EXPECT_TRUE(created) << (created ? "" : created.error().errorDescription().toStdString());
        return created ? *created : SessionStore::CreatedSession {};
    }

    QTemporaryDir m_dir;
    SessionStore m_store {root()};
};

TEST_F(SessionStoreTest, CreateSessionLaysOutTheFolderAndFirstManifest)
{
    ASSERT_FALSE(QFileInfo::exists(root()));
    const auto created = create(CaptureMode::meeting);
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}$"))
            .match(created.sessionID)
            .hasMatch())
        << created.sessionID.toStdString();
    EXPECT_TRUE(QFileInfo(m_store.segmentsDirectory(created.sessionID)).isDir());
    EXPECT_FALSE(QFileInfo::exists(m_store.tempManifestURL(created.sessionID)));
    EXPECT_EQ(QFileInfo(m_store.sessionDirectory(created.sessionID)).permissions() & 0x0077, 0);

    const auto loaded = m_store.loadManifest(created.sessionID);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->sessionID, created.sessionID);
    EXPECT_EQ(loaded->mode, CaptureMode::meeting);
    EXPECT_EQ(loaded->status, SessionStatus::active);
    // An active session needs maintenance, so it carries a marker.
    EXPECT_TRUE(QFileInfo::exists(m_store.maintenanceMarkerURL(created.sessionID)));
}

TEST_F(SessionStoreTest, WritesReplaceTheManifestAndLeaveNoTemporaryFile)
{
    const auto created = create();
    writeBytes(m_store.tempManifestURL(created.sessionID), "left by a crash");
    SessionManifest manifest = created.manifest;
    manifest.status = SessionStatus::complete;
    const QDateTime before = manifest.lastUpdatedAt;
    ASSERT_TRUE(m_store.writeManifest(manifest, created.sessionID));
    EXPECT_EQ(manifest.lastUpdatedAt, before);
    EXPECT_FALSE(QFileInfo::exists(m_store.tempManifestURL(created.sessionID)));

    const auto loaded = m_store.loadManifest(created.sessionID);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->status, SessionStatus::complete);
    EXPECT_GE(loaded->lastUpdatedAt, before);
    // A complete session without temporary files needs no maintenance.
    EXPECT_FALSE(QFileInfo::exists(m_store.maintenanceMarkerURL(created.sessionID)));
    const QStringList left = QDir(m_store.sessionDirectory(created.sessionID)).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList {"manifest.json"});
}

TEST_F(SessionStoreTest, MissingSessionFolderIsNotRecreated)
{
    const auto created = create();
    const QString directory = m_store.sessionDirectory(created.sessionID);
    ASSERT_TRUE(QDir(directory).removeRecursively());
    writeBytes(directory, "a file where the folder was");
    CapturedReports reports;
    const auto written = m_store.writeManifest(created.manifest, created.sessionID);
    ASSERT_FALSE(written);
    const TrackedError *report = reports.find(QStringLiteral("manifest_session_dir_missing"));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->surface, QStringLiteral("session_store"));
    EXPECT_TRUE(report->retryable);
    EXPECT_TRUE(report->extraProperties.value(QStringLiteral("session_dir_exists")).toBool());
    EXPECT_FALSE(report->extraProperties.value(QStringLiteral("session_dir_is_directory")).toBool());
    EXPECT_EQ(report->extraProperties.value(QStringLiteral("segment_count")).toInteger(), 0);
    EXPECT_EQ(report->extraProperties.value(QStringLiteral("closed_segments")).toInteger(), 0);
    EXPECT_EQ(
        written.error(), CaptureError::manifestWriteFailed(QStringLiteral("Session directory missing")));
    EXPECT_TRUE(QFileInfo(directory).isFile());
}

TEST_F(SessionStoreTest, FailedAppendKeepsTheRecordInTheCallersManifest)
{
    const auto created = create();
    QDir(m_store.sessionDirectory(created.sessionID)).removeRecursively();
    SessionManifest manifest = created.manifest;
    SegmentInfo segment;
    segment.index = 1;
    EXPECT_FALSE(m_store.appendSegment(segment, manifest, created.sessionID));
    EXPECT_EQ(manifest.segments.size(), 1);
    EXPECT_FALSE(m_store.appendEvent(
        ManifestEvent::create(ManifestEvent::EventType::sleep), manifest, created.sessionID));
    EXPECT_EQ(manifest.events.size(), 2);
}

class HostileSessionIDTest : public SessionStoreTest, public ::testing::WithParamInterface<QString> { };

TEST_P(HostileSessionIDTest, IsRefusedBeforeItTouchesAPath)
{
    const auto created = create();
    const QString id = GetParam();
    EXPECT_FALSE(SessionStore::isValidSessionID(id));
    {
        CapturedReports reports;
        EXPECT_FALSE(m_store.deleteSession(id));
        EXPECT_EQ(reports.codes(), QStringList {"capture_session_id_rejected"});
    }
    EXPECT_FALSE(m_store.loadManifest(id));
    EXPECT_FALSE(m_store.writeManifest(created.manifest, id));
    EXPECT_FALSE(m_store.markRecoverySurfaced(id));
    IncompleteSession hostile {id, m_store.sessionDirectory(id), created.manifest};
    EXPECT_FALSE(m_store.recoverIncompleteSession(hostile));
    SessionStore::removeMaintenanceMarker(id, root());

    // Nothing of the recordings folder was harmed.
    EXPECT_TRUE(QFileInfo(m_store.manifestURL(created.sessionID)).isFile());
    EXPECT_TRUE(QFileInfo(m_store.maintenanceSessionsDirectory()).isDir());
    EXPECT_TRUE(QFileInfo(m_dir.path()).isDir());
}

INSTANTIATE_TEST_SUITE_P(Ids, HostileSessionIDTest,
    ::testing::Values(QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../Recordings"),
        QStringLiteral("a/b"), QStringLiteral("/etc"), QStringLiteral(".maintenance"),
        QStringLiteral(" space"), QString(65, QLatin1Char('A')), QStringLiteral("caf\u00e9"),
        QStringLiteral("x\nY")));

TEST_F(SessionStoreTest, DeleteSessionRemovesFolderAndMarker)
{
    const auto created = create();
    ASSERT_TRUE(m_store.deleteSession(created.sessionID));
    EXPECT_FALSE(QFileInfo::exists(m_store.sessionDirectory(created.sessionID)));
    EXPECT_FALSE(QFileInfo::exists(m_store.maintenanceMarkerURL(created.sessionID)));
    EXPECT_TRUE(QFileInfo(root()).isDir());
    // A session that is not there: the file system's error, nothing else.
    const auto again = m_store.deleteSession(created.sessionID);
    ASSERT_FALSE(again);
    ASSERT_TRUE(again.error().underlyingError());
    EXPECT_EQ(again.error().underlyingError()->code, ENOENT);
}

TEST_F(SessionStoreTest, DeleteSessionNeverFollowsALinkedFolder)
{
    QTemporaryDir outside;
    writeBytes(outside.path() + QStringLiteral("/keep.txt"), "precious");
    QDir().mkpath(root());
    ASSERT_TRUE(QFile::link(outside.path(), root() + QStringLiteral("/LINKED")));
    EXPECT_FALSE(m_store.deleteSession(QStringLiteral("LINKED")));
    EXPECT_TRUE(QFileInfo::exists(outside.path() + QStringLiteral("/keep.txt")));
}

TEST_F(SessionStoreTest, RecoverySurfacedIsRecordedOncePerScan)
{
    const auto created = create();
    ASSERT_TRUE(m_store.markRecoverySurfaced(created.sessionID));
    EXPECT_EQ(m_store.loadManifest(created.sessionID)->events.size(), 1);

    SessionManifest manifest = *m_store.loadManifest(created.sessionID);
    manifest.events.append(ManifestEvent::create(ManifestEvent::EventType::recoveryScan));
    ASSERT_TRUE(m_store.writeManifest(manifest, created.sessionID));
    ASSERT_TRUE(m_store.markRecoverySurfaced(created.sessionID));
    ASSERT_TRUE(m_store.markRecoverySurfaced(created.sessionID));
    const auto events = m_store.loadManifest(created.sessionID)->events;
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events.last().type, ManifestEvent::EventType::recoverySurfaced);
}

TEST_F(SessionStoreTest, ReadOnlyFolderGivesAClearErrorAndKeepsTheManifest)
{
    const auto created = create();
    const QString directory = m_store.sessionDirectory(created.sessionID);
    const QByteArray before = readBytes(m_store.manifestURL(created.sessionID));
    SessionManifest manifest = created.manifest;
    manifest.status = SessionStatus::paused;
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        ScopedPermissionChecks checks;
        if (!checks.enforced())
            GTEST_SKIP() << "cannot make permissions bind in this environment";
        const auto written = m_store.writeManifest(manifest, created.sessionID);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind, CaptureError::Kind::manifestWriteFailed);
        EXPECT_TRUE(written.error().errorDescription().startsWith(
            QStringLiteral("Manifest write failed: Write failed: ")));
        EXPECT_TRUE(written.error().errorDescription().contains(QStringLiteral("Permission denied")))
            << written.error().errorDescription().toStdString();
    }
    QFile::setPermissions(
        directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readBytes(m_store.manifestURL(created.sessionID)), before);
}

TEST_F(SessionStoreTest, ReadOnlyRecordingsFolderRefusesNewSessions)
{
    QDir().mkpath(root());
    QFile::setPermissions(root(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        ScopedPermissionChecks checks;
        if (!checks.enforced())
            GTEST_SKIP() << "cannot make permissions bind in this environment";
        const auto created = m_store.createSession(CaptureMode::dictation);
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().kind, CaptureError::Kind::sessionCreationFailed);
        EXPECT_TRUE(created.error().errorDescription().contains(QStringLiteral("Permission denied")));
    }
    QFile::setPermissions(root(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(SessionStoreTest, FullDiskKeepsThePreviousManifest)
{
    const auto created = create();
    const QByteArray before = readBytes(m_store.manifestURL(created.sessionID));
    SessionManifest manifest = created.manifest;
    for (int i = 0; i < 50; ++i)
        manifest.events.append(
            ManifestEvent::segmentRotation(i, QStringLiteral("padding to grow the manifest")));
    {
        ScopedFileSizeLimit limit(qint64(before.size()));
        const auto written = m_store.writeManifest(manifest, created.sessionID);
        ASSERT_FALSE(written);
        EXPECT_TRUE(written.error().message.startsWith(QStringLiteral("Write failed: ")));
    }
    EXPECT_EQ(readBytes(m_store.manifestURL(created.sessionID)), before);
    EXPECT_FALSE(QFileInfo::exists(m_store.tempManifestURL(created.sessionID)));
}

TEST_F(SessionStoreTest, FailedFirstManifestLeavesNoSession)
{
    QDir().mkpath(root());
    {
        ScopedFileSizeLimit limit(64);
        EXPECT_FALSE(m_store.createSession(CaptureMode::dictation));
    }
    const QStringList left = QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty() || left == QStringList {".maintenance"}) << left.join(',').toStdString();
    EXPECT_TRUE(QDir(m_store.maintenanceSessionsDirectory()).isEmpty());
}

SegmentInfo segment(SegmentStatus status, std::optional<QString> tempFile, const QDateTime &ended)
{
    SegmentInfo info;
    info.index = 1;
    info.status = status;
    info.tempFile = std::move(tempFile);
    info.startedAt = ended.addSecs(-10);
    info.endedAt = ended;
    return info;
}

TEST(SessionStorePredicatesTest, RecoveryAndMaintenanceFollowStatusSegmentsAndScans)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    auto manifest = [&](SessionStatus status, QList<SegmentInfo> segments, QList<ManifestEvent> events = {}) {
        SessionManifest m;
        m.status = status;
        m.segments = std::move(segments);
        m.events = std::move(events);
        return m;
    };
    auto event = [](ManifestEvent::EventType type, const QDateTime &t) {
        return ManifestEvent {t, type, std::nullopt};
    };
    const auto scanLater = event(ManifestEvent::EventType::recoveryScan, t0.addSecs(60));
    const auto surfacedLater = event(ManifestEvent::EventType::recoverySurfaced, t0.addSecs(120));
    const QString temp = QStringLiteral("segments/seg-0001.caf.tmp");

    for (SessionStatus status : {SessionStatus::complete, SessionStatus::error})
        EXPECT_FALSE(
            SessionStore::needsRecovery(manifest(status, {segment(SegmentStatus::writing, temp, t0)})));
    EXPECT_TRUE(SessionStore::needsRecovery(
        manifest(SessionStatus::active, {segment(SegmentStatus::writing, temp, t0)})));
    EXPECT_FALSE(SessionStore::needsRecovery(
        manifest(SessionStatus::active, {segment(SegmentStatus::writing, QString(), t0)})));
    EXPECT_TRUE(SessionStore::needsRecovery(
        manifest(SessionStatus::paused, {segment(SegmentStatus::closed, std::nullopt, t0)})));
    EXPECT_FALSE(SessionStore::needsRecovery(
        manifest(SessionStatus::paused, {segment(SegmentStatus::closed, std::nullopt, t0)}, {scanLater})));
    EXPECT_TRUE(SessionStore::needsRecovery(
        manifest(SessionStatus::paused, {segment(SegmentStatus::recovered, std::nullopt, t0)}, {scanLater})));
    EXPECT_FALSE(SessionStore::needsRecovery(manifest(SessionStatus::paused,
        {segment(SegmentStatus::recovered, std::nullopt, t0)}, {scanLater, surfacedLater})));

    EXPECT_TRUE(SessionStore::needsMaintenance(manifest(SessionStatus::active, {})));
    EXPECT_TRUE(SessionStore::needsMaintenance(
        manifest(SessionStatus::complete, {segment(SegmentStatus::closed, temp, t0)})));
    EXPECT_FALSE(SessionStore::needsMaintenance(
        manifest(SessionStatus::complete, {segment(SegmentStatus::closed, std::nullopt, t0)})));
}

TEST(SessionStorePathTest, SegmentPathsMustStayInsideTheSessionFolder)
{
    const QString base = QStringLiteral("/data/Recordings/S1");
    EXPECT_EQ(SessionStore::resolveSegmentFile(QStringLiteral("segments/seg-0001.caf"), base),
        QStringLiteral("/data/Recordings/S1/segments/seg-0001.caf"));
    EXPECT_EQ(SessionStore::resolveSegmentFile(QStringLiteral("/data/Recordings/S1/segments/a.caf"), base),
        QStringLiteral("/data/Recordings/S1/segments/a.caf"));
    for (const QString &hostile :
        {QString(), QStringLiteral("/etc/passwd"), QStringLiteral("../S2/segments/seg-0001.caf"),
            QStringLiteral("segments/../../S2/x"), QStringLiteral("/data/Recordings/S1"), QStringLiteral("."),
            QStringLiteral("/data/Recordings/S10/x"), QStringLiteral("segments/a\u0000/../../../x")})
        EXPECT_FALSE(SessionStore::resolveSegmentFile(hostile, base)) << hostile.toStdString();
}

} // namespace
