#pragma once

#include <QString>

namespace murmelo {

// Where crash reports go: the data source name of the crash-reporting project.
struct SentryConfiguration {
    QString dsn;

    bool operator==(const SentryConfiguration &) const = default;
};

} // namespace murmelo
