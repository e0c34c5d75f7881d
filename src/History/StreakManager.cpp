#include "History/StreakManager.h"

#include "Platform/UserDefaults.h"
#include "Settings/SettingsManager.h"
#include "Support/Async/Clock.h"

#include <cmath>

namespace murmelo {

namespace {

qint64 storedInteger(const UserDefaults &defaults, const QString &key)
{
    if (const auto value = defaults.integerValue(key))
        return *value;
    if (const auto value = defaults.doubleValue(key); value && std::isfinite(*value))
        return qint64(*value);
    return 0;
}

std::optional<double> storedSeconds(const UserDefaults &defaults, const QString &key)
{
    if (const auto value = defaults.doubleValue(key))
        return *value;
    if (const auto value = defaults.integerValue(key))
        return double(*value);
    return std::nullopt;
}

} // namespace

StreakManager::Environment StreakManager::Environment::standard()
{
    Environment environment;
    environment.defaults = SettingsManager::sharedDefaults();
    environment.clock = &Clock::system();
    environment.systemTimeZone = [] { return QTimeZone::systemTimeZone(); };
    return environment;
}

StreakManager::StreakManager(Environment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    loadState();
    configureStreakTimeZone();
    refreshStreakStatus();
}

StreakManager &StreakManager::shared()
{
    static StreakManager *instance = new StreakManager(Environment::standard());
    return *instance;
}

void StreakManager::loadState()
{
    const UserDefaults &defaults = *m_environment.defaults;
    m_currentStreak = int(storedInteger(defaults, Keys::currentStreak));
    m_longestStreak = int(storedInteger(defaults, Keys::longestStreak));
    m_streakFrozen = defaults.boolValue(Keys::streakFrozen).value_or(false);
    if (const auto seconds = storedSeconds(defaults, Keys::lastActiveDate);
        seconds && std::isfinite(*seconds))
        m_lastActiveDate = QDateTime::fromMSecsSinceEpoch(qint64(std::llround(*seconds * 1000.0)), Qt::UTC);
}

void StreakManager::configureStreakTimeZone()
{
    const auto stored = m_environment.defaults->stringValue(Keys::streakTimeZoneID);
    if (stored && QTimeZone::isTimeZoneIdAvailable(stored->toUtf8())) {
        m_timeZone = QTimeZone(stored->toUtf8());
        return;
    }
    m_timeZone = m_environment.systemTimeZone();
    m_environment.defaults->setString(Keys::streakTimeZoneID, QString::fromUtf8(m_timeZone.id()));
}

void StreakManager::ensureStreakTimeZoneStored()
{
    if (m_environment.defaults->contains(Keys::streakTimeZoneID))
        return;
    configureStreakTimeZone();
}

QDate StreakManager::dayOf(const QDateTime &moment) const
{
    return moment.toTimeZone(m_timeZone).date();
}

QDateTime StreakManager::startOfToday() const
{
    return dayOf(m_environment.clock->now()).startOfDay(m_timeZone).toUTC();
}

void StreakManager::refreshStreakStatus()
{
    if (!m_lastActiveDate)
        return;
    const qint64 days = dayOf(*m_lastActiveDate).daysTo(dayOf(m_environment.clock->now()));
    if (days == 1) {
        m_streakFrozen = false;
    } else if (days == 2) {
        m_streakFrozen = true;
    } else if (days > 2) {
        m_currentStreak = 0;
        m_streakFrozen = false;
        saveState();
    }
}

void StreakManager::recordActivity()
{
    ensureStreakTimeZoneStored();
    const QDateTime today = startOfToday();
    if (!m_lastActiveDate) {
        m_currentStreak = 1;
        m_longestStreak = std::max(m_longestStreak.value(), 1);
        setLastActiveDate(today);
        m_streakFrozen = false;
        saveState();
        return;
    }
    const qint64 days = dayOf(*m_lastActiveDate).daysTo(dayOf(today));
    if (days == 0)
        return;
    if (days == 1 || (days == 2 && m_streakFrozen.value())) {
        m_currentStreak = m_currentStreak.value() + 1;
        m_longestStreak = std::max(m_longestStreak.value(), m_currentStreak.value());
        m_streakFrozen = false;
    } else {
        // Also a day before the last active one: the clock was set back.
        m_currentStreak = 1;
    }
    setLastActiveDate(today);
    saveState();
    if (const auto milestone = reachedMilestone())
        Q_EMIT streakMilestoneReached(*milestone);
}

std::optional<int> StreakManager::reachedMilestone() const
{
    for (int milestone : milestones) {
        if (milestone == m_currentStreak.value())
            return milestone;
    }
    return std::nullopt;
}

bool StreakManager::isActiveToday() const
{
    return m_lastActiveDate && dayOf(*m_lastActiveDate) == dayOf(m_environment.clock->now());
}

void StreakManager::resetStreak()
{
    m_currentStreak = 0;
    m_longestStreak = 0;
    setLastActiveDate(std::nullopt);
    m_streakFrozen = false;
    saveState();
}

void StreakManager::saveState()
{
    UserDefaults &defaults = *m_environment.defaults;
    defaults.setInteger(Keys::currentStreak, m_currentStreak.value());
    defaults.setInteger(Keys::longestStreak, m_longestStreak.value());
    defaults.setBool(Keys::streakFrozen, m_streakFrozen.value());
    if (m_lastActiveDate)
        defaults.setDouble(Keys::lastActiveDate, double(m_lastActiveDate->toMSecsSinceEpoch()) / 1000.0);
    else
        defaults.remove(Keys::lastActiveDate);
}

void StreakManager::setLastActiveDate(const std::optional<QDateTime> &date)
{
    if (m_lastActiveDate == date)
        return;
    m_lastActiveDate = date;
    Q_EMIT lastActiveDateChanged();
}

} // namespace murmelo
