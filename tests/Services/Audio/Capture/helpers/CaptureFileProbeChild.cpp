// Runs one capture-file operation on files a test prepared (FIFOs, links to devices)
// and prints how it ended. A regression that waits on a FIFO then hangs this child,
// which the test kills, and a read without end stops at this child's memory limit
// instead of exhausting the machine.
//
//   murmelo-capture-file-probe-child <operation> <argument> [<session id>]
//
//   load-manifest <recordings> <id>   SessionStore::loadManifest
//   scan <recordings>                 SessionStore::scanIncompleteSessions
//   recover <recordings> <id>         recovery of the session as found by a scan
//   cleanup <recordings>              SessionStore::cleanupTempSegments
//   open-audio <file>                 AudioFile::openForReading
//   begin-segment <session folder>    SegmentWriter: begin, write, finalize
//
// Output: lines describing the result, then "maxrss_kb <n>"; exit status 0 when the
// operation returned, whatever it returned.

#include "Services/Audio/Capture/AudioFile.h"
#include "Services/Audio/Capture/SegmentWriter.h"
#include "Services/Audio/Capture/SessionStore.h"

#include <QFile>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace murmelo;

namespace {

void print(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
}

QString describe(const UnderlyingError &error)
{
    return QStringLiteral("refused %1 %2").arg(error.domain).arg(error.code);
}

// Room for the operation on top of what the program already maps.
void limitMemory()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return;
    const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(512) * 1024 * 1024;
    const rlimit value {limit, limit};
    ::setrlimit(RLIMIT_AS, &value);
}

int run(const QString &operation, const QString &argument, const QString &sessionID)
{
    if (operation == QLatin1String("load-manifest")) {
        const auto manifest = SessionStore(argument).loadManifest(sessionID);
        if (!manifest && manifest.error().underlyingError())
            print(describe(*manifest.error().underlyingError()));
        else
            print(manifest ? QStringLiteral("ok") : QStringLiteral("failed"));
        return 0;
    }
    if (operation == QLatin1String("scan")) {
        const auto found = SessionStore(argument).scanIncompleteSessions(std::nullopt);
        print(found ? QStringLiteral("found %1").arg(found->size()) : QStringLiteral("failed"));
        return 0;
    }
    if (operation == QLatin1String("recover")) {
        SessionStore store(argument);
        const auto found = store.scanIncompleteSessions(std::nullopt);
        if (!found)
            return 3;
        for (const IncompleteSession &session : *found) {
            const auto recovered = store.recoverIncompleteSession(session);
            if (!recovered)
                return 4;
            for (const SegmentInfo &segment : recovered->manifest.segments)
                print(QStringLiteral("segment %1 %2 %3")
                          .arg(segment.index)
                          .arg(enumToString(segment.status))
                          .arg(segment.frames));
        }
        return 0;
    }
    if (operation == QLatin1String("cleanup")) {
        const auto summary = SessionStore(argument).cleanupTempSegments(std::nullopt);
        print(QStringLiteral("scanned %1 found %2 recovered %3 deleted %4 errors %5")
                  .arg(summary.sessionsScanned)
                  .arg(summary.tempFilesFound)
                  .arg(summary.tempFilesRecovered)
                  .arg(summary.tempFilesDeleted)
                  .arg(summary.errors));
        return 0;
    }
    if (operation == QLatin1String("open-audio")) {
        const auto file = AudioFile::openForReading(argument);
        print(file ? QStringLiteral("ok %1").arg(file->length()) : describe(file.error()));
        return 0;
    }
    if (operation == QLatin1String("begin-segment")) {
        SegmentWriter writer(argument, 1, CaptureConfig::defaults());
        const PCMFormat format {48000, 1, AudioCommonFormat::float32, true};
        const auto begun = writer.beginSegment(format, DeviceInfo::unknown());
        if (!begun) {
            print(QStringLiteral("not begun"));
            return 0;
        }
        const std::vector<float> samples(4800, 0.25f);
        if (!writer.write(samples))
            return 5;
        const auto closed = writer.finalizeCurrentSegment(SegmentWriter::ZeroFrameReport::report);
        print(closed ? QStringLiteral("closed %1 %2").arg(closed->file).arg(closed->frames)
                     : QStringLiteral("not closed"));
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    limitMemory();
    const int status = run(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString());
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("maxrss_kb %ld\n", usage.ru_maxrss);
    std::fflush(stdout);
    return status;
}
