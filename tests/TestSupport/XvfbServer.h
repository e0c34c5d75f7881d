#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace murmelo::testing {

// A private X server for tests that need a real display. Xvfb picks a free display
// number itself; the server ends with the object.
class XvfbServer {
public:
    // `screen`: the size and depth of screen 0; `extraArguments`: more Xvfb options.
    explicit XvfbServer(
        const QString &screen = QStringLiteral("1280x800x24"), const QStringList &extraArguments = {});
    ~XvfbServer();

    bool isRunning() const { return !m_display.isEmpty(); }
    // ":N", or empty when Xvfb could not start.
    QString display() const { return m_display; }
    QString failure() const { return m_failure; }
    qint64 processId() const { return m_process ? m_process->processId() : 0; }

private:
    std::unique_ptr<QProcess> m_process;
    QString m_display;
    QString m_failure;
};

} // namespace murmelo::testing
