#pragma once

#include <QObject>

namespace murmelo {

// The process-wide account manager; sign-in arrives with the account subsystem.
class AuthManager : public QObject {
    Q_OBJECT
public:
    static AuthManager &shared();

private:
    AuthManager() = default;
};

} // namespace murmelo
