#pragma once

#include "Services/Transcription/UnavailableSpeechEngine.h"

namespace murmelo {

// The Whisper engine slot until the real engine is built: it keeps its model id,
// is never initialised, and every transcription fails with transcriptionFailed.
class UnavailableWhisperRuntimeEngine final : public UnavailableSpeechEngine<WhisperRuntimeEngine> {
public:
    explicit UnavailableWhisperRuntimeEngine(QString modelID)
        : m_modelID(std::move(modelID))
    {
    }

    QString engineName() const override { return QStringLiteral("WhisperRuntime"); }
    QString modelID() const override { return m_modelID; }
    QCoro::Task<void> updateModelID(QString modelID) override
    {
        m_modelID = std::move(modelID);
        co_return;
    }
    QCoro::Task<void> unload(QString) override { co_return; }
    void shutdownForTermination() override { }

private:
    QString m_modelID;
};

} // namespace murmelo
