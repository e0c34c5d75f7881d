// The capture manifest decoder on arbitrary bytes: a manifest file left by a crash,
// a full disk or a hand edit must be refused or read, never crash the recovery scan.
// What decodes must survive a write and a second read unchanged, and no segment
// path it names may resolve outside the session folder.

#include "FuzzEnvironment.h"

#include "Services/Audio/Capture/SessionManifest.h"

#include <QByteArray>

using namespace murmelo;

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::isolateProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto manifest
        = SessionManifest::decode(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!manifest)
        return 0;

    (void)manifest->nextSegmentIndex();
    (void)manifest->totalDuration();
    const QString sessionFolder = QStringLiteral("/nonexistent/murmelo-fuzz/session");
    for (const QString &path : manifest->segmentFileURLs(sessionFolder))
        fuzz::check(
            path.startsWith(sessionFolder + QLatin1Char('/')), "segment paths stay in the session folder");

    const auto encoded = manifest->encodedData();
    if (!encoded)
        return 0;
    const auto reread = SessionManifest::decode(*encoded);
    fuzz::check(reread.has_value(), "a written manifest reads back");
    fuzz::check(*reread == *manifest, "a written manifest reads back unchanged");
    return 0;
}
