#include "UI/Windows/E2EStatusWindow.h"

#include "Support/AtomicFile.h"
#include "Support/Logger.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QWidget>

namespace murmelo {

namespace {

QString trimmedVariable(const char *name)
{
    return qEnvironmentVariable(name).trimmed();
}

void logFailure(const QString &description)
{
    Logger::warning(
        QStringLiteral("Failed to write E2E status file: ") + description, LogCategory::onboarding);
}

QString describe(const TypedError<AtomicWriteFailure> &error)
{
    return error.details.isEmpty() ? error.message
                                   : error.message + QStringLiteral(" (") + error.details + u')';
}

} // namespace

E2EStatusWindow::E2EStatusWindow()
    : m_statusField(std::make_unique<QLabel>(QStringLiteral("idle")))
{
    m_statusField->setTextFormat(Qt::PlainText);
    m_statusField->setTextInteractionFlags(Qt::NoTextInteraction);
    m_statusField->setObjectName(QStringLiteral("e2e_status"));
    m_statusField->setAccessibleName(QStringLiteral("e2e_status"));
}

// The label goes first and leaves its window; then the window.
E2EStatusWindow::~E2EStatusWindow() = default;

E2EStatusWindow &E2EStatusWindow::shared()
{
    // Never destroyed: its widgets may outlive the application object at exit.
    static E2EStatusWindow *instance = new E2EStatusWindow;
    return *instance;
}

QLabel *E2EStatusWindow::statusField() const
{
    return m_statusField.get();
}

QWidget *E2EStatusWindow::window() const
{
    return m_window.get();
}

QString E2EStatusWindow::statusFilePath()
{
    return trimmedVariable(statusFileVariable);
}

QString E2EStatusWindow::statusHistoryFilePath()
{
    return trimmedVariable(statusHistoryFileVariable);
}

void E2EStatusWindow::setStatus(const QString &status)
{
    m_statusField->setText(status);
    m_statusField->setAccessibleDescription(status);
    writeStatusFiles(status);
    Logger::debug(QStringLiteral("E2E status: ") + status, LogCategory::onboarding);
}

void E2EStatusWindow::writeStatusFiles(const QString &status)
{
    const QString statusPath = statusFilePath();
    if (statusPath.isEmpty())
        return;
    const QByteArray line = status.toUtf8() + '\n';
    if (const auto written = writeFileAtomically(statusPath, line); !written) {
        logFailure(describe(written.error()));
        return;
    }
    const QString historyPath = statusHistoryFilePath();
    if (historyPath.isEmpty())
        return;
    if (!QFileInfo::exists(historyPath)) {
        if (const auto written = writeFileAtomically(historyPath, line); !written)
            logFailure(describe(written.error()));
        return;
    }
    // A history that exists but cannot be appended to is kept as it is: replacing it
    // would throw away every earlier status.
    QFile history(historyPath);
    if (!history.open(QIODevice::WriteOnly | QIODevice::Append)) {
        logFailure(QStringLiteral("The status history could not be opened for appending (%1)")
                       .arg(history.errorString()));
        return;
    }
    if (history.write(line) != line.size() || !history.flush())
        logFailure(QStringLiteral("The status history could not be written (%1)").arg(history.errorString()));
}

void E2EStatusWindow::showIfNeeded()
{
    if (m_window)
        return;
    auto window = std::make_unique<QWidget>(nullptr,
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
            | Qt::WindowDoesNotAcceptFocus);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setWindowTitle(QStringLiteral("E2E Status"));
    window->setObjectName(QStringLiteral("e2e_status_window"));
    window->setAccessibleName(QStringLiteral("E2E Test Status"));
    m_statusField->setText(QStringLiteral("idle"));
    // No layout: it would grow the one-pixel window to the label's size.
    m_statusField->setParent(window.get());
    m_statusField->setGeometry(0, 0, 1, 1);
    window->setGeometry(-1000, -1000, 1, 1);
    window->show();
    m_window = std::move(window);
}

} // namespace murmelo
