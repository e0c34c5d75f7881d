#include "Settings/OneTimeSettingsMigrations.h"

#include "Settings/LocalLLMModelIDs.h"
#include "Settings/SettingsAssignment.h"
#include "Settings/SettingsDefaults.h"
#include "Support/Logger.h"

namespace murmelo {

namespace {

QList<qint64> versionNumbers(const QString &version)
{
    QList<qint64> numbers;
    for (const QString &piece : version.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 value = piece.toLongLong(&ok, 10);
        numbers.append(ok ? value : 0);
    }
    return numbers;
}

void canonicaliseStoredID(SettingsState &state, SettingsKey key)
{
    const auto stored = state.persistence.loadString(key);
    if (!stored)
        return;
    const QString canonical = LocalLLMModelIDs::canonical(*stored);
    if (!LocalLLMModelIDs::equalIgnoringCase(*stored, canonical))
        state.persistence.persistString(canonical, key);
}

} // namespace

OneTimeSettingsMigrations::OneTimeSettingsMigrations(SettingsState &state)
    : m_state(state)
{
}

void OneTimeSettingsMigrations::run(Before which)
{
    MigrationManager &manager = m_state.migrationManager();
    manager.runOnce(QLatin1String(staleLocalModelAliasCleanup), [this] { cleanUpStaleLocalModelAliases(); });
    if (which == Before::preLoadOnly)
        return;
    manager.runOnce(QLatin1String(perModelOverrides), [this] { migrateGlobalOverridesToPerModel(); });
    manager.runOnce(QLatin1String(promptResetForInlineFix), [this] { resetLegacyPromptForInlineFix(); });
}

void OneTimeSettingsMigrations::cleanUpStaleLocalModelAliases()
{
    SettingsState &s = m_state;
    if (const auto models = s.persistence.loadStringArray(SettingsKey::llmModels)) {
        const QStringList sanitized = LocalLLMModelIDs::sanitizedModels(*models);
        if (sanitized != *models)
            s.persistence.persistStringArray(sanitized, SettingsKey::llmModels);
    }
    canonicaliseStoredID(s, SettingsKey::llmActiveModel);
    canonicaliseStoredID(s, SettingsKey::llmLastModelID);

    const SettingsStore &store = s.persistence.store();
    const auto stored = store.object(SettingsKeys::rawValue(SettingsKey::llmPerModelOverrides));
    const QByteArray *data = stored ? std::get_if<QByteArray>(&*stored) : nullptr;
    if (const auto decoded = data ? decodeLLMPerModelOverrides(*data) : std::nullopt) {
        LLMPerModelOverrides rekeyed;
        for (auto it = decoded->cbegin(); it != decoded->cend(); ++it) {
            const QString canonical = LocalLLMModelIDs::canonical(it.key());
            if (!canonical.isEmpty())
                rekeyed.insert(canonical, it.value());
        }
        if (rekeyed != *decoded) {
            if (const auto encoded = encodeLLMPerModelOverrides(rekeyed))
                store.set(
                    SettingsKeys::rawValue(SettingsKey::llmPerModelOverrides), UserDefaults::Value(*encoded));
        }
    }

    if (const auto installed = s.persistence.loadStringArray(SettingsKey::llmInstalledModelIDs)) {
        const QStringList sanitized = LocalLLMModelIDs::sanitizedInstalled(*installed);
        if (sanitized != *installed)
            s.persistence.persistStringArray(sanitized, SettingsKey::llmInstalledModelIDs);
    }
}

void OneTimeSettingsMigrations::migrateGlobalOverridesToPerModel()
{
    SettingsState &s = m_state;
    if (s.activeLLMModelID.value().isEmpty())
        return;
    const LLMModelOverrides globals {s.llmTemperatureOverride.value(), s.llmTopPOverride.value(),
        s.llmMinPOverride.value(), s.llmRepetitionPenaltyOverride.value()};
    if (globals.isEmpty())
        return;
    const QString target = LocalLLMModelIDs::canonical(s.activeLLMModelID.value());
    LLMPerModelOverrides overrides = s.llmPerModelOverrides.value();
    overrides.insert(target, globals);
    assignSetting<SettingId::llmPerModelOverrides>(s, overrides);
    assignSetting<SettingId::llmTemperatureOverride>(s, std::nullopt);
    assignSetting<SettingId::llmTopPOverride>(s, std::nullopt);
    assignSetting<SettingId::llmMinPOverride>(s, std::nullopt);
    assignSetting<SettingId::llmRepetitionPenaltyOverride>(s, std::nullopt);
    Logger::info(QStringLiteral("Migration: moved global LLM overrides to per-model storage for ") + target,
        LogCategory::settings);
}

void OneTimeSettingsMigrations::resetLegacyPromptForInlineFix()
{
    SettingsState &s = m_state;
    std::optional<QString> previous = s.previousAppVersionAtLaunch;
    if (previous)
        previous = previous->trimmed();
    const bool affected = isInlineFixAffectedVersion(previous);
    const bool legacy = looksLikeLegacyPrompt(s.llmCustomPrompt.value());
    const bool eligible = affected || (!previous && legacy);
    const QString suffix = previous.value_or(QStringLiteral("nil")) + QStringLiteral(")");
    if (!eligible) {
        Logger::info(
            QStringLiteral("Migration: skipped LLM prompt reset (inline fix) (previous_version=") + suffix,
            LogCategory::settings);
        return;
    }
    if (!legacy) {
        Logger::info(
            QStringLiteral("Migration: skipped LLM prompt reset (inline fix) \u2014 prompt does not look "
                           "legacy (previous_version=")
                + suffix,
            LogCategory::settings);
        return;
    }
    assignSetting<SettingId::llmPromptPreset>(s, LLMPromptPreset::cleanup);
    assignSetting<SettingId::llmCustomPrompt>(s, SettingsDefaults::defaultCustomPrompt());
    Logger::info(
        QStringLiteral("Migration: reset LLM prompt to default (1.4.2 inline fix) (previous_version=")
            + suffix,
        LogCategory::settings);
}

int OneTimeSettingsMigrations::compareVersions(const QString &first, const QString &second)
{
    const QList<qint64> a = versionNumbers(first);
    const QList<qint64> b = versionNumbers(second);
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool OneTimeSettingsMigrations::isInlineFixAffectedVersion(const std::optional<QString> &version)
{
    if (!version || version->isEmpty())
        return false;
    if (compareVersions(*version, QStringLiteral("1.4")) < 0)
        return false;
    return compareVersions(*version, QStringLiteral("1.4.2")) < 0;
}

bool OneTimeSettingsMigrations::looksLikeLegacyPrompt(const QString &prompt)
{
    const QString lower = prompt.toLower();
    if (!lower.contains(QLatin1String("<transcript>")))
        return false;
    return lower.contains(QLatin1String("rewrite the <transcript> text"))
        || lower.contains(QLatin1String("output only the rewritten text"))
        || lower.contains(QLatin1String("don't add any information not available in the <transcript>"));
}

} // namespace murmelo
