#pragma once

#include "Services/Meetings/MeetingSourceTrack.h"
#include "Support/DecodingError.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace murmelo {

// One speaker of a meeting and the label shown for it.
struct MeetingSpeakerHint {
    // Where the label came from.
    enum class Source { provider, inferredName, userOverride };

    // "microphone-you", or "system-" and the separation's speaker identifier.
    QString id;
    MeetingSourceTrack sourceTrack = MeetingSourceTrack::microphone;
    std::optional<qint64> providerSpeakerIndex;
    QString label;
    Source source = Source::provider;
    std::optional<double> confidence;

    const QString &identity() const { return id; }
    bool operator==(const MeetingSpeakerHint &) const = default;

    // A confidence that is not finite has no JSON form: refused, never written as null.
    Result<QJsonObject, DecodingErrorKind> toJson() const;
    static Result<MeetingSpeakerHint, DecodingErrorKind> fromJson(const QJsonObject &object);
};

template <> struct EnumStrings<MeetingSpeakerHint::Source> {
    static constexpr std::array entries {
        EnumEntry {MeetingSpeakerHint::Source::provider, "provider"},
        EnumEntry {MeetingSpeakerHint::Source::inferredName, "inferredName"},
        EnumEntry {MeetingSpeakerHint::Source::userOverride, "userOverride"},
    };
};

} // namespace murmelo
