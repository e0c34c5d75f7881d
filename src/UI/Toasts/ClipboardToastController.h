#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <optional>

class QWidget;

namespace murmelo {

class ToastContentView;

// Short passive notices near the top of the screen the user works on: one at a time,
// each for its own duration, first in, first out. The toast window never takes the
// keyboard focus, never activates the application and lets clicks through to the
// window below. Lives on the GUI thread.
class ClipboardToastController : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultDuration = 2.8;

    explicit ClipboardToastController(QObject *parent = nullptr);
    ~ClipboardToastController() override;

    // The process-wide instance, made on first use and kept until the process ends.
    static ClipboardToastController &shared();

    // An absent or empty subtitle shows the title line alone. Nothing is merged or
    // dropped: the same toast enqueued twice is shown twice.
    void enqueue(const QString &title, const std::optional<QString> &subtitle = std::nullopt,
        double durationSeconds = defaultDuration);

    QWidget *window() const;
    bool isPresenting() const { return m_isPresenting; }
    // Toasts not yet hidden, the one on screen included.
    qsizetype pendingCount() const { return m_toastQueue.size(); }

Q_SIGNALS:
    void toastShown(const QString &title);
    void toastHidden(const QString &title);

private:
    struct ToastPayload {
        QString title;
        std::optional<QString> subtitle;
        double duration;
    };

    void makeWindow();
    void showNextIfNeeded();
    void scheduleHide(double seconds);
    void finishCurrentToast();
    void positionWindow(QSize contentSize);

    QPointer<QWidget> m_window;
    ToastContentView *m_contentView = nullptr;
    QTimer m_hideTimer;
    QList<ToastPayload> m_toastQueue;
    bool m_isPresenting = false;
};

} // namespace murmelo
