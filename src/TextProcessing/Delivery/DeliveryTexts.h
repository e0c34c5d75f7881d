#pragma once

#include <QString>

namespace murmelo {

// Every user-facing sentence of text delivery that would otherwise name another
// desktop's keys or settings, in its Linux wording. Codes and events stay as they are.
namespace DeliveryTexts {
inline const QString manualPasteKeys = QStringLiteral("Ctrl+V");
inline const QString pasteNeedsX11
    = QStringLiteral("Automatic paste needs an X11 session. Press Ctrl+V to paste.");
inline const QString returnNeedsX11 = QStringLiteral("Automatic Return needs an X11 session.");
inline const QString pasteKeystrokeNotPosted = QStringLiteral("Paste keystroke could not be posted");
inline const QString returnKeystrokeNotPosted = QStringLiteral("Return keystroke could not be posted");
inline const QString pasteFailedTextOnClipboard
    = QStringLiteral("Auto-paste failed. Your text is on the clipboard — press Ctrl+V to paste manually.");
} // namespace DeliveryTexts

} // namespace murmelo
