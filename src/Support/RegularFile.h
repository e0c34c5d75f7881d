#pragma once

#include "Support/FileDescriptor.h"

#include <QByteArray>
#include <QString>

#include <tl/expected.hpp>

#include <sys/types.h>

namespace murmelo {

// Files we read or write that another program could have replaced with something
// else: a FIFO would block the opening thread for ever, a device (/dev/zero) would
// never end, a link could point anywhere. These open without blocking, look at what
// they opened and refuse anything that is not a regular file.
namespace RegularFile {

enum class Links { follow, refuse };

struct OpenError {
    enum class Kind {
        // errno from the system, in `error`.
        system,
        // Something other than a regular file is there; its type is in `mode`.
        notRegularFile,
        // A symbolic link where links are refused.
        symbolicLink,
        // Larger than the reader's limit.
        tooLarge,
    };
    Kind kind = Kind::system;
    int error = 0;
    mode_t mode = 0;
};

// A descriptor for `path` opened with `flags` (O_CLOEXEC added; `mode` when it is
// created), blocking again when returned.
tl::expected<FileDescriptor, OpenError> open(const QString &path, int flags, Links links, int mode = 0600);

// The whole content, refused when it is or grows larger than `maxBytes`.
tl::expected<QByteArray, OpenError> readAll(const QString &path, qint64 maxBytes, Links links);

} // namespace RegularFile

} // namespace murmelo
