#include "TextProcessing/SpokenFilenameScanner.h"

#include "TextProcessing/StandaloneFilenameProtector.h"
#include "TextProcessing/TextProcessingRegex.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace murmelo {

namespace {

enum class Word : quint8 {
    other,
    dot,
    slash,
    backslash,
    underscore,
    dash,
    hyphen,
    forward,
    under,
    score,
    read,
    me
};

struct WordInfo {
    std::string_view text;
    Word word;
    bool verb;
    bool nonStarter;
};

// The separator words, the words of the two-word separators and of "read me", the
// verbs that may introduce a name and the words that never begin one.
constexpr std::array<WordInfo, 32> vocabulary {{
    {"dot", Word::dot, false, false},
    {"slash", Word::slash, false, false},
    {"backslash", Word::backslash, false, false},
    {"underscore", Word::underscore, false, false},
    {"dash", Word::dash, false, false},
    {"hyphen", Word::hyphen, false, false},
    {"forward", Word::forward, false, false},
    {"under", Word::under, false, false},
    {"score", Word::score, false, false},
    {"read", Word::read, true, false},
    {"me", Word::me, false, true},
    {"cat", Word::other, true, false},
    {"check", Word::other, true, false},
    {"create", Word::other, true, false},
    {"delete", Word::other, true, false},
    {"edit", Word::other, true, false},
    {"fix", Word::other, true, false},
    {"make", Word::other, true, false},
    {"open", Word::other, true, false},
    {"remove", Word::other, true, false},
    {"rename", Word::other, true, false},
    {"save", Word::other, true, false},
    {"show", Word::other, true, false},
    {"update", Word::other, true, false},
    {"view", Word::other, true, false},
    {"write", Word::other, true, false},
    {"a", Word::other, false, true},
    {"an", Word::other, false, true},
    {"it", Word::other, false, true},
    {"that", Word::other, false, true},
    {"the", Word::other, false, true},
    {"this", Word::other, false, true},
}};

char asciiLower(QChar c)
{
    const char16_t u = c.unicode();
    return static_cast<char>(u >= u'A' && u <= u'Z' ? u + (u'a' - u'A') : u);
}

bool isAsciiAlphanumeric(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

bool isSeparatorWord(Word word)
{
    switch (word) {
    case Word::dot:
    case Word::slash:
    case Word::backslash:
    case Word::underscore:
    case Word::dash:
    case Word::hyphen:
        return true;
    default:
        return false;
    }
}

struct Token {
    qsizetype start = 0;
    qsizetype end = 0;
    Word word = Word::other;
    bool verb = false;
    bool nonStarter = false;
};

Token classified(QStringView text, qsizetype start, qsizetype end)
{
    Token token {start, end};
    const qsizetype length = end - start;
    if (length > 10)
        return token;
    std::array<char, 10> lower {};
    for (qsizetype i = 0; i < length; ++i)
        lower[i] = asciiLower(text[start + i]);
    const std::string_view word(lower.data(), static_cast<size_t>(length));
    for (const WordInfo &info : vocabulary) {
        if (info.text == word) {
            token.word = info.word;
            token.verb = info.verb;
            token.nonStarter = info.nonStarter;
            break;
        }
    }
    return token;
}

// What the file-name tests need of a lower-case name, kept in bounded space: its length,
// its first and last `Width` characters, its dots, and the same of its last path
// component (the part after the last "/" or backslash). The tests only compare short
// words (extensions, dot-file names, ".env"), so a part longer than that is known not to
// be one of them. Joining two summaries gives the summary of the joined names.
class NameSummary {
public:
    static constexpr qsizetype Width = 16;

    static NameSummary ofCharacter(char c)
    {
        NameSummary summary;
        summary.m_length = 1;
        summary.m_head[0] = summary.m_tail[0] = c;
        summary.m_dots = c == '.' ? 1 : 0;
        summary.m_hasPathSeparator = c == '/' || c == '\\';
        summary.m_hasStructuringSeparator = summary.m_hasPathSeparator || c == '_' || c == '-';
        if (!summary.m_hasPathSeparator) {
            summary.m_baseLength = 1;
            summary.m_baseHead[0] = c;
            summary.m_baseDots = summary.m_dots;
        }
        return summary;
    }

    // A segment: letters and digits only.
    static NameSummary ofSegment(QStringView text)
    {
        NameSummary summary;
        summary.m_length = text.size();
        const qsizetype width = std::min(text.size(), Width);
        for (qsizetype i = 0; i < width; ++i) {
            summary.m_head[i] = asciiLower(text[i]);
            summary.m_tail[i] = asciiLower(text[text.size() - width + i]);
        }
        summary.m_baseLength = summary.m_length;
        summary.m_baseHead = summary.m_head;
        return summary;
    }

    NameSummary joined(const NameSummary &after) const
    {
        NameSummary summary;
        summary.m_length = m_length + after.m_length;
        summary.m_head = joinedHead(m_head, m_length, after.m_head, after.m_length);
        if (after.m_length >= Width) {
            summary.m_tail = after.m_tail;
        } else {
            std::array<char, 2 * Width> both {};
            const qsizetype mine = std::min(m_length, Width);
            std::copy_n(m_tail.begin(), mine, both.begin());
            std::copy_n(after.m_tail.begin(), after.m_length, both.begin() + mine);
            const qsizetype total = mine + after.m_length;
            const qsizetype kept = std::min(total, Width);
            std::copy_n(both.begin() + (total - kept), kept, summary.m_tail.begin());
        }
        summary.m_dots = m_dots + after.m_dots;
        summary.m_hasPathSeparator = m_hasPathSeparator || after.m_hasPathSeparator;
        summary.m_hasStructuringSeparator = m_hasStructuringSeparator || after.m_hasStructuringSeparator;
        if (after.m_hasPathSeparator) {
            summary.m_baseLength = after.m_baseLength;
            summary.m_baseHead = after.m_baseHead;
            summary.m_baseDots = after.m_baseDots;
        } else {
            summary.m_baseLength = m_baseLength + after.m_length;
            summary.m_baseHead = joinedHead(m_baseHead, m_baseLength, after.m_head, after.m_length);
            summary.m_baseDots = m_baseDots + after.m_dots;
        }
        return summary;
    }

    bool hasStructuringSeparator() const { return m_hasStructuringSeparator; }

    // InstructionNormalizationStage::looksLikeFilename of the name.
    bool looksLikeFilename() const
    {
        if (isEnvName(m_length, m_head) || isEnvName(m_baseLength, m_baseHead) || isKnownDotFile())
            return true;
        const auto part = lastDotPart();
        return part && isExtension(*part);
    }

    // InstructionNormalizationStage::isKnownDotFile of the name. Names are built so that
    // no part between dots is empty and none ends in a separator: the parts of the last
    // component after its leading dot are as many as its dots.
    bool isKnownDotFile() const
    {
        if (m_baseLength == 0)
            return false;
        if (isEnvName(m_baseLength, m_baseHead))
            return true;
        if (m_baseHead[0] != '.')
            return false;
        const qsizetype headWidth = std::min(m_baseLength, Width);
        const std::string_view head(m_baseHead.data() + 1, static_cast<size_t>(headWidth - 1));
        if (m_baseDots == 1)
            return m_baseLength <= Width && isDotFileName(head);
        const size_t firstDot = head.find('.');
        if (firstDot == std::string_view::npos)
            return false;
        const auto last = lastDotPart();
        return isDotFileName(head.substr(0, firstDot)) && last && isExtension(*last);
    }

private:
    using Characters = std::array<char, Width>;

    static Characters joinedHead(
        const Characters &first, qsizetype firstLength, const Characters &second, qsizetype secondLength)
    {
        if (firstLength >= Width)
            return first;
        Characters head = first;
        const qsizetype taken = std::min(secondLength, Width - firstLength);
        std::copy_n(second.begin(), taken, head.begin() + firstLength);
        return head;
    }

    static bool isEnvName(qsizetype length, const Characters &head)
    {
        const std::string_view start(head.data(), static_cast<size_t>(std::min(length, Width)));
        return start == ".env" || start.substr(0, 5) == ".env.";
    }

    // The characters after the last dot (the whole name when it has none); nothing when
    // that part is too long to be an extension.
    std::optional<std::string_view> lastDotPart() const
    {
        const qsizetype width = std::min(m_length, Width);
        const std::string_view tail(m_tail.data(), static_cast<size_t>(width));
        const size_t dot = tail.rfind('.');
        if (dot != std::string_view::npos)
            return tail.substr(dot + 1);
        if (m_length > Width)
            return std::nullopt;
        return tail;
    }

    static bool contains(const QSet<QString> &set, std::string_view word)
    {
        return set.contains(QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size())));
    }
    static bool isExtension(std::string_view word)
    {
        return contains(StandaloneFilenameProtector::fileExtensions(), word);
    }
    static bool isDotFileName(std::string_view word)
    {
        return contains(StandaloneFilenameProtector::dotFileNames(), word);
    }

    qsizetype m_length = 0;
    Characters m_head {};
    Characters m_tail {};
    qsizetype m_dots = 0;
    bool m_hasPathSeparator = false;
    bool m_hasStructuringSeparator = false;
    qsizetype m_baseLength = 0;
    Characters m_baseHead {};
    qsizetype m_baseDots = 0;
};

// The readers of InstructionNormalizationStage (plain segment, separator, dot-file
// segment) and the join loop of its matcher, each worked out once per token position.
// Every reader only looks to the right of its position, so what it reads there is the
// same from whichever start the name began.
class Scan {
public:
    explicit Scan(const QString &text)
        : m_text(text)
    {
        tokenize();
        const qsizetype count = m_tokens.size();
        m_plainEnd.fill(-1, count + 1);
        m_dotRunEnd.fill(-1, count + 1);
        m_dotRun.resize(count + 1);
        m_chainEnd.fill(0, count + 1);
        m_chainJoins.fill(0, count + 1);
        m_chain.resize(count + 1);
        m_badGapsBefore.fill(0, count + 1);
        for (qsizetype i = 0; i < count; ++i)
            m_plainEnd[i] = plainEnd(i);
        for (qsizetype i = count - 1; i >= 0; --i)
            readDotRun(i);
        m_chainEnd[count] = count;
        for (qsizetype i = count - 1; i >= 0; --i)
            readChain(i);
        for (qsizetype i = 0; i + 1 < count; ++i) {
            const bool spaceOnly = std::all_of(m_text.begin() + m_tokens[i].end,
                m_text.begin() + m_tokens[i + 1].start, [](QChar c) { return c.isSpace(); });
            m_badGapsBefore[i + 1] = m_badGapsBefore[i] + (spaceOnly ? 0 : 1);
        }
    }

    QList<SpokenFilenameScanner::Found> run() const
    {
        QList<SpokenFilenameScanner::Found> found;
        qsizetype index = 0;
        while (index < m_tokens.size()) {
            const qsizetype end = matchEnd(index);
            if (end < 0) {
                ++index;
                continue;
            }
            found.append({m_tokens[index].start, m_tokens[end - 1].end, writtenName(index, end)});
            index = end;
        }
        return found;
    }

private:
    void tokenize()
    {
        const qsizetype size = m_text.size();
        for (qsizetype position = 0; position < size;) {
            if (!isAsciiAlphanumeric(m_text[position])) {
                ++position;
                continue;
            }
            const qsizetype start = position;
            while (position < size && isAsciiAlphanumeric(m_text[position]))
                ++position;
            m_tokens.append(classified(m_text, start, position));
        }
    }

    Word word(qsizetype index) const { return index < m_tokens.size() ? m_tokens[index].word : Word::other; }

    // parsePlainSegment: the cursor after the segment at `index`, or -1.
    qsizetype plainEnd(qsizetype index) const
    {
        if (index >= m_tokens.size())
            return -1;
        if (word(index) == Word::read && index + 1 < m_tokens.size() && word(index + 1) == Word::me)
            return index + 2;
        if (isSeparatorWord(word(index)))
            return -1;
        return index + 1;
    }

    NameSummary segmentSummary(qsizetype index) const
    {
        if (m_plainEnd[index] == index + 2)
            return NameSummary::ofSegment(u"readme");
        return NameSummary::ofSegment(tokenText(index));
    }

    QStringView tokenText(qsizetype index) const
    {
        return m_text.sliced(m_tokens[index].start, m_tokens[index].end - m_tokens[index].start);
    }

    // parseSeparator: the written separator at `index` and the cursor after it.
    std::optional<std::pair<char, qsizetype>> separator(qsizetype index) const
    {
        if (index >= m_tokens.size())
            return std::nullopt;
        if (index + 1 < m_tokens.size()) {
            if (word(index) == Word::forward && word(index + 1) == Word::slash)
                return std::pair {'/', index + 2};
            if (word(index) == Word::under && word(index + 1) == Word::score)
                return std::pair {'_', index + 2};
        }
        switch (word(index)) {
        case Word::dot:
            return std::pair {'.', index + 1};
        case Word::slash:
            return std::pair {'/', index + 1};
        case Word::backslash:
            return std::pair {'\\', index + 1};
        case Word::underscore:
            return std::pair {'_', index + 1};
        case Word::dash:
        case Word::hyphen:
            return std::pair {'-', index + 1};
        default:
            return std::nullopt;
        }
    }

    // "dot" and a segment, repeated as long as it goes: what parseDotFileSegment reads
    // before it judges the name.
    void readDotRun(qsizetype index)
    {
        if (word(index) != Word::dot || m_plainEnd[index + 1] < 0)
            return;
        const qsizetype next = m_plainEnd[index + 1];
        const NameSummary piece = NameSummary::ofCharacter('.').joined(segmentSummary(index + 1));
        if (m_dotRunEnd[next] >= 0) {
            m_dotRunEnd[index] = m_dotRunEnd[next];
            m_dotRun[index] = piece.joined(m_dotRun[next]);
        } else {
            m_dotRunEnd[index] = next;
            m_dotRun[index] = piece;
        }
    }

    // parseDotFileSegment: the cursor after the dot-file name at `index`, or -1.
    qsizetype dotFileEnd(qsizetype index) const
    {
        if (m_dotRunEnd[index] < 0 || !m_dotRun[index].isKnownDotFile())
            return -1;
        return m_dotRunEnd[index];
    }

    // One pass of the matcher's join loop at `index`, then the rest of the chain.
    void readChain(qsizetype index)
    {
        m_chainEnd[index] = index;
        const auto written = separator(index);
        if (!written)
            return;
        const auto [mark, after] = *written;
        NameSummary piece = NameSummary::ofCharacter(mark);
        qsizetype next = -1;
        if ((mark == '/' || mark == '\\') && dotFileEnd(after) >= 0) {
            piece = piece.joined(m_dotRun[after]);
            next = dotFileEnd(after);
        } else if (m_plainEnd[after] >= 0) {
            piece = piece.joined(segmentSummary(after));
            next = m_plainEnd[after];
        } else {
            return;
        }
        m_chainEnd[index] = m_chainEnd[next];
        m_chainJoins[index] = 1 + m_chainJoins[next];
        m_chain[index] = piece.joined(m_chain[next]);
    }

    // matchSpokenFilename at `start`: the cursor after the name, or -1.
    qsizetype matchEnd(qsizetype start) const
    {
        NameSummary first;
        qsizetype cursor = dotFileEnd(start);
        qsizetype joins = 0;
        if (cursor >= 0) {
            first = m_dotRun[start];
            joins = 1;
        } else if (m_plainEnd[start] >= 0) {
            first = segmentSummary(start);
            cursor = m_plainEnd[start];
        } else {
            return -1;
        }
        const NameSummary name = first.joined(m_chain[cursor]);
        joins += m_chainJoins[cursor];
        const qsizetype end = m_chainEnd[cursor];

        const bool structured = joins >= 2 || name.hasStructuringSeparator();
        if (joins == 0 || !name.looksLikeFilename() || m_tokens[start].nonStarter)
            return -1;
        const bool precededByVerb = start > 0 && m_tokens[start - 1].verb;
        const bool fillsText = start == 0 && end >= m_tokens.size();
        if (!structured && !precededByVerb && !fillsText)
            return -1;
        if (m_badGapsBefore[end - 1] != m_badGapsBefore[start])
            return -1;
        return end;
    }

    void appendSegment(QString &name, qsizetype index) const
    {
        if (m_plainEnd[index] == index + 2)
            name += QLatin1String("README");
        else
            name += tokenText(index);
    }

    // The dot run at `index` as written; returns the cursor after it.
    qsizetype appendDotRun(QString &name, qsizetype index) const
    {
        qsizetype cursor = index;
        while (cursor < m_dotRunEnd[index]) {
            name += QLatin1Char('.');
            appendSegment(name, cursor + 1);
            cursor = m_plainEnd[cursor + 1];
        }
        return cursor;
    }

    QString writtenName(qsizetype start, qsizetype end) const
    {
        QString name;
        qsizetype cursor = dotFileEnd(start);
        if (cursor >= 0) {
            appendDotRun(name, start);
        } else {
            appendSegment(name, start);
            cursor = m_plainEnd[start];
        }
        while (cursor < end) {
            const auto [mark, after] = *separator(cursor);
            name += QLatin1Char(mark);
            if ((mark == '/' || mark == '\\') && dotFileEnd(after) >= 0) {
                cursor = appendDotRun(name, after);
            } else {
                appendSegment(name, after);
                cursor = m_plainEnd[after];
            }
        }
        return name;
    }

    QStringView m_text;
    QList<Token> m_tokens;
    QList<qsizetype> m_plainEnd;
    QList<qsizetype> m_dotRunEnd;
    QList<NameSummary> m_dotRun;
    QList<qsizetype> m_chainEnd;
    QList<qsizetype> m_chainJoins;
    QList<NameSummary> m_chain;
    // How many gaps between neighbouring tokens before token i hold more than white space.
    QList<qsizetype> m_badGapsBefore;
};

} // namespace

QList<SpokenFilenameScanner::Found> SpokenFilenameScanner::scan(const QString &text)
{
    // The token expression of the stage finds nothing in invalid UTF-16.
    if (text.isEmpty() || !TextProcessingRegex::isValidUtf16(text))
        return {};
    return Scan(text).run();
}

} // namespace murmelo
