#pragma once

#include "UI/Overlay/StatusOverlayDictation.h"

#include <QStringList>

namespace murmelo {

// A dictation the tests and screenshots set by hand; records the operations asked of it.
class FakeStatusOverlayDictation final : public StatusOverlayDictation {
    Q_OBJECT
public:
    using StatusOverlayDictation::StatusOverlayDictation;

    TranscriptionState::Kind state() const override { return m_state; }
    bool isRecording() const override { return m_isRecording; }
    bool isProcessingSavedRecording() const override { return m_processingSaved; }
    bool isMeetingRecordingActive() const override { return m_meeting; }
    std::optional<CaptureIssueCode> activeCaptureIssue() const override { return m_issue; }
    double currentLevel() const override { return m_level; }
    bool canPauseRecording() const override { return m_canPause; }

    void finishRecordingFromOverlay() override { calls << QStringLiteral("finish"); }
    void pauseRecording() override { calls << QStringLiteral("pause"); }
    void resumeRecording() override { calls << QStringLiteral("resume"); }
    void discardRecording() override { calls << QStringLiteral("discard"); }
    void toggleRecordingFromOverlay() override { calls << QStringLiteral("toggle"); }
    bool openWindow(const QString &id) override
    {
        calls << QStringLiteral("open:") + id;
        return true;
    }

    void setState(TranscriptionState::Kind state)
    {
        const auto previous = m_state;
        m_state = state;
        Q_EMIT stateChanged(previous, state);
        Q_EMIT changed();
    }
    void setRecording(bool value) { set(m_isRecording, value); }
    void setProcessingSavedRecording(bool value) { set(m_processingSaved, value); }
    void setMeetingRecordingActive(bool value) { set(m_meeting, value); }
    void setCanPause(bool value) { set(m_canPause, value); }
    void setCaptureIssue(std::optional<CaptureIssueCode> issue) { set(m_issue, issue); }
    void setLevel(double level)
    {
        m_level = level;
        Q_EMIT levelChanged(level);
    }

    QStringList calls;

private:
    template <typename T> void set(T &field, T value)
    {
        field = value;
        Q_EMIT changed();
    }

    TranscriptionState::Kind m_state = TranscriptionState::Kind::ready;
    bool m_isRecording = false;
    bool m_processingSaved = false;
    bool m_meeting = false;
    bool m_canPause = true;
    std::optional<CaptureIssueCode> m_issue;
    double m_level = 0;
};

} // namespace murmelo
