#pragma once

#include "Services/Audio/Capture/CaptureError.h"
#include "Support/EnumStrings.h"

#include <QString>

#include <optional>

namespace murmelo {

// The state of the one capture session the coordinator runs.
struct CaptureState {
    enum class Kind { idle, starting, recording, pausing, paused, stopping, error };

    Kind kind = Kind::idle;
    std::optional<CaptureError> error; // set for Kind::error only

    static CaptureState idle() { return {Kind::idle, std::nullopt}; }
    static CaptureState starting() { return {Kind::starting, std::nullopt}; }
    static CaptureState recording() { return {Kind::recording, std::nullopt}; }
    static CaptureState pausing() { return {Kind::pausing, std::nullopt}; }
    static CaptureState paused() { return {Kind::paused, std::nullopt}; }
    static CaptureState stopping() { return {Kind::stopping, std::nullopt}; }
    static CaptureState failed(CaptureError error) { return {Kind::error, std::move(error)}; }

    bool isIdle() const { return kind == Kind::idle; }
    bool isCapturing() const { return kind == Kind::recording || kind == Kind::pausing || kind == Kind::paused; }
    bool canStop() const { return kind != Kind::idle && kind != Kind::pausing; }
    // The case's word for log lines; an error's payload is not part of it.
    QString name() const { return enumToString(kind); }

    bool operator==(const CaptureState &) const = default;
};

template <>
struct EnumStrings<CaptureState::Kind> {
    using Kind = CaptureState::Kind;
    static constexpr std::array entries{
        EnumEntry{Kind::idle, "idle"},       EnumEntry{Kind::starting, "starting"},
        EnumEntry{Kind::recording, "recording"}, EnumEntry{Kind::pausing, "pausing"},
        EnumEntry{Kind::paused, "paused"},   EnumEntry{Kind::stopping, "stopping"},
        EnumEntry{Kind::error, "error"},
    };
};

} // namespace murmelo
