#pragma once

#include <QStringList>
#include <QtGlobal>

namespace murmelo {

// The segment files a join had to leave out, by kind, with the first three file
// names of each kind.
struct SessionArchiveIssues {
    static constexpr qsizetype maxSamples = 3;

    qint64 missingCount = 0;
    QStringList missingSamples;
    qint64 emptyCount = 0;
    QStringList emptySamples;
    qint64 unexpectedFormatCount = 0; // never counted by the preflight
    QStringList unexpectedFormatSamples;
    qint64 failedCount = 0;
    QStringList failedSamples;

    bool hasIssues() const
    {
        return missingCount > 0 || emptyCount > 0 || unexpectedFormatCount > 0 || failedCount > 0;
    }

    bool operator==(const SessionArchiveIssues &) const = default;
};

} // namespace murmelo
