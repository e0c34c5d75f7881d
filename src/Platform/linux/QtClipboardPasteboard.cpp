#include "Platform/linux/QtClipboardPasteboard.h"

#include "Platform/linux/X11PermissionHelper.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace murmelo {

QtClipboardPasteboard::QtClipboardPasteboard(std::optional<QString> display, QObject *parent)
    : QObject(parent)
    , m_clipboard(QGuiApplication::clipboard())
    , m_reader(std::move(display))
{
    connect(m_clipboard, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++m_changeCount;
    });
}

QtClipboardPasteboard::~QtClipboardPasteboard() = default;

std::shared_ptr<Pasteboard> QtClipboardPasteboard::createForSession(const QProcessEnvironment &environment)
{
    return std::make_shared<QtClipboardPasteboard>(X11PermissionHelper::sessionDisplay(environment));
}

std::optional<QList<QStringList>> QtClipboardPasteboard::itemTypes()
{
    const std::optional<QStringList> types = m_reader.types();
    if (!types)
        return std::nullopt;
    return QList<QStringList> {*types};
}

std::optional<QByteArray> QtClipboardPasteboard::data(qsizetype item, const QString &type)
{
    if (item != 0)
        return std::nullopt;
    return m_reader.data(type);
}

qint64 QtClipboardPasteboard::changeCount() const
{
    return m_changeCount.load();
}

bool QtClipboardPasteboard::ownsContents() const
{
    return m_clipboard->ownsClipboard();
}

void QtClipboardPasteboard::clearContents()
{
    m_clipboard->clear(QClipboard::Clipboard);
    ++m_changeCount;
}

bool QtClipboardPasteboard::writeItems(const QList<PasteboardItem> &items)
{
    // The selection holds one item: the first one is written.
    auto *mime = new QMimeData;
    if (!items.isEmpty()) {
        for (const PasteboardRepresentation &representation : items.first()) {
            if (representation.type == PasteboardType::string)
                mime->setText(QString::fromUtf8(representation.data));
            else
                mime->setData(representation.type, representation.data);
        }
    }
    m_clipboard->setMimeData(mime, QClipboard::Clipboard);
    ++m_changeCount;
    // Qt reports a refused selection only by not owning it afterwards.
    return QGuiApplication::platformName() != QLatin1String("xcb") || m_clipboard->ownsClipboard();
}

} // namespace murmelo
