#pragma once

#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioEngine.h"

#include <memory>

namespace murmelo::testing {

// The real speech library engine, told to load a tiny generated folder whatever
// selection asks: the tiny folder's file names differ from the catalogue's.
class TinyModelEngine final : public NeuralAudioEngine {
public:
    TinyModelEngine(std::shared_ptr<NeuralAudioEngine> inner, NeuralAudioModelSpec spec)
        : m_inner(std::move(inner))
        , m_spec(std::move(spec))
    {
    }

    bool modelsPresent(const NeuralAudioModelSpec &, const QString &folder) override
    {
        return m_inner->modelsPresent(m_spec, folder);
    }
    Result<std::shared_ptr<NeuralAudioRecognizer>, NeuralAudioEngineErrorKind> loadRecognizer(
        const NeuralAudioModelSpec &, const QString &folder,
        const NeuralAudioRecognizerOptions &options) override
    {
        return m_inner->loadRecognizer(m_spec, folder, options);
    }
    Result<void, NeuralAudioEngineErrorKind> probeDecoderStateAllocation(int layers, int hidden) override
    {
        return m_inner->probeDecoderStateAllocation(layers, hidden);
    }
    Result<std::vector<NeuralAudioSpeechSpan>, NeuralAudioEngineErrorKind> detectSpeech(
        std::span<const float> samples) override
    {
        return m_inner->detectSpeech(samples);
    }

private:
    std::shared_ptr<NeuralAudioEngine> m_inner;
    NeuralAudioModelSpec m_spec;
};

} // namespace murmelo::testing
