#include "Support/AppRuleTable.h"

#include "Support/DestinationClassifier.h"

#include <vector>

namespace murmelo {

namespace {

using C = DestinationCategory;
using S = DestinationSubcategory;
using M = AppRule::MatchMode;

struct Entry {
    const char *telemetryName;
    std::vector<const char *> keywords;
};

struct Group {
    C category;
    S subcategory;
    M mode;
    std::vector<Entry> entries;
};

// Keywords are written as people write the names; they are normalised when the
// table is built. Besides the names, some entries carry the desktop-entry ids or
// WM_CLASS values under which the same application runs on Linux ("code-oss",
// "jetbrains-idea", "jetbrains-studio", "bcompare"), where its names alone would
// not match. The single-word keys "terminal", "mail" and "notes" must equal a
// name exactly, because as substrings they would catch far too much.
std::vector<Group> groups()
{
    return {
        {C::codeEditor, S::ide, M::contains,
            {
                {"Visual Studio Code",
                    {"visual studio code", "vs code", "vscode", "code - insiders", "vscodium", "code helper",
                        "code-oss", "codium"}},
                {"Cursor", {"cursor", "cursor editor"}},
                {"Xcode", {"xcode"}},
                {"Android Studio", {"android studio", "jetbrains-studio"}},
                {"Eclipse", {"eclipse", "eclipse ide"}},
                {"NetBeans", {"netbeans"}},
                {"Qt Creator", {"qt creator"}},
                {"JetBrains Fleet", {"jetbrains fleet", "fleet editor", "fleet"}},
            }},
        {C::codeEditor, S::jetbrains, M::contains,
            {
                {"IntelliJ IDEA",
                    {"intellij idea", "intellij", "idea ce", "idea ultimate", "jetbrains-idea"}},
                {"PyCharm", {"pycharm"}},
                {"WebStorm", {"webstorm"}},
                {"CLion", {"clion"}},
                {"GoLand", {"goland"}},
                {"PhpStorm", {"phpstorm"}},
                {"RubyMine", {"rubymine"}},
                {"Rider", {"rider"}},
                {"DataGrip", {"datagrip"}},
            }},
        {C::codeEditor, S::editor, M::contains,
            {
                {"Zed", {"zed", "zed editor"}},
                {"Nova", {"nova (panic)", "nova"}},
                {"Sublime Text", {"sublime text", "sublime"}},
                {"BBEdit", {"bbedit"}},
                {"TextMate", {"textmate"}},
                {"Atom", {"atom"}},
                {"CodeEdit", {"codeedit"}},
                {"Emacs", {"emacs", "aquamacs"}},
                {"Vim (GUI)", {"macvim", "gvim", "neovide"}},
            }},
        {C::productivity, S::terminal, M::equals,
            {{"Apple Terminal", {"terminal"}}, {"foot", {"foot", "footclient"}}}},
        {C::productivity, S::terminal, M::contains,
            {
                {"iTerm2", {"iterm2", "iterm"}},
                {"Warp", {"warp"}},
                {"Alacritty", {"alacritty"}},
                {"WezTerm", {"wezterm"}},
                {"Kitty", {"kitty"}},
                {"Hyper", {"hyper"}},
                {"Tabby", {"tabby"}},
                {"Ghostty", {"ghostty"}},
                {"Termius", {"termius"}},
                {"SecureCRT", {"securecrt"}},
                // Linux terminals, by name, desktop-entry id or WM_CLASS.
                {"GNOME Terminal", {"gnome-terminal", "gnome terminal"}},
                {"Konsole", {"konsole"}},
                {"Xfce Terminal", {"xfce4-terminal"}},
                {"Tilix", {"tilix"}},
                {"Terminator", {"terminator"}},
                {"MATE Terminal", {"mate-terminal"}},
                {"LXTerminal", {"lxterminal"}},
                {"XTerm", {"xterm", "uxterm"}},
                {"rxvt-unicode", {"urxvt", "rxvt"}},
            }},
        {C::browser, S::webkit, M::contains,
            {
                {"Safari Technology Preview", {"safari technology preview"}},
                {"Safari", {"safari"}},
                {"Orion", {"orion"}},
            }},
        {C::browser, S::chromium, M::contains,
            {
                {"Google Chrome Canary", {"chrome canary"}},
                {"Google Chrome", {"google chrome", "chrome"}},
                {"Chromium", {"chromium"}},
                {"Microsoft Edge", {"microsoft edge", "edge"}},
                {"Brave", {"brave", "brave browser"}},
                {"Arc", {"arc browser", "arc", "the browser company"}},
                {"Opera GX", {"opera gx"}},
                {"Opera", {"opera"}},
                {"Vivaldi", {"vivaldi"}},
                {"DuckDuckGo Browser", {"duckduckgo", "ddg browser"}},
                {"Sidekick", {"sidekick browser", "sidekick"}},
                {"SigmaOS", {"sigmaos"}},
                {"Wavebox", {"wavebox"}},
                {"Ghost Browser", {"ghost browser"}},
            }},
        {C::browser, S::gecko, M::contains,
            {
                {"Firefox Developer Edition", {"firefox developer edition", "firefox dev edition"}},
                {"Firefox Nightly", {"firefox nightly"}},
                {"Firefox", {"firefox"}},
                {"Waterfox", {"waterfox"}},
                {"LibreWolf", {"librewolf"}},
                {"Zen Browser", {"zen browser", "zenbrowser"}},
                {"Mullvad Browser", {"mullvad browser", "mullvad"}},
            }},
        {C::communication, S::chat, M::contains,
            {
                {"Slack", {"slack"}},
                {"Discord", {"discord"}},
                {"Microsoft Teams", {"microsoft teams", "teams"}},
                {"Telegram", {"telegram"}},
                {"WhatsApp", {"whatsapp", "whatsapp desktop"}},
                {"Signal", {"signal"}},
                {"Messages", {"messages", "imessage"}},
                {"Skype", {"skype"}},
                {"Mattermost", {"mattermost"}},
                {"Zulip", {"zulip"}},
                {"Element", {"element", "element desktop", "riot"}},
                {"WeChat", {"wechat"}},
                {"LINE", {"line"}},
                {"QQ", {"qq"}},
            }},
        {C::communication, S::videoMeeting, M::contains,
            {
                {"Zoom", {"zoom", "zoom workplace", "zoom.us"}},
                {"Webex", {"webex", "cisco webex"}},
            }},
        {C::communication, S::emailClient, M::equals, {{"Apple Mail", {"mail"}}}},
        {C::communication, S::emailClient, M::contains,
            {
                {"Outlook", {"outlook", "microsoft outlook", "new outlook"}},
                {"Thunderbird", {"thunderbird"}},
                {"Mimestream", {"mimestream"}},
                {"Spark", {"spark mail", "spark"}},
                {"Airmail", {"airmail"}},
                {"Canary Mail", {"canary mail", "canary"}},
                {"Superhuman", {"superhuman"}},
                {"HEY", {"hey email", "hey"}},
                {"Postbox", {"postbox"}},
                {"Polymail", {"polymail"}},
                {"Edison Mail", {"edison mail", "edison"}},
                {"Spike", {"spike"}},
            }},
        {C::productivity, S::notes, M::contains,
            {
                {"Notion", {"notion", "notion calendar", "cron calendar", "cron"}},
                {"Obsidian", {"obsidian"}},
                {"Evernote", {"evernote"}},
                {"Bear", {"bear"}},
                {"Craft", {"craft"}},
                {"Agenda", {"agenda"}},
                {"NotePlan", {"noteplan"}},
                {"OneNote", {"onenote", "microsoft onenote"}},
                {"Simplenote", {"simplenote"}},
            }},
        {C::productivity, S::notes, M::equals, {{"Apple Notes", {"notes"}}}},
        {C::productivity, S::tasks, M::contains,
            {
                {"Reminders", {"reminders"}},
                {"Things", {"things"}},
                {"OmniFocus", {"omnifocus"}},
                {"Todoist", {"todoist"}},
                {"TickTick", {"ticktick"}},
            }},
        {C::productivity, S::pm, M::contains,
            {
                {"Asana", {"asana"}},
                {"Trello", {"trello"}},
                {"Jira", {"jira"}},
                {"Linear", {"linear"}},
                {"ClickUp", {"clickup"}},
                {"Basecamp", {"basecamp"}},
                {"Monday", {"monday", "monday.com"}},
            }},
        {C::productivity, S::databases, M::contains, {{"Airtable", {"airtable"}}}},
        {C::productivity, S::documents, M::contains,
            {
                {"Pages", {"pages"}},
                {"Microsoft Word", {"microsoft word", "word"}},
            }},
        {C::productivity, S::writing, M::contains,
            {
                {"Ulysses", {"ulysses"}},
                {"iA Writer", {"ia writer", "i a writer"}},
                {"Scrivener", {"scrivener"}},
            }},
        {C::productivity, S::markdown, M::contains,
            {
                {"Typora", {"typora"}},
                {"MarkText", {"marktext"}},
            }},
        {C::productivity, S::spreadsheets, M::contains,
            {
                {"Numbers", {"numbers"}},
                {"Microsoft Excel", {"microsoft excel", "excel"}},
            }},
        {C::productivity, S::presentations, M::contains,
            {
                {"Keynote", {"keynote"}},
                {"Microsoft PowerPoint", {"powerpoint", "microsoft powerpoint"}},
            }},
        {C::productivity, S::knowledge, M::contains,
            {
                {"Coda", {"coda"}},
                {"Quip", {"quip"}},
                {"Roam Research", {"roam research", "roam"}},
                {"Logseq", {"logseq"}},
            }},
        {C::productivity, S::design, M::contains,
            {
                {"Figma", {"figma"}},
                {"Sketch", {"sketch"}},
                {"Adobe Photoshop", {"adobe photoshop", "photoshop"}},
                {"Adobe Illustrator", {"adobe illustrator", "illustrator"}},
                {"Adobe InDesign", {"adobe indesign", "indesign"}},
                {"Adobe XD", {"adobe xd", "xd"}},
                {"Affinity Designer", {"affinity designer"}},
                {"Affinity Photo", {"affinity photo"}},
                {"Affinity Publisher", {"affinity publisher"}},
                {"Canva", {"canva"}},
                {"Framer", {"framer"}},
                {"Zeplin", {"zeplin"}},
                {"Balsamiq", {"balsamiq", "mockups"}},
                {"OmniGraffle", {"omnigraffle"}},
            }},
        {C::productivity, S::apiClient, M::contains,
            {
                {"Postman", {"postman"}},
                {"Insomnia", {"insomnia"}},
                {"Paw", {"paw"}},
                {"HTTPie", {"httpie", "httpie desktop"}},
            }},
        {C::productivity, S::containers, M::contains, {{"Docker Desktop", {"docker desktop", "docker"}}}},
        {C::productivity, S::simulator, M::contains, {{"iOS Simulator", {"ios simulator", "simulator"}}}},
        {C::productivity, S::profiling, M::contains, {{"Instruments", {"instruments", "xcode instruments"}}}},
        {C::productivity, S::networkDebug, M::contains,
            {
                {"Charles", {"charles", "charles proxy"}},
                {"Proxyman", {"proxyman"}},
                {"Wireshark", {"wireshark"}},
            }},
        {C::productivity, S::vcsGui, M::contains,
            {
                {"GitHub Desktop", {"github desktop"}},
                {"Sourcetree", {"sourcetree"}},
                {"Tower", {"tower"}},
                {"GitKraken", {"gitkraken"}},
            }},
        {C::productivity, S::diffTool, M::contains,
            {
                {"Fork", {"fork"}},
                {"Kaleidoscope", {"kaleidoscope"}},
                {"Beyond Compare", {"beyond compare", "bcompare"}},
                {"DiffMerge", {"diffmerge"}},
            }},
        {C::productivity, S::database, M::contains,
            {
                {"TablePlus", {"tableplus"}},
                {"DBeaver", {"dbeaver"}},
                {"Sequel Ace", {"sequel ace"}},
                {"Sequel Pro", {"sequel pro"}},
                {"Postico", {"postico"}},
                {"Beekeeper Studio", {"beekeeper studio"}},
                {"MongoDB Compass", {"mongodb compass", "compass"}},
                {"Redis Insight", {"redis insight", "redisinsight"}},
                {"Azure Data Studio", {"azure data studio"}},
            }},
        {C::productivity, S::fileTransfer, M::contains,
            {
                {"Transmit", {"transmit"}},
                {"Cyberduck", {"cyberduck"}},
                {"ForkLift", {"forklift"}},
                {"FileZilla", {"filezilla"}},
            }},
    };
}

QList<AppRule> buildRules()
{
    QList<AppRule> rules;
    for (const Group &group : groups()) {
        for (const Entry &entry : group.entries) {
            QStringList keywords;
            for (const char *keyword : entry.keywords)
                keywords.append(DestinationClassifier::normalizedName(QString::fromUtf8(keyword)));
            rules.append(AppRule(group.category, group.subcategory, QString::fromUtf8(entry.telemetryName),
                keywords, group.mode));
        }
    }
    rules.append(AppRule(C::other, S::unknown, QStringLiteral("Unknown"), {}, M::acceptAll));
    return rules;
}

} // namespace

const QList<AppRule> &AppRuleTable::rules()
{
    static const QList<AppRule> table = buildRules();
    return table;
}

} // namespace murmelo
