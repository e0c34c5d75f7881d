#include "Diagnostics/DiagnosticsLogFile.h"
#include "Diagnostics/DiagnosticsErrorStore.h"
#include "TestSupport/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {
namespace {

class LogFileTest : public ::testing::Test {
protected:
    QString path() const { return folder.path() + QStringLiteral("/errors.jsonl"); }
    QByteArray name() const { return QFile::encodeName(path()); }

    void writeFile(const QString &file, const QByteArray &data)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(out.write(data), data.size());
    }

    QTemporaryDir folder {testing::TestEnvironment::root() + QStringLiteral("/logfile-XXXXXX")};
};

TEST_F(LogFileTest, ReadingALogThatIsNoRegularFileGivesNothingWithoutBlocking)
{
    const QString elsewhere = folder.path() + QStringLiteral("/elsewhere.jsonl");
    const struct {
        const char *name;
        std::function<void()> make;
    } cases[] = {
        {"missing", [] {}},
        {"FIFO without a writer", [&] { ASSERT_EQ(::mkfifo(name().constData(), 0600), 0); }},
        {"link to a regular file",
            [&] {
                writeFile(elsewhere, "{\"private\":1}\n");
                ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), name().constData()), 0);
            }},
        {"link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", name().constData()), 0); }},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(path())); }},
    };
    DiagnosticsErrorStore store(folder.path());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        auto read = std::async(std::launch::async, [&store] { return store.readAll(); });
        if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            // A reader stuck on the FIFO fails the test instead of hanging it.
            ::close(::open(name().constData(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "reading blocked";
        }
        EXPECT_FALSE(read.get().has_value());
        QFile::remove(elsewhere);
        if (QFileInfo(path()).isDir() && !QFileInfo(path()).isSymLink())
            QDir(path()).removeRecursively();
        else
            ::unlink(name().constData());
    }
}

TEST_F(LogFileTest, ALogLargerThanTheReadLimitGivesTheLinesThatBeginInItsLastPart)
{
    QByteArray data;
    for (int i = 0; i < 1000; ++i)
        data += "{\"n\":" + QByteArray::number(i) + ",\"pad\":\"" + QByteArray(80, 'p') + "\"}\n";
    writeFile(path(), data);
    EXPECT_EQ(DiagnosticsLogFile::readAll(path(), data.size()), data) << "a file at the limit is read whole";

    const std::optional<QByteArray> tail = DiagnosticsLogFile::readAll(path(), 10'000);
    ASSERT_TRUE(tail.has_value());
    EXPECT_LE(tail->size(), 10'000);
    EXPECT_GT(tail->size(), 9'000);
    EXPECT_TRUE(tail->startsWith("{\"n\":")) << "no partial first line";
    EXPECT_TRUE(data.endsWith(*tail));
}

TEST_F(LogFileTest, AppendingOpensOnlyRegularFilesAndCreatesThemPrivate)
{
    const auto handle = DiagnosticsLogFile::openForAppend(path());
    ASSERT_TRUE(handle.has_value());
    EXPECT_EQ(::fcntl(*handle, F_GETFL) & O_NONBLOCK, 0) << "writes to the file block as usual";
    ::close(*handle);
    EXPECT_EQ(QFileInfo(path()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);

    ASSERT_EQ(::unlink(name().constData()), 0);
    ASSERT_EQ(::mkfifo(name().constData(), 0600), 0);
    EXPECT_EQ(
        DiagnosticsLogFile::openForAppend(path()).error(), DiagnosticsLogFile::OpenError::notARegularFile);
    EXPECT_EQ(DiagnosticsLogFile::openForAppend(folder.path() + QStringLiteral("/missing/x.jsonl")).error(),
        DiagnosticsLogFile::OpenError::unavailable);
}

} // namespace
} // namespace murmelo
