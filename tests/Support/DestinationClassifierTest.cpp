#include "Support/DestinationClassifier.h"
#include "Support/ActiveAppDetector.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

using C = DestinationCategory;
using S = DestinationSubcategory;
using St = ActiveAppDetectionStatus;
using Src = ActiveAppDetectionSource;

std::optional<QString> text(const char *value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

struct ClassificationCase {
    const char *label;
    const char *bundleIdentifier;
    const char *appName;
    const char *windowTitle;
    C category;
    S subcategory;
    const char *telemetryName;
    const char *displayName;
    St status;
    Src source;
};

class DestinationClassificationTest : public ::testing::TestWithParam<ClassificationCase> { };

TEST_P(DestinationClassificationTest, ClassifiesFromText)
{
    const ClassificationCase &c = GetParam();
    const ActiveAppInfo info = ActiveAppDetector::classifyDestination(
        text(c.bundleIdentifier), text(c.appName), text(c.windowTitle));
    EXPECT_EQ(enumToString(info.category), enumToString(c.category)) << c.label;
    ASSERT_TRUE(info.subcategory) << c.label;
    EXPECT_EQ(enumToString(*info.subcategory), enumToString(c.subcategory)) << c.label;
    EXPECT_EQ(info.telemetryName, QString::fromUtf8(c.telemetryName)) << c.label;
    EXPECT_EQ(info.appDisplayName, QString::fromUtf8(c.displayName)) << c.label;
    EXPECT_EQ(enumToString(info.detectionStatus), enumToString(c.status)) << c.label;
    EXPECT_EQ(enumToString(info.detectionSource), enumToString(c.source)) << c.label;
    // Identifier and title pass through untouched; no process is involved.
    EXPECT_EQ(info.bundleIdentifier, text(c.bundleIdentifier)) << c.label;
    EXPECT_EQ(info.windowTitle, text(c.windowTitle)) << c.label;
    EXPECT_FALSE(info.processIdentifier) << c.label;
}

constexpr auto ok = St::confirmed;
constexpr auto only = Src::workspaceOnly;
constexpr auto window = Src::workspacePlusAXPlusWindow;

INSTANTIATE_TEST_SUITE_P(Cases, DestinationClassificationTest,
    ::testing::Values(ClassificationCase {"nothing known", nullptr, nullptr, nullptr, C::other, S::unknown,
                          "Unknown", "Unknown", St::unresolved, only},
        ClassificationCase {"name", nullptr, "Visual Studio Code", nullptr, C::codeEditor, S::ide,
            "Visual Studio Code", "Visual Studio Code", ok, only},
        ClassificationCase {"identifier alone", "com.microsoft.VSCode", nullptr, nullptr, C::codeEditor,
            S::ide, "Visual Studio Code", "Unknown", ok, only},
        ClassificationCase {"insiders", "com.microsoft.VSCodeInsiders", "Code - Insiders", nullptr,
            C::codeEditor, S::ide, "Visual Studio Code", "Code - Insiders", ok, only},
        ClassificationCase {"spaces removed", nullptr, "V.S. Code", nullptr, C::codeEditor, S::ide,
            "Visual Studio Code", "V.S. Code", ok, only},
        ClassificationCase {"xcode is not vs code", nullptr, "Xcode", nullptr, C::codeEditor, S::ide, "Xcode",
            "Xcode", ok, only},
        ClassificationCase {"codeedit is not vs code", nullptr, "CodeEdit", nullptr, C::codeEditor, S::editor,
            "CodeEdit", "CodeEdit", ok, only},
        ClassificationCase {"nova", nullptr, "Nova (Panic)", nullptr, C::codeEditor, S::editor, "Nova",
            "Nova (Panic)", ok, only},
        ClassificationCase {"equals terminal", nullptr, "Terminal", nullptr, C::productivity, S::terminal,
            "Apple Terminal", "Terminal", ok, only},
        ClassificationCase {"terminal is only equal", nullptr, "Terminal Helper", nullptr, C::other,
            S::unknown, "Unknown", "Terminal Helper", ok, only},
        ClassificationCase {"equals mail", nullptr, "Mail", nullptr, C::communication, S::emailClient,
            "Apple Mail", "Mail", ok, only},
        ClassificationCase {"equals notes after contains notes", nullptr, "Notes", nullptr, C::productivity,
            S::notes, "Apple Notes", "Notes", ok, only},
        ClassificationCase {"no rule", "com.apple.finder", "Finder", nullptr, C::other, S::unknown, "Unknown",
            "Finder", ok, only},
        ClassificationCase {"research contains arc", nullptr, "Roam Research", nullptr, C::browser,
            S::chromium, "Arc", "Roam Research", ok, only},
        ClassificationCase {"1password contains word", nullptr, "1Password", nullptr, C::productivity,
            S::documents, "Microsoft Word", "1Password", ok, only},
        ClassificationCase {"forklift contains fork", nullptr, "ForkLift", nullptr, C::productivity,
            S::diffTool, "Fork", "ForkLift", ok, only},
        ClassificationCase {"knowledge contains edge", nullptr, "Knowledge Base", nullptr, C::browser,
            S::chromium, "Microsoft Edge", "Knowledge Base", ok, only},
        ClassificationCase {"words in any order", nullptr, "Company The Browser", nullptr, C::browser,
            S::chromium, "Arc", "Company The Browser", ok, only},
        ClassificationCase {"zoom.us", nullptr, " zoom.us ", nullptr, C::communication, S::videoMeeting,
            "Zoom", "zoom.us", ok, only},
        ClassificationCase {"diacritics and case folded", nullptr, "THÜNDERBIRD", nullptr, C::communication,
            S::emailClient, "Thunderbird", "THÜNDERBIRD", ok, only},
        ClassificationCase {"browser with web title", "com.apple.Safari", "Safari", "github.com/org/repo",
            C::browser, S::browserCode, "GitHub", "Safari", ok, window},
        ClassificationCase {"browser with other title", "com.apple.Safari", "Safari", "GitHub", C::browser,
            S::webkit, "Safari", "Safari", ok, window},
        ClassificationCase {"browser without title", "com.apple.Safari", "Safari", nullptr, C::browser,
            S::webkit, "Safari", "Safari", ok, only},
        ClassificationCase {"browser with empty title", nullptr, "Firefox", "", C::browser, S::gecko,
            "Firefox", "Firefox", ok, window},
        ClassificationCase {"longer names first", nullptr, "Firefox Nightly", nullptr, C::browser, S::gecko,
            "Firefox Nightly", "Firefox Nightly", ok, only},
        ClassificationCase {"title ignored outside browsers", nullptr, "Slack", "gmail", C::communication,
            S::chat, "Slack", "Slack", ok, window},
        ClassificationCase {
            "punctuation only", nullptr, "!!!", nullptr, C::other, S::unknown, "Unknown", "!!!", ok, only},
        ClassificationCase {"blank name and identifier", "  ", "\t", nullptr, C::other, S::unknown, "Unknown",
            "Unknown", St::unresolved, only},
        // Linux desktop-entry ids and WM_CLASS values of the same applications.
        ClassificationCase {"code-oss", "code-oss", "Code - OSS", nullptr, C::codeEditor, S::ide,
            "Visual Studio Code", "Code - OSS", ok, only},
        ClassificationCase {"codium", "codium", nullptr, nullptr, C::codeEditor, S::ide, "Visual Studio Code",
            "Unknown", ok, only},
        ClassificationCase {"flatpak vs code", "com.visualstudio.code", nullptr, nullptr, C::codeEditor,
            S::ide, "Visual Studio Code", "Unknown", ok, only},
        ClassificationCase {"intellij wm class", "jetbrains-idea", nullptr, nullptr, C::codeEditor,
            S::jetbrains, "IntelliJ IDEA", "Unknown", ok, only},
        ClassificationCase {"android studio wm class", nullptr, "jetbrains-studio", nullptr, C::codeEditor,
            S::ide, "Android Studio", "jetbrains-studio", ok, only},
        ClassificationCase {"firefox esr", "firefox-esr", "Firefox ESR", "Inbox - Gmail", C::browser,
            S::browserEmail, "Gmail", "Firefox ESR", ok, window},
        ClassificationCase {"chromium", "chromium", "Chromium", nullptr, C::browser, S::chromium, "Chromium",
            "Chromium", ok, only},
        ClassificationCase {"google-chrome", "google-chrome", nullptr, nullptr, C::browser, S::chromium,
            "Google Chrome", "Unknown", ok, only},
        ClassificationCase {"slack flatpak", "com.slack.Slack", nullptr, nullptr, C::communication, S::chat,
            "Slack", "Unknown", ok, only},
        ClassificationCase {"thunderbird flatpak", "org.mozilla.Thunderbird", nullptr, nullptr,
            C::communication, S::emailClient, "Thunderbird", "Unknown", ok, only},
        ClassificationCase {"beyond compare", "bcompare", "Beyond Compare", nullptr, C::productivity,
            S::diffTool, "Beyond Compare", "Beyond Compare", ok, only}),
    [](const auto &info) { return std::to_string(info.index); });

TEST(DestinationClassifierTest, NormalizesNames)
{
    const std::pair<std::optional<QString>, QString> cases[] = {
        {QStringLiteral("com.microsoft.VSCode"), QStringLiteral("com microsoft vscode")},
        {QStringLiteral("Nova (Panic)"), QStringLiteral("nova panic")},
        {QStringLiteral(" zoom.us "), QStringLiteral("zoom us")},
        {QStringLiteral("Code - Insiders"), QStringLiteral("code insiders")},
        {QStringLiteral("Café"), QStringLiteral("cafe")},
        {QStringLiteral("CAFE"), QStringLiteral("cafe")},
        {QStringLiteral("微信 WeChat"), QStringLiteral("微信 wechat")},
        {QStringLiteral("...---..."), QString()},
        {QString(), QString()},
        {std::nullopt, QString()},
    };
    for (const auto &[input, expected] : cases)
        EXPECT_EQ(DestinationClassifier::normalizedName(input), expected)
            << input.value_or("<none>").toStdString();
}

TEST(DestinationClassifierTest, CandidateNamesAreDistinctAndNonEmpty)
{
    const QStringList names = DestinationClassifier::candidateNames(QStringLiteral("Slack"),
        QStringLiteral("slack"), QStringLiteral("!!"), QStringLiteral("Slack Helper"));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), (QSet<QString> {"slack", "slack helper"}));
    EXPECT_EQ(names.size(), 2);
    EXPECT_EQ(DestinationClassifier::nameTokens(QStringLiteral("webex  cisco webex")),
        (QSet<QString> {"webex", "cisco"}));
}

TEST(DestinationClassifierTest, RuleModesMatchAsDescribed)
{
    using M = AppRule::MatchMode;
    const AppRule contains(
        C::communication, S::videoMeeting, QStringLiteral("Webex"), {"cisco webex"}, M::contains);
    EXPECT_TRUE(contains.matches(QStringList {"webex cisco"}));
    EXPECT_TRUE(contains.matches(QStringList {"my cisco webex app"}));
    EXPECT_TRUE(contains.matches(QStringList {"ciscowebex"}));
    EXPECT_FALSE(contains.matches(QStringList {"cisco"}));
    EXPECT_FALSE(contains.matches(QStringList {}));

    const AppRule equals(C::communication, S::emailClient, QStringLiteral("Apple Mail"), {"mail"}, M::equals);
    EXPECT_TRUE(equals.matches(QStringList {"thunderbird", "mail"}));
    EXPECT_FALSE(equals.matches(QStringList {"mail app"}));

    const AppRule noKeywords(C::other, S::unknown, QStringLiteral("None"), {}, M::contains);
    EXPECT_FALSE(noKeywords.matches(QStringList {"anything"}));
    const AppRule noKeywordsEqual(C::other, S::unknown, QStringLiteral("None"), {}, M::equals);
    EXPECT_FALSE(noKeywordsEqual.matches(QStringList {""}));

    const AppRule all(C::other, S::unknown, QStringLiteral("Unknown"), {}, M::acceptAll);
    EXPECT_TRUE(all.matches(QStringList {}));
}

TEST(DestinationClassifierTest, RuleTableHasEveryRuleAndEndsWithTheCatchAll)
{
    const QList<AppRule> &rules = DestinationClassifier::appRules();
    ASSERT_EQ(rules.size(), 184);
    EXPECT_EQ(rules.first().telemetryName, QStringLiteral("Visual Studio Code"));
    EXPECT_EQ(rules.last().matchMode, AppRule::MatchMode::acceptAll);
    EXPECT_EQ(rules.last().telemetryName, QStringLiteral("Unknown"));
    EXPECT_EQ(rules.last().category, C::other);
    EXPECT_EQ(rules.last().subcategory, S::unknown);

    QStringList equalsKeywords;
    for (const AppRule &rule : rules) {
        EXPECT_TRUE(rule.subcategory) << rule.telemetryName.toStdString();
        if (rule.matchMode == AppRule::MatchMode::equals)
            equalsKeywords += rule.keywords;
        // Keywords are stored normalised.
        for (const QString &keyword : rule.keywords)
            EXPECT_EQ(DestinationClassifier::normalizedName(keyword), keyword);
    }
    EXPECT_EQ(equalsKeywords, (QStringList {"terminal", "foot", "footclient", "mail", "notes"}));

    const auto nova = std::find_if(rules.begin(), rules.end(),
        [](const AppRule &rule) { return rule.telemetryName == QLatin1String("Nova"); });
    ASSERT_NE(nova, rules.end());
    EXPECT_EQ(nova->keywords, (QStringList {"nova panic", "nova"}));
}

TEST(DestinationClassifierTest, LinuxTerminalsAreTerminals)
{
    for (const char *name : {"xterm", "URxvt", "gnome-terminal-server", "org.gnome.Terminal", "konsole",
             "xfce4-terminal", "tilix", "terminator", "foot"}) {
        const ActiveAppInfo info = ActiveAppDetector::classifyDestination(
            QString::fromLatin1(name), QString::fromLatin1(name), std::nullopt);
        EXPECT_EQ(info.subcategory, S::terminal) << name;
    }
}

TEST(DestinationClassifierTest, DisplayStatusAndSourceFromText)
{
    EXPECT_EQ(DestinationClassifier::displayName(QStringLiteral("  Safari\n")), QStringLiteral("Safari"));
    EXPECT_EQ(DestinationClassifier::displayName(QStringLiteral("   ")), QStringLiteral("Unknown"));
    EXPECT_EQ(DestinationClassifier::displayName(std::nullopt), QStringLiteral("Unknown"));

    EXPECT_EQ(
        DestinationClassifier::detectionStatus(QStringLiteral(" "), QStringLiteral("!!")), St::confirmed);
    EXPECT_EQ(DestinationClassifier::detectionStatus(QStringLiteral("x"), std::nullopt), St::confirmed);
    EXPECT_EQ(
        DestinationClassifier::detectionStatus(QStringLiteral(" \n"), QStringLiteral(" ")), St::unresolved);

    EXPECT_EQ(DestinationClassifier::detectionSource(St::confirmed, std::nullopt), Src::workspacePlusAX);
    EXPECT_EQ(
        DestinationClassifier::detectionSource(St::confirmed, QString()), Src::workspacePlusAXPlusWindow);
    EXPECT_EQ(DestinationClassifier::detectionSource(St::degradedFocusMismatch, QStringLiteral("t")),
        Src::workspaceOnly);
    EXPECT_EQ(DestinationClassifier::detectionSource(St::unresolved, std::nullopt), Src::workspaceOnly);
}

TEST(DestinationClassifierTest, RunningApplicationUsesAllItsNames)
{
    // The executable alone names the application.
    RunningApplication application;
    application.localizedName = QStringLiteral("Editor");
    application.executableName = QStringLiteral("sublime_text");
    const AppClassification classification = DestinationClassifier::classify(application, std::nullopt);
    EXPECT_EQ(classification.telemetryName, QStringLiteral("Sublime Text"));
    EXPECT_EQ(classification.subcategory, S::editor);
    EXPECT_EQ(classification.appDisplayName, QStringLiteral("Editor"));

    RunningApplication browser;
    browser.bundleIdentifier = QStringLiteral("org.chromium.Chromium");
    const AppClassification web
        = DestinationClassifier::classify(browser, QStringLiteral("Chat | web.whatsapp"));
    EXPECT_EQ(web.category, C::browser);
    EXPECT_EQ(web.subcategory, S::browserChat);
    EXPECT_EQ(web.telemetryName, QStringLiteral("WhatsApp Web"));
}

TEST(DestinationClassifierTest, RunningApplicationDisplayNameFallsBackInOrder)
{
    RunningApplication application;
    EXPECT_EQ(DestinationClassifier::displayName(application), QStringLiteral("Unknown"));

    application.bundleIdentifier = QStringLiteral("org.example.App");
    application.bundleName = QStringLiteral(" Example ");
    EXPECT_EQ(DestinationClassifier::displayName(application), QStringLiteral("Example"));

    application.bundlePath = QStringLiteral("/usr/share/applications/org.example.App.desktop");
    EXPECT_EQ(DestinationClassifier::displayName(application), QStringLiteral("org.example.App"));

    application.localizedName = QStringLiteral("  ");
    EXPECT_EQ(DestinationClassifier::displayName(application), QStringLiteral("org.example.App"));

    application.localizedName = QStringLiteral(" Beispiel ");
    EXPECT_EQ(DestinationClassifier::displayName(application), QStringLiteral("Beispiel"));
}

} // namespace
