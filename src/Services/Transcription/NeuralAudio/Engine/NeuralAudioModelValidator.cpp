#include "Services/Transcription/NeuralAudio/Engine/NeuralAudioModelValidator.h"

#include "Services/Transcription/NeuralAudio/Engine/SherpaOnnxRecognizerConfig.h"
#include "Support/EnumStrings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace murmelo {

namespace {

constexpr int checkTimeoutMs = 120'000;

const std::array<std::pair<NeuralAudioModelKind, const char *>, 3> kindNames {{
    {NeuralAudioModelKind::nemoTransducer, "transducer"},
    {NeuralAudioModelKind::nemoCtc, "ctc"},
    {NeuralAudioModelKind::paraformer, "paraformer"},
}};
const std::array<std::pair<NeuralAudioModelFileRole, const char *>, 6> roleNames {{
    {NeuralAudioModelFileRole::encoder, "encoder"},
    {NeuralAudioModelFileRole::decoder, "decoder"},
    {NeuralAudioModelFileRole::joiner, "joiner"},
    {NeuralAudioModelFileRole::model, "model"},
    {NeuralAudioModelFileRole::tokens, "tokens"},
    {NeuralAudioModelFileRole::bpeVocab, "bpe_vocab"},
}};

template <typename E, std::size_t N>
QString nameOf(const std::array<std::pair<E, const char *>, N> &table, E value)
{
    for (const auto &[entry, name] : table) {
        if (entry == value)
            return QString::fromLatin1(name);
    }
    return {};
}

template <typename E, std::size_t N>
std::optional<E> valueOf(const std::array<std::pair<E, const char *>, N> &table, const QString &name)
{
    for (const auto &[entry, entryName] : table) {
        if (name == QLatin1String(entryName))
            return entry;
    }
    return std::nullopt;
}

std::optional<QString> fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

NeuralAudioEngineError loadFailed(const QString &details)
{
    return NeuralAudioEngineErrors::make(NeuralAudioEngineErrorKind::modelLoadFailed, details);
}

} // namespace

NeuralAudioModelValidator::NeuralAudioModelValidator(QString checkProgram)
    : m_checkProgram(std::move(checkProgram))
{
}

QString NeuralAudioModelValidator::defaultCheckProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("murmelo-model-check"));
}

QString NeuralAudioModelValidator::signature(const NeuralAudioModelSpec &spec, const QString &folder)
{
    QStringList parts {checkArguments(spec, folder)};
    for (const auto &file : spec.files) {
        const QFileInfo info(QDir(folder).filePath(file.fileName));
        parts << QStringLiteral("%1:%2:%3")
                     .arg(file.fileName)
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    return parts.join(QLatin1Char('|'));
}

Result<void, NeuralAudioEngineErrorKind> NeuralAudioModelValidator::validate(
    const NeuralAudioModelSpec &spec, const QString &folder)
{
    const QString key = checkArguments(spec, folder).join(QLatin1Char('|'));
    const QString current = signature(spec, folder);
    if (m_passed.value(key) == current)
        return {};
    m_passed.remove(key);

    for (const auto &file : spec.files) {
        const QString path = QDir(folder).filePath(file.fileName);
        const QFileInfo info(path);
        if (!info.isFile())
            return tl::unexpected(loadFailed(QStringLiteral("missing model file %1").arg(file.fileName)));
        if (file.size && info.size() != *file.size) {
            return tl::unexpected(loadFailed(QStringLiteral("%1 has %2 bytes, expected %3")
                                                 .arg(file.fileName)
                                                 .arg(info.size())
                                                 .arg(*file.size)));
        }
        if (!file.sha256.isEmpty() && fileDigest(path) != file.sha256)
            return tl::unexpected(
                loadFailed(QStringLiteral("%1 differs from its published digest").arg(file.fileName)));
    }

    ++m_runs;
    QProcess check;
    check.setProcessChannelMode(QProcess::SeparateChannels);
    check.start(m_checkProgram, checkArguments(spec, folder));
    if (!check.waitForStarted())
        return tl::unexpected(
            loadFailed(QStringLiteral("model check program could not start: %1").arg(check.errorString())));
    if (!check.waitForFinished(checkTimeoutMs)) {
        check.kill();
        check.waitForFinished();
        return tl::unexpected(loadFailed(QStringLiteral("model check timed out")));
    }
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0) {
        const QString reason = QString::fromUtf8(check.readAllStandardError()).trimmed().right(400);
        return tl::unexpected(
            loadFailed(QStringLiteral("model check failed (%1 %2): %3")
                           .arg(check.exitStatus() == QProcess::CrashExit ? QStringLiteral("crash")
                                                                          : QStringLiteral("exit"))
                           .arg(check.exitCode())
                           .arg(reason)));
    }
    // A file replaced while the check ran is checked again next time.
    if (signature(spec, folder) == current)
        m_passed.insert(key, current);
    return {};
}

QStringList NeuralAudioModelValidator::checkArguments(const NeuralAudioModelSpec &spec, const QString &folder)
{
    QStringList arguments {nameOf(kindNames, spec.kind), spec.modelType, folder};
    for (const auto &file : spec.files)
        arguments << nameOf(roleNames, file.role) + QLatin1Char('=') + file.fileName;
    return arguments;
}

std::optional<std::pair<NeuralAudioModelSpec, QString>> NeuralAudioModelValidator::parseCheckArguments(
    const QStringList &arguments)
{
    if (arguments.size() < 4)
        return std::nullopt;
    const auto kind = valueOf(kindNames, arguments[0]);
    if (!kind)
        return std::nullopt;
    NeuralAudioModelSpec spec {.selection = SpeechModelSelection::englishOnly,
        .kind = *kind,
        .modelType = arguments[1],
        .repository = {},
        .commit = {},
        .files = {}};
    for (const QString &argument : arguments.mid(3)) {
        const auto role = valueOf(roleNames, argument.section(QLatin1Char('='), 0, 0));
        if (!role)
            return std::nullopt;
        spec.files.append({*role, argument.section(QLatin1Char('='), 1), std::nullopt, {}});
    }
    return std::pair {spec, arguments[2]};
}

} // namespace murmelo
