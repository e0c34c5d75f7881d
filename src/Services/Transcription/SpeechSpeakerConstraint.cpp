#include "Services/Transcription/SpeechSpeakerConstraint.h"

#include "Services/Transcription/SpeechJsonFields.h"

#include <QStringList>

namespace murmelo {

bool SpeechSpeakerConstraint::operator==(const SpeechSpeakerConstraint &other) const
{
    if (kind != other.kind)
        return false;
    switch (kind) {
    case Kind::automatic:
        return true;
    case Kind::exact:
        return count == other.count;
    case Kind::range:
        return min == other.min && max == other.max;
    }
    return false;
}

tl::expected<SpeechSpeakerConstraint, TranscriptionBackendError> SpeechSpeakerConstraint::validated() const
{
    auto refuse = [](const char *message) {
        return tl::unexpected(
            TranscriptionBackendError::invalidSpeakerConstraint(QString::fromLatin1(message)));
    };
    if (kind == Kind::exact && count < 1)
        return refuse("Expected speaker count must be greater than zero.");
    if (kind == Kind::range && min < 1)
        return refuse("Minimum speaker count must be greater than zero.");
    if (kind == Kind::range && max < min)
        return refuse("Maximum speaker count must be greater than or equal to the minimum.");
    return *this;
}

QJsonObject SpeechSpeakerConstraint::toJson() const
{
    switch (kind) {
    case Kind::automatic:
        return {{QStringLiteral("automatic"), QJsonObject {}}};
    case Kind::exact:
        return {{QStringLiteral("exact"), QJsonObject {{QStringLiteral("_0"), count}}}};
    case Kind::range:
        return {{QStringLiteral("range"),
            QJsonObject {{QStringLiteral("min"), min}, {QStringLiteral("max"), max}}}};
    }
    return {};
}

Result<SpeechSpeakerConstraint, DecodingErrorKind> SpeechSpeakerConstraint::fromJson(
    const QJsonObject &object)
{
    QStringList present;
    for (const char *key : {"automatic", "exact", "range"}) {
        if (object.contains(QLatin1String(key)))
            present.append(QLatin1String(key));
    }
    if (present.size() != 1)
        return fail(
            DecodingErrorKind::typeMismatch, QStringLiteral("Invalid number of keys found, expected one."));
    const QString key = present.first();
    auto inner = speechjson::requiredObject(object, key);
    if (!inner)
        return tl::unexpected(inner.error());
    if (key == QLatin1String("automatic"))
        return automatic();
    if (key == QLatin1String("exact")) {
        auto count = speechjson::requiredInteger(*inner, QStringLiteral("_0"));
        if (!count)
            return tl::unexpected(count.error());
        return exact(*count);
    }
    auto min = speechjson::requiredInteger(*inner, QStringLiteral("min"));
    if (!min)
        return tl::unexpected(min.error());
    auto max = speechjson::requiredInteger(*inner, QStringLiteral("max"));
    if (!max)
        return tl::unexpected(max.error());
    return range(*min, *max);
}

} // namespace murmelo
