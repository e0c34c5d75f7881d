#pragma once

#include "Services/Analytics/ErrorReporting/CrashReportBreadcrumb.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace murmelo {

// One event of the crash-reporting client, in the parts that the report scrubbing
// reads or changes.
struct CrashReportEvent {
    struct User {
        std::optional<QString> identifier;
        std::optional<QString> email;
        std::optional<QString> username;
        std::optional<QString> name;
        std::optional<QString> ipAddress;
        std::optional<QVariantMap> data;
        bool operator==(const User &) const = default;
    };
    struct Request {
        std::optional<QString> url;
        std::optional<QMap<QString, QString>> headers;
        std::optional<QString> cookies;
        std::optional<QString> queryString;
        std::optional<QString> fragment;
        bool operator==(const Request &) const = default;
    };

    std::optional<QString> message;
    CrashReportLevel level = CrashReportLevel::error;
    QStringList fingerprint;
    QMap<QString, QString> tags;
    std::optional<QVariantMap> extra;
    std::optional<QMap<QString, QVariantMap>> contexts;
    std::optional<QList<CrashReportBreadcrumb>> breadcrumbs;
    std::optional<User> user;
    std::optional<Request> request;

    bool operator==(const CrashReportEvent &) const = default;
};

} // namespace murmelo
