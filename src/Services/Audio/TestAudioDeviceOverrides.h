#pragma once

#include "Services/Audio/AudioInputDevice.h"
#include "Services/Audio/AudioOutputDevice.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <tl/expected.hpp>

#include <optional>

namespace murmelo {

// Simulated audio devices for tests, given as one JSON document in
// MURMELO_TEST_DEVICE_PAYLOAD, and the state the device monitor installs as it
// replays the payload's scripted device changes. While overrides are in force the
// device queries answer from them and the monitor replays their events.
struct TestAudioDeviceOverrides {
    struct TestDevice {
        QString id;
        QString name;
        std::optional<quint32> transportType;
        std::optional<QString> transportKind;
        std::optional<bool> isDefault;

        // transportType when given (even 0), else the code of transportKind, else 0.
        quint32 resolvedTransportType() const;
        AudioInputDevice inputDevice(const std::optional<QString> &defaultID) const;
        AudioOutputDevice outputDevice(const std::optional<QString> &defaultID) const;

        bool operator==(const TestDevice &) const = default;
    };

    struct TestEvent {
        QString kind;
        std::optional<qint64> delayMs; // from the start of the device monitor
        std::optional<QList<TestDevice>> inputDevices;
        std::optional<QList<TestDevice>> outputDevices;
        std::optional<QString> defaultInputID;
        std::optional<QString> defaultOutputID;

        bool operator==(const TestEvent &) const = default;
    };

    QList<TestDevice> inputDevices;
    QList<TestDevice> outputDevices;
    std::optional<QString> defaultInputID;
    std::optional<QString> defaultOutputID;
    std::optional<qint64> delayMs; // simulated duration of a device-list query
    std::optional<QList<TestEvent>> events;

    QList<AudioInputDevice> inputAudioDevices() const;
    QList<AudioOutputDevice> outputAudioDevices() const;
    std::optional<QString> defaultInputUID() const;
    std::optional<QString> defaultOutputUID() const;
    // The lists and default ids of `event` put in; delay and events stay.
    TestAudioDeviceOverrides applying(const TestEvent &event) const;

    // Strict decoding: required keys with values of the right type, integers in range.
    static tl::expected<TestAudioDeviceOverrides, QString> decode(const QByteArray &json);
    QJsonObject toJson() const;

    // The process-wide store.
    // The state installed by the device monitor, else the decoded payload; never
    // reads the environment.
    static std::optional<TestAudioDeviceOverrides> current();
    // The decoded payload, decoding MURMELO_TEST_DEVICE_PAYLOAD on first success.
    static std::optional<TestAudioDeviceOverrides> loadFromEnvironment();
    // current(), else loadFromEnvironment(): the overrides in force.
    static std::optional<TestAudioDeviceOverrides> inForce();
    static void setActive(const TestAudioDeviceOverrides &overrides);
    static void clearActive();
    // Forgets both the active state and the decoded payload. For tests only.
    static void resetForTesting();

    bool operator==(const TestAudioDeviceOverrides &) const = default;
};

} // namespace murmelo
