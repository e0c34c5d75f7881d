#include "History/TranscriptTextVariant.h"

namespace murmelo {

QString transcriptTextVariantTitle(TranscriptTextVariant variant)
{
    switch (variant) {
    case TranscriptTextVariant::processed:
        return QStringLiteral("Final");
    case TranscriptTextVariant::meetingNotes:
        return QStringLiteral("Meeting");
    case TranscriptTextVariant::transcript:
        return QStringLiteral("Original");
    case TranscriptTextVariant::speakerTranscript:
        return QStringLiteral("Speakers");
    }
    return {};
}

QString transcriptTextVariantSymbolName(TranscriptTextVariant variant)
{
    switch (variant) {
    case TranscriptTextVariant::processed:
        return QStringLiteral("wand.and.stars");
    case TranscriptTextVariant::meetingNotes:
        return QStringLiteral("list.bullet.rectangle");
    case TranscriptTextVariant::transcript:
        return QStringLiteral("quote.bubble");
    case TranscriptTextVariant::speakerTranscript:
        return QStringLiteral("person.wave.2");
    }
    return {};
}

} // namespace murmelo
