#include "Settings/RecordingShortcutPreferences.h"

#include "Support/Json.h"

#include <QJsonDocument>

namespace murmelo {

Hotkey normalizedRecordingHotkey(const Hotkey &hotkey, const Hotkey &fallback)
{
    const QList<HotkeyPart::Modifier> modifiers = hotkey.modifiers();
    if (modifiers.isEmpty())
        return fallback;
    const std::optional<quint16> keyCode = hotkey.keyCode();
    QList<HotkeyPart> parts;
    for (const HotkeyPart::Modifier &modifier : modifiers)
        parts.append(HotkeyPart::modifier(modifier.kind, keyCode ? HotkeyModifierSide::any : modifier.side));
    if (keyCode)
        parts.append(HotkeyPart::keyCode(*keyCode));
    return Hotkey(parts);
}

Hotkey normalizedRecordingHotkey(const Hotkey &hotkey)
{
    return normalizedRecordingHotkey(hotkey, Hotkey::controlOnly());
}

RecordingShortcutPreferences::RecordingShortcutPreferences(const Hotkey &shortcut)
    : m_shortcut(normalizedRecordingHotkey(shortcut))
{
}

const RecordingShortcutPreferences &RecordingShortcutPreferences::standard()
{
    static const RecordingShortcutPreferences preferences(Hotkey::controlOnly());
    return preferences;
}

QByteArray RecordingShortcutPreferences::toJsonData() const
{
    return QJsonDocument(QJsonObject {{QStringLiteral("shortcut"), m_shortcut.toJson()}})
        .toJson(QJsonDocument::Compact);
}

std::optional<RecordingShortcutPreferences> RecordingShortcutPreferences::fromJsonData(const QByteArray &data)
{
    const auto object = json::parseObject(data);
    if (!object)
        return std::nullopt;
    const auto shortcut = Hotkey::fromJson(object->value(QStringLiteral("shortcut")));
    if (!shortcut)
        return std::nullopt;
    return RecordingShortcutPreferences(*shortcut);
}

} // namespace murmelo
