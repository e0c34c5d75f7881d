#include "Settings/CloudProductPolicySnapshot.h"
#include "Settings/LLMPromptPreset.h"
#include "Settings/LaunchAtLoginSystemState.h"
#include "Settings/OnboardingRecordingMode.h"
#include "Settings/OnboardingRewriteUseCase.h"
#include "Settings/RecordingOverlayStyle.h"
#include "Settings/RecordingShortcutPreferences.h"
#include "Settings/RewriteBackendSelection.h"
#include "Settings/SpeechModelSelection.h"
#include "Settings/SystemAudioDuringRecordingBehavior.h"
#include "Settings/TranscriptionBackendSelection.h"
#include "Settings/UpdateChannel.h"

#include "SettingsTestSupport.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

using K = HotkeyModifierKind;
using S = HotkeyModifierSide;

TEST(SettingsEnumTest, StoredTextParsesExactlyWithAliasesOfEarlierVersions)
{
    EXPECT_EQ(enumFromString<TranscriptionBackendSelection>(u"cloud_deepgram"),
        TranscriptionBackendSelection::cloudDeepgramLive);
    EXPECT_EQ(enumToString(TranscriptionBackendSelection::cloudDeepgramLive),
        QStringLiteral("cloud_deepgram_live"));
    EXPECT_EQ(enumFromString<TranscriptionProductSelection>(u"cloud_batch"),
        TranscriptionProductSelection::cloudLive);
    EXPECT_EQ(enumToString(TranscriptionProductSelection::cloudLive), QStringLiteral("cloud_live"));
    EXPECT_EQ(
        enumFromString<SpeechEngineSelection>(u"whisperruntime"), SpeechEngineSelection::whisperRuntime);
    EXPECT_EQ(enumFromString<RecordingOverlayStyle>(u"default"), RecordingOverlayStyle::defaultStyle);

    for (const char16_t *text : {u"Local", u" local", u"local ", u"LOCAL", u""})
        EXPECT_FALSE(enumFromString<TranscriptionProductSelection>(text).has_value())
            << QString::fromUtf16(text);
    EXPECT_FALSE(enumFromString<TranscriptionBackendSelection>(u"Cloud_deepgram").has_value());
}

TEST(SettingsEnumTest, BackendDerivesEngineAndProduct)
{
    using B = TranscriptionBackendSelection;
    EXPECT_FALSE(speechEngineSelection(B::cloudDeepgramLive).has_value());
    EXPECT_EQ(speechEngineSelection(B::localWhisperRuntime), SpeechEngineSelection::whisperRuntime);
    EXPECT_EQ(productSelection(B::localNeuralAudio), TranscriptionProductSelection::local);
    EXPECT_TRUE(isCloud(B::cloudDeepgramLive));
    for (const auto engine : {SpeechEngineSelection::neuralAudio, SpeechEngineSelection::whisperRuntime}) {
        EXPECT_EQ(backendSelection(TranscriptionProductSelection::cloudLive, engine), B::cloudDeepgramLive);
        EXPECT_EQ(
            backendSelection(TranscriptionProductSelection::local, engine), localBackendSelection(engine));
    }
}

TEST(SettingsEnumTest, SerializedSelectionsDecodeWithAliasesAndDescribeFailures)
{
    EXPECT_EQ(decodeTranscriptionBackend(QJsonValue(QStringLiteral("cloud_deepgram"))),
        TranscriptionBackendSelection::cloudDeepgramLive);
    QString description;
    EXPECT_FALSE(decodeTranscriptionBackend(QJsonValue(QStringLiteral("cloud_x")), &description).has_value());
    EXPECT_EQ(description, QStringLiteral("Unknown transcription backend selection: cloud_x"));
    EXPECT_FALSE(decodeTranscriptionProduct(QJsonValue(QStringLiteral("remote")), &description).has_value());
    EXPECT_EQ(description, QStringLiteral("Unknown transcription product selection: remote"));
}

TEST(SettingsEnumTest, RewriteBackendReadsStoredValuesLeniently)
{
    const std::vector<std::pair<std::optional<QString>, RewriteBackendSelection>> cases {
        {QStringLiteral("cloud_cerebras"), RewriteBackendSelection::cloud},
        {QStringLiteral("  cloud_groq\n"), RewriteBackendSelection::cloud},
        {QStringLiteral("CLOUD_CEREBRAS"), RewriteBackendSelection::localMLX},
        {QStringLiteral("local_gguf"), RewriteBackendSelection::localMLX},
        {QString(), RewriteBackendSelection::localMLX},
        {std::nullopt, RewriteBackendSelection::localMLX},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(rewriteBackendFromStoredValue(text), expected)
            << text.value_or(QStringLiteral("<absent>")).toStdString();
    EXPECT_EQ(enumToString(RewriteBackendSelection::cloud), QStringLiteral("cloud_cerebras"));
}

TEST(SettingsEnumTest, PromptPresetReadsEarlierNames)
{
    EXPECT_EQ(promptPresetFromStoredValue(QStringLiteral("casualEmail")), LLMPromptPreset::email);
    EXPECT_EQ(promptPresetFromStoredValue(QStringLiteral("email")), LLMPromptPreset::email);
    EXPECT_EQ(promptPresetFromStoredValue(QStringLiteral("custom")), LLMPromptPreset::custom);
    for (const char *legacy : {"systemDefault", "chat", "cleanupOnly", "rewrite", "Email"})
        EXPECT_EQ(promptPresetFromStoredValue(QString::fromLatin1(legacy)), LLMPromptPreset::cleanup)
            << legacy;
    EXPECT_EQ(promptPresetFromStoredValue(std::nullopt), LLMPromptPreset::cleanup);
}

TEST(SettingsEnumTest, LabelsAndModelFacts)
{
    EXPECT_EQ(displayName(SystemAudioDuringRecordingBehavior::off), QString(QChar(0x2014)));
    EXPECT_EQ(analyticsValue(SystemAudioDuringRecordingBehavior::dampen), QStringLiteral("dampen"));
    EXPECT_EQ(displayName(UpdateChannel::beta), QStringLiteral("Beta"));
    EXPECT_EQ(displayName(RecordingOverlayStyle::defaultStyle), QStringLiteral("Default"));
    EXPECT_EQ(displayName(RewriteBackendSelection::cloud), QStringLiteral("Cloud"));
    EXPECT_EQ(estimatedDownloadBytes(SpeechModelSelection::englishFast), 228528592);
    EXPECT_EQ(languageCode(SpeechModelSelection::chinese), QStringLiteral("chinese_mandarin"));
    EXPECT_EQ(displayName(SpeechModelSelection::chinese), QStringLiteral("Mandarin Chinese"));
    EXPECT_EQ(tagLabels(SpeechModelSelection::multilingualS),
        QStringList({QStringLiteral("Recommended"), QStringLiteral("25 languages")}));
    EXPECT_TRUE(isAdditionalLanguageChoice(SpeechModelSelection::japanese));
    EXPECT_FALSE(isAdditionalLanguageChoice(SpeechModelSelection::englishFast));
}

TEST(SettingsEnumTest, VisibleModelChoices)
{
    using M = SpeechModelSelection;
    const auto installed = [](std::initializer_list<M> models) {
        const QList<M> list(models);
        return [list](M model) { return list.contains(model); };
    };
    const QList<M> standard {M::multilingualS, M::englishOnly, M::englishFast};
    EXPECT_EQ(SpeechModelChoices::visibleChoices(M::englishOnly, installed({})), standard);
    EXPECT_EQ(SpeechModelChoices::visibleChoices(M::chinese, installed({M::japanese})),
        (standard + QList<M> {M::chinese, M::japanese}));
    EXPECT_EQ(SpeechModelChoices::visibleChoices(M::japanese, installed({M::japanese, M::chinese})),
        (standard + QList<M> {M::japanese, M::chinese}));
}

TEST(SettingsEnumTest, UniqueUseCasesKeepFirstOccurrences)
{
    const QStringList texts {
        QStringLiteral("chat"), QStringLiteral("email"), QStringLiteral("chat"), QStringLiteral("Notes")};
    EXPECT_EQ(uniqueUseCases(texts),
        (OnboardingRewriteUseCases {OnboardingRewriteUseCase::chat, OnboardingRewriteUseCase::email}));
}

TEST(SettingsEnumTest, CloudPolicyResolvesTheBackend)
{
    using B = TranscriptionBackendSelection;
    EXPECT_EQ(resolvedTranscriptionBackend(B::localWhisperRuntime, {{}, B::cloudDeepgramLive}),
        B::cloudDeepgramLive);
    EXPECT_EQ(
        resolvedTranscriptionBackend(B::localWhisperRuntime, {{B::localNeuralAudio, B::cloudDeepgramLive}}),
        B::localNeuralAudio);
    EXPECT_EQ(
        resolvedTranscriptionBackend(B::localNeuralAudio, {{B::cloudDeepgramLive}}), B::cloudDeepgramLive);
    EXPECT_EQ(
        resolvedTranscriptionBackend(B::cloudDeepgramLive, {{B::localNeuralAudio, B::cloudDeepgramLive}}),
        B::cloudDeepgramLive);
}

TEST(SettingsEnumTest, OnboardingRecordingModePredicates)
{
    using M = OnboardingRecordingMode;
    for (const M mode : {M::disabled, M::shortcutPreview, M::cloudDemo, M::localRequired})
        EXPECT_FALSE(allowsCloudDemo(mode, true));
    EXPECT_TRUE(allowsCloudDemo(M::cloudDemo, false));
    EXPECT_FALSE(allowsCloudDemo(M::localRequired, false));
    EXPECT_FALSE(allowsShortcutMonitoring(M::disabled));
    EXPECT_TRUE(allowsShortcutMonitoring(M::shortcutPreview));
    EXPECT_FALSE(allowsTranscription(M::shortcutPreview));
    EXPECT_TRUE(allowsTranscription(M::localRequired));
}

TEST(SettingsEnumTest, LaunchAtLoginStatusParsesOnlyItsRawValues)
{
    EXPECT_EQ(enumFromString<LaunchAtLoginSystemStatus>(u"requiresApproval"),
        LaunchAtLoginSystemStatus::requiresApproval);
    EXPECT_FALSE(enumFromString<LaunchAtLoginSystemStatus>(u"Enabled").has_value());
    EXPECT_FALSE(enumFromString<LaunchAtLoginSystemStatus>(u"approved").has_value());
    EXPECT_FALSE(LaunchAtLoginSystemState {}.isEnabled());
    EXPECT_TRUE(LaunchAtLoginSystemState {LaunchAtLoginSystemStatus::enabled}.isEnabled());
}

struct NormalFormCase {
    const char *name;
    Hotkey input;
    Hotkey fallback;
    Hotkey expected;
};

TEST(RecordingHotkeyTest, NormalForm)
{
    const Hotkey fallback = Hotkey::leftControlOnly();
    const std::vector<NormalFormCase> cases {
        {"shift plus key keeps shift", hotkey({mod(K::shift), key(0)}), fallback,
            hotkey({mod(K::shift), key(0)})},
        {"a plain key gives the fallback", hotkey({key(0)}), fallback, fallback},
        {"nothing gives the fallback", Hotkey(), fallback, fallback},
        {"modifiers alone keep their sides", hotkey({mod(K::option, S::left), mod(K::option, S::right)}),
            fallback, hotkey({mod(K::option, S::left), mod(K::option, S::right)})},
        {"left option alone keeps its side", hotkey({mod(K::option, S::left)}), fallback,
            hotkey({mod(K::option, S::left)})},
        {"a key makes every side any", hotkey({mod(K::option, S::left), key(40)}), fallback,
            hotkey({mod(K::option), key(40)})},
        {"repeated modifiers collapse", hotkey({mod(K::option, S::left), mod(K::option, S::right), key(40)}),
            fallback, hotkey({mod(K::option), key(40)})},
        {"left shift + A + right shift", hotkey({mod(K::shift, S::left), key(0), mod(K::shift, S::right)}),
            fallback, hotkey({mod(K::shift), key(0)})},
        {"only the first key code", hotkey({mod(K::command), key(1), key(2)}), fallback,
            hotkey({mod(K::command), key(1)})},
        {"modifiers come before the key", hotkey({key(9), mod(K::control)}), fallback,
            hotkey({mod(K::control), key(9)})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalizedRecordingHotkey(c.input, c.fallback), c.expected) << c.name;
}

TEST(RecordingHotkeyTest, PartsDropRepeatsAndStopAtFive)
{
    const Hotkey repeated = hotkey({mod(K::shift), key(3), mod(K::shift), key(3)});
    EXPECT_EQ(repeated.parts().size(), 2);
    const Hotkey many
        = hotkey({mod(K::control), mod(K::shift), mod(K::option), mod(K::command), mod(K::function), key(5)});
    EXPECT_EQ(many.parts().size(), 5);
    EXPECT_FALSE(many.keyCode().has_value());
}

TEST(RecordingHotkeyTest, JsonFormRoundTripsAndRefusesMalformedParts)
{
    const Hotkey shortcut = hotkey({mod(K::control, S::left), key(2)});
    EXPECT_EQ(QString::fromUtf8(shortcut.toJsonData()),
        QStringLiteral(R"({"parts":[{"type":"modifier","value":{"kind":"control","side":"left"}},)"
                       R"({"type":"keyCode","value":2}]})"));
    EXPECT_EQ(Hotkey::fromJsonData(shortcut.toJsonData()), shortcut);

    // Decoding keeps the parts exactly as stored; the load rebuilds them.
    const auto stored
        = Hotkey::fromJsonData(R"({"parts":[{"type":"keyCode","value":2},{"type":"keyCode","value":2}]})");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->parts().size(), 2);

    for (const char *malformed :
        {R"({"parts":[{"type":"keyCode","value":-1}]})", R"({"parts":[{"type":"keyCode","value":1.5}]})",
            R"({"parts":[{"type":"keyCode","value":70000}]})",
            R"({"parts":[{"type":"modifier","value":{"kind":"hyper","side":"any"}}]})",
            R"({"parts":[{"type":"modifier","value":{"kind":"control","side":"both"}}]})",
            R"({"parts":[{"type":"mouse","value":1}]})", R"({"parts":{}})", R"({})", R"([])", "not json"})
        EXPECT_FALSE(Hotkey::fromJsonData(malformed).has_value()) << malformed;
}

TEST(RecordingHotkeyTest, PreferencesHoldTheNormalFormWithControlAsFallback)
{
    const auto noModifier = RecordingShortcutPreferences::fromJsonData(
        R"({"shortcut":{"parts":[{"type":"keyCode","value":0}]}})");
    ASSERT_TRUE(noModifier);
    EXPECT_EQ(noModifier->shortcut(), Hotkey::controlOnly());

    const RecordingShortcutPreferences preferences(hotkey({mod(K::shift, S::left), key(1)}));
    EXPECT_EQ(preferences.shortcut(), hotkey({mod(K::shift), key(1)}));
    const auto object = QJsonDocument::fromJson(preferences.toJsonData()).object();
    EXPECT_EQ(object.keys(), QStringList {QStringLiteral("shortcut")});
    EXPECT_EQ(RecordingShortcutPreferences::fromJsonData(preferences.toJsonData()), preferences);

    EXPECT_FALSE(RecordingShortcutPreferences::fromJsonData(R"({"hotkey":{"parts":[]}})").has_value());
    EXPECT_FALSE(RecordingShortcutPreferences::fromJsonData(R"({"shortcut":7})").has_value());
    EXPECT_EQ(RecordingShortcutPreferences::standard().shortcut(), Hotkey::controlOnly());
}

} // namespace
