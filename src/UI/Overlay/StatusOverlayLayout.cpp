#include "UI/Overlay/StatusOverlayLayout.h"

namespace murmelo {

QSizeF StatusOverlayLayout::windowSize(double scale)
{
    const double width = recordingModeContentSize.width() + 2 * horizontalContentInset;
    const double height = recordingModeContentSize.height() + topContentInset + bottomContentInset;
    return {width * scale, height * scale};
}

QRectF StatusOverlayLayout::baseInteractiveBounds(
    bool showsRecordingModeLabel, bool isExpanded, bool recordingControlsVisible)
{
    const QSizeF window = windowSize(1.0);
    if (showsRecordingModeLabel)
        return {0, 0, window.width(), window.height()};
    double contentWidth = idleMenuContentSize.width();
    if (isExpanded)
        contentWidth = recordingControlsVisible ? expandedWithControlsContentSize.width()
                                                : expandedContentSize.width();
    const double width = contentWidth + 2 * horizontalContentInset;
    const double height = idleMenuContentSize.height() + topContentInset + bottomContentInset;
    return {(window.width() - width) / 2, 0, width, height};
}

QRectF StatusOverlayLayout::interactiveBounds(
    const DisplayState &display, bool isExpanded, bool isHoveringIdle, double scale)
{
    const QRectF region = (!isExpanded && !isHoveringIdle)
        ? collapsedIdleInteractiveBounds
        : baseInteractiveBounds(
            display.showsRecordingModeLabel, isExpanded, display.recordingControlsVisible);
    return {region.x() * scale, region.y() * scale, region.width() * scale, region.height() * scale};
}

StatusOverlayLayout::DisplayState StatusOverlayLayout::displayState(const DisplayInputs &in)
{
    using Kind = TranscriptionState::Kind;
    const bool recordingActive = TranscriptionState::make(in.state).isRecordingActive();
    const bool recording = in.state == Kind::recording;
    const bool paused = in.state == Kind::pausedRecording;
    const bool noAudio = in.captureIssue && isNoAudioIssue(*in.captureIssue);
    const bool intent = in.recordingIntentVisible;

    DisplayState display;
    display.recordingControlsVisible
        = intent && recordingActive && (in.recordingHover || in.deleteConfirmationVisible || paused);
    display.waveformHostVisible = intent && !display.recordingControlsVisible && !in.processingViewShown;
    display.showsRecordingModeLabel = (intent && in.recordingModeEnabled) || display.recordingControlsVisible
        || in.deleteConfirmationVisible;
    if (display.waveformHostVisible) {
        if (noAudio)
            display.waveformVisualState = WaveformVisualState::warning;
        else if (recording || in.isRecording)
            display.waveformVisualState = WaveformVisualState::recordingReady;
        else
            display.waveformVisualState = WaveformVisualState::waitingForRecording;
    }
    display.isInRecordingMode = intent || in.processingActive || in.processingViewShown;
    display.waveformLevelReactive = display.waveformHostVisible && recording && !noAudio;
    return display;
}

QRectF StatusOverlayLayout::openIdleMenuHoverZone(const QSizeF &size)
{
    return QRectF(QPointF(0, 0), size).adjusted(-10, -10, 10, 10);
}

} // namespace murmelo
