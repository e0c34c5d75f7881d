#pragma once

#include <QString>

namespace murmelo {

// Failures of converting audio into 16 kHz mono float; shared by every converter
// that builds recognition audio.
struct NormalizationError {
    enum class Kind {
        sourceReadFailed,
        conversionFailed,
        writeError,
        formatCreationFailed,
        converterCreationFailed,
        bufferCreationFailed,
    };

    Kind kind = Kind::conversionFailed;
    QString message; // the underlying error's description, for the cases that carry one

    static NormalizationError sourceReadFailed(QString message)
    {
        return {Kind::sourceReadFailed, std::move(message)};
    }
    static NormalizationError conversionFailed(QString message)
    {
        return {Kind::conversionFailed, std::move(message)};
    }
    static NormalizationError writeError(QString message) { return {Kind::writeError, std::move(message)}; }
    static NormalizationError formatCreationFailed() { return {Kind::formatCreationFailed, {}}; }
    static NormalizationError converterCreationFailed() { return {Kind::converterCreationFailed, {}}; }
    static NormalizationError bufferCreationFailed() { return {Kind::bufferCreationFailed, {}}; }

    QString errorDescription() const;

    bool operator==(const NormalizationError &) const = default;
};

} // namespace murmelo
