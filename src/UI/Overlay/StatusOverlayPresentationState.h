#pragma once

#include "UI/Overlay/StatusOverlayLayout.h"

#include <QObject>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace murmelo {

// The state the overlay controller and every per-screen overlay view share. Every
// assignment is announced, also of an equal value (the views re-evaluate, the
// controller drops repeats itself), which is why these are plain properties with an
// always-emitting setter rather than bindable ones.
class StatusOverlayPresentationState : public QObject {
    Q_OBJECT
public:
    explicit StatusOverlayPresentationState(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    bool isVisible() const { return m_isVisible; }
    bool recordingIntentVisible() const { return m_recordingIntentVisible; }
    bool showProcessingIndicator() const { return m_showProcessingIndicator; }
    const std::optional<QString> &transientStatusMessage() const { return m_transientStatusMessage; }
    // In the panel's content coordinates, origin bottom-left, y upwards, already scaled;
    // none: the whole panel takes the pointer.
    const std::optional<QRectF> &interactiveBounds() const { return m_interactiveBounds; }
    double accessPresentationScale() const { return m_accessPresentationScale; }
    bool usesComplimentaryRecordingPresentation() const { return m_usesComplimentaryRecordingPresentation; }
    QSizeF desiredWindowSize() const { return m_desiredWindowSize; }

    void setIsVisible(bool value)
    {
        assign(m_isVisible, value, &StatusOverlayPresentationState::isVisibleChanged);
    }
    void setRecordingIntentVisible(bool value)
    {
        assign(
            m_recordingIntentVisible, value, &StatusOverlayPresentationState::recordingIntentVisibleChanged);
    }
    void setShowProcessingIndicator(bool value)
    {
        assign(m_showProcessingIndicator, value,
            &StatusOverlayPresentationState::showProcessingIndicatorChanged);
    }
    void setTransientStatusMessage(std::optional<QString> value)
    {
        assign(m_transientStatusMessage, std::move(value),
            &StatusOverlayPresentationState::transientStatusMessageChanged);
    }
    void setInteractiveBounds(std::optional<QRectF> value)
    {
        assign(m_interactiveBounds, value, &StatusOverlayPresentationState::interactiveBoundsChanged);
    }
    void setAccessPresentationScale(double value)
    {
        assign(m_accessPresentationScale, value,
            &StatusOverlayPresentationState::accessPresentationScaleChanged);
    }
    void setUsesComplimentaryRecordingPresentation(bool value)
    {
        assign(m_usesComplimentaryRecordingPresentation, value,
            &StatusOverlayPresentationState::usesComplimentaryRecordingPresentationChanged);
    }
    void setDesiredWindowSize(QSizeF value)
    {
        assign(m_desiredWindowSize, value, &StatusOverlayPresentationState::desiredWindowSizeChanged);
    }

Q_SIGNALS:
    // Emitted before the field's own signal on every assignment.
    void objectWillChange();
    void isVisibleChanged(bool value);
    void recordingIntentVisibleChanged(bool value);
    void showProcessingIndicatorChanged(bool value);
    void transientStatusMessageChanged(const std::optional<QString> &value);
    void interactiveBoundsChanged(const std::optional<QRectF> &value);
    void accessPresentationScaleChanged(double value);
    void usesComplimentaryRecordingPresentationChanged(bool value);
    void desiredWindowSizeChanged(QSizeF value);

private:
    template <typename T, typename Signal> void assign(T &field, T value, Signal signal)
    {
        Q_EMIT objectWillChange();
        field = std::move(value);
        Q_EMIT(this->*signal)(field);
    }

    bool m_isVisible = false;
    bool m_recordingIntentVisible = false;
    bool m_showProcessingIndicator = false;
    std::optional<QString> m_transientStatusMessage;
    std::optional<QRectF> m_interactiveBounds;
    double m_accessPresentationScale = 1.0;
    bool m_usesComplimentaryRecordingPresentation = false;
    QSizeF m_desiredWindowSize = StatusOverlayLayout::windowSize(1.0);
};

} // namespace murmelo
