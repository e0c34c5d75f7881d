#pragma once

#include <QString>
#include <QStringList>

namespace murmelo {

// Shields the tokens whose inner punctuation is part of them from the clean-up rule
// that puts a space after a mark before a letter: web addresses ("https://x.org/a",
// "www.example.com"), e-mail addresses, domain names and file names with a known
// top-level domain or extension ("example.com", "index.php") and dotted abbreviations
// ("e.g.", "U.S."). Joined words with no such ending ("yes.no") are not shielded.
// Uses the placeholder scheme of StandaloneFilenameProtector; undo with its restore().
class DottedTokenProtector {
public:
    DottedTokenProtector() = delete;

    // The shielded spans of the text, in text order.
    static QStringList dottedTokens(const QString &text);
    // Replaces every shielded span by a placeholder; returns the prefix followed by the
    // spans (the last span gets index 0), or an empty list when there were none.
    static QStringList protect(QString &text);
    // Whether the text, in any letter case, is an ending that makes a dotted word a
    // domain or a file name ("com", "txt"): a cheap test before dottedTokens().
    static bool isKnownEnding(QStringView text);
};

} // namespace murmelo
