#pragma once

#include "UI/Toasts/RecordingErrorPopupView.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QWidget;

namespace murmelo {

class Clock;

// The one floating card that says a recording or its transcription failed. It comes
// up without taking the focus, stays until the user closes it, takes its action or a
// caller dismisses it, and ignores the same popup repeated within 1.5 seconds.
// Lives on the GUI thread.
class RecordingErrorPopupController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 cooldownMs = 1500;

    explicit RecordingErrorPopupController(Clock &clock, QObject *parent = nullptr);
    ~RecordingErrorPopupController() override;

    // The process-wide instance on the real clock, made on first use.
    static RecordingErrorPopupController &shared();

    // Title, subtitle and error code, joined by "|": popups with the same signature
    // count as the same popup.
    static QString signature(const RecordingErrorPopupPayload &payload);

    void present(const RecordingErrorPopupPayload &payload, std::function<void()> primaryAction = {});
    void dismiss();

    // The panel; null until the first popup that was not suppressed.
    QWidget *window() const { return m_window; }
    RecordingErrorPopupView *view() const { return m_view; }
    bool hasPrimaryAction() const { return bool(m_primaryAction); }

private:
    void makeWindow();
    void positionWindow(QSize contentSize);

    Clock &m_clock;
    QPointer<QWidget> m_window;
    QPointer<RecordingErrorPopupView> m_view;
    std::optional<QString> m_lastSignature;
    std::optional<QDateTime> m_lastShownAt;
    std::function<void()> m_primaryAction;
};

} // namespace murmelo
