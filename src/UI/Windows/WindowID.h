#pragma once

#include <QString>

namespace murmelo {

// The identifiers every application window carries as its objectName; the window
// router compares request identifiers with them.
struct WindowID {
    static inline const QString onboarding = QStringLiteral("onboarding");
    static inline const QString main = QStringLiteral("main");
    static inline const QString licenses = QStringLiteral("licenses");
    static inline const QString analyticsConsent = QStringLiteral("analytics-consent");
    static inline const QString memoryPressureWarning = QStringLiteral("memory-pressure-warning");
};

} // namespace murmelo
