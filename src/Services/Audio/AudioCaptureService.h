#pragma once

#include <QObject>
#include <QProperty>

namespace murmelo {

// Two values the interface watches: whether the microphone may be used and the
// input level of the running recording. It records nothing itself.
class AudioCaptureService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool permissionGranted READ permissionGranted NOTIFY permissionGrantedChanged BINDABLE bindablePermissionGranted)
    Q_PROPERTY(float currentLevel READ currentLevel WRITE setCurrentLevel NOTIFY currentLevelChanged BINDABLE bindableCurrentLevel)
public:
    explicit AudioCaptureService(QObject *parent = nullptr);

    bool permissionGranted() const { return m_permissionGranted; }
    QBindable<bool> bindablePermissionGranted() { return &m_permissionGranted; }
    float currentLevel() const { return m_currentLevel; }
    void setCurrentLevel(float level) { m_currentLevel = level; }
    QBindable<float> bindableCurrentLevel() { return &m_currentLevel; }

Q_SIGNALS:
    void permissionGrantedChanged();
    void currentLevelChanged();

private:
    Q_OBJECT_BINDABLE_PROPERTY(AudioCaptureService, bool, m_permissionGranted,
                               &AudioCaptureService::permissionGrantedChanged)
    Q_OBJECT_BINDABLE_PROPERTY(AudioCaptureService, float, m_currentLevel, &AudioCaptureService::currentLevelChanged)
};

} // namespace murmelo
