#include "Services/Audio/Capture/AudioFile.h"
#include "Services/Meetings/MeetingArtifactStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <vector>

#include <unistd.h>

using namespace murmelo;

namespace {

template <typename T> T wait(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

MeetingArtifactManifest stoppedManifest(MeetingArtifactManifest manifest)
{
    manifest.startedAt = manifest.createdAt;
    manifest.stoppedAt = manifest.createdAt.addSecs(3600);
    manifest.durationMs = 3600000;
    manifest.status = MeetingStatus::ready;
    manifest.sourceStreams = {{MeetingSourceTrack::microphone, "audio/mic.caf", 48000, 1, 0, 3600000},
        {MeetingSourceTrack::systemAudio, "audio/system.caf", 48000, 2, 12, 3599990}};
    manifest.wordsPath = QStringLiteral("transcript/words.json");
    manifest.timingsPath = QStringLiteral("diagnostics/timings.json");
    return manifest;
}

void BM_MeetingListManifests(benchmark::State &state)
{
    QTemporaryDir temp;
    MeetingArtifactStore store(temp.path() + QStringLiteral("/Meetings"));
    const QDateTime base = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < state.range(0); ++i) {
        auto manifest
            = wait(store.createMeeting(QUuid::createUuid(), QStringLiteral("Meeting"), base.addSecs(i)));
        wait(store.writeManifest(stoppedManifest(*manifest)));
    }
    for (auto _ : state) {
        auto listed = wait(store.listManifests());
        if (!listed || listed->size() != state.range(0))
            state.SkipWithError("listing failed");
    }
}
BENCHMARK(BM_MeetingListManifests)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_MeetingWriteManifest(benchmark::State &state)
{
    QTemporaryDir temp;
    MeetingArtifactStore store(temp.path() + QStringLiteral("/Meetings"));
    auto manifest = stoppedManifest(
        *wait(store.createMeeting(QUuid::createUuid(), std::nullopt, QDateTime::currentDateTimeUtc())));
    for (auto _ : state) {
        if (!wait(store.writeManifest(manifest)))
            state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_MeetingWriteManifest)->Unit(benchmark::kMillisecond);

// The store is busy with one recovery for as long as this takes: a 5 GB temporary
// track (sparse, so the disk is spared) is brought into place and measured.
void BM_MeetingRecoverLargeTrack(benchmark::State &state)
{
    QTemporaryDir temp;
    const QString root = temp.path() + QStringLiteral("/Meetings");
    MeetingArtifactStore store(root);
    for (auto _ : state) {
        state.PauseTiming();
        MeetingArtifactManifest manifest;
        {
            MeetingArtifactStore earlierRun(root);
            manifest = *wait(
                earlierRun.createMeeting(QUuid::createUuid(), std::nullopt, QDateTime::currentDateTimeUtc()));
            manifest.startedAt = manifest.createdAt;
            manifest.sourceStreams
                = {{MeetingSourceTrack::microphone, "audio/mic.caf", 48000, 1, 0, std::nullopt}};
            wait(earlierRun.writeManifest(manifest));
        }
        const QString temporary
            = store.meetingDirectory(manifest.meetingID) + QStringLiteral("/audio/mic.tmp.caf");
        {
            auto file = AudioFile::createForWriting(temporary, {AudioFileContainer::caf, 48000, 1});
            std::vector<float> second(48000, 0.0f);
            (void)file->writeFrames(second.data(), qint64(second.size()));
            (void)file->close();
        }
        if (::truncate(QFile::encodeName(temporary).constData(), 5LL * 1000 * 1000 * 1000) != 0)
            state.SkipWithError("cannot extend the track");
        state.ResumeTiming();
        auto recovered = wait(store.recoverInterruptedRecording(manifest));
        if (!recovered || !*recovered)
            state.SkipWithError("recovery failed");
    }
}
BENCHMARK(BM_MeetingRecoverLargeTrack)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
