#include "Settings/SettingsCodedValues.h"

#include "Settings/RecordJsonList.h"
#include "Settings/RecordJsonReader.h"
#include "Settings/SettingsAssignment.h"
#include "Support/Logger.h"

namespace murmelo {

namespace {

SettingsCodedValues::Failure failure(
    const char *code, const char *message, const char *operation, const char *function)
{
    return {QString::fromLatin1(code), QString::fromLatin1(message), QString::fromLatin1(operation), {},
        function};
}

QString countMessage(const char *prefix, qsizetype count, const char *suffix)
{
    return QLatin1String(prefix) + QString::number(count) + QLatin1String(suffix);
}

} // namespace

QString SettingsCodedValues::backupKey(SettingsKey key)
{
    return SettingsKeys::rawValue(key) + QStringLiteral(".corrupt");
}

void SettingsCodedValues::saveData(SettingsState &state, SettingsKey key,
    const std::optional<QByteArray> &encoded, const Failure &failure, const QString &debugMessage)
{
    if (!encoded) {
        SettingsFailure report;
        report.code = failure.code;
        report.message = failure.message;
        report.operation = failure.operation;
        report.underlyingError = UnderlyingError {
            QStringLiteral("JSONEncoding"), 0, QStringLiteral("The value could not be encoded as JSON.")};
        report.properties = failure.properties;
        report.function = failure.function;
        state.persistence.reportSettingsFailure(report);
        return;
    }
    state.persistence.store().set(SettingsKeys::rawValue(key), UserDefaults::Value(*encoded));
    if (!debugMessage.isEmpty())
        Logger::debug(debugMessage, LogCategory::settings);
}

std::optional<UserDefaults::Value> SettingsCodedValues::storedValue(SettingsState &state, SettingsKey key)
{
    return state.persistence.store().object(SettingsKeys::rawValue(key));
}

void SettingsCodedValues::handleCorrupt(SettingsState &state, SettingsKey key,
    const UserDefaults::Value &stored, const Failure &failure, Notice notice)
{
    // The user's value is kept as it was stored, not thrown away: a later version, or
    // support, may still recover it from the backup key.
    const SettingsStore &store = state.persistence.store();
    store.set(backupKey(key), stored);
    store.remove(SettingsKeys::rawValue(key));
    Logger::info(QStringLiteral("Kept the unreadable value of ") + SettingsKeys::rawValue(key)
            + QStringLiteral(" under ") + backupKey(key),
        LogCategory::settings);
    publishNotice(state, notice);
    SettingsFailure report;
    report.code = failure.code;
    report.message = failure.message;
    report.operation = failure.operation;
    const bool isData = std::holds_alternative<QByteArray>(stored);
    report.underlyingError = UnderlyingError {QStringLiteral("JSONDecoding"), isData ? 0 : 1,
        isData ? QStringLiteral("The stored data is not in the expected format.")
               : QStringLiteral("The stored value is not data.")};
    report.properties = failure.properties;
    report.function = failure.function;
    state.persistence.reportSettingsFailure(report);
}

QString SettingsCodedValues::settingsNotSavedNotice()
{
    return QStringLiteral(
        "Settings could not be saved: the disk may be full or the settings folder read-only. "
        "Murmelo keeps trying; changes made until then are lost if it quits first.");
}

void SettingsCodedValues::publishNotice(SettingsState &state, Notice notice)
{
    switch (notice) {
    case Notice::rewriteSettings:
        assignSetting<SettingId::llmSettingsLoadError>(
            state, QStringLiteral("Saved rewrite model settings were corrupted and were reset."));
        return;
    case Notice::wordReplacements:
        assignSetting<SettingId::wordReplacementsLoadError>(
            state, QStringLiteral("Saved word replacements were corrupted and were reset."));
        return;
    case Notice::recordingShortcut:
        assignSetting<SettingId::recordingShortcutLoadError>(
            state, QStringLiteral("Saved recording shortcut settings were corrupted and were reset."));
        return;
    case Notice::settingsNotSaved:
        assignSetting<SettingId::settingsSaveError>(state, SettingsCodedValues::settingsNotSavedNotice());
        return;
    }
}

void SettingsCodedValues::setWordReplacements(
    SettingsState &state, const WordReplacementRules &rules, SettingsKey key)
{
    Failure onFailure = failure("word_replacements_save_failed", "Failed to save word replacements",
        "save_word_replacements", "setWordReplacements(_:forKey:)");
    onFailure.properties.insert(QStringLiteral("count"), qint64(rules.size()));
    onFailure.properties.insert(QStringLiteral("case_sensitive"),
        qint64(std::count_if(
            rules.begin(), rules.end(), [](const auto &rule) { return rule.matchCaseSensitive; })));
    saveData(state, key, encodeWordReplacements(rules), onFailure,
        QStringLiteral("WordReplacements saved successfully"));
}

WordReplacementRules SettingsCodedValues::getWordReplacements(SettingsState &state, SettingsKey key)
{
    return loadData<WordReplacementRules>(state, key, decodeWordReplacements,
        failure("word_replacements_load_failed", "Failed to load word replacements", "load_word_replacements",
            "getWordReplacements(forKey:)"),
        Notice::wordReplacements)
        .value_or(WordReplacementRules());
}

void SettingsCodedValues::setLLMUserTemplates(SettingsState &state, const LLMTemplateDefinitions &templates)
{
    saveData(state, SettingsKey::llmUserTemplates, encodeRecordList(templates),
        failure("llm_user_templates_save_failed", "Failed to save LLM user templates",
            "save_llm_user_templates", "setLLMUserTemplates(_:)"),
        countMessage("LLM user templates saved (", templates.size(), " templates)"));
}

LLMTemplateDefinitions SettingsCodedValues::getLLMUserTemplates(SettingsState &state)
{
    return loadData<LLMTemplateDefinitions>(state, SettingsKey::llmUserTemplates,
        decodeRecordList<LLMTemplateDefinition>,
        failure("llm_user_templates_load_failed", "Failed to load LLM user templates",
            "load_llm_user_templates", "getLLMUserTemplates()"),
        Notice::rewriteSettings)
        .value_or(LLMTemplateDefinitions());
}

void SettingsCodedValues::setLLMSystemTemplateOverrides(
    SettingsState &state, const SystemTemplateOverrides &overrides)
{
    saveData(state, SettingsKey::llmSystemTemplateOverrides, encodeRecordList(overrides),
        failure("llm_system_template_overrides_save_failed", "Failed to save LLM system template overrides",
            "save_llm_system_template_overrides", "setLLMSystemTemplateOverrides(_:)"),
        countMessage("LLM system template overrides saved (", overrides.size(), " templates)"));
}

SystemTemplateOverrides SettingsCodedValues::getLLMSystemTemplateOverrides(SettingsState &state)
{
    return loadData<SystemTemplateOverrides>(state, SettingsKey::llmSystemTemplateOverrides,
        decodeRecordList<SystemTemplateOverride>,
        failure("llm_system_template_overrides_load_failed", "Failed to load LLM system template overrides",
            "load_llm_system_template_overrides", "getLLMSystemTemplateOverrides()"),
        Notice::rewriteSettings)
        .value_or(SystemTemplateOverrides());
}

void SettingsCodedValues::setLLMRemoteTemplateBaselines(
    SettingsState &state, const RemoteTemplateBaselines &baselines)
{
    saveData(state, SettingsKey::llmRemoteTemplateBaselines, encodeRecordList(baselines),
        failure("llm_remote_template_baselines_save_failed", "Failed to save remote LLM template baselines",
            "save_llm_remote_template_baselines", "setLLMRemoteTemplateBaselines(_:)"),
        countMessage("LLM remote template baselines saved (", baselines.size(), " templates)"));
}

RemoteTemplateBaselines SettingsCodedValues::getLLMRemoteTemplateBaselines(SettingsState &state)
{
    return loadData<RemoteTemplateBaselines>(state, SettingsKey::llmRemoteTemplateBaselines,
        decodeRecordList<RemoteTemplateBaseline>,
        failure("llm_remote_template_baselines_load_failed", "Failed to load remote LLM template baselines",
            "load_llm_remote_template_baselines", "getLLMRemoteTemplateBaselines()"),
        Notice::rewriteSettings)
        .value_or(RemoteTemplateBaselines());
}

void SettingsCodedValues::setLLMAppRules(SettingsState &state, const LLMPostProcessingRules &rules)
{
    saveData(state, SettingsKey::llmAppRules, encodeRecordList(rules),
        failure("llm_app_rules_save_failed", "Failed to save LLM app rules", "save_llm_app_rules",
            "setLLMAppRules(_:)"),
        countMessage("LLM app rules saved (", rules.size(), " rules)"));
}

LLMPostProcessingRules SettingsCodedValues::getLLMAppRules(SettingsState &state)
{
    return loadData<LLMPostProcessingRules>(state, SettingsKey::llmAppRules,
        decodeRecordList<LLMPostProcessingRule>,
        failure("llm_app_rules_load_failed", "Failed to load LLM app rules", "load_llm_app_rules",
            "getLLMAppRules()"),
        Notice::rewriteSettings)
        .value_or(LLMPostProcessingRules());
}

void SettingsCodedValues::setLLMPerModelOverrides(SettingsState &state, const LLMPerModelOverrides &overrides)
{
    LLMPerModelOverrides kept;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it) {
        if (!it.value().isEmpty())
            kept.insert(it.key(), it.value());
    }
    saveData(state, SettingsKey::llmPerModelOverrides, encodeLLMPerModelOverrides(kept),
        failure("llm_per_model_overrides_save_failed", "Failed to save LLM per-model overrides",
            "save_llm_per_model_overrides", "setLLMPerModelOverrides(_:)"),
        countMessage("LLM per-model overrides saved (", kept.size(), " models)"));
}

LLMPerModelOverrides SettingsCodedValues::getLLMPerModelOverrides(SettingsState &state)
{
    return loadData<LLMPerModelOverrides>(state, SettingsKey::llmPerModelOverrides,
        decodeLLMPerModelOverrides,
        failure("llm_per_model_overrides_load_failed", "Failed to load LLM per-model overrides",
            "load_llm_per_model_overrides", "getLLMPerModelOverrides()"),
        Notice::rewriteSettings)
        .value_or(LLMPerModelOverrides());
}

void SettingsCodedValues::persistLLMGlobalTemplateID(SettingsState &state, const OptionalUuid &id)
{
    const SettingsStore &store = state.persistence.store();
    const QString key = SettingsKeys::rawValue(SettingsKey::llmGlobalTemplateID);
    const QString text = id ? RecordJsonReader::uuidText(*id) : QString();
    if (id)
        store.set(key, UserDefaults::Value(text));
    else
        store.remove(key);
    Logger::debug(QStringLiteral("LLM global template updated (") + (id ? text : QStringLiteral("none"))
            + QLatin1Char(')'),
        LogCategory::settings);
}

OptionalUuid SettingsCodedValues::loadLLMGlobalTemplateID(SettingsState &state)
{
    const auto text
        = state.persistence.store().string(SettingsKeys::rawValue(SettingsKey::llmGlobalTemplateID));
    if (!text)
        return std::nullopt;
    return RecordJsonReader::parseUuid(*text);
}

SystemTemplateOverrides SettingsCodedValues::sanitizedSystemTemplateOverrides(
    const SystemTemplateOverrides &overrides)
{
    SystemTemplateOverrides result;
    QList<QUuid> seen;
    for (SystemTemplateOverride entry : overrides) {
        if (seen.contains(entry.id))
            continue;
        seen.append(entry.id);
        entry.basedOnRevision = std::max<qint64>(entry.basedOnRevision, 1);
        result.append(entry);
    }
    return result;
}

RemoteTemplateBaselines SettingsCodedValues::sanitizedRemoteTemplateBaselines(
    const RemoteTemplateBaselines &baselines)
{
    RemoteTemplateBaselines result;
    QList<QUuid> seen;
    for (RemoteTemplateBaseline entry : baselines) {
        if (seen.contains(entry.id))
            continue;
        seen.append(entry.id);
        entry.slug = entry.slug.trimmed();
        entry.revision = std::max<qint64>(entry.revision, 1);
        result.append(entry);
    }
    return result;
}

bool SettingsCodedValues::persistRewriteBehaviorMigration(const RewriteBehaviorMigrationEnvelope &envelope,
    const SettingsStore &store, RewriteBehaviorMigrationPersistencePhase lastPhase)
{
    using Phase = RewriteBehaviorMigrationPersistencePhase;
    const auto key = [](SettingsKey k) { return SettingsKeys::rawValue(k); };
    store.set(key(SettingsKey::rewriteBehaviorMigrationStaging), UserDefaults::Value(envelope.toJsonData()));
    if (lastPhase == Phase::staging)
        return true;
    store.set(key(SettingsKey::llmAppRules), UserDefaults::Value(encodeRecordList(envelope.rules)));
    store.set(key(SettingsKey::defaultRewriteBehavior),
        UserDefaults::Value(enumToString(envelope.defaultBehavior)));
    if (lastPhase == Phase::target)
        return true;
    store.set(
        key(SettingsKey::llmProcessingEnabled), UserDefaults::Value(envelope.legacyPostProcessingEnabled));
    if (lastPhase == Phase::legacyFailClosed)
        return true;
    store.set(key(SettingsKey::rewriteBehaviorMigrationVersion), UserDefaults::Value(qint64(1)));
    if (lastPhase == Phase::completion)
        return true;
    store.remove(key(SettingsKey::rewriteBehaviorMigrationStaging));
    return true;
}

// Codecs of the JSON-coded settings and of the special stored forms.

std::vector<SettingsKey> WordReplacementsValue::keys()
{
    return {SettingsKey::wordReplacements};
}
void WordReplacementsValue::persist(SettingsState &state, const Type &value)
{
    SettingsCodedValues::setWordReplacements(state, value, SettingsKey::wordReplacements);
}
Loaded<WordReplacementsValue::Type> WordReplacementsValue::load(SettingsState &state)
{
    const bool present = state.persistence.contains(SettingsKey::wordReplacements);
    return {present, SettingsCodedValues::getWordReplacements(state, SettingsKey::wordReplacements), true};
}

std::vector<SettingsKey> UserTemplatesValue::keys()
{
    return {SettingsKey::llmUserTemplates};
}
void UserTemplatesValue::persist(SettingsState &state, const Type &value)
{
    SettingsCodedValues::setLLMUserTemplates(state, value);
}
Loaded<UserTemplatesValue::Type> UserTemplatesValue::load(SettingsState &state)
{
    const bool present = state.persistence.contains(SettingsKey::llmUserTemplates);
    return {present, SettingsCodedValues::getLLMUserTemplates(state), true};
}

std::vector<SettingsKey> SystemTemplateOverridesValue::keys()
{
    return {SettingsKey::llmSystemTemplateOverrides};
}
void SystemTemplateOverridesValue::persist(SettingsState &state, const Type &value)
{
    SettingsCodedValues::setLLMSystemTemplateOverrides(state, value);
}
Loaded<SystemTemplateOverridesValue::Type> SystemTemplateOverridesValue::load(SettingsState &state)
{
    const bool present = state.persistence.contains(SettingsKey::llmSystemTemplateOverrides);
    return {present,
        SettingsCodedValues::sanitizedSystemTemplateOverrides(
            SettingsCodedValues::getLLMSystemTemplateOverrides(state)),
        true};
}

std::vector<SettingsKey> RemoteTemplateBaselinesValue::keys()
{
    return {SettingsKey::llmRemoteTemplateBaselines};
}
void RemoteTemplateBaselinesValue::persist(SettingsState &state, const Type &value)
{
    SettingsCodedValues::setLLMRemoteTemplateBaselines(state, value);
}
Loaded<RemoteTemplateBaselinesValue::Type> RemoteTemplateBaselinesValue::load(SettingsState &state)
{
    const bool present = state.persistence.contains(SettingsKey::llmRemoteTemplateBaselines);
    return {present,
        SettingsCodedValues::sanitizedRemoteTemplateBaselines(
            SettingsCodedValues::getLLMRemoteTemplateBaselines(state)),
        true};
}

std::vector<SettingsKey> AppRulesValue::keys()
{
    return {SettingsKey::llmAppRules};
}
void AppRulesValue::persist(SettingsState &state, const Type &value)
{
    SettingsCodedValues::setLLMAppRules(state, value);
}
Loaded<AppRulesValue::Type> AppRulesValue::load(SettingsState &state)
{
    const bool present = state.persistence.contains(SettingsKey::llmAppRules);
    return {present, SettingsCodedValues::getLLMAppRules(state), true};
}

std::vector<SettingsKey> PerModelOverridesValue::keys()
{
    return {SettingsKey::llmPerModelOverrides};
}
void PerModelOverridesValue::persist(SettingsState &state, const Type &value)
{
    SettingsCodedValues::setLLMPerModelOverrides(state, value);
}
Loaded<PerModelOverridesValue::Type> PerModelOverridesValue::load(SettingsState &state)
{
    const bool present = state.persistence.contains(SettingsKey::llmPerModelOverrides);
    return {present, SettingsCodedValues::getLLMPerModelOverrides(state), true};
}

std::vector<SettingsKey> GlobalTemplateIdValue::keys()
{
    return {SettingsKey::llmGlobalTemplateID};
}
void GlobalTemplateIdValue::persist(SettingsState &state, const Type &value)
{
    SettingsCodedValues::persistLLMGlobalTemplateID(state, value);
}
Loaded<GlobalTemplateIdValue::Type> GlobalTemplateIdValue::load(SettingsState &state)
{
    const bool present = state.persistence.contains(SettingsKey::llmGlobalTemplateID);
    return {present, SettingsCodedValues::loadLLMGlobalTemplateID(state), true};
}

std::vector<SettingsKey> OverlayOffsetValue::keys()
{
    return {SettingsKey::recordingOverlayOffsetX, SettingsKey::recordingOverlayOffsetY};
}
void OverlayOffsetValue::persist(SettingsState &state, const Type &value)
{
    state.persistence.persistDouble(value.width(), SettingsKey::recordingOverlayOffsetX);
    state.persistence.persistDouble(value.height(), SettingsKey::recordingOverlayOffsetY);
}
Loaded<OverlayOffsetValue::Type> OverlayOffsetValue::load(SettingsState &state)
{
    // A missing coordinate counts as 0; a pair with a coordinate that is not finite
    // becomes (0, 0). The stored form is canonical when both coordinates are stored
    // and equal the resulting pair.
    const auto x = state.persistence.loadOptionalDouble(SettingsKey::recordingOverlayOffsetX);
    const auto y = state.persistence.loadOptionalDouble(SettingsKey::recordingOverlayOffsetY);
    QSizeF offset(x.value_or(0.0), y.value_or(0.0));
    if (!std::isfinite(offset.width()) || !std::isfinite(offset.height()))
        offset = QSizeF(0, 0);
    const bool canonical = x && y && *x == offset.width() && *y == offset.height();
    return {x || y, offset, canonical};
}

std::vector<SettingsKey> BaselineBannerValue::keys()
{
    return {SettingsKey::settingsBaselineBannerSeen};
}
void BaselineBannerValue::persist(SettingsState &, const Type &)
{
}
Loaded<BaselineBannerValue::Type> BaselineBannerValue::load(SettingsState &)
{
    return {};
}

} // namespace murmelo
