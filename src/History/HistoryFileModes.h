#pragma once

#include <QString>

namespace murmelo {

// The history holds what the user dictated: its database, the database's companions,
// its backups and their folders are readable by the owner only.
class HistoryFileModes {
public:
    // Creates an empty file with owner-only access when nothing exists at the path,
    // so that SQLite (which gives its companion files the database file's mode)
    // never creates any of them readable by others.
    static void createPrivateFileIfMissing(const QString &path);
    // Narrows an existing file or folder to owner-only access; true when it now has it.
    static bool restrictFile(const QString &path);
    static bool restrictFolder(const QString &path);
    // Creates the folder (and missing parents) with owner-only access; fails when
    // something already exists at the path.
    static bool createPrivateFolder(const QString &path);
};

} // namespace murmelo
