#pragma once

#include "Platform/UserDefaults.h"
#include "Services/Analytics/ErrorReporting/AnalyticsValue.h"
#include "Settings/RewriteBehaviorMigrationEnvelope.h"
#include "Settings/SettingsKeys.h"
#include "Settings/SettingsValueTypes.h"

#include <functional>

namespace murmelo {

struct SettingsState;
class SettingsStore;

// The settings whose value is a record or a list of records, stored as JSON data
// under one key each. A save writes the encoded value without a read-back; when
// encoding fails nothing is written and the failure is reported. A load that finds
// a value it cannot use (data that no longer decodes, or a value of another kind than
// data, such as hand-edited text) treats it as corrupt: the stored value is kept as it
// is under the key's backup key (backupKey()), the key is removed, the user gets a
// notice in one of the notice settings, the failure is reported, and the empty value
// is used.
class SettingsCodedValues {
public:
    enum class Notice { rewriteSettings, wordReplacements, recordingShortcut, settingsNotSaved };

    struct Failure {
        QString code;
        QString message;
        QString operation;
        AnalyticsProperties properties;
        const char *function = "";
    };

    // Where the unreadable value of a key is kept: "<key>.corrupt".
    static QString backupKey(SettingsKey key);

    // Writes the encoded bytes (nothing encoded: reports the failure instead).
    static void saveData(SettingsState &state, SettingsKey key, const std::optional<QByteArray> &encoded,
        const Failure &failure, const QString &debugMessage = QString());
    // The stored bytes decoded; none when nothing is stored and when the stored value
    // cannot be used (handled as described above).
    template <typename T>
    static std::optional<T> loadData(SettingsState &state, SettingsKey key,
        const std::function<std::optional<T>(const QByteArray &)> &decode, const Failure &failure,
        Notice notice)
    {
        const auto stored = storedValue(state, key);
        if (!stored)
            return std::nullopt;
        if (const QByteArray *data = std::get_if<QByteArray>(&*stored)) {
            if (auto decoded = decode(*data))
                return decoded;
        }
        handleCorrupt(state, key, *stored, failure, notice);
        return std::nullopt;
    }
    static void publishNotice(SettingsState &state, Notice notice);
    // The text of settingsSaveError while the settings cannot be written.
    static QString settingsNotSavedNotice();

    static void setWordReplacements(SettingsState &state, const WordReplacementRules &rules, SettingsKey key);
    static WordReplacementRules getWordReplacements(SettingsState &state, SettingsKey key);

    static void setLLMUserTemplates(SettingsState &state, const LLMTemplateDefinitions &templates);
    static LLMTemplateDefinitions getLLMUserTemplates(SettingsState &state);
    static void setLLMSystemTemplateOverrides(SettingsState &state, const SystemTemplateOverrides &overrides);
    static SystemTemplateOverrides getLLMSystemTemplateOverrides(SettingsState &state);
    static void setLLMRemoteTemplateBaselines(SettingsState &state, const RemoteTemplateBaselines &baselines);
    static RemoteTemplateBaselines getLLMRemoteTemplateBaselines(SettingsState &state);
    static void setLLMAppRules(SettingsState &state, const LLMPostProcessingRules &rules);
    static LLMPostProcessingRules getLLMAppRules(SettingsState &state);
    // Empty entries are left out of what is stored.
    static void setLLMPerModelOverrides(SettingsState &state, const LLMPerModelOverrides &overrides);
    static LLMPerModelOverrides getLLMPerModelOverrides(SettingsState &state);

    // The identifier's upper-case text; none removes the key.
    static void persistLLMGlobalTemplateID(SettingsState &state, const OptionalUuid &id);
    static OptionalUuid loadLLMGlobalTemplateID(SettingsState &state);

    // Later elements with an id already seen are dropped; revisions below 1 are
    // raised to 1; baseline slugs are trimmed.
    static SystemTemplateOverrides sanitizedSystemTemplateOverrides(const SystemTemplateOverrides &overrides);
    static RemoteTemplateBaselines sanitizedRemoteTemplateBaselines(const RemoteTemplateBaselines &baselines);

    // Writes the migration step by step up to the given phase, each step a plain write.
    // False when encoding failed (nothing further is written then).
    static bool persistRewriteBehaviorMigration(const RewriteBehaviorMigrationEnvelope &envelope,
        const SettingsStore &store,
        RewriteBehaviorMigrationPersistencePhase lastPhase
        = RewriteBehaviorMigrationPersistencePhase::cleanup);

private:
    static std::optional<UserDefaults::Value> storedValue(SettingsState &state, SettingsKey key);
    static void handleCorrupt(SettingsState &state, SettingsKey key, const UserDefaults::Value &stored,
        const Failure &failure, Notice notice);
};

} // namespace murmelo
