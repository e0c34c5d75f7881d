#include "Settings/TranscriptionBackendSelection.h"

namespace murmelo {

bool isCloud(TranscriptionBackendSelection backend)
{
    return backend == TranscriptionBackendSelection::cloudDeepgramLive;
}

std::optional<SpeechEngineSelection> speechEngineSelection(TranscriptionBackendSelection backend)
{
    switch (backend) {
    case TranscriptionBackendSelection::localNeuralAudio:
        return SpeechEngineSelection::neuralAudio;
    case TranscriptionBackendSelection::localWhisperRuntime:
        return SpeechEngineSelection::whisperRuntime;
    case TranscriptionBackendSelection::cloudDeepgramLive:
        break;
    }
    return std::nullopt;
}

TranscriptionProductSelection productSelection(TranscriptionBackendSelection backend)
{
    return isCloud(backend) ? TranscriptionProductSelection::cloudLive : TranscriptionProductSelection::local;
}

TranscriptionBackendSelection localBackendSelection(SpeechEngineSelection engine)
{
    return engine == SpeechEngineSelection::whisperRuntime
        ? TranscriptionBackendSelection::localWhisperRuntime
        : TranscriptionBackendSelection::localNeuralAudio;
}

TranscriptionBackendSelection backendSelection(
    TranscriptionProductSelection product, SpeechEngineSelection engine)
{
    if (product == TranscriptionProductSelection::cloudLive)
        return TranscriptionBackendSelection::cloudDeepgramLive;
    return localBackendSelection(engine);
}

namespace {

template <typename E>
std::optional<E> decodeWithAliases(const QJsonValue &value, const char *what, QString *errorDescription)
{
    if (value.isString()) {
        if (auto parsed = enumFromString<E>(value.toString()))
            return parsed;
    }
    if (errorDescription) {
        const QString text = value.isString() ? value.toString() : QStringLiteral("<not a string>");
        *errorDescription
            = QStringLiteral("Unknown transcription %1 selection: ").arg(QLatin1String(what)) + text;
    }
    return std::nullopt;
}

} // namespace

QJsonValue encodeTranscriptionBackend(TranscriptionBackendSelection backend)
{
    return enumToString(backend);
}

std::optional<TranscriptionBackendSelection> decodeTranscriptionBackend(
    const QJsonValue &value, QString *errorDescription)
{
    return decodeWithAliases<TranscriptionBackendSelection>(value, "backend", errorDescription);
}

QJsonValue encodeTranscriptionProduct(TranscriptionProductSelection product)
{
    return enumToString(product);
}

std::optional<TranscriptionProductSelection> decodeTranscriptionProduct(
    const QJsonValue &value, QString *errorDescription)
{
    return decodeWithAliases<TranscriptionProductSelection>(value, "product", errorDescription);
}

} // namespace murmelo
