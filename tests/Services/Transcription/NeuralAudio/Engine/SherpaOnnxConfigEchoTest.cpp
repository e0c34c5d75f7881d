// Every field of our declaration of the library's recogniser configuration gets a
// distinct value; the library's debug echo of what it parsed must show each value in
// the field of that name. A shifted or missing field shows up as a mismatch here.

#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxCApi.h"

#include <QString>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

namespace {

struct Field {
    const char *section; // the echo's "name=Type(" that holds the field
    const char *key;
    std::function<void(SherpaOnnxOfflineRecognizerConfig &, bool)> set;
    std::function<QString(bool)> expected;
};

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

#define STRING_FIELD(section, key, member, value)                                                            \
    Field                                                                                                    \
    {                                                                                                        \
        section, key, [](SherpaOnnxOfflineRecognizerConfig &c, bool) { c.member = value; },                  \
            [](bool) { return QStringLiteral("\"" value "\""); }                                             \
    }
#define INT_FIELD(section, key, member, value)                                                               \
    Field                                                                                                    \
    {                                                                                                        \
        section, key, [](SherpaOnnxOfflineRecognizerConfig &c, bool) { c.member = value; },                  \
            [](bool) { return QString::number(value); }                                                      \
    }
#define FLOAT_FIELD(section, key, member, value, text)                                                       \
    Field                                                                                                    \
    {                                                                                                        \
        section, key, [](SherpaOnnxOfflineRecognizerConfig &c, bool) { c.member = value; },                  \
            [](bool) { return QStringLiteral(text); }                                                        \
    }
#define FLAG_FIELD(section, key, member, base)                                                               \
    Field                                                                                                    \
    {                                                                                                        \
        section, key, [](SherpaOnnxOfflineRecognizerConfig &c, bool flip) { c.member = (base) != flip; },    \
            [](bool flip) { return boolText((base) != flip); }                                               \
    }

const std::vector<Field> &fields()
{
    static const std::vector<Field> all {
        INT_FIELD("feat_config", "sampling_rate", feat_config.sample_rate, 8001),
        INT_FIELD("feat_config", "feature_dim", feat_config.feature_dim, 81),
        STRING_FIELD("transducer", "encoder_filename", model_config.transducer.encoder, "V_tr.enc"),
        STRING_FIELD("transducer", "decoder_filename", model_config.transducer.decoder, "V_tr.dec"),
        STRING_FIELD("transducer", "joiner_filename", model_config.transducer.joiner, "V_tr.join"),
        STRING_FIELD("paraformer", "model", model_config.paraformer.model, "V_paraformer"),
        STRING_FIELD("nemo_ctc", "model", model_config.nemo_ctc.model, "V_nemo_ctc"),
        STRING_FIELD("whisper", "encoder", model_config.whisper.encoder, "V_wh.enc"),
        STRING_FIELD("whisper", "decoder", model_config.whisper.decoder, "V_wh.dec"),
        STRING_FIELD("whisper", "language", model_config.whisper.language, "V_wh.lang"),
        STRING_FIELD("whisper", "task", model_config.whisper.task, "V_wh.task"),
        INT_FIELD("whisper", "tail_paddings", model_config.whisper.tail_paddings, 513),
        FLAG_FIELD("whisper", "enable_token_timestamps", model_config.whisper.enable_token_timestamps, true),
        FLAG_FIELD(
            "whisper", "enable_segment_timestamps", model_config.whisper.enable_segment_timestamps, false),
        STRING_FIELD("tdnn", "model", model_config.tdnn.model, "V_tdnn"),
        STRING_FIELD("model_config", "tokens", model_config.tokens, "V_tokens"),
        INT_FIELD("model_config", "num_threads", model_config.num_threads, 1001),
        STRING_FIELD("model_config", "provider", model_config.provider, "V_provider"),
        STRING_FIELD("model_config", "model_type", model_config.model_type, "V_model_type"),
        STRING_FIELD("model_config", "modeling_unit", model_config.modeling_unit, "V_modeling_unit"),
        STRING_FIELD("model_config", "bpe_vocab", model_config.bpe_vocab, "V_bpe_vocab"),
        STRING_FIELD("model_config", "telespeech_ctc", model_config.telespeech_ctc, "V_telespeech"),
        STRING_FIELD("sense_voice", "model", model_config.sense_voice.model, "V_sv.model"),
        STRING_FIELD("sense_voice", "language", model_config.sense_voice.language, "V_sv.lang"),
        FLAG_FIELD("sense_voice", "use_itn", model_config.sense_voice.use_itn, true),
        STRING_FIELD("moonshine", "preprocessor", model_config.moonshine.preprocessor, "V_ms.pre"),
        STRING_FIELD("moonshine", "encoder", model_config.moonshine.encoder, "V_ms.enc"),
        STRING_FIELD("moonshine", "uncached_decoder", model_config.moonshine.uncached_decoder, "V_ms.unc"),
        STRING_FIELD("moonshine", "cached_decoder", model_config.moonshine.cached_decoder, "V_ms.cac"),
        STRING_FIELD("moonshine", "merged_decoder", model_config.moonshine.merged_decoder, "V_ms.mer"),
        STRING_FIELD("fire_red_asr", "encoder", model_config.fire_red_asr.encoder, "V_fr.enc"),
        STRING_FIELD("fire_red_asr", "decoder", model_config.fire_red_asr.decoder, "V_fr.dec"),
        STRING_FIELD("dolphin", "model", model_config.dolphin.model, "V_dolphin"),
        STRING_FIELD("zipformer_ctc", "model", model_config.zipformer_ctc.model, "V_zipformer_ctc"),
        STRING_FIELD("canary", "encoder", model_config.canary.encoder, "V_canary.enc"),
        STRING_FIELD("canary", "decoder", model_config.canary.decoder, "V_canary.dec"),
        STRING_FIELD("canary", "src_lang", model_config.canary.src_lang, "V_canary.src"),
        STRING_FIELD("canary", "tgt_lang", model_config.canary.tgt_lang, "V_canary.tgt"),
        FLAG_FIELD("canary", "use_pnc", model_config.canary.use_pnc, true),
        STRING_FIELD("wenet_ctc", "model", model_config.wenet_ctc.model, "V_wenet"),
        STRING_FIELD("omnilingual", "model", model_config.omnilingual.model, "V_omni"),
        STRING_FIELD("medasr", "model", model_config.medasr.model, "V_medasr"),
        STRING_FIELD("funasr_nano", "encoder_adaptor", model_config.funasr_nano.encoder_adaptor, "V_fn.ada"),
        STRING_FIELD("funasr_nano", "llm", model_config.funasr_nano.llm, "V_fn.llm"),
        STRING_FIELD("funasr_nano", "embedding", model_config.funasr_nano.embedding, "V_fn.emb"),
        STRING_FIELD("funasr_nano", "tokenizer", model_config.funasr_nano.tokenizer, "V_fn.tok"),
        STRING_FIELD("funasr_nano", "system_prompt", model_config.funasr_nano.system_prompt, "V_fn.sys"),
        STRING_FIELD("funasr_nano", "user_prompt", model_config.funasr_nano.user_prompt, "V_fn.user"),
        INT_FIELD("funasr_nano", "max_new_tokens", model_config.funasr_nano.max_new_tokens, 77),
        FLOAT_FIELD("funasr_nano", "temperature", model_config.funasr_nano.temperature, 0.25f, "0.25"),
        FLOAT_FIELD("funasr_nano", "top_p", model_config.funasr_nano.top_p, 0.75f, "0.75"),
        INT_FIELD("funasr_nano", "seed", model_config.funasr_nano.seed, 42),
        STRING_FIELD("funasr_nano", "language", model_config.funasr_nano.language, "V_fn.lang"),
        FLAG_FIELD("funasr_nano", "itn", model_config.funasr_nano.itn, false),
        STRING_FIELD("funasr_nano", "hotwords", model_config.funasr_nano.hotwords, "V_fn.hw"),
        STRING_FIELD("fire_red_asr_ctc", "model", model_config.fire_red_asr_ctc.model, "V_frctc"),
        STRING_FIELD("qwen3_asr", "conv_frontend", model_config.qwen3_asr.conv_frontend, "V_qw.conv"),
        STRING_FIELD("qwen3_asr", "encoder", model_config.qwen3_asr.encoder, "V_qw.enc"),
        STRING_FIELD("qwen3_asr", "decoder", model_config.qwen3_asr.decoder, "V_qw.dec"),
        STRING_FIELD("qwen3_asr", "tokenizer", model_config.qwen3_asr.tokenizer, "V_qw.tok"),
        INT_FIELD("qwen3_asr", "max_total_len", model_config.qwen3_asr.max_total_len, 55),
        INT_FIELD("qwen3_asr", "max_new_tokens", model_config.qwen3_asr.max_new_tokens, 66),
        FLOAT_FIELD("qwen3_asr", "temperature", model_config.qwen3_asr.temperature, 0.125f, "0.125"),
        FLOAT_FIELD("qwen3_asr", "top_p", model_config.qwen3_asr.top_p, 0.375f, "0.375"),
        INT_FIELD("qwen3_asr", "seed", model_config.qwen3_asr.seed, 99),
        STRING_FIELD("qwen3_asr", "hotwords", model_config.qwen3_asr.hotwords, "V_qw.hw"),
        STRING_FIELD("cohere_transcribe", "encoder", model_config.cohere_transcribe.encoder, "V_co.enc"),
        STRING_FIELD("cohere_transcribe", "decoder", model_config.cohere_transcribe.decoder, "V_co.dec"),
        STRING_FIELD("cohere_transcribe", "language", model_config.cohere_transcribe.language, "V_co.lang"),
        FLAG_FIELD("cohere_transcribe", "use_punct", model_config.cohere_transcribe.use_punct, true),
        FLAG_FIELD("cohere_transcribe", "use_itn", model_config.cohere_transcribe.use_itn, false),
        STRING_FIELD("lm_config", "model", lm_config.model, "V_lm"),
        FLOAT_FIELD("lm_config", "scale", lm_config.scale, 0.4375f, "0.4375"),
        STRING_FIELD("", "decoding_method", decoding_method, "V_decoding"),
        INT_FIELD("", "max_active_paths", max_active_paths, 7),
        STRING_FIELD("", "hotwords_file", hotwords_file, "V_hotwords_file"),
        FLOAT_FIELD("", "hotwords_score", hotwords_score, 0.6875f, "0.6875"),
        FLOAT_FIELD("", "blank_penalty", blank_penalty, 0.3125f, "0.3125"),
        STRING_FIELD("hr", "lexicon", hr.lexicon, "V_hr.lexicon"),
        STRING_FIELD("hr", "rule_fsts", hr.rule_fsts, "V_hr.rule_fsts"),
    };
    return all;
}

// The text of the section "name=Type(...)" with balanced parentheses; the whole echo
// for the top level.
QString section(const QString &echo, const char *name)
{
    if (!*name)
        return echo;
    const QString opening = QString::fromLatin1(name) + QLatin1Char('=');
    qsizetype at = 0;
    while ((at = echo.indexOf(opening, at)) >= 0) {
        if (at > 0 && echo[at - 1] != QLatin1Char('(') && echo[at - 1] != QLatin1Char(' ')) {
            ++at;
            continue;
        }
        const qsizetype open = echo.indexOf(QLatin1Char('('), at);
        int depth = 0;
        for (qsizetype i = open; i < echo.size(); ++i) {
            if (echo[i] == QLatin1Char('('))
                ++depth;
            else if (echo[i] == QLatin1Char(')') && --depth == 0)
                return echo.mid(open + 1, i - open - 1);
        }
        return {};
    }
    return {};
}

bool hasEntry(const QString &text, const QString &entry)
{
    qsizetype at = 0;
    while ((at = text.indexOf(entry, at)) >= 0) {
        const bool startsField
            = at == 0 || text[at - 1] == QLatin1Char('(') || text[at - 1] == QLatin1Char(' ');
        const qsizetype after = at + entry.size();
        const bool endsField
            = after == text.size() || text[after] == QLatin1Char(',') || text[after] == QLatin1Char(')');
        if (startsField && endsField)
            return true;
        ++at;
    }
    return false;
}

QString echoOf(const SherpaOnnxOfflineRecognizerConfig &config)
{
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    dup2(capture.handle(), STDERR_FILENO);
    const SherpaOnnxOfflineRecognizer *recognizer = SherpaOnnxCreateOfflineRecognizer(&config);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    // The distinct values are no valid model: the library must refuse, not crash.
    EXPECT_EQ(recognizer, nullptr);
    if (recognizer)
        SherpaOnnxDestroyOfflineRecognizer(recognizer);
    capture.seek(0);
    return QString::fromUtf8(capture.readAll());
}

class SherpaOnnxConfigEchoTest : public ::testing::TestWithParam<bool> { };

} // namespace

TEST_P(SherpaOnnxConfigEchoTest, EveryFieldArrivesUnderItsName)
{
    const bool flip = GetParam();
    SherpaOnnxOfflineRecognizerConfig config {};
    for (const Field &field : fields())
        field.set(config, flip);
    config.model_config.debug = 1;
    const QString echo = echoOf(config);
    ASSERT_TRUE(echo.contains(QStringLiteral("OfflineRecognizerConfig("))) << echo.toStdString();

    int mismatches = 0;
    for (const Field &field : fields()) {
        const QString entry = QString::fromLatin1(field.key) + QLatin1Char('=') + field.expected(flip);
        if (!hasEntry(section(echo, field.section), entry)) {
            ++mismatches;
            ADD_FAILURE() << field.section << "." << field.key << ": expected " << entry.toStdString();
        }
    }
    EXPECT_EQ(mismatches, 0) << echo.toStdString();
    EXPECT_TRUE(hasEntry(section(echo, "model_config"), QStringLiteral("debug=True")));
}

INSTANTIATE_TEST_SUITE_P(BothFlagPatterns, SherpaOnnxConfigEchoTest, ::testing::Bool(),
    [](const auto &info) { return info.param ? std::string("Flipped") : std::string("Plain"); });

TEST(SherpaOnnxLibraryTest, IsThePinnedVersion)
{
    EXPECT_STREQ(SherpaOnnxGetVersionStr(), "1.13.8");
}
