#include "TextProcessing/NeuralAudioITNNumberConverter.h"

#include "TextProcessing/EnglishInverseTextNormalizer.h"
#include "TextProcessing/TextProcessingReporter.h"

#include <QMutex>
#include <QMutexLocker>

namespace murmelo {

namespace {

QMutex &reportLock()
{
    static QMutex mutex;
    return mutex;
}

bool hasReportedUnavailable = false;

} // namespace

const NeuralAudioITNNormalizing &NeuralAudioITNNumberConverter::defaultNormalizer()
{
    return EnglishInverseTextNormalizer::shared();
}

bool NeuralAudioITNNumberConverter::isNativeAvailable()
{
    return defaultNormalizer().isNativeAvailable();
}

QString NeuralAudioITNNumberConverter::convert(
    const QString &text, TextProcessingMetrics &metrics, const NeuralAudioITNNormalizing &normalizer)
{
    if (!normalizer.isNativeAvailable()) {
        metrics.numberConversionErrors += 1;
        reportUnavailableOnce();
        return text;
    }
    const QString result = normalizer.normalizeSentence(text);
    if (result != text)
        metrics.numberConversions += 1;
    return result;
}

QString NeuralAudioITNNumberConverter::convert(const QString &text)
{
    TextProcessingMetrics metrics;
    return convert(text, metrics);
}

void NeuralAudioITNNumberConverter::reportUnavailableOnce()
{
    {
        QMutexLocker lock(&reportLock());
        if (std::exchange(hasReportedUnavailable, true))
            return;
    }
    TextProcessingReporter::report(
        TrackedError::transcription({
            .code = QStringLiteral("neural_audio_itn_unavailable"),
            .message = QStringLiteral("NeuralAudio ITN native library is unavailable"),
            .operation = QStringLiteral("convert_numbers"),
            .surface = QStringLiteral("text_processing"),
            .severity = TrackedError::Severity::error,
            .retryable = false,
        }),
        "reportUnavailableOnce()");
}

void NeuralAudioITNNumberConverter::resetReportedUnavailableForTesting()
{
    QMutexLocker lock(&reportLock());
    hasReportedUnavailable = false;
}

} // namespace murmelo
