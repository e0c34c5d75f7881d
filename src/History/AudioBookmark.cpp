#include "History/AudioBookmark.h"

#include <QFileInfo>
#include <QStringDecoder>

namespace murmelo {

QByteArray AudioBookmark::create(const QString &absolutePath)
{
    return absolutePath.toUtf8();
}

tl::expected<AudioBookmark::Resolution, StoreError> AudioBookmark::resolve(const QByteArray &bookmark)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString path = decoder.decode(bookmark);
    if (decoder.hasError() || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return tl::unexpected(
            StoreError::history(2, QStringLiteral("The audio bookmark does not name a file")));
    Resolution resolution;
    resolution.path = path;
    resolution.isStale = !QFileInfo::exists(path);
    return resolution;
}

} // namespace murmelo
