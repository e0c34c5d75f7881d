#pragma once

#include "Support/EnumStrings.h"

#include <QString>

namespace murmelo {

// One presentation of a history record's text; the raw value is also its identifier.
enum class TranscriptTextVariant { processed, meetingNotes, transcript, speakerTranscript };

template <> struct EnumStrings<TranscriptTextVariant> {
    static constexpr std::array entries {
        EnumEntry {TranscriptTextVariant::processed, "processed"},
        EnumEntry {TranscriptTextVariant::meetingNotes, "meetingNotes"},
        EnumEntry {TranscriptTextVariant::transcript, "transcript"},
        EnumEntry {TranscriptTextVariant::speakerTranscript, "speakerTranscript"},
    };
};

QString transcriptTextVariantTitle(TranscriptTextVariant variant);
// Name of the symbol image the variant's tab shows.
QString transcriptTextVariantSymbolName(TranscriptTextVariant variant);

} // namespace murmelo
