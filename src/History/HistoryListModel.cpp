#include "History/HistoryListModel.h"

#include "History/TranscriptionHistoryManager.h"

namespace murmelo {

HistoryListModel::HistoryListModel(TranscriptionHistoryManager &manager, QObject *parent)
    : QAbstractListModel(parent)
    , m_manager(&manager)
    , m_items(manager.items())
{
    connect(&manager, &TranscriptionHistoryManager::itemsChanged, this, &HistoryListModel::update);
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const TranscriptionHistoryItem &item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case textRole:
        return item.text;
    case idRole:
        return item.id;
    case timestampRole:
        return item.timestamp;
    case durationRole:
        return item.duration;
    case isPendingAudioRole:
        return item.isPendingAudio();
    case pendingErrorRole:
        return item.pendingError ? QVariant(*item.pendingError) : QVariant();
    case targetAppRole: {
        const auto name = item.targetDisplayName();
        return name ? QVariant(*name) : QVariant();
    }
    case itemRole:
        return QVariant::fromValue(item);
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryListModel::roleNames() const
{
    return {{idRole, "id"}, {textRole, "text"}, {timestampRole, "timestamp"}, {durationRole, "duration"},
        {isPendingAudioRole, "isPendingAudio"}, {pendingErrorRole, "pendingError"},
        {targetAppRole, "targetApp"}, {itemRole, "item"}};
}

bool HistoryListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_manager && m_manager->hasMoreItems() && !m_manager->isLoadingMore();
}

void HistoryListModel::fetchMore(const QModelIndex &parent)
{
    if (!parent.isValid() && m_manager)
        m_manager->loadMore();
}

void HistoryListModel::update()
{
    if (!m_manager)
        return;
    QList<TranscriptionHistoryItem> next = m_manager->items();
    const qsizetype old = m_items.size();
    const bool appended = next.size() > old && old > 0
        && std::equal(m_items.cbegin(), m_items.cend(), next.cbegin(),
            [](const auto &a, const auto &b) { return a.id == b.id; });
    if (appended) {
        beginInsertRows({}, int(old), int(next.size() - 1));
        m_items = std::move(next);
        endInsertRows();
        return;
    }
    beginResetModel();
    m_items = std::move(next);
    endResetModel();
}

} // namespace murmelo
