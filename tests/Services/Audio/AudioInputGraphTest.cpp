#include "AudioTestSupport.h"

#include "Services/Audio/AudioInputGraph.h"

#include <QThread>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <cmath>

namespace murmelo {
namespace {

using testing::configFor;
using testing::eventually;
using testing::GraphFixture;
using Step = FakeAudioInput::Step;

tl::expected<void, CaptureError> startGraph(AudioInputGraph &graph)
{
    return QCoro::waitFor(graph.start());
}

QStringList codes(const std::vector<TrackedError> &reports)
{
    QStringList list;
    for (const TrackedError &report : reports)
        list.append(report.code);
    return list;
}

TEST(AudioInputGraphTest, TapBufferSizeFollowsRateAndClampedDuration)
{
    struct Case {
        double rate;
        double durationMs;
        quint32 frames;
    };
    const Case cases[] = {{48000, 100, 4800}, {44100, 100, 4410}, {16000, 100, 1600}, {48000, 20, 4800},
        {48000, 1000, 19200}, {96000, 400, 38400}, {8, 100, 1}, {0, 100, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(AudioInputGraph::computeTapBufferSizeFrames(c.rate, c.durationMs), c.frames)
            << c.rate << " Hz, " << c.durationMs << " ms";
}

TEST(AudioInputGraphTest, DefaultInputPathOpensTheSystemDefaultAndPublishesFormats)
{
    GraphFixture fixture;
    auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
    EXPECT_FALSE(graph->bufferedSeconds().has_value());
    EXPECT_FALSE(graph->secondsSinceLastTap().has_value());

    ASSERT_TRUE(startGraph(*graph));
    // This path follows the system's default input, whatever the user chose.
    EXPECT_TRUE(fixture.device->lastRequestedDevice().isEmpty());
    EXPECT_DOUBLE_EQ(fixture.device->lastBufferDurationMs(), 100.0);
    EXPECT_EQ(graph->inputFormat(), (AudioFormat {48000, 1}));
    EXPECT_EQ(graph->inputNodeFormat(), (AudioFormat {48000, 2}));
    EXPECT_TRUE(graph->isRunning());
    EXPECT_DOUBLE_EQ(graph->tapBufferDurationSeconds(), 0.1);
    EXPECT_EQ(graph->bufferedSeconds(), 0.0);
    EXPECT_FALSE(graph->hasReceivedTap());

    fixture.device->play({Step::tone(440, 0.5f, 4800)});
    EXPECT_TRUE(graph->hasReceivedTap());
    EXPECT_EQ(graph->silenceStatistics().totalBuffers, 1u);
    EXPECT_DOUBLE_EQ(*graph->bufferedSeconds(), 0.1);

    const QStringList logs = fixture.recorder->logs();
    EXPECT_TRUE(
        logs.contains(QStringLiteral("info: Starting engine (48000Hz, 2ch, tap=4800f, input=48000Hz/2ch)")))
        << logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("info: Audio engine started (48000Hz, 2ch)")));
}

TEST(AudioInputGraphTest, DeviceBoundPathRecordsTheChosenDevice)
{
    GraphFixture fixture(AudioFormat {44100, 2});
    auto chosen = std::make_shared<QString>(QStringLiteral("mic-a"));
    AudioInputGraph::Dependencies dependencies = fixture.dependencies();
    dependencies.inputDeviceName = [chosen] { return *chosen; };
    auto graph
        = std::make_unique<AudioInputGraph>(configFor(CaptureAudioBackend::auhal), std::move(dependencies));
    ASSERT_TRUE(startGraph(*graph));
    EXPECT_EQ(fixture.device->lastRequestedDevice(), QStringLiteral("mic-a"));
    EXPECT_DOUBLE_EQ(fixture.device->lastBufferDurationMs(), 100.0);
    EXPECT_EQ(graph->inputFormat(), (AudioFormat {44100, 1}));
    EXPECT_EQ(graph->inputNodeFormat(), (AudioFormat {44100, 2}));
    fixture.device->play({Step::tone(440, 0.5f, 4410)});
    // The ring runs at no less than 48 kHz.
    EXPECT_DOUBLE_EQ(*graph->bufferedSeconds(), 4410.0 / 48000.0);
    EXPECT_TRUE(fixture.recorder->logs().contains(
        QStringLiteral("info: HAL input started (44100Hz, 2ch, tap=4410f)")));

    // This path has no "already running": a second start opens the device again,
    // the one chosen by then.
    *chosen = QStringLiteral("mic-b");
    ASSERT_TRUE(startGraph(*graph));
    EXPECT_EQ(fixture.device->startCount(), 2);
    EXPECT_EQ(fixture.device->lastRequestedDevice(), QStringLiteral("mic-b"));
}

TEST(AudioInputGraphTest, NoUsableInputDeviceFailsWithoutAReport)
{
    for (const auto backend : {CaptureAudioBackend::auhal, CaptureAudioBackend::avAudioEngine}) {
        GraphFixture fixture(AudioFormat {0, 0});
        auto graph = fixture.makeGraph(configFor(backend));
        const auto started = startGraph(*graph);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), CaptureError::noInputDevice());
        EXPECT_FALSE(graph->isRunning());
        EXPECT_FALSE(graph->inputFormat());
        EXPECT_FALSE(graph->inputNodeFormat());
        EXPECT_TRUE(fixture.recorder->reports().empty());
    }
}

TEST(AudioInputGraphTest, DefaultInputPathRetriesOnceWithoutResettingTwice)
{
    GraphFixture fixture;
    fixture.device->failStart(AudioInputStreamError::failed(
        QStringLiteral("start_alsa_capture"), -16, QStringLiteral("Device or resource busy")));
    auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
    ASSERT_TRUE(startGraph(*graph));
    EXPECT_EQ(fixture.device->startCount(), 2);
    EXPECT_TRUE(graph->isRunning());
    EXPECT_TRUE(fixture.recorder->reports().empty());
    const QStringList logs = fixture.recorder->logs();
    const QStringList warnings = fixture.recorder->logsStartingWith(
        QStringLiteral("warning: Audio engine start failed; retrying ("));
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings.first().contains(QStringLiteral("domain=alsa | code=-16")))
        << warnings.first().toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("info: Audio engine started on retry (48000Hz)")));
    EXPECT_TRUE(logs.contains(QStringLiteral("info: Audio engine started (48000Hz, 2ch)")));

    // A second start while running changes nothing.
    ASSERT_TRUE(startGraph(*graph));
    EXPECT_EQ(fixture.device->startCount(), 2);
    EXPECT_EQ(
        fixture.recorder->logsStartingWith(QStringLiteral("warning: Engine already running")).size(), 1);
}

TEST(AudioInputGraphTest, DefaultInputStartFailuresAreReportedOnce)
{
    const auto busy
        = AudioInputStreamError::failed(QStringLiteral("start_alsa_capture"), -16, QStringLiteral("busy"));
    {
        SCOPED_TRACE("the retry fails too");
        GraphFixture fixture;
        fixture.device->failStart(busy, 2);
        auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
        const auto started = startGraph(*graph);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().kind, CaptureError::Kind::engineStartFailed);
        EXPECT_EQ(started.error().message, QStringLiteral("start_alsa_capture: busy"));
        const auto reports = fixture.recorder->reports();
        ASSERT_EQ(codes(reports), QStringList {QStringLiteral("audio_engine_start_failed")});
        EXPECT_EQ(reports[0].message, QStringLiteral("Failed to start engine after retry"));
        ASSERT_TRUE(reports[0].underlyingError);
        EXPECT_EQ(reports[0].underlyingError->domain, QStringLiteral("alsa"));
        EXPECT_EQ(reports[0].underlyingError->code, -16);
        EXPECT_EQ(reports[0].extraProperties.value(QStringLiteral("retry_channels")).toInteger(), 2);
        EXPECT_EQ(reports[0].surface, QStringLiteral("audio_input_graph"));
        EXPECT_FALSE(graph->isRunning());
        EXPECT_FALSE(graph->bufferedSeconds()) << "a failed start leaves no ring behind";
    }
    {
        SCOPED_TRACE("the retry finds no device format");
        GraphFixture fixture;
        fixture.device->failOpen(busy, 2);
        auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
        ASSERT_FALSE(startGraph(*graph));
        const auto reports = fixture.recorder->reports();
        ASSERT_EQ(codes(reports), QStringList {QStringLiteral("audio_engine_start_failed")});
        EXPECT_EQ(reports[0].message, QStringLiteral("Failed to start engine (no valid format on retry)"));
        EXPECT_EQ(reports[0].extraProperties.value(QStringLiteral("retry_attempt")).toInteger(), 1);
    }
}

TEST(AudioInputGraphTest, DeviceBoundStepFailureReportsTheStep)
{
    GraphFixture fixture;
    fixture.device->failStart(AudioInputStreamError::failed(
        QStringLiteral("connect_record_stream"), 7, QStringLiteral("Connection terminated")));
    auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::auhal));
    const auto started = startGraph(*graph);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().errorDescription(),
        QStringLiteral("Audio engine failed to start: connect_record_stream failed: 7"));
    const auto reports = fixture.recorder->reports();
    ASSERT_EQ(codes(reports), QStringList {QStringLiteral("auhal_start_failed")});
    const AnalyticsProperties &properties = reports[0].extraProperties;
    EXPECT_EQ(properties.value(QStringLiteral("hal_operation")).toString(),
        QStringLiteral("connect_record_stream"));
    EXPECT_EQ(properties.value(QStringLiteral("os_status")).toInteger(), 7);
    EXPECT_EQ(properties.value(QStringLiteral("backend")).toString(), QStringLiteral("auhal"));
    EXPECT_TRUE(properties.value(QStringLiteral("default_input_uid_present")).toBool());
    EXPECT_FALSE(graph->isRunning());
    EXPECT_FALSE(fixture.device->isRunning());
}

TEST(AudioInputGraphTest, AnExceptionDuringStartIsCaughtReportedAndUnwound)
{
    GraphFixture fixture;
    fixture.device->throwOnNextOpen("device table corrupt");
    auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
    const auto started = startGraph(*graph);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), CaptureError::engineStartFailed(QStringLiteral("device table corrupt")));
    const auto reports = fixture.recorder->reports();
    ASSERT_EQ(codes(reports), QStringList {QStringLiteral("audio_graph_start_exception")});
    EXPECT_EQ(reports[0].extraProperties.value(QStringLiteral("exception_reason")).toString(),
        QStringLiteral("device table corrupt"));
    EXPECT_FALSE(graph->isRunning());
    // The graph recovers on the next start.
    ASSERT_TRUE(startGraph(*graph));
    EXPECT_TRUE(graph->isRunning());
}

TEST(AudioInputGraphTest, DestroyingTheGraphStopsCaptureAndSilencesLateEvents)
{
    GraphFixture fixture;
    bool changed = false;
    {
        auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
        graph->onConfigurationChange = [&changed] { changed = true; };
        ASSERT_TRUE(startGraph(*graph));
        EXPECT_TRUE(fixture.device->isRunning());
    }
    EXPECT_FALSE(fixture.device->isRunning());
    fixture.device->play({Step::emit(AudioInputStreamEvent::formatChanged), Step::tone(440, 0.5f, 4800)});
    QTest::qWait(50);
    EXPECT_FALSE(changed);
    EXPECT_EQ(
        fixture.recorder->logsStartingWith(QStringLiteral("info: Audio engine stopped - buffers=0")).size(),
        1);
}

TEST(AudioInputGraphTest, ConfigurationChangesReachTheOwnerOnTheMainThread)
{
    GraphFixture fixture;
    auto graph = fixture.makeGraph(configFor(CaptureAudioBackend::avAudioEngine));
    QThread *calledOn = nullptr;
    int calls = 0;
    graph->onConfigurationChange = [&] {
        calledOn = QThread::currentThread();
        ++calls;
    };
    ASSERT_TRUE(startGraph(*graph));
    fixture.device->setFormat(AudioFormat {44100, 1});
    fixture.device->play({Step::emit(AudioInputStreamEvent::formatChanged)});
    ASSERT_TRUE(eventually([&] { return calls == 1; }));
    EXPECT_EQ(calledOn, QThread::currentThread());
    EXPECT_EQ(graph->inputNodeFormat(), (AudioFormat {44100, 1}));
    EXPECT_TRUE(fixture.recorder->logs().contains(
        QStringLiteral("info: Audio configuration change detected (input=44100Hz/1ch)")));

    fixture.device->play({Step::deviceLost()});
    ASSERT_TRUE(eventually([&] { return calls == 2; }));
    EXPECT_FALSE(graph->isRunning());
}

} // namespace
} // namespace murmelo
