#include "History/StatsManager.h"
#include "History/WebVTTExporter.h"
#include "Platform/linux/IniUserDefaults.h"
#include "Support/Async/Clock.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace murmelo;

namespace {

// recordSession on the GUI thread with 10,000 stored records; the history is encoded
// and written on the writer thread, which the loop does not wait for.
void BM_StatsRecordSessionWith10000Records(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("defaults.ini"));
    QList<TranscriptionSession> sessions;
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
    for (int index = 0; index < 10'000; ++index) {
        sessions.append(
            TranscriptionSession::make(QStringLiteral("a dictation of about twelve words that someone "
                                                      "spoke into the microphone today"),
                true, start.addSecs(index * 3'000), 9.5, std::nullopt, QStringLiteral("usb"), {"cleanup"}));
    }
    StatsManager::Environment environment;
    environment.defaults = std::make_shared<IniUserDefaults>(path);
    environment.openWriterDefaults = [path] { return std::make_shared<IniUserDefaults>(path); };
    environment.clock = &Clock::system();
    environment.currentTimeZone = [] { return QTimeZone::systemTimeZone(); };
    environment.currentLocale = [] { return QLocale(); };
    environment.report = [](const TrackedError &, const char *) {};
    environment.recordStreakActivity = [] {};
    StatsManager manager(environment, sessions);
    for (auto _ : state)
        manager.recordSession(QStringLiteral("five words in this dictation"), true, std::nullopt, {}, 3.0);
    manager.waitForWrites();
    state.counters["records"] = double(manager.sessions().size());
}
BENCHMARK(BM_StatsRecordSessionWith10000Records)->Unit(benchmark::kMicrosecond);

// A ten-minute transcript with 5,000 token timings, exported to a file.
void BM_WebVTTExportTenMinutes5000Tokens(benchmark::State &state)
{
    WebVTTPayload payload;
    payload.duration = 600;
    QList<SpeechTokenTiming> tokens;
    QStringList words;
    for (int index = 0; index < 5'000; ++index) {
        const QString word = QStringLiteral("word%1").arg(index);
        const double begin = index * 0.12;
        tokens.append({QChar(0x2581) + word, begin, begin + 0.1});
        words.append(word);
        if (index % 12 == 11) {
            tokens.append({QStringLiteral("."), begin + 0.1, begin + 0.11});
            words.last() += QLatin1Char('.');
        }
    }
    payload.text = words.join(QLatin1Char(' '));
    payload.tokenTimings = tokens;
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("export.vtt"));
    const WebVTTExporter exporter;
    for (auto _ : state) {
        const auto result = exporter.exportTo(payload, path);
        if (!result)
            state.SkipWithError("export failed");
    }
}
BENCHMARK(BM_WebVTTExportTenMinutes5000Tokens)->Unit(benchmark::kMillisecond);

} // namespace
