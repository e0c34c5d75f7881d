#include "Platform/linux/IniFileBackup.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <QStringTokenizer>

#include <unistd.h>

namespace murmelo {

namespace {

struct PendingCopies {
    QMutex mutex;
    QSet<QString> files;
};

PendingCopies &pendingCopies()
{
    static PendingCopies pending;
    return pending;
}

QString normalized(const QString &filePath)
{
    return QFileInfo(filePath).absoluteFilePath();
}

// Only a regular file is read: a FIFO or device in its place would block or never end.
std::optional<QByteArray> readRegularFile(const QString &filePath)
{
    if (!QFileInfo(filePath).isFile())
        return std::nullopt;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool writeNewFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    if (!file.open(
            QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    const bool written
        = file.write(contents) == contents.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written)
        file.remove();
    return written;
}

} // namespace

bool IniFileBackup::readsCleanly(const QByteArray &contents)
{
    QByteArrayView bytes(contents);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        for (const QChar c : line) {
            if (c.unicode() < 0x20 && c != u'\t')
                return false;
        }
        if (line.startsWith(u'[')) {
            if (!line.endsWith(u']'))
                return false;
            continue;
        }
        // QSettings drops comments and lines without a key on its next write.
        const qsizetype separator = line.indexOf(u'=');
        if (line.startsWith(u';') || line.startsWith(u'#') || separator < 0)
            return false;
        if (!readsBackAsWritten(line.sliced(separator + 1).trimmed()))
            return false;
    }
    return true;
}

bool IniFileBackup::readsBackAsWritten(QStringView value)
{
    // QSettings' own form: comma-separated parts, each either bare text or one quoted
    // string, with every quote inside escaped. A quote anywhere else is dropped when
    // QSettings reads the value, and so is anything after a closing quote.
    enum class Part { start, bare, quoted, closed };
    Part part = Part::start;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\') {
            ++i;
            if (part == Part::start)
                part = Part::bare;
            if (part == Part::closed)
                return false;
            continue;
        }
        switch (part) {
        case Part::start:
            if (c == u'"')
                part = Part::quoted;
            else if (c != u',' && !c.isSpace())
                part = Part::bare;
            break;
        case Part::bare:
            if (c == u'"')
                return false;
            if (c == u',')
                part = Part::start;
            break;
        case Part::quoted:
            if (c == u'"')
                part = Part::closed;
            break;
        case Part::closed:
            if (c == u',')
                part = Part::start;
            else if (!c.isSpace())
                return false;
            break;
        }
    }
    return part != Part::quoted;
}

void IniFileBackup::examine(const QString &filePath)
{
    const auto contents = readRegularFile(filePath);
    if (!contents || readsCleanly(*contents))
        return;
    PendingCopies &pending = pendingCopies();
    const QMutexLocker locker(&pending.mutex);
    pending.files.insert(normalized(filePath));
}

bool IniFileBackup::ensureCopied(const QString &filePath)
{
    PendingCopies &pending = pendingCopies();
    const QMutexLocker locker(&pending.mutex);
    const QString path = normalized(filePath);
    if (!pending.files.contains(path))
        return true;
    const auto contents = readRegularFile(path);
    if (!contents) {
        // Gone or replaced by something that is not a file: nothing left to keep.
        pending.files.remove(path);
        return true;
    }
    for (int number = 1; number <= 1000; ++number) {
        const QString copy = copyPath(path, number);
        if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink()) {
            if (readRegularFile(copy) == contents) {
                pending.files.remove(path);
                return true;
            }
            continue;
        }
        if (!writeNewFile(copy, *contents))
            return false;
        pending.files.remove(path);
        return true;
    }
    return false;
}

QString IniFileBackup::copyPath(const QString &filePath, int number)
{
    const QString first = filePath + QStringLiteral(".bak");
    return number <= 1 ? first : first + QLatin1Char('.') + QString::number(number);
}

} // namespace murmelo
