#pragma once

#include <QObject>
#include <QProperty>

#include <functional>
#include <memory>

namespace murmelo {

class MicrophoneAccess;

// Two values the interface watches: whether the microphone may be used and the
// input level of the running recording (0 when idle). It records nothing itself.
// GUI thread.
class AudioCaptureService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool permissionGranted READ permissionGranted NOTIFY permissionGrantedChanged BINDABLE
            bindablePermissionGranted)
    Q_PROPERTY(double currentLevel READ currentLevel WRITE setCurrentLevel NOTIFY currentLevelChanged BINDABLE
            bindableCurrentLevel)
public:
    // Reads the permission at once.
    explicit AudioCaptureService(
        std::shared_ptr<MicrophoneAccess> access = nullptr, QObject *parent = nullptr);
    ~AudioCaptureService() override;

    bool permissionGranted() const { return m_permissionGranted; }
    QBindable<bool> bindablePermissionGranted() { return &m_permissionGranted; }
    double currentLevel() const { return m_currentLevel; }
    void setCurrentLevel(double level) { m_currentLevel = level; }
    QBindable<double> bindableCurrentLevel() { return &m_currentLevel; }

    void refreshPermissionStatus();
    // Granted or refused answers come at once; an open question is asked, and its
    // answer is stored (if the service still exists) before the completion runs,
    // which it always does.
    void requestPermission(std::function<void(bool granted)> completion = {});

Q_SIGNALS:
    void permissionGrantedChanged();
    void currentLevelChanged();

private:
    std::shared_ptr<MicrophoneAccess> m_access;
    Q_OBJECT_BINDABLE_PROPERTY(
        AudioCaptureService, bool, m_permissionGranted, &AudioCaptureService::permissionGrantedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(
        AudioCaptureService, double, m_currentLevel, &AudioCaptureService::currentLevelChanged)
};

} // namespace murmelo
