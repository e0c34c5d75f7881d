#pragma once

#include "Services/Meetings/MeetingArtifactFailure.h"

#include <QString>

namespace murmelo {

// The path rules that keep every read, write and handed-out location of the store
// inside its meeting's folder, against crafted relative paths and symbolic links.
// Checks then acts: a link swapped in between is outside what these guard against
// (the folder is the user's own).
namespace MeetingArtifactPaths {

// "." and ".." removed, no doubled or trailing "/".
QString standardise(const QString &path);
// Links resolved (realpath) in the longest part of the path that exists, the rest
// appended: a path that does not exist yet resolves through its existing folders.
QString resolveLinks(const QString &path);
// Exists, links followed (a link whose destination is missing counts as absent).
bool exists(const QString &path);
bool isSymbolicLink(const QString &path);
bool isDirectory(const QString &path);

// `path` is `folder` or under it; the "/" keeps a sibling whose name begins with the
// folder's name out.
MeetingArtifactResult<void> ensureInside(
    const QString &path, const QString &folder, const QString &reportedPath);
// Lexical: no empty path, no leading "/", no "." or ".." component; the joined path
// lies strictly under the meeting folder. Returns it, links not resolved.
MeetingArtifactResult<QString> resolveRelativePath(const QString &relativePath, const QString &meetingFolder);
MeetingArtifactResult<void> validateResolvedLocation(const QString &path, const QString &folder);
MeetingArtifactResult<void> validateResolvedParent(const QString &path, const QString &folder);
// Walks up from the parent to the first folder that exists (stopping at the meeting
// folder) and checks that one, so no folder is created through a link.
MeetingArtifactResult<void> validateNearestExistingAncestor(const QString &path, const QString &folder);

// Creates the folder and any missing folders above it, owner-only.
MeetingArtifactResult<void> makeDirectories(const QString &path);

} // namespace MeetingArtifactPaths

} // namespace murmelo
