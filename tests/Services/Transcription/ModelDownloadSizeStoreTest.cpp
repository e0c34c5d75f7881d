#include "Services/Transcription/ModelDownloadSizeStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace murmelo;

namespace {

const QChar kNarrow(0x202F);

bool writeBytes(const QString &path, qint64 count)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(count, 'x')) == count;
}

class ModelDownloadSizeStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ASSERT_TRUE(m_models.isValid());
    }
    void TearDown() override { QLocale::setDefault(m_previousLocale); }

    ModelDownloadSizeStore makeStore()
    {
        ModelDownloadSizeStore::Sources sources;
        sources.modelsExist = [this](SpeechModelSelection s) { return installed.contains(s); };
        sources.modelFolder = [this](SpeechModelSelection s) { return folders.value(s); };
        return ModelDownloadSizeStore(sources);
    }

    QList<SpeechModelSelection> installed;
    QMap<SpeechModelSelection, QString> folders;
    QTemporaryDir m_models;
    QLocale m_previousLocale;
};

TEST_F(ModelDownloadSizeStoreTest, DisplayTable)
{
    struct Case {
        qint64 bytes;
        QString expected;
    };
    const QList<Case> cases {
        {0, QStringLiteral("0 MB")},
        {499'999, QStringLiteral("0 MB")},
        {999'999, QStringLiteral("1 MB")},
        {1'000'000, QStringLiteral("1 MB")},
        {1'499'999, QStringLiteral("1 MB")},
        {1'500'000, QStringLiteral("2 MB")},
        {228'528'592, QStringLiteral("229 MB")},
        {482'000'000, QStringLiteral("482 MB")},
        {999'499'999, QStringLiteral("999 MB")},
        {999'500'000, QStringLiteral("1 GB")},
        {956'000'000, QStringLiteral("956 MB")},
        {1'500'000'000, QStringLiteral("1.5 GB")},
        {1'230'000'000, QStringLiteral("1.23 GB")},
        {2'000'000'000, QStringLiteral("2 GB")},
    };
    for (const Case &c : cases) {
        QString expected = c.expected;
        expected.replace(QLatin1Char(' '), kNarrow);
        const QString shown = ModelDownloadSizeStore::formatSize(c.bytes);
        EXPECT_EQ(shown, expected) << c.bytes << " -> " << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1Char(' '))) << c.bytes;
    }
}

TEST_F(ModelDownloadSizeStoreTest, EstimatesUntilInstalledAndAnEntryNeverChanges)
{
    ModelDownloadSizeStore store = makeStore();
    int notifications = 0;
    auto subscription
        = store.sizes.subscribe([&](const ModelDownloadSizeStore::Sizes &) { ++notifications; });
    notifications = 0;

    EXPECT_EQ(store.displaySize(SpeechModelSelection::englishFast), QString(QChar(0x2014)));
    store.refreshSize(SpeechModelSelection::englishFast);
    EXPECT_EQ(store.sizes.value().value(QStringLiteral("neuralAudio:english_fast")), 228'528'592);
    EXPECT_EQ(store.displaySize(SpeechModelSelection::englishFast), QStringLiteral("229") + kNarrow + "MB");
    EXPECT_EQ(notifications, 1);

    // Installing afterwards changes nothing during this run, and the refresh does no work.
    const QString folder = m_models.filePath(QStringLiteral("english_fast"));
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/model.onnx"), 5000));
    installed.append(SpeechModelSelection::englishFast);
    folders.insert(SpeechModelSelection::englishFast, folder);
    store.refreshSize(SpeechModelSelection::englishFast);
    EXPECT_EQ(store.sizes.value().value(QStringLiteral("neuralAudio:english_fast")), 228'528'592);
    EXPECT_EQ(notifications, 1);

    // Installed from the start: the bytes on disk. Installed with no folder: 0, not the estimate.
    ASSERT_TRUE(writeBytes(m_models.filePath(QStringLiteral("japanese/a.bin")), 1'700'000));
    installed.append(SpeechModelSelection::japanese);
    folders.insert(SpeechModelSelection::japanese, m_models.filePath(QStringLiteral("japanese")));
    installed.append(SpeechModelSelection::chinese);
    store.refreshSize(SpeechModelSelection::japanese);
    store.refreshSize(SpeechModelSelection::chinese);
    EXPECT_EQ(store.sizes.value().value(QStringLiteral("neuralAudio:japanese")), 1'700'000);
    EXPECT_EQ(store.displaySize(SpeechModelSelection::japanese), QStringLiteral("2") + kNarrow + "MB");
    EXPECT_EQ(store.sizes.value().value(QStringLiteral("neuralAudio:chinese"), -1), 0);
    EXPECT_EQ(notifications, 3);
}

TEST_F(ModelDownloadSizeStoreTest, WhisperEntriesAndKeysOfTheTwoFamiliesNeverCollide)
{
    ModelDownloadSizeStore store = makeStore();
    const QString id = QStringLiteral("japanese");
    store.refreshSize(SpeechModelSelection::japanese);
    store.refreshSize(ModelDownloadSizeStore::WhisperModel {id, std::nullopt, 956'000'000});
    EXPECT_EQ(store.sizes.value().size(), 2);
    EXPECT_EQ(store.sizes.value().value(QStringLiteral("whisperruntime:japanese")), 956'000'000);
    EXPECT_EQ(store.sizes.value().value(QStringLiteral("neuralAudio:japanese")), 600'000'000);

    // Neither installed nor estimated: no entry, and the display stays a dash.
    store.refreshSize(
        ModelDownloadSizeStore::WhisperModel {QStringLiteral("tiny"), std::nullopt, std::nullopt});
    EXPECT_FALSE(store.sizes.value().contains(QStringLiteral("whisperruntime:tiny")));
    EXPECT_EQ(store.displayWhisperSize(QStringLiteral("tiny")), QString(QChar(0x2014)));

    // A verified installation counts its files.
    ASSERT_TRUE(writeBytes(m_models.filePath(QStringLiteral("w/weights.bin")), 3'000'000));
    store.refreshSize(ModelDownloadSizeStore::WhisperModel {
        QStringLiteral("small"), m_models.filePath(QStringLiteral("w")), 500'000'000});
    EXPECT_EQ(store.displayWhisperSize(QStringLiteral("small")), QStringLiteral("3") + kNarrow + "MB");
}

TEST_F(ModelDownloadSizeStoreTest, TheSizeWalkCountsRegularVisibleFilesAndFollowsNoLinks)
{
    const QString folder = m_models.filePath(QStringLiteral("model"));
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/encoder.onnx"), 1000));
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/nested/decoder.onnx"), 200));
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/.partial"), 50'000));
    ASSERT_TRUE(writeBytes(folder + QStringLiteral("/.cache/blob"), 70'000));
    // Elsewhere, reached only through links: a linked file and a linked folder.
    ASSERT_TRUE(writeBytes(m_models.filePath(QStringLiteral("elsewhere/big.bin")), 900'000));
    ASSERT_EQ(::symlink(m_models.filePath(QStringLiteral("elsewhere/big.bin")).toLocal8Bit().constData(),
                  (folder + QStringLiteral("/linked.bin")).toLocal8Bit().constData()),
        0);
    ASSERT_EQ(::symlink(m_models.filePath(QStringLiteral("elsewhere")).toLocal8Bit().constData(),
                  (folder + QStringLiteral("/linked-folder")).toLocal8Bit().constData()),
        0);
    // A link back to its own parent would loop for ever if followed.
    ASSERT_EQ(::symlink(folder.toLocal8Bit().constData(),
                  (folder + QStringLiteral("/nested/loop")).toLocal8Bit().constData()),
        0);

    EXPECT_EQ(ModelDownloadSizeStore::installedSize(folder), 1200);
    EXPECT_EQ(ModelDownloadSizeStore::installedSize(m_models.filePath(QStringLiteral("missing"))), 0);
    EXPECT_EQ(ModelDownloadSizeStore::installedSize(QString()), 0);
}

} // namespace
