#include "Support/AutomationLaunchPolicy.h"
#include "Platform/ProcessInfo.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct SuiteCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> environment;
    std::optional<const char *> bundleIdentifier;
    std::optional<QString> expected;
};

QProcessEnvironment environmentOf(const std::vector<std::pair<const char *, const char *>> &variables)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : variables)
        environment.insert(QString::fromLatin1(name), QString::fromUtf8(value));
    return environment;
}

TEST(AutomationLaunchPolicyTest, SuiteNameDecisions)
{
    const QString runnerSuite = QLatin1String(BundleInfo::identifier) + QStringLiteral(".xctest.4242");
    const std::vector<SuiteCase> cases {
        {"no relevant variable", {{"HOME", "/home/u"}}, "app.murmelo.Murmelo", std::nullopt},
        {"explicit name is trimmed", {{"MURMELO_TEST_DEFAULTS_SUITE", " \tsuite-a\n"}}, std::nullopt,
            QStringLiteral("suite-a")},
        {"running bundle identifier is refused", {{"MURMELO_TEST_DEFAULTS_SUITE", "org.example.run"}},
            "org.example.run", std::nullopt},
        {"application identifier is refused", {{"MURMELO_TEST_DEFAULTS_SUITE", "app.murmelo.Murmelo"}},
            std::nullopt, std::nullopt},
        {"store identifier is refused", {{"MURMELO_TEST_DEFAULTS_SUITE", "app.murmelo.MurmeloAppStore"}},
            std::nullopt, std::nullopt},
        {"global domain is refused", {{"MURMELO_TEST_DEFAULTS_SUITE", "NSGlobalDomain"}}, std::nullopt,
            std::nullopt},
        {"global domain with a space is refused, also under the runner",
            {{"MURMELO_TEST_DEFAULTS_SUITE", "Apple Global Domain"}, {"XCTestBundlePath", "/x"}},
            std::nullopt, std::nullopt},
        {"empty explicit value under the runner gives no suite",
            {{"MURMELO_TEST_DEFAULTS_SUITE", "  "}, {"XCTestConfigurationFilePath", "/x"}}, std::nullopt,
            std::nullopt},
        {"runner variable with an empty value", {{"XCTestBundlePath", ""}}, std::nullopt, runnerSuite},
        {"another runner variable", {{"XCTestSessionIdentifier", "s"}}, std::nullopt, runnerSuite},
        {"letter case differs from a reserved name", {{"MURMELO_TEST_DEFAULTS_SUITE", "nsglobaldomain"}},
            std::nullopt, QStringLiteral("nsglobaldomain")},
        // The name becomes a file name: anything that could leave the suites folder is refused.
        {"path separator", {{"MURMELO_TEST_DEFAULTS_SUITE", "a/b"}}, std::nullopt, std::nullopt},
        {"parent folder", {{"MURMELO_TEST_DEFAULTS_SUITE", "../../.config/other"}}, std::nullopt,
            std::nullopt},
        {"dot dot inside", {{"MURMELO_TEST_DEFAULTS_SUITE", "a..b"}}, std::nullopt, std::nullopt},
        {"other characters", {{"MURMELO_TEST_DEFAULTS_SUITE", "suite name"}}, std::nullopt, std::nullopt},
    };
    for (const SuiteCase &c : cases) {
        const std::optional<QString> bundle = c.bundleIdentifier
            ? std::optional<QString>(QString::fromLatin1(*c.bundleIdentifier))
            : std::nullopt;
        EXPECT_EQ(AutomationLaunchPolicy::testDefaultsSuiteName(environmentOf(c.environment), bundle, 4242),
            c.expected)
            << c.name;
    }
}

TEST(AutomationLaunchPolicyTest, NoArgumentsAskForAnAutomationLaunch)
{
    EXPECT_FALSE(AutomationLaunchPolicy::isAutomationLaunch({}));
    EXPECT_FALSE(AutomationLaunchPolicy::isAutomationLaunch(
        {QStringLiteral("murmelo"), QStringLiteral("--automation")}));
}

} // namespace
