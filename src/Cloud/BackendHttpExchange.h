#pragma once

#include "Cloud/SharedBackendError.h"

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// One fully built HTTP request, as either transport takes it.
struct BackendHttpRequest {
    // Empty means the request has no URL.
    QUrl url;
    QString method = QStringLiteral("GET");
    // Header names keep their spelling; names are unique without regard to case.
    QList<QPair<QString, QString>> headers;
    // Chosen whenever present, even when empty.
    std::optional<QByteArray> body;
    // Read when there are no body bytes; not owned.
    QIODevice *bodyStream = nullptr;
    double timeoutInterval = 60.0;

    // Sets a header, replacing one of the same name in any letter case.
    void setHeader(const QString &name, const QString &value);
    std::optional<QString> header(const QString &name) const;
};

struct BackendHttpResponse {
    QUrl url;
    int statusCode = 0;
    QMap<QString, QString> headerFields;
};

struct BackendHttpResult {
    QByteArray body;
    BackendHttpResponse response;
};

using BackendHttpOutcome = tl::expected<BackendHttpResult, SharedBackendError>;

} // namespace murmelo
