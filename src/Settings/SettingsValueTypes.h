#pragma once

#include "Settings/AnalyticsConsentStatus.h"
#include "Settings/DefaultRewriteBehavior.h"
#include "Settings/Hotkey.h"
#include "Settings/LLMModelOverrides.h"
#include "Settings/LLMPostProcessingRule.h"
#include "Settings/LLMPromptPreset.h"
#include "Settings/LLMTemplateDefinition.h"
#include "Settings/LaunchAtLoginSystemState.h"
#include "Settings/ModelIntentProvenance.h"
#include "Settings/OnboardingRecordingMode.h"
#include "Settings/OnboardingRewriteUseCase.h"
#include "Settings/OnboardingTranscriptionPreference.h"
#include "Settings/RecordingMouseShortcut.h"
#include "Settings/RecordingOverlayStyle.h"
#include "Settings/RecordingShortcutBehavior.h"
#include "Settings/RemoteTemplateBaseline.h"
#include "Settings/RewriteBackendSelection.h"
#include "Settings/SettingsTab.h"
#include "Settings/SpeechModelSelection.h"
#include "Settings/SystemAudioDuringRecordingBehavior.h"
#include "Settings/SystemTemplateOverride.h"
#include "Settings/TranscriptionBackendSelection.h"
#include "Settings/UpdateChannel.h"
#include "Settings/WordReplacementRule.h"

#include <QDateTime>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <set>

namespace murmelo {

// Names for the value types of the settings, so that each fits one column of the
// settings table.
using OptionalText = std::optional<QString>;
using OptionalInt = std::optional<qint64>;
using OptionalDouble = std::optional<double>;
using OptionalDate = std::optional<QDateTime>;
using OptionalUuid = std::optional<QUuid>;
// Sets keep a sorted order, so that their stored lists are the same on every write.
using StringSet = std::set<QString>;
using OptionalMouseShortcut = std::optional<RecordingMouseShortcut>;
using OptionalSpeechModel = std::optional<SpeechModelSelection>;
using OptionalSettingsTab = std::optional<SettingsTab>;

} // namespace murmelo
