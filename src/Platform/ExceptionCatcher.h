#pragma once

#include <QString>
#include <QStringList>

#include <tl/expected.hpp>

#include <functional>

namespace murmelo {

// A failure that a platform call reported by throwing instead of returning an error.
struct PlatformExceptionError {
    // The bundle identifier followed by ".NSException".
    QString domain;
    int code = 0;
    // The exception's reason, or "Objective-C exception" when it gave none.
    QString localizedDescription;
    // The exception's type, demangled ("std::runtime_error").
    QString exceptionName;
    // The exception's what(); empty when it gave none.
    QString exceptionReason;
    // Symbols of the throwing call stack when the exception carries them; C++
    // exceptions carry none, so this is empty for them.
    QStringList exceptionCallStack;

    static QString errorDomain();

    bool operator==(const PlatformExceptionError &) const = default;
};

// Runs calls into libraries that may throw and turns a std::exception (of any
// derived type) into an error value the caller can return and report. Anything
// else thrown is not caught and reaches the caller unchanged.
class ExceptionCatcher {
public:
    // Calls `body` once. State the body changed before it threw stays changed.
    static tl::expected<void, PlatformExceptionError> tryCall(const std::function<void()> &body);
};

} // namespace murmelo
