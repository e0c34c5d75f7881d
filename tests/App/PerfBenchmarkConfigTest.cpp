#include "App/PerfBenchmarkConfig.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

using namespace murmelo;

namespace {

using ParseError = PerfBenchmarkConfig::ParseError;

struct NoBenchmark { };
using Expected = std::variant<NoBenchmark, PerfBenchmarkConfig, ParseError>;

PerfBenchmarkConfig config(
    const QString &audioPath, const std::function<void(PerfBenchmarkConfig &)> &edit = {})
{
    PerfBenchmarkConfig result;
    result.audioPath = audioPath;
    if (edit)
        edit(result);
    return result;
}

struct ParseCase {
    const char *description;
    QStringList arguments;
    Expected expected;
};

void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.description;
}

class PerfBenchmarkConfigParseTest : public ::testing::TestWithParam<ParseCase> { };

TEST_P(PerfBenchmarkConfigParseTest, ParsesArgumentsIntoConfigOrError)
{
    const ParseCase &c = GetParam();
    const QStringList arguments = QStringList {QStringLiteral("/usr/bin/murmelo")} + c.arguments;
    const auto parsed = PerfBenchmarkConfig::parse(arguments);

    if (std::holds_alternative<NoBenchmark>(c.expected)) {
        EXPECT_FALSE(parsed.has_value());
        return;
    }
    ASSERT_TRUE(parsed.has_value());
    if (const auto *error = std::get_if<ParseError>(&c.expected)) {
        ASSERT_FALSE(parsed->has_value()) << "parsed audio path: " << parsed->value().audioPath.toStdString();
        EXPECT_EQ(parsed->error(), *error) << parsed->error().message().toStdString();
        EXPECT_EQ(parsed->error().exitCode(), 2);
        return;
    }
    ASSERT_TRUE(parsed->has_value()) << parsed->error().message().toStdString();
    const auto &expected = std::get<PerfBenchmarkConfig>(c.expected);
    const PerfBenchmarkConfig &actual = parsed->value();
    EXPECT_EQ(actual.audioPath, expected.audioPath);
    EXPECT_EQ(actual.iterations, expected.iterations);
    EXPECT_EQ(actual.warmupIterations, expected.warmupIterations);
    EXPECT_EQ(actual.verbose, expected.verbose);
    EXPECT_EQ(actual.modelSelection, expected.modelSelection);
    EXPECT_EQ(actual.dictionaryLines, expected.dictionaryLines);
    EXPECT_EQ(actual.jsonlOutputPath, expected.jsonlOutputPath);
    EXPECT_EQ(actual, expected);
}

const QString wav = QStringLiteral("a.wav");

INSTANTIATE_TEST_SUITE_P(Options, PerfBenchmarkConfigParseTest,
    ::testing::Values(ParseCase {"no benchmark flag", {"--iterations", "5", "--verbose"}, NoBenchmark {}},
        ParseCase {"flag spelled differently", {"--perf-benchmark=a.wav"}, NoBenchmark {}},
        ParseCase {"defaults", {"--perf-benchmark", "a.wav"}, config(wav)},
        ParseCase {"flag last", {"--perf-benchmark"}, ParseError::missingAudioPath()},
        ParseCase {"audio path that looks like an option", {"--perf-benchmark", "--verbose"},
            config("--verbose", [](auto &c) { c.verbose = true; })},
        ParseCase {"audio path equal to a valued option", {"--perf-benchmark", "--iterations"},
            ParseError::missingValue("--iterations")},
        ParseCase {"audio path kept unchanged", {"--perf-benchmark", "  spaced name.wav "},
            config("  spaced name.wav ")},
        ParseCase {"options before the flag", {"--iterations", "3", "--perf-benchmark", "a.wav"},
            config(wav, [](auto &c) { c.iterations = 3; })},
        ParseCase {"iterations zero", {"--perf-benchmark", "a.wav", "--iterations", "0"}, config(wav)},
        ParseCase {"iterations negative", {"--perf-benchmark", "a.wav", "--iterations", "-5"}, config(wav)},
        ParseCase {"iterations fraction", {"--perf-benchmark", "a.wav", "--iterations", "2.5"}, config(wav)},
        ParseCase {"iterations text", {"--perf-benchmark", "a.wav", "--iterations", "abc"}, config(wav)},
        ParseCase {
            "iterations with blanks", {"--perf-benchmark", "a.wav", "--iterations", " 5"}, config(wav)},
        ParseCase {"iterations empty", {"--perf-benchmark", "a.wav", "--iterations", ""}, config(wav)},
        ParseCase {"iterations sign alone", {"--perf-benchmark", "a.wav", "--iterations", "+"}, config(wav)},
        ParseCase {"iterations overflow",
            {"--perf-benchmark", "a.wav", "--iterations", "99999999999999999999"}, config(wav)},
        ParseCase {"iterations with plus sign", {"--perf-benchmark", "a.wav", "--iterations", "+5"},
            config(wav, [](auto &c) { c.iterations = 5; })},
        ParseCase {"iterations first of two",
            {"--perf-benchmark", "a.wav", "--iterations", "5", "--iterations", "7"},
            config(wav, [](auto &c) { c.iterations = 5; })},
        ParseCase {"iterations followed by an option",
            {"--perf-benchmark", "a.wav", "--iterations", "--verbose"},
            ParseError::missingValue("--iterations")},
        ParseCase {"warmup zero", {"--perf-benchmark", "a.wav", "--warmup", "0"},
            config(wav, [](auto &c) { c.warmupIterations = 0; })},
        ParseCase {"warmup negative", {"--perf-benchmark", "a.wav", "--warmup", "-1"}, config(wav)},
        ParseCase {"warmup text", {"--perf-benchmark", "a.wav", "--warmup", "x"}, config(wav)},
        ParseCase {
            "warmup last", {"--perf-benchmark", "a.wav", "--warmup"}, ParseError::missingValue("--warmup")},
        ParseCase {"model", {"--perf-benchmark", "a.wav", "--model", "japanese"},
            config(wav, [](auto &c) { c.modelSelection = SpeechModelSelection::japanese; })},
        ParseCase {"model first of two",
            {"--perf-benchmark", "a.wav", "--model", "english_fast", "--model", "chinese"},
            config(wav, [](auto &c) { c.modelSelection = SpeechModelSelection::englishFast; })},
        ParseCase {"model case-sensitive", {"--perf-benchmark", "a.wav", "--model", "English_Only"},
            ParseError::invalidModel("English_Only")},
        ParseCase {"model and jsonl both lacking values: model reported",
            {"--perf-benchmark", "a.wav", "--jsonl", "--model"}, ParseError::missingValue("--model")},
        ParseCase {"iterations error comes before model error",
            {"--perf-benchmark", "a.wav", "--model", "bogus", "--iterations"},
            ParseError::missingValue("--iterations")},
        ParseCase {"dictionary terms split, empty pieces dropped",
            {"--perf-benchmark", "a.wav", "--dictionary-terms", ",alpha,,beta,"},
            config(wav, [](auto &c) { c.dictionaryLines = {"alpha", "beta"}; })},
        ParseCase {"dictionary options in argument order, canonical form",
            {"--dictionary", "Kubernetes:cube ,  kube net", "--perf-benchmark", "a.wav", "--dictionary-terms",
                "alpha,beta", "--dictionary", "  Gamma!"},
            config(wav,
                [](auto &
                        c) { c.dictionaryLines = {"Kubernetes: cube, kube net", "alpha", "beta", "Gamma"}; })},
        ParseCase {"dictionary entries merged and rejected by the parser",
            {"--perf-benchmark", "a.wav", "--dictionary", "Alpha", "--dictionary-terms", "alpha,ab, delta "},
            config(wav, [](auto &c) { c.dictionaryLines = {"Alpha", "delta"}; })},
        ParseCase {"dictionary followed by an option",
            {"--perf-benchmark", "a.wav", "--dictionary", "--jsonl", "out.jsonl"},
            ParseError::missingValue("--dictionary")},
        ParseCase {"dictionary terms last", {"--perf-benchmark", "a.wav", "--dictionary-terms"},
            ParseError::missingValue("--dictionary-terms")},
        ParseCase {"dictionary value with one dash", {"--perf-benchmark", "a.wav", "--dictionary", "-abc-"},
            config(wav, [](auto &c) { c.dictionaryLines = {"-abc-"}; })},
        ParseCase {"jsonl stored unchanged", {"--perf-benchmark", "a.wav", "--jsonl", " "},
            config(wav, [](auto &c) { c.jsonlOutputPath = QStringLiteral(" "); })},
        ParseCase {"jsonl lacking value", {"--perf-benchmark", "a.wav", "--jsonl"},
            ParseError::missingValue("--jsonl")},
        ParseCase {"every option",
            {"--perf-benchmark", "/data/clip.wav", "--iterations", "12", "--warmup", "2", "--verbose",
                "--model", "multilingual_s", "--dictionary", "Murmelo: murmel oh", "--jsonl",
                "/tmp/out.jsonl"},
            config("/data/clip.wav", [](auto &c) {
                c.iterations = 12;
                c.warmupIterations = 2;
                c.verbose = true;
                c.modelSelection = SpeechModelSelection::multilingualS;
                c.dictionaryLines = {"Murmelo: murmel oh"};
                c.jsonlOutputPath = QStringLiteral("/tmp/out.jsonl");
            })}));

TEST(PerfBenchmarkConfigTest, ErrorMessagesAreExact)
{
    EXPECT_EQ(ParseError::invalidModel("English_Only").message(),
        QStringLiteral("Invalid --model value 'English_Only'. Expected one of: multilingual_s, english_only, "
                       "english_fast, japanese, chinese"));
    EXPECT_EQ(ParseError::missingValue("--iterations").message(),
        QStringLiteral("Missing required value after --iterations"));
    EXPECT_EQ(ParseError::missingAudioPath().message(),
        QStringLiteral("Missing required argument after --perf-benchmark: <path-to-wav>"));
    // A value with a placeholder-like text is shown as given.
    EXPECT_EQ(ParseError::invalidModel("%1").message().left(24), QStringLiteral("Invalid --model value '%"));
}

TEST(PerfBenchmarkConfigTest, OptionValueTakesTheFirstOccurrence)
{
    const QStringList arguments {"murmelo", "--jsonl", "first", "--jsonl"};
    EXPECT_EQ(PerfBenchmarkConfig::optionValue("--jsonl", arguments).value(), QStringLiteral("first"));
    EXPECT_EQ(PerfBenchmarkConfig::optionValue("--model", arguments).value(), std::nullopt);
    EXPECT_EQ(PerfBenchmarkConfig::optionValue("--jsonl", {"murmelo", "--jsonl", "--x"}).error(),
        ParseError::missingValue("--jsonl"));
}

TEST(PerfBenchmarkConfigTest, EqualityCoversEveryField)
{
    const PerfBenchmarkConfig base = config(wav);
    EXPECT_EQ(base, config(wav));
    EXPECT_NE(base, config(wav, [](auto &c) { c.jsonlOutputPath = QString(); }));
    EXPECT_NE(base, config(wav, [](auto &c) { c.modelSelection = SpeechModelSelection::chinese; }));
    EXPECT_NE(base, config(wav, [](auto &c) { c.dictionaryLines = {"alpha"}; }));
    EXPECT_NE(base, config(wav, [](auto &c) { c.warmupIterations = 0; }));
    EXPECT_NE(ParseError::missingValue("--model"), ParseError::missingValue("--jsonl"));
    EXPECT_NE(ParseError::missingValue("--model"), ParseError::invalidModel("--model"));
}

} // namespace
