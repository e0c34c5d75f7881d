#include "Input/HotkeyValidator.h"

#include <QSet>

namespace murmelo {

namespace {

using Kind = HotkeyModifierKind;

bool hasFunctionPart(const Hotkey &hotkey)
{
    for (const HotkeyPart::Modifier &modifier : hotkey.modifiers()) {
        if (modifier.kind == Kind::function)
            return true;
    }
    return false;
}

QSet<Kind> kindSet(const Hotkey &hotkey)
{
    QSet<Kind> kinds;
    for (const HotkeyPart::Modifier &modifier : hotkey.modifiers())
        kinds.insert(modifier.kind);
    return kinds;
}

bool isArrow(quint16 code)
{
    return code >= 123 && code <= 126;
}

bool isF1ToF12(quint16 code)
{
    static const QSet<quint16> codes {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111};
    return codes.contains(code);
}

} // namespace

HotkeyValidationResult HotkeyValidator::validate(const Hotkey &hotkey, const DistributionPolicy &policy)
{
    if (hotkey.parts().isEmpty())
        return HotkeyValidationResult::error(
            QStringLiteral("Choose at least one key to configure the shortcut."));
    if (hotkey.parts().size() > Hotkey::maxParts) {
        return HotkeyValidationResult::error(
            QStringLiteral("Shortcuts can include at most %1 keys.").arg(Hotkey::maxParts));
    }
    // X11 never reports the Fn key: a shortcut holding it could never fire.
    if (hasFunctionPart(hotkey)) {
        return HotkeyValidationResult::error(
            QStringLiteral("The Fn key cannot be used in shortcuts on this system."));
    }
    if (hotkey.modifiers().isEmpty()) {
        return HotkeyValidationResult::error(
            QStringLiteral("Add at least one modifier key to configure the recording shortcut."));
    }
    if (hotkey.keyCodes().size() >= 2) {
        return HotkeyValidationResult::error(QStringLiteral(
            "Recording shortcut can include at most one primary key in addition to modifiers."));
    }
    if (hotkey.isModifierOnly() && !policy.externalAppAutomationAvailable) {
        return HotkeyValidationResult::error(
            QStringLiteral("Choose a shortcut with a letter or key. Modifier-only shortcuts are unavailable "
                           "in this version."));
    }
    return HotkeyValidationResult::ok();
}

std::optional<QString> HotkeyValidator::systemShortcutConflict(const Hotkey &hotkey)
{
    const auto code = hotkey.keyCode();
    if (!code)
        return std::nullopt;
    const QSet<Kind> kinds = kindSet(hotkey);
    const QString keyName = Hotkey::keyName(*code);
    const QSet<Kind> alt {Kind::option};
    const QSet<Kind> super {Kind::command};
    const QSet<Kind> controlAlt {Kind::control, Kind::option};
    const std::pair<QSet<Kind>, std::pair<quint16, const char *>> exact[] = {
        {alt, {48, "Alt+Tab switches windows."}},
        {alt, {118, "Alt+F4 closes the active window."}},
        {super, {37, "Super+L locks the screen."}},
        {super, {49, "Super+Space switches the input source."}},
        {controlAlt, {17, "Ctrl+Alt+T opens a terminal."}},
        {controlAlt, {117, "Ctrl+Alt+Delete opens the log-out dialog."}},
    };
    for (const auto &[entryKinds, entry] : exact) {
        if (kinds == entryKinds && *code == entry.first)
            return QString::fromUtf8(entry.second);
    }
    if (kinds == controlAlt && isArrow(*code))
        return QStringLiteral("Ctrl+Alt+%1 switches workspaces.").arg(keyName);
    if (kinds == controlAlt && isF1ToF12(*code))
        return QStringLiteral("Ctrl+Alt+%1 switches to a text console.").arg(keyName);
    return std::nullopt;
}

} // namespace murmelo
