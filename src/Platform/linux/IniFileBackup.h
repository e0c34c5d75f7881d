#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace murmelo {

// Keeps a copy of a hand-edited settings file before QSettings rewrites it. QSettings
// drops or changes what it cannot read as written (bytes that are not UTF-8, control
// characters, lines without "=", comments, a broken section header, a stray quote in a
// value) and writes only what it kept, so the first save after such a read loses the
// rest for good. A file QSettings wrote itself reads cleanly, so the copy is made once.
//
// The files that need a copy are remembered for the whole process, because every
// handle on one file shares QSettings' cache and any of them may write first.
class IniFileBackup {
public:
    // Whether QSettings keeps everything the file holds when it reads and rewrites it.
    static bool readsCleanly(const QByteArray &contents);
    // Whether QSettings reads one value's text without dropping any of it.
    static bool readsBackAsWritten(QStringView value);

    // Reads the file as it is now and, when it does not read cleanly, marks it as
    // needing a copy before its next rewrite.
    static void examine(const QString &filePath);
    // Makes the copy a marked file needs: "<name>.ini.bak", or "<name>.ini.bak.<n>" when
    // an earlier copy with other contents is in the way. True when nothing more is
    // needed before the file may be rewritten; false when the copy could not be made.
    static bool ensureCopied(const QString &filePath);
    // The copy's name for the first free slot (for tests and messages).
    static QString copyPath(const QString &filePath, int number = 1);
};

} // namespace murmelo
