#include "Platform/KeychainStatus.h"

#include "TestSupport/EventLoopWait.h"
#include "TestSupport/PrivateSessionBus.h"
#include "TestSupport/TestEnvironment.h"

#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace murmelo {
namespace {

using namespace std::chrono_literals;

// A real keyring for one test: gnome-keyring's Secret Service on a private session
// bus, its keyring files and control socket in temporary folders, unlocked with a
// password fed on standard input. Nothing reaches the user's own bus or keyring.
class SecretServiceKeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon is not installed";
        if (!bus.isRunning())
            GTEST_SKIP() << bus.failure().toStdString();
        ASSERT_TRUE(folder.isValid());
        environment = bus.environment(testing::TestEnvironment::childEnvironment(folder.path()));
        environment.remove(QStringLiteral("DISPLAY"));

        keyring = std::make_unique<QProcess>();
        keyring->setProcessEnvironment(environment);
        keyring->setProcessChannelMode(QProcess::SeparateChannels);
        keyring->start(daemon,
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                QStringLiteral("--components=secrets")});
        ASSERT_TRUE(keyring->waitForStarted(5000));
        keyring->write("test-keyring-password");
        keyring->closeWriteChannel();

        QDBusConnection watcher = bus.connect(QStringLiteral("keyring-watch"));
        ASSERT_TRUE(testing::processEventsUntil(
            [&] {
                return watcher.interface()
                    ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                    .value();
            },
            10s))
            << "the keyring did not take its name on the bus";
    }

    void TearDown() override
    {
        if (keyring && keyring->state() != QProcess::NotRunning) {
            keyring->terminate();
            if (!keyring->waitForFinished(3000))
                keyring->kill();
            keyring->waitForFinished(1000);
        }
    }

    // The probe's one line of output.
    QString probe(const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(
            testing::TestEnvironment::programPath(QStringLiteral("murmelo-keychain-probe")), arguments);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return QStringLiteral("timed out");
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    QString read(const QString &policy = QStringLiteral("allow"))
    {
        return probe({QStringLiteral("read"), service, account, policy});
    }
    QString save(const QByteArray &data)
    {
        return probe({QStringLiteral("save"), service, account, data.toHex()});
    }
    QString remove(const QString &policy = QStringLiteral("allow"))
    {
        return probe({QStringLiteral("delete"), service, account, policy});
    }
    static QString data(const QByteArray &bytes)
    {
        return QStringLiteral("data ") + QString::fromLatin1(bytes.toHex());
    }
    static QString error(OSStatus status) { return QStringLiteral("error ") + QString::number(status); }

    // Whatever the keyring printed so far; it warns each time it tries to show a prompt.
    QString keyringLog()
    {
        m_keyringLog += QString::fromUtf8(keyring->readAllStandardError());
        return m_keyringLog;
    }

    QString secretToolLookup()
    {
        QProcess tool;
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral("secret-tool"),
            {QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("account"),
                account});
        if (!tool.waitForFinished(30000))
            return QStringLiteral("timed out");
        return QString::fromUtf8(tool.readAllStandardOutput());
    }

    testing::PrivateSessionBus bus;
    QTemporaryDir folder {testing::TestEnvironment::root() + QStringLiteral("/keyring-XXXXXX")};
    QProcessEnvironment environment;
    std::unique_ptr<QProcess> keyring;
    const QString service = QStringLiteral("app.murmelo.Murmelo.test");
    const QString account = QStringLiteral("session");

private:
    QString m_keyringLog;
};

TEST_F(SecretServiceKeychainTest, SaveReadReplaceAndDeleteRoundTrip)
{
    EXPECT_EQ(read(), QStringLiteral("none")) << "a missing item is none, not an error";
    EXPECT_EQ(remove(), QStringLiteral("ok")) << "deleting a missing item succeeds";

    const QByteArray first("first secret");
    EXPECT_EQ(save(first), QStringLiteral("ok"));
    EXPECT_EQ(read(), data(first));
    EXPECT_EQ(read(QStringLiteral("fail")), data(first)) << "an unlocked keyring needs no interaction";

    const QByteArray second("second\0secret\xff", 14);
    EXPECT_EQ(save(second), QStringLiteral("ok"));
    EXPECT_EQ(read(), data(second));
    EXPECT_EQ(probe({QStringLiteral("count"), service, account}), QStringLiteral("1"))
        << "replaced, not added";

    EXPECT_EQ(remove(), QStringLiteral("ok"));
    EXPECT_EQ(read(), QStringLiteral("none"));
    EXPECT_EQ(probe({QStringLiteral("count"), service, account}), QStringLiteral("0"));
}

TEST_F(SecretServiceKeychainTest, AnotherProgramReadsTheSavedSecret)
{
    if (QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty())
        GTEST_SKIP() << "secret-tool is not installed";
    ASSERT_EQ(save("shared with the desktop"), QStringLiteral("ok"));
    EXPECT_EQ(secretToolLookup(), QStringLiteral("shared with the desktop"));
}

TEST_F(SecretServiceKeychainTest, ALockedKeyringIsNeverUnlockedWithoutPermission)
{
    ASSERT_EQ(save("locked away"), QStringLiteral("ok"));
    ASSERT_EQ(probe({QStringLiteral("lock")}), QStringLiteral("ok"));

    EXPECT_EQ(read(QStringLiteral("fail")), error(KeychainStatus::interactionNotAllowed));
    EXPECT_EQ(remove(QStringLiteral("fail")), error(KeychainStatus::interactionNotAllowed));
    EXPECT_EQ(probe({QStringLiteral("count"), service, account}), QStringLiteral("1"))
        << "nothing was deleted";
    EXPECT_FALSE(keyringLog().contains(QStringLiteral("prompt"))) << keyringLog().toStdString();

    // With permission the store asks to unlock; no one can answer here, so the
    // prompt is refused and the keyring stays locked.
    EXPECT_EQ(read(QStringLiteral("allow")), error(KeychainStatus::userCanceled));
    EXPECT_TRUE(
        testing::processEventsUntil([&] { return keyringLog().contains(QStringLiteral("prompt")); }, 5s))
        << keyringLog().toStdString();
    EXPECT_EQ(read(QStringLiteral("fail")), error(KeychainStatus::interactionNotAllowed));
}

TEST_F(SecretServiceKeychainTest, WithoutASecretServiceEveryOperationFailsClearly)
{
    TearDown();
    ASSERT_TRUE(testing::processEventsUntil(
        [&] {
            return !bus.connect(QStringLiteral("gone-watch"))
                        .interface()
                        ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                        .value();
        },
        10s));
    EXPECT_EQ(read(), error(KeychainStatus::notAvailable));
    EXPECT_EQ(save("never stored in plain text"), error(KeychainStatus::notAvailable));
    EXPECT_EQ(remove(), error(KeychainStatus::notAvailable));
    // No fallback wrote the secret anywhere else.
    EXPECT_NE(QProcess::execute(QStringLiteral("grep"),
                  {QStringLiteral("-rq"), QStringLiteral("never stored in plain text"), folder.path()}),
        0);
}

} // namespace
} // namespace murmelo
