#include "Services/Transcription/NeuralAudio/NeuralAudioWorkerError.h"

namespace murmelo {

NeuralAudioWorkerError NeuralAudioWorkerErrors::modelsMissing(const QString &folder)
{
    return {NeuralAudioWorkerErrorKind::modelsMissing,
        QStringLiteral("Offline transcription still needs to finish setup."),
        QStringLiteral("Required model files were not found at %1.").arg(folder)};
}

NeuralAudioWorkerError NeuralAudioWorkerErrors::decoderStateBuffers(const QString &message)
{
    return {NeuralAudioWorkerErrorKind::decoderStateBuffers,
        QStringLiteral(
            "Murmelo couldn't start the speech engine. Please restart Murmelo or your computer. If the issue "
            "keeps happening, open Help -> Contact Support and mention code: "
            "decoder_state_allocation_failed. (detail: %1)")
            .arg(message),
        message};
}

QString NeuralAudioDictionaryConfigurationErrors::code(NeuralAudioDictionaryConfigurationErrorKind kind)
{
    using Kind = NeuralAudioDictionaryConfigurationErrorKind;
    switch (kind) {
    case Kind::ctcLoadFailed:
        return QStringLiteral("dictionary_ctc_load_failed");
    case Kind::tokenizerLoadFailed:
        return QStringLiteral("dictionary_tokenizer_load_failed");
    case Kind::configureFailed:
        return QStringLiteral("dictionary_configure_failed");
    case Kind::noTerms:
        return QStringLiteral("dictionary_no_terms");
    case Kind::tokenizationFailed:
        return QStringLiteral("dictionary_tokenization_failed");
    }
    return {};
}

NeuralAudioDictionaryConfigurationError NeuralAudioDictionaryConfigurationErrors::make(
    NeuralAudioDictionaryConfigurationErrorKind kind, QString details)
{
    using Kind = NeuralAudioDictionaryConfigurationErrorKind;
    QString message;
    switch (kind) {
    case Kind::ctcLoadFailed:
    case Kind::tokenizerLoadFailed:
        message = QStringLiteral("Dictionary couldn't be loaded.");
        break;
    case Kind::configureFailed:
        message = QStringLiteral("Dictionary couldn't be used.");
        break;
    case Kind::noTerms:
        message = QStringLiteral("Add dictionary terms first.");
        break;
    case Kind::tokenizationFailed:
        message = QStringLiteral("Dictionary couldn't be prepared.");
        break;
    }
    return {kind, message, std::move(details)};
}

} // namespace murmelo
