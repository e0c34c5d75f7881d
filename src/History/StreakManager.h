#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QProperty>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

class Clock;
class UserDefaults;

// Counts the days in a row on which the user dictated. Days are counted in a time
// zone fixed the first time the manager runs (stored under "streak.timezone"), so
// travelling does not move the day boundaries. Lives on the GUI thread.
class StreakManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        int currentStreak READ currentStreak NOTIFY currentStreakChanged BINDABLE bindableCurrentStreak)
    Q_PROPERTY(
        int longestStreak READ longestStreak NOTIFY longestStreakChanged BINDABLE bindableLongestStreak)
    Q_PROPERTY(bool streakFrozen READ streakFrozen NOTIFY streakFrozenChanged BINDABLE bindableStreakFrozen)

public:
    struct Keys {
        static inline const QString currentStreak = QStringLiteral("streak.current");
        static inline const QString longestStreak = QStringLiteral("streak.longest");
        static inline const QString lastActiveDate = QStringLiteral("streak.lastActiveDate");
        static inline const QString streakFrozen = QStringLiteral("streak.frozen");
        static inline const QString streakTimeZoneID = QStringLiteral("streak.timezone");
    };
    static inline const QList<int> milestones {7, 14, 30, 60, 100, 365};
    static inline const QString milestoneNotification = QStringLiteral("streakMilestoneReached");

    struct Environment {
        std::shared_ptr<UserDefaults> defaults;
        const Clock *clock = nullptr;
        // The system's current time zone, looked up at each use.
        std::function<QTimeZone()> systemTimeZone;

        static Environment standard();
    };

    // Loads the stored state, fixes the streak time zone and checks the streak status.
    explicit StreakManager(Environment environment, QObject *parent = nullptr);
    static StreakManager &shared();

    int currentStreak() const { return m_currentStreak.value(); }
    QBindable<int> bindableCurrentStreak() { return &m_currentStreak; }
    int longestStreak() const { return m_longestStreak.value(); }
    QBindable<int> bindableLongestStreak() { return &m_longestStreak; }
    bool streakFrozen() const { return m_streakFrozen.value(); }
    QBindable<bool> bindableStreakFrozen() { return &m_streakFrozen; }
    std::optional<QDateTime> lastActiveDate() const { return m_lastActiveDate; }
    QTimeZone streakTimeZone() const { return m_timeZone; }

    void recordActivity();
    std::optional<int> reachedMilestone() const;
    bool isActiveToday() const;
    void resetStreak();

Q_SIGNALS:
    void currentStreakChanged();
    void longestStreakChanged();
    void streakFrozenChanged();
    void lastActiveDateChanged();
    // "streakMilestoneReached": the streak has just reached `milestone` days.
    void streakMilestoneReached(int milestone);

private:
    void loadState();
    void configureStreakTimeZone();
    void ensureStreakTimeZoneStored();
    void refreshStreakStatus();
    void saveState();
    void setLastActiveDate(const std::optional<QDateTime> &date);
    QDate dayOf(const QDateTime &moment) const;
    QDateTime startOfToday() const;

    Environment m_environment;
    QTimeZone m_timeZone;
    std::optional<QDateTime> m_lastActiveDate;
    Q_OBJECT_BINDABLE_PROPERTY(StreakManager, int, m_currentStreak, &StreakManager::currentStreakChanged)
    Q_OBJECT_BINDABLE_PROPERTY(StreakManager, int, m_longestStreak, &StreakManager::longestStreakChanged)
    Q_OBJECT_BINDABLE_PROPERTY(StreakManager, bool, m_streakFrozen, &StreakManager::streakFrozenChanged)
};

} // namespace murmelo
