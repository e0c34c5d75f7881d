#include "Services/Transcription/NeuralAudio/NeuralAudioASRWorker.h"

#include "TestSupport/FakeNeuralAudioEngine.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

class NeuralAudioASRWorkerTest : public ::testing::Test {
protected:
    std::unique_ptr<NeuralAudioASRWorker> makeWorker(SpeechModelSelection selection)
    {
        return std::make_unique<NeuralAudioASRWorker>(selection, m_engine,
            [](SpeechModelSelection s) { return QStringLiteral("/models/") + enumToString(s); });
    }
    FakeNeuralAudioEngine m_engine;
};

} // namespace

TEST_F(NeuralAudioASRWorkerTest, RunsOffTheCallersThread)
{
    auto worker = makeWorker(SpeechModelSelection::englishOnly);
    std::thread::id loadThread;
    m_engine.onLoad = [&](const NeuralAudioModelSpec &) { loadThread = std::this_thread::get_id(); };
    ASSERT_TRUE(await(worker->loadModels()));
    EXPECT_NE(loadThread, std::this_thread::get_id());
    EXPECT_TRUE(await(worker->hasLoadedModels()));

    const auto output = await(worker->transcribeBatch(std::vector<float>(16000, 0.1f), std::nullopt));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->text, QStringLiteral("hello world"));
}

// The first load is held inside the engine until the second call has joined it.
TEST_F(NeuralAudioASRWorkerTest, OverlappingLoadsShareOneLoadAndItsResult)
{
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        m_engine.loads = 0;
        m_engine.failLoadsWith.reset();
        if (fails)
            m_engine.failLoadsWith = NeuralAudioEngineErrors::make(
                NeuralAudioEngineErrorKind::modelLoadFailed, QStringLiteral("x"));
        auto worker = makeWorker(SpeechModelSelection::englishOnly);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        m_engine.onLoad = [released](const NeuralAudioModelSpec &) { released.wait(); };

        auto first = worker->loadModels();
        auto second = worker->loadModels();
        release.set_value();
        const auto a = await(std::move(first));
        const auto b = await(std::move(second));
        EXPECT_EQ(m_engine.loads, 1);
        EXPECT_EQ(bool(a), !fails);
        EXPECT_EQ(bool(b), !fails);

        // A load that has ended is not shared: a failure is retried by the next call.
        m_engine.onLoad = {};
        const auto third = await(worker->loadModels());
        EXPECT_EQ(m_engine.loads, fails ? 2 : 1);
    }
}

TEST_F(NeuralAudioASRWorkerTest, DictionaryAndResetRunInOrderOnTheWorker)
{
    auto worker = makeWorker(SpeechModelSelection::englishOnly);
    ASSERT_TRUE(await(worker->loadModels()));
    auto update = worker->updateDictionaryTerms({QStringLiteral("Kubernetes")});
    auto ready = worker->isDictionaryReady();
    EXPECT_FALSE(await(std::move(ready)));
    await(std::move(update));
    ASSERT_TRUE(await(worker->loadModels()));
    EXPECT_TRUE(await(worker->isDictionaryReady()));
    await(worker->reset());
    EXPECT_FALSE(await(worker->hasLoadedModels()));
    worker->updateSelection(SpeechModelSelection::japanese);
    EXPECT_EQ(worker->selection(), SpeechModelSelection::japanese);
}

TEST(NeuralAudioDictionaryPerformanceModeTest, RawValues)
{
    using Mode = NeuralAudioDictionaryPerformance::Mode;
    const std::pair<const char *, std::optional<Mode>> cases[] = {
        {"ctc_head", Mode::ctcHead},
        {"separate_ctc", Mode::separateCtc},
        {"separate_ctc_skipped_no_candidate", Mode::separateCtcSkippedNoCandidate},
        {"CTC_HEAD", std::nullopt},
        {"", std::nullopt},
        {"separate_ctc ", std::nullopt},
    };
    for (const auto &[raw, mode] : cases) {
        EXPECT_EQ(enumFromString<Mode>(QString::fromLatin1(raw)), mode) << raw;
        if (mode) {
            EXPECT_EQ(enumToString(*mode), QString::fromLatin1(raw));
        }
    }
}

TEST(NeuralAudioASRWorkerWarmUpModelsTest, LoadsWarmsAndPassesLoadFailuresOn)
{
    FakeNeuralAudioEngine engine;
    const auto &spec = NeuralAudioModelCatalog::spec(SpeechModelSelection::englishFast);
    ASSERT_TRUE(NeuralAudioASRWorker::warmUpModels(engine, spec, QStringLiteral("/m")));
    ASSERT_EQ(engine.calls.size(), 1u);
    EXPECT_EQ(engine.calls[0].samples, std::vector<float>(16000, 0.0f));

    engine.failLoadsWith
        = NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind::modelLoadFailed, QStringLiteral("x"));
    const auto failed = NeuralAudioASRWorker::warmUpModels(engine, spec, QStringLiteral("/m"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(engine.calls.size(), 1u);
}
