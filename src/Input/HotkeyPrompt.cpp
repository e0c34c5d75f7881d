#include "Input/HotkeyPrompt.h"

namespace murmelo {

QString HotkeyPrompt::conflictInformativeText(
    const Hotkey &hotkey, const Hotkey &defaultHotkey, const QString &warning)
{
    return hotkey.displayString() + QStringLiteral(" might interfere with other desktop shortcuts.\n\n")
        + warning
        + QStringLiteral("\n\nChoose Proceed to keep this shortcut, or Restore Default to revert to ")
        + defaultHotkey.displayString() + QStringLiteral(".");
}

} // namespace murmelo
