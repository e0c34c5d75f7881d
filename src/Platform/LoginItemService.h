#pragma once

#include <QString>

namespace murmelo {

// The operating system's record of programs started at login, for this application.
// The calls block on the file system; callers run them off the GUI thread.
class LoginItemService {
public:
    enum class Status { enabled, requiresApproval, notFound, notRegistered, unknown };

    virtual ~LoginItemService() = default;

    virtual Status status() const = 0;
    // Empty on success, else the reason.
    virtual QString registerItem() = 0;
    virtual QString unregisterItem() = 0;
    // Shows the place where the user manages login items; false when nothing could open it.
    virtual bool openLoginItemsSettings() = 0;
    // Whether the program runs from the system's applications folder.
    virtual bool isInstalledInApplicationsFolder() const = 0;
};

} // namespace murmelo
