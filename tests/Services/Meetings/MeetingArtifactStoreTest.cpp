#include "Services/Meetings/MeetingArtifactStore.h"
#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Audio/Capture/AudioFile.h"
#include "Services/Meetings/MeetingRecordingRecovery.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace murmelo {
namespace {

template <typename T> T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

QDateTime at(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(1741944413589LL + msecs, Qt::UTC);
}

bool writeRaw(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

void writeTrack(const QString &path, double rate, qint64 frames)
{
    QDir().mkpath(QFileInfo(path).path());
    auto file = AudioFile::createForWriting(path, {AudioFileContainer::caf, rate, 1});
    ASSERT_TRUE(file);
    std::vector<float> silence(size_t(std::min<qint64>(frames, 48000)), 0.0f);
    for (qint64 written = 0; written < frames;) {
        const qint64 chunk = std::min<qint64>(frames - written, qint64(silence.size()));
        ASSERT_TRUE(file->writeFrames(silence.data(), chunk));
        written += chunk;
    }
    ASSERT_TRUE(file->close());
}

bool isInvalidPath(const MeetingArtifactFailure &failure, const QString &path)
{
    const auto *error = failure.storeError();
    return error && error->kind == MeetingArtifactStoreError::Kind::invalidRelativePath
        && error->path == path;
}

bool isKind(const MeetingArtifactFailure &failure, MeetingArtifactStoreError::Kind kind)
{
    return failure.storeError() && failure.storeError()->kind == kind;
}

class MeetingArtifactStoreTest : public ::testing::Test {
protected:
    QTemporaryDir temp;
    QString root = temp.path() + QStringLiteral("/Meetings");
    MeetingArtifactStore store {root};

    MeetingArtifactManifest create(qint64 createdOffset = 0, QUuid id = QUuid::createUuid())
    {
        auto manifest = wait(store.createMeeting(id, std::nullopt, at(createdOffset)));
        EXPECT_TRUE(manifest);
        return *manifest;
    }
    QString folderOf(const QUuid &id) const { return store.meetingDirectory(id); }
};

TEST_F(MeetingArtifactStoreTest, CreateMakesTheTreeOwnerOnlyAndListsIt)
{
    EXPECT_TRUE(wait(store.listManifests())->isEmpty());
    const auto manifest = create();
    const QString folder = folderOf(manifest.meetingID);
    EXPECT_EQ(QFileInfo(folder).fileName(), manifest.meetingID.toString(QUuid::WithoutBraces).toUpper());
    for (const char *sub : {"audio", "transcript", "notes", "diagnostics"}) {
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(folder + "/" + sub).constData(), &info), 0) << sub;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << sub;
    }
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(store.manifestURL(manifest.meetingID)).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(*wait(store.readManifest(manifest.meetingID)), manifest);
    EXPECT_EQ(*wait(store.listManifests()), QList {manifest});

    auto again = wait(store.createMeeting(manifest.meetingID, std::nullopt, at(0)));
    EXPECT_TRUE(isKind(again.error(), MeetingArtifactStoreError::Kind::meetingAlreadyExists));

    const QUuid dangling = QUuid::createUuid();
    ASSERT_EQ(::symlink("/nonexistent/target", QFile::encodeName(folderOf(dangling)).constData()), 0);
    EXPECT_TRUE(isKind(wait(store.createMeeting(dangling, std::nullopt, at(0))).error(),
        MeetingArtifactStoreError::Kind::meetingAlreadyExists));
}

TEST_F(MeetingArtifactStoreTest, RelativePathRules)
{
    const auto manifest = create();
    const QUuid id = manifest.meetingID;
    struct Case {
        const char *path;
        bool accepted;
    };
    const Case cases[] = {{"", false}, {"/etc/x", false}, {".", false}, {"..", false}, {"./a", false},
        {"a/./b", false}, {"a/../b", false}, {"notes/..", false}, {"audio//mic.caf", true}, {"notes/", true},
        {"notes/summary.md", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromLatin1(c.path);
        auto url = wait(store.artifactURL(path, id));
        ASSERT_EQ(bool(url), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(isInvalidPath(url.error(), path));
            EXPECT_TRUE(isInvalidPath(wait(store.writeText(QStringLiteral("x"), path, id)).error(), path));
            EXPECT_TRUE(isInvalidPath(wait(store.readText(path, id)).error(), path));
        } else {
            EXPECT_TRUE(url->startsWith(folderOf(id) + "/"));
        }
    }
    EXPECT_EQ(
        *wait(store.artifactURL(QStringLiteral("audio//mic.caf"), id)), folderOf(id) + "/audio/mic.caf");
}

TEST_F(MeetingArtifactStoreTest, LinksLeadingOutsideAreRefused)
{
    const auto manifest = create();
    const QUuid id = manifest.meetingID;
    const QString folder = folderOf(id);
    const QString outside = temp.path() + "/outside";
    QDir().mkpath(outside);

    ASSERT_TRUE(QDir(folder + "/transcript").removeRecursively());
    ASSERT_TRUE(QFile::link(outside, folder + "/transcript"));
    auto words = wait(store.writeWords({}, id));
    ASSERT_FALSE(words);
    EXPECT_TRUE(isInvalidPath(words.error(), QStringLiteral("transcript")));
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_TRUE(
        isInvalidPath(wait(store.writeText("x", QStringLiteral("transcript/deeper/t.md"), id)).error(),
            QStringLiteral("transcript")));
    EXPECT_TRUE(QDir(outside).isEmpty());

    // A linked manifest: refused for this meeting, and the listing leaves it out.
    const auto other = create(5);
    ASSERT_TRUE(writeRaw(outside + "/manifest.json", QJsonDocument(other.toJson()).toJson()));
    ASSERT_TRUE(QFile::remove(store.manifestURL(other.meetingID)));
    ASSERT_TRUE(QFile::link(outside + "/manifest.json", store.manifestURL(other.meetingID)));
    EXPECT_TRUE(isInvalidPath(wait(store.readManifest(other.meetingID)).error(), "manifest.json"));
    EXPECT_TRUE(
        isInvalidPath(wait(store.writeText("x", "notes/a.md", other.meetingID)).error(), "manifest.json"));
    EXPECT_EQ(*wait(store.listManifests()), QList {manifest});

    // A sibling whose name begins with the meeting's identifier is outside it.
    const QString sibling = folder + "-evil";
    QDir().mkpath(sibling);
    ASSERT_TRUE(QFile::link(sibling, folder + "/notes2"));
    EXPECT_TRUE(isInvalidPath(wait(store.readText("notes2/x", id)).error(), "x"));
    EXPECT_TRUE(isInvalidPath(wait(store.artifactURL("notes2/x", id)).error(), "x"));
}

TEST_F(MeetingArtifactStoreTest, AudioArtifactNames)
{
    const auto manifest = create();
    for (const char *name : {"audio/mic.caf", "MIC.caf", "other.caf", "../mic.caf"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isInvalidPath(wait(store.audioArtifactURL(name, manifest.meetingID)).error(), name));
    }
    ASSERT_TRUE(QDir(folderOf(manifest.meetingID) + "/audio").removeRecursively());
    EXPECT_EQ(*wait(store.audioArtifactURL("system.caf", manifest.meetingID)),
        folderOf(manifest.meetingID) + "/audio/system.caf");
    EXPECT_TRUE(QFileInfo(folderOf(manifest.meetingID) + "/audio").isDir());
    EXPECT_TRUE(isKind(wait(store.audioArtifactURL("mic.caf", QUuid::createUuid())).error(),
        MeetingArtifactStoreError::Kind::unknownMeeting));
}

TEST_F(MeetingArtifactStoreTest, ArtifactsRoundTripAndNeedTheMeeting)
{
    const auto manifest = create();
    const QUuid id = manifest.meetingID;
    const QList<MeetingTranscriptWord> words {
        {"microphone-0", "Hallo", 0, 400, MeetingSourceTrack::microphone, std::nullopt, "You"},
        {"systemAudio-0", "ja", 410, 600, MeetingSourceTrack::systemAudio, 0, "Remote Speaker 1"}};
    EXPECT_EQ(*wait(store.writeWords(words, id)), QStringLiteral("transcript/words.json"));
    EXPECT_EQ(*wait(store.readWords("transcript/words.json", id)), words);
    const QList<MeetingSpeakerHint> hints {{"microphone-you", MeetingSourceTrack::microphone, std::nullopt,
        "You", MeetingSpeakerHint::Source::inferredName, std::nullopt}};
    EXPECT_EQ(*wait(store.writeSpeakerHints(hints, id)), QStringLiteral("transcript/speaker-hints.json"));
    EXPECT_EQ(*wait(store.readSpeakerHints("transcript/speaker-hints.json", id)), hints);
    const MeetingDiagnosticsTimings timings {at(9), {{"transcription", 12}}, 2, std::nullopt, std::nullopt};
    EXPECT_EQ(*wait(store.writeTimings(timings, id)), QStringLiteral("diagnostics/timings.json"));
    EXPECT_EQ(*wait(store.readTimings("diagnostics/timings.json", id)), timings);
    EXPECT_EQ(
        *wait(store.writeText("# Notes ü", "notes/summary.md", id)), QStringLiteral("notes/summary.md"));
    EXPECT_EQ(*wait(store.readText("notes/summary.md", id)), QStringLiteral("# Notes ü"));

    ASSERT_TRUE(writeRaw(folderOf(id) + "/notes/bad.md",
        QByteArray("a\xff\xfe"
                   "b")));
    EXPECT_EQ(*wait(store.readText("notes/bad.md", id)),
        QString::fromUtf8("a\xff\xfe"
                          "b"));
    EXPECT_TRUE(wait(store.readText("notes/bad.md", id))->contains(QChar(0xFFFD)));

    // One bad element fails the whole word file.
    ASSERT_TRUE(writeRaw(folderOf(id) + "/transcript/words.json",
        R"([{"id":"a","text":"b","startMs":1,"endMs":2,"sourceTrack":"microphone","speakerLabel":"You"},
            {"id":"a","text":"b","startMs":1,"endMs":2,"sourceTrack":"system","speakerLabel":"You"}])"));
    EXPECT_TRUE(wait(store.readWords("transcript/words.json", id)).error().decodingError());
    EXPECT_TRUE(wait(store.readWords("transcript/missing.json", id)).error().fileError());

    ASSERT_TRUE(QFile::remove(store.manifestURL(id)));
    EXPECT_TRUE(isKind(wait(store.writeText("x", "notes/summary.md", id)).error(),
        MeetingArtifactStoreError::Kind::unknownMeeting));
}

TEST_F(MeetingArtifactStoreTest, WrittenManifestFormAndDates)
{
    auto manifest = create();
    manifest.playbackPath = QStringLiteral("audio/playback.m4a");
    ASSERT_TRUE(wait(store.writeManifest(manifest)));
    QFile file(store.manifestURL(manifest.meetingID));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_LT(text.indexOf("\"createdAt\""), text.indexOf("\"meetingID\""));
    EXPECT_LT(text.indexOf("\"meetingID\""), text.indexOf("\"playbackPath\""));
    EXPECT_LT(text.indexOf("\"playbackPath\""), text.indexOf("\"schemaVersion\""));
    EXPECT_TRUE(text.contains("\n"));
    EXPECT_TRUE(text.contains("\"2025-03-14T09:26:53.589Z\""));
    EXPECT_EQ(*wait(store.readManifest(manifest.meetingID)), manifest);

    // Escaped slashes read as well.
    QByteArray escaped = text;
    escaped.replace("audio/playback.m4a", "audio\\/playback.m4a");
    escaped.replace("\"2025-03-14T09:26:53.589Z\"", "\"2025-03-14T09:26:53Z\"");
    ASSERT_TRUE(writeRaw(store.manifestURL(manifest.meetingID), escaped));
    auto read = wait(store.readManifest(manifest.meetingID));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->playbackPath, QStringLiteral("audio/playback.m4a"));
    ASSERT_TRUE(wait(store.writeManifest(*read)));
    file.seek(0);
    QFile again(store.manifestURL(manifest.meetingID));
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_TRUE(again.readAll().contains("\"2025-03-14T09:26:53.000Z\""));

    escaped.replace("\"2025-03-14T09:26:53Z\"", "\"2025-03-14 09:26:53\"");
    ASSERT_TRUE(writeRaw(store.manifestURL(manifest.meetingID), escaped));
    EXPECT_EQ(wait(store.readManifest(manifest.meetingID)).error().localizedDescription(),
        QStringLiteral("Invalid ISO 8601 date."));
}

TEST_F(MeetingArtifactStoreTest, WritingTheManifestOfADeletedMeetingIsRefused)
{
    const auto manifest = create();
    ASSERT_TRUE(wait(store.deleteMeeting(manifest.meetingID)));
    EXPECT_FALSE(QFileInfo::exists(folderOf(manifest.meetingID)));
    EXPECT_TRUE(
        isKind(wait(store.writeManifest(manifest)).error(), MeetingArtifactStoreError::Kind::unknownMeeting));
    EXPECT_FALSE(QFileInfo::exists(folderOf(manifest.meetingID)));
    EXPECT_TRUE(wait(store.deleteMeeting(manifest.meetingID)));

    // Sub-folders are made again; the meeting folder itself only by createMeeting.
    const auto kept = create();
    ASSERT_TRUE(QDir(folderOf(kept.meetingID) + "/notes").removeRecursively());
    ASSERT_TRUE(wait(store.writeManifest(kept)));
    EXPECT_TRUE(QFileInfo(folderOf(kept.meetingID) + "/notes").isDir());

    // A meeting folder that is a link is removed as a link, never through it.
    const QString elsewhere = temp.path() + "/elsewhere";
    ASSERT_TRUE(writeRaw(elsewhere + "/keep.txt", "x"));
    const QUuid linked = QUuid::createUuid();
    ASSERT_TRUE(QFile::link(elsewhere, folderOf(linked)));
    EXPECT_TRUE(isInvalidPath(
        wait(store.deleteMeeting(linked)).error(), linked.toString(QUuid::WithoutBraces).toUpper()));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/keep.txt"));
}

TEST_F(MeetingArtifactStoreTest, ListingOrderAndSkippedEntries)
{
    const QUuid a("{00000000-0000-4000-8000-00000000000a}");
    const QUuid b("{00000000-0000-4000-8000-00000000000b}");
    const auto older = create(-1000);
    const auto tieB = create(0, b);
    const auto tieA = create(0, a);
    const auto newest = create(1000);
    // A linked sub-folder holding a valid manifest, a folder without manifest, a plain file.
    QDir().mkpath(temp.path() + "/linked");
    auto copy = newest;
    copy.meetingID = QUuid::createUuid();
    ASSERT_TRUE(writeRaw(temp.path() + "/linked/manifest.json", QJsonDocument(copy.toJson()).toJson()));
    ASSERT_TRUE(QFile::link(temp.path() + "/linked", store.meetingDirectory(copy.meetingID)));
    QDir().mkpath(root + "/EMPTY");
    ASSERT_TRUE(writeRaw(root + "/plain.txt", "x"));
    // A damaged and a future-format manifest are left out, not the whole list.
    ASSERT_TRUE(writeRaw(root + "/DAMAGED/manifest.json", "{not json"));
    ASSERT_TRUE(writeRaw(root + "/FUTURE/manifest.json", R"({"schemaVersion":9})"));

    QStringList reports;
    ErrorReporter::Destinations destinations;
    destinations.log = [&](const QString &message, LogLevel, LogCategory) { reports.append(message); };
    ErrorReporter::Redirection redirection(destinations);
    auto listed = wait(store.listManifests());
    ASSERT_TRUE(listed);
    EXPECT_EQ(*listed, (QList {newest, tieA, tieB, older}));
    EXPECT_EQ(reports.size(), 2);
    // Once per run and folder.
    EXPECT_EQ(wait(store.listManifests())->size(), 4);
    EXPECT_EQ(reports.size(), 2);
}

class MeetingRecoveryTest : public MeetingArtifactStoreTest {
protected:
    // A meeting left in recording by an earlier run: written without this store.
    MeetingArtifactManifest interrupted(QList<MeetingSourceStream> streams, bool started = true)
    {
        MeetingArtifactStore earlierRun {root};
        auto manifest = *wait(earlierRun.createMeeting(QUuid::createUuid(), std::nullopt, at(0)));
        if (started)
            manifest.startedAt = at(10);
        manifest.stoppedAt = at(99999);
        manifest.sourceStreams = streams;
        EXPECT_TRUE(wait(earlierRun.writeManifest(manifest)));
        return manifest;
    }
    static MeetingSourceStream mic(std::optional<qint64> duration = std::nullopt)
    {
        return {MeetingSourceTrack::microphone, "audio/mic.caf", 48000, 1, 0, duration};
    }
    static MeetingSourceStream system(std::optional<qint64> duration = std::nullopt)
    {
        return {MeetingSourceTrack::systemAudio, "audio/system.caf", 48000, 1, 5, duration};
    }
    QString audio(const MeetingArtifactManifest &m, const char *name)
    {
        return folderOf(m.meetingID) + "/audio/" + name;
    }
};

TEST_F(MeetingRecoveryTest, TemporaryTracksAreMovedMeasuredAndMarkedFailed)
{
    const auto manifest = interrupted(
        {mic(), system(), {MeetingSourceTrack::playback, "audio/playback.m4a", 48000, 2, 0, 999999}});
    writeTrack(audio(manifest, "mic.tmp.caf"), 48000, 48000LL * 615 / 10); // 61.5 s
    writeTrack(audio(manifest, "system.tmp.caf"), 48000, 2879976); // 59.9995 s

    auto recovered = wait(store.recoverInterruptedMeetings(std::nullopt));
    ASSERT_TRUE(recovered);
    EXPECT_EQ(*recovered, QList {manifest.meetingID});
    EXPECT_TRUE(QFileInfo::exists(audio(manifest, "mic.caf")));
    EXPECT_TRUE(QFileInfo::exists(audio(manifest, "system.caf")));
    EXPECT_FALSE(QFileInfo::exists(audio(manifest, "mic.tmp.caf")));

    const auto read = *wait(store.readManifest(manifest.meetingID));
    EXPECT_EQ(read.status, MeetingStatus::failed);
    EXPECT_EQ(read.failureCode, QStringLiteral("meeting_recording_recovered"));
    EXPECT_EQ(read.failureMessage,
        QStringLiteral(
            "Recovered from an interrupted meeting recording. Use Retry Transcript to process it."));
    EXPECT_EQ(read.sourceStreams.at(0).durationMs, 61500);
    EXPECT_EQ(read.sourceStreams.at(1).durationMs, 60000);
    EXPECT_EQ(read.sourceStreams.at(2), manifest.sourceStreams.at(2));
    EXPECT_EQ(read.durationMs, 61500);
    EXPECT_EQ(read.stoppedAt, at(10).addMSecs(61500));
    EXPECT_TRUE(wait(store.recoverInterruptedMeetings(std::nullopt))->isEmpty());
}

TEST_F(MeetingRecoveryTest, Cases)
{
    struct Case {
        const char *name;
        bool started;
        QList<const char *> files; // under audio/
        bool notAudio = false;
        std::optional<qint64> expectedDuration;
        std::optional<qint64> streamDuration = std::nullopt;
    };
    const Case cases[] = {
        {"no start time", false, {"mic.tmp.caf"}, false, 1000},
        {"final files already there", true, {"mic.caf"}, false, 1000},
        {"no audio at all", true, {}, false, std::nullopt},
        {"temporary file that is not audio", true, {"mic.tmp.caf"}, true, std::nullopt},
        {"not audio keeps the earlier duration", true, {"mic.tmp.caf"}, true, 250, 250},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto manifest = interrupted({mic(c.streamDuration)}, c.started);
        for (const char *name : c.files) {
            if (c.notAudio)
                ASSERT_TRUE(writeRaw(audio(manifest, name), "not audio"));
            else
                writeTrack(audio(manifest, name), 16000, 16000);
        }
        ASSERT_EQ(*wait(store.recoverInterruptedRecording(manifest)), true);
        const auto read = *wait(store.readManifest(manifest.meetingID));
        EXPECT_EQ(read.status, MeetingStatus::failed);
        EXPECT_EQ(read.durationMs, c.expectedDuration);
        EXPECT_EQ(read.sourceStreams.at(0).durationMs, c.expectedDuration);
        const std::optional<QDateTime> stopped
            = c.started ? std::optional(at(10).addMSecs(c.expectedDuration.value_or(0))) : std::nullopt;
        EXPECT_EQ(read.stoppedAt, stopped);
        EXPECT_EQ(QFileInfo::exists(audio(manifest, "mic.caf")), !c.files.isEmpty());
    }
}

TEST_F(MeetingRecoveryTest, LiveMeetingsAndOtherStatusesAreLeftAlone)
{
    const auto excluded = interrupted({mic()});
    writeTrack(audio(excluded, "mic.tmp.caf"), 16000, 16000);
    const auto live = create(0);
    auto liveWithStreams = live;
    liveWithStreams.sourceStreams = {mic()};
    ASSERT_TRUE(wait(store.writeManifest(liveWithStreams)));
    writeTrack(audio(live, "mic.tmp.caf"), 16000, 16000);
    auto ready = interrupted({mic()});
    ready.status = MeetingStatus::ready;
    ASSERT_TRUE(wait(store.writeManifest(ready)));

    EXPECT_TRUE(wait(store.recoverInterruptedMeetings(excluded.meetingID))->isEmpty());
    EXPECT_EQ(*wait(store.readManifest(live.meetingID)), liveWithStreams);
    EXPECT_TRUE(QFileInfo::exists(audio(live, "mic.tmp.caf")));
    EXPECT_EQ(*wait(store.readManifest(excluded.meetingID)), excluded);
    EXPECT_EQ(*wait(store.readManifest(ready.meetingID)), ready);

    // Once recording control is done with it, an unfinished live meeting is fair game.
    wait(store.endRecording(live.meetingID));
    EXPECT_EQ(*wait(store.recoverInterruptedMeetings(excluded.meetingID)), QList {live.meetingID});
}

TEST_F(MeetingRecoveryTest, AStreamOutsideTheFolderEndsTheRun)
{
    auto manifest
        = interrupted({{MeetingSourceTrack::microphone, "../escape.caf", 48000, 1, 0, std::nullopt}});
    auto result = wait(store.recoverInterruptedMeetings(std::nullopt));
    ASSERT_FALSE(result);
    EXPECT_TRUE(isInvalidPath(result.error(), "../escape.caf"));
    EXPECT_EQ(*wait(store.readManifest(manifest.meetingID)), manifest);
}

// A recorder killed outright: every frame it flushed comes back with the meeting.
TEST(MeetingRecoveryKill, FlushedFramesOfAKilledWriterAreRecovered)
{
    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/Meetings");
    MeetingArtifactManifest manifest;
    {
        MeetingArtifactStore earlierRun {root};
        manifest = *wait(earlierRun.createMeeting(QUuid::createUuid(), std::nullopt, at(0)));
        manifest.startedAt = at(0);
        manifest.sourceStreams
            = {{MeetingSourceTrack::microphone, "audio/mic.caf", 48000, 1, 0, std::nullopt}};
        ASSERT_TRUE(wait(earlierRun.writeManifest(manifest)));
    }
    const QString folder = root + "/" + manifest.meetingID.toString(QUuid::WithoutBraces).toUpper();
    const QString temporary = folder + "/audio/mic.tmp.caf";
    constexpr qint64 chunk = 4800;
    constexpr int flushedChunks = 10;

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[0]);
        auto file = AudioFile::createForWriting(temporary, {AudioFileContainer::caf, 48000, 1});
        if (!file)
            ::_exit(2);
        std::vector<float> samples(chunk, 0.25f);
        for (int i = 0;; ++i) {
            if (!file->writeFrames(samples.data(), chunk) || !file->sync())
                ::_exit(3);
            const char tick = 1;
            if (i < flushedChunks && ::write(pipeEnds[1], &tick, 1) != 1)
                ::_exit(4);
            if (i + 1 == flushedChunks)
                ::pause();
        }
    }
    ::close(pipeEnds[1]);
    int ticks = 0;
    char tick = 0;
    while (ticks < flushedChunks && ::read(pipeEnds[0], &tick, 1) == 1)
        ++ticks;
    ::close(pipeEnds[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_EQ(ticks, flushedChunks);
    ASSERT_TRUE(WIFSIGNALED(status));

    MeetingArtifactStore store {root};
    EXPECT_EQ(*wait(store.recoverInterruptedMeetings(std::nullopt)), QList {manifest.meetingID});
    const auto read = *wait(store.readManifest(manifest.meetingID));
    EXPECT_EQ(read.status, MeetingStatus::failed);
    EXPECT_EQ(read.sourceStreams.at(0).durationMs, chunk * flushedChunks * 1000 / 48000);
    auto file = AudioFile::openForReading(folder + "/audio/mic.caf");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->length(), chunk * flushedChunks);
}

TEST(MeetingRecoveryRules, TemporaryNamesAndMeasurement)
{
    EXPECT_EQ(MeetingArtifactStore::temporaryURL("/m/audio/mic.caf"), QStringLiteral("/m/audio/mic.tmp.caf"));
    EXPECT_EQ(MeetingArtifactStore::temporaryURL("/m/audio/a.b.caf"), QStringLiteral("/m/audio/a.b.tmp.caf"));
    EXPECT_EQ(MeetingArtifactStore::temporaryURL("/m/audio/track"), QStringLiteral("/m/audio/track.tmp"));
    EXPECT_EQ(MeetingArtifactStore::measuredDurationMs("/nonexistent/x.caf"), std::nullopt);
}

} // namespace
} // namespace murmelo
