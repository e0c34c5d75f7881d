#include "Support/WebDestination.h"

#include <array>
#include <string_view>
#include <vector>

namespace murmelo {

namespace {

struct TitleKey {
    std::string_view key;
    std::string_view name;
};

struct TitleGroup {
    DestinationSubcategory subcategory;
    std::vector<TitleKey> keys;
};

using S = DestinationSubcategory;

// Earlier groups win over later ones when a title holds keys of several groups.
const std::array<TitleGroup, 5> &titleGroups()
{
    static const std::array<TitleGroup, 5> groups {{
        {S::browserEmail,
            {
                {"gmail", "Gmail"},
                {"google mail", "Gmail"},
                {"outlook.com", "Outlook Web"},
                {"outlook.live", "Outlook Web"},
                {"proton mail", "Proton Mail"},
                {"protonmail", "Proton Mail"},
                {"yahoo mail", "Yahoo Mail"},
                {"icloud mail", "iCloud Mail"},
                {"fastmail", "Fastmail"},
                {"hey.com", "HEY"},
                {"zoho mail", "Zoho Mail"},
                {"tutanota", "Tutanota"},
                {"mail.google", "Gmail"},
                {"inbox -", "Browser Email"},
            }},
        {S::browserDocs,
            {
                {"google docs", "Google Docs"},
                {"google sheets", "Google Sheets"},
                {"google slides", "Google Slides"},
                {"docs.google", "Google Docs"},
                {"sheets.google", "Google Sheets"},
                {"slides.google", "Google Slides"},
                {"office.com", "Microsoft 365"},
                {"onedrive", "OneDrive"},
                {"sharepoint", "SharePoint"},
                {"dropbox paper", "Dropbox Paper"},
                {"notion.so", "Notion"},
                {"coda.io", "Coda"},
                {"airtable.com", "Airtable"},
                {"quip.com", "Quip"},
            }},
        {S::browserChat,
            {
                {"slack.com", "Slack Web"},
                {"discord.com", "Discord Web"},
                {"teams.microsoft", "Teams Web"},
                {"web.whatsapp", "WhatsApp Web"},
                {"web.telegram", "Telegram Web"},
                {"messenger.com", "Messenger"},
                {"messages.google", "Google Messages"},
            }},
        {S::browserCode,
            {
                {"github.com", "GitHub"},
                {"gitlab.com", "GitLab"},
                {"bitbucket.org", "Bitbucket"},
                {"codepen.io", "CodePen"},
                {"codesandbox.io", "CodeSandbox"},
                {"replit.com", "Replit"},
                {"stackblitz.com", "StackBlitz"},
                {"jsfiddle.net", "JSFiddle"},
            }},
        {S::browserSocial,
            {
                {"twitter.com", "Twitter/X"},
                {"x.com", "Twitter/X"},
                {"facebook.com", "Facebook"},
                {"linkedin.com", "LinkedIn"},
                {"reddit.com", "Reddit"},
                {"instagram.com", "Instagram"},
            }},
    }};
    return groups;
}

} // namespace

std::optional<WebDestination> WebDestination::forWindowTitle(const QString &windowTitle)
{
    const QString title = windowTitle.toLower();
    for (const TitleGroup &group : titleGroups()) {
        for (const TitleKey &entry : group.keys) {
            if (title.contains(QLatin1String(entry.key.data(), qsizetype(entry.key.size()))))
                return WebDestination {
                    QString::fromUtf8(entry.name.data(), qsizetype(entry.name.size())), group.subcategory};
        }
    }
    return std::nullopt;
}

} // namespace murmelo
