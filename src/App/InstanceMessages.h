#pragma once

#include <QString>
#include <QStringList>

namespace murmelo {

// What a second launch hands to the running instance: each murmelo:// link of its
// command line, or "reopen" when it carries none. One line each, at most 2 KB.
namespace InstanceMessages {

inline const QString reopen = QStringLiteral("reopen");
constexpr qsizetype maxMessageBytes = 2048;

QStringList fromArguments(const QStringList &arguments);
// A message the running instance acts on; anything else is discarded.
bool isAcceptable(const QString &message);

} // namespace InstanceMessages

} // namespace murmelo
