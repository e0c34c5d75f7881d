#pragma once

#include <QString>

namespace murmelo {

// A capture failure with its user-facing description.
struct CaptureError {
    enum class Kind {
        engineStartFailed,
        preferredInputUnavailable,
        segmentWriteFailed,
        manifestWriteFailed,
        sessionCreationFailed,
        deviceReconfigurationFailed,
        unknown,
        notAuthorized,
        noInputDevice,
        backpressureOverflow,
    };

    Kind kind = Kind::unknown;
    QString message; // the payload text of the cases that carry one
    QString uid;     // preferredInputUnavailable only; never shown

    static constexpr const char *zeroFramesMessage = "Segment has zero frames";

    static CaptureError engineStartFailed(QString message) { return {Kind::engineStartFailed, std::move(message), {}}; }
    static CaptureError preferredInputUnavailable(QString uid, QString reason)
    {
        return {Kind::preferredInputUnavailable, std::move(reason), std::move(uid)};
    }
    static CaptureError segmentWriteFailed(QString message) { return {Kind::segmentWriteFailed, std::move(message), {}}; }
    static CaptureError manifestWriteFailed(QString message) { return {Kind::manifestWriteFailed, std::move(message), {}}; }
    static CaptureError sessionCreationFailed(QString message) { return {Kind::sessionCreationFailed, std::move(message), {}}; }
    static CaptureError deviceReconfigurationFailed(QString message)
    {
        return {Kind::deviceReconfigurationFailed, std::move(message), {}};
    }
    static CaptureError unknown(QString message) { return {Kind::unknown, std::move(message), {}}; }
    static CaptureError notAuthorized() { return {Kind::notAuthorized, {}, {}}; }
    static CaptureError noInputDevice() { return {Kind::noInputDevice, {}, {}}; }
    static CaptureError backpressureOverflow() { return {Kind::backpressureOverflow, {}, {}}; }

    QString errorDescription() const;
    bool isZeroFrameSegment() const;

    bool operator==(const CaptureError &) const = default;
};

} // namespace murmelo
