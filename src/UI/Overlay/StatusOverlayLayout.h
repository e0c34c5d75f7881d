#pragma once

#include "Services/Transcription/CaptureIssue.h"
#include "Services/Transcription/TranscriptionState.h"

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace murmelo {

// The overlay view's constants, geometry functions and display-state rule: everything
// the controller, the placement and the tests need without a widget.
// StatusOverlayView inherits it, so these read as StatusOverlayView::windowSize(…).
struct StatusOverlayLayout {
    enum class WaveformVisualState { waitingForRecording, recordingReady, warning };

    // What the overlay shows; recomputed on every change, never stored.
    struct DisplayState {
        bool isInRecordingMode = false;
        bool waveformHostVisible = false;
        std::optional<WaveformVisualState> waveformVisualState;
        bool waveformLevelReactive = false;
        bool recordingControlsVisible = false;
        bool showsRecordingModeLabel = false;

        bool operator==(const DisplayState &) const = default;
    };

    // The inputs of the display-state rule.
    struct DisplayInputs {
        bool recordingIntentVisible = false;
        bool processingActive = false;
        bool processingViewShown = false;
        bool recordingModeEnabled = false;
        TranscriptionState::Kind state = TranscriptionState::Kind::ready;
        bool isRecording = false;
        std::optional<CaptureIssueCode> captureIssue;
        bool recordingHover = false;
        bool deleteConfirmationVisible = false;
    };

    static constexpr double horizontalContentInset = 8;
    static constexpr double topContentInset = 3;
    static constexpr double bottomContentInset = 18;
    static constexpr double creatorOverlayScale = 1.3;
    static constexpr double bottomMargin = 10;
    static constexpr QSizeF idleMenuContentSize {146, 24.5};
    static constexpr QSizeF expandedContentSize {60, 24.5};
    static constexpr QSizeF expandedWithControlsContentSize {104, 24.5};
    static constexpr QSizeF recordingModeContentSize {158, 44};
    static constexpr QSizeF collapsedIdleBarSize {34, 3.4};
    static constexpr QSizeF collapsedIdleHitSize {34, 24.5};
    static constexpr double collapsedIdleHitOriginX = 64;
    // In the y-up panel coordinates of the interactive region (origin bottom-left).
    static constexpr QRectF collapsedIdleInteractiveBounds {64, 0, 34, 24.5};

    static QSizeF windowSize(double scale);
    static QRectF baseInteractiveBounds(
        bool showsRecordingModeLabel, bool isExpanded, bool recordingControlsVisible);
    // The geometry update's region at a scale: collapsed idle or the base region.
    static QRectF interactiveBounds(
        const DisplayState &display, bool isExpanded, bool isHoveringIdle, double scale);
    static DisplayState displayState(const DisplayInputs &inputs);
    // The open idle-menu hover zone: the tracked region grown by 10 points.
    static QRectF openIdleMenuHoverZone(const QSizeF &size);
    static double overlayScale(bool creatorScaleEnabled)
    {
        return creatorScaleEnabled ? creatorOverlayScale : 1.0;
    }
};

} // namespace murmelo
