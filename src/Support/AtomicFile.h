#pragma once

#include "Support/TypedError.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace murmelo {

enum class AtomicWriteFailure { cannotCreate, cannotWrite, cannotSync, cannotReplace };

struct AtomicWriteOptions {
    // Owner-only by default: our files may hold private data.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
};

// Writes the whole file under a temporary name in the same folder, flushes it to
// disk and renames it over the destination, so a reader or a crash sees either the
// old or the new contents, never a mix. The folder must exist.
Result<void, AtomicWriteFailure> writeFileAtomically(const QString &path, const QByteArray &data,
                                                     const AtomicWriteOptions &options = {});

} // namespace murmelo
