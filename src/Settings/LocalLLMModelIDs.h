#pragma once

#include <QStringList>

#include <optional>

namespace murmelo {

// The one form of local rewrite-model ids: retired ids map to the current model through
// a fixed alias table, and ids compare ignoring letter case.
namespace LocalLLMModelIDs {

// Trimmed; a retired id becomes its current id; empty for a blank id.
QString canonical(const QString &id);
// Every id naming the same model: the trimmed id, its canonical id, then the retired
// ids of that model in table order, without repeats.
QStringList equivalent(const QString &id);
// Trimmed, non-empty, without repeats ignoring case, in order.
QStringList uniqueTrimmed(const QStringList &ids);
// The offered model list: canonical, unique ignoring case; the default list when empty.
QStringList sanitizedModels(const std::optional<QStringList> &ids);
// The installed list: trimmed, retired ids dropped (not converted), unique ignoring
// case, sorted ignoring case.
QStringList sanitizedInstalled(const QStringList &ids);
// The ids of the local model catalogue.
QStringList catalogueIDs();
bool isSupported(const QString &id);
bool equalIgnoringCase(const QString &a, const QString &b);
// "qwen", "llama", "lfm2" or "other", from the canonical id.
QString modelFamily(const QString &id);

} // namespace LocalLLMModelIDs

} // namespace murmelo
