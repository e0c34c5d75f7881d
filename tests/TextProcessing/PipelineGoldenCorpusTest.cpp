#include "TextProcessing/TextProcessingPipeline.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace murmelo;

namespace {

// A fixed corpus of transcripts (spoken numbers, instruction words, file names, web
// addresses, fillers, long and multi-line texts, and generated word salads) with the
// pipeline's output under three sets of switches. The outputs were written by the
// pipeline before its speed work; a change in any of them is a change of behaviour.
// Regenerate on purpose only: MURMELO_REGENERATE_GOLDEN=1 rewrites the file.
const char *const corpusPath = MURMELO_SOURCE_DIR "/tests/TextProcessing/data/PipelineGoldenCorpus.json";

WordReplacementRules goldenRules()
{
    WordReplacementRules rules {
        {QStringLiteral("gonna"), QStringLiteral("going to"), false},
        {QStringLiteral("api"), QStringLiteral("API"), true},
        {QStringLiteral("notes"), QStringLiteral("memo"), false},
        {QStringLiteral("a.b"), QStringLiteral("$1 literal \\"), false},
        {QStringLiteral("café"), QStringLiteral("coffee"), false},
        {QStringLiteral("hello"), QString(), false},
        {QStringLiteral("World"), QStringLiteral("Earth"), true},
    };
    for (int i = static_cast<int>(rules.size()); i < 100; ++i)
        rules.append({QStringLiteral("term%1").arg(i), QStringLiteral("Term %1").arg(i), i % 2 == 0});
    return rules;
}

struct Profile {
    const char *key;
    TextProcessingSettings settings;
};

QList<Profile> profiles()
{
    return {
        {"everything",
            {.normalizeInstructions = true, .convertNumbers = true, .wordReplacements = goldenRules()}},
        {"defaults", TextProcessingSettings()},
        {"nothing_switched_on", {.normalizeInstructions = false, .convertNumbers = false}},
    };
}

QJsonArray readCorpus()
{
    QFile file(QString::fromUtf8(corpusPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).array();
}

TEST(PipelineGoldenCorpusTest, EveryTranscriptGivesItsRecordedOutput)
{
    QJsonArray corpus = readCorpus();
    ASSERT_GT(corpus.size(), 300) << "cannot read " << corpusPath;

    const bool regenerate = qEnvironmentVariableIsSet("MURMELO_REGENERATE_GOLDEN");
    int compared = 0;
    for (qsizetype index = 0; index < corpus.size(); ++index) {
        QJsonObject entry = corpus.at(index).toObject();
        const QString input = entry.value(QStringLiteral("input")).toString();
        for (const Profile &profile : profiles()) {
            const QString output = TextProcessingPipeline::shared().process(input, profile.settings).text;
            const QString key = QString::fromLatin1(profile.key);
            if (regenerate) {
                entry.insert(key, output);
                continue;
            }
            ASSERT_TRUE(entry.contains(key)) << "entry " << index << " has no " << profile.key;
            EXPECT_EQ(output, entry.value(key).toString())
                << "entry " << index << " (" << profile.key << "): " << input.toStdString();
            ++compared;
        }
        corpus.replace(index, entry);
    }
    if (regenerate) {
        QFile file(QString::fromUtf8(corpusPath));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(corpus).toJson(QJsonDocument::Indented));
        GTEST_SKIP() << "rewrote " << corpusPath;
    }
    EXPECT_EQ(compared, corpus.size() * profiles().size());
}

} // namespace
