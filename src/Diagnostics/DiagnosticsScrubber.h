#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace murmelo {

// Removes personal and identifying data from diagnostic text: user names in home,
// runtime and media folder paths, values of JSON fields that may hold dictated text,
// prompts or clipboard content, audio device names and identifiers, account and user
// identifiers, session identifiers in query strings, e-mail addresses, UUIDs,
// key-like tokens and credentials. Pure functions; safe on any thread.
class DiagnosticsScrubber {
public:
    // Crash-report text: user paths, e-mail addresses, UUIDs, key-like tokens.
    static QString scrubText(const QString &text);
    // Log copies: every rule set. Bytes that are not UTF-8 come back unchanged.
    static QByteArray scrubJSONLines(const QByteArray &data);
    static QByteArray scrubDeviceIdentifiers(const QByteArray &data);
    static QByteArray scrubAccountIdentifiers(const QByteArray &data);
    static QString redactSessionIdentifiers(const QString &text);

    // The rule sets, each applied in its own order.
    static QString redactUserPaths(const QString &text);
    static QString redactSensitiveJSONFields(const QString &text);
    static QString redactAccountIdentifiers(const QString &text);
    static QString redactDeviceIdentifiers(const QString &text);
    static QString redactEmailAddresses(const QString &text);
    static QString redactUUIDs(const QString &text);
    static QString redactKeyLikeTokens(const QString &text);
    // Bearer tokens, web tokens ("eyJ…" in three parts) and the values of
    // token/secret/password/API-key assignments.
    static QString redactCredentials(const QString &text);

    // What the diagnostics logs apply before a line reaches the disk: e-mail
    // addresses, credentials and key-like tokens.
    static QString redactPrivateText(const QString &text);

    // Replaces every match of `pattern` by `replacement`, in which $1…$9 stand for
    // capture groups. Stops the process on a pattern that does not compile: every
    // pattern is a constant of the build.
    static QString replaceMatches(const QString &text, const QString &pattern, const QString &replacement,
        QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);
};

} // namespace murmelo
