#pragma once

#include "Cloud/BackendHttpExchange.h"
#include "Support/Async/CancellationToken.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace murmelo {

// Performs one HTTP request by running the system curl program as a child process.
// Lives on the GUI thread and never blocks it: the child's output is read as it
// arrives and its exit is awaited. No child process or work file outlives a call.
class SharedCurlHTTPTransport {
public:
    static constexpr char executablePath[] = "/usr/bin/curl";
    static constexpr char workDirectoryPrefix[] = "murmelo-shared-curl-";

    // The body and response record whatever the HTTP status; a URL error for time-out
    // (timedOut), a dropped connection (networkConnectionLost), a failed secure
    // connection (secureConnectionFailed) and cancellation (cancelled); otherwise a
    // SharedCurlHTTPTransportError or a file error.
    static QCoro::Task<BackendHttpOutcome> load(
        BackendHttpRequest request, CancellationToken token = CancellationToken::none());

    // The pieces below are the call's steps, public so that tests pin them down.

    // The time-out when greater than 0 (and a number), else 20 seconds, raised to
    // whole seconds, at least 1.
    static qint64 wholeSeconds(double timeoutInterval);
    static QString makeConfiguration(const QString &method, qint64 maxTimeSeconds, const QString &headersPath,
        const QUrl &url, QList<QPair<QString, QString>> headers, const std::optional<QString> &bodyPath);
    static QString quoted(const QString &value);
    static SharedBackendError exitError(int status, const QString &standardError);
    static tl::expected<BackendHttpResponse, SharedBackendError> parseResponseHeaders(
        const QString &text, const QUrl &url);

    // Where the work directories live: $XDG_RUNTIME_DIR/murmelo (a per-user tmpfs),
    // else a private folder in the data folder; created 0700.
    static std::optional<QString> workRoot();
    // Removes work directories that a crash left behind. Runs once per process before
    // the first request; callable at start.
    static void sweepStaleWorkDirectories();
};

} // namespace murmelo
