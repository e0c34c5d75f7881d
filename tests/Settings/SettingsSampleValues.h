#pragma once

#include "Settings/BuiltInTemplateIDs.h"

// A value for every stored setting that differs from its value before the load, so
// that a fully populated settings file can be written and read back. Shared by the
// round-trip tests and the load benchmark.

#include "Settings/SettingsManager.h"

namespace murmelo::samples {

inline bool differentFrom(bool initial)
{
    return !initial;
}
inline qint64 differentFrom(qint64 initial)
{
    return initial + 17;
}
inline double differentFrom(double initial)
{
    return initial + 2.25;
}
inline QString differentFrom(const QString &initial)
{
    return initial + QStringLiteral(" \u00b7 sample, with = and ; and \"quotes\"");
}
inline OptionalText differentFrom(const OptionalText &)
{
    return QStringLiteral("sample \u00fcnic\u00f6de, text");
}
inline QStringList differentFrom(const QStringList &)
{
    return {QStringLiteral("alpha"), QStringLiteral("beta, gamma")};
}
inline StringSet differentFrom(const StringSet &)
{
    return {QStringLiteral("one"), QStringLiteral("two words")};
}
inline OptionalInt differentFrom(const OptionalInt &)
{
    return 4096;
}
inline OptionalDouble differentFrom(const OptionalDouble &)
{
    return 0.625;
}
inline OptionalDate differentFrom(const OptionalDate &)
{
    return QDateTime::fromMSecsSinceEpoch(1767225600250, Qt::UTC);
}
inline OptionalUuid differentFrom(const OptionalUuid &)
{
    return QUuid(QStringLiteral("0F3A9C2E-1B4D-4E5F-8A6B-7C8D9E0F1A2B"));
}
inline QSizeF differentFrom(const QSizeF &)
{
    return QSizeF(12.5, -40);
}
inline OptionalMouseShortcut differentFrom(const OptionalMouseShortcut &)
{
    return RecordingMouseShortcut {4};
}
inline OnboardingRewriteUseCases differentFrom(const OnboardingRewriteUseCases &)
{
    return {OnboardingRewriteUseCase::notes, OnboardingRewriteUseCase::email};
}
inline WordReplacementRules differentFrom(const WordReplacementRules &)
{
    return {{QStringLiteral("teh"), QStringLiteral("the"), false},
        {QStringLiteral("Qt"), QStringLiteral("Qt 6"), true}};
}
inline LLMTemplateDefinitions differentFrom(const LLMTemplateDefinitions &)
{
    return {{QUuid(QStringLiteral("11111111-2222-4333-8444-555555555555")), QStringLiteral("Short"),
        QStringLiteral("Make it short."), false, 2, LLMSystemTemplateStatus::active, QStringLiteral("short"),
        QDateTime::fromMSecsSinceEpoch(1767225600500, Qt::UTC)}};
}
inline SystemTemplateOverrides differentFrom(const SystemTemplateOverrides &)
{
    return {{QUuid(QStringLiteral("6C5F4B77-3B3B-4D6E-9F61-6F9E7A7644A1")), QStringLiteral("Cleanup"),
        QStringLiteral("Clean it."), 1, 2}};
}
inline RemoteTemplateBaselines differentFrom(const RemoteTemplateBaselines &)
{
    return {{QUuid(QStringLiteral("C8F76DF1-2D90-4D9B-A2C3-5F7A2B2C5F2E")), QStringLiteral("email"),
        QStringLiteral("Email"), QStringLiteral("Write the email."), 4, std::nullopt,
        LLMSystemTemplateStatus::deprecated}};
}
inline LLMPostProcessingRules differentFrom(const LLMPostProcessingRules &)
{
    return {{QUuid(QStringLiteral("22222222-3333-4444-8555-666666666666")), QStringLiteral("Mail"),
        QStringLiteral("org.example.mail"), QStringLiteral("org.example.mail"),
        LLMRuleMatchType::bundleIDExact, LLMRewriteBehavior::localTemplate,
        QUuid(QStringLiteral("C8F76DF1-2D90-4D9B-A2C3-5F7A2B2C5F2E")), true, std::nullopt}};
}
inline LLMPerModelOverrides differentFrom(const LLMPerModelOverrides &)
{
    LLMPerModelOverrides overrides;
    overrides.insert(QStringLiteral("mlx-community/Qwen3.5-2B-4bit"), {0.7, std::nullopt, 0.05, 1.1});
    return overrides;
}
// The first case of the enumeration that is not the initial one.
template <typename E>
requires std::is_enum_v<E> E differentFrom(E initial)
{
    for (const E value : enumAllValues<E>()) {
        if (value != initial)
            return value;
    }
    return initial;
}

// Stored settings that an assignment writes through the plain pattern.
template <SettingId Id>
constexpr bool hasPlainStorage
    = SettingTraits<Id>::Codec::stored &&SettingTraits<Id>::Codec::when != WriteWhen::never;

template <SettingId Id> SettingType<Id> sampleFor()
{
    return differentFrom(SettingType<Id>(SettingTraits<Id>::initial()));
}

template <SettingId Id> void assignSample(SettingsManager &settings)
{
    if constexpr (hasPlainStorage<Id>)
        settings.set<Id>(sampleFor<Id>());
}

// Assigns a sample to every stored setting. The shortcut and transcription settings
// get values that their own rules keep as they are.
inline void assignSamples(SettingsManager &settings)
{
#define MURMELO_ASSIGN_SAMPLE(name, Name, Type, initialValue, CodecArg)                                      \
    assignSample<SettingId::name>(settings);
    MURMELO_SETTINGS(MURMELO_ASSIGN_SAMPLE)
#undef MURMELO_ASSIGN_SAMPLE

    using K = HotkeyModifierKind;
    settings.setRecordingHotkey(
        Hotkey({HotkeyPart::modifier(K::command), HotkeyPart::modifier(K::option), HotkeyPart::keyCode(5)}));
    settings.setToggleRecordingHotkey(Hotkey({HotkeyPart::modifier(K::option, HotkeyModifierSide::right)}));
    settings.setSplitRecordingHotkeys(true);
    settings.setTranscriptionBackendSelection(TranscriptionBackendSelection::cloudDeepgramLive);
    settings.setSpeechEngineSelection(SpeechEngineSelection::whisperRuntime);
    settings.setTranscriptionModelIntentProvenance(ModelIntentProvenance::skipCloud);
    settings.setSpeechModelSelection(SpeechModelSelection::japanese);
    // Values the rules of their groups keep: the local model catalogue offers only the
    // default model, and the cache uses 4 or 8 bits.
    const QString catalogueModel = SettingsDefaults::defaultActiveLLMModelID();
    settings.setLlmModels({catalogueModel});
    settings.setActiveLLMModelID(catalogueModel);
    settings.setLlmLastModelID(catalogueModel);
    settings.setInstalledLLMModelIDs({catalogueModel});
    settings.setLlmKVBits(8);
    // A global template must name a template that exists; a built-in preset would clear
    // the min-p override at the next load.
    settings.setLlmGlobalTemplateID(BuiltInTemplateIDs::email());
    settings.setLlmPromptPreset(LLMPromptPreset::custom);
    // The post-processing switch always starts off; the load gives it no stored value.
    settings.setLlmPostProcessingEnabled(false);
}

} // namespace murmelo::samples
