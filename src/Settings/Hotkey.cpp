#include "Settings/Hotkey.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace murmelo {

Hotkey::Hotkey(const QList<HotkeyPart> &parts)
{
    for (const HotkeyPart &part : parts) {
        if (!m_parts.contains(part))
            m_parts.append(part);
        if (m_parts.size() == maxParts)
            break;
    }
}

QList<HotkeyPart::Modifier> Hotkey::modifiers() const
{
    QList<HotkeyPart::Modifier> result;
    for (const HotkeyPart &part : m_parts) {
        if (const auto modifier = part.asModifier())
            result.append(*modifier);
    }
    return result;
}

std::optional<quint16> Hotkey::keyCode() const
{
    for (const HotkeyPart &part : m_parts) {
        if (const auto code = part.asKeyCode())
            return code;
    }
    return std::nullopt;
}

QList<quint16> Hotkey::keyCodes() const
{
    QList<quint16> result;
    for (const HotkeyPart &part : m_parts) {
        if (const auto code = part.asKeyCode())
            result.append(*code);
    }
    return result;
}

bool Hotkey::requiresModifierMonitoring(const Hotkey &recording, const Hotkey &toggle, bool splitEnabled)
{
    return recording.isModifierOnly() || (splitEnabled && toggle.isModifierOnly());
}

namespace {

using Kind = HotkeyModifierKind;
using Side = HotkeyModifierSide;

HotkeyPart mod(Kind kind, Side side = Side::any)
{
    return HotkeyPart::modifier(kind, side);
}

} // namespace

const Hotkey &Hotkey::defaultRecordingHotkey()
{
    static const Hotkey hotkey({mod(Kind::control)});
    return hotkey;
}

const Hotkey &Hotkey::defaultToggleHotkey()
{
    static const Hotkey hotkey({mod(Kind::control, Side::left)});
    return hotkey;
}

const Hotkey &Hotkey::appStoreRecordingHotkey()
{
    static const Hotkey hotkey({mod(Kind::control), mod(Kind::shift), HotkeyPart::keyCode(2)});
    return hotkey;
}

const Hotkey &Hotkey::appStoreToggleHotkey()
{
    static const Hotkey hotkey({mod(Kind::control), mod(Kind::shift), HotkeyPart::keyCode(3)});
    return hotkey;
}

const QList<Hotkey> &Hotkey::legacyAppStoreRecordingHotkeys()
{
    static const QList<Hotkey> hotkeys {Hotkey({mod(Kind::option), HotkeyPart::keyCode(49)}),
        Hotkey({mod(Kind::control), mod(Kind::option), HotkeyPart::keyCode(2)})};
    return hotkeys;
}

const QList<Hotkey> &Hotkey::legacyAppStoreToggleHotkeys()
{
    static const QList<Hotkey> hotkeys {
        Hotkey({mod(Kind::option), mod(Kind::shift), HotkeyPart::keyCode(49)}),
        Hotkey({mod(Kind::control), mod(Kind::option), mod(Kind::shift), HotkeyPart::keyCode(2)})};
    return hotkeys;
}

QJsonObject Hotkey::toJson() const
{
    QJsonArray parts;
    for (const HotkeyPart &part : m_parts)
        parts.append(part.toJson());
    return QJsonObject {{QStringLiteral("parts"), parts}};
}

QByteArray Hotkey::toJsonData() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<Hotkey> Hotkey::fromJson(const QJsonValue &json)
{
    if (!json.isObject())
        return std::nullopt;
    const QJsonValue parts = json.toObject().value(QStringLiteral("parts"));
    if (!parts.isArray())
        return std::nullopt;
    Hotkey hotkey;
    for (const QJsonValue &element : parts.toArray()) {
        const auto part = HotkeyPart::fromJson(element);
        if (!part)
            return std::nullopt;
        hotkey.m_parts.append(*part);
    }
    return hotkey;
}

std::optional<Hotkey> Hotkey::fromJsonData(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue());
}

} // namespace murmelo
