#include "Services/Audio/Capture/CaptureFileSystem.h"
#include "Services/Audio/Capture/PlatformError.h"
#include "Services/Audio/Capture/SessionStore.h"

#include "Services/Audio/Capture/CaptureTestAudio.h"
#include "TestSupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

// FIFOs and links to devices where the capture files expect regular files. Every
// operation runs in a child program: were a special file opened the old way, the
// child would wait on the FIFO for ever or read the device until its memory limit,
// and the test would fail instead of hanging.
struct ChildRun {
    bool returned = false;
    QStringList lines;
    qint64 maxRssKB = 0;
};

ChildRun runProbe(const QStringList &arguments, const QString &home)
{
    QProcess child;
    child.setProcessEnvironment(TestEnvironment::childEnvironment(home));
    child.start(TestEnvironment::programPath(QStringLiteral("murmelo-capture-file-probe-child")), arguments);
    ChildRun run;
    if (!child.waitForStarted(10'000))
        return run;
    // A watchdog, not a speed check: the operation does a few file calls; a child
    // still running after this long is waiting on a special file.
    if (!child.waitForFinished(30'000)) {
        child.kill();
        child.waitForFinished(10'000);
        return run;
    }
    run.returned = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("maxrss_kb "))
            run.maxRssKB = line.mid(10).toLongLong();
        else if (!line.isEmpty())
            run.lines.append(QString::fromUtf8(line));
    }
    return run;
}

QString newID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// A segment still being written, with its temporary file named.
SegmentInfo writing(qint64 index)
{
    const QString name = QStringLiteral("segments/seg-%1.caf").arg(index, 4, 10, QLatin1Char('0'));
    return SegmentInfo::create(
        index, name, name + QStringLiteral(".tmp"), PCMFormat {48000, 1}, DeviceInfo::unknown());
}

class SpecialFilesTest : public ::testing::Test {
public:
    QString root() const { return m_dir.path() + QStringLiteral("/Recordings"); }
    QString home() const { return m_dir.path() + QStringLiteral("/child"); }
    SessionStore &store() { return m_store; }

    QString makeSession(const QList<SegmentInfo> &segments, SessionStatus status, QString id = newID())
    {
        SessionManifest manifest = SessionManifest::create(id, CaptureMode::dictation);
        manifest.segments = segments;
        manifest.status = status;
        QDir().mkpath(m_store.segmentsDirectory(id));
        writeBytes(m_store.manifestURL(id), *manifest.encodedData());
        return id;
    }

    QString segmentFile(const QString &id, const QString &name) const
    {
        return m_store.segmentsDirectory(id) + QLatin1Char('/') + name;
    }

    static void makeFifo(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }

    // A session folder whose "manifest.json" is a FIFO or a link to /dev/zero.
    QString sessionWithSpecialManifest(bool fifo)
    {
        const QString id = newID();
        QDir().mkpath(m_store.segmentsDirectory(id));
        if (fifo)
            makeFifo(m_store.manifestURL(id));
        else
            QFile::link(QStringLiteral("/dev/zero"), m_store.manifestURL(id));
        return id;
    }

protected:
    QTemporaryDir m_dir;
    SessionStore m_store {root()};
};

const QString fifoRefusal
    = QStringLiteral("refused murmelo.path %1").arg(int(platformError::PathRefusal::notRegularFile));
const QString linkRefusal
    = QStringLiteral("refused murmelo.path %1").arg(int(platformError::PathRefusal::symbolicLink));

struct SpecialCase {
    const char *name;
    // Prepares the files and gives the child's arguments.
    std::function<QStringList(SpecialFilesTest &)> setUp;
    QStringList expected;
    // What must still be there afterwards.
    std::function<void(SpecialFilesTest &)> check = [](SpecialFilesTest &) {};
};

void PrintTo(const SpecialCase &c, std::ostream *out)
{
    *out << c.name;
}

class SpecialFileCaseTest : public SpecialFilesTest, public ::testing::WithParamInterface<SpecialCase> { };

TEST_P(SpecialFileCaseTest, IsRefusedWithoutWaitingOrReadingWithoutEnd)
{
    const SpecialCase &c = GetParam();
    const QStringList arguments = c.setUp(*this);
    ASSERT_FALSE(HasFatalFailure());
    const ChildRun run = runProbe(arguments, home());
    ASSERT_TRUE(run.returned) << "the operation hung or crashed the child";
    EXPECT_EQ(run.lines, c.expected);
    // A manifest is read whole; nothing here may take more than a small program does.
    EXPECT_LT(run.maxRssKB, 256 * 1024);
    c.check(*this);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpecialFileCaseTest,
    ::testing::Values(SpecialCase {"fifo_manifest_load",
                          [](SpecialFilesTest &t) {
                              return QStringList {QStringLiteral("load-manifest"), t.root(),
                                  t.sessionWithSpecialManifest(true)};
                          },
                          {fifoRefusal}},
        SpecialCase {"dev_zero_manifest_load",
            [](SpecialFilesTest &t) {
                return QStringList {
                    QStringLiteral("load-manifest"), t.root(), t.sessionWithSpecialManifest(false)};
            },
            {linkRefusal}},
        // The scan goes on past a special manifest to the sessions behind it.
        SpecialCase {"fifo_manifest_scan",
            [](SpecialFilesTest &t) {
                t.sessionWithSpecialManifest(true);
                t.makeSession({writing(1)}, SessionStatus::active);
                return QStringList {QStringLiteral("scan"), t.root()};
            },
            {QStringLiteral("found 1")}},
        SpecialCase {"dev_zero_manifest_scan",
            [](SpecialFilesTest &t) {
                t.sessionWithSpecialManifest(false);
                t.makeSession({writing(1)}, SessionStatus::active);
                return QStringList {QStringLiteral("scan"), t.root()};
            },
            {QStringLiteral("found 1")}},
        SpecialCase {"fifo_manifest_cleanup",
            [](SpecialFilesTest &t) {
                t.sessionWithSpecialManifest(true);
                return QStringList {QStringLiteral("cleanup"), t.root()};
            },
            {QStringLiteral("scanned 0 found 0 recovered 0 deleted 0 errors 1")}},
        SpecialCase {"dev_zero_manifest_cleanup",
            [](SpecialFilesTest &t) {
                t.sessionWithSpecialManifest(false);
                return QStringList {QStringLiteral("cleanup"), t.root()};
            },
            {QStringLiteral("scanned 0 found 0 recovered 0 deleted 0 errors 1")}},
        // Recovery marks the FIFO's segment corrupt, keeps the FIFO and recovers the next one.
        SpecialCase {"fifo_temp_segment_recover",
            [](SpecialFilesTest &t) {
                const QString id = t.makeSession({writing(1), writing(2)}, SessionStatus::active);
                t.makeFifo(t.segmentFile(id, QStringLiteral("seg-0001.caf.tmp")));
                writeTone(t.segmentFile(id, QStringLiteral("seg-0002.caf.tmp")), 48000, 1, 480, 440, 0.5f);
                return QStringList {QStringLiteral("recover"), t.root()};
            },
            {QStringLiteral("segment 1 corrupt 0"), QStringLiteral("segment 2 recovered 480")}},
        SpecialCase {"fifo_temp_segment_cleanup",
            [](SpecialFilesTest &t) {
                const QString id = t.makeSession({writing(1)}, SessionStatus::complete);
                t.makeFifo(t.segmentFile(id, QStringLiteral("seg-0001.caf.tmp")));
                return QStringList {QStringLiteral("cleanup"), t.root()};
            },
            {QStringLiteral("scanned 1 found 1 recovered 0 deleted 0 errors 0")}},
        // What the exporter, preflight and joiner open.
        SpecialCase {"fifo_segment_open",
            [](SpecialFilesTest &t) {
                const QString path = t.root() + QStringLiteral("/seg-0001.caf");
                t.makeFifo(path);
                return QStringList {QStringLiteral("open-audio"), path};
            },
            {fifoRefusal}},
        SpecialCase {"link_to_dev_zero_open",
            [](SpecialFilesTest &t) {
                const QString path = t.root() + QStringLiteral("/seg-0001.caf");
                QDir().mkpath(t.root());
                QFile::link(QStringLiteral("/dev/zero"), path);
                return QStringList {QStringLiteral("open-audio"), path};
            },
            {fifoRefusal}},
        // A FIFO where the writer would create its temporary file is stepped over.
        SpecialCase {"fifo_at_the_writers_temporary_name",
            [](SpecialFilesTest &t) {
                const QString id = newID();
                t.makeFifo(t.segmentFile(id, QStringLiteral("seg-0001.caf.tmp")));
                return QStringList {QStringLiteral("begin-segment"), t.store().sessionDirectory(id)};
            },
            {QStringLiteral("closed segments/seg-0002.caf 4800")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SpecialFilesTest, ReadWholeFileRefusesFilesAboveItsLimit)
{
    QDir().mkpath(root());
    const QString path = root() + QStringLiteral("/manifest.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Sparse: no disk space used.
    ASSERT_TRUE(file.resize(CaptureFileSystem::maxManifestBytes + 1));
    file.close();
    const auto data = CaptureFileSystem::readWholeFile(path);
    ASSERT_FALSE(data);
    EXPECT_TRUE(platformError::isPathRefusal(data.error(), platformError::PathRefusal::tooLarge));

    ASSERT_TRUE(file.resize(CaptureFileSystem::maxManifestBytes));
    EXPECT_TRUE(CaptureFileSystem::readWholeFile(path));
}

} // namespace
