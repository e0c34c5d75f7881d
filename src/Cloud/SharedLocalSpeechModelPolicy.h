#pragma once

#include "Support/EnumStrings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

enum class SharedLocalSpeechModelChoice { englishFast, multilingual };
template <> struct EnumStrings<SharedLocalSpeechModelChoice> {
    static constexpr std::array entries {EnumEntry {SharedLocalSpeechModelChoice::englishFast, "englishFast"},
        EnumEntry {SharedLocalSpeechModelChoice::multilingual, "multilingual"}};
};

// The default family of on-device speech model for the user's dictation languages.
class SharedLocalSpeechModelPolicy {
public:
    SharedLocalSpeechModelPolicy() = delete;

    // englishFast only for a primary language whose base code is exactly "en" and no
    // secondary language with a base code.
    static SharedLocalSpeechModelChoice defaultChoice(
        const QString &primaryLanguageCode, const QStringList &secondaryLanguageCodes);
    // Trimmed, lower-cased, the first piece between "-" and "_"; none when nothing is left.
    static std::optional<QString> baseCode(const QString &languageCode);
};

} // namespace murmelo
