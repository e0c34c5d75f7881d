#include "Services/Audio/TestAudioDeviceOverrides.h"

#include "Platform/AudioTransportType.h"
#include "Support/Logger.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>

#include <cmath>

namespace murmelo {

namespace {

struct Store {
    QMutex lock;
    std::optional<TestAudioDeviceOverrides> environmentOverrides;
    std::optional<TestAudioDeviceOverrides> activeOverrides;
};

Store &store()
{
    static Store instance;
    return instance;
}

// One decoding step that fails with a description of where and why.
class Decoder {
public:
    QString error;

    bool ok() const { return error.isEmpty(); }

    QString requiredString(const QJsonObject &object, const char *key, const QString &path)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString()) {
            fail(path, key,
                value.isUndefined() ? QStringLiteral("is missing") : QStringLiteral("is not a string"));
            return {};
        }
        return value.toString();
    }

    std::optional<QString> optionalString(const QJsonObject &object, const char *key, const QString &path)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString()) {
            fail(path, key, QStringLiteral("is not a string"));
            return std::nullopt;
        }
        return value.toString();
    }

    std::optional<bool> optionalBool(const QJsonObject &object, const char *key, const QString &path)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isBool()) {
            fail(path, key, QStringLiteral("is not a boolean"));
            return std::nullopt;
        }
        return value.toBool();
    }

    std::optional<qint64> optionalInteger(
        const QJsonObject &object, const char *key, const QString &path, double minimum, double maximum)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        const double number = value.toDouble();
        if (!value.isDouble() || std::floor(number) != number || number < minimum || number > maximum) {
            fail(path, key, QStringLiteral("is not an integer in range"));
            return std::nullopt;
        }
        return value.toInteger(qint64(number));
    }

    std::optional<QList<TestAudioDeviceOverrides::TestDevice>> devices(
        const QJsonObject &object, const char *key, const QString &path, bool required)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!required && (value.isUndefined() || value.isNull()))
            return std::nullopt;
        if (!value.isArray()) {
            fail(path, key,
                value.isUndefined() ? QStringLiteral("is missing") : QStringLiteral("is not an array"));
            return std::nullopt;
        }
        QList<TestAudioDeviceOverrides::TestDevice> result;
        const QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size() && ok(); ++i) {
            const QString itemPath = QStringLiteral("%1%2[%3]").arg(path, QLatin1String(key)).arg(i);
            if (!array.at(i).isObject()) {
                error = itemPath + QStringLiteral(" is not an object");
                break;
            }
            result.append(device(array.at(i).toObject(), itemPath + QLatin1Char('.')));
        }
        return result;
    }

    TestAudioDeviceOverrides::TestDevice device(const QJsonObject &object, const QString &path)
    {
        TestAudioDeviceOverrides::TestDevice device;
        device.id = requiredString(object, "id", path);
        device.name = requiredString(object, "name", path);
        if (const auto type = optionalInteger(object, "transportType", path, 0, 4294967295.0))
            device.transportType = quint32(*type);
        device.transportKind = optionalString(object, "transportKind", path);
        device.isDefault = optionalBool(object, "isDefault", path);
        return device;
    }

    TestAudioDeviceOverrides::TestEvent event(const QJsonObject &object, const QString &path)
    {
        TestAudioDeviceOverrides::TestEvent event;
        event.kind = requiredString(object, "kind", path);
        event.delayMs
            = optionalInteger(object, "delayMs", path, -9223372036854775808.0, 9223372036854775807.0);
        event.inputDevices = devices(object, "inputDevices", path, false);
        event.outputDevices = devices(object, "outputDevices", path, false);
        event.defaultInputID = optionalString(object, "defaultInputID", path);
        event.defaultOutputID = optionalString(object, "defaultOutputID", path);
        return event;
    }

private:
    void fail(const QString &path, const char *key, const QString &problem)
    {
        if (ok())
            error = QStringLiteral("%1%2 %3").arg(path, QLatin1String(key), problem);
    }
};

QJsonArray devicesToJson(const QList<TestAudioDeviceOverrides::TestDevice> &devices)
{
    QJsonArray array;
    for (const auto &device : devices) {
        QJsonObject object {{QStringLiteral("id"), device.id}, {QStringLiteral("name"), device.name}};
        if (device.transportType)
            object.insert(QStringLiteral("transportType"), qint64(*device.transportType));
        if (device.transportKind)
            object.insert(QStringLiteral("transportKind"), *device.transportKind);
        if (device.isDefault)
            object.insert(QStringLiteral("isDefault"), *device.isDefault);
        array.append(object);
    }
    return array;
}

// The resolved default id: the given id, else the first device marked default,
// else the first device.
std::optional<QString> resolveDefault(
    const std::optional<QString> &defaultID, const QList<TestAudioDeviceOverrides::TestDevice> &devices)
{
    if (defaultID)
        return defaultID;
    for (const auto &device : devices) {
        if (device.isDefault.value_or(false))
            return device.id;
    }
    if (!devices.isEmpty())
        return devices.first().id;
    return std::nullopt;
}

} // namespace

quint32 TestAudioDeviceOverrides::TestDevice::resolvedTransportType() const
{
    if (transportType)
        return *transportType;
    if (!transportKind)
        return 0;
    const QString kind = transportKind->trimmed().toLower();
    if (kind == QLatin1String("built_in") || kind == QLatin1String("builtin"))
        return AudioTransportType::builtIn;
    if (kind == QLatin1String("bluetooth"))
        return AudioTransportType::bluetooth;
    if (kind == QLatin1String("bluetooth_le") || kind == QLatin1String("bluetoothle"))
        return AudioTransportType::bluetoothLE;
    if (kind == QLatin1String("usb"))
        return AudioTransportType::usb;
    if (kind == QLatin1String("aggregate"))
        return AudioTransportType::aggregate;
    return 0;
}

AudioInputDevice TestAudioDeviceOverrides::TestDevice::inputDevice(
    const std::optional<QString> &defaultID) const
{
    return AudioInputDevice {id, name, defaultID && *defaultID == id, resolvedTransportType()};
}

AudioOutputDevice TestAudioDeviceOverrides::TestDevice::outputDevice(
    const std::optional<QString> &defaultID) const
{
    return AudioOutputDevice {id, name, defaultID && *defaultID == id, resolvedTransportType()};
}

QList<AudioInputDevice> TestAudioDeviceOverrides::inputAudioDevices() const
{
    const std::optional<QString> defaultID = resolveDefault(defaultInputID, inputDevices);
    QList<AudioInputDevice> result;
    for (const auto &device : inputDevices)
        result.append(device.inputDevice(defaultID));
    return result;
}

QList<AudioOutputDevice> TestAudioDeviceOverrides::outputAudioDevices() const
{
    const std::optional<QString> defaultID = resolveDefault(defaultOutputID, outputDevices);
    QList<AudioOutputDevice> result;
    for (const auto &device : outputDevices)
        result.append(device.outputDevice(defaultID));
    return result;
}

std::optional<QString> TestAudioDeviceOverrides::defaultInputUID() const
{
    if (defaultInputID)
        return defaultInputID;
    for (const auto &device : inputAudioDevices()) {
        if (device.isDefault)
            return device.id;
    }
    return std::nullopt;
}

std::optional<QString> TestAudioDeviceOverrides::defaultOutputUID() const
{
    if (defaultOutputID)
        return defaultOutputID;
    for (const auto &device : outputAudioDevices()) {
        if (device.isDefault)
            return device.id;
    }
    return std::nullopt;
}

TestAudioDeviceOverrides TestAudioDeviceOverrides::applying(const TestEvent &event) const
{
    TestAudioDeviceOverrides next = *this;
    if (event.inputDevices)
        next.inputDevices = *event.inputDevices;
    if (event.outputDevices)
        next.outputDevices = *event.outputDevices;
    if (event.defaultInputID)
        next.defaultInputID = event.defaultInputID;
    if (event.defaultOutputID)
        next.defaultOutputID = event.defaultOutputID;
    return next;
}

tl::expected<TestAudioDeviceOverrides, QString> TestAudioDeviceOverrides::decode(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return tl::unexpected(QStringLiteral("malformed JSON at offset %1: %2")
                                  .arg(parseError.offset)
                                  .arg(parseError.errorString()));
    if (!document.isObject())
        return tl::unexpected(QStringLiteral("the payload is not a JSON object"));
    const QJsonObject object = document.object();

    Decoder decoder;
    TestAudioDeviceOverrides overrides;
    overrides.inputDevices
        = decoder.devices(object, "inputDevices", QString(), true).value_or(QList<TestDevice> {});
    overrides.outputDevices
        = decoder.devices(object, "outputDevices", QString(), true).value_or(QList<TestDevice> {});
    overrides.defaultInputID = decoder.optionalString(object, "defaultInputID", QString());
    overrides.defaultOutputID = decoder.optionalString(object, "defaultOutputID", QString());
    overrides.delayMs = decoder.optionalInteger(
        object, "delayMs", QString(), -9223372036854775808.0, 9223372036854775807.0);
    const QJsonValue events = object.value(QLatin1String("events"));
    if (!events.isUndefined() && !events.isNull()) {
        if (!events.isArray())
            return tl::unexpected(QStringLiteral("events is not an array"));
        QList<TestEvent> list;
        const QJsonArray array = events.toArray();
        for (qsizetype i = 0; i < array.size() && decoder.ok(); ++i) {
            const QString path = QStringLiteral("events[%1].").arg(i);
            if (!array.at(i).isObject())
                return tl::unexpected(QStringLiteral("events[%1] is not an object").arg(i));
            list.append(decoder.event(array.at(i).toObject(), path));
        }
        overrides.events = list;
    }
    if (!decoder.ok())
        return tl::unexpected(decoder.error);
    return overrides;
}

QJsonObject TestAudioDeviceOverrides::toJson() const
{
    QJsonObject object {{QStringLiteral("inputDevices"), devicesToJson(inputDevices)},
        {QStringLiteral("outputDevices"), devicesToJson(outputDevices)}};
    if (defaultInputID)
        object.insert(QStringLiteral("defaultInputID"), *defaultInputID);
    if (defaultOutputID)
        object.insert(QStringLiteral("defaultOutputID"), *defaultOutputID);
    if (delayMs)
        object.insert(QStringLiteral("delayMs"), *delayMs);
    if (events) {
        QJsonArray array;
        for (const auto &event : *events) {
            QJsonObject item {{QStringLiteral("kind"), event.kind}};
            if (event.delayMs)
                item.insert(QStringLiteral("delayMs"), *event.delayMs);
            if (event.inputDevices)
                item.insert(QStringLiteral("inputDevices"), devicesToJson(*event.inputDevices));
            if (event.outputDevices)
                item.insert(QStringLiteral("outputDevices"), devicesToJson(*event.outputDevices));
            if (event.defaultInputID)
                item.insert(QStringLiteral("defaultInputID"), *event.defaultInputID);
            if (event.defaultOutputID)
                item.insert(QStringLiteral("defaultOutputID"), *event.defaultOutputID);
            array.append(item);
        }
        object.insert(QStringLiteral("events"), array);
    }
    return object;
}

std::optional<TestAudioDeviceOverrides> TestAudioDeviceOverrides::current()
{
    Store &state = store();
    QMutexLocker lock(&state.lock);
    return state.activeOverrides ? state.activeOverrides : state.environmentOverrides;
}

std::optional<TestAudioDeviceOverrides> TestAudioDeviceOverrides::loadFromEnvironment()
{
    Store &state = store();
    QMutexLocker lock(&state.lock);
    if (state.environmentOverrides)
        return state.environmentOverrides;
    if (!qEnvironmentVariableIsSet("MURMELO_TEST_DEVICE_PAYLOAD"))
        return std::nullopt;
    const QByteArray value = qgetenv("MURMELO_TEST_DEVICE_PAYLOAD");
    if (value.trimmed().isEmpty())
        return std::nullopt;
    auto decoded = decode(value);
    if (!decoded) {
        Logger::warning(QStringLiteral("Failed to decode MURMELO_TEST_DEVICE_PAYLOAD: ") + decoded.error(),
            LogCategory::audio);
        return std::nullopt;
    }
    state.environmentOverrides = *decoded;
    return state.environmentOverrides;
}

std::optional<TestAudioDeviceOverrides> TestAudioDeviceOverrides::inForce()
{
    if (auto overrides = current())
        return overrides;
    return loadFromEnvironment();
}

void TestAudioDeviceOverrides::setActive(const TestAudioDeviceOverrides &overrides)
{
    Store &state = store();
    QMutexLocker lock(&state.lock);
    state.activeOverrides = overrides;
}

void TestAudioDeviceOverrides::clearActive()
{
    Store &state = store();
    QMutexLocker lock(&state.lock);
    state.activeOverrides.reset();
}

void TestAudioDeviceOverrides::resetForTesting()
{
    Store &state = store();
    QMutexLocker lock(&state.lock);
    state.activeOverrides.reset();
    state.environmentOverrides.reset();
}

} // namespace murmelo
