#pragma once

// Recording stand-ins for the services text delivery reports to.

#include "TextProcessing/Delivery/ClipboardToastPresenter.h"
#include "TextProcessing/Delivery/PasteAnalytics.h"

#include <QStringList>

#include <vector>

namespace murmelo::testing {

class RecordingToasts final : public ClipboardToastPresenter {
public:
    struct Toast {
        QString title;
        QString subtitle;
        double duration = 0;
    };
    void enqueue(const QString &title, const QString &subtitle, double duration) override
    {
        toasts.push_back({title, subtitle, duration});
    }
    std::vector<Toast> toasts;
};

class RecordingPasteAnalytics final : public PasteAnalytics {
public:
    void trackWhenOptedIn(const QString &event, const AnalyticsProperties &properties) override
    {
        if (optedIn)
            events.push_back({event, properties});
    }
    void recordAutoPasteUsed(bool autoSend) override { autoPasteUses.push_back(autoSend); }

    bool optedIn = true;
    std::vector<std::pair<QString, AnalyticsProperties>> events;
    std::vector<bool> autoPasteUses;
};

} // namespace murmelo::testing
