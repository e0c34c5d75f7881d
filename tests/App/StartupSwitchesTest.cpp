#include "App/StartupSwitches.h"

#include "Platform/ProcessInfo.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

struct ModeCase {
    const char *description;
    QStringList arguments;
    std::optional<QString> mode;
};

void PrintTo(const ModeCase &c, std::ostream *os)
{
    *os << c.description;
}

class E2EOnlyModeTest : public ::testing::TestWithParam<ModeCase> { };

TEST_P(E2EOnlyModeTest, ReadsTheValueAfterTheFirstSwitch)
{
    EXPECT_EQ(StartupSwitches::e2eOnlyMode(GetParam().arguments), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, E2EOnlyModeTest,
    ::testing::Values(ModeCase {"absent", {"murmelo", "--verbose"}, std::nullopt},
        ModeCase {"switch last", {"murmelo", "-MURMELO_E2E_ONLY"}, std::nullopt},
        ModeCase {"switch in another case", {"murmelo", "-murmelo_e2e_only", "x"}, std::nullopt},
        ModeCase {"trimmed and lower-cased", {"murmelo", "-MURMELO_E2E_ONLY", " LLM_Fast_Model "},
            QStringLiteral("llm_fast_model")},
        ModeCase {"line breaks and tabs trimmed", {"murmelo", "-MURMELO_E2E_ONLY", "\n\tReal\n"},
            QStringLiteral("real")},
        ModeCase {"first occurrence counts",
            {"murmelo", "-MURMELO_E2E_ONLY", "one", "-MURMELO_E2E_ONLY", "two"}, QStringLiteral("one")},
        ModeCase {"blank value names no mode", {"murmelo", "-MURMELO_E2E_ONLY", "   "}, QString()},
        ModeCase {"next argument taken even if it is an option",
            {"murmelo", "-MURMELO_E2E_ONLY", "--Verbose"}, QStringLiteral("--verbose")}));

struct SwitchCase {
    const char *description;
    QStringList arguments;
    std::optional<QString> fakeDownloadBase; // the environment variable's value, or unset
    bool expectFakeDownloadBase;
    bool expectFastSelfTest;
    bool expectReleaseModelCheck;
};

void PrintTo(const SwitchCase &c, std::ostream *os)
{
    *os << c.description;
}

class StartupSwitchesTest : public ::testing::TestWithParam<SwitchCase> { };

TEST_P(StartupSwitchesTest, DecideTheReleaseModelCheck)
{
    const SwitchCase &c = GetParam();
    ProcessSnapshot process;
    process.arguments = c.arguments;
    if (c.fakeDownloadBase)
        process.environment.insert(QStringLiteral("MURMELO_FAKE_DOWNLOAD_BASE_URL"), *c.fakeDownloadBase);

    const StartupSwitches switches = StartupSwitches::read(process);
    EXPECT_EQ(switches.fakeDownloadBase, c.expectFakeDownloadBase);
    EXPECT_EQ(switches.fastLanguageModelSelfTest, c.expectFastSelfTest);
    EXPECT_EQ(switches.runsReleaseModelCheck(), c.expectReleaseModelCheck);
}

INSTANTIATE_TEST_SUITE_P(Switches, StartupSwitchesTest,
    ::testing::Values(SwitchCase {"nothing set", {"murmelo"}, std::nullopt, false, false, true},
        SwitchCase {"fake base of blanks", {"murmelo"}, QStringLiteral("  \n "), false, false, true},
        SwitchCase {
            "fake base set", {"murmelo"}, QStringLiteral("https://127.0.0.1:8443"), true, false, false},
        SwitchCase {"fast language-model self-test", {"murmelo", "-MURMELO_E2E_ONLY", " LLM_Fast_Model "},
            std::nullopt, false, true, false},
        SwitchCase {"another self-test mode", {"murmelo", "-MURMELO_E2E_ONLY", "real_speech"}, std::nullopt,
            false, false, true},
        SwitchCase {"both", {"murmelo", "-MURMELO_E2E_ONLY", "llm_fast_model"}, QStringLiteral("x"), true,
            true, false}));

} // namespace
