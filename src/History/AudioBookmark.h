#pragma once

#include "History/StoreError.h"

#include <QByteArray>
#include <QString>

#include <tl/expected.hpp>

namespace murmelo {

// What lets the program reopen a file the user chose: its absolute path as UTF-8
// bytes. A bookmark whose file no longer exists is stale.
class AudioBookmark {
public:
    struct Resolution {
        QString path;
        bool isStale = false;
    };

    static QByteArray create(const QString &absolutePath);
    // Fails for bytes that do not hold an absolute path.
    static tl::expected<Resolution, StoreError> resolve(const QByteArray &bookmark);
};

} // namespace murmelo
