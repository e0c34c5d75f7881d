#include "Settings/LocalLLMModelIDs.h"

#include "Settings/SettingsDefaults.h"

#include <QCollator>

#include <algorithm>
#include <array>

namespace murmelo::LocalLLMModelIDs {

namespace {

constexpr std::array retiredIDs {
    "mlx-community/Qwen3.5-4B-4bit",
    "mlx-community/gemma-4-e2b-it-4bit",
    "mlx-community/gemma-3n-e4b-it-4bit",
    "mlx-community/gemma-3n-e2b-it-4bit",
    "mlx-community/gemma-3n-e4b-it-bf16",
    "mlx-community/gemma-3n-e2b-it-bf16",
    "lmstudio-community/qwen3-4b-mlx-4bit",
    "lmstudio-community/qwen3-1.7b-mlx-4bit",
};

// Every retired id names the catalogue's default model.
QString currentIDOfRetired()
{
    return SettingsDefaults::defaultActiveLLMModelID();
}

bool containsIgnoringCase(const QStringList &list, const QString &id)
{
    return std::any_of(
        list.begin(), list.end(), [&](const QString &other) { return equalIgnoringCase(other, id); });
}

} // namespace

bool equalIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString canonical(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return QString();
    for (const char *retired : retiredIDs) {
        if (equalIgnoringCase(trimmed, QLatin1String(retired)))
            return currentIDOfRetired();
    }
    return trimmed;
}

QStringList uniqueTrimmed(const QStringList &ids)
{
    QStringList result;
    for (const QString &id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !containsIgnoringCase(result, trimmed))
            result.append(trimmed);
    }
    return result;
}

QStringList equivalent(const QString &id)
{
    const QString trimmed = id.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString canonicalID = canonical(trimmed);
    QStringList ids {trimmed, canonicalID};
    if (equalIgnoringCase(currentIDOfRetired(), canonicalID)) {
        for (const char *retired : retiredIDs)
            ids.append(QLatin1String(retired));
    }
    return uniqueTrimmed(ids);
}

QStringList sanitizedModels(const std::optional<QStringList> &ids)
{
    QStringList mapped;
    for (const QString &id : ids.value_or(SettingsDefaults::defaultLLMModels()))
        mapped.append(canonical(id));
    const QStringList result = uniqueTrimmed(mapped);
    if (!result.isEmpty())
        return result;
    QStringList defaults;
    for (const QString &id : SettingsDefaults::defaultLLMModels())
        defaults.append(canonical(id));
    return defaults;
}

QStringList sanitizedInstalled(const QStringList &ids)
{
    QStringList result;
    for (const QString &id : ids) {
        const QString trimmed = id.trimmed();
        if (trimmed.isEmpty() || !equalIgnoringCase(trimmed, canonical(trimmed))
            || containsIgnoringCase(result, trimmed))
            continue;
        result.append(trimmed);
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(result.begin(), result.end(),
        [&](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    return result;
}

QString modelFamily(const QString &id)
{
    const QString lower = canonical(id).toLower();
    if (lower.contains(QLatin1String("qwen")))
        return QStringLiteral("qwen");
    if (lower.contains(QLatin1String("llama")))
        return QStringLiteral("llama");
    if (lower.contains(QLatin1String("lfm")))
        return QStringLiteral("lfm2");
    return QStringLiteral("other");
}

QStringList catalogueIDs()
{
    return SettingsDefaults::defaultLLMModels();
}

bool isSupported(const QString &id)
{
    return containsIgnoringCase(catalogueIDs(), canonical(id));
}

} // namespace murmelo::LocalLLMModelIDs
