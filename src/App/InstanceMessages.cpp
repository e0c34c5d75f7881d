#include "App/InstanceMessages.h"

#include "App/MurmeloURLRoute.h"

namespace murmelo::InstanceMessages {

namespace {

bool isLink(const QString &text)
{
    return text.startsWith(MurmeloURLRoutes::scheme + QLatin1Char(':'), Qt::CaseInsensitive);
}

bool fitsOneLine(const QString &text)
{
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))
        && text.toUtf8().size() <= maxMessageBytes;
}

} // namespace

QStringList fromArguments(const QStringList &arguments)
{
    QStringList messages;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (isLink(arguments.at(i)) && fitsOneLine(arguments.at(i)))
            messages.append(arguments.at(i));
    }
    if (messages.isEmpty())
        messages.append(reopen);
    return messages;
}

bool isAcceptable(const QString &message)
{
    return fitsOneLine(message) && (message == reopen || isLink(message));
}

} // namespace murmelo::InstanceMessages
