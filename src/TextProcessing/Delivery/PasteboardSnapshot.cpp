#include "TextProcessing/Delivery/PasteboardSnapshot.h"

#include <algorithm>

namespace murmelo {

namespace {

QStringList allowedTypes(PasteboardSnapshot::CaptureMode mode)
{
    return mode == PasteboardSnapshot::CaptureMode::lightweight ? PasteboardSnapshot::lightweightTypes()
                                                                : PasteboardSnapshot::restorationTypes();
}

QStringList allowedOf(const QStringList &types, const QStringList &allowed)
{
    QStringList result;
    for (const QString &type : types) {
        if (allowed.contains(type))
            result.append(type);
    }
    return result;
}

} // namespace

QStringList PasteboardSnapshot::lightweightTypes()
{
    QStringList types {
        PasteboardType::string, PasteboardType::tabularText, PasteboardType::url, PasteboardType::fileURL};
    types.removeDuplicates();
    return types;
}

QStringList PasteboardSnapshot::restorationTypes()
{
    // Rich text with attachments has no Linux type.
    QStringList types = lightweightTypes();
    types << PasteboardType::html << PasteboardType::rtf << PasteboardType::png << PasteboardType::tiff;
    types.removeDuplicates();
    return types;
}

PasteboardSnapshot PasteboardSnapshot::capture(Pasteboard &pasteboard, CaptureMode mode)
{
    const QList<QStringList> itemTypes = pasteboard.itemTypes().value_or(QList<QStringList>());
    const QStringList allowed = allowedTypes(mode);
    PasteboardSnapshot snapshot;
    Diagnostics &d = snapshot.diagnostics;
    const qsizetype examined = std::min(itemTypes.size(), maxItems);
    for (qsizetype index = 0; index < examined; ++index) {
        const QStringList types = itemTypes[index];
        const QStringList kept = allowedOf(types, allowed);
        d.skippedRepresentationCount += types.size() - kept.size();
        PasteboardItem item;
        for (qsizetype r = 0; r < std::min(kept.size(), maxRepresentationsPerItem); ++r) {
            const std::optional<QByteArray> data = pasteboard.data(index, kept[r]);
            if (!data)
                continue;
            const qint64 size = data->size();
            if (size > maxRepresentationBytes || d.capturedByteCount + size > maxTotalBytes) {
                ++d.oversizedRepresentationCount;
                continue;
            }
            item.append({kept[r], *data});
            d.capturedByteCount += size;
        }
        d.skippedRepresentationCount += std::max<qsizetype>(0, kept.size() - maxRepresentationsPerItem);
        if (!item.isEmpty())
            snapshot.items.append(item);
    }
    d.originalItemCount = itemTypes.size();
    d.capturedItemCount = snapshot.items.size();
    d.skippedItemCount = std::max<qint64>(0, d.originalItemCount - maxItems);
    return snapshot;
}

PasteboardSnapshot::Diagnostics PasteboardSnapshot::captureDiagnostics(
    Pasteboard &pasteboard, CaptureMode mode)
{
    const QList<QStringList> itemTypes = pasteboard.itemTypes().value_or(QList<QStringList>());
    const QStringList allowed = allowedTypes(mode);
    Diagnostics d;
    const qsizetype examined = std::min(itemTypes.size(), maxItems);
    for (qsizetype index = 0; index < examined; ++index) {
        const QStringList kept = allowedOf(itemTypes[index], allowed);
        d.skippedRepresentationCount += itemTypes[index].size() - kept.size();
        d.skippedRepresentationCount += std::max<qsizetype>(0, kept.size() - maxRepresentationsPerItem);
        if (!kept.isEmpty())
            ++d.capturedItemCount;
    }
    d.originalItemCount = itemTypes.size();
    d.skippedItemCount = std::max<qint64>(0, d.originalItemCount - maxItems);
    return d;
}

void PasteboardSnapshot::restore(Pasteboard &pasteboard) const
{
    if (items.isEmpty()) {
        if (diagnostics.originalItemCount == 0)
            pasteboard.clearContents();
        return;
    }
    pasteboard.writeItems(items);
}

} // namespace murmelo
