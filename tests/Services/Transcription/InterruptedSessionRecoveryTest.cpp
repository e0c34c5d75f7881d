#include "Services/Transcription/InterruptedSessionRecovery.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Services/Transcription/ToastPresenter.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

namespace murmelo {
namespace {

using Create = TranscriptionStore::PendingAudioCreateResult;

class RecordingToasts final : public ToastPresenter {
public:
    void enqueue(const QString &title, const QString &subtitle, double duration) override
    {
        shown.append(
            title + QStringLiteral(" | ") + subtitle + QStringLiteral(" | ") + QString::number(duration));
    }
    QStringList shown;
};

RecoveredSession session(
    const QString &id, int createdMinute, double seconds, bool cleanStop = false, int segments = 1)
{
    RecoveredSession s;
    s.sessionID = id;
    s.manifest.createdAt = QDateTime(QDate(2026, 1, 5), QTime(10, createdMinute), Qt::UTC);
    if (cleanStop) {
        s.manifest.events.append({s.manifest.createdAt, ManifestEvent::EventType::sessionStop,
            ManifestEvent::Details {{"was_clean_stop", "true"}}});
    }
    for (int i = 0; i < segments; ++i) {
        SegmentInfo segment;
        segment.index = i + 1;
        s.closedSegments.append(segment);
    }
    s.totalRecoveredDuration = seconds;
    return s;
}

class InterruptedSessionRecoveryTest : public ::testing::Test {
protected:
    InterruptedSessionRecovery make()
    {
        InterruptedSessionRecovery::Services services;
        services.allowsHistoryPersistence = [this] { return allowsHistory; };
        services.isStoreAvailable = [this] { return storeAvailable; };
        services.reportStoreUnavailable
            = [this](QString operation) { log.append("unavailable:" + operation); };
        services.createPendingAudio
            = [this](TranscriptionStore::PendingAudio pending) -> QCoro::Task<Create> {
            log.append("create:" + pending.audioID + ":" + pending.postProcessingMethod.value_or("") + ":"
                + QString::number(pending.duration));
            co_return createResult;
        };
        services.removePendingAudioItem = [this](QString audioID) -> QCoro::Task<void> {
            log.append("remove:" + audioID);
            co_return;
        };
        services.markRecoverySurfaced = [this](QString sessionID) -> QCoro::Task<bool> {
            log.append("mark:" + sessionID);
            co_return markSucceeds;
        };
        services.fetchLatestItems = [this](QString operation) -> QCoro::Task<void> {
            log.append("refresh:" + operation);
            co_return;
        };
        services.userDefaults = defaults;
        services.toasts = toasts;
        return InterruptedSessionRecovery(services);
    }
    void recover(QList<RecoveredSession> sessions)
    {
        QCoro::waitFor(make().recoverInterruptedSession(sessions));
    }
    std::optional<QString> storedID() const
    {
        return defaults->stringValue(InterruptedSessionRecovery::surfacedSessionKey);
    }

    bool allowsHistory = true;
    bool storeAvailable = true;
    bool markSucceeds = true;
    Create createResult = Create::persisted;
    QStringList log;
    std::shared_ptr<FakeUserDefaults> defaults = std::make_shared<FakeUserDefaults>();
    std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
};

TEST_F(InterruptedSessionRecoveryTest, FirstRecoveryPersistsMarksToastsAndRefreshes)
{
    recover({session("old", 1, 300), session("new", 2, 75.9)});
    EXPECT_EQ(log,
        (QStringList {"create:session:new:recovered_interrupted:75.9", "mark:new",
            "refresh:recover_interrupted_session_refresh"}));
    EXPECT_EQ(storedID(), "new");
    EXPECT_EQ(
        toasts->shown, QStringList {"Recovered interrupted recording | Length 1:15 \u2014 in History | 3.2"});
}

TEST_F(InterruptedSessionRecoveryTest, TheSameSessionAgainIsNotAnnouncedTwice)
{
    defaults->set(InterruptedSessionRecovery::surfacedSessionKey, QStringLiteral("s1"));
    createResult = Create::alreadyPresent;
    markSucceeds = false; // a failed marking changes nothing that follows
    recover({session("s1", 1, 10)});
    EXPECT_EQ(log,
        (QStringList {"create:session:s1:recovered_interrupted:10", "mark:s1",
            "refresh:recover_interrupted_session_refresh"}));
    EXPECT_TRUE(toasts->shown.isEmpty());
}

TEST_F(InterruptedSessionRecoveryTest, ANewerSessionReplacesTheEarlierPendingEntry)
{
    defaults->set(InterruptedSessionRecovery::surfacedSessionKey, QStringLiteral("earlier"));
    recover({session("later", 3, 7)});
    EXPECT_TRUE(log.contains("remove:session:earlier"));
    EXPECT_EQ(storedID(), "later");
    EXPECT_EQ(toasts->shown.size(), 1);
    EXPECT_TRUE(toasts->shown.first().contains("Length 0:07"));
}

TEST_F(InterruptedSessionRecoveryTest, AFailedStoreKeepsTheKeyAndShowsNothing)
{
    defaults->set(InterruptedSessionRecovery::surfacedSessionKey, QStringLiteral("earlier"));
    createResult = Create::failed;
    recover({session("later", 3, 7)});
    EXPECT_EQ(log, QStringList {"create:session:later:recovered_interrupted:7"});
    EXPECT_EQ(storedID(), "earlier");
    EXPECT_TRUE(toasts->shown.isEmpty());
}

TEST_F(InterruptedSessionRecoveryTest, NothingHappensInPrivacyModeForAnEmptyListOrUnusableSessions)
{
    allowsHistory = false;
    recover({session("s", 1, 10)});
    allowsHistory = true;
    recover({});
    recover({session("clean", 1, 10, true)});
    recover({session("short", 1, 0.4)});
    recover({session("nan", 1, std::nan(""))});
    recover({session("noSegments", 1, 10, false, 0)});
    recover({session("newer-clean", 5, 10, true), session("older", 1, 10)});
    EXPECT_TRUE(log.isEmpty()) << log.join(", ").toStdString();
    EXPECT_FALSE(storedID());
    EXPECT_TRUE(toasts->shown.isEmpty());

    storeAvailable = false;
    recover({session("s", 1, 10)});
    EXPECT_EQ(log, QStringList {"unavailable:recover_interrupted_session"});
}

TEST(InterruptedSessionRecoveryText, SubtitlesAndCleanStops)
{
    EXPECT_EQ(InterruptedSessionRecovery::toastSubtitle(59.99), "Length 0:59 \u2014 in History");
    EXPECT_EQ(InterruptedSessionRecovery::toastSubtitle(60), "Length 1:00 \u2014 in History");
    EXPECT_EQ(InterruptedSessionRecovery::toastSubtitle(3725), "Length 62:05 \u2014 in History");
    SessionManifest manifest;
    EXPECT_FALSE(InterruptedSessionRecovery::wasCleanStop(manifest));
    manifest.events.append(
        {{}, ManifestEvent::EventType::sessionStop, ManifestEvent::Details {{"was_clean_stop", "true"}}});
    EXPECT_TRUE(InterruptedSessionRecovery::wasCleanStop(manifest));
    manifest.events.append(
        {{}, ManifestEvent::EventType::sessionStop, ManifestEvent::Details {{"was_clean_stop", "false"}}});
    EXPECT_FALSE(InterruptedSessionRecovery::wasCleanStop(manifest)) << "the last stop event decides";
    manifest.events.append({{}, ManifestEvent::EventType::sessionStop, std::nullopt});
    EXPECT_FALSE(InterruptedSessionRecovery::wasCleanStop(manifest));
}

} // namespace
} // namespace murmelo
