#include "Settings/RewriteBehaviorMigration.h"

#include "Settings/RewriteRules.h"
#include "Settings/SettingsAssignment.h"
#include "Settings/SettingsCodedValues.h"
#include "Support/Logger.h"

namespace murmelo {

namespace {

constexpr SettingsKey stagingKey = SettingsKey::rewriteBehaviorMigrationStaging;

DefaultRewriteBehavior behaviorFromStored(const std::optional<QString> &stored)
{
    if (stored) {
        if (const auto behavior = enumFromString<DefaultRewriteBehavior>(*stored))
            return *behavior;
    }
    return DefaultRewriteBehavior::transcriptionOnly;
}

} // namespace

RewriteBehaviorMigration::RewriteBehaviorMigration(SettingsState &state)
    : m_state(state)
{
}

QString RewriteBehaviorMigration::rebuiltNotice()
{
    return QStringLiteral("Saved rewrite settings were damaged and were rebuilt from your saved rules.");
}

RewriteBehaviorMigrationEnvelope RewriteBehaviorMigration::run(const Inputs &inputs)
{
    const SettingsStore &store = m_state.persistence.store();
    const auto staged = store.object(SettingsKeys::rawValue(stagingKey));
    if (staged) {
        const QByteArray *data = std::get_if<QByteArray>(&*staged);
        const auto envelope = data ? RewriteBehaviorMigrationEnvelope::fromJsonData(*data) : std::nullopt;
        if (envelope && envelope->schemaVersion == supportedSchemaVersion)
            return written(*envelope);
        keepDamagedStaging(*staged,
            envelope ? QStringLiteral("Unsupported rewrite migration staging version")
                     : QStringLiteral("The staged record is not in the expected format."));
        // The targets hold the converted values once the migration was completed; before
        // that, the legacy keys and the stored rules are still the user's own.
        const bool complete
            = m_state.persistence.loadInt(SettingsKey::rewriteBehaviorMigrationVersion, 0) >= 1;
        return written(complete ? completed() : converted(inputs));
    }
    if (m_state.persistence.loadInt(SettingsKey::rewriteBehaviorMigrationVersion, 0) < 1)
        return written(converted(inputs));
    return completed();
}

RewriteBehaviorMigrationEnvelope RewriteBehaviorMigration::converted(const Inputs &inputs)
{
    return RewriteRules::legacyRewriteMigrationEnvelope(inputs.legacyProcessingEnabled, inputs.backend,
        inputs.globalTemplateID, SettingsCodedValues::getLLMAppRules(m_state), inputs.userTemplates);
}

RewriteBehaviorMigrationEnvelope RewriteBehaviorMigration::completed()
{
    const auto stored = m_state.persistence.loadString(SettingsKey::defaultRewriteBehavior);
    RewriteBehaviorMigrationEnvelope envelope;
    envelope.defaultBehavior = behaviorFromStored(stored);
    if (stored != enumToString(envelope.defaultBehavior))
        m_state.persistence.persistString(
            enumToString(envelope.defaultBehavior), SettingsKey::defaultRewriteBehavior);
    envelope.rules = SettingsCodedValues::getLLMAppRules(m_state);
    return envelope;
}

void RewriteBehaviorMigration::keepDamagedStaging(const UserDefaults::Value &stored, const QString &reason)
{
    const SettingsStore &store = m_state.persistence.store();
    store.set(SettingsCodedValues::backupKey(stagingKey), stored);
    Logger::info(QStringLiteral("Kept the unusable staged rewrite migration under ")
            + SettingsCodedValues::backupKey(stagingKey),
        LogCategory::settings);
    assignSetting<SettingId::llmSettingsLoadError>(m_state, rebuiltNotice());
    SettingsFailure failure;
    failure.code = QStringLiteral("rewrite_behavior_migration_staging_load_failed");
    failure.message = QStringLiteral("Failed to load staged rewrite behavior migration");
    failure.operation = QStringLiteral("load_rewrite_behavior_migration");
    failure.underlyingError
        = UnderlyingError {QStringLiteral("SettingsManager.RewriteBehaviorMigration"), 1, reason};
    failure.function = "loadAllSettings()";
    m_state.persistence.reportSettingsFailure(failure);
}

RewriteBehaviorMigrationEnvelope RewriteBehaviorMigration::written(
    const RewriteBehaviorMigrationEnvelope &envelope)
{
    if (SettingsCodedValues::persistRewriteBehaviorMigration(envelope, m_state.persistence.store()))
        return envelope;
    RewriteBehaviorMigrationEnvelope reset;
    m_state.persistence.persistString(
        enumToString(reset.defaultBehavior), SettingsKey::defaultRewriteBehavior);
    SettingsCodedValues::setLLMAppRules(m_state, reset.rules);
    m_state.persistence.persistBool(false, SettingsKey::llmProcessingEnabled);
    assignSetting<SettingId::llmSettingsLoadError>(
        m_state, QStringLiteral("Saved rewrite settings could not be migrated safely."));
    SettingsFailure failure;
    failure.code = QStringLiteral("rewrite_behavior_migration_save_failed");
    failure.message = QStringLiteral("Failed to persist rewrite behavior migration");
    failure.operation = QStringLiteral("save_rewrite_behavior_migration");
    failure.underlyingError = UnderlyingError {
        QStringLiteral("JSONEncoding"), 0, QStringLiteral("The migration could not be encoded as JSON.")};
    failure.function = "loadAllSettings()";
    m_state.persistence.reportSettingsFailure(failure);
    return reset;
}

} // namespace murmelo
