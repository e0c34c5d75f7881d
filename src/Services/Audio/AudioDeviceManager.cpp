#include "Services/Audio/AudioDeviceManager.h"

#include "Platform/AudioDeviceBackend.h"
#include "Services/Audio/TestAudioDeviceOverrides.h"
#include "Support/Async/SerialExecutor.h"
#include "Support/Logger.h"

#include <QCollator>
#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QThread>

#include <algorithm>
#include <map>
#include <thread>

namespace murmelo {

namespace {

constexpr qint64 mainThreadWarningIntervalSeconds = 21600;
// A simulated query never holds a thread longer than this, whatever the payload asks.
constexpr qint64 longestSimulatedDelayMs = 10000;

struct ManagerState {
    QMutex mutex;
    std::shared_ptr<AudioDeviceBackend> backend;
    std::optional<QString> chosenInput;
    QString desktopDefaultWhenChosen;
    std::optional<QDateTime> lastMainThreadWarningAt;

    QMutex listenersMutex; // held while a listener runs, so removing one waits for it
    std::map<quint64, std::function<void(AudioSystemChange)>> choiceListeners;
    quint64 nextListenerId = 1;
};

ManagerState &state()
{
    static ManagerState instance;
    return instance;
}

SerialExecutor &queryQueue()
{
    // Never destroyed: a query may still be running while the process exits.
    static SerialExecutor *queue = new SerialExecutor(QStringLiteral("audio.device.manager.query"));
    return *queue;
}

std::shared_ptr<AudioDeviceBackend> backend()
{
    ManagerState &manager = state();
    QMutexLocker lock(&manager.mutex);
    if (!manager.backend)
        manager.backend = AudioDeviceBackend::createSoundServerBackend();
    return manager.backend;
}

bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

void simulateQueryDelay(const TestAudioDeviceOverrides &overrides)
{
    if (overrides.delayMs && *overrides.delayMs > 0)
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min(*overrides.delayMs, longestSimulatedDelayMs)));
}

// The real devices, with the default input this application uses: the chosen one
// while it exists and the desktop's default has not changed since it was chosen.
struct SystemState {
    AudioSystemSnapshot snapshot;
    QString defaultInput;
    bool chosen = false;
};

std::optional<SystemState> readSystem()
{
    std::optional<AudioSystemSnapshot> snapshot = backend()->snapshot();
    if (!snapshot)
        return std::nullopt;
    SystemState system {*snapshot, snapshot->defaultInputUID, false};
    ManagerState &manager = state();
    QMutexLocker lock(&manager.mutex);
    if (manager.chosenInput) {
        const QString chosen = *manager.chosenInput;
        const bool present = std::any_of(snapshot->inputs.cbegin(), snapshot->inputs.cend(),
            [&chosen](const AudioEndpoint &input) { return input.uid == chosen; });
        if (present && snapshot->defaultInputUID == manager.desktopDefaultWhenChosen) {
            system.defaultInput = chosen;
            system.chosen = true;
        } else {
            manager.chosenInput.reset(); // the desktop moved on: its default wins again
        }
    }
    return system;
}

std::optional<AudioEndpoint> defaultInputEndpoint(const SystemState &system)
{
    for (const AudioEndpoint &input : system.snapshot.inputs) {
        if (input.uid == system.defaultInput)
            return input;
    }
    return std::nullopt;
}

template <typename Device> void sortDevices(QList<Device> &devices)
{
    std::stable_sort(devices.begin(), devices.end(), [](const Device &a, const Device &b) {
        return AudioDeviceManager::listsBefore(a.name, a.isDefault, b.name, b.isDefault);
    });
}

// The real default input when it has a usable format.
std::optional<AudioEndpoint> usableDefaultInput()
{
    const std::optional<SystemState> system = readSystem();
    if (!system)
        return std::nullopt;
    const std::optional<AudioEndpoint> input = defaultInputEndpoint(*system);
    if (!input || !input->format.isValid())
        return std::nullopt;
    return input;
}

QList<AudioInputDevice> enumerateInputDevices()
{
    const std::optional<SystemState> system = readSystem();
    if (!system)
        return {};
    QList<AudioInputDevice> devices;
    for (const AudioEndpoint &input : system->snapshot.inputs)
        devices.append(
            AudioInputDevice {input.uid, input.name, input.uid == system->defaultInput, input.transportType});
    sortDevices(devices);
    return devices;
}

void reportMainThreadListing()
{
    ManagerState &manager = state();
    {
        QMutexLocker lock(&manager.mutex);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (manager.lastMainThreadWarningAt
            && manager.lastMainThreadWarningAt->secsTo(now) < mainThreadWarningIntervalSeconds)
            return;
        manager.lastMainThreadWarningAt = now;
    }
    Logger::warning(
        QStringLiteral("AudioDeviceManager.listInputDevices called on main thread."), LogCategory::audio);
}

void notifyChoiceListeners()
{
    ManagerState &manager = state();
    QMutexLocker lock(&manager.listenersMutex);
    for (const auto &[id, listener] : manager.choiceListeners)
        listener(AudioSystemChange::defaultInput);
}

class ChangeSubscription final : public AudioSystemSubscription {
public:
    ChangeSubscription(std::unique_ptr<AudioSystemSubscription> system, quint64 listenerId)
        : m_system(std::move(system))
        , m_listenerId(listenerId)
    {
    }
    ~ChangeSubscription() override
    {
        m_system.reset();
        ManagerState &manager = state();
        QMutexLocker lock(&manager.listenersMutex);
        manager.choiceListeners.erase(m_listenerId);
    }

private:
    std::unique_ptr<AudioSystemSubscription> m_system;
    quint64 m_listenerId;
};

} // namespace

bool AudioDeviceManager::listsBefore(const QString &nameA, bool defaultA, const QString &nameB, bool defaultB)
{
    if (defaultA != defaultB)
        return defaultA;
    thread_local QCollator collator = [] {
        QCollator made;
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator.compare(nameA, nameB) < 0;
}

QList<AudioInputDevice> AudioDeviceManager::listInputDevices()
{
    if (const auto overrides = TestAudioDeviceOverrides::inForce()) {
        simulateQueryDelay(*overrides);
        return overrides->inputAudioDevices();
    }
    if (onMainThread())
        reportMainThreadListing();
    if (queryQueue().isCurrentThread())
        return enumerateInputDevices();
    return queryQueue().submit([] { return enumerateInputDevices(); }).result();
}

QList<AudioOutputDevice> AudioDeviceManager::listOutputDevices()
{
    if (const auto overrides = TestAudioDeviceOverrides::inForce()) {
        simulateQueryDelay(*overrides);
        return overrides->outputAudioDevices();
    }
    const std::optional<AudioSystemSnapshot> snapshot = backend()->snapshot();
    if (!snapshot)
        return {};
    QList<AudioOutputDevice> devices;
    for (const AudioEndpoint &output : snapshot->outputs)
        devices.append(AudioOutputDevice {
            output.uid, output.name, output.uid == snapshot->defaultOutputUID, output.transportType});
    sortDevices(devices);
    return devices;
}

QCoro::Task<QList<AudioInputDevice>> AudioDeviceManager::listInputDevicesAsync()
{
    co_return co_await queryQueue().run([] { return listInputDevices(); });
}

QCoro::Task<QList<AudioOutputDevice>> AudioDeviceManager::listOutputDevicesAsync()
{
    co_return co_await queryQueue().run([] { return listOutputDevices(); });
}

std::optional<QString> AudioDeviceManager::defaultInputDeviceUID()
{
    if (const auto overrides = TestAudioDeviceOverrides::inForce())
        return overrides->defaultInputUID();
    const std::optional<SystemState> system = readSystem();
    if (!system || system->defaultInput.isEmpty())
        return std::nullopt;
    return system->defaultInput;
}

std::optional<QString> AudioDeviceManager::defaultOutputDeviceUID()
{
    if (const auto overrides = TestAudioDeviceOverrides::inForce())
        return overrides->defaultOutputUID();
    const std::optional<AudioSystemSnapshot> snapshot = backend()->snapshot();
    if (!snapshot || snapshot->defaultOutputUID.isEmpty())
        return std::nullopt;
    return snapshot->defaultOutputUID;
}

std::optional<quint32> AudioDeviceManager::defaultInputDeviceID()
{
    const std::optional<SystemState> system = readSystem();
    if (!system)
        return std::nullopt;
    const std::optional<AudioEndpoint> input = defaultInputEndpoint(*system);
    return input ? std::optional<quint32>(input->index) : std::nullopt;
}

std::optional<QString> AudioDeviceManager::deviceUID(quint32 deviceID)
{
    const std::optional<AudioSystemSnapshot> snapshot = backend()->snapshot();
    if (!snapshot)
        return std::nullopt;
    for (const auto *list : {&snapshot->inputs, &snapshot->outputs}) {
        for (const AudioEndpoint &endpoint : *list) {
            if (endpoint.index == deviceID)
                return endpoint.uid;
        }
    }
    return std::nullopt;
}

std::optional<AudioDeviceManager::DefaultInputSnapshot> AudioDeviceManager::defaultInputDeviceSnapshot()
{
    if (TestAudioDeviceOverrides::inForce())
        return std::nullopt; // the snapshot always describes real hardware
    const std::optional<AudioEndpoint> input = usableDefaultInput();
    if (!input)
        return std::nullopt;
    return DefaultInputSnapshot {
        input->index, input->uid, input->format.sampleRate, input->format.channelCount};
}

std::optional<AudioDeviceManager::DefaultInputInfo> AudioDeviceManager::defaultInputDeviceInfo()
{
    const auto snapshot = defaultInputDeviceSnapshot();
    if (!snapshot)
        return std::nullopt;
    return DefaultInputInfo {snapshot->uid, snapshot->sampleRate, snapshot->channelCount};
}

std::optional<AudioFormat> AudioDeviceManager::defaultInputDevice()
{
    const std::optional<AudioEndpoint> input = usableDefaultInput();
    return input ? std::optional<AudioFormat>(input->format) : std::nullopt;
}

QCoro::Task<std::optional<AudioDeviceManager::DefaultInputClassification>>
AudioDeviceManager::defaultInputDeviceClassification()
{
    const std::optional<QString> uid = co_await queryQueue().run([] { return defaultInputDeviceUID(); });
    if (!uid)
        co_return std::nullopt;
    const QList<AudioInputDevice> devices = co_await listInputDevicesAsync();
    for (const AudioInputDevice &device : devices) {
        if (device.id != *uid)
            continue;
        const QString category = device.transportCategory();
        const QString name = device.name.toLower();
        const bool aggregate = category == QLatin1String("aggregate")
            || name.contains(QLatin1String("aggregate")) || name.contains(QLatin1String("loopback"));
        co_return DefaultInputClassification {device.name, aggregate, category};
    }
    co_return std::nullopt;
}

std::optional<quint32> AudioDeviceManager::audioDeviceID(const QString &inputUID)
{
    const QList<AudioInputDevice> listed = listInputDevices();
    const bool isListed = std::any_of(listed.cbegin(), listed.cend(),
        [&inputUID](const AudioInputDevice &device) { return device.id == inputUID; });
    if (!isListed)
        return std::nullopt;
    // Listed may mean simulated: only a real source can be recorded from.
    const std::optional<AudioSystemSnapshot> snapshot = backend()->snapshot();
    if (!snapshot)
        return std::nullopt;
    for (const AudioEndpoint &input : snapshot->inputs) {
        if (input.uid == inputUID)
            return input.index;
    }
    return std::nullopt;
}

tl::expected<void, AudioDeviceError> AudioDeviceManager::setDefaultInput(const QString &uid)
{
    if (onMainThread() && !queryQueue().isCurrentThread())
        return queryQueue().submit([uid] { return setDefaultInput(uid); }).result();

    if (!audioDeviceID(uid))
        return tl::unexpected(AudioDeviceError::deviceNotFound());
    const std::optional<AudioSystemSnapshot> snapshot = backend()->snapshot();
    if (!snapshot)
        return tl::unexpected(AudioDeviceError::deviceNotFound());
    bool changed = false;
    {
        ManagerState &manager = state();
        QMutexLocker lock(&manager.mutex);
        const QString previous = manager.chosenInput.value_or(snapshot->defaultInputUID);
        manager.chosenInput = uid;
        manager.desktopDefaultWhenChosen = snapshot->defaultInputUID;
        changed = previous != uid;
    }
    if (changed)
        notifyChoiceListeners();
    return {};
}

QCoro::Task<tl::expected<void, AudioDeviceError>> AudioDeviceManager::setDefaultInputAsync(QString uid)
{
    co_return co_await queryQueue().run([uid] { return setDefaultInput(uid); });
}

QString AudioDeviceManager::captureInputDeviceUID()
{
    const std::optional<SystemState> system = readSystem();
    return system && system->chosen ? system->defaultInput : QString();
}

std::unique_ptr<AudioSystemSubscription> AudioDeviceManager::subscribeChanges(
    std::function<void(AudioSystemChange)> onChange)
{
    std::unique_ptr<AudioSystemSubscription> system = backend()->subscribe(onChange);
    ManagerState &manager = state();
    QMutexLocker lock(&manager.listenersMutex);
    const quint64 id = manager.nextListenerId++;
    manager.choiceListeners.emplace(id, std::move(onChange));
    return std::make_unique<ChangeSubscription>(std::move(system), id);
}

void AudioDeviceManager::setBackend(std::shared_ptr<AudioDeviceBackend> replacement)
{
    ManagerState &manager = state();
    QMutexLocker lock(&manager.mutex);
    manager.backend = std::move(replacement);
    manager.chosenInput.reset();
    manager.desktopDefaultWhenChosen.clear();
}

} // namespace murmelo
