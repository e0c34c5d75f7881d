#pragma once

#include "Services/Audio/Capture/AudioProcessingError.h"
#include "Services/Audio/Capture/SessionArchive.h"
#include "Services/Audio/Capture/SessionResult.h"
#include "Services/Audio/Capture/SessionTranscriptionAudio.h"
#include "Services/Audio/Capture/SessionTranscriptionAudioDestination.h"
#include "Support/Async/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

namespace murmelo {

// Turns a stopped session into the one 16 kHz mono file that transcription reads.
// Temporary files go to "MurmeloSessionAudio" in the application's data folder
// (owner-only), never to the shared temporary folder.
class SessionTranscriptionAudioBuilder {
public:
    using Outcome = tl::expected<SessionTranscriptionAudio, AudioProcessingError>;
    using ArchiveOutcome = tl::expected<SessionArchive, AudioProcessingError>;

    // Run on the thread pool.
    static QCoro::Task<Outcome> build(SessionResult session, SessionTranscriptionAudioDestination destination,
        CancellationToken cancellation = CancellationToken::none());
    static QCoro::Task<ArchiveOutcome> exportSessionArchive(QStringList segmentURLs, QString sessionDirectory,
        CancellationToken cancellation = CancellationToken::none());

    static Outcome buildNow(const SessionResult &session, SessionTranscriptionAudioDestination destination,
        const CancellationToken &cancellation = CancellationToken::none());
    static ArchiveOutcome exportSessionArchiveNow(const QStringList &segmentURLs,
        const QString &sessionDirectory, const CancellationToken &cancellation = CancellationToken::none());

    // <application data>/MurmeloSessionAudio
    static QString temporaryAudioDirectory();
};

} // namespace murmelo
