#pragma once

#include "History/TranscriptionHistoryItem.h"

#include <QAbstractListModel>
#include <QPointer>

namespace murmelo {

class TranscriptionHistoryManager;

// The history list of the manager for views: one row per item, newest first. A
// page appended by "load more" arrives as inserted rows; any other change resets.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        textRole,
        timestampRole,
        durationRole,
        isPendingAudioRole,
        pendingErrorRole,
        targetAppRole,
        itemRole,
    };

    explicit HistoryListModel(TranscriptionHistoryManager &manager, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    const TranscriptionHistoryItem &itemAt(int row) const { return m_items.at(row); }

private:
    void update();

    QPointer<TranscriptionHistoryManager> m_manager;
    QList<TranscriptionHistoryItem> m_items;
};

} // namespace murmelo
