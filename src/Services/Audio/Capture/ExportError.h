#pragma once

#include <QString>

namespace murmelo {

// Why a session's segments could not be joined into one archive.
struct ExportError {
    enum class Kind { noSegments, bufferCreationFailed, noUsableSegments };

    Kind kind = Kind::noSegments;

    static ExportError noSegments() { return {Kind::noSegments}; }
    static ExportError bufferCreationFailed() { return {Kind::bufferCreationFailed}; }
    static ExportError noUsableSegments() { return {Kind::noUsableSegments}; }

    QString errorDescription() const;

    bool operator==(const ExportError &) const = default;
};

} // namespace murmelo
