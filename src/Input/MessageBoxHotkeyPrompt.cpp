#include "Input/MessageBoxHotkeyPrompt.h"

#include <QMessageBox>
#include <QPushButton>

namespace murmelo {

namespace {

void prepare(QMessageBox &box)
{
    box.setWindowModality(Qt::ApplicationModal);
    // The settings window may sit below a floating panel; the alert must not.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

} // namespace

void MessageBoxHotkeyPrompt::showNotSupported(const QString &message)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setText(QStringLiteral("Shortcut not supported"));
    box.setInformativeText(message);
    box.setStandardButtons(QMessageBox::Ok);
    prepare(box);
    box.exec();
}

bool MessageBoxHotkeyPrompt::confirmConflict(
    const Hotkey &hotkey, const Hotkey &defaultHotkey, const QString &warning)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("Shortcut may conflict"));
    box.setInformativeText(conflictInformativeText(hotkey, defaultHotkey, warning));
    QPushButton *proceed = box.addButton(QStringLiteral("Proceed"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Restore Default"), QMessageBox::RejectRole);
    box.setDefaultButton(proceed);
    prepare(box);
    box.exec();
    return box.clickedButton() == proceed;
}

} // namespace murmelo
