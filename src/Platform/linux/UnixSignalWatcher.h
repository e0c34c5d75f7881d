#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace murmelo {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the GUI thread, so the
// application ends through its ordinary termination path.
class UnixSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit UnixSignalWatcher(QObject *parent = nullptr);
    ~UnixSignalWatcher() override;

Q_SIGNALS:
    void terminationRequested(int signalNumber);

private:
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace murmelo
