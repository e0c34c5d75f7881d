#pragma once

#include "Platform/SingleInstance.h"

#include <QStringList>

namespace murmelo {

class FakeSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    using SingleInstance::SingleInstance;

    bool isAnotherInstanceRunning() override { return otherRunning; }
    tl::expected<void, SingleInstanceError> claim() override
    {
        claimed = !otherRunning;
        if (!claimed)
            return tl::unexpected(SingleInstanceError {SingleInstanceError::Kind::heldByAnotherInstance,
                QStringLiteral("another instance is running"), QString(), std::nullopt});
        return {};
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
