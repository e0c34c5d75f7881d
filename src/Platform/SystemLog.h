#pragma once

#include <QString>

namespace murmelo {

// The operating system's log, under the application's identifier. Lines arrive
// complete ("[audio] ⚠️ Input device lost"); the category names the log category
// where the system keeps one.
class SystemLog {
public:
    // How serious a line is, from an ordinary warning to a fault of the program.
    enum class Type { standard, error, fault };

    virtual ~SystemLog() = default;

    // Never fails and may be called from any thread.
    virtual void write(Type type, const QString &category, const QString &line) = 0;

    // The process-wide system log of this platform.
    static SystemLog &shared();
};

} // namespace murmelo
