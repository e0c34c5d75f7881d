#include "History/SettingsHistoryStoreBookkeeping.h"

namespace murmelo {

SettingsHistoryStoreBookkeeping::SettingsHistoryStoreBookkeeping()
    : m_settings(std::make_unique<QSettings>(
        QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Murmelo"), QStringLiteral("Murmelo")))
{
}

SettingsHistoryStoreBookkeeping::SettingsHistoryStoreBookkeeping(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

std::optional<QDateTime> SettingsHistoryStoreBookkeeping::preflightModificationDate() const
{
    QMutexLocker lock(&m_mutex);
    const QVariant value = m_settings->value(preflightModificationDateKey());
    if (value.typeId() != QMetaType::QDateTime || !value.toDateTime().isValid())
        return std::nullopt;
    return value.toDateTime();
}

std::optional<qint64> SettingsHistoryStoreBookkeeping::preflightFileSize() const
{
    QMutexLocker lock(&m_mutex);
    const QVariant value = m_settings->value(preflightFileSizeKey());
    // INI files keep numbers as text; anything that does not read as a whole number is missing.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::LongLong
        && value.typeId() != QMetaType::Int)
        return std::nullopt;
    bool isNumber = false;
    const qint64 size = value.toString().toLongLong(&isNumber);
    if (!isNumber)
        return std::nullopt;
    return size;
}

void SettingsHistoryStoreBookkeeping::setPreflightBaseline(const QDateTime &modificationDate, qint64 fileSize)
{
    QMutexLocker lock(&m_mutex);
    m_settings->setValue(preflightModificationDateKey(), modificationDate);
    m_settings->setValue(preflightFileSizeKey(), fileSize);
    m_settings->sync();
}

std::optional<QString> SettingsHistoryStoreBookkeeping::lastBackupPath() const
{
    QMutexLocker lock(&m_mutex);
    const QVariant value = m_settings->value(lastBackupPathKey());
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void SettingsHistoryStoreBookkeeping::setLastBackupPath(const QString &path)
{
    QMutexLocker lock(&m_mutex);
    m_settings->setValue(lastBackupPathKey(), path);
    m_settings->sync();
}

void SettingsHistoryStoreBookkeeping::removeLastBackupPath()
{
    QMutexLocker lock(&m_mutex);
    m_settings->remove(lastBackupPathKey());
    m_settings->sync();
}

} // namespace murmelo
