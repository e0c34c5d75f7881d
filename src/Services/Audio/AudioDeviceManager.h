#pragma once

#include "Platform/AudioFormat.h"
#include "Services/Audio/AudioDeviceError.h"
#include "Services/Audio/AudioInputDevice.h"
#include "Services/Audio/AudioOutputDevice.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>
#include <tl/expected.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class AudioDeviceBackend;
class AudioSystemSubscription;
enum class AudioSystemChange;

// The audio devices of the system, read from the sound server (or from simulated
// test devices while those are in force). Blocking reads run on one serial query
// thread; code on the main thread uses the asynchronous forms.
//
// Choosing an input never changes the desktop's default source: the chosen source
// becomes this application's input (recorded from by name) and is reported as the
// default input until the desktop's own default changes or the source goes away.
class AudioDeviceManager {
public:
    struct DefaultInputSnapshot {
        quint32 deviceID = 0; // the sound server's index of the source
        QString uid;
        double sampleRate = 0;
        quint32 channelCount = 0;
    };
    struct DefaultInputInfo {
        QString uid;
        double sampleRate = 0;
        quint32 channelCount = 0;
    };
    struct DefaultInputClassification {
        QString name;
        bool isAggregate = false; // an aggregate or loopback device
        QString transportCategory;
    };

    AudioDeviceManager() = delete;

    // Input devices, the default first, then by name (ignoring case). Blocking.
    static QList<AudioInputDevice> listInputDevices();
    static QList<AudioOutputDevice> listOutputDevices();
    static QCoro::Task<QList<AudioInputDevice>> listInputDevicesAsync();
    static QCoro::Task<QList<AudioOutputDevice>> listOutputDevicesAsync();

    static std::optional<QString> defaultInputDeviceUID();
    static std::optional<QString> defaultOutputDeviceUID();
    static std::optional<quint32> defaultInputDeviceID();
    static std::optional<QString> deviceUID(quint32 deviceID);
    // The default input's format; absent while simulated devices are in force.
    static std::optional<DefaultInputSnapshot> defaultInputDeviceSnapshot();
    static std::optional<DefaultInputInfo> defaultInputDeviceInfo();
    // The default input's rate and channels, from the real devices.
    static std::optional<AudioFormat> defaultInputDevice();
    static QCoro::Task<std::optional<DefaultInputClassification>> defaultInputDeviceClassification();

    // Makes `uid` this application's input device (see above).
    static QCoro::Task<tl::expected<void, AudioDeviceError>> setDefaultInputAsync(QString uid);
    static tl::expected<void, AudioDeviceError> setDefaultInput(const QString &uid);
    static std::optional<quint32> audioDeviceID(const QString &inputUID);

    // The source capture records from: the chosen input while it is in force,
    // otherwise empty (the sound server's default source). Never simulated.
    static QString captureInputDeviceUID();

    // Calls `onChange` (on a thread of the audio system) when devices come or go or
    // the default input changes, including a choice made through setDefaultInput.
    static std::unique_ptr<AudioSystemSubscription> subscribeChanges(
        std::function<void(AudioSystemChange)> onChange);

    // Replaces the audio system the manager reads (the sound server by default) and
    // forgets the chosen input. For start-up and tests.
    static void setBackend(std::shared_ptr<AudioDeviceBackend> backend);

    // The order of listed devices.
    static bool listsBefore(const QString &nameA, bool defaultA, const QString &nameB, bool defaultB);
};

} // namespace murmelo
