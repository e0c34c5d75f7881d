#include "Services/Transcription/NeuralAudio/NeuralAudioASRWorkerCore.h"

#include "Services/Transcription/NeuralAudio/CtcModelDownloadCoordinator.h"
#include "Services/Transcription/NeuralAudio/NeuralAudioLongAudio.h"

#include "Settings/DictionaryVocabulary.h"
#include "Support/Logger.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace murmelo {

namespace {

constexpr int sampleRate = 16000;

NeuralAudioWorkerError fromEngine(const NeuralAudioEngineError &error)
{
    if (error.kind == NeuralAudioEngineErrorKind::decoderStateAllocationFailed)
        return NeuralAudioWorkerErrors::decoderStateBuffers(error.details);
    return {NeuralAudioWorkerErrorKind::engine, error.message, error.details};
}

const QStringList &multilingualCodes()
{
    static const QStringList codes {QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fr"),
        QStringLiteral("de"), QStringLiteral("it"), QStringLiteral("pt"), QStringLiteral("ro"),
        QStringLiteral("nl"), QStringLiteral("da"), QStringLiteral("sv"), QStringLiteral("fi"),
        QStringLiteral("hu"), QStringLiteral("et"), QStringLiteral("lv"), QStringLiteral("lt"),
        QStringLiteral("mt"), QStringLiteral("pl"), QStringLiteral("cs"), QStringLiteral("sk"),
        QStringLiteral("sl"), QStringLiteral("hr"), QStringLiteral("bs"), QStringLiteral("ru"),
        QStringLiteral("uk"), QStringLiteral("be"), QStringLiteral("bg"), QStringLiteral("sr"),
        QStringLiteral("el")};
    return codes;
}

} // namespace

NeuralAudioASRWorkerCore::NeuralAudioASRWorkerCore(SpeechModelSelection selection, NeuralAudioEngine &engine,
    FolderLookup folderFor, EventRecorder recordEvent, DictionaryFailureReporter reportDictionaryFailure)
    : m_engine(engine)
    , m_folderFor(std::move(folderFor))
    , m_recordEvent(std::move(recordEvent))
    , m_reportDictionaryFailure(std::move(reportDictionaryFailure))
    , m_selection(selection)
    , m_stateSelection(selection)
{
}

void NeuralAudioASRWorkerCore::updateSelection(SpeechModelSelection selection)
{
    m_selection.store(selection);
}

// The worker's own thread applies a selection change here, before any use of state.
void NeuralAudioASRWorkerCore::dropStaleState()
{
    const SpeechModelSelection current = m_selection.load();
    if (current == m_stateSelection)
        return;
    m_stateSelection = current;
    m_manager.reset();
    m_hotwordManager.reset();
    m_inferenceWarmupComplete = false;
    m_dictionaryNeedsReconfiguration = true;
}

void NeuralAudioASRWorkerCore::reset()
{
    dropStaleState();
    m_manager.reset();
    m_hotwordManager.reset();
    m_hotwords.clear();
    m_vocabulary.clear();
    m_inferenceWarmupComplete = false;
    m_dictionaryNeedsReconfiguration = !m_dictionaryTerms.isEmpty();
}

void NeuralAudioASRWorkerCore::updateDictionaryTerms(const QStringList &terms)
{
    if (terms == m_dictionaryTerms)
        return;
    m_dictionaryTerms = terms;
    if (terms.isEmpty()) {
        m_hotwords.clear();
        m_vocabulary.clear();
        m_hotwordManager.reset();
        m_dictionaryNeedsReconfiguration = false;
    } else {
        m_dictionaryNeedsReconfiguration = true;
    }
}

bool NeuralAudioASRWorkerCore::supportsDictionaryBoosting() const
{
    const auto current = m_selection.load();
    return current == SpeechModelSelection::multilingualS || current == SpeechModelSelection::englishOnly
        || current == SpeechModelSelection::englishFast;
}

bool NeuralAudioASRWorkerCore::isDictionaryReady() const
{
    if (!supportsDictionaryBoosting() || m_dictionaryTerms.isEmpty())
        return true;
    return !m_dictionaryNeedsReconfiguration;
}

bool NeuralAudioASRWorkerCore::hasLoadedModels() const
{
    if (m_selection.load() != m_stateSelection || !m_manager)
        return false;
    return supportsDictionaryBoosting() ? isDictionaryReady() : true;
}

Result<std::shared_ptr<NeuralAudioRecognizer>, NeuralAudioWorkerErrorKind>
NeuralAudioASRWorkerCore::ensureRecognizer()
{
    dropStaleState();
    if (m_manager)
        return m_manager;
    const SpeechModelSelection wanted = m_stateSelection;
    const NeuralAudioModelSpec &spec = NeuralAudioModelCatalog::spec(wanted);
    const QString folder = m_folderFor(wanted);
    if (!m_engine.modelsPresent(spec, folder)) {
        if (spec.kind != NeuralAudioModelKind::paraformer && m_recordEvent) {
            m_recordEvent(QStringLiteral("asr_models_missing_check_failed"),
                {{QStringLiteral("engine"), QStringLiteral("neuralaudio")},
                    {QStringLiteral("selection"), enumToString(wanted)},
                    {QStringLiteral("repo"), spec.folderName()}, {QStringLiteral("cache_path"), folder}});
        }
        return tl::unexpected(NeuralAudioWorkerErrors::modelsMissing(folder));
    }
    if (spec.decoderHiddenSize > 0) {
        if (auto probe = m_engine.probeDecoderStateAllocation(2, spec.decoderHiddenSize); !probe)
            return tl::unexpected(NeuralAudioWorkerErrors::decoderStateBuffers(probe.error().details));
    }
    Logger::debug(QStringLiteral("Loading NeuralAudio ASR models from cache: %1").arg(folder),
        LogCategory::transcription);
    auto loaded = m_engine.loadRecognizer(spec, folder, {});
    if (!loaded)
        return tl::unexpected(fromEngine(loaded.error()));
    // A selection changed while the model loaded: the recogniser is not the one wanted now.
    if (m_selection.load() != wanted) {
        dropStaleState();
        return tl::unexpected(NeuralAudioWorkerError {NeuralAudioWorkerErrorKind::cancelled,
            QStringLiteral("The speech model changed while it was loading."), {}});
    }
    m_manager = *loaded;
    return m_manager;
}

Result<std::shared_ptr<NeuralAudioRecognizer>, NeuralAudioWorkerErrorKind>
NeuralAudioASRWorkerCore::ensureHotwordRecognizer()
{
    if (m_hotwordManager)
        return m_hotwordManager;
    const NeuralAudioModelSpec &spec = NeuralAudioModelCatalog::spec(m_stateSelection);
    const QString folder = m_folderFor(m_stateSelection);
    auto loaded = CtcModelDownloadCoordinator::shared().loadModels(folder, [&] {
        return m_engine.loadRecognizer(spec, folder, {.decoding = NeuralAudioDecoding::hotwordBeamSearch});
    });
    if (!loaded)
        return tl::unexpected(fromEngine(loaded.error()));
    m_hotwordManager = *loaded;
    return m_hotwordManager;
}

void NeuralAudioASRWorkerCore::configureDictionaryIfNeeded()
{
    if (!m_dictionaryNeedsReconfiguration)
        return;
    // Cleared first: a failed attempt is reported once and not retried until the
    // terms or the selection change; recognition meanwhile goes on without boosting.
    m_dictionaryNeedsReconfiguration = false;
    m_hotwords.clear();
    m_vocabulary.clear();
    if (m_dictionaryTerms.isEmpty())
        return;
    const auto fail = [this](NeuralAudioDictionaryConfigurationErrorKind kind, const QString &details = {}) {
        const auto error = NeuralAudioDictionaryConfigurationErrors::make(kind, details);
        Logger::warning(QStringLiteral("Dictionary boosting unavailable (%1)")
                            .arg(NeuralAudioDictionaryConfigurationErrors::code(kind)),
            LogCategory::transcription);
        if (m_reportDictionaryFailure)
            m_reportDictionaryFailure(error);
    };
    const auto entries = DictionaryVocabulary::dictionaryVocabularyEntries(m_dictionaryTerms);
    if (entries.isEmpty())
        return fail(NeuralAudioDictionaryConfigurationErrorKind::noTerms);
    if (!m_manager)
        return fail(NeuralAudioDictionaryConfigurationErrorKind::tokenizerLoadFailed,
            QStringLiteral("no recogniser to encode the terms with"));
    QList<NeuralAudioVocabularyTerm> vocabulary;
    for (const auto &entry : entries) {
        if (m_manager->encode(entry.term).empty())
            continue;
        vocabulary.push_back({entry.term, entry.aliases});
    }
    if (vocabulary.isEmpty())
        return fail(NeuralAudioDictionaryConfigurationErrorKind::tokenizationFailed);
    QStringList hotwords;
    for (const auto &term : vocabulary) {
        hotwords << term.term;
        for (const QString &alias : term.aliases) {
            if (!m_manager->encode(alias).empty())
                hotwords << alias;
        }
    }
    m_vocabulary = vocabulary;
    m_hotwords = uniqued(hotwords);
}

std::pair<NeuralAudioRecognitionResult, std::optional<NeuralAudioDictionaryPerformance>>
NeuralAudioASRWorkerCore::applySeparateRescoring(
    NeuralAudioRecognitionResult result, std::span<const float> samples)
{
    using Mode = NeuralAudioDictionaryPerformance::Mode;
    if (m_dictionaryTerms.isEmpty() || m_vocabulary.isEmpty() || !result.tokenTimings
        || result.tokenTimings->empty())
        return {std::move(result), std::nullopt};
    const int termsCount = int(m_dictionaryTerms.size());
    if (!NeuralAudioDictionaryRescorer::hasCandidate(
            result.text, m_vocabulary, NeuralAudioDictionaryRescorer::minimumSimilarity))
        return {std::move(result),
            NeuralAudioDictionaryPerformance {
                Mode::separateCtcSkippedNoCandidate, 0, 0, 0, 0, 0, termsCount}};

    QElapsedTimer stage;
    stage.start();
    auto keyword = ensureHotwordRecognizer();
    if (!keyword) {
        const auto error = NeuralAudioDictionaryConfigurationErrors::make(
            NeuralAudioDictionaryConfigurationErrorKind::ctcLoadFailed, keyword.error().details);
        Logger::warning(QStringLiteral("Dictionary boosting unavailable (dictionary_ctc_load_failed)"),
            LogCategory::transcription);
        if (m_reportDictionaryFailure)
            m_reportDictionaryFailure(error);
        return {std::move(result), std::nullopt};
    }
    QElapsedTimer timer;
    timer.start();
    auto heard = recognizeAll(**keyword, samples, std::nullopt, m_hotwords);
    const int ctcMs = int(timer.elapsed());
    if (!heard || !heard->tokenTimings || heard->tokenTimings->empty())
        return {std::move(result),
            NeuralAudioDictionaryPerformance {
                Mode::separateCtc, ctcMs, 0, int(stage.elapsed()), 0, 0, termsCount}};
    timer.restart();
    auto rescored = NeuralAudioDictionaryRescorer::rescore(result, *heard, m_vocabulary);
    const int rescoreMs = int(timer.elapsed());
    QStringList detected;
    QStringList applied;
    for (const auto &record : rescored.records) {
        if (!record.replacementWord)
            continue;
        detected << *record.replacementWord;
        if (record.apply)
            applied << *record.replacementWord;
    }
    detected = uniqued(detected);
    applied = uniqued(applied);
    result.text = rescored.text;
    result.ctcDetectedTerms = detected.isEmpty() ? std::nullopt : std::optional(detected);
    result.ctcAppliedTerms = applied.isEmpty() ? std::nullopt : std::optional(applied);
    return {std::move(result),
        NeuralAudioDictionaryPerformance {Mode::separateCtc, ctcMs, rescoreMs, int(stage.elapsed()),
            int(detected.size()), int(applied.size()), termsCount}};
}

Result<void, NeuralAudioWorkerErrorKind> NeuralAudioASRWorkerCore::warmUp(NeuralAudioRecognizer &recognizer)
{
    Logger::debug(QStringLiteral("Running ASR inference warmup..."), LogCategory::transcription);
    QElapsedTimer timer;
    timer.start();
    const std::vector<float> silence(sampleRate, 0.0f);
    if (auto result = recognizer.recognize(silence, std::nullopt, {}); !result)
        return tl::unexpected(fromEngine(result.error()));
    Logger::debug(QStringLiteral("ASR inference warmup completed in %1ms").arg(timer.elapsed()),
        LogCategory::transcription);
    return {};
}

Result<void, NeuralAudioWorkerErrorKind> NeuralAudioASRWorkerCore::warmUpModels(
    NeuralAudioEngine &engine, const NeuralAudioModelSpec &spec, const QString &folder)
{
    auto loaded = engine.loadRecognizer(spec, folder, {});
    if (!loaded)
        return tl::unexpected(fromEngine(loaded.error()));
    return warmUp(**loaded);
}

Result<void, NeuralAudioWorkerErrorKind> NeuralAudioASRWorkerCore::loadModels()
{
    dropStaleState();
    if (m_inferenceWarmupComplete) {
        if (supportsDictionaryBoosting())
            configureDictionaryIfNeeded();
        return {};
    }
    const SpeechModelSelection wanted = m_stateSelection;
    auto recognizer = ensureRecognizer();
    if (!recognizer)
        return tl::unexpected(recognizer.error());
    if (supportsDictionaryBoosting())
        configureDictionaryIfNeeded();
    if (auto warmed = warmUp(**recognizer); !warmed)
        return warmed;
    if (m_selection.load() != wanted)
        return {}; // a newer selection loads on its next call; this one is not warm
    m_inferenceWarmupComplete = true;
    return {};
}

Result<NeuralAudioRecognitionResult, NeuralAudioEngineErrorKind> NeuralAudioASRWorkerCore::recognizeAll(
    NeuralAudioRecognizer &recognizer, std::span<const float> samples, const std::optional<QString> &language,
    const QStringList &hotwords)
{
    const qint64 total = qint64(samples.size());
    if (total <= NeuralAudioLongAudio::splitAbove)
        return recognizer.recognize(samples, language, hotwords);

    std::vector<NeuralAudioSpeechSpan> speech;
    if (auto detected = m_engine.detectSpeech(samples)) {
        speech = std::move(*detected);
    } else {
        // Without pauses the cuts fall every 30 s: a word may be split, but the
        // recording is still recognised within bounded memory.
        Logger::warning(
            QStringLiteral("Voice activity detection unavailable (%1); cutting long audio every 30 s")
                .arg(detected.error().details),
            LogCategory::transcription);
    }
    const auto pieces = NeuralAudioLongAudio::cutAtPauses(speech, total, NeuralAudioLongAudio::maxPiece);
    std::vector<NeuralAudioRecognitionResult> results;
    results.reserve(pieces.size());
    for (const auto &piece : pieces) {
        auto result = recognizer.recognize(
            samples.subspan(size_t(piece.start), size_t(piece.end - piece.start)), language, hotwords);
        if (!result)
            return result;
        results.push_back(std::move(*result));
    }
    const auto selection = recognizer.spec().selection;
    const bool spaced
        = selection != SpeechModelSelection::japanese && selection != SpeechModelSelection::chinese;
    return NeuralAudioLongAudio::merge(pieces, results, total, spaced ? QStringLiteral(" ") : QString());
}

std::optional<QString> NeuralAudioASRWorkerCore::recognitionLanguage(
    const std::optional<QString> &hint, SpeechModelSelection selection)
{
    if (selection != SpeechModelSelection::multilingualS || !hint)
        return std::nullopt;
    const QString code = hint->trimmed().toLower();
    if (code.isEmpty() || code == QStringLiteral("auto") || !multilingualCodes().contains(code))
        return std::nullopt;
    return code;
}

QStringList NeuralAudioASRWorkerCore::uniqued(const QStringList &values)
{
    QStringList out;
    for (const QString &value : values) {
        if (!out.contains(value))
            out << value;
    }
    return out;
}

Result<NeuralAudioBatchTranscriptionOutput, NeuralAudioWorkerErrorKind>
NeuralAudioASRWorkerCore::transcribeBatch(
    std::span<const float> samples, const std::optional<QString> &languageHint)
{
    auto recognizer = ensureRecognizer();
    if (!recognizer)
        return tl::unexpected(recognizer.error());
    const SpeechModelSelection current = m_stateSelection;
    const auto language = recognitionLanguage(languageHint, current);
    const bool boosting = supportsDictionaryBoosting() && !m_dictionaryTerms.isEmpty();
    if (boosting)
        configureDictionaryIfNeeded();

    // English Fast: the hotword decode is the recognition. A keyword recogniser that
    // cannot be made, or a decode that fails, leaves plain recognition and the
    // separate rescoring, never a failed dictation.
    if (boosting && current == SpeechModelSelection::englishFast && !m_vocabulary.isEmpty()) {
        QElapsedTimer timer;
        timer.start();
        auto keyword = ensureHotwordRecognizer();
        auto result = keyword ? recognizeAll(**keyword, samples, std::nullopt, m_hotwords)
                              : Result<NeuralAudioRecognitionResult, NeuralAudioEngineErrorKind>(
                                  tl::unexpected(NeuralAudioEngineErrors::make(
                                      NeuralAudioEngineErrorKind::modelLoadFailed, keyword.error().details)));
        if (result) {
            const int elapsed = int(timer.elapsed());
            QStringList detected;
            for (const auto &entry : m_vocabulary) {
                for (const QString &spoken : QStringList {entry.term} + entry.aliases) {
                    const QRegularExpression word(
                        QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(spoken)),
                        QRegularExpression::CaseInsensitiveOption
                            | QRegularExpression::UseUnicodePropertiesOption);
                    if (result->text.contains(word)) {
                        detected << entry.term;
                        break;
                    }
                }
            }
            if (!detected.isEmpty()) {
                result->ctcDetectedTerms = detected;
                result->ctcAppliedTerms = detected;
            }
            const NeuralAudioDictionaryPerformance performance {
                .mode = NeuralAudioDictionaryPerformance::Mode::ctcHead,
                .ctcMs = elapsed,
                .rescoreMs = std::nullopt,
                .totalMs = elapsed,
                .detectedCount = int(detected.size()),
                .appliedCount = int(detected.size()),
                .termsCount = int(m_dictionaryTerms.size())};
            return NeuralAudioBatchTranscriptionOutput::fromResult(*result, performance);
        }
        Logger::warning(QStringLiteral("Dictionary boosting unavailable (%1); recognising without it")
                            .arg(result.error().details),
            LogCategory::transcription);
    }

    auto result = recognizeAll(**recognizer, samples, language, {});
    if (!result)
        return tl::unexpected(fromEngine(result.error()));
    if (!boosting)
        return NeuralAudioBatchTranscriptionOutput::fromResult(*result, std::nullopt);
    auto [rescored, performance] = applySeparateRescoring(std::move(*result), samples);
    return NeuralAudioBatchTranscriptionOutput::fromResult(rescored, performance);
}

} // namespace murmelo
