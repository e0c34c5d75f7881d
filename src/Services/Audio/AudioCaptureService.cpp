#include "Services/Audio/AudioCaptureService.h"

namespace murmelo {

AudioCaptureService::AudioCaptureService(QObject *parent) : QObject(parent) {}

} // namespace murmelo
