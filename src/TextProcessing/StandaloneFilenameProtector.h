#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

namespace murmelo {

// Decides whether a token is a file name ("notes.md", ".env.local", "docs/intro.md")
// and swaps such tokens for placeholders while a stage's rules run over the text, so
// that the rules cannot alter them. Stateless; safe on any thread.
class StandaloneFilenameProtector {
public:
    StandaloneFilenameProtector() = delete;

    // Names of dot files without their dot ("bashrc", "gitignore" ...), lower case.
    static const QSet<QString> &dotFileNames();
    // The file extensions that make a token a file name ("md", "py" ...), lower case.
    static const QSet<QString> &fileExtensions();

    static bool isStandaloneFilename(const QString &token);
    // Whether the run of token characters at the very start of the text is a file name.
    static bool startsWithStandaloneFilename(const QString &text);
    // "__MU_FILENAME_<n>_" for the first n whose prefix does not occur in the text.
    static QString placeholderPrefix(const QString &text);

    // Replaces every file-name token by "<prefix><i>__" (the last one gets 0). Returns
    // the prefix followed by the shielded tokens, or an empty list when there were none.
    static QStringList protect(QString &text);
    // Replaces the given disjoint spans (start, end), in text order, by "<prefix><i>__",
    // the last span getting 0, in one pass. Returns the prefix followed by the spans'
    // texts from the last to the first, or an empty list when there are no spans.
    static QStringList replaceWithPlaceholders(
        QString &text, const QList<std::pair<qsizetype, qsizetype>> &spans);
    // Puts the shielded tokens back.
    static void restore(const QStringList &protectedList, QString &text);
};

} // namespace murmelo
