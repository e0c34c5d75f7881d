#include "Settings/TranscriptionSelectionSettings.h"

#include "Settings/SettingsAssignment.h"

namespace murmelo {

namespace {

// The parsed stored text of an enumeration, the fallback when it is missing or
// unknown; the raw value is written back whenever the stored text differs from it.
template <typename E> E restore(SettingsState &state, SettingsKey key, E fallback)
{
    const auto stored = state.persistence.loadString(key);
    const E value = (stored ? enumFromString<E>(*stored) : std::nullopt).value_or(fallback);
    if (stored != enumToString(value))
        state.persistence.persistString(enumToString(value), key);
    return value;
}

} // namespace

TranscriptionSelectionSettings::TranscriptionSelectionSettings(SettingsState &state)
    : m_state(state)
{
    state.speechModelSelection.setObserver([this](SpeechModelSelection previous) {
        const SpeechModelSelection current = m_state.speechModelSelection.value();
        if (current == previous)
            return;
        persistIfDue<SettingId::speechModelSelection>(m_state, previous);
        if (m_state.telemetry)
            m_state.telemetry->trackMetric(QStringLiteral("model_selected"), languageCode(current));
    });

    state.speechEngineSelection.setObserver([this](SpeechEngineSelection previous) {
        persistIfDue<SettingId::speechEngineSelection>(m_state, previous);
        if (m_state.isSynchronizingTranscriptionSelectionState
            || m_state.transcriptionProductSelection.value() != TranscriptionProductSelection::local)
            return;
        setTranscriptionBackendSelection(localBackendSelection(m_state.speechEngineSelection.value()));
    });

    state.transcriptionProductSelection.setObserver([this](TranscriptionProductSelection previous) {
        persistIfDue<SettingId::transcriptionProductSelection>(m_state, previous);
        if (m_state.isSynchronizingTranscriptionSelectionState)
            return;
        setTranscriptionBackendSelection(backendSelection(
            m_state.transcriptionProductSelection.value(), m_state.speechEngineSelection.value()));
    });

    state.transcriptionBackendSelection.setObserver([this](TranscriptionBackendSelection previous) {
        const TranscriptionBackendSelection current = m_state.transcriptionBackendSelection.value();
        if (current != previous) {
            persistIfDue<SettingId::transcriptionBackendSelection>(m_state, previous);
            if (!m_state.isLoadingSettings)
                assignSetting<SettingId::transcriptionModelIntentProvenance>(m_state,
                    isCloud(current) ? ModelIntentProvenance::explicitCloud
                                     : ModelIntentProvenance::explicitLocal);
        }
        if (!m_state.isSynchronizingTranscriptionSelectionState)
            setTranscriptionBackendSelection(m_state.transcriptionBackendSelection.value());
    });
}

void TranscriptionSelectionSettings::setTranscriptionBackendSelection(TranscriptionBackendSelection backend)
{
    m_state.isSynchronizingTranscriptionSelectionState = true;
    if (m_state.transcriptionProductSelection.value() != productSelection(backend))
        assignSetting<SettingId::transcriptionProductSelection>(m_state, productSelection(backend));
    const auto engine = speechEngineSelection(backend);
    if (engine && *engine != m_state.speechEngineSelection.value())
        assignSetting<SettingId::speechEngineSelection>(m_state, *engine);
    if (m_state.transcriptionBackendSelection.value() != backend)
        assignSetting<SettingId::transcriptionBackendSelection>(m_state, backend);
    m_state.isSynchronizingTranscriptionSelectionState = false;
}

bool TranscriptionSelectionSettings::applyTranscriptionBackendPolicy(
    const CloudProductPolicySnapshot &snapshot)
{
    const TranscriptionBackendSelection current = m_state.transcriptionBackendSelection.value();
    const TranscriptionBackendSelection resolved = resolvedTranscriptionBackend(current, snapshot);
    if (resolved == current)
        return false;
    assignSetting<SettingId::transcriptionBackendSelection>(m_state, resolved);
    return true;
}

void TranscriptionSelectionSettings::load()
{
    const SpeechEngineSelection engine
        = restore(m_state, SettingsKey::speechEngineSelection, SpeechEngineSelection::neuralAudio);
    const TranscriptionBackendSelection backend
        = restore(m_state, SettingsKey::transcriptionBackendSelection, localBackendSelection(engine));
    const TranscriptionProductSelection product
        = restore(m_state, SettingsKey::transcriptionProductSelection, productSelection(backend));

    assignSetting<SettingId::speechEngineSelection>(m_state, engine);
    assignSetting<SettingId::transcriptionProductSelection>(m_state, product);
    assignSetting<SettingId::transcriptionBackendSelection>(m_state, backend);

    const ModelIntentProvenance provenance = restore(m_state, SettingsKey::transcriptionModelIntentProvenance,
        isCloud(backend) ? ModelIntentProvenance::explicitCloud : ModelIntentProvenance::explicitLocal);
    assignSetting<SettingId::transcriptionModelIntentProvenance>(m_state, provenance);

    loadSetting<SettingId::speechModelSelection>(m_state, WriteBack::whenNotCanonical);
    loadSetting<SettingId::speakerDiarizationEnabled>(m_state, WriteBack::kept);
}

} // namespace murmelo
