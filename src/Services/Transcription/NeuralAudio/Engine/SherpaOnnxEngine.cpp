#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxEngine.h"

#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxRecognizerConfig.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <new>

namespace murmelo {

namespace {

constexpr int sampleRate = 16000;

NeuralAudioEngineError loadFailed(const QString &details)
{
    return NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind::modelLoadFailed, details);
}

// "token id" lines; the id of each token text (the first one when repeated).
QHash<QString, int> readTokenIds(const QString &path)
{
    QHash<QString, int> ids;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return ids;
    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line)) {
        const qsizetype space = line.lastIndexOf(QLatin1Char(' '));
        if (space <= 0)
            continue;
        bool ok = false;
        const int id = line.mid(space + 1).toInt(&ok);
        if (ok && !ids.contains(line.left(space)))
            ids.insert(line.left(space), id);
    }
    return ids;
}

// The library shows the word-start mark of a piece as a space; the tokens file has the mark.
QString tokenFileText(QString token)
{
    if (token.startsWith(QLatin1Char(' ')))
        token[0] = QChar(0x2581);
    return token;
}

class SherpaOnnxRecognizer : public NeuralAudioRecognizer {
public:
    SherpaOnnxRecognizer(const SherpaOnnxOfflineRecognizer *recognizer, NeuralAudioModelSpec spec,
        NeuralAudioDecoding decoding, QHash<QString, int> tokenIds)
        : m_recognizer(recognizer)
        , m_spec(std::move(spec))
        , m_decoding(decoding)
        , m_tokenIds(std::move(tokenIds))
    {
    }
    ~SherpaOnnxRecognizer() override { SherpaOnnxDestroyOfflineRecognizer(m_recognizer); }

    const NeuralAudioModelSpec &spec() const override { return m_spec; }
    NeuralAudioDecoding decoding() const override { return m_decoding; }

    // Longest pieces first, each word starting with a word-start piece, as the
    // library's hotword encoder splits them.
    std::vector<int> encode(const QString &text) const override
    {
        std::vector<int> ids;
        for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString marked = QChar(0x2581) + word;
            qsizetype at = 0;
            while (at < marked.size()) {
                qsizetype length = marked.size() - at;
                for (; length > 0; --length) {
                    if (auto id = m_tokenIds.constFind(marked.mid(at, length)); id != m_tokenIds.constEnd()) {
                        ids.push_back(*id);
                        break;
                    }
                }
                if (length == 0)
                    return {}; // a character no piece covers: the word cannot be spotted
                at += length;
            }
        }
        return ids;
    }

    Result<NeuralAudioRecognitionResult, NeuralAudioEngineErrorKind> recognize(
        std::span<const float> samples, const std::optional<QString> &, const QStringList &hotwords) override
    {
        if (samples.size() > size_t(std::numeric_limits<int32_t>::max())) {
            return tl::unexpected(NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind::recognitionFailed,
                QStringLiteral("too many samples for one pass")));
        }
        QElapsedTimer timer;
        timer.start();
        // Hotword streams exist only on a transducer decoding with beam search: on any
        // other recogniser the library ends the process.
        const bool withHotwords = m_decoding == NeuralAudioDecoding::hotwordBeamSearch
            && m_spec.kind == NeuralAudioModelKind::nemoTransducer && !hotwords.isEmpty();
        const QByteArray hotwordText = hotwords.join(QLatin1Char('/')).toUtf8();
        const SherpaOnnxOfflineStream *stream = withHotwords
            ? SherpaOnnxCreateOfflineStreamWithHotwords(m_recognizer, hotwordText.constData())
            : SherpaOnnxCreateOfflineStream(m_recognizer);
        if (!stream) {
            return tl::unexpected(NeuralAudioEngineErrors::make(
                NeuralAudioEngineErrorKind::recognitionFailed, QStringLiteral("no stream")));
        }
        SherpaOnnxAcceptWaveformOffline(stream, sampleRate, samples.data(), int32_t(samples.size()));
        SherpaOnnxDecodeOfflineStream(m_recognizer, stream);
        const SherpaOnnxOfflineRecognizerResult *raw = SherpaOnnxGetOfflineStreamResult(stream);
        NeuralAudioRecognitionResult result = convert(raw, double(samples.size()) / sampleRate);
        SherpaOnnxDestroyOfflineRecognizerResult(raw);
        SherpaOnnxDestroyOfflineStream(stream);
        result.processingTime = double(timer.nsecsElapsed()) / 1e9;
        return result;
    }

private:
    NeuralAudioRecognitionResult convert(const SherpaOnnxOfflineRecognizerResult *raw, double duration) const
    {
        NeuralAudioRecognitionResult result;
        result.duration = duration;
        if (!raw)
            return result;
        result.text = QString::fromUtf8(raw->text ? raw->text : "").trimmed();
        const int count = raw->tokens_arr ? raw->count : 0;
        if (count <= 0)
            return result;
        std::vector<NeuralAudioTokenTiming> timings;
        timings.reserve(size_t(count));
        double logSum = 0;
        for (int i = 0; i < count; ++i) {
            NeuralAudioTokenTiming timing;
            timing.token = QString::fromUtf8(raw->tokens_arr[i]);
            timing.tokenId = m_tokenIds.value(tokenFileText(timing.token), -1);
            timing.start = raw->timestamps ? raw->timestamps[i] : 0.0;
            if (raw->durations && raw->durations[i] > 0)
                timing.end = timing.start + raw->durations[i];
            else if (i + 1 < count && raw->timestamps)
                timing.end = raw->timestamps[i + 1];
            else
                timing.end = std::max(timing.start, duration);
            // Hotword bonuses can lift a beam's score above zero; a probability stays ≤ 1.
            const double logProbability = raw->ys_log_probs ? std::min(0.0f, raw->ys_log_probs[i]) : 0.0;
            timing.confidence = float(std::exp(logProbability));
            logSum += logProbability;
            timings.push_back(timing);
        }
        result.confidence = float(std::exp(logSum / count));
        result.tokenTimings = std::move(timings);
        return result;
    }

    const SherpaOnnxOfflineRecognizer *m_recognizer;
    NeuralAudioModelSpec m_spec;
    NeuralAudioDecoding m_decoding;
    QHash<QString, int> m_tokenIds;
};

} // namespace

SherpaOnnxEngine::SherpaOnnxEngine(QString checkProgram, QString voiceActivityModel)
    : m_validator(std::move(checkProgram))
    , m_voiceActivityModel(std::move(voiceActivityModel))
{
}

QString SherpaOnnxEngine::defaultVoiceActivityModel()
{
    return QDir(QCoreApplication::applicationDirPath())
        .filePath(QStringLiteral("../share/murmelo/silero_vad_v5.onnx"));
}

Result<std::vector<NeuralAudioSpeechSpan>, NeuralAudioEngineErrorKind> SherpaOnnxEngine::detectSpeech(
    std::span<const float> samples)
{
    const auto unavailable = [](const QString &why) {
        return tl::unexpected(
            NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind::voiceActivityUnavailable, why));
    };
    const QFileInfo info(m_voiceActivityModel);
    if (!info.isFile())
        return unavailable(QStringLiteral("the voice activity model is missing"));
    const QString signature
        = QStringLiteral("%1:%2").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch());
    {
        std::lock_guard lock(m_mutex);
        if (signature != m_checkedVoiceActivitySignature) {
            QFile file(m_voiceActivityModel);
            QCryptographicHash hash(QCryptographicHash::Sha256);
            if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)
                || hash.result().toHex() != QByteArrayLiteral(MURMELO_SILERO_VAD_SHA256))
                return unavailable(QStringLiteral("the voice activity model differs from the pinned one"));
            m_checkedVoiceActivitySignature = signature;
        }
    }

    const QByteArray model = QFile::encodeName(m_voiceActivityModel);
    SherpaOnnxVadModelConfig config {};
    config.silero_vad.model = model.constData();
    config.silero_vad.threshold = 0.5f;
    config.silero_vad.min_silence_duration = 0.3f;
    config.silero_vad.min_speech_duration = 0.25f;
    config.silero_vad.window_size = 512;
    config.silero_vad.max_speech_duration = 3600.0f; // the caller cuts long speech itself
    config.sample_rate = 16000;
    config.num_threads = 1;
    config.provider = "cpu";
    const SherpaOnnxVoiceActivityDetector *vad = SherpaOnnxCreateVoiceActivityDetector(&config, 60.0f);
    if (!vad)
        return unavailable(QStringLiteral("the engine refused the voice activity model"));

    std::vector<NeuralAudioSpeechSpan> spans;
    const auto collect = [&] {
        while (!SherpaOnnxVoiceActivityDetectorEmpty(vad)) {
            const SherpaOnnxSpeechSegment *segment = SherpaOnnxVoiceActivityDetectorFront(vad);
            spans.push_back({segment->start, qint64(segment->start) + segment->n});
            SherpaOnnxDestroySpeechSegment(segment);
            SherpaOnnxVoiceActivityDetectorPop(vad);
        }
    };
    // One window per call: the detector decides speech or not once per call, over
    // all the windows it was given, so larger slices blur the pauses away.
    constexpr size_t window = 512;
    for (size_t offset = 0; offset < samples.size(); offset += window) {
        const size_t n = std::min(window, samples.size() - offset);
        SherpaOnnxVoiceActivityDetectorAcceptWaveform(vad, samples.data() + offset, int32_t(n));
        collect();
    }
    SherpaOnnxVoiceActivityDetectorFlush(vad);
    collect();
    SherpaOnnxDestroyVoiceActivityDetector(vad);
    return spans;
}

QString SherpaOnnxEngine::libraryVersion()
{
    return QString::fromUtf8(SherpaOnnxGetVersionStr());
}

int SherpaOnnxEngine::checkProgramRuns() const
{
    std::lock_guard lock(m_mutex);
    return m_validator.checkProgramRuns();
}

bool SherpaOnnxEngine::modelsPresent(const NeuralAudioModelSpec &spec, const QString &folder)
{
    for (const auto &file : spec.files) {
        const QFileInfo info(QDir(folder).filePath(file.fileName));
        if (!info.isFile() || (file.size && info.size() != *file.size))
            return false;
    }
    return !spec.files.isEmpty();
}

Result<QString, NeuralAudioEngineErrorKind> SherpaOnnxEngine::ensureBpeVocab(
    const NeuralAudioModelSpec &spec, const QString &folder)
{
    if (const NeuralAudioModelFile *own = spec.file(NeuralAudioModelFileRole::bpeVocab))
        return QDir(folder).filePath(own->fileName);
    const QString target = QDir(folder).filePath(QStringLiteral("bpe.vocab"));
    const QString tokensPath = neuralAudioModelFilePath(spec, folder, NeuralAudioModelFileRole::tokens);
    if (QFileInfo(target).isFile()
        && QFileInfo(target).lastModified() >= QFileInfo(tokensPath).lastModified())
        return target;

    QFile tokens(tokensPath);
    if (!tokens.open(QIODevice::ReadOnly | QIODevice::Text))
        return tl::unexpected(
            loadFailed(QStringLiteral("cannot read the tokens file: %1").arg(tokens.errorString())));
    QByteArray vocab;
    while (!tokens.atEnd()) {
        const QByteArray line = tokens.readLine().trimmed();
        const qsizetype space = line.lastIndexOf(' ');
        if (space <= 0)
            continue;
        const QByteArray piece = line.left(space);
        if (piece == "<blk>" || piece == "<unk>" || piece.startsWith("<|"))
            continue;
        // The hotword encoder splits words greedily by these scores: longer pieces first.
        vocab += piece + '\t' + QByteArray::number(-1.0 / double(piece.size())) + '\n';
    }
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(vocab) != vocab.size() || !out.commit())
        return tl::unexpected(
            loadFailed(QStringLiteral("cannot write bpe.vocab: %1").arg(out.errorString())));
    return target;
}

Result<std::shared_ptr<NeuralAudioRecognizer>, NeuralAudioEngineErrorKind> SherpaOnnxEngine::loadRecognizer(
    const NeuralAudioModelSpec &spec, const QString &folder, const NeuralAudioRecognizerOptions &options)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto valid = m_validator.validate(spec, folder); !valid)
            return tl::unexpected(valid.error());
    }
    QString bpeVocab;
    const bool hotwords = options.decoding == NeuralAudioDecoding::hotwordBeamSearch
        && spec.kind == NeuralAudioModelKind::nemoTransducer;
    if (hotwords) {
        auto written = ensureBpeVocab(spec, folder);
        if (!written)
            return tl::unexpected(written.error());
        bpeVocab = *written;
    }
    const SherpaOnnxRecognizerConfig config(spec, folder, options, bpeVocab);
    const SherpaOnnxOfflineRecognizer *recognizer = SherpaOnnxCreateOfflineRecognizer(config.get());
    if (!recognizer)
        return tl::unexpected(loadFailed(QStringLiteral("the engine refused the configuration")));
    return std::make_shared<SherpaOnnxRecognizer>(recognizer, spec,
        hotwords ? NeuralAudioDecoding::hotwordBeamSearch : NeuralAudioDecoding::greedy,
        readTokenIds(neuralAudioModelFilePath(spec, folder, NeuralAudioModelFileRole::tokens)));
}

Result<void, NeuralAudioEngineErrorKind> SherpaOnnxEngine::probeDecoderStateAllocation(int layers, int hidden)
{
    if (layers <= 0 || hidden < 0) {
        return tl::unexpected(
            NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind::decoderStateAllocationFailed,
                QStringLiteral("invalid decoder state shape [%1, 1, %2]").arg(layers).arg(hidden)));
    }
    const size_t count = size_t(layers) * size_t(hidden);
    for (int attempt = 0; attempt < 2; ++attempt) {
        float *state = new (std::nothrow) float[count > 0 ? count : 1] {};
        if (!state) {
            return tl::unexpected(
                NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind::decoderStateAllocationFailed,
                    QStringLiteral("cannot allocate a [%1, 1, %2] float array").arg(layers).arg(hidden)));
        }
        delete[] state;
    }
    return {};
}

} // namespace murmelo
