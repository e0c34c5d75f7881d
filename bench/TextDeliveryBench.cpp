#include "Platform/fakes/FakeKeystrokePoster.h"
#include "Platform/fakes/FakePasteboard.h"
#include "Platform/fakes/FakePermissionHelper.h"
#include "Support/Async/ManualClock.h"
#include "TextProcessing/Delivery/ClipboardManager.h"
#include "TextProcessing/Delivery/PasteTargetContextCache.h"
#include "TextProcessing/Delivery/TranscriptionClipboardPipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using namespace murmelo;
using namespace std::chrono_literals;

void BM_NormalizeSentenceSpacing2000(benchmark::State &state)
{
    const QString sentence
        = QStringLiteral("We met at the U.S. office.Then we left!Was it late?Yes, see example.com now. ");
    QString text;
    while (text.size() < 2000)
        text += sentence;
    text.truncate(2000);
    for (auto _ : state)
        benchmark::DoNotOptimize(TranscriptionClipboardPipeline::normalizeSentenceSpacing(text));
}
BENCHMARK(BM_NormalizeSentenceSpacing2000)->Unit(benchmark::kMicrosecond);

// Snapshot of a text clipboard, the write and the keystroke, on fakes; the restore
// that follows runs outside the timing.
void BM_PasteOnFakes(benchmark::State &state)
{
    ManualClock clock;
    PasteTargetContextCache cache(clock);
    auto pasteboard = std::make_shared<FakePasteboard>();
    auto keystrokes = std::make_shared<FakeKeystrokePoster>();
    ClipboardManager manager(
        ClipboardManager::Dependencies {pasteboard, keystrokes, std::make_shared<FakePermissionHelper>(),
            [] { return ActiveAppDetectionOutcome::unavailable(); }, nullptr, nullptr, &cache, &clock});
    const QString text = QStringLiteral("A dictated sentence of ordinary length, with its trailing space. ");
    for (auto _ : state) {
        state.PauseTiming();
        pasteboard->copyFromOtherProgram(
            {{{PasteboardType::string, QByteArrayLiteral("the user's own text")}}});
        state.ResumeTiming();
        QCoro::Task<ClipboardManager::PasteResult> pasting
            = manager.copyAndPaste(text, ClipboardManager::PasteContext::history, std::nullopt, true);
        benchmark::DoNotOptimize(QCoro::waitFor(std::move(pasting)));
        state.PauseTiming();
        clock.advance(ClipboardManager::restoreDelay);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PasteOnFakes)->Unit(benchmark::kMicrosecond);

// A private display with a window manager and a target field, for the X11 figure.
class X11Desk {
public:
    X11Desk()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        m_child = QCoreApplication::applicationDirPath() + QStringLiteral("/murmelo-delivery-x11-child");
        if (xvfb.isEmpty() || openbox.isEmpty() || !QFileInfo::exists(m_child))
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        m_xvfb.start(xvfb,
            {QStringLiteral("-displayfd"), QString::number(fds[1]), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
        ::close(fds[1]);
        QByteArray number;
        pollfd descriptor {fds[0], POLLIN, 0};
        while (!number.endsWith('\n') && ::poll(&descriptor, 1, 10000) > 0) {
            char buffer[16];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            number.append(buffer, n);
        }
        ::close(fds[0]);
        if (number.trimmed().isEmpty())
            return;
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(
            QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_openbox.setProcessEnvironment(m_environment);
        m_openbox.start(openbox, {QStringLiteral("--sm-disable")});
        QThread::msleep(500);
        m_target.setProcessEnvironment(m_environment);
        m_target.start(m_child, {QStringLiteral("target")});
        m_ready = !readLine(m_target, "ready").isEmpty();
    }
    ~X11Desk()
    {
        for (QProcess *process : {&m_target, &m_openbox, &m_xvfb}) {
            process->closeWriteChannel();
            process->terminate();
            if (!process->waitForFinished(3000))
                process->kill();
            process->waitForFinished(1000);
        }
    }
    bool isReady() const { return m_ready; }

    // Milliseconds from the call of copyAndPaste to the first posted key event.
    std::optional<double> pasteOnce()
    {
        QProcess paster;
        paster.setProcessEnvironment(m_environment);
        paster.start(m_child,
            {QStringLiteral("paster"), QStringLiteral("--text"),
                QString::fromLatin1(QByteArrayLiteral("Benchmark text ").toBase64())});
        const QByteArray line = readLine(paster, "pasted");
        readLine(paster, "settled");
        paster.closeWriteChannel();
        paster.waitForFinished(3000);
        if (line.isEmpty())
            return std::nullopt;
        return line.split(' ').value(2).toDouble();
    }

private:
    static QByteArray readLine(QProcess &process, const QByteArray &prefix)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000) {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                if (line.startsWith(prefix))
                    return line;
            }
            process.waitForReadyRead(100);
        }
        return {};
    }

    QString m_child;
    QProcessEnvironment m_environment;
    QProcess m_xvfb;
    QProcess m_openbox;
    QProcess m_target;
    bool m_ready = false;
};

void BM_X11CopyAndPasteToKeystroke(benchmark::State &state)
{
    X11Desk desk;
    if (!desk.isReady()) {
        state.SkipWithError("needs Xvfb, openbox and murmelo-delivery-x11-child (built with the tests)");
        return;
    }
    for (auto _ : state) {
        const std::optional<double> milliseconds = desk.pasteOnce();
        if (!milliseconds || *milliseconds < 0) {
            state.SkipWithError("the paste did not post its keystroke");
            return;
        }
        state.SetIterationTime(*milliseconds / 1000.0);
    }
}
BENCHMARK(BM_X11CopyAndPasteToKeystroke)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace
