#pragma once

#include "Platform/Pasteboard.h"

#include <QList>
#include <QStringList>

namespace murmelo {

// A bounded copy of the pasteboard's items, taken before a dictated text replaces
// them and written back after the paste. A plain value; capturing reads the
// pasteboard and may wait for its owner, so it runs off the GUI thread.
struct PasteboardSnapshot {
    enum class CaptureMode { lightweight, restoration };

    struct Diagnostics {
        qint64 originalItemCount = 0;
        qint64 capturedItemCount = 0;
        qint64 skippedItemCount = 0;
        qint64 skippedRepresentationCount = 0;
        qint64 oversizedRepresentationCount = 0;
        qint64 capturedByteCount = 0;

        bool wasBounded() const
        {
            return skippedItemCount > 0 || skippedRepresentationCount > 0 || oversizedRepresentationCount > 0;
        }
        bool operator==(const Diagnostics &) const = default;
    };

    static constexpr qsizetype maxItems = 8;
    static constexpr qsizetype maxRepresentationsPerItem = 8;
    static constexpr qint64 maxRepresentationBytes = 4'194'304;
    static constexpr qint64 maxTotalBytes = 16'777'216;

    QList<PasteboardItem> items;
    Diagnostics diagnostics;

    static QStringList lightweightTypes();
    static QStringList restorationTypes();

    static PasteboardSnapshot capture(Pasteboard &pasteboard, CaptureMode mode);
    // Reads type lists only, never data.
    static Diagnostics captureDiagnostics(Pasteboard &pasteboard, CaptureMode mode);
    // GUI thread. Nothing captured: clears the pasteboard only when it was empty
    // before, so a text that replaced unrestorable contents stays.
    void restore(Pasteboard &pasteboard) const;

    bool operator==(const PasteboardSnapshot &) const = default;
};

} // namespace murmelo
