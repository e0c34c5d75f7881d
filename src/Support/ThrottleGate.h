#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace murmelo {

class UserDefaults;

// Decides whether an action that must not flood its destination (a breadcrumb, a
// daily report) may happen now. Each gate is named by a key; the time of its last
// permitted action is kept in a process-wide cache and, for the persisted forms, in
// a user-defaults store under that same key as a date, so that the limit holds across
// launches. One cache entry per key and store identity; any thread may call, and of
// several callers inside one window exactly one is let through.
//
// Every operation returns true when the action may proceed now (the time is already
// recorded) and false when it is throttled. None fails.
class ThrottleGate {
public:
    ThrottleGate() = delete;

    // Throttled while fewer than `minimumInterval` seconds have passed since the last
    // permitted action (a last time in the future counts as inside the window; an
    // interval that is not a number never throttles).
    static bool shouldProceed(
        const QString &key, const QDateTime &now, UserDefaults &defaults, double minimumInterval);
    // The same against the settings' store at the current time.
    static bool shouldProceed(const QString &key, double minimumInterval);

    // Throttled while the last permitted action fell on the same local calendar day.
    static bool shouldProceedOncePerDay(const QString &key, const QDateTime &now, UserDefaults &defaults);
    static bool shouldProceedOncePerDay(const QString &key);

    // The interval rule without persistence. Shares the cache entry of the persisted
    // forms run against the settings' store, but never reads or writes the store.
    static bool shouldProceedInMemory(const QString &key, const QDateTime &now, double minimumInterval);
    static bool shouldProceedInMemory(const QString &key, double minimumInterval);

    // True when the last permitted time keeps the gate closed.
    using WindowTest = std::function<bool(const QDateTime &lastPermitted)>;
    // The persisted procedure both persisted forms share.
    static bool evaluate(
        const QString &key, const QDateTime &now, UserDefaults &defaults, const WindowTest &isWithinWindow);
};

} // namespace murmelo
