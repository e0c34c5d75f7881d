#pragma once

#include "Platform/SingleInstance.h"

#include <QStringList>

namespace murmelo {

class FakeSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    using SingleInstance::SingleInstance;

    bool isAnotherInstanceRunning() override { return otherRunning; }
    bool claim() override
    {
        claimed = !otherRunning;
        return claimed;
    }
    bool sendToRunningInstance(const QString &message) override
    {
        sent.append(message);
        return otherRunning;
    }
    void receive(const QString &message) { Q_EMIT messageReceived(message); }

    bool otherRunning = false;
    bool claimed = false;
    QStringList sent;
};

} // namespace murmelo
