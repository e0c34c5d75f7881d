#pragma once

#include "Platform/LoginItemService.h"

#include <QMutex>

namespace murmelo {

// A login-item record in memory. `registerResult` decides what a registration does:
// the status it leaves and the error it gives. Safe to call from any thread.
class FakeLoginItemService final : public LoginItemService {
public:
    Status status() const override
    {
        QMutexLocker lock(&m_mutex);
        ++statusReads;
        return current;
    }
    QString registerItem() override
    {
        QMutexLocker lock(&m_mutex);
        ++registrations;
        current = statusAfterRegister;
        return registerError;
    }
    QString unregisterItem() override
    {
        QMutexLocker lock(&m_mutex);
        ++unregistrations;
        current = statusAfterUnregister;
        return unregisterError;
    }
    bool openLoginItemsSettings() override
    {
        ++opened;
        return true;
    }
    bool isInstalledInApplicationsFolder() const override { return installed; }

    void setStatus(Status status)
    {
        QMutexLocker lock(&m_mutex);
        current = status;
    }

    Status current = Status::notRegistered;
    Status statusAfterRegister = Status::enabled;
    Status statusAfterUnregister = Status::notRegistered;
    QString registerError;
    QString unregisterError;
    bool installed = false;
    mutable int statusReads = 0;
    int registrations = 0;
    int unregistrations = 0;
    int opened = 0;

private:
    mutable QMutex m_mutex;
};

} // namespace murmelo
