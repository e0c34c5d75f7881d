#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace murmelo {

// Reads the CLIPBOARD selection over an X connection of its own, so the GUI thread
// never waits for the program that owns it. Every request waits at most
// `requestTimeout`; an owner that let one request time out is silent, and its
// remaining data counts as unreadable without asking again. Thread-safe: requests
// run one at a time.
class X11SelectionReader {
public:
    static constexpr std::chrono::milliseconds requestTimeout {200};
    // Larger data is not read.
    static constexpr qint64 maxDataBytes = 64 * 1024 * 1024;

    explicit X11SelectionReader(std::optional<QString> display);
    ~X11SelectionReader();

    // The owner's types as MIME names (the text as "text/plain;charset=utf-8");
    // absent when nobody owns the selection, empty when the owner does not answer.
    std::optional<QStringList> types();
    std::optional<QByteArray> data(const QString &type);

private:
    class Connection;

    Connection *connection();

    const std::optional<QString> m_display;
    QMutex m_mutex;
    std::unique_ptr<Connection> m_connection;
};

} // namespace murmelo
