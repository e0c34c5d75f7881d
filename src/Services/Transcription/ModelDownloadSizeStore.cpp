#include "Services/Transcription/ModelDownloadSizeStore.h"

#include "Support/AppPaths.h"
#include "Support/EnumStrings.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocale>

#include <cmath>

namespace murmelo {

ModelDownloadSizeStore &ModelDownloadSizeStore::shared()
{
    static ModelDownloadSizeStore store;
    return store;
}

ModelDownloadSizeStore::ModelDownloadSizeStore(Sources sources)
    : m_sources(std::move(sources))
{
    if (!m_sources.modelsExist)
        m_sources.modelsExist
            = [](SpeechModelSelection s) { return QFileInfo::exists(AppPaths::neuralAudioModelPath(s)); };
    if (!m_sources.modelFolder)
        m_sources.modelFolder = [](SpeechModelSelection s) { return AppPaths::neuralAudioModelPath(s); };
}

QString ModelDownloadSizeStore::key(SpeechModelSelection selection)
{
    return QStringLiteral("neuralAudio:") + enumToString(selection);
}

QString ModelDownloadSizeStore::whisperKey(const QString &modelID)
{
    return QStringLiteral("whisperruntime:") + modelID;
}

void ModelDownloadSizeStore::refreshSize(SpeechModelSelection selection)
{
    const QString entry = key(selection);
    if (sizes.value().contains(entry))
        return;
    if (m_sources.modelsExist(selection)) {
        const QString folder = m_sources.modelFolder(selection);
        store(entry, folder.isEmpty() ? 0 : installedSize(folder));
        return;
    }
    store(entry, estimatedDownloadBytes(selection).value_or(0));
}

void ModelDownloadSizeStore::refreshSize(const WhisperModel &model)
{
    const QString entry = whisperKey(model.id);
    if (sizes.value().contains(entry))
        return;
    if (model.verifiedInstallationFolder) {
        store(entry, installedSize(*model.verifiedInstallationFolder));
        return;
    }
    if (model.estimatedDownloadBytes)
        store(entry, *model.estimatedDownloadBytes);
}

QString ModelDownloadSizeStore::displaySize(SpeechModelSelection selection) const
{
    return display(key(selection));
}

QString ModelDownloadSizeStore::displayWhisperSize(const QString &modelID) const
{
    return display(whisperKey(modelID));
}

qint64 ModelDownloadSizeStore::installedSize(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    qint64 total = 0;
    // Without QDir::Hidden the walk skips hidden files and does not enter hidden
    // folders; NoSymLinks keeps links out of both the sum and the descent.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

QString ModelDownloadSizeStore::formatSize(qint64 bytes)
{
    const qint64 wholeMegabytes = qint64(std::llround(double(bytes) / 1e6)) * 1'000'000;
    const QLocale locale;
    QString text;
    if (wholeMegabytes < 1'000'000) {
        // Below one megabyte only zero is left after the rounding; keep the unit
        // of the other rows rather than switching to bytes.
        text = locale.formattedDataSize(1'000'000, 0, QLocale::DataSizeSIFormat);
        text.replace(locale.toString(1), locale.toString(0));
    } else if (wholeMegabytes < 1'000'000'000) {
        text = locale.formattedDataSize(wholeMegabytes, 0, QLocale::DataSizeSIFormat);
    } else {
        // Gigabytes with up to two decimals, trailing zeros dropped ("1.5 GB").
        const qint64 hundredths = qint64(std::llround(double(wholeMegabytes) / 1e7));
        const int precision = hundredths % 100 == 0 ? 0 : (hundredths % 10 == 0 ? 1 : 2);
        text = locale.formattedDataSize(wholeMegabytes, precision, QLocale::DataSizeSIFormat);
    }
    text.replace(QLatin1Char(' '), QChar(0x202F));
    return text;
}

void ModelDownloadSizeStore::store(const QString &key, qint64 bytes)
{
    Sizes next = sizes.value();
    next.insert(key, bytes);
    sizes.set(std::move(next));
}

QString ModelDownloadSizeStore::display(const QString &key) const
{
    const auto found = sizes.value().constFind(key);
    if (found == sizes.value().constEnd())
        return QString(QChar(0x2014));
    return formatSize(*found);
}

} // namespace murmelo
