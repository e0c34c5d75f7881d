#include "TextProcessing/StandaloneFilenameProtector.h"

#include "TextProcessing/TextProcessingRegex.h"

#include <QSet>

namespace murmelo {

namespace {

// Compiled once for the process; the protector is called for every transcript.
const QRegularExpression &filenamePattern()
{
    static const QRegularExpression regex = TextProcessingRegex::compile(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._/"
                       "\\\\-]*\\.(?:app|csv|env|html|js|json|lock|log|md|plist|py|rb|sh|sqlite|swift|toml|"
                       "ts|tsx|txt|xml|ya?ml)$"));
    return regex;
}

const QRegularExpression &tokenPattern()
{
    static const QRegularExpression regex = TextProcessingRegex::compile(
        QStringLiteral("(?<![A-Za-z0-9._/\\\\-])[A-Za-z0-9._/\\\\-]+(?![A-Za-z0-9._/\\\\-])"));
    return regex;
}

const QRegularExpression &leadingTokenPattern()
{
    static const QRegularExpression regex
        = TextProcessingRegex::compile(QStringLiteral("^[A-Za-z0-9._/\\\\-]+(?=$|\\s)"));
    return regex;
}

bool isEnvName(const QString &name)
{
    return name == QLatin1String(".env") || name.startsWith(QLatin1String(".env."));
}

} // namespace

const QSet<QString> &StandaloneFilenameProtector::dotFileNames()
{
    static const QSet<QString> names {QStringLiteral("bashrc"), QStringLiteral("eslintrc"),
        QStringLiteral("gitconfig"), QStringLiteral("gitignore"), QStringLiteral("npmrc"),
        QStringLiteral("prettierrc"), QStringLiteral("rubocop"), QStringLiteral("swiftlint"),
        QStringLiteral("zshrc")};
    return names;
}

const QSet<QString> &StandaloneFilenameProtector::fileExtensions()
{
    static const QSet<QString> extensions {QStringLiteral("app"), QStringLiteral("csv"),
        QStringLiteral("env"), QStringLiteral("html"), QStringLiteral("js"), QStringLiteral("json"),
        QStringLiteral("lock"), QStringLiteral("log"), QStringLiteral("md"), QStringLiteral("plist"),
        QStringLiteral("py"), QStringLiteral("rb"), QStringLiteral("sh"), QStringLiteral("sqlite"),
        QStringLiteral("swift"), QStringLiteral("toml"), QStringLiteral("ts"), QStringLiteral("tsx"),
        QStringLiteral("txt"), QStringLiteral("xml"), QStringLiteral("yaml"), QStringLiteral("yml")};
    return extensions;
}

bool StandaloneFilenameProtector::isStandaloneFilename(const QString &token)
{
    const QString lower = token.toLower();
    if (isEnvName(lower))
        return true;
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList pieces = lower.split(separators, Qt::SkipEmptyParts);
    if (!pieces.isEmpty()) {
        const QString &base = pieces.last();
        if (isEnvName(base))
            return true;
        if (base.startsWith(QLatin1Char('.'))) {
            const QStringList parts = base.mid(1).split(QLatin1Char('.'), Qt::SkipEmptyParts);
            if (parts.size() == 1 && dotFileNames().contains(parts.first()))
                return true;
            if (!parts.isEmpty() && dotFileNames().contains(parts.first())
                && fileExtensions().contains(parts.last()))
                return true;
        }
    }
    return filenamePattern().match(lower).hasMatch();
}

bool StandaloneFilenameProtector::startsWithStandaloneFilename(const QString &text)
{
    const QRegularExpressionMatch match = leadingTokenPattern().match(text);
    return match.hasMatch() && isStandaloneFilename(match.captured());
}

QString StandaloneFilenameProtector::placeholderPrefix(const QString &text)
{
    for (int n = 0;; ++n) {
        const QString prefix = QStringLiteral("__MU_FILENAME_%1_").arg(n);
        if (!text.contains(prefix))
            return prefix;
    }
}

QStringList StandaloneFilenameProtector::protect(QString &text)
{
    const QRegularExpression &regex = tokenPattern();
    if (!regex.isValid())
        return {};
    struct Token {
        qsizetype start;
        qsizetype length;
    };
    QList<Token> tokens;
    QRegularExpressionMatchIterator matches = regex.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        tokens.append({match.capturedStart(), match.capturedLength()});
    }
    if (tokens.isEmpty())
        return {};

    const QString prefix = placeholderPrefix(text);
    QStringList shielded;
    for (auto it = tokens.crbegin(); it != tokens.crend(); ++it) {
        if (it->start < 0 || it->start + it->length > text.size())
            continue;
        const QString token = text.mid(it->start, it->length);
        if (!isStandaloneFilename(token))
            continue;
        const QString placeholder = prefix + QString::number(shielded.size()) + QStringLiteral("__");
        shielded.append(token);
        text.replace(it->start, it->length, placeholder);
    }
    if (shielded.isEmpty())
        return {};
    shielded.prepend(prefix);
    return shielded;
}

void StandaloneFilenameProtector::restore(const QStringList &protectedList, QString &text)
{
    if (protectedList.isEmpty())
        return;
    const QString &prefix = protectedList.first();
    for (qsizetype index = 1; index < protectedList.size(); ++index)
        text.replace(prefix + QString::number(index - 1) + QStringLiteral("__"), protectedList.at(index));
}

} // namespace murmelo
