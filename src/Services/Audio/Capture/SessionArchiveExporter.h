#pragma once

#include "Services/Audio/Capture/AudioProcessingError.h"
#include "Services/Audio/Capture/SessionArchive.h"
#include "Support/Async/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

namespace murmelo {

// Joins a session's segment files, in the order given, into one 16 kHz mono float
// archive after the preflight has left out the unusable ones; logs and records
// what it had to leave out.
class SessionArchiveExporter {
public:
    using Outcome = tl::expected<SessionArchive, AudioProcessingError>;

    static constexpr quint32 readCapacity = 65536;
    static constexpr double targetSampleRate = 16000.0;

    // Runs on the thread pool.
    static QCoro::Task<Outcome> exportArchive(QStringList segmentURLs, QString destination,
        CancellationToken cancellation = CancellationToken::none());
    static Outcome exportArchiveNow(const QStringList &segmentURLs, const QString &destination,
        const CancellationToken &cancellation = CancellationToken::none());
};

} // namespace murmelo
