#include "Services/Meetings/MeetingRecordingRecovery.h"

#include "Services/Audio/Capture/AudioFile.h"
#include "Services/Meetings/MeetingArtifactFiles.h"
#include "Services/Meetings/MeetingArtifactPaths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace murmelo::MeetingRecordingRecovery {

namespace paths = MeetingArtifactPaths;

namespace {

// The temporary track becomes the final one by a rename: atomic, instant whatever
// the track's size, and no second copy on disk. NOREPLACE keeps a final file that
// appeared meanwhile.
MeetingArtifactResult<void> moveIntoPlace(const QString &temporary, const QString &final)
{
    if (::renameat2(AT_FDCWD, QFile::encodeName(temporary).constData(), AT_FDCWD,
            QFile::encodeName(final).constData(), RENAME_NOREPLACE)
        != 0)
        return tl::unexpected(MeetingFileError::fromErrno(QStringLiteral("rename"), temporary, errno));
    // The rename itself must survive the next crash.
    const int folder
        = ::open(QFile::encodeName(QFileInfo(final).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return {};
}

struct RecoveredStream {
    MeetingSourceStream stream;
    std::optional<qint64> duration;
};

MeetingArtifactResult<RecoveredStream> recoverStream(const MeetingSourceStream &stream, const QString &folder)
{
    auto final = paths::resolveRelativePath(stream.relativePath, folder);
    if (!final)
        return tl::unexpected(final.error());
    if (auto inside = paths::validateResolvedParent(*final, folder); !inside)
        return tl::unexpected(inside.error());
    const QString temporary = temporaryURL(*final);
    if (!paths::exists(*final) && paths::exists(temporary)) {
        if (auto inside = paths::validateResolvedLocation(temporary, folder); !inside)
            return tl::unexpected(inside.error());
        if (auto moved = moveIntoPlace(temporary, *final); !moved)
            return tl::unexpected(moved.error());
    }
    RecoveredStream recovered {stream, measuredDurationMs(*final)};
    if (!recovered.duration)
        recovered.duration = stream.durationMs;
    recovered.stream.durationMs = recovered.duration;
    return recovered;
}

} // namespace

MeetingArtifactResult<QList<QUuid>> recoverInterruptedMeetings(
    MeetingArtifactFiles &files, const std::optional<QUuid> &excluding)
{
    auto manifests = files.listManifests();
    if (!manifests)
        return tl::unexpected(manifests.error());
    QList<QUuid> recovered;
    for (const MeetingArtifactManifest &manifest : *manifests) {
        if (manifest.status != MeetingStatus::recording || manifest.meetingID == excluding)
            continue;
        auto rewritten = recoverInterruptedRecording(files, manifest);
        if (!rewritten)
            return tl::unexpected(rewritten.error());
        if (*rewritten)
            recovered.append(manifest.meetingID);
    }
    return recovered;
}

MeetingArtifactResult<bool> recoverInterruptedRecording(
    MeetingArtifactFiles &files, const MeetingArtifactManifest &manifest)
{
    // The caller's exclusion is set only once both sources run; the live set covers
    // the start and the stop as well.
    if (manifest.status != MeetingStatus::recording || files.isRecordedInThisProcess(manifest.meetingID))
        return false;
    const QString folder = files.meetingDirectory(manifest.meetingID);
    QList<MeetingSourceStream> streams;
    qint64 longest = 0;
    for (const MeetingSourceStream &stream : manifest.sourceStreams) {
        if (stream.track == MeetingSourceTrack::playback) {
            streams.append(stream);
            continue;
        }
        auto recovered = recoverStream(stream, folder);
        if (!recovered)
            return tl::unexpected(recovered.error());
        if (recovered->duration)
            longest = std::max(longest, *recovered->duration);
        streams.append(recovered->stream);
    }
    // Even without a temporary file to move (a crash after the tracks were moved
    // but before the manifest was written, or before any audio), a meeting left in
    // recording by an earlier run would otherwise stay recording for ever.
    MeetingArtifactManifest updated = manifest;
    updated.status = MeetingStatus::failed;
    updated.stoppedAt
        = manifest.startedAt ? std::optional(manifest.startedAt->addMSecs(longest)) : std::nullopt;
    updated.durationMs = longest >= 1 ? std::optional(longest) : std::nullopt;
    updated.sourceStreams = streams;
    updated.failureCode = failureCode;
    updated.failureMessage = failureMessage;
    if (auto written = files.writeManifest(updated); !written)
        return tl::unexpected(written.error());
    return true;
}

std::optional<qint64> measuredDurationMs(const QString &path)
{
    if (!paths::exists(path))
        return std::nullopt;
    auto file = AudioFile::openForReading(path);
    if (!file)
        return std::nullopt;
    const double rate = file->sampleRate();
    if (!(rate > 0))
        return std::nullopt;
    const qint64 frames = file->length();
    if (rate == std::floor(rate)) {
        // Exact for whole rates: (2·frames·1000 + rate) / (2·rate), halves up.
        const qint64 whole = qint64(rate);
        return (frames * 2000 + whole) / (2 * whole);
    }
    return std::llround(double(frames) * 1000.0 / rate);
}

QString temporaryURL(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString folder = info.path();
    if (dot <= 0)
        return folder + QLatin1Char('/') + name + QStringLiteral(".tmp");
    return folder + QLatin1Char('/') + name.left(dot) + QStringLiteral(".tmp") + name.mid(dot);
}

} // namespace murmelo::MeetingRecordingRecovery
