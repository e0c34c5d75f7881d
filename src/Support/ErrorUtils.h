#pragma once

#include "Support/Async/CancellationError.h"
#include "Support/TypedError.h"

#include <QNetworkReply>
#include <QString>

#include <type_traits>

namespace murmelo {

// Tells a cancelled operation from a failure. Code that handles an error asks
// isCancellationError() first; a cancellation is neither reported nor shown.
namespace ErrorUtils {

// Our own cancellation is one whatever its text says.
inline bool isCancellationError(const CancellationError &)
{
    return true;
}

// A network request that was aborted.
bool isCancellationError(QNetworkReply::NetworkError code);

// True when the description, trimmed and lower-cased, is exactly "cancelled".
bool isCancelledDescription(const QString &description);

// Any other typed error counts as a cancellation only by its text (a network error
// also by its code): case numbers mean nothing outside their own enumeration.
template <typename Case> bool isCancellationError(const TypedError<Case> &error)
{
    if constexpr (std::is_same_v<Case, QNetworkReply::NetworkError>) {
        if (isCancellationError(error.kind))
            return true;
    }
    return isCancelledDescription(error.message);
}

// addCancellationBreadcrumb() lives beside the crash-reporting service
// (Services/Analytics/ErrorReporting/CancellationBreadcrumb.h).

} // namespace ErrorUtils

} // namespace murmelo
