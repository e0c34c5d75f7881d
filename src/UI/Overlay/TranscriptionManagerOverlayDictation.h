#pragma once

#include "UI/Overlay/StatusOverlayDictation.h"

#include <QPointer>

#include <functional>

namespace murmelo {

class TranscriptionManager;

// The overlay's view of the application's transcription manager. Recording control
// and the window router are reached through the hooks below, which their owners fill
// when they are wired; an operation whose hook is empty is logged and does nothing.
class TranscriptionManagerOverlayDictation final : public StatusOverlayDictation {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> finishRecordingFromOverlay;
        std::function<void()> pauseRecording;
        std::function<void()> resumeRecording;
        std::function<void()> discardRecording;
        std::function<void()> toggleRecordingFromOverlay;
        std::function<bool()> canPauseRecording;
        std::function<void(const QString &id)> openWindow;
    };

    explicit TranscriptionManagerOverlayDictation(TranscriptionManager &manager, QObject *parent = nullptr);

    Hooks hooks;

    TranscriptionState::Kind state() const override;
    bool isRecording() const override;
    bool isProcessingSavedRecording() const override;
    bool isMeetingRecordingActive() const override;
    std::optional<CaptureIssueCode> activeCaptureIssue() const override;
    double currentLevel() const override;
    bool canPauseRecording() const override;

    void finishRecordingFromOverlay() override;
    void pauseRecording() override;
    void resumeRecording() override;
    void discardRecording() override;
    void toggleRecordingFromOverlay() override;
    bool openWindow(const QString &id) override;

private:
    void run(const std::function<void()> &hook, const char *operation);

    QPointer<TranscriptionManager> m_manager;
    TranscriptionState::Kind m_lastState;
};

} // namespace murmelo
