#include "AudioTestSupport.h"

#include "Platform/AudioTransportType.h"
#include "Platform/fakes/FakeAudioDeviceBackend.h"
#include "Services/Audio/AudioDeviceManager.h"
#include "Services/Audio/TestAudioDeviceOverrides.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <atomic>

namespace murmelo {
namespace {

AudioEndpoint endpoint(const char *uid, const char *name, quint32 index, quint32 transport = 0,
    AudioFormat format = AudioFormat {48000, 2})
{
    return AudioEndpoint {QString::fromLatin1(uid), QString::fromLatin1(name), index, transport, format};
}

QStringList ids(const QList<AudioInputDevice> &devices)
{
    QStringList list;
    for (const AudioInputDevice &device : devices)
        list.append(device.id + (device.isDefault ? QStringLiteral("*") : QString()));
    return list;
}

class AudioDeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("MURMELO_TEST_DEVICE_PAYLOAD");
        TestAudioDeviceOverrides::resetForTesting();
        AudioSystemSnapshot snapshot;
        snapshot.inputs = {endpoint("beta", "beta", 1), endpoint("alpha", "Alpha", 2),
            endpoint("gamma", "Gamma", 3, AudioTransportType::usb, AudioFormat {44100, 1})};
        snapshot.outputs = {endpoint("speakers", "Speakers", 10)};
        snapshot.defaultInputUID = QStringLiteral("gamma");
        snapshot.defaultOutputUID = QStringLiteral("speakers");
        backend->setSnapshot(snapshot);
        AudioDeviceManager::setBackend(backend);
    }
    void TearDown() override
    {
        AudioDeviceManager::setBackend(nullptr);
        TestAudioDeviceOverrides::resetForTesting();
    }

    void setDesktopDefault(const char *uid)
    {
        auto snapshot = *backend->snapshot();
        snapshot.defaultInputUID = QString::fromLatin1(uid);
        backend->setSnapshot(snapshot);
    }

    std::shared_ptr<FakeAudioDeviceBackend> backend = std::make_shared<FakeAudioDeviceBackend>();
};

TEST_F(AudioDeviceManagerTest, ListsTheDefaultFirstThenByNameIgnoringCase)
{
    EXPECT_EQ(ids(AudioDeviceManager::listInputDevices()), (QStringList {"gamma*", "alpha", "beta"}));
    EXPECT_EQ(ids(QCoro::waitFor(AudioDeviceManager::listInputDevicesAsync())),
        (QStringList {"gamma*", "alpha", "beta"}));
    const auto outputs = AudioDeviceManager::listOutputDevices();
    ASSERT_EQ(outputs.size(), 1);
    EXPECT_TRUE(outputs[0].isDefault);

    setDesktopDefault("");
    EXPECT_EQ(ids(AudioDeviceManager::listInputDevices()), (QStringList {"alpha", "beta", "gamma"}));
    backend->setSnapshot(std::nullopt);
    EXPECT_TRUE(AudioDeviceManager::listInputDevices().isEmpty()) << "an unreachable server lists nothing";
}

TEST_F(AudioDeviceManagerTest, DefaultInputReads)
{
    EXPECT_EQ(AudioDeviceManager::defaultInputDeviceUID(), QStringLiteral("gamma"));
    EXPECT_EQ(AudioDeviceManager::defaultOutputDeviceUID(), QStringLiteral("speakers"));
    EXPECT_EQ(AudioDeviceManager::defaultInputDeviceID(), 3u);
    EXPECT_EQ(AudioDeviceManager::deviceUID(10), QStringLiteral("speakers"));
    const auto snapshot = AudioDeviceManager::defaultInputDeviceSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->uid, QStringLiteral("gamma"));
    EXPECT_EQ(snapshot->sampleRate, 44100);
    EXPECT_EQ(snapshot->channelCount, 1u);
    EXPECT_EQ(AudioDeviceManager::defaultInputDevice(), (AudioFormat {44100, 1}));
    const auto classification = QCoro::waitFor(AudioDeviceManager::defaultInputDeviceClassification());
    ASSERT_TRUE(classification);
    EXPECT_EQ(classification->transportCategory, QStringLiteral("usb"));
    EXPECT_FALSE(classification->isAggregate);

    setDesktopDefault("");
    EXPECT_FALSE(AudioDeviceManager::defaultInputDeviceUID());
    EXPECT_FALSE(AudioDeviceManager::defaultInputDeviceSnapshot());
    EXPECT_FALSE(QCoro::waitFor(AudioDeviceManager::defaultInputDeviceClassification()));
}

TEST_F(AudioDeviceManagerTest, ChoosingAnInputNeverTouchesTheDesktopDefault)
{
    std::atomic<int> defaultChanges {0};
    auto subscription = AudioDeviceManager::subscribeChanges([&](AudioSystemChange change) {
        if (change == AudioSystemChange::defaultInput)
            ++defaultChanges;
    });
    EXPECT_TRUE(AudioDeviceManager::captureInputDeviceUID().isEmpty())
        << "nothing chosen: the server's default";

    ASSERT_TRUE(QCoro::waitFor(AudioDeviceManager::setDefaultInputAsync(QStringLiteral("alpha"))));
    EXPECT_EQ(defaultChanges.load(), 1);
    EXPECT_EQ(backend->snapshot()->defaultInputUID, QStringLiteral("gamma"))
        << "the desktop keeps its default";
    EXPECT_EQ(AudioDeviceManager::captureInputDeviceUID(), QStringLiteral("alpha"));
    EXPECT_EQ(AudioDeviceManager::defaultInputDeviceUID(), QStringLiteral("alpha"));
    EXPECT_EQ(ids(AudioDeviceManager::listInputDevices()), (QStringList {"alpha*", "beta", "gamma"}));

    // The user changes the desktop's default afterwards: the desktop wins again.
    setDesktopDefault("beta");
    EXPECT_TRUE(AudioDeviceManager::captureInputDeviceUID().isEmpty());
    EXPECT_EQ(AudioDeviceManager::defaultInputDeviceUID(), QStringLiteral("beta"));
    setDesktopDefault("gamma");
    EXPECT_EQ(AudioDeviceManager::defaultInputDeviceUID(), QStringLiteral("gamma"))
        << "the old choice stays gone";

    const auto missing = AudioDeviceManager::setDefaultInput(QStringLiteral("speakers"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), AudioDeviceError::deviceNotFound());
    EXPECT_EQ(missing.error().errorDescription(), QStringLiteral("Audio device not found"));
    EXPECT_EQ(AudioDeviceError::setDefaultFailed(-50).errorDescription(),
        QStringLiteral("Failed to set default input device (status: -50)"));

    subscription.reset();
    ASSERT_TRUE(AudioDeviceManager::setDefaultInput(QStringLiteral("beta")));
    EXPECT_EQ(defaultChanges.load(), 1) << "no callback after the subscription ended";
}

TEST_F(AudioDeviceManagerTest, SimulatedDevicesAnswerInPayloadOrder)
{
    qputenv("MURMELO_TEST_DEVICE_PAYLOAD",
        R"({"inputDevices":[{"id":"sim-b","name":"B"},{"id":"sim-a","name":"A","isDefault":true}],
                "outputDevices":[],"delayMs":150})");
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(ids(AudioDeviceManager::listInputDevices()), (QStringList {"sim-b", "sim-a*"}));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(140));
    EXPECT_EQ(AudioDeviceManager::defaultInputDeviceUID(), QStringLiteral("sim-a"));
    EXPECT_FALSE(AudioDeviceManager::defaultInputDeviceSnapshot())
        << "the snapshot describes real hardware only";
    EXPECT_EQ(AudioDeviceManager::defaultInputDevice(), (AudioFormat {44100, 1}));
    // Only a real source can be chosen.
    EXPECT_EQ(AudioDeviceManager::setDefaultInput(QStringLiteral("sim-a")).error(),
        AudioDeviceError::deviceNotFound());
    EXPECT_EQ(backend->snapshotCount() > 0, true);
}

TEST(AudioInputDeviceTest, TransportCategories)
{
    struct Case {
        quint32 transport;
        const char *name;
        const char *category;
    };
    const Case cases[] = {
        {AudioTransportType::builtIn, "Aggregate Mic", "builtin"},
        {AudioTransportType::usb, "My aggregate box", "aggregate"},
        {AudioTransportType::usb, "USB Mic", "usb"},
        {AudioTransportType::aggregate, "Combined", "aggregate"},
        {0, "Something", "other"},
        {AudioTransportType::bluetoothLE, "Buds", "bluetooth"},
        {AudioTransportType::bluetooth, "Aggregate Buds", "bluetooth"},
    };
    for (const Case &c : cases) {
        const AudioInputDevice input {QStringLiteral("id"), QString::fromLatin1(c.name), false, c.transport};
        const AudioOutputDevice output {
            QStringLiteral("id"), QString::fromLatin1(c.name), false, c.transport};
        EXPECT_EQ(input.transportCategory(), QLatin1String(c.category)) << c.name;
        EXPECT_EQ(output.transportCategory(), QLatin1String(c.category)) << c.name;
    }
}

} // namespace
} // namespace murmelo
