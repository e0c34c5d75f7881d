#include "Services/Meetings/MeetingArtifactFiles.h"

#include "Services/Analytics/ErrorReporting/ErrorReporter.h"
#include "Services/Meetings/MeetingArtifactPaths.h"
#include "Services/Meetings/MeetingJson.h"
#include "Support/AtomicFile.h"
#include "Support/RegularFile.h"

#include <QDir>
#include <QJsonArray>

#include <algorithm>
#include <array>

#include <unistd.h>

namespace murmelo {

namespace paths = MeetingArtifactPaths;

namespace {

// Words of a multi-hour meeting stay far below this; anything larger is not ours.
constexpr qint64 maximumArtifactBytes = 256LL * 1024 * 1024;

const QString manifestName = QStringLiteral("manifest.json");
constexpr std::array subfolders {"audio", "transcript", "notes", "diagnostics"};

MeetingFileError readError(const QString &path, const RegularFile::OpenError &error)
{
    switch (error.kind) {
    case RegularFile::OpenError::Kind::system:
        return MeetingFileError::fromErrno(QStringLiteral("read"), path, error.error);
    case RegularFile::OpenError::Kind::tooLarge:
        return MeetingFileError::fromErrno(QStringLiteral("read"), path, EFBIG);
    case RegularFile::OpenError::Kind::notRegularFile:
    case RegularFile::OpenError::Kind::symbolicLink:
        break;
    }
    return {QStringLiteral("read"), path, 0,
        QStringLiteral("Could not read \"%1\": it is not a regular file.").arg(path)};
}

MeetingArtifactResult<QByteArray> readFile(const QString &path)
{
    auto data = RegularFile::readAll(path, maximumArtifactBytes, RegularFile::Links::follow);
    if (!data)
        return tl::unexpected(readError(path, data.error()));
    return *data;
}

DecodingError invalidJson(const QString &detail)
{
    return {DecodingErrorKind::dataCorrupted, QStringLiteral("The given data was not valid JSON."), detail};
}

MeetingArtifactResult<QJsonDocument> parseDocument(const QByteArray &data)
{
    QJsonParseError error {};
    QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return tl::unexpected(invalidJson(error.errorString()));
    return document;
}

MeetingArtifactResult<QJsonObject> objectOf(const QJsonDocument &document)
{
    if (!document.isObject())
        return tl::unexpected(DecodingError {
            DecodingErrorKind::typeMismatch, QStringLiteral("Expected to decode an object."), {}});
    return document.object();
}

MeetingArtifactResult<QJsonArray> arrayOf(const QJsonDocument &document)
{
    if (!document.isArray())
        return tl::unexpected(DecodingError {
            DecodingErrorKind::typeMismatch, QStringLiteral("Expected to decode an array."), {}});
    return document.array();
}

QByteArray encode(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray encode(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

template <typename T> MeetingArtifactResult<T> lift(Result<T, DecodingErrorKind> decoded)
{
    if (!decoded)
        return tl::unexpected(decoded.error());
    return std::move(*decoded);
}

} // namespace

MeetingArtifactFiles::MeetingArtifactFiles(const QString &rootDirectory)
    : m_root(paths::resolveLinks(rootDirectory))
{
}

QString MeetingArtifactFiles::meetingDirectory(const QUuid &meetingID) const
{
    return m_root + QLatin1Char('/') + meetingjson::encodeUuid(meetingID);
}

QString MeetingArtifactFiles::manifestURL(const QUuid &meetingID) const
{
    return meetingDirectory(meetingID) + QLatin1Char('/') + manifestName;
}

MeetingArtifactResult<MeetingArtifactManifest> MeetingArtifactFiles::readManifestAt(
    const QString &manifestPath, const QString &folder)
{
    if (auto inside = paths::validateResolvedLocation(manifestPath, folder); !inside)
        return tl::unexpected(inside.error());
    auto data = readFile(manifestPath);
    if (!data)
        return tl::unexpected(data.error());
    auto document = parseDocument(*data);
    if (!document)
        return tl::unexpected(document.error());
    auto object = objectOf(*document);
    if (!object)
        return tl::unexpected(object.error());
    return lift(MeetingArtifactManifest::fromJson(*object));
}

MeetingArtifactResult<QList<MeetingArtifactManifest>> MeetingArtifactFiles::listManifests()
{
    QList<MeetingArtifactManifest> manifests;
    if (!paths::exists(m_root))
        return manifests;
    if (auto inside = paths::validateResolvedLocation(m_root, m_root); !inside)
        return tl::unexpected(inside.error());
    QDir root(m_root);
    const QStringList entries
        = root.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (entries.isEmpty() && !root.isReadable())
        return tl::unexpected(MeetingFileError::fromErrno(QStringLiteral("list"), m_root, EACCES));
    for (const QString &name : entries) {
        const QString folder = m_root + QLatin1Char('/') + name;
        if (paths::isSymbolicLink(folder) || !paths::isDirectory(folder))
            continue;
        const QString manifestPath = folder + QLatin1Char('/') + manifestName;
        if (!paths::exists(manifestPath) && !paths::isSymbolicLink(manifestPath))
            continue;
        auto manifest = readManifestAt(manifestPath, folder);
        if (!manifest) {
            // One damaged or newer manifest must not hide every other meeting.
            reportUnreadable(name, manifest.error());
            continue;
        }
        manifests.append(std::move(*manifest));
    }
    std::sort(manifests.begin(), manifests.end(), [](const auto &a, const auto &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return meetingjson::encodeUuid(a.meetingID) < meetingjson::encodeUuid(b.meetingID);
    });
    return manifests;
}

void MeetingArtifactFiles::reportUnreadable(const QString &folderName, const MeetingArtifactFailure &failure)
{
    if (m_reportedFolders.contains(folderName))
        return;
    m_reportedFolders.insert(folderName);
    TrackedErrorArgs args;
    args.code = QStringLiteral("meeting_manifest_unreadable");
    args.message
        = QStringLiteral("A meeting's manifest could not be read; the meeting is left out of the list.");
    args.operation = QStringLiteral("listManifests");
    args.surface = QStringLiteral("meetings");
    args.severity = TrackedError::Severity::warning;
    args.underlyingErrorDescription = failure.localizedDescription();
    args.extraProperties.insert(QStringLiteral("meeting_folder"), folderName);
    ErrorReporter::report(TrackedError::make(QStringLiteral("meeting"), LogCategory::app, args));
}

MeetingArtifactResult<void> MeetingArtifactFiles::createMeetingDirectories(const QUuid &meetingID)
{
    const QString folder = meetingDirectory(meetingID);
    for (const char *subfolder : subfolders) {
        if (auto made = paths::makeDirectories(folder + QLatin1Char('/') + QLatin1String(subfolder)); !made)
            return made;
    }
    return {};
}

MeetingArtifactResult<MeetingArtifactManifest> MeetingArtifactFiles::createMeeting(
    const QUuid &meetingID, const std::optional<QString> &title, const QDateTime &createdAt)
{
    const QString folder = meetingDirectory(meetingID);
    if (paths::exists(folder) || paths::isSymbolicLink(folder))
        return tl::unexpected(MeetingArtifactStoreError::meetingAlreadyExists(meetingID));
    if (auto made = createMeetingDirectories(meetingID); !made)
        return tl::unexpected(made.error());
    const auto manifest = MeetingArtifactManifest::initial(meetingID, title, createdAt);
    if (auto written = writeManifest(manifest); !written)
        return tl::unexpected(written.error());
    m_liveMeetings.insert(meetingID);
    return manifest;
}

MeetingArtifactResult<void> MeetingArtifactFiles::deleteMeeting(const QUuid &meetingID)
{
    const QString folder = meetingDirectory(meetingID);
    m_liveMeetings.remove(meetingID);
    const bool isLink = paths::isSymbolicLink(folder);
    if (!paths::exists(folder) && !isLink)
        return {};
    if (auto inside
        = paths::ensureInside(paths::resolveLinks(folder), m_root, meetingjson::encodeUuid(meetingID));
        !inside)
        return inside;
    // A link is removed itself: removing through it would empty another folder.
    if (isLink) {
        if (::unlink(QFile::encodeName(folder).constData()) != 0)
            return tl::unexpected(MeetingFileError::fromErrno(QStringLiteral("remove"), folder, errno));
        return {};
    }
    if (!QDir(folder).removeRecursively())
        return tl::unexpected(MeetingFileError::fromErrno(QStringLiteral("remove"), folder, EIO));
    return {};
}

MeetingArtifactResult<MeetingArtifactManifest> MeetingArtifactFiles::readManifest(const QUuid &meetingID)
{
    return readManifestAt(manifestURL(meetingID), meetingDirectory(meetingID));
}

MeetingArtifactResult<void> MeetingArtifactFiles::writeManifest(const MeetingArtifactManifest &manifest)
{
    const QByteArray data = encode(manifest.toJson());
    const QString folder = meetingDirectory(manifest.meetingID);
    const QString target = manifestURL(manifest.meetingID);
    if (auto inside = paths::validateNearestExistingAncestor(target, folder); !inside)
        return inside;
    // A late write for a meeting the user deleted must not bring it back without audio.
    if (!paths::isDirectory(folder))
        return tl::unexpected(MeetingArtifactStoreError::unknownMeeting(manifest.meetingID));
    if (auto made = createMeetingDirectories(manifest.meetingID); !made)
        return made;
    return writeAtomically(data, target, folder);
}

MeetingArtifactResult<void> MeetingArtifactFiles::writeAtomically(
    const QByteArray &data, const QString &target, const QString &folder)
{
    if (auto inside = paths::validateNearestExistingAncestor(target, folder); !inside)
        return inside;
    const QString parent = QFileInfo(target).path();
    if (auto made = paths::makeDirectories(parent); !made)
        return made;
    if (auto inside = paths::validateResolvedParent(target, folder); !inside)
        return inside;
    if (auto written = writeFileAtomically(target, data); !written)
        return tl::unexpected(MeetingFileError {QStringLiteral("write"), target, 0, written.error().message});
    return {};
}

MeetingArtifactResult<void> MeetingArtifactFiles::requireMeeting(const QUuid &meetingID)
{
    const QString manifest = manifestURL(meetingID);
    if (auto inside = paths::validateResolvedLocation(manifest, meetingDirectory(meetingID)); !inside)
        return inside;
    if (!paths::exists(manifest))
        return tl::unexpected(MeetingArtifactStoreError::unknownMeeting(meetingID));
    return {};
}

MeetingArtifactResult<QString> MeetingArtifactFiles::writeFixed(
    const QByteArray &data, const QString &relativePath, const QUuid &meetingID)
{
    const QString folder = meetingDirectory(meetingID);
    auto target = paths::resolveRelativePath(relativePath, folder);
    if (!target)
        return tl::unexpected(target.error());
    if (auto written = writeAtomically(data, *target, folder); !written)
        return tl::unexpected(written.error());
    return relativePath;
}

MeetingArtifactResult<QString> MeetingArtifactFiles::writeWords(
    const QList<MeetingTranscriptWord> &words, const QUuid &meetingID)
{
    if (auto required = requireMeeting(meetingID); !required)
        return tl::unexpected(required.error());
    return writeFixed(
        encode(meetingjson::encodeArray(words)), QStringLiteral("transcript/words.json"), meetingID);
}

MeetingArtifactResult<QString> MeetingArtifactFiles::writeSpeakerHints(
    const QList<MeetingSpeakerHint> &hints, const QUuid &meetingID)
{
    if (auto required = requireMeeting(meetingID); !required)
        return tl::unexpected(required.error());
    QJsonArray array;
    for (const MeetingSpeakerHint &hint : hints) {
        auto object = hint.toJson();
        if (!object)
            return tl::unexpected(object.error());
        array.append(*object);
    }
    return writeFixed(encode(array), QStringLiteral("transcript/speaker-hints.json"), meetingID);
}

MeetingArtifactResult<QString> MeetingArtifactFiles::writeTimings(
    const MeetingDiagnosticsTimings &timings, const QUuid &meetingID)
{
    if (auto required = requireMeeting(meetingID); !required)
        return tl::unexpected(required.error());
    return writeFixed(encode(timings.toJson()), QStringLiteral("diagnostics/timings.json"), meetingID);
}

MeetingArtifactResult<QString> MeetingArtifactFiles::writeData(
    const QByteArray &data, const QString &relativePath, const QUuid &meetingID)
{
    if (auto required = requireMeeting(meetingID); !required)
        return tl::unexpected(required.error());
    return writeFixed(data, relativePath, meetingID);
}

MeetingArtifactResult<QString> MeetingArtifactFiles::artifactURL(
    const QString &relativePath, const QUuid &meetingID)
{
    const QString folder = meetingDirectory(meetingID);
    auto path = paths::resolveRelativePath(relativePath, folder);
    if (!path)
        return path;
    if (auto inside = paths::validateResolvedLocation(*path, folder); !inside)
        return tl::unexpected(inside.error());
    return path;
}

MeetingArtifactResult<QJsonDocument> MeetingArtifactFiles::readDocument(
    const QString &relativePath, const QUuid &meetingID)
{
    auto path = artifactURL(relativePath, meetingID);
    if (!path)
        return tl::unexpected(path.error());
    auto data = readFile(*path);
    if (!data)
        return tl::unexpected(data.error());
    return parseDocument(*data);
}

MeetingArtifactResult<QList<MeetingTranscriptWord>> MeetingArtifactFiles::readWords(
    const QString &relativePath, const QUuid &meetingID)
{
    auto array = readDocument(relativePath, meetingID).and_then(arrayOf);
    if (!array)
        return tl::unexpected(array.error());
    return lift(meetingjson::decodeArray<MeetingTranscriptWord>(*array, &MeetingTranscriptWord::fromJson));
}

MeetingArtifactResult<QList<MeetingSpeakerHint>> MeetingArtifactFiles::readSpeakerHints(
    const QString &relativePath, const QUuid &meetingID)
{
    auto array = readDocument(relativePath, meetingID).and_then(arrayOf);
    if (!array)
        return tl::unexpected(array.error());
    return lift(meetingjson::decodeArray<MeetingSpeakerHint>(*array, &MeetingSpeakerHint::fromJson));
}

MeetingArtifactResult<MeetingDiagnosticsTimings> MeetingArtifactFiles::readTimings(
    const QString &relativePath, const QUuid &meetingID)
{
    auto object = readDocument(relativePath, meetingID).and_then(objectOf);
    if (!object)
        return tl::unexpected(object.error());
    return lift(MeetingDiagnosticsTimings::fromJson(*object));
}

MeetingArtifactResult<QString> MeetingArtifactFiles::readText(
    const QString &relativePath, const QUuid &meetingID)
{
    auto path = artifactURL(relativePath, meetingID);
    if (!path)
        return path;
    auto data = readFile(*path);
    if (!data)
        return tl::unexpected(data.error());
    // Invalid sequences become U+FFFD: text never fails on its content.
    return QString::fromUtf8(*data);
}

MeetingArtifactResult<QString> MeetingArtifactFiles::audioArtifactURL(
    const QString &fileName, const QUuid &meetingID)
{
    if (auto required = requireMeeting(meetingID); !required)
        return tl::unexpected(required.error());
    static const QSet<QString> allowed {
        QStringLiteral("mic.caf"), QStringLiteral("system.caf"), QStringLiteral("playback.m4a")};
    if (!allowed.contains(fileName) || fileName.contains(QLatin1Char('/')))
        return tl::unexpected(MeetingArtifactStoreError::invalidRelativePath(fileName));
    const QString folder = meetingDirectory(meetingID);
    auto path = paths::resolveRelativePath(QStringLiteral("audio/") + fileName, folder);
    if (!path)
        return path;
    if (auto inside = paths::validateNearestExistingAncestor(*path, folder); !inside)
        return tl::unexpected(inside.error());
    if (auto made = paths::makeDirectories(folder + QStringLiteral("/audio")); !made)
        return tl::unexpected(made.error());
    if (auto inside = paths::validateResolvedParent(*path, folder); !inside)
        return tl::unexpected(inside.error());
    return path;
}

} // namespace murmelo
