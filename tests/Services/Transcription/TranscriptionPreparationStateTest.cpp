#include "Services/Transcription/TranscriptionPreparationState.h"
#include "Services/Transcription/NeuralAudioLanguageHintResolver.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using P = TranscriptionPreparationState::Phase;
using Inputs = TranscriptionPreparationState::SpeechInputs;
constexpr auto model = SpeechModelSelection::englishOnly;

// An installed model, the engine initialised and the pipeline prepared for the
// same model and dictionary: the ready case every row changes one thing of.
Inputs readyInputs()
{
    Inputs in;
    in.install.model = model;
    in.install.isInstalled = true;
    in.install.progress = 1;
    in.selected = model;
    in.engineState = SpeechEngineState::make(SpeechEngineState::Kind::idle);
    in.engineInitialized = true;
    in.pipeline.requestedSelection = model;
    in.pipeline.dictionaryFingerprint = QStringLiteral("alpha");
    in.pipeline.isReady = true;
    in.dictionaryFingerprint = QStringLiteral("alpha");
    return in;
}

TEST(TranscriptionPreparationState, SpeechModelTable)
{
    struct Case {
        const char *name;
        std::function<void(Inputs &)> change;
        P phase;
        bool ready;
        std::optional<QString> label;
        double progress;
        std::optional<QString> error;
    } cases[] = {
        {"ready", [](Inputs &) {}, P::ready, true, std::nullopt, 1.0, std::nullopt},
        {"dictionary changed since preparation", [](Inputs &in) { in.dictionaryFingerprint = "alpha\nbeta"; },
            P::loading, false, "Almost ready", 0.97, std::nullopt},
        {"engine still loading",
            [](Inputs &in) {
                in.engineState = SpeechEngineState::make(SpeechEngineState::Kind::initializingModels);
            },
            P::loading, false, "Almost ready", 0.97, std::nullopt},
        {"pipeline label Models ready is never shown",
            [](Inputs &in) {
                in.pipeline.isReady = false;
                in.pipeline.statusLabel = "Models ready";
                in.install.statusLabel = "Installing";
            },
            P::loading, false, "Installing", 0.97, std::nullopt},
        {"pipeline label shown while loading",
            [](Inputs &in) {
                in.pipeline.isReady = false;
                in.pipeline.statusLabel = " Applying vocabulary ";
            },
            P::loading, false, "Applying vocabulary", 0.97, std::nullopt},
        {"missing", [](Inputs &in) { in.install.isInstalled = false; }, P::missing, false,
            "Downloading offline transcription...", 0.97, std::nullopt},
        {"downloading half way",
            [](Inputs &in) {
                in.install.isInstalled = false;
                in.install.isRequestedJobActive = true;
                in.install.progress = 0.5;
            },
            P::downloading, false, "Downloading offline transcription...", 0.5, std::nullopt},
        {"downloading almost done",
            [](Inputs &in) {
                in.install.isInstalled = false;
                in.install.isRequestedJobQueued = true;
                in.install.progress = 0.995;
            },
            P::downloading, false, "Downloading offline transcription...", 0.97, std::nullopt},
        {"install error beats download error",
            [](Inputs &in) {
                in.install.lastError = " disk full ";
                in.downloadError = "network";
            },
            P::loading, false, std::nullopt, 0.97, "disk full"},
        {"blank install error counts as none", [](Inputs &in) { in.install.lastError = "   "; }, P::ready,
            true, std::nullopt, 1.0, std::nullopt},
        {"download error only while not ready",
            [](Inputs &in) {
                in.downloadError = "network";
                in.engineInitialized = false;
            },
            P::loading, false, std::nullopt, 0.97, "network"},
        {"pipeline error", [](Inputs &in) { in.pipeline.errorMessage = "engine failed"; }, P::loading, false,
            std::nullopt, 0.97, "engine failed"},
        {"the Whisper backend is selected",
            [](Inputs &in) { in.backend = TranscriptionBackendSelection::localWhisperRuntime; }, P::loading,
            false, "Almost ready", 0.97, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Inputs in = readyInputs();
        c.change(in);
        const auto state = TranscriptionPreparationState::forSpeechModel(in);
        EXPECT_EQ(state.phase, c.phase);
        EXPECT_EQ(state.isReady, c.ready);
        EXPECT_EQ(state.statusLabel, c.label);
        EXPECT_DOUBLE_EQ(state.progress, c.progress);
        EXPECT_EQ(state.errorMessage, c.error);
        EXPECT_EQ(state.headline, "Getting transcription ready...");
    }
    EXPECT_EQ(
        TranscriptionPreparationState::forSpeechModel(readyInputs()), TranscriptionPreparationState::ready());
}

TEST(TranscriptionPreparationState, WhisperTable)
{
    using A = TranscriptionPreparationState::WhisperActivation::Phase;
    struct Case {
        A activation;
        P phase;
        double progress;
        bool verified;
    } cases[] = {
        {A::absent, P::missing, 0, false},
        {A::downloading, P::downloading, 0, false},
        {A::verifying, P::downloading, 0.97, false},
        {A::verifiedInstalled, P::loading, 0.97, true},
        {A::selectedNeedsActivation, P::loading, 0.97, true},
        {A::corrupt, P::missing, 0, false},
        {A::warming, P::loading, 0.97, true},
        {A::selectedActivationFailed, P::missing, 0, true},
        {A::ready, P::ready, 1.0, true},
        {A::failed, P::missing, 0, false},
    };
    for (const Case &c : cases) {
        TranscriptionPreparationState::WhisperActivation snapshot;
        snapshot.phase = c.activation;
        snapshot.statusLabel = QStringLiteral("Models ready");
        const auto state = TranscriptionPreparationState::forWhisperModel(snapshot);
        EXPECT_EQ(state.phase, c.phase) << int(c.activation);
        EXPECT_DOUBLE_EQ(state.progress, c.progress) << int(c.activation);
        EXPECT_EQ(snapshot.hasVerifiedInstall(), c.verified) << int(c.activation);
        EXPECT_EQ(state.statusLabel, "Models ready") << "plain normalisation keeps this line";
    }
    TranscriptionPreparationState::WhisperActivation downloading;
    downloading.phase = A::downloading;
    downloading.progress = 1.7;
    EXPECT_DOUBLE_EQ(TranscriptionPreparationState::forWhisperModel(downloading).progress, 1.0);
    downloading.isReadyForUse = true;
    downloading.statusLabel = QStringLiteral("Warming");
    EXPECT_FALSE(TranscriptionPreparationState::forWhisperModel(downloading).statusLabel);
}

TEST(LanguageHint, Table)
{
    using NeuralAudioLanguageHintResolver::languageHint;
    EXPECT_EQ(languageHint(QStringLiteral(" \n "), QStringLiteral("  de ")), "de");
    EXPECT_EQ(languageHint(QStringLiteral("fr"), QStringLiteral("de")), std::nullopt);
    EXPECT_EQ(languageHint(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(languageHint(std::nullopt, QStringLiteral("")), std::nullopt);
    EXPECT_EQ(languageHint(std::nullopt, QStringLiteral("EN")), "EN");
}

} // namespace
} // namespace murmelo
