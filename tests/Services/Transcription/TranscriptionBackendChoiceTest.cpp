#include "Services/Transcription/TranscriptionBackendChoice.h"
#include "Platform/fakes/FakeUserDefaults.h"
#include "Services/Transcription/FakeSpeechEngines.h"
#include "Services/Transcription/SpeechEngineManager.h"
#include "Services/Transcription/TranscriptionBackendRegistry.h"
#include "Settings/SettingsManager.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::FakeTranscriptionBackend;
using B = TranscriptionBackendSelection;
using A = TranscriptionPreparationState::WhisperActivation::Phase;

class TranscriptionBackendChoiceTest : public ::testing::Test {
protected:
    TranscriptionBackendChoiceTest()
    {
        registry = std::make_unique<TranscriptionBackendRegistry>(engines,
            TranscriptionBackendRegistry::BackendFactories {
                [this](NeuralAudioSpeechEngine &engine) {
                    neuralBackend = std::make_shared<FakeTranscriptionBackend>(
                        "local_neural_audio", engine.transcriptionLock());
                    neuralBackend->capabilitiesValue.supportsSpeakerSegmentation = true;
                    return neuralBackend;
                },
                [this](WhisperRuntimeEngine &engine) {
                    return whisperBackend = std::make_shared<FakeTranscriptionBackend>(
                               "local_whisperruntime", engine.transcriptionLock());
                }});
        choice = std::make_unique<TranscriptionBackendChoice>(settings, *registry,
            TranscriptionBackendChoice::Sources {[this](SpeechModelSelection) { return neuralInstalled; },
                [this](const QString &) {
                    TranscriptionPreparationState::WhisperActivation activation;
                    activation.phase = whisperPhase;
                    return activation;
                }});
    }

    std::shared_ptr<testing::FakeNeuralAudioSpeechEngine> neural
        = std::make_shared<testing::FakeNeuralAudioSpeechEngine>();
    SpeechEngineManager engines {neural, std::make_shared<testing::FakeWhisperRuntimeEngine>(neural->calls)};
    SettingsManager settings {std::make_shared<FakeUserDefaults>()};
    std::shared_ptr<FakeTranscriptionBackend> neuralBackend;
    std::shared_ptr<FakeTranscriptionBackend> whisperBackend;
    std::unique_ptr<TranscriptionBackendRegistry> registry;
    std::unique_ptr<TranscriptionBackendChoice> choice;
    bool neuralInstalled = false;
    A whisperPhase = A::absent;
};

TEST_F(TranscriptionBackendChoiceTest, ChoiceTable)
{
    struct Case {
        const char *name;
        B selection;
        bool neuralInstalled;
        A whisperPhase;
        const char *current;
        const char *firstSupported;
        const char *firstReady;
    } cases[] = {
        {"whisper selected, both installed", B::localWhisperRuntime, true, A::ready, "local_whisperruntime",
            "local_whisperruntime", "local_neural_audio"},
        {"cloud selected, only whisper verified", B::cloudDeepgramLive, false, A::verifiedInstalled, nullptr,
            "local_whisperruntime", nullptr},
        {"whisper downloading", B::localWhisperRuntime, false, A::downloading, "local_whisperruntime",
            nullptr, nullptr},
        {"whisper corrupt, on-device installed", B::localNeuralAudio, true, A::corrupt, "local_neural_audio",
            "local_neural_audio", "local_neural_audio"},
        {"whisper needs activation", B::localWhisperRuntime, false, A::selectedNeedsActivation,
            "local_whisperruntime", "local_whisperruntime", nullptr},
        {"nothing installed", B::localNeuralAudio, false, A::absent, "local_neural_audio", nullptr, nullptr},
    };
    auto id = [](TranscriptionBackend *backend) { return backend ? backend->backendID() : QString(); };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settings.setTranscriptionBackendSelection(c.selection);
        neuralInstalled = c.neuralInstalled;
        whisperPhase = c.whisperPhase;
        EXPECT_EQ(id(choice->currentTranscriptionBackend()), QString::fromLatin1(c.current));
        EXPECT_EQ(id(choice->firstSupportedTranscriptionBackend()), QString::fromLatin1(c.firstSupported));
        EXPECT_EQ(id(choice->firstReadyTranscriptionBackend()), QString::fromLatin1(c.firstReady));
        EXPECT_FALSE(choice->isTranscriptionBackendAvailable(B::cloudDeepgramLive));
    }
}

} // namespace
} // namespace murmelo
