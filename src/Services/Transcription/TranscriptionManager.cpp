#include "Services/Transcription/TranscriptionManager.h"

namespace murmelo {

TranscriptionManager::TranscriptionManager(QObject *parent) : QObject(parent) {}

} // namespace murmelo
