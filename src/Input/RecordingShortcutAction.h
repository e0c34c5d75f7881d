#pragma once

#include "Support/EnumStrings.h"

namespace murmelo {

// Which shortcut produced an action.
enum class RecordingShortcutSource { recordingShortcut, splitToggleShortcut };

// What the recording shortcuts ask recording control to do. Never stored.
struct RecordingShortcutAction {
    enum class Kind { pressBegan, tap, holdBegan, holdEnded };

    Kind kind = Kind::holdEnded;
    // Meaningful for pressBegan and tap only.
    RecordingShortcutSource source = RecordingShortcutSource::recordingShortcut;

    static RecordingShortcutAction pressBegan(RecordingShortcutSource from)
    {
        return {Kind::pressBegan, from};
    }
    static RecordingShortcutAction tap(RecordingShortcutSource from) { return {Kind::tap, from}; }
    static RecordingShortcutAction holdBegan()
    {
        return {Kind::holdBegan, RecordingShortcutSource::recordingShortcut};
    }
    static RecordingShortcutAction holdEnded()
    {
        return {Kind::holdEnded, RecordingShortcutSource::recordingShortcut};
    }

    bool operator==(const RecordingShortcutAction &) const = default;
};

// Gesture state of the recording shortcut.
enum class ShortcutState { idle, pendingDecision, holdActive };

template <> struct EnumStrings<ShortcutState> {
    static constexpr std::array entries {
        EnumEntry {ShortcutState::idle, "idle"},
        EnumEntry {ShortcutState::pendingDecision, "pendingDecision"},
        EnumEntry {ShortcutState::holdActive, "holdActive"},
    };
};

enum class RecordingShortcutReleaseAction { quickTap, holdEnded };

// The one pure decision of a release.
struct RecordingShortcutGestureClassifier {
    static RecordingShortcutReleaseAction classifyRelease(
        bool toggleAllowed, double elapsed, double holdThreshold)
    {
        if (toggleAllowed && elapsed < holdThreshold)
            return RecordingShortcutReleaseAction::quickTap;
        return RecordingShortcutReleaseAction::holdEnded;
    }
};

} // namespace murmelo
