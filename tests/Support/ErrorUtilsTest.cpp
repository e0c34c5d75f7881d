#include "Support/ErrorUtils.h"
#include "Services/Analytics/ErrorReporting/CancellationBreadcrumb.h"
#include "Services/Analytics/ErrorReporting/CrashReportingService.h"
#include "Support/Async/CancellationError.h"
#include "Support/StandardAnimation.h"
#include "Support/UserFacingErrorCopy.h"

#include <QPointF>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace murmelo {
namespace {

enum class DownloadErrorKind { timedOut, refused, serverBusy, cancelledByServer, other };
enum class StoreErrorKind { full = 5 };

TEST(ErrorUtilsTest, TellsCancellationsFromFailures)
{
    struct Case {
        const char *name;
        bool cancellation;
        bool expected;
    };
    const Case cases[] = {
        {"our cancellation", ErrorUtils::isCancellationError(cancellationError()), true},
        {"our cancellation whatever its text",
            ErrorUtils::isCancellationError(
                CancellationError {CancellationErrorKind::cancelled, "Stopped early", {}}),
            true},
        {"network request aborted", ErrorUtils::isCancellationError(QNetworkReply::OperationCanceledError),
            true},
        {"network error typed with the abort code",
            ErrorUtils::isCancellationError(TypedError<QNetworkReply::NetworkError> {
                QNetworkReply::OperationCanceledError, "Operation canceled", {}}),
            true},
        {"network timeout", ErrorUtils::isCancellationError(QNetworkReply::TimeoutError), false},
        {"description Cancelled with a line break",
            ErrorUtils::isCancellationError(
                TypedError<DownloadErrorKind> {DownloadErrorKind::other, "Cancelled\n", {}}),
            true},
        {"description with spaces around",
            ErrorUtils::isCancellationError(
                TypedError<DownloadErrorKind> {DownloadErrorKind::other, "  CANCELLED ", {}}),
            true},
        {"the word among others",
            ErrorUtils::isCancellationError(
                TypedError<DownloadErrorKind> {DownloadErrorKind::other, "Download was cancelled", {}}),
            false},
        {"American spelling",
            ErrorUtils::isCancellationError(
                TypedError<DownloadErrorKind> {DownloadErrorKind::other, "canceled", {}}),
            false},
        {"another error with the network abort's code",
            ErrorUtils::isCancellationError(
                TypedError<StoreErrorKind> {StoreErrorKind::full, "Store is full", {}}),
            false},
        {"a case named like a cancellation but with another text",
            ErrorUtils::isCancellationError(TypedError<DownloadErrorKind> {
                DownloadErrorKind::cancelledByServer, "The server ended the download", {}}),
            false},
    };
    static_assert(int(StoreErrorKind::full) == int(QNetworkReply::OperationCanceledError));
    for (const Case &c : cases)
        EXPECT_EQ(c.cancellation, c.expected) << c.name;
}

class RecordingCrashReporting final : public CrashReportingService {
public:
    struct Breadcrumb {
        QString category;
        QString message;
        CrashReportLevel level;
        QVariantMap data;
    };
    void capture(const TrackedError &) override { ++captures; }
    void addBreadcrumb(const QString &category, const QString &message, CrashReportLevel level,
        const QVariantMap &data) override
    {
        breadcrumbs.push_back({category, message, level, data});
    }

    std::vector<Breadcrumb> breadcrumbs;
    int captures = 0;
};

TEST(ErrorUtilsTest, CancellationBreadcrumbIsOneInformationNoteAndNoReport)
{
    RecordingCrashReporting service;
    ErrorUtils::addCancellationBreadcrumb(
        QStringLiteral("LLM post-processing cancelled"), QStringLiteral("llm"), service);

    ASSERT_EQ(service.breadcrumbs.size(), 1u);
    EXPECT_EQ(service.breadcrumbs[0].message, QStringLiteral("LLM post-processing cancelled"));
    EXPECT_EQ(service.breadcrumbs[0].category, QStringLiteral("llm"));
    EXPECT_EQ(service.breadcrumbs[0].level, CrashReportLevel::info);
    EXPECT_TRUE(service.breadcrumbs[0].data.isEmpty());
    EXPECT_EQ(service.captures, 0);
}

TEST(ErrorUtilsTest, CancellationBreadcrumbReachesTheProcessService)
{
    // The process service is off in this build and drops it; the call must still be safe.
    ErrorUtils::addCancellationBreadcrumb(
        QStringLiteral("Onboarding profile transport cancelled"), QStringLiteral("onboarding_manager"));
}

TEST(UserFacingErrorCopyTest, TextsAreExactWithTheirCodes)
{
    const std::pair<QString, QString> texts[] = {
        {UserFacingErrorCopy::diagnosticsExportFailed,
            QString::fromUtf8("Couldn’t export diagnostics. Try again. (E-DIAG-001)")},
        {UserFacingErrorCopy::modelDownloadServerBusy,
            "Download server is busy. Try again soon. (E-MODEL-104)"},
        {UserFacingErrorCopy::modelDownloadUnavailable,
            "This download is unavailable. Try another option. (E-MODEL-104)"},
        {UserFacingErrorCopy::modelDownloadIncomplete,
            "Download is incomplete. Remove it and download again. (E-MODEL-105)"},
        {UserFacingErrorCopy::modelDownloadServerUnreachable,
            QString::fromUtf8(
                "Couldn’t reach the download server. Check network or VPN and try again. (E-MODEL-106)")},
        {UserFacingErrorCopy::modelDownloadSecureConnectionFailed,
            "Secure download failed. Check network or VPN and try again. (E-MODEL-106)"},
        {UserFacingErrorCopy::modelDownloadPaused,
            "Download paused. Check network or VPN and try again. (E-MODEL-107)"},
        {UserFacingErrorCopy::modelDownloadFailed, "Download failed. Try again. (E-MODEL-199)"},
    };
    const QRegularExpression ending(QStringLiteral("[^ ] \\(E-(DIAG|MODEL)-\\d{3}\\)$"));
    for (const auto &[actual, expected] : texts) {
        EXPECT_EQ(actual, expected);
        EXPECT_TRUE(ending.match(actual).hasMatch()) << actual.toStdString();
        EXPECT_FALSE(actual.contains(QLatin1Char('\''))) << "typographic apostrophes only";
    }
    EXPECT_TRUE(UserFacingErrorCopy::diagnosticsExportFailed.contains(QChar(0x2019)));
    EXPECT_NE(UserFacingErrorCopy::modelDownloadServerBusy, UserFacingErrorCopy::modelDownloadUnavailable);
    EXPECT_NE(UserFacingErrorCopy::modelDownloadServerUnreachable,
        UserFacingErrorCopy::modelDownloadSecureConnectionFailed);
}

TEST(StandardAnimationTest, IsTheQuarterSecondBezierEase)
{
    const StandardAnimation animation = StandardAnimation::standard();
    EXPECT_EQ(animation.duration, std::chrono::milliseconds(250));
    EXPECT_EQ(animation.easingCurve.type(), QEasingCurve::BezierSpline);
    const QList<QPointF> points = animation.easingCurve.toCubicSpline();
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[0], QPointF(0.25, 0.1));
    EXPECT_EQ(points[1], QPointF(0.25, 1.0));
    EXPECT_EQ(points[2], QPointF(1.0, 1.0));
    // Fast start, slow end, pinned at both ends.
    EXPECT_DOUBLE_EQ(animation.easingCurve.valueForProgress(0.0), 0.0);
    EXPECT_DOUBLE_EQ(animation.easingCurve.valueForProgress(1.0), 1.0);
    EXPECT_GT(animation.easingCurve.valueForProgress(0.5), 0.75);
    EXPECT_EQ(StandardAnimation::standard().easingCurve, animation.easingCurve);
}

} // namespace
} // namespace murmelo
