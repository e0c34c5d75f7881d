#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace murmelo {

// One representation of a pasteboard item: its type and its bytes.
struct PasteboardRepresentation {
    QString type;
    QByteArray data;

    bool operator==(const PasteboardRepresentation &) const = default;
};
using PasteboardItem = QList<PasteboardRepresentation>;

// The pasteboard types as the desktop names them (MIME types).
namespace PasteboardType {
inline const QString string = QStringLiteral("text/plain;charset=utf-8");
inline const QString tabularText = QStringLiteral("text/tab-separated-values");
// Addresses and file addresses share one type on Linux.
inline const QString url = QStringLiteral("text/uri-list");
inline const QString fileURL = QStringLiteral("text/uri-list");
inline const QString html = QStringLiteral("text/html");
inline const QString rtf = QStringLiteral("text/rtf");
inline const QString png = QStringLiteral("image/png");
inline const QString tiff = QStringLiteral("image/tiff");
// Marks contents that clipboard histories should not keep.
inline const QString transientMarker = QStringLiteral("org.nspasteboard.TransientType");
// The concealed-content hint several Linux clipboard managers honour, with its value.
inline const QString concealedHint = QStringLiteral("x-kde-passwordManagerHint");
inline const QByteArray concealedHintValue = QByteArrayLiteral("secret");
} // namespace PasteboardType

// The general pasteboard (the CLIPBOARD selection on X11).
//
// Reading may wait for the program that owns the contents, so it happens off the
// GUI thread: itemTypes() and data() are callable from any thread and wait a
// bounded time per request; a silent owner's data counts as unreadable. Writing,
// the change count and ownership belong to the GUI thread.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The type lists of the items, in order; absent when the pasteboard gives no
    // item list (nobody owns it). An item whose types cannot be read has none.
    virtual std::optional<QList<QStringList>> itemTypes() = 0;
    // One representation's bytes; absent when it cannot be read.
    virtual std::optional<QByteArray> data(qsizetype item, const QString &type) = 0;

    // Moves on every change of the contents, ours and other programs'.
    virtual qint64 changeCount() const = 0;
    // Whether the contents are still the ones this program wrote last.
    virtual bool ownsContents() const = 0;
    virtual void clearContents() = 0;
    // Replaces the contents by `items` in one write; false when the write failed.
    virtual bool writeItems(const QList<PasteboardItem> &items) = 0;
};

} // namespace murmelo
