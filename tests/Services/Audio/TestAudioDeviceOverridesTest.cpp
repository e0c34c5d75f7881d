#include "Services/Audio/TestAudioDeviceOverrides.h"
#include "Platform/AudioTransportType.h"
#include "Services/Audio/SimulatedAudioDevices.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace murmelo {
namespace {

using Overrides = TestAudioDeviceOverrides;

class TestAudioDeviceOverridesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qunsetenv("MURMELO_TEST_DEVICE_PAYLOAD");
        Overrides::resetForTesting();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(TestAudioDeviceOverridesTest, DecodingIsStrict)
{
    struct Case {
        const char *name;
        const char *json;
        bool decodes;
    };
    const Case cases[] = {
        {"empty lists", R"({"inputDevices":[],"outputDevices":[]})", true},
        {"unknown keys ignored", R"({"inputDevices":[],"outputDevices":[],"extra":1})", true},
        {"nulls mean absent",
            R"({"inputDevices":[],"outputDevices":[],"defaultInputID":null,"delayMs":null})", true},
        {"no outputDevices", R"({"inputDevices":[]})", false},
        {"device without name", R"({"inputDevices":[{"id":"a"}],"outputDevices":[]})", false},
        {"id of the wrong type", R"({"inputDevices":[{"id":1,"name":"A"}],"outputDevices":[]})", false},
        {"transportType out of range",
            R"({"inputDevices":[{"id":"a","name":"A","transportType":4294967296}],"outputDevices":[]})",
            false},
        {"transportType negative",
            R"({"inputDevices":[{"id":"a","name":"A","transportType":-1}],"outputDevices":[]})", false},
        {"transportType fractional",
            R"({"inputDevices":[{"id":"a","name":"A","transportType":1.5}],"outputDevices":[]})", false},
        {"largest transportType",
            R"({"inputDevices":[{"id":"a","name":"A","transportType":4294967295}],"outputDevices":[]})",
            true},
        {"event without kind", R"({"inputDevices":[],"outputDevices":[],"events":[{"delayMs":5}]})", false},
        {"isDefault as text",
            R"({"inputDevices":[{"id":"a","name":"A","isDefault":"yes"}],"outputDevices":[]})", false},
        {"malformed", R"({"inputDevices":[)", false},
        {"not an object", R"([1,2])", false},
    };
    for (const Case &c : cases) {
        const auto decoded = Overrides::decode(QByteArray(c.json));
        EXPECT_EQ(decoded.has_value(), c.decodes)
            << c.name << (decoded ? "" : ": " + decoded.error().toStdString());
    }
}

TEST_F(TestAudioDeviceOverridesTest, TheDefaultDeviceIsResolvedInOrder)
{
    const auto devices = [](const char *json) { return Overrides::decode(QByteArray(json)).value(); };
    const Overrides bothMarked = devices(
        R"({"inputDevices":[{"id":"a","name":"A","isDefault":true},{"id":"b","name":"B","isDefault":true}],"outputDevices":[]})");
    EXPECT_EQ(bothMarked.inputAudioDevices()[0].isDefault, true);
    EXPECT_EQ(bothMarked.inputAudioDevices()[1].isDefault, false);
    EXPECT_EQ(bothMarked.defaultInputUID(), QStringLiteral("a"));

    const Overrides noneMarked
        = devices(R"({"inputDevices":[{"id":"a","name":"A"},{"id":"b","name":"B"}],"outputDevices":[]})");
    EXPECT_EQ(noneMarked.defaultInputUID(), QStringLiteral("a"));

    const Overrides unknownDefault
        = devices(R"({"inputDevices":[{"id":"a","name":"A"}],"outputDevices":[],"defaultInputID":"ghost"})");
    EXPECT_FALSE(unknownDefault.inputAudioDevices()[0].isDefault);
    EXPECT_EQ(unknownDefault.defaultInputUID(), QStringLiteral("ghost"));

    const Overrides empty = devices(R"({"inputDevices":[],"outputDevices":[]})");
    EXPECT_FALSE(empty.defaultInputUID());
    EXPECT_FALSE(empty.defaultOutputUID());
    EXPECT_TRUE(empty.inputAudioDevices().isEmpty());
}

TEST_F(TestAudioDeviceOverridesTest, TransportFromCodeOrName)
{
    struct Case {
        std::optional<quint32> type;
        std::optional<QString> kind;
        quint32 resolved;
    };
    const Case cases[] = {
        {0, QStringLiteral("usb"), 0},
        {std::nullopt, QStringLiteral(" USB\n"), AudioTransportType::usb},
        {std::nullopt, QStringLiteral("bluetooth-le"), 0},
        {std::nullopt, QStringLiteral("BluetoothLE"), AudioTransportType::bluetoothLE},
        {std::nullopt, QStringLiteral("built_in"), AudioTransportType::builtIn},
        {std::nullopt, QStringLiteral("aggregate"), AudioTransportType::aggregate},
        {std::nullopt, QStringLiteral(""), 0},
        {std::nullopt, std::nullopt, 0},
        {AudioTransportType::bluetooth, std::nullopt, AudioTransportType::bluetooth},
    };
    for (const Case &c : cases) {
        Overrides::TestDevice device {QStringLiteral("a"), QStringLiteral("A"), c.type, c.kind, std::nullopt};
        EXPECT_EQ(device.resolvedTransportType(), c.resolved)
            << c.kind.value_or(QStringLiteral("-")).toStdString();
    }
    EXPECT_EQ(AudioTransportType::usb, 0x75736220u);
}

TEST_F(TestAudioDeviceOverridesTest, AnEventReplacesWhatItCarries)
{
    Overrides base = Overrides::decode(R"({"inputDevices":[{"id":"a","name":"A"}],"outputDevices":[],
        "defaultInputID":"a","delayMs":20,"events":[{"kind":"x"}]})")
                         .value();
    Overrides::TestEvent onlyKind {QStringLiteral("default")};
    EXPECT_EQ(base.applying(onlyKind), base);

    Overrides::TestEvent change {QStringLiteral("default"), 100,
        QList<Overrides::TestDevice> {{QStringLiteral("b"), QStringLiteral("B")}}, std::nullopt,
        QStringLiteral("b"), std::nullopt};
    const Overrides next = base.applying(change);
    EXPECT_EQ(next.inputDevices.size(), 1);
    EXPECT_EQ(next.inputDevices[0].id, QStringLiteral("b"));
    EXPECT_EQ(next.defaultInputID, QStringLiteral("b"));
    EXPECT_EQ(next.delayMs, 20);
    EXPECT_EQ(next.events, base.events);
    EXPECT_EQ(Overrides::decode(QJsonDocument(next.toJson()).toJson()).value(), next)
        << "encodes to the same shape";
}

TEST_F(TestAudioDeviceOverridesTest, TheEnvironmentIsDecodedOnceAndTheActiveStateWins)
{
    EXPECT_FALSE(SimulatedAudioDevices::present());
    qputenv("MURMELO_TEST_DEVICE_PAYLOAD", "   ");
    EXPECT_FALSE(Overrides::loadFromEnvironment());
    qputenv("MURMELO_TEST_DEVICE_PAYLOAD", R"({"inputDevices":[]})");
    EXPECT_FALSE(Overrides::loadFromEnvironment()) << "fails to decode: no overrides";

    qputenv(
        "MURMELO_TEST_DEVICE_PAYLOAD", R"({"inputDevices":[{"id":"env","name":"Env"}],"outputDevices":[]})");
    EXPECT_FALSE(Overrides::current()) << "current() never reads the environment";
    ASSERT_TRUE(Overrides::loadFromEnvironment());
    EXPECT_TRUE(SimulatedAudioDevices::present());
    qputenv("MURMELO_TEST_DEVICE_PAYLOAD", R"({"inputDevices":[],"outputDevices":[]})");
    EXPECT_EQ(Overrides::inForce()->inputDevices[0].id, QStringLiteral("env"))
        << "later changes are not seen";

    Overrides active;
    active.inputDevices = {{QStringLiteral("act"), QStringLiteral("Active")}};
    Overrides::setActive(active);
    EXPECT_EQ(Overrides::current()->inputDevices[0].id, QStringLiteral("act"));
    Overrides::clearActive();
    EXPECT_EQ(Overrides::current()->inputDevices[0].id, QStringLiteral("env"));
}

} // namespace
} // namespace murmelo
