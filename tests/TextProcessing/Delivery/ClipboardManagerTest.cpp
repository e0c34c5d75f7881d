#include "TextProcessing/Delivery/ClipboardManager.h"
#include "Platform/fakes/FakeKeystrokePoster.h"
#include "Platform/fakes/FakePasteboard.h"
#include "Platform/fakes/FakePermissionHelper.h"
#include "Services/Audio/Capture/CaptureTestReports.h"
#include "Support/Async/ManualClock.h"
#include "TextProcessing/Delivery/DeliveryFakes.h"
#include "TextProcessing/Delivery/DeliveryTexts.h"
#include "TextProcessing/Delivery/PasteTargetContextCache.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace murmelo;
using namespace murmelo::testing;
using namespace std::chrono_literals;

namespace {

using Kind = ClipboardManager::PasteResult::Kind;
using Context = ClipboardManager::PasteContext;

ActiveAppInfo app(const QString &name, std::optional<DestinationSubcategory> subcategory = std::nullopt)
{
    ActiveAppInfo info;
    info.telemetryName = name;
    info.appDisplayName = name;
    info.bundleIdentifier = name.toLower();
    info.subcategory = subcategory;
    info.windowTitle = QStringLiteral("Window title");
    info.detectionStatus = ActiveAppDetectionStatus::confirmed;
    return info;
}

PasteboardItem textItem(const QString &text)
{
    return {{PasteboardType::string, text.toUtf8()}};
}

class ClipboardManagerTest : public ::testing::Test {
protected:
    ClipboardManagerTest()
        : cache(clock)
    {
        pasteboard->copyFromOtherProgram({textItem(QStringLiteral("user text"))});
        manager = std::make_unique<ClipboardManager>(ClipboardManager::Dependencies {pasteboard, keystrokes,
            permissions, [this] { return destination; }, &toasts, &analytics, &cache, &clock});
    }

    ClipboardManager::PasteResult paste(const QString &text,
        std::optional<ClipboardManager::PreCapturedPasteContext> pre, bool allowFallback = true,
        ClipboardManager::AutoSendOverride override = {})
    {
        return QCoro::waitFor(
            manager->copyAndPaste(text, Context::transcription, pre, allowFallback, override));
    }
    ClipboardManager::PreCapturedPasteContext context()
    {
        return QCoro::waitFor(manager->capturePasteContext());
    }
    // Moves the clock and lets the work that fell due run.
    void advance(std::chrono::milliseconds step)
    {
        clock.advance(step);
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }

    ManualClock clock;
    PasteTargetContextCache cache;
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    std::shared_ptr<FakeKeystrokePoster> keystrokes = std::make_shared<FakeKeystrokePoster>();
    std::shared_ptr<FakePermissionHelper> permissions = std::make_shared<FakePermissionHelper>();
    ActiveAppDetectionOutcome destination = ActiveAppDetectionOutcome::success(app(QStringLiteral("Editor")));
    RecordingToasts toasts;
    RecordingPasteAnalytics analytics;
    CapturedReports reports;
    std::unique_ptr<ClipboardManager> manager;
};

TEST_F(ClipboardManagerTest, PastesWithCtrlVAndRestoresTheUserClipboardAfterTheDelay)
{
    const auto result = paste(QStringLiteral("Hello "), context());

    EXPECT_EQ(result.kind, Kind::success);
    ASSERT_TRUE(result.pastedApp);
    EXPECT_EQ(result.pastedApp->activeApp.telemetryName, QStringLiteral("Editor"));
    ASSERT_EQ(keystrokes->posted().size(), 1u);
    EXPECT_EQ(keystrokes->posted()[0].keystroke, ClipboardManager::pasteKeystroke(std::nullopt));
    EXPECT_EQ(keystrokes->posted()[0].keystroke.modifiers, QList<quint32> {KeystrokePoster::controlKey});
    EXPECT_EQ(pasteboard->string(), QStringLiteral("Hello "));
    EXPECT_TRUE(pasteboard->hasType(PasteboardType::transientMarker));
    EXPECT_TRUE(pasteboard->hasType(PasteboardType::concealedHint));

    advance(699ms);
    EXPECT_EQ(pasteboard->string(), QStringLiteral("Hello "));
    advance(1ms);
    EXPECT_EQ(pasteboard->items(), QList<PasteboardItem> {textItem(QStringLiteral("user text"))});
    EXPECT_EQ(analytics.autoPasteUses, std::vector<bool> {false});
    EXPECT_TRUE(reports.reports().empty());
}

TEST_F(ClipboardManagerTest, AUserCopyWithinTheDelaySurvives)
{
    paste(QStringLiteral("Hello "), context());
    advance(300ms);
    pasteboard->copyFromOtherProgram({textItem(QStringLiteral("copied meanwhile"))});
    advance(500ms);
    EXPECT_EQ(pasteboard->string(), QStringLiteral("copied meanwhile"));
}

TEST_F(ClipboardManagerTest, TwoPastesInQuickSuccessionEndWithTheUserClipboard)
{
    paste(QStringLiteral("first "), context());
    advance(300ms);
    paste(QStringLiteral("second "), context());
    EXPECT_EQ(pasteboard->string(), QStringLiteral("second "));
    advance(400ms);
    EXPECT_EQ(pasteboard->string(), QStringLiteral("second ")) << "the first restore was taken over";
    advance(300ms);
    EXPECT_EQ(pasteboard->items(), QList<PasteboardItem> {textItem(QStringLiteral("user text"))});
}

TEST_F(ClipboardManagerTest, TerminalsGetCtrlShiftV)
{
    destination
        = ActiveAppDetectionOutcome::success(app(QStringLiteral("xterm"), DestinationSubcategory::terminal));
    paste(QStringLiteral("ls "), std::nullopt);
    ASSERT_EQ(keystrokes->posted().size(), 1u);
    EXPECT_EQ(keystrokes->posted()[0].keystroke.modifiers,
        (QList<quint32> {KeystrokePoster::controlKey, KeystrokePoster::shiftKey}));
    EXPECT_EQ(keystrokes->posted()[0].keystroke.key, KeystrokePoster::vKey);
}

struct FallbackCase {
    const char *name;
    bool trusted;
    std::optional<KeystrokePoster::Failure> failure;
    bool allowFallback;
    Kind kind;
    const char *code;
    const char *toastTitle;
    QString toastSubtitle;
    bool textStays;
};

void PrintTo(const FallbackCase &c, std::ostream *os)
{
    *os << c.name;
}

class ClipboardFallback : public ClipboardManagerTest, public ::testing::WithParamInterface<FallbackCase> { };

TEST_P(ClipboardFallback, TellsTheUserReportsAndNeverSendsReturn)
{
    const FallbackCase &c = GetParam();
    permissions->setAccessibilityTrusted(c.trusted);
    keystrokes->setFailure(c.failure);
    manager->setAutoSendAfterPaste(true);

    const auto result = paste(QStringLiteral("dictated"), context(), c.allowFallback);
    advance(2s);

    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(reports.codes(), QStringList {QString::fromLatin1(c.code)});
    const TrackedError *report = reports.find(QString::fromLatin1(c.code));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->severity, TrackedError::Severity::warning);
    EXPECT_EQ(
        report->extraProperties.value(QStringLiteral("reason")).toString(), QString::fromLatin1(c.code));
    EXPECT_EQ(report->extraProperties.value(QStringLiteral("auto_send")).toBool(), true);
    EXPECT_EQ(report->extraProperties.value(QStringLiteral("text_length")).toInteger(), 8);
    ASSERT_EQ(toasts.toasts.size(), 1u);
    EXPECT_EQ(toasts.toasts[0].title, QString::fromLatin1(c.toastTitle));
    EXPECT_EQ(toasts.toasts[0].subtitle, c.toastSubtitle);
    EXPECT_EQ(toasts.toasts[0].duration, 2.8);
    EXPECT_EQ(keystrokes->count(KeystrokePoster::returnKey), 0);
    EXPECT_EQ(pasteboard->string(), c.textStays ? QStringLiteral("dictated") : QStringLiteral("user text"));
    ASSERT_EQ(analytics.events.size(), 1u);
    EXPECT_EQ(analytics.events[0].second.value(QStringLiteral("text_length_bucket")).toString(),
        QStringLiteral("1_100"));
}

INSTANTIATE_TEST_SUITE_P(Matrix, ClipboardFallback,
    ::testing::Values(
        FallbackCase {"not trusted, fallback allowed", false, std::nullopt, true, Kind::fallbackToClipboard,
            "accessibility_not_trusted", "Copied to clipboard", DeliveryTexts::pasteNeedsX11, true},
        FallbackCase {"not trusted, no fallback", false, std::nullopt, false, Kind::pasteError,
            "accessibility_not_trusted", "Auto-paste failed", QStringLiteral("Copy to clipboard is off."),
            false},
        FallbackCase {"no event source, fallback allowed", true, KeystrokePoster::Failure::eventSourceFailed,
            true, Kind::fallbackToClipboard, "event_source_failed", "Copied to clipboard",
            DeliveryTexts::pasteFailedTextOnClipboard, true},
        FallbackCase {"no key code, no fallback", true, KeystrokePoster::Failure::eventCreationFailed, false,
            Kind::pasteError, "event_creation_failed", "Auto-paste failed",
            QStringLiteral("Copy to clipboard is off."), false}),
    [](const auto &info) { return std::to_string(info.index); });

TEST_F(ClipboardManagerTest, StaleAndMissingContextsAreNotUsedButAStaleOneStillNamesTheDestination)
{
    permissions->setAccessibilityTrusted(false);
    const auto stale = context();
    pasteboard->copyFromOtherProgram({textItem(QStringLiteral("newer"))});
    destination = ActiveAppDetectionOutcome::success(app(QStringLiteral("Other")));

    paste(QStringLiteral("a"), stale);
    paste(QStringLiteral("b"), std::nullopt);
    paste(QStringLiteral("c"), context());

    ASSERT_EQ(reports.reports().size(), 3u);
    const auto property = [&](int i, const char *key) {
        return reports.reports()[i].extraProperties.value(QString::fromLatin1(key));
    };
    EXPECT_FALSE(property(0, "used_pre_captured_context").toBool());
    EXPECT_EQ(property(0, "destination_app").toString(), QStringLiteral("Editor"));
    EXPECT_FALSE(property(1, "used_pre_captured_context").toBool());
    EXPECT_EQ(property(1, "destination_app").toString(), QStringLiteral("Other"));
    EXPECT_TRUE(property(2, "used_pre_captured_context").toBool());
    EXPECT_EQ(property(2, "destination_window_title_length").toInteger(), 12);
    EXPECT_FALSE(reports.reports()[0].extraProperties.contains(QStringLiteral("window_title")));
}

TEST_F(ClipboardManagerTest, AnUnavailableDestinationPastesWithoutATargetAndReportsOnlyItsOutcome)
{
    destination = ActiveAppDetectionOutcome::unavailable();
    cache.update(PastedAppInfo {app(QStringLiteral("Earlier"))});
    const auto result = paste(QStringLiteral("x"), context());
    EXPECT_EQ(result, (ClipboardManager::PasteResult {Kind::success, std::nullopt}));
    EXPECT_FALSE(cache.snapshot().first);
    EXPECT_TRUE(cache.snapshot().second);

    permissions->setAccessibilityTrusted(false);
    paste(QStringLiteral("y"), context());
    ASSERT_EQ(reports.reports().size(), 1u);
    const AnalyticsProperties &properties = reports.reports()[0].extraProperties;
    EXPECT_EQ(
        properties.value(QStringLiteral("destination_outcome")).toString(), QStringLiteral("unavailable"));
    for (const QString &key : properties.keys())
        EXPECT_TRUE(
            !key.startsWith(QLatin1String("destination_")) || key == QLatin1String("destination_outcome"))
            << qPrintable(key);
}

TEST_F(ClipboardManagerTest, AutoSendPressesReturnOnceAfterTheDelay)
{
    manager->setAutoSendAfterPaste(true);
    paste(QStringLiteral("hi "), context());
    advance(119ms);
    EXPECT_EQ(keystrokes->count(KeystrokePoster::returnKey), 0);
    advance(1ms);
    EXPECT_EQ(keystrokes->count(KeystrokePoster::returnKey), 1);
    EXPECT_TRUE(keystrokes->posted().back().keystroke.modifiers.isEmpty());
    EXPECT_EQ(pasteboard->string(), QStringLiteral("hi ")) << "Return comes before the restore";
    advance(2s);
    EXPECT_EQ(keystrokes->count(KeystrokePoster::returnKey), 1);
}

TEST_F(ClipboardManagerTest, ReturnGoesNowhereWhenTheFocusMovedAway)
{
    manager->setAutoSendAfterPaste(true);
    paste(QStringLiteral("hi "), context());
    keystrokes->setFocusedWindow(99);
    advance(200ms);
    EXPECT_EQ(keystrokes->count(KeystrokePoster::returnKey), 0);
}

TEST_F(ClipboardManagerTest, TheSecondReturnStrategyPostsOnePairOnAFreshConnection)
{
    manager->setAutoSendAfterPaste(true);
    paste(QStringLiteral("hi "), context());
    keystrokes->setFailure(KeystrokePoster::Failure::eventSourceFailed);
    advance(200ms);
    ASSERT_EQ(keystrokes->count(KeystrokePoster::returnKey), 1);
    EXPECT_TRUE(keystrokes->posted().back().freshConnection);
    EXPECT_TRUE(reports.reports().empty());
}

TEST_F(ClipboardManagerTest, ReturnThatCannotBePostedIsReported)
{
    manager->setAutoSendAfterPaste(true);
    paste(QStringLiteral("hi "), context());
    keystrokes->setFailure(KeystrokePoster::Failure::eventSourceFailed);
    keystrokes->setFreshConnectionFailure(KeystrokePoster::Failure::eventSourceFailed);
    advance(200ms);
    EXPECT_EQ(reports.codes(), QStringList {QStringLiteral("auto_send_event_simulation_failed")});
    EXPECT_EQ(
        reports.reports()[0].extraProperties.value(QStringLiteral("auto_send_delay_ms")).toInteger(), 120);
    ASSERT_EQ(toasts.toasts.size(), 1u);
    EXPECT_EQ(toasts.toasts[0].title, QStringLiteral("Auto-send failed"));
}

TEST_F(ClipboardManagerTest, TrustLostBeforeReturnIsReportedAndThePasteStands)
{
    manager->setAutoSendAfterPaste(true);
    EXPECT_EQ(paste(QStringLiteral("hi "), context()).kind, Kind::success);
    permissions->setAccessibilityTrusted(false);
    advance(200ms);
    EXPECT_EQ(reports.codes(), QStringList {QStringLiteral("auto_send_accessibility_not_trusted")});
    EXPECT_EQ(keystrokes->count(KeystrokePoster::returnKey), 0);
}

TEST_F(ClipboardManagerTest, AnOverrideDecidesAutoSendForTheTarget)
{
    manager->setAutoSendAfterPaste(true);
    std::optional<PastedAppInfo> asked;
    paste(QStringLiteral("hi "), context(), true, [&](const std::optional<PastedAppInfo> &target) {
        asked = target;
        return false;
    });
    advance(2s);
    EXPECT_EQ(keystrokes->count(KeystrokePoster::returnKey), 0);
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->activeApp.telemetryName, QStringLiteral("Editor"));
}

TEST_F(ClipboardManagerTest, AFailedClipboardWriteIsReportedAndNothingIsPasted)
{
    pasteboard->setWriteFails(true);
    EXPECT_EQ(paste(QStringLiteral("x"), context()).kind, Kind::clipboardError);
    EXPECT_TRUE(keystrokes->posted().empty());
    EXPECT_EQ(reports.codes(), QStringList {QStringLiteral("clipboard_write_failed")});
    EXPECT_FALSE(manager->copyToClipboard(QStringLiteral("y")));
    EXPECT_EQ(reports.codes().last(), QStringLiteral("clipboard_copy_failed"));
}

TEST_F(ClipboardManagerTest, CopyOnlyWritesThePlainText)
{
    EXPECT_TRUE(manager->copyToClipboard(QStringLiteral("only copied")));
    EXPECT_EQ(pasteboard->items(), QList<PasteboardItem> {textItem(QStringLiteral("only copied"))});
    EXPECT_TRUE(keystrokes->posted().empty());
}

TEST(ClipboardManagerBucketsTest, TextLengthBuckets)
{
    const std::pair<qsizetype, const char *> table[] = {{-3, "0"}, {0, "0"}, {1, "1_100"}, {100, "1_100"},
        {101, "101_500"}, {500, "101_500"}, {501, "501_2000"}, {2000, "501_2000"}, {2001, "2000_plus"}};
    for (const auto &[length, bucket] : table)
        EXPECT_EQ(ClipboardManager::textLengthBucket(length), QString::fromLatin1(bucket)) << length;
}

} // namespace
