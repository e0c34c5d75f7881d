#include "Support/Logger.h"
#include "Diagnostics/DiagnosticsAppLogStore.h"
#include "Platform/fakes/FakeSystemLog.h"
#include "Support/Async/ManualClock.h"

#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace murmelo;

namespace {

class FakeAppLog final : public DiagnosticsAppLogStore {
public:
    void append(const QString &level, const QString &category, const QString &message,
        const QDateTime &timestamp) override
    {
        QMutexLocker lock(&m_mutex);
        m_lines.append(level + QLatin1Char('|') + category + QLatin1Char('|') + message);
        m_timestamps.append(timestamp);
    }
    void flush() override { }

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    QList<QDateTime> timestamps() const
    {
        QMutexLocker lock(&m_mutex);
        return m_timestamps;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
    QList<QDateTime> m_timestamps;
};

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { Logger::setRoutingForTesting({&appLog, &systemLog, &clock}); }
    void TearDown() override { Logger::setRoutingForTesting({}); }

    FakeAppLog appLog;
    FakeSystemLog systemLog;
    ManualClock clock;
};

// One message of a sequence: the time that passes before it, then the call.
struct Step {
    int advanceMs;
    LogLevel level;
    LogCategory category;
    const char *message;
};

struct FoldCase {
    const char *name;
    std::vector<Step> steps;
    std::vector<const char *> appLog;
    std::vector<const char *> systemLog;
};

void PrintTo(const FoldCase &c, std::ostream *out)
{
    *out << c.name;
}

class LoggerFoldTest : public LoggerTest, public ::testing::WithParamInterface<FoldCase> { };

QStringList toList(const std::vector<const char *> &lines)
{
    QStringList result;
    for (const char *line : lines)
        result.append(QString::fromUtf8(line));
    return result;
}

TEST_P(LoggerFoldTest, WritesWhatTheFoldLetsThrough)
{
    const FoldCase &c = GetParam();
    for (const Step &step : c.steps) {
        clock.advance(std::chrono::milliseconds(step.advanceMs));
        Logger::log(QString::fromUtf8(step.message), step.level, step.category);
    }
    EXPECT_EQ(appLog.lines(), toList(c.appLog));
    EXPECT_EQ(systemLog.lines(), toList(c.systemLog));
}

constexpr auto W = LogLevel::warning;
constexpr auto E = LogLevel::error;
constexpr auto I = LogLevel::info;
constexpr auto audio = LogCategory::audio;
constexpr auto network = LogCategory::network;

INSTANTIATE_TEST_SUITE_P(Cases, LoggerFoldTest,
    ::testing::Values(FoldCase {"FiveWarningsThenAnErrorGiveTheSummaryInTheErrorsCategory",
                          {{0, W, audio, "Input device lost"}, {100, W, audio, "Input device lost"},
                              {100, W, audio, "Input device lost"}, {100, W, audio, "Input device lost"},
                              {100, W, audio, "Input device lost"}, {100, E, network, "Upload failed"}},
                          {"warning|audio|Input device lost", "info|network|(suppressed 4 similar messages)",
                              "error|network|Upload failed"},
                          {"[audio] ⚠️ Input device lost", "[network] ❌ Upload failed"}},
        FoldCase {"AlternatingMessagesAreNeverFolded",
            {{0, W, audio, "A"}, {1, W, audio, "B"}, {1, W, audio, "A"}, {1, W, audio, "B"}},
            {"warning|audio|A", "warning|audio|B", "warning|audio|A", "warning|audio|B"},
            {"[audio] ⚠️ A", "[audio] ⚠️ B", "[audio] ⚠️ A", "[audio] ⚠️ B"}},
        FoldCase {"ARepeatExactlyTenSecondsLaterIsWrittenAfterItsSummary",
            {{0, W, audio, "X"}, {9'999, W, audio, "X"}, {1, W, audio, "X"}},
            {"warning|audio|X", "info|audio|(suppressed 1 similar message)", "warning|audio|X"},
            {"[audio] ⚠️ X", "[audio] ⚠️ X"}},
        FoldCase {"ARepeatAfterTheWindowWithNothingSwallowedHasNoSummary",
            {{0, W, audio, "X"}, {10'000, W, audio, "X"}}, {"warning|audio|X", "warning|audio|X"},
            {"[audio] ⚠️ X", "[audio] ⚠️ X"}},
        FoldCase {"RepeatsDoNotExtendTheWindow",
            {{0, W, audio, "X"}, {4'000, W, audio, "X"}, {4'000, W, audio, "X"}, {2'000, W, audio, "X"},
                {4'000, W, audio, "X"}},
            {"warning|audio|X", "info|audio|(suppressed 2 similar messages)", "warning|audio|X"},
            {"[audio] ⚠️ X", "[audio] ⚠️ X"}},
        FoldCase {"InfoIsNeverFoldedAndNeverReachesTheSystemLog",
            {{0, I, audio, "Tick"}, {1, I, audio, "Tick"}, {1, I, audio, "Tick"}},
            {"info|audio|Tick", "info|audio|Tick", "info|audio|Tick"}, {}},
        FoldCase {"InfoBetweenRepeatsLeavesTheFoldAlone",
            {{0, W, audio, "X"}, {1, I, audio, "Tick"}, {1, W, audio, "X"}},
            {"warning|audio|X", "info|audio|Tick"}, {"[audio] ⚠️ X"}},
        FoldCase {"DebugIsWrittenNowhere", {{0, LogLevel::debug, audio, "Detail"}}, {}, {}},
        FoldCase {"LevelAndCategoryArePartOfTheKey",
            {{0, W, audio, "X"}, {1, E, audio, "X"}, {1, E, network, "X"}},
            {"warning|audio|X", "error|audio|X", "error|network|X"},
            {"[audio] ⚠️ X", "[audio] ❌ X", "[network] ❌ X"}},
        FoldCase {"AClockThatWentBackStillFolds",
            {{0, W, audio, "X"}, {-5'000, W, audio, "X"}, {1, W, audio, "Y"}},
            {"warning|audio|X", "info|audio|(suppressed 1 similar message)", "warning|audio|Y"},
            {"[audio] ⚠️ X", "[audio] ⚠️ Y"}},
        FoldCase {"AppCategoryKeepsItsCapitalisedTag",
            {{0, W, LogCategory::app, "Launch slow"}, {1, LogLevel::fault, LogCategory::settings, "Lost"}},
            {"warning|App|Launch slow", "fault|Settings|Lost"},
            {"[App] ⚠️ Launch slow", "[Settings] 💥 Lost"}}),
    [](const ::testing::TestParamInfo<FoldCase> &info) { return std::string(info.param.name); });

TEST_F(LoggerTest, SystemLogLinesCarryTheirTypeAndCategory)
{
    Logger::warning(QStringLiteral("w"), LogCategory::audio);
    Logger::error(QStringLiteral("e"), LogCategory::app);
    Logger::fault(QStringLiteral("f"), LogCategory::exportCategory);
    const std::vector<FakeSystemLog::Entry> expected {
        {SystemLog::Type::standard, QStringLiteral("audio"), QStringLiteral("[audio] ⚠️ w")},
        {SystemLog::Type::error, QStringLiteral("App"), QStringLiteral("[App] ❌ e")},
        {SystemLog::Type::fault, QStringLiteral("export"), QStringLiteral("[export] 💥 f")},
    };
    EXPECT_EQ(systemLog.entries(), expected);
}

TEST_F(LoggerTest, AppLogRecordsAreStampedWithTheClock)
{
    clock.advance(std::chrono::milliseconds(1'500));
    Logger::info(QStringLiteral("one"), LogCategory::ui);
    Logger::warning(QStringLiteral("two"), LogCategory::ui);
    EXPECT_EQ(appLog.timestamps(), (QList<QDateTime> {clock.now(), clock.now()}));
}

TEST_F(LoggerTest, ConcurrentRepeatsAreWrittenOnceAndCountedExactly)
{
    constexpr int threads = 8;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < perThread; ++i)
                Logger::warning(QStringLiteral("Buffer overrun"), LogCategory::audio);
        });
    }
    for (std::thread &worker : workers)
        worker.join();
    Logger::error(QStringLiteral("Stopped"), LogCategory::audio);
    EXPECT_EQ(appLog.lines(),
        (QStringList {QStringLiteral("warning|audio|Buffer overrun"),
            QStringLiteral("info|audio|(suppressed %1 similar messages)").arg(threads * perThread - 1),
            QStringLiteral("error|audio|Stopped")}));
}

TEST_F(LoggerTest, TranscriptionCompletedLogsOnlyTheNumberOfCharacters)
{
    // "e" with a combining accent and a thumbs-up with a skin tone are one character each.
    Logger::logTranscriptionCompleted(QString::fromUtf8("ne\u0301 \U0001F44D\U0001F3FD"));
    Logger::logTranscriptionCompleted(QString());
    EXPECT_EQ(appLog.lines(),
        (QStringList {QStringLiteral("info|transcription|Transcription completed (4 characters)"),
            QStringLiteral("info|transcription|Transcription completed (0 characters)")}));
}

TEST_F(LoggerTest, RequestsAndTracesAreWrittenNowhere)
{
    Logger::logRequest(QStringLiteral("https://example.test/v1?key=secret"));
    Logger::trace(QStringLiteral("warm-up 12 ms"));
    EXPECT_TRUE(appLog.lines().isEmpty());
    EXPECT_TRUE(systemLog.lines().isEmpty());
}

TEST(LoggerRedactionTest, MasksEveryKeyValue)
{
    const struct {
        const char *address;
        const char *expected;
    } cases[] = {
        {"https://api.example.test/v1/models?key=AIza-123_abc&alt=json",
            "https://api.example.test/v1/models?key=***&alt=json"},
        {"https://x.test/?key=a&other=1&key=b-c", "https://x.test/?key=***&other=1&key=***"},
        {"https://x.test/?apikey=zzz", "https://x.test/?apikey=***"},
        {"https://x.test/?key=ünïcode", "https://x.test/?key=***"},
        {"https://x.test/?key=&x=1", "https://x.test/?key=&x=1"},
        {"https://x.test/plain", "https://x.test/plain"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Logger::redactedRequestAddress(QString::fromUtf8(c.address)), QString::fromUtf8(c.expected))
            << c.address;
    }
}

} // namespace
