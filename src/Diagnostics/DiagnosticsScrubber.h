#pragma once

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace murmelo {

// Removes personal and identifying data from diagnostic text: user names in home,
// runtime and media folder paths, values of JSON fields that may hold dictated text,
// prompts or clipboard content, audio device names and identifiers, account and user
// identifiers, session identifiers in query strings, e-mail addresses, UUIDs,
// key-like tokens, the keys of well-known services and credentials. Pure functions;
// safe on any thread.
class DiagnosticsScrubber {
public:
    // Crash-report text: user paths, e-mail addresses, UUIDs, key-like tokens.
    static QString scrubText(const QString &text);
    // Log copies: every rule set, the keys of well-known services included. Bytes that
    // are not UTF-8 come back unchanged.
    static QByteArray scrubJSONLines(const QByteArray &data);
    static QByteArray scrubDeviceIdentifiers(const QByteArray &data);
    static QByteArray scrubAccountIdentifiers(const QByteArray &data);
    static QString redactSessionIdentifiers(const QString &text);

    // The rule sets, each applied in its own order.
    // Linux folders are found however the text writes their slashes: plain, escaped
    // for JSON ("\/", at any depth of quoting) or percent-encoded ("%2F").
    static QString redactUserPaths(const QString &text);
    // Content-bearing fields (see redactContentJSONFields()) and device names.
    static QString redactSensitiveJSONFields(const QString &text);
    // String values of JSON members whose key names dictated or copied text, a prompt
    // or a payload, at any depth of quoting (a JSON document inside a JSON string, and
    // so on); a value that the end of the text cuts off is redacted to that end.
    static QString redactContentJSONFields(const QString &text);
    static QString redactAccountIdentifiers(const QString &text);
    static QString redactDeviceIdentifiers(const QString &text);
    static QString redactEmailAddresses(const QString &text);
    static QString redactUUIDs(const QString &text);
    static QString redactKeyLikeTokens(const QString &text);
    // Keys and tokens of well-known services by their published prefixes ("sk-",
    // "ghp_", "github_pat_", "glpat-", "xoxb-", "AKIA", "AIza", "hf_", …) and anything
    // that starts like a web token ("eyJ…").
    static QString redactKnownKeyFormats(const QString &text);
    // Bearer tokens, web tokens ("eyJ…" in three parts) and the values of
    // token/secret/password/API-key assignments.
    static QString redactCredentials(const QString &text);

    // What the diagnostics logs apply to every text before a line reaches the disk:
    // content-bearing JSON fields, user folders, e-mail addresses, credentials, keys of
    // well-known services and key-like tokens.
    static QString redactPrivateText(const QString &text);

    // Whether a field name announces dictated text: "text", "dictation", names ending
    // in "_text" or "Text", and names holding "transcript" or "dictation".
    static bool isTranscriptLikeKey(const QString &key);

    // An e-mail address in any script ("jürgen@bücher.example").
    static QString emailAddressPattern();

    // Replaces every match of `pattern` by `replacement`, in which $1…$9 stand for
    // capture groups. Stops the process on a pattern that does not compile: every
    // pattern is a constant of the build.
    static QString replaceMatches(const QString &text, const QString &pattern, const QString &replacement,
        QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);
};

} // namespace murmelo
