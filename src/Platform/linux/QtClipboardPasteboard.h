#pragma once

#include "Platform/Pasteboard.h"
#include "Platform/linux/X11SelectionReader.h"

#include <QObject>
#include <QProcessEnvironment>

#include <atomic>
#include <memory>

class QClipboard;

namespace murmelo {

// The CLIPBOARD selection: written through QClipboard (one item; Qt serves it to
// other programs), read through an X11SelectionReader of its own. The change count
// is this object's own: every change Qt reports for the clipboard (Qt follows other
// owners through XFixes) and every write of ours moves it.
class QtClipboardPasteboard final : public QObject, public Pasteboard {
    Q_OBJECT
public:
    // Lives on the GUI thread of a running QGuiApplication.
    explicit QtClipboardPasteboard(std::optional<QString> display, QObject *parent = nullptr);
    ~QtClipboardPasteboard() override;

    static std::shared_ptr<Pasteboard> createForSession(const QProcessEnvironment &environment);

    std::optional<QList<QStringList>> itemTypes() override;
    std::optional<QByteArray> data(qsizetype item, const QString &type) override;
    qint64 changeCount() const override;
    bool ownsContents() const override;
    void clearContents() override;
    bool writeItems(const QList<PasteboardItem> &items) override;

private:
    QClipboard *m_clipboard;
    X11SelectionReader m_reader;
    std::atomic<qint64> m_changeCount {0};
};

} // namespace murmelo
