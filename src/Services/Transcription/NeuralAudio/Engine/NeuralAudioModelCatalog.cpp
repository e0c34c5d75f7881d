#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioModelCatalog.h"

namespace murmelo {

namespace {

using Role = NeuralAudioModelFileRole;

NeuralAudioModelSpec transducer(SpeechModelSelection selection, QString repository,
    std::optional<qint64> encoderSize, std::optional<qint64> decoderSize, std::optional<qint64> joinerSize,
    std::optional<qint64> tokensSize, bool boosting)
{
    return NeuralAudioModelSpec {
        .selection = selection,
        .kind = NeuralAudioModelKind::nemoTransducer,
        .modelType = QStringLiteral("nemo_transducer"),
        .repository = std::move(repository),
        .commit = {},
        .files = {{Role::encoder, QStringLiteral("encoder.int8.onnx"), encoderSize, {}},
            {Role::decoder, QStringLiteral("decoder.int8.onnx"), decoderSize, {}},
            {Role::joiner, QStringLiteral("joiner.int8.onnx"), joinerSize, {}},
            {Role::tokens, QStringLiteral("tokens.txt"), tokensSize, {}}},
        .decoderHiddenSize = 640,
        .supportsBoosting = boosting,
    };
}

QList<NeuralAudioModelSpec> makeCatalog()
{
    QList<NeuralAudioModelSpec> specs;
    specs << transducer(SpeechModelSelection::multilingualS,
        QStringLiteral("csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v3-int8"), 652184281, std::nullopt,
        std::nullopt, 93939, true);
    specs << transducer(SpeechModelSelection::englishOnly,
        QStringLiteral("csukuangfj/sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8"), std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, true);
    specs << transducer(SpeechModelSelection::englishFast,
        QStringLiteral("csukuangfj/sherpa-onnx-nemo-parakeet_tdt_transducer_110m-en-36000-int8"),
        std::nullopt, std::nullopt, std::nullopt, std::nullopt, true);
    specs << NeuralAudioModelSpec {
        .selection = SpeechModelSelection::japanese,
        .kind = NeuralAudioModelKind::nemoCtc,
        .modelType = QStringLiteral("nemo_ctc"),
        .repository = QStringLiteral("csukuangfj/sherpa-onnx-nemo-parakeet-tdt_ctc-0.6b-ja-35000-int8"),
        .commit = {},
        .files = {{Role::model, QStringLiteral("model.int8.onnx"), std::nullopt, {}},
            {Role::tokens, QStringLiteral("tokens.txt"), std::nullopt, {}}},
    };
    specs << NeuralAudioModelSpec {
        .selection = SpeechModelSelection::chinese,
        .kind = NeuralAudioModelKind::paraformer,
        .modelType = QStringLiteral("paraformer"),
        .repository = QStringLiteral("csukuangfj/sherpa-onnx-paraformer-zh-2024-03-09"),
        .commit = {},
        .files = {{Role::model, QStringLiteral("model.int8.onnx"), std::nullopt, {}},
            {Role::tokens, QStringLiteral("tokens.txt"), std::nullopt, {}}},
    };
    return specs;
}

} // namespace

const NeuralAudioModelFile *NeuralAudioModelSpec::file(NeuralAudioModelFileRole role) const
{
    for (const auto &entry : files) {
        if (entry.role == role)
            return &entry;
    }
    return nullptr;
}

QString NeuralAudioModelSpec::folderName() const
{
    return repository.section(QLatin1Char('/'), -1);
}

const NeuralAudioModelSpec &NeuralAudioModelCatalog::spec(SpeechModelSelection selection)
{
    static const QList<NeuralAudioModelSpec> catalog = makeCatalog();
    for (const auto &entry : catalog) {
        if (entry.selection == selection)
            return entry;
    }
    return catalog.first();
}

NeuralAudioModelSpec NeuralAudioModelCatalog::unpinned(NeuralAudioModelSpec spec)
{
    spec.commit.clear();
    for (auto &file : spec.files) {
        file.size.reset();
        file.sha256.clear();
    }
    return spec;
}

} // namespace murmelo
