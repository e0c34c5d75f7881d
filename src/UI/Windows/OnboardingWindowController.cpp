#include "UI/Windows/OnboardingWindowController.h"

#include "Diagnostics/CrashMarker.h"
#include "Platform/WindowStateHints.h"
#include "Support/AppNotificationCenter.h"
#include "UI/Windows/HostedWindow.h"
#include "UI/Windows/OnboardingProgress.h"
#include "UI/Windows/OnboardingWindowModel.h"
#include "UI/Windows/PlaceholderView.h"
#include "UI/Windows/TaskbarPolicy.h"
#include "UI/Windows/WindowControllerScaffolding.h"
#include "UI/Windows/WindowID.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

namespace murmelo {

OnboardingWindowController::OnboardingWindowController(
    SettingsManager &settings, OnboardingProgress &progress, std::function<void()> terminate, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_progress(progress)
    , m_terminate(terminate ? std::move(terminate) : std::function<void()>([] {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }))
    , m_model(new OnboardingWindowModel(this))
    , m_previousObservedStep(progress.currentStep())
{
    QPointer<OnboardingWindowController> self(this);
    m_model->onConfirmQuit = [self] {
        if (!self)
            return;
        self->m_shouldBypassConfirmation = true;
        CrashMarker::markQuitRequested(QStringLiteral("onboarding_exit"));
        self->m_terminate();
    };
    m_model->onCancelQuit = [] {};
    connect(m_model, &OnboardingWindowModel::showCloseConfirmationChanged, this,
        &OnboardingWindowController::presentConfirmation);

    m_lastComplete = settings.onboardingComplete();
    m_completeSubscription = settings.onboardingCompletePublisher().subscribe([self](const bool &complete) {
        QTimer::singleShot(0, self, [self, complete] {
            if (!self || complete == self->m_lastComplete)
                return;
            self->m_lastComplete = complete;
            if (complete)
                self->closeWindow();
        });
    });
    connect(&progress, &OnboardingProgress::currentStepChanged, this, [this] {
        const QString step = m_progress.currentStep();
        QTimer::singleShot(0, this, [this, step] {
            if (step != m_previousObservedStep)
                handleStepChange(step);
        });
    });
    connect(&progress, &OnboardingProgress::microphonePermissionGrantedChanged, this, [this] {
        if (m_progress.microphonePermissionGranted() && m_window)
            applyLevel();
    });
    connect(&AppNotificationCenter::shared(), &AppNotificationCenter::requestOnboarding, this, [this] {
        if (!m_settings.onboardingComplete())
            showWindow();
    });
    qApp->installEventFilter(this);
}

bool OnboardingWindowController::eventFilter(QObject *watched, QEvent *event)
{
    // Quitting closes every window first, and a refused close would cancel the quit: a
    // quit from the tray, a signal or the session never stops to ask.
    if (watched == qApp && event->type() == QEvent::Quit)
        m_shouldBypassConfirmation = true;
    return QObject::eventFilter(watched, event);
}

OnboardingWindowController::~OnboardingWindowController()
{
    if (m_confirmation)
        delete m_confirmation;
    m_shouldBypassConfirmation = true;
    WindowControllerScaffolding::closeHostedWindow(m_window);
}

bool OnboardingWindowController::floatsOnStep(const QString &step)
{
    static const QStringList normal {QStringLiteral("account"), QStringLiteral("analyticsConsent"),
        QStringLiteral("permissions"), QStringLiteral("profileHeardAbout"), QStringLiteral("profileWorkRole"),
        QStringLiteral("liveTest")};
    return !normal.contains(step);
}

void OnboardingWindowController::createWindowIfNeeded()
{
    if (m_window)
        return;
    m_shouldBypassConfirmation = false;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen && !QGuiApplication::screens().isEmpty())
        screen = QGuiApplication::screens().first();
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    const QPoint origin(visible.x() + (visible.width() - contentSize.width()) / 2,
        visible.y() + (visible.height() - contentSize.height()) / 2);
    m_window = WindowControllerScaffolding::makeHostedWindow(
        WindowID::onboarding, QStringLiteral("Murmelo Setup"), QRect(QPoint(0, 0), contentSize), [] {
            return new PlaceholderView(QStringLiteral("onboarding_view"),
                QStringLiteral("Welcome to Murmelo"),
                QStringLiteral(
                    "Setup guides you through the microphone, the shortcut and a first dictation."));
        });
    m_window->setShouldClose([this] { return windowShouldClose(); });
    connect(m_window, &HostedWindow::windowWillClose, this, [this] {
        // A permitted close keeps the window; the next show brings the same one back.
        if (m_window)
            m_window->setObjectName(WindowID::onboarding);
    });
    m_window->resize(contentSize);
    m_window->move(origin);
    applyLevel();
}

void OnboardingWindowController::applyLevel()
{
    if (!m_window)
        return;
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (floatsOnStep(m_progress.currentStep()))
        flags |= Qt::WindowStaysOnTopHint;
    if (m_window->windowFlags() == flags)
        return;
    // New flags hide a shown window; put it back where it was.
    const bool visible = m_window->isVisible();
    const QPoint position = m_window->pos();
    m_window->setWindowFlags(flags);
    m_window->move(position);
    if (visible)
        m_window->show();
}

void OnboardingWindowController::showWindow()
{
    if (m_settings.onboardingComplete())
        return;
    createWindowIfNeeded();
    applyLevel();
    m_window->winId();
    WindowStateHints::current().set(m_window->windowHandle(), WindowStateHint::sticky, true);
    TaskbarPolicy::apply(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void OnboardingWindowController::closeWindow()
{
    if (m_isClosing)
        return;
    m_isClosing = true;
    if (m_window) {
        m_shouldBypassConfirmation = true;
        if (m_confirmation)
            m_confirmation->reject();
        WindowControllerScaffolding::closeHostedWindow(m_window);
    }
    m_isClosing = false;
}

bool OnboardingWindowController::windowShouldClose()
{
    if (m_shouldBypassConfirmation || m_settings.onboardingComplete())
        return true;
    m_model->requestCloseConfirmation();
    return false;
}

void OnboardingWindowController::handleStepChange(const QString &step)
{
    const bool reopen = m_previousObservedStep == QLatin1String("account") && step != QLatin1String("account")
        && (!m_window || !m_window->isVisible());
    m_previousObservedStep = step;
    applyLevel();
    if (reopen)
        showWindow();
}

void OnboardingWindowController::presentConfirmation(bool show)
{
    if (!show) {
        if (m_confirmation)
            m_confirmation->close();
        return;
    }
    if (m_confirmation)
        return;
    auto *box = new QMessageBox(m_window);
    box->setObjectName(QStringLiteral("onboarding_exit_confirmation"));
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(exitTitle);
    box->setText(exitTitle);
    box->setInformativeText(exitMessage);
    QPushButton *quit = box->addButton(quitButtonTitle, QMessageBox::DestructiveRole);
    quit->setObjectName(QStringLiteral("onboarding_exit_quit"));
    QPushButton *stay = box->addButton(stayButtonTitle, QMessageBox::RejectRole);
    stay->setObjectName(QStringLiteral("onboarding_exit_stay"));
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_confirmation = box;
    connect(box, &QMessageBox::buttonClicked, this, [this, quit](QAbstractButton *button) {
        if (button == quit)
            m_model->confirmQuit();
        else
            m_model->cancelQuit();
    });
    // Dismissed without a button (the window went away): only the flag clears.
    connect(box, &QObject::destroyed, m_model, [model = m_model] { model->setShowCloseConfirmation(false); });
    box->open();
}

} // namespace murmelo
