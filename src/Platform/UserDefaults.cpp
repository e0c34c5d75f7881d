#include "Platform/UserDefaults.h"

namespace murmelo {

QString UserDefaults::storeIdentity() const
{
    return QStringLiteral("handle:0x") + QString::number(quintptr(this), 16);
}

bool UserDefaults::isSafeSuiteName(const QString &name)
{
    if (name.isEmpty() || name.size() > 200 || name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.')
            || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace murmelo
