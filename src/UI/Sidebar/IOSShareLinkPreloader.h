#pragma once

#include <QObject>

namespace murmelo {

// Fetches and caches the user's personalised phone-app share link. The account
// backend's share-link route is not in this build; start() marks the preloader as
// running so that the refresh begins once that route exists.
class IOSShareLinkPreloader : public QObject {
    Q_OBJECT
public:
    static IOSShareLinkPreloader &shared();
    static void start() { shared().begin(); }

    bool isStarted() const { return m_started; }

private:
    IOSShareLinkPreloader() = default;
    void begin();

    bool m_started = false;
};

} // namespace murmelo
