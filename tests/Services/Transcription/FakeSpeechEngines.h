#pragma once

#include "Services/Transcription/TranscriptionBackend.h"
#include "Services/Transcription/UnavailableSpeechEngine.h"
#include "Support/Async/OneShot.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

namespace murmelo::testing {

// Lets a test hold an awaited step until it releases it; steps not held run at once.
class StepGate {
public:
    void hold() { m_holding = true; }
    void releaseAll()
    {
        m_holding = false;
        while (!m_waiting.empty()) {
            m_waiting.front().resolve();
            m_waiting.pop_front();
        }
    }
    QCoro::Task<void> pass()
    {
        if (!m_holding)
            co_return;
        OneShot<void> gate;
        m_waiting.push_back(gate);
        co_await gate.wait();
    }
    int waiting() const { return int(m_waiting.size()); }

private:
    bool m_holding = false;
    std::deque<OneShot<void>> m_waiting;
};

// Records what the engine manager asks of it, in order ("unloadModels:<reason>").
class FakeNeuralAudioSpeechEngine final : public UnavailableSpeechEngine<NeuralAudioSpeechEngine> {
public:
    QString engineName() const override { return QStringLiteral("FakeNeuralAudio"); }
    QCoro::Task<void> unloadModels(QString reason) override
    {
        calls->append(QStringLiteral("neural.unloadModels:") + reason);
        co_await gate.pass();
        setState(SpeechEngineState::make(SpeechEngineState::Kind::idle));
        setInitialized(false);
    }
    void makeReady() { setInitialized(true); }

    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();
    StepGate gate;
};

class FakeWhisperRuntimeEngine final : public UnavailableSpeechEngine<WhisperRuntimeEngine> {
public:
    explicit FakeWhisperRuntimeEngine(
        std::shared_ptr<QStringList> sharedCalls, QString model = QStringLiteral("base"))
        : calls(std::move(sharedCalls))
        , m_modelID(std::move(model))
    {
    }

    QString engineName() const override { return QStringLiteral("FakeWhisper"); }

    QString modelID() const override { return m_modelID; }
    QCoro::Task<void> updateModelID(QString model) override
    {
        calls->append(QStringLiteral("whisper.updateModelID:") + model);
        co_await gate.pass();
        if (model == m_modelID)
            co_return;
        m_modelID = model;
        QCoro::Task<void> unloading = unload(QStringLiteral("model_switch"));
        co_await std::move(unloading);
    }
    QCoro::Task<void> unload(QString reason) override
    {
        calls->append(QStringLiteral("whisper.unload:") + reason);
        co_await gate.pass();
        setState(SpeechEngineState::make(SpeechEngineState::Kind::idle));
        setInitialized(false);
        setCurrentTranscription({});
        calls->append(QStringLiteral("whisper.unloaded:") + reason);
    }
    void shutdownForTermination() override
    {
        calls->append(QStringLiteral("whisper.shutdownForTermination"));
    }
    void makeReady() { setInitialized(true); }

    std::shared_ptr<QStringList> calls;
    StepGate gate;

private:
    QString m_modelID;
};

// A backend that answers from a script and remembers what it was asked; a test can
// hold its calls at the gate to see how they overlap.
class FakeTranscriptionBackend final : public TranscriptionBackend {
public:
    FakeTranscriptionBackend(QString id, AsyncMutex &engineLock)
        : TranscriptionBackend(engineLock)
        , m_id(std::move(id))
    {
    }

    QString backendID() const override { return m_id; }
    TranscriptionBackendCapabilities capabilities() const override { return capabilitiesValue; }
    QCoro::Task<void> prewarm() override { co_return; }
    void discardAccumulatedAudio() override { }

    std::function<TranscriptionOutcome<CompletedSessionTranscription>(const CompletedRecordingSession &)>
        sessionScript;
    TranscriptionBackendCapabilities capabilitiesValue {};
    StepGate gate;
    int calls = 0;
    int inFlight = 0;
    int maxInFlight = 0;
    std::optional<CompletedRecordingSession> lastSession;
    std::optional<QString> lastLanguageHint;
    TranscriptionDictionary lastDictionary;

protected:
    QCoro::Task<TranscriptionOutcome<SpeechTranscriptionResult>> transcribeUnlocked(
        RecordingArtifact artifact, std::optional<QString>, TranscriptionDictionary) override
    {
        enter();
        co_await gate.pass();
        --inFlight;
        co_return SpeechTranscriptionResult {artifact.fileURL, artifact.duration, std::nullopt, std::nullopt,
            std::nullopt, std::nullopt, std::nullopt};
    }
    QCoro::Task<TranscriptionOutcome<CompletedSessionTranscription>> transcribeCompletedSessionUnlocked(
        CompletedRecordingSession session, std::optional<QString> languageHint,
        TranscriptionDictionary dictionary) override
    {
        enter();
        lastSession = session;
        lastLanguageHint = languageHint;
        lastDictionary = dictionary;
        co_await gate.pass();
        --inFlight;
        if (sessionScript)
            co_return sessionScript(session);
        co_return tl::unexpected(TranscriptionFailure(TranscriptionBackendError::transcriptionFailed()));
    }

private:
    void enter()
    {
        ++calls;
        ++inFlight;
        maxInFlight = std::max(maxInFlight, inFlight);
    }
    QString m_id;
};

} // namespace murmelo::testing
