#include "AudioTestSupport.h"

#include "Platform/fakes/FakeAudioDeviceBackend.h"
#include "Services/Audio/AudioDeviceManager.h"
#include "Services/Audio/AudioDeviceMonitor.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using testing::eventually;
using Kind = AudioDeviceEvent::Kind;

struct Events {
    QMutex mutex;
    std::vector<AudioDeviceEvent> list;

    void add(const AudioDeviceEvent &event)
    {
        QMutexLocker lock(&mutex);
        list.push_back(event);
    }
    size_t size()
    {
        QMutexLocker lock(&mutex);
        return list.size();
    }
    AudioDeviceEvent at(size_t index)
    {
        QMutexLocker lock(&mutex);
        return list.at(index);
    }
};

class AudioDeviceMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("MURMELO_TEST_DEVICE_PAYLOAD");
        TestAudioDeviceOverrides::resetForTesting();
        setInputs({{QStringLiteral("mic"), QStringLiteral("Mic"), 1, 0, AudioFormat {48000, 1}}},
            QStringLiteral("mic"));
        AudioDeviceManager::setBackend(backend);
    }
    void TearDown() override
    {
        AudioDeviceManager::setBackend(nullptr);
        TestAudioDeviceOverrides::resetForTesting();
    }

    void setInputs(QList<AudioEndpoint> inputs, QString defaultInput)
    {
        AudioSystemSnapshot snapshot;
        snapshot.inputs = std::move(inputs);
        snapshot.defaultInputUID = std::move(defaultInput);
        backend->setSnapshot(snapshot);
    }

    std::shared_ptr<FakeAudioDeviceBackend> backend = std::make_shared<FakeAudioDeviceBackend>();
};

TEST_F(AudioDeviceMonitorTest, PublishesASnapshotAtStartThenEveryChangeInOrder)
{
    Events events;
    AudioDeviceMonitor monitor;
    auto subscription = monitor.subscribe([&](const AudioDeviceEvent &event) { events.add(event); });
    ASSERT_TRUE(eventually([&] { return events.size() == 1; }));
    EXPECT_EQ(events.at(0).kind, Kind::deviceListChanged);
    EXPECT_EQ(events.at(0).defaultDevice->id, QStringLiteral("mic"));

    setInputs({{QStringLiteral("mic"), QStringLiteral("Mic"), 1, 0, AudioFormat {48000, 1}},
                  {QStringLiteral("usb"), QStringLiteral("USB"), 2, 0, AudioFormat {48000, 2}}},
        QStringLiteral("mic"));
    backend->change(AudioSystemChange::deviceList);
    ASSERT_TRUE(eventually([&] { return events.size() == 2; }));
    setInputs({{QStringLiteral("usb"), QStringLiteral("USB"), 2, 0, AudioFormat {48000, 2}}},
        QStringLiteral("usb"));
    backend->change(AudioSystemChange::defaultInput);
    ASSERT_TRUE(eventually([&] { return events.size() == 3; }));
    EXPECT_EQ(events.at(1).kind, Kind::deviceListChanged);
    EXPECT_EQ(events.at(1).devices.size(), 2);
    EXPECT_EQ(events.at(2).kind, Kind::defaultDeviceChanged);
    EXPECT_EQ(events.at(2).defaultDevice->id, QStringLiteral("usb"));

    // A late subscriber gets the latest event at once, on its own thread.
    Events late;
    auto second = monitor.subscribe([&](const AudioDeviceEvent &event) { late.add(event); });
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late.at(0).kind, Kind::defaultDeviceChanged);

    // Choosing an input inside the application is a default change too.
    ASSERT_TRUE(AudioDeviceManager::setDefaultInput(QStringLiteral("usb")));
    setInputs({{QStringLiteral("usb"), QStringLiteral("USB"), 2, 0, AudioFormat {48000, 2}},
                  {QStringLiteral("mic"), QStringLiteral("Mic"), 1, 0, AudioFormat {48000, 1}}},
        QStringLiteral("usb"));
    ASSERT_TRUE(AudioDeviceManager::setDefaultInput(QStringLiteral("mic")));
    ASSERT_TRUE(eventually([&] { return events.size() == 4; }));
    EXPECT_EQ(events.at(3).kind, Kind::defaultDeviceChanged);
    EXPECT_EQ(events.at(3).defaultDevice->id, QStringLiteral("mic"));

    subscription.reset();
    backend->change(AudioSystemChange::deviceList);
    ASSERT_TRUE(eventually([&] { return late.size() == 3; }));
    EXPECT_EQ(events.size(), 4u) << "nothing after the subscription ended";
}

TEST_F(AudioDeviceMonitorTest, NoDefaultMarkedMeansNoDefaultDevice)
{
    setInputs({{QStringLiteral("a"), QStringLiteral("A"), 1, 0, AudioFormat {48000, 1}}}, QString());
    AudioDeviceMonitor monitor;
    ASSERT_TRUE(eventually([&] { return monitor.latestEvent().has_value(); }));
    EXPECT_EQ(monitor.latestEvent()->devices.size(), 1);
    EXPECT_FALSE(monitor.latestEvent()->defaultDevice);
}

TEST_F(AudioDeviceMonitorTest, PlaysScriptedChangesByTheirDelays)
{
    const auto overrides = TestAudioDeviceOverrides::decode(R"({
        "inputDevices":[{"id":"a","name":"A"}],"outputDevices":[],
        "events":[
            {"kind":"default_device_changed","delayMs":300,"inputDevices":[{"id":"a","name":"A"},{"id":"c","name":"C"}],"defaultInputID":"c"},
            {"kind":"list","delayMs":150,"inputDevices":[{"id":"a","name":"A"},{"id":"b","name":"B"}]}
        ]})")
                               .value();
    TestAudioDeviceOverrides::setActive(overrides);
    Events events;
    AudioDeviceMonitor monitor(overrides);
    auto subscription = monitor.subscribe([&](const AudioDeviceEvent &event) { events.add(event); });
    ASSERT_TRUE(eventually([&] { return events.size() == 3; }));
    EXPECT_EQ(events.at(0).kind, Kind::deviceListChanged) << "the snapshot at start";
    EXPECT_EQ(events.at(1).kind, Kind::deviceListChanged);
    EXPECT_EQ(events.at(1).devices.last().id, QStringLiteral("b")) << "150 ms plays before 300 ms";
    EXPECT_EQ(events.at(2).kind, Kind::defaultDeviceChanged);
    EXPECT_EQ(events.at(2).defaultDevice->id, QStringLiteral("c"));
    EXPECT_EQ(TestAudioDeviceOverrides::current()->defaultInputID, QStringLiteral("c"));
    EXPECT_EQ(backend->subscriberCount(), 0) << "a script replaces the audio system";
}

TEST_F(AudioDeviceMonitorTest, AScriptedChangeOutlivesItsMonitor)
{
    TestAudioDeviceOverrides base;
    base.inputDevices = {{QStringLiteral("a"), QStringLiteral("A")}};
    base.events = QList<TestAudioDeviceOverrides::TestEvent> {
        {QStringLiteral("default"), 100, std::nullopt, std::nullopt, QStringLiteral("z"), std::nullopt}};
    {
        AudioDeviceMonitor monitor(base);
    }
    ASSERT_TRUE(eventually([] {
        const auto current = TestAudioDeviceOverrides::current();
        return current && current->defaultInputID == QStringLiteral("z");
    }));
}

TEST(AudioDeviceMonitorKindTest, ScriptedKindTexts)
{
    for (const char *text : {"default_device_changed", " DefaultDeviceChanged\n", "DEFAULT"})
        EXPECT_EQ(AudioDeviceMonitor::eventKind(QString::fromLatin1(text)), Kind::defaultDeviceChanged)
            << text;
    for (const char *text : {"", "default device changed", "devices", "default_"})
        EXPECT_EQ(AudioDeviceMonitor::eventKind(QString::fromLatin1(text)), Kind::deviceListChanged) << text;
}

} // namespace
} // namespace murmelo
