#include "Services/Audio/Capture/CaptureConfig.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct ParseCase {
    const char *text; // nullptr: variable unset
    std::optional<CaptureAudioBackend> expected;
};

class CaptureAudioBackendParseTest : public ::testing::TestWithParam<ParseCase> { };

TEST_P(CaptureAudioBackendParseTest, ReadsTheVariableLeniently)
{
    const ParseCase &c = GetParam();
    const std::optional<QString> text
        = c.text ? std::optional<QString>(QString::fromUtf8(c.text)) : std::nullopt;
    EXPECT_EQ(parseCaptureAudioBackend(text), c.expected) << (c.text ? c.text : "(unset)");
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptureAudioBackendParseTest,
    ::testing::Values(ParseCase {nullptr, std::nullopt}, ParseCase {"", std::nullopt},
        ParseCase {"   \n", std::nullopt},
        ParseCase {"  AVAudioEngine \n", CaptureAudioBackend::avAudioEngine},
        ParseCase {"av_audio_engine", CaptureAudioBackend::avAudioEngine},
        ParseCase {"AV", CaptureAudioBackend::avAudioEngine}, ParseCase {"HAL", CaptureAudioBackend::auhal},
        ParseCase {"CoreAudio", CaptureAudioBackend::auhal}, ParseCase {"auhal", CaptureAudioBackend::auhal},
        ParseCase {"core audio", std::nullopt}, ParseCase {"pulse", std::nullopt}));

QProcessEnvironment environmentWith(const char *backend)
{
    QProcessEnvironment environment;
    if (backend)
        environment.insert(QStringLiteral("MURMELO_CAPTURE_BACKEND"), QString::fromUtf8(backend));
    return environment;
}

TEST(CaptureConfigTest, DefaultsMatchTheTable)
{
    const CaptureConfig &config = CaptureConfig::defaults();
    EXPECT_EQ(config.segmentDurationTarget, 10.0);
    EXPECT_EQ(config.flushInterval, 0.25);
    EXPECT_EQ(config.bufferCapacitySeconds, 5.0);
    EXPECT_EQ(config.backpressureThreshold, 0.85);
    EXPECT_EQ(config.tapBufferDurationMs, 100.0);
    EXPECT_EQ(config.silenceTimeoutSeconds, 1.2);
    EXPECT_EQ(config.silenceMinBufferCount, 8);
    EXPECT_EQ(config.silenceWarningWarmupSeconds, 3.0);
    EXPECT_EQ(config.silenceWarningReconfigurationGraceSeconds, 3.0);
    EXPECT_EQ(config.stopDrainTimeoutSeconds, 2.0);
    EXPECT_EQ(config.captureBackend, CaptureAudioBackend::auhal);
    EXPECT_EQ(CaptureConfig(), config);
}

TEST(CaptureConfigTest, EnvironmentVariableWinsOverSimulatedDevices)
{
    EXPECT_EQ(CaptureConfig::fromEnvironment(environmentWith(nullptr), false).captureBackend,
        CaptureAudioBackend::auhal);
    EXPECT_EQ(CaptureConfig::fromEnvironment(environmentWith(nullptr), true).captureBackend,
        CaptureAudioBackend::avAudioEngine);
    EXPECT_EQ(CaptureConfig::fromEnvironment(environmentWith("auhal"), true).captureBackend,
        CaptureAudioBackend::auhal);
    EXPECT_EQ(CaptureConfig::fromEnvironment(environmentWith("nonsense"), true).captureBackend,
        CaptureAudioBackend::avAudioEngine);
    EXPECT_EQ(CaptureConfig::fromEnvironment(environmentWith(" av\n"), false).captureBackend,
        CaptureAudioBackend::avAudioEngine);
}

TEST(CaptureConfigTest, OnlyTheBackendChangesWithTheEnvironment)
{
    const CaptureConfig chosen = CaptureConfig::fromEnvironment(environmentWith("av"), false);
    EXPECT_EQ(chosen, CaptureConfig::defaults().withCaptureBackend(CaptureAudioBackend::avAudioEngine));
    EXPECT_EQ(enumToString(chosen.captureBackend), QStringLiteral("avAudioEngine"));
    EXPECT_EQ(enumFromString<CaptureAudioBackend>(u"AVAudioEngine"), std::nullopt);
}

} // namespace
