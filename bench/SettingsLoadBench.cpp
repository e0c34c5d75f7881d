// The settings load runs on the start-up path, before the first window.

#include "Platform/fakes/FakeUserDefaults.h"
#include "Platform/linux/IniUserDefaults.h"
#include "Settings/BuiltInTemplateIDs.h"
#include "Settings/DictionaryVocabulary.h"
#include "Settings/SettingsManager.h"

#include "../tests/Settings/SettingsSampleValues.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace murmelo;

// A settings file with a stored value for every setting.
QString populatedSettingsFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("populated.ini"));
    auto defaults = std::make_shared<IniUserDefaults>(path);
    SettingsManager settings(defaults);
    samples::assignSamples(settings);
    defaults->sync();
    return path;
}

// A fresh copy of the file for every run, so the file is read and parsed each time.
void BM_SettingsLoadFromPopulatedFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString source = populatedSettingsFile(dir);
    int copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("copy-%1.ini").arg(++copy));
        QFile::copy(source, path);
        state.ResumeTiming();
        auto settings = std::make_unique<SettingsManager>(std::make_shared<IniUserDefaults>(path));
        benchmark::DoNotOptimize(settings->didFinishBootstrapping());
        // Writing the file back happens later, off the start-up path.
        state.PauseTiming();
        settings.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsLoadFromPopulatedFile)->Unit(benchmark::kMillisecond);

// The load alone, over a populated store in memory.
void BM_SettingsLoadFromMemory(benchmark::State &state)
{
    auto defaults = std::make_shared<FakeUserDefaults>();
    {
        SettingsManager settings(defaults);
        samples::assignSamples(settings);
    }
    for (auto _ : state) {
        SettingsManager settings(defaults);
        benchmark::DoNotOptimize(settings.didFinishBootstrapping());
        state.PauseTiming();
        defaults->clearWrites();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsLoadFromMemory)->Unit(benchmark::kMillisecond);

// A file an older version left, with every repair of the load active: 1,000 dictionary
// lines to canonicalise, 100 rules and 20 templates for the rewrite migration, retired
// keys and model ids, global overrides and a legacy prompt for the one-time migrations.
QString olderSettingsFile(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("older.ini"));
    IniUserDefaults defaults(path);
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines.append(QStringLiteral("  term%1!: alias%1, Alias%1, , t%1x ").arg(i));
    defaults.set(SettingsKeys::rawValue(SettingsKey::dictionaryTerms), lines);
    QJsonArray templates;
    for (int i = 0; i < 20; ++i)
        templates.append(LLMTemplateDefinition {
            QUuid::createUuid(), QStringLiteral("T%1").arg(i), QStringLiteral("Prompt %1").arg(i)}
                             .toJson());
    defaults.set(SettingsKeys::rawValue(SettingsKey::llmUserTemplates), QJsonDocument(templates).toJson());
    QJsonArray rules;
    for (int i = 0; i < 100; ++i) {
        LLMPostProcessingRule rule;
        rule.id = QUuid::createUuid();
        rule.displayName = QStringLiteral("App %1").arg(i);
        rule.matchText = QStringLiteral("org.example.app%1").arg(i);
        rule.templateID = i % 2 ? BuiltInTemplateIDs::cleanup()
                                : QUuid(templates[i % 20].toObject().value(QStringLiteral("id")).toString());
        rules.append(rule.toJson());
    }
    defaults.set(SettingsKeys::rawValue(SettingsKey::llmAppRules), QJsonDocument(rules).toJson());
    defaults.set(SettingsKeys::rawValue(SettingsKey::llmProcessingEnabled), true);
    defaults.set(SettingsKeys::rawValue(SettingsKey::llmModels),
        QStringList {QStringLiteral("mlx-community/gemma-3n-e4b-it-4bit"),
            QStringLiteral("lmstudio-community/qwen3-4b-mlx-4bit")});
    defaults.set(SettingsKeys::rawValue(SettingsKey::llmActiveModel),
        QStringLiteral("mlx-community/gemma-3n-e4b-it-4bit"));
    defaults.set(SettingsKeys::rawValue(SettingsKey::llmTemperatureOverride), 0.7);
    defaults.set(SettingsKeys::rawValue(SettingsKey::lastLaunchedAppVersion), QStringLiteral("1.4.1"));
    defaults.set(SettingsKeys::rawValue(SettingsKey::llmCustomPrompt),
        QStringLiteral("Rewrite the <transcript> text."));
    defaults.set(SettingsKeys::rawValue(SettingsKey::onboardingComplete), true);
    defaults.set(QStringLiteral("Murmelo_Hold_Hotkey"), QStringLiteral("ctrl"));
    defaults.sync();
    return path;
}

void BM_SettingsLoadRepairingAnOlderFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString source = olderSettingsFile(dir);
    int copy = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("copy-%1.ini").arg(++copy));
        QFile::copy(source, path);
        state.ResumeTiming();
        auto settings = std::make_unique<SettingsManager>(std::make_shared<IniUserDefaults>(path));
        benchmark::DoNotOptimize(settings->didFinishBootstrapping());
        state.PauseTiming();
        settings.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SettingsLoadRepairingAnOlderFile)->Unit(benchmark::kMillisecond);

// The derived vocabulary lists are parsed again on every read.
void BM_DictionaryDerivedLists(benchmark::State &state)
{
    auto defaults = std::make_shared<FakeUserDefaults>();
    SettingsManager settings(defaults);
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines.append(QStringLiteral("Term %1: alias %1, other %1").arg(i));
    settings.setDictionaryTerms(lines);
    settings.setDictionaryEnabled(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(settings.activeDictionaryVocabularyTerms());
}
BENCHMARK(BM_DictionaryDerivedLists)->Unit(benchmark::kMillisecond);

// What a read costs after a change of the lines: the parse and both derived lists.
void BM_DictionaryDerivedListsAfterAChange(benchmark::State &state)
{
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
        lines.append(QStringLiteral("Term %1: alias %1, other %1").arg(i));
    for (auto _ : state) {
        const auto entries = DictionaryVocabulary::dictionaryVocabularyEntries(lines);
        benchmark::DoNotOptimize(DictionaryVocabulary::activeDictionaryVocabularyTerms(entries, true));
    }
}
BENCHMARK(BM_DictionaryDerivedListsAfterAChange)->Unit(benchmark::kMillisecond);

} // namespace
