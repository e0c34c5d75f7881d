#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace murmelo {

// The usage-statistics record of one dictation. Made once through make(), which
// counts the words and characters and estimates the speaking time; read-only after.
struct TranscriptionSession {
    QUuid id;
    QDateTime timestamp;
    double durationSeconds = 0;
    double activeSpeakingSeconds = 0;
    qint64 wordCount = 0;
    qint64 characterCount = 0;
    bool wasSuccessful = false;
    QString transcriptionText;
    std::optional<QString> audioInputCategory;
    QStringList usedFeatures;

    // A new record with a new identity. Without `activeSpeakingSeconds` the speaking
    // time is estimated from the character count (about 15 characters a second).
    static TranscriptionSession make(const QString &text, bool wasSuccessful, const QDateTime &timestamp,
        double durationSeconds, std::optional<double> activeSpeakingSeconds = std::nullopt,
        std::optional<QString> audioInputCategory = std::nullopt, QStringList usedFeatures = {});

    // Pieces between U+0020 spaces only: tabs and line breaks do not separate words.
    static qint64 countWords(const QString &text);
    // User-perceived characters (grapheme clusters).
    static qint64 countCharacters(const QString &text);

    // Seconds since 2001-01-01 00:00:00 UTC, the form of "timestamp".
    static double referenceSeconds(const QDateTime &date);
    static QDateTime fromReferenceSeconds(double seconds);

    // Fails on a non-finite number, which JSON cannot carry.
    std::optional<QJsonObject> toJson() const;
    static std::optional<TranscriptionSession> fromJson(const QJsonObject &object);

    // The history as one compact JSON array; one unreadable record fails the whole list.
    static std::optional<QByteArray> encodeList(const QList<TranscriptionSession> &sessions);
    static std::optional<QList<TranscriptionSession>> decodeList(const QByteArray &data);
};

} // namespace murmelo
