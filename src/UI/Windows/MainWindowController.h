#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>

#include <memory>

namespace murmelo {

class HostedWindow;
class MainNavigation;
class MeetingsViewModel;
class TranscriptionManager;

// Owns the main window: builds it on first use, shows and closes it, keeps its
// taskbar entry in step, and starts a meeting recording asked for from the overlay.
class MainWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize {1091, 677};
    static constexpr QSize minimumContentSize {882, 677};

    MainWindowController(TranscriptionManager *transcriptionManager, MainNavigation *mainNavigation,
        std::shared_ptr<MeetingsViewModel> meetingsViewModel = nullptr, QObject *parent = nullptr);
    ~MainWindowController() override;

    void showWindow();
    void closeWindow();
    bool isWindowOpen() const { return m_window != nullptr; }
    HostedWindow *window() const { return m_window; }
    // The window follows the user to the current desktop; false when there is no
    // window or it already did.
    bool ensureMovesToActiveSpace();

    void startMeetingRecording();
    void showMeetings();

    MainNavigation *mainNavigation() const { return m_mainNavigation; }

Q_SIGNALS:
    // The window opened or closed: the taskbar policy is applied again.
    void windowOpenChanged(bool open);

private:
    void createWindow();

    TranscriptionManager *m_transcriptionManager;
    MainNavigation *m_mainNavigation;
    std::shared_ptr<MeetingsViewModel> m_meetingsViewModel;
    QPointer<HostedWindow> m_window;
    bool m_movesToActiveSpace = false;
};

} // namespace murmelo
