#include "Diagnostics/DiagnosticsAsyncFileWriter.h"
#include "Diagnostics/DiagnosticsAppLogStore.h"
#include "Platform/fakes/FakeSystemLog.h"
#include "Support/Async/ManualClock.h"
#include "Support/Logger.h"
#include "TestSupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace murmelo {
namespace {

const QDateTime someTime = QDateTime::fromString(QStringLiteral("2026-03-01T09:15:42.900Z"), Qt::ISODate);

DiagnosticsAsyncFileWriter::RecordBuilder textRecord(const QString &text)
{
    return [text](const QString &time) {
        DiagnosticsRecord record;
        record.add(QStringLiteral("ts"), time).add(QStringLiteral("text"), text);
        return record;
    };
}

class WriterTest : public ::testing::Test {
protected:
    QString path() const { return folder.path() + QStringLiteral("/Diagnostics/test.jsonl"); }

    QByteArray contents() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QList<QByteArray> lines() const
    {
        QList<QByteArray> result = contents().split('\n');
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        return result;
    }

    std::unique_ptr<DiagnosticsAsyncFileWriter> makeWriter(qint64 maxBytes, qint64 maxPending = 256)
    {
        return std::make_unique<DiagnosticsAsyncFileWriter>(
            QStringLiteral("murmelo.test.writer"), maxBytes, maxPending, [p = path()] { return p; });
    }

    void writeFileOfSize(qint64 size)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size - 1, 'x') + '\n');
    }

    QTemporaryDir folder {testing::TestEnvironment::root() + QStringLiteral("/writer-XXXXXX")};
};

TEST_F(WriterTest, FirstWriteCreatesAPrivateFolderAndFileHoldingExactlyThatLine)
{
    auto writer = makeWriter(1000);
    writer->enqueue(someTime, textRecord(QStringLiteral("see /home/x")));
    writer->drain();
    EXPECT_EQ(contents(),
        QByteArray(R"({"ts":"2026-03-01T09:15:42Z","text":"see \/home\/x"})"
                   "\n"))
        << "keys in order, whole seconds in UTC, slashes escaped, one line feed";
    EXPECT_EQ(QFileInfo(path()).permissions().toInt() & 0x0077, 0) << "only the owner may read the log";
    EXPECT_EQ(QFileInfo(QFileInfo(path()).absolutePath()).permissions().toInt() & 0x0077, 0);
}

TEST_F(WriterTest, TheWriteAfterTheCapIsRefusedUntilOneFinishes)
{
    auto writer = makeWriter(1 << 20);
    QSemaphore started;
    QSemaphore release;
    writer->enqueue(someTime, [&](const QString &time) {
        started.release();
        release.acquire();
        return textRecord(QStringLiteral("first"))(time);
    });
    started.acquire(); // the queue is now stalled on the first write
    for (int i = 1; i < 256; ++i)
        writer->enqueue(someTime, textRecord(QString::number(i)));
    EXPECT_EQ(writer->pendingWrites(), 256);
    writer->enqueue(someTime, textRecord(QStringLiteral("refused")));
    EXPECT_EQ(writer->droppedWrites(), 1);

    release.release();
    writer->drain();
    writer->enqueue(someTime, textRecord(QStringLiteral("accepted again")));
    writer->drain();
    const auto written = lines();
    ASSERT_EQ(written.size(), 257);
    EXPECT_TRUE(written.first().contains("first"));
    EXPECT_TRUE(written.last().contains("accepted again"));
    EXPECT_FALSE(contents().contains("refused"));
    EXPECT_EQ(writer->droppedWrites(), 1);
}

TEST_F(WriterTest, AFileAtTheCapIsKeptAndOneByteOverIsStartedAfresh)
{
    auto writer = makeWriter(100);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));

    writeFileOfSize(100);
    writer->enqueue(someTime, textRecord(QStringLiteral("appended")));
    writer->drain();
    EXPECT_EQ(lines().size(), 2);
    EXPECT_EQ(contents().left(100), QByteArray(99, 'x') + '\n');

    writer.reset(); // closes its file
    writer = makeWriter(100);
    writeFileOfSize(101);
    writer->enqueue(someTime, textRecord(QStringLiteral("fresh")));
    writer->drain();
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().first().contains("fresh"));
}

TEST_F(WriterTest, ItsOwnFileIsStartedAfreshWhenItGrowsPastTheCap)
{
    auto writer = makeWriter(300);
    for (int i = 0; i < 20; ++i)
        writer->enqueue(someTime, textRecord(QString(40, QLatin1Char('a' + i))));
    writer->drain();
    EXPECT_LE(contents().size(), 300 + 80) << "at most the cap plus one line";
    EXPECT_TRUE(lines().last().contains(QByteArray(40, char('a' + 19))));
}

TEST_F(WriterTest, ARecordThatCannotBeEncodedIsSkipped)
{
    auto writer = makeWriter(1000);
    writer->enqueue(someTime, [](const QString &time) {
        DiagnosticsRecord record;
        record.add(QStringLiteral("ts"), time).add(QStringLiteral("value"), std::nan(""));
        return record;
    });
    writer->enqueue(someTime, [](const QString &time) {
        DiagnosticsRecord record;
        record.add(QStringLiteral("ts"), time)
            .add(QStringLiteral("value"), std::numeric_limits<double>::infinity());
        return record;
    });
    writer->enqueue(someTime, textRecord(QStringLiteral("after")));
    writer->drain();
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().first().contains("after"));
}

TEST_F(WriterTest, AFileRemovedFromOutsideIsCreatedAgain)
{
    auto writer = makeWriter(1000);
    writer->enqueue(someTime, textRecord(QStringLiteral("one")));
    writer->drain();
    ASSERT_TRUE(QFile::remove(path()));
    writer->enqueue(someTime, textRecord(QStringLiteral("two")));
    writer->drain();
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().first().contains("two"));
}

TEST_F(WriterTest, ConcurrentAppendsNeverInterleaveAndKeepEachThreadsOrder)
{
    constexpr int threads = 8;
    constexpr int perThread = 400;
    auto writer = makeWriter(64 << 20, threads * perThread);
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t) {
        producers.emplace_back([&writer, t] {
            const QString padding(500, QLatin1Char('a' + t));
            for (int i = 0; i < perThread; ++i) {
                writer->enqueue(someTime, [t, i, padding](const QString &time) {
                    DiagnosticsRecord record;
                    record.add(QStringLiteral("ts"), time)
                        .add(QStringLiteral("thread"), t)
                        .add(QStringLiteral("seq"), i)
                        .add(QStringLiteral("padding"), padding);
                    return record;
                });
            }
        });
    }
    for (auto &producer : producers)
        producer.join();
    writer->drain();
    EXPECT_EQ(writer->droppedWrites(), 0);

    const auto written = lines();
    ASSERT_EQ(written.size(), threads * perThread);
    std::map<int, int> next;
    for (const QByteArray &line : written) {
        QJsonParseError error {};
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.left(80).constData();
        const int t = object.value(u"thread").toInt();
        EXPECT_EQ(object.value(u"seq").toInt(), next[t]++);
        EXPECT_EQ(object.value(u"padding").toString(), QString(500, QLatin1Char('a' + t)));
    }
}

// Drains the writer on another thread. A writer stuck in the file system fails the
// test instead of hanging it: after a generous wait `unstick` frees it.
bool drainsWithoutHanging(DiagnosticsAsyncFileWriter &writer, const std::function<void()> &unstick)
{
    auto drained = std::async(std::launch::async, [&writer] { writer.drain(); });
    if (drained.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
        return true;
    unstick();
    drained.wait();
    return false;
}

TEST_F(WriterTest, SpecialFilesAndLinksAtTheLogPathAreRefusedWithoutBlocking)
{
    const QString elsewhere = folder.path() + QStringLiteral("/elsewhere.jsonl");
    const QByteArray name = QFile::encodeName(path());
    const QByteArray target = QFile::encodeName(elsewhere);
    const struct {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"FIFO without a reader", [&] { ASSERT_EQ(::mkfifo(name.constData(), 0600), 0); }},
        {"FIFO with a reader", [&] { ASSERT_EQ(::mkfifo(name.constData(), 0600), 0); }},
        {"link to a regular file",
            [&] {
                QFile file(elsewhere);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write("kept\n");
                file.close();
                ASSERT_EQ(::symlink(target.constData(), name.constData()), 0);
            }},
        {"dangling link", [&] { ASSERT_EQ(::symlink(target.constData(), name.constData()), 0); }},
        {"link to /dev/null", [&] { ASSERT_EQ(::symlink("/dev/null", name.constData()), 0); }},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(path())); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
        c.make();
        const bool withReader = QByteArray(c.name) == "FIFO with a reader";
        int reader = withReader ? ::open(name.constData(), O_RDONLY | O_NONBLOCK) : -1;
        auto writer = makeWriter(1000);
        for (int i = 0; i < 3; ++i)
            writer->enqueue(someTime, textRecord(QStringLiteral("refused line")));
        const bool drained = drainsWithoutHanging(*writer, [&] {
            if (reader < 0)
                reader = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
        });
        EXPECT_TRUE(drained) << "the writer blocked on the special file";
        if (reader >= 0) {
            char buffer[64];
            EXPECT_LE(::read(reader, buffer, sizeof buffer), 0) << "nothing may be written into a FIFO";
            ::close(reader);
        }
        EXPECT_EQ(writer->refusedWrites(), 3);
        writer.reset();

        QFileInfo info(path());
        EXPECT_TRUE(info.exists() || info.isSymLink()) << "what was at the path stays";
        EXPECT_FALSE(info.isFile() && !info.isSymLink()) << "no regular file replaced it";
        QFile kept(elsewhere);
        if (kept.open(QIODevice::ReadOnly))
            EXPECT_EQ(kept.readAll(), QByteArray("kept\n")) << "a link's target is never written";
        else
            EXPECT_STRNE(c.name, "link to a regular file");
        EXPECT_FALSE(QByteArray(c.name) == "dangling link" && QFileInfo::exists(elsewhere))
            << "a dangling link's target is never created";

        QFile::remove(elsewhere);
        if (info.isDir() && !info.isSymLink())
            QDir(path()).removeRecursively();
        else
            ASSERT_EQ(::unlink(name.constData()), 0);
    }
}

class RecordingAppLog final : public DiagnosticsAppLogStore {
public:
    void append(const QString &level, const QString &, const QString &message, const QDateTime &) override
    {
        QMutexLocker lock(&m_mutex);
        m_lines.append(level + QLatin1Char('|') + message);
    }
    void flush() override { }

    QStringList lines() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};

TEST_F(WriterTest, ARefusedFileIsLoggedOnceAndARegularFileInItsPlaceIsWrittenAgain)
{
    RecordingAppLog appLog;
    FakeSystemLog systemLog;
    ManualClock clock;
    Logger::setRoutingForTesting({&appLog, &systemLog, &clock});
    const auto restore = qScopeGuard([] { Logger::setRoutingForTesting({}); });

    const QByteArray name = QFile::encodeName(path());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
    auto writer = makeWriter(1000);
    for (int i = 0; i < 5; ++i) {
        writer->enqueue(someTime, textRecord(QStringLiteral("refused")));
        ASSERT_TRUE(
            drainsWithoutHanging(*writer, [&] { ::close(::open(name.constData(), O_RDONLY | O_NONBLOCK)); }));
        clock.advance(std::chrono::minutes(1)); // past the logger's folding of repeats
    }
    EXPECT_EQ(writer->refusedWrites(), 5);
    const QStringList reports = appLog.lines().filter(QStringLiteral("test.jsonl"));
    ASSERT_EQ(reports.size(), 1) << qPrintable(appLog.lines().join(QLatin1Char('\n')));
    EXPECT_TRUE(reports.first().startsWith(QStringLiteral("warning|"))) << qPrintable(reports.first());
    EXPECT_FALSE(reports.first().contains(folder.path()))
        << "the report names the file, not the user's folder";

    ASSERT_EQ(::unlink(name.constData()), 0);
    writer->enqueue(someTime, textRecord(QStringLiteral("written again")));
    writer->drain();
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().first().contains("written again"));
    EXPECT_EQ(writer->refusedWrites(), 5);
}

TEST(DiagnosticsAsyncFileWriterTest, TimestampsAreWholeSecondsInUtc)
{
    EXPECT_EQ(DiagnosticsAsyncFileWriter::formatTimestamp(
                  QDateTime::fromString(QStringLiteral("2025-03-01T10:15:00.999+01:00"), Qt::ISODate)),
        QStringLiteral("2025-03-01T09:15:00Z"));
}

} // namespace
} // namespace murmelo
