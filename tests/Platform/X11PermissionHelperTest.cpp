#include "Platform/linux/X11PermissionHelper.h"
#include "Platform/fakes/FakeMicrophoneAccess.h"
#include "TestSupport/XvfbServer.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

TEST(X11PermissionHelperTest, AnX11DisplayWithXTestAndXInputIsTrusted)
{
    murmelo::testing::XvfbServer xvfb;
    if (!xvfb.isRunning())
        GTEST_SKIP() << qPrintable(xvfb.failure());
    auto microphone = std::make_shared<FakeMicrophoneAccess>(FakeMicrophoneAccess::Status::denied);
    X11PermissionHelper helper(xvfb.display(), microphone);
    EXPECT_TRUE(helper.isAccessibilityTrusted());
    EXPECT_TRUE(helper.hasAccessibilityPermission());
    EXPECT_TRUE(helper.hasPostEventAccess());
    EXPECT_TRUE(helper.hasScreenRecordingPermission());

    // Asked afresh: the answer follows the session.
    EXPECT_FALSE(helper.isMicrophoneAuthorized());
    microphone->setStatus(FakeMicrophoneAccess::Status::authorized);
    std::optional<bool> answer;
    helper.requestMicrophoneAccess([&](bool granted) { answer = granted; });
    EXPECT_EQ(answer, true) << "answered before returning";
    EXPECT_EQ(microphone->requestCount(), 0) << "no question is asked";
}

TEST(X11PermissionHelperTest, NoDisplayOrAWaylandSessionIsNotTrusted)
{
    X11PermissionHelper none(std::nullopt, nullptr);
    EXPECT_FALSE(none.isAccessibilityTrusted());
    EXPECT_FALSE(none.hasPostEventAccess());
    EXPECT_FALSE(none.hasScreenRecordingPermission());
    EXPECT_FALSE(none.isMicrophoneAuthorized());

    X11PermissionHelper gone(QStringLiteral(":4095"), nullptr);
    EXPECT_FALSE(gone.isAccessibilityTrusted());

    QProcessEnvironment wayland;
    wayland.insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
    wayland.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    EXPECT_EQ(X11PermissionHelper::sessionDisplay(wayland), std::nullopt);
    QProcessEnvironment x11;
    x11.insert(QStringLiteral("DISPLAY"), QStringLiteral(":3"));
    EXPECT_EQ(X11PermissionHelper::sessionDisplay(x11), QStringLiteral(":3"));
}

TEST(X11PermissionHelperTest, OnlyTheMicrophoneHasSettingsToOpen)
{
    X11PermissionHelper helper(std::nullopt, nullptr);
    EXPECT_FALSE(helper.openPrivacySettings(PrivacyPane::accessibility));
    EXPECT_FALSE(helper.openAccessibilitySettings());
    EXPECT_FALSE(helper.openPrivacySettings(PrivacyPane::screenRecording));
}

} // namespace
