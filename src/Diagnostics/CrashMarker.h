#pragma once

namespace murmelo {

// Launch and quit markers, flushed to disk at once, from which the next launch
// learns how the previous run ended.
class CrashMarker {
public:
    // A launch of the application has begun; the previous run's markers move aside.
    static void markLaunchStarted();
    static void markLaunchCompleted();
    static void markQuitRequested();
    static void markCleanExit();
};

} // namespace murmelo
