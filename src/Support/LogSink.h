#pragma once

#include <QDateTime>
#include <QString>

namespace murmelo {

// Where the logger's lines of level info and above are kept (the diagnostics
// application log in the application). The foundation knows only this interface;
// the program installs the real destination at start (Logger::installSink).
class LogSink {
public:
    virtual ~LogSink() = default;

    // Any thread; must return quickly.
    virtual void append(
        const QString &level, const QString &category, const QString &message, const QDateTime &timestamp)
        = 0;
};

} // namespace murmelo
