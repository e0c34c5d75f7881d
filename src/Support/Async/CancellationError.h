#pragma once

#include "Support/TypedError.h"

namespace murmelo {

// The error a task returns when it stops because its CancellationToken was
// cancelled. It is not a failure: callers neither report nor show it.
enum class CancellationErrorKind { cancelled };
using CancellationError = TypedError<CancellationErrorKind>;

inline CancellationError cancellationError()
{
    return {CancellationErrorKind::cancelled, QStringLiteral("The operation was cancelled."), {}};
}

} // namespace murmelo
