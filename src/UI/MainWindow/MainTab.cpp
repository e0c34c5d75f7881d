#include "UI/MainWindow/MainTab.h"

namespace murmelo::MainTabs {

QString title(MainTab tab)
{
    switch (tab) {
    case MainTab::history:
        return QStringLiteral("History");
    case MainTab::meetings:
        return QStringLiteral("Meetings");
    case MainTab::transcribe:
        return QStringLiteral("Transcribe File");
    case MainTab::dictionary:
        return QStringLiteral("Dictionary");
    case MainTab::rules:
        return QStringLiteral("Rewrite");
    case MainTab::stats:
        return QStringLiteral("Stats");
    }
    return {};
}

QString icon(MainTab tab)
{
    switch (tab) {
    case MainTab::history:
        return QStringLiteral("clock.arrow.circlepath");
    case MainTab::meetings:
        return QStringLiteral("person.2.wave.2");
    case MainTab::transcribe:
        return QStringLiteral("doc");
    case MainTab::dictionary:
        return QStringLiteral("character.book.closed");
    case MainTab::rules:
        return QStringLiteral("sparkles");
    case MainTab::stats:
        return QStringLiteral("chart.bar");
    }
    return {};
}

} // namespace murmelo::MainTabs
