// Records a synthetic signal into a capture session as the capture coordinator
// would, forever, reporting every flush on standard output. A test kills it with
// SIGKILL at some moment and then recovers the session.
//
//   murmelo-capture-writer-child <recordings folder>

#include "Services/Analytics/ErrorReporting/FoundationSinks.h"
#include "Services/Audio/Capture/SegmentWriter.h"
#include "Services/Audio/Capture/SessionStore.h"

#include <cstdio>
#include <unistd.h>

using namespace murmelo;

namespace {

// The sample at frame n of the test signal; the test checks it after recovery.
float signalAt(qint64 n)
{
    return 0.1f + 0.5f * float(n % 1000) / 1000.0f;
}

bool storeEntry(SessionManifest &manifest, const SegmentInfo &entry)
{
    for (SegmentInfo &segment : manifest.segments) {
        if (segment.index == entry.index) {
            segment = entry;
            return true;
        }
    }
    manifest.segments.append(entry);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    murmelo::FoundationSinks::install();
    if (argc < 2)
        return 2;
    SessionStore store(QString::fromLocal8Bit(argv[1]));
    auto created = store.createSession(CaptureMode::dictation);
    if (!created)
        return 3;
    const QString id = created->sessionID;
    SessionManifest manifest = created->manifest;
    std::printf("session %s\n", qPrintable(id));
    std::fflush(stdout);

    CaptureConfig config = CaptureConfig::defaults();
    config.segmentDurationTarget = 0.5;
    SegmentWriter writer(store.sessionDirectory(id), manifest.nextSegmentIndex(), config);
    const PCMFormat format {48000, 1, AudioCommonFormat::float32, true};
    constexpr qint64 framesPerBuffer = 4800;
    std::vector<float> samples(framesPerBuffer);
    qint64 frame = 0;

    for (qint64 buffer = 0;; ++buffer) {
        if (!writer.hasOpenSegment()) {
            auto begun = writer.beginSegment(format, DeviceInfo::unknown());
            if (!begun || !store.appendSegment(*begun, manifest, id))
                return 4;
        }
        for (qint64 i = 0; i < framesPerBuffer; ++i)
            samples[std::size_t(i)] = signalAt(frame + i);
        if (!writer.writeIfActive(samples, framesPerBuffer))
            return 5;
        frame += framesPerBuffer;
        if (buffer % 2 == 1) {
            writer.flush();
            std::printf("flushed %lld\n", static_cast<long long>(frame));
            std::fflush(stdout);
        }
        if (writer.shouldRotate()) {
            auto rotation
                = writer.rotate(format, DeviceInfo::unknown(), SegmentWriter::ZeroFrameReport::report);
            if (!rotation)
                return 6;
            storeEntry(manifest, rotation->closed);
            storeEntry(manifest, rotation->begun);
            if (!store.writeManifest(manifest, id))
                return 7;
        }
        ::usleep(1000);
    }
}
