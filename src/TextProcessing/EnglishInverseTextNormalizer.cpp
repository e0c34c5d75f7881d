#include "TextProcessing/EnglishInverseTextNormalizer.h"

#include "TextProcessing/TextProcessingRegex.h"
#include "TextProcessing/WordSet.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <optional>

namespace murmelo {

namespace {

enum class WordKind { unit, teen, tens, hundred, scale };

struct Lexeme {
    WordKind kind;
    quint64 value;
    bool ordinal;
};

const QHash<QString, Lexeme> &lexicon()
{
    static const QHash<QString, Lexeme> words = [] {
        QHash<QString, Lexeme> table;
        const char *const units[]
            = {"zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine"};
        const char *const unitOrdinals[]
            = {nullptr, "first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth", "ninth"};
        const char *const teens[] = {"ten", "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
            "seventeen", "eighteen", "nineteen"};
        const char *const teenOrdinals[] = {"tenth", "eleventh", "twelfth", "thirteenth", "fourteenth",
            "fifteenth", "sixteenth", "seventeenth", "eighteenth", "nineteenth"};
        const char *const tens[]
            = {"twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
        const char *const tensOrdinals[] = {"twentieth", "thirtieth", "fortieth", "fiftieth", "sixtieth",
            "seventieth", "eightieth", "ninetieth"};
        for (quint64 i = 0; i < 10; ++i) {
            table.insert(QString::fromLatin1(units[i]), {WordKind::unit, i, false});
            if (unitOrdinals[i])
                table.insert(QString::fromLatin1(unitOrdinals[i]), {WordKind::unit, i, true});
            table.insert(QString::fromLatin1(teens[i]), {WordKind::teen, 10 + i, false});
            table.insert(QString::fromLatin1(teenOrdinals[i]), {WordKind::teen, 10 + i, true});
        }
        for (quint64 i = 0; i < 8; ++i) {
            table.insert(QString::fromLatin1(tens[i]), {WordKind::tens, 20 + 10 * i, false});
            table.insert(QString::fromLatin1(tensOrdinals[i]), {WordKind::tens, 20 + 10 * i, true});
        }
        table.insert(QStringLiteral("hundred"), {WordKind::hundred, 100, false});
        table.insert(QStringLiteral("hundredth"), {WordKind::hundred, 100, true});
        const std::pair<const char *, quint64> scales[] = {{"thousand", 1'000ULL}, {"million", 1'000'000ULL},
            {"billion", 1'000'000'000ULL}, {"trillion", 1'000'000'000'000ULL}};
        for (const auto &[word, value] : scales) {
            table.insert(QString::fromLatin1(word), {WordKind::scale, value, false});
            table.insert(QString::fromLatin1(word) + QStringLiteral("th"), {WordKind::scale, value, true});
        }
        return table;
    }();
    return words;
}

// Singular units of time and measure: a number before one of them describes the next
// word ("a 20-second delay", "a 10-foot pole").
const QSet<QString> &singularUnits()
{
    static const QSet<QString> words
        = wordSet({"second", "minute", "hour", "day", "week", "month", "year", "inch", "foot", "yard", "mile",
            "meter", "metre", "kilometer", "kilometre", "centimeter", "centimetre", "millimeter",
            "millimetre", "gram", "kilogram", "kilo", "ounce", "liter", "litre", "gallon", "degree"});
    return words;
}

const QSet<QString> &timeUnits()
{
    static const QSet<QString> words = wordSet({"second", "minute", "hour", "day", "week", "month", "year"});
    return words;
}

// Words after a number that make it a count of something, never the minutes of a time.
const QSet<QString> &countedWords()
{
    static const QSet<QString> words = wordSet({"seconds", "minutes", "hours", "days", "weeks", "months",
        "years", "inches", "feet", "yards", "miles", "meters", "metres", "kilometers", "kilometres",
        "centimeters", "centimetres", "millimeters", "millimetres", "grams", "kilograms", "kilos", "ounces",
        "liters", "litres", "gallons", "degrees", "percent", "per", "dollar", "dollars", "cent", "cents",
        "euro", "euros", "point"});
    return words;
}

// "nineteen nineties" 1990s.
std::optional<quint64> decadeValue(const QString &word)
{
    static const QHash<QString, quint64> decades {{QStringLiteral("twenties"), 20},
        {QStringLiteral("thirties"), 30}, {QStringLiteral("forties"), 40}, {QStringLiteral("fifties"), 50},
        {QStringLiteral("sixties"), 60}, {QStringLiteral("seventies"), 70}, {QStringLiteral("eighties"), 80},
        {QStringLiteral("nineties"), 90}, {QStringLiteral("hundreds"), 0}};
    const auto found = decades.constFind(word);
    if (found == decades.constEnd())
        return std::nullopt;
    return *found;
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isHyphen(QChar c)
{
    return c == QLatin1Char('-') || c == QChar(0x2010) || c == QChar(0x2011);
}

bool isApostrophe(QChar c)
{
    return c == QLatin1Char('\'') || c == QChar(0x2019);
}

struct Word {
    qsizetype start;
    qsizetype end;
    QString lower;
};

// Maximal runs of letters, with apostrophes between letters ("o'clock").
QList<Word> wordsOf(const QString &text)
{
    QList<Word> words;
    qsizetype index = 0;
    const qsizetype size = text.size();
    auto letterAt = [&text, size](qsizetype position, int *width) {
        char32_t code = text.at(position).unicode();
        *width = 1;
        if (text.at(position).isHighSurrogate() && position + 1 < size
            && text.at(position + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(position), text.at(position + 1));
            *width = 2;
        }
        return QChar::isLetter(code);
    };
    while (index < size) {
        int width = 1;
        if (!letterAt(index, &width)) {
            index += width;
            continue;
        }
        const qsizetype start = index;
        while (index < size) {
            if (letterAt(index, &width)) {
                index += width;
                continue;
            }
            int nextWidth = 1;
            if (isApostrophe(text.at(index)) && index + 1 < size && letterAt(index + 1, &nextWidth)) {
                index += 1;
                continue;
            }
            break;
        }
        words.append({start, index, text.mid(start, index - start).toLower()});
    }
    return words;
}

struct Spoken {
    quint64 value = 0;
    qsizetype end = 0; // index of the first word after
    bool ordinal = false;
    bool zero = false;
};

struct Cardinal {
    quint64 value = 0;
    qsizetype end = 0;
    bool ordinal = false;
    // "three million": the number ends on a scale word of a million or more, with
    // nothing after it and only one scale in the number.
    std::optional<QString> roundScaleWord;
    quint64 roundScaleMultiplier = 0;
};

struct Phrase {
    qsizetype firstWord = 0;
    qsizetype endWord = 0;
    qsizetype textStart = 0;
    qsizetype textEnd = 0;
    QString written;
    // A single word below ten, kept as a word unless another cardinal stands next to it.
    bool smallAlone = false;
    bool ordinal = false;
};

QString groupedDigits(quint64 value)
{
    QString digits = QString::number(value);
    if (value < 10'000)
        return digits;
    for (qsizetype position = digits.size() - 3; position > 0; position -= 3)
        digits.insert(position, QLatin1Char(','));
    return digits;
}

QString ordinalSuffix(quint64 value)
{
    const quint64 lastTwo = value % 100;
    if (lastTwo >= 11 && lastTwo <= 13)
        return QStringLiteral("th");
    switch (value % 10) {
    case 1:
        return QStringLiteral("st");
    case 2:
        return QStringLiteral("nd");
    case 3:
        return QStringLiteral("rd");
    default:
        return QStringLiteral("th");
    }
}

QString twoDigits(quint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

struct Meridiem {
    QChar letter;
    bool dotted = false;
    qsizetype end = 0;
};

class Parser {
public:
    explicit Parser(const QString &text)
        : m_text(text)
        , m_words(wordsOf(text))
        , m_validUtf16(TextProcessingRegex::isValidUtf16(text))
    {
        m_lexemes.reserve(m_words.size());
        for (const Word &word : m_words) {
            const auto found = lexicon().constFind(word.lower);
            m_lexemes.append(found == lexicon().constEnd() ? std::nullopt : std::optional<Lexeme>(*found));
        }
    }

    QString run() const;

private:
    std::optional<Lexeme> lexeme(qsizetype index) const
    {
        if (index < 0 || index >= m_words.size())
            return std::nullopt;
        return m_lexemes.at(index);
    }
    bool is(qsizetype index, QLatin1String word) const
    {
        return index >= 0 && index < m_words.size() && m_words.at(index).lower == word;
    }
    // Word `index` exists and only white space or one hyphen separates it from the word
    // before. A line break always ends a number.
    bool follows(qsizetype index) const
    {
        if (index <= 0 || index >= m_words.size())
            return false;
        const QStringView gap = QStringView(m_text).mid(
            m_words.at(index - 1).end, m_words.at(index).start - m_words.at(index - 1).end);
        if (gap.size() == 1 && isHyphen(gap.front()))
            return true;
        if (gap.isEmpty())
            return false;
        for (const QChar c : gap) {
            if (!c.isSpace() || isLineBreak(c))
                return false;
        }
        return true;
    }
    bool isDigitWord(qsizetype index) const
    {
        const auto found = lexeme(index);
        return (found && found->kind == WordKind::unit && !found->ordinal) || is(index, QLatin1String("oh"));
    }
    quint64 digitValue(qsizetype index) const
    {
        const auto found = lexeme(index);
        return found ? found->value : 0;
    }
    // A following word that would make a larger number of what was read before it.
    bool followedByMultiplier(qsizetype index) const
    {
        if (!follows(index))
            return false;
        const auto found = lexeme(index);
        return found && (found->kind == WordKind::hundred || found->kind == WordKind::scale);
    }

    std::optional<Spoken> belowHundred(qsizetype index) const;
    std::optional<Spoken> belowThousand(qsizetype index) const;
    std::optional<Cardinal> cardinal(qsizetype index) const;

    std::optional<Phrase> phraseAt(qsizetype index) const;
    std::optional<Phrase> yearAt(qsizetype index) const;
    std::optional<Phrase> timeAt(qsizetype index) const;
    std::optional<Phrase> quantityAt(qsizetype index) const;
    std::optional<Meridiem> meridiemAfter(qsizetype position) const;
    std::optional<Phrase> negativeAt(qsizetype index) const;
    bool numberEndsBefore(qsizetype index) const;
    // "a" read as one before "hundred" or "thousand": "a hundred people".
    bool countingArticle(qsizetype index) const
    {
        if (!is(index, QLatin1String("a")) || !follows(index + 1))
            return false;
        const auto next = lexeme(index + 1);
        return next && !next->ordinal
            && (next->kind == WordKind::hundred || (next->kind == WordKind::scale && next->value == 1000));
    }
    bool isArticle(qsizetype index) const
    {
        return is(index, QLatin1String("a")) || is(index, QLatin1String("an"));
    }
    // Word `index` follows and is a singular unit of time or measure.
    bool unitAt(qsizetype index) const
    {
        return follows(index) && singularUnits().contains(m_words.at(index).lower);
    }
    // The number written before a unit: "20-second", "20-year-old"; returns the word after.
    qsizetype appendUnit(QString &written, qsizetype unit) const;
    char32_t codePointAt(qsizetype position) const;

    Phrase makePhrase(qsizetype first, qsizetype end, QString written) const
    {
        return {first, end, m_words.at(first).start, m_words.at(end - 1).end, std::move(written), false};
    }

    const QString &m_text;
    const QList<Word> m_words;
    const bool m_validUtf16;
    // The lexicon entry of each word, looked up once.
    QList<std::optional<Lexeme>> m_lexemes;
};

char32_t Parser::codePointAt(qsizetype position) const
{
    const QChar c = m_text.at(position);
    if (c.isHighSurrogate() && position + 1 < m_text.size() && m_text.at(position + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, m_text.at(position + 1));
    return c.unicode();
}

// At `position`: white space on the same line, then "am"/"pm" (the letter and the "m" may be one space
// apart) or "a.m."/"p.m." (also "a. m."), in any letter case and not followed by a letter
// or digit. Read by hand, in time proportional to what it reads.
std::optional<Meridiem> Parser::meridiemAfter(qsizetype position) const
{
    const qsizetype size = m_text.size();
    if (!m_validUtf16)
        return std::nullopt;
    qsizetype at = position;
    while (at < size && TextProcessingRegex::isPatternSpace(codePointAt(at)) && !isLineBreak(m_text.at(at)))
        ++at;
    if (at == position || at >= size)
        return std::nullopt;
    const QChar letter = m_text.at(at);
    if (letter.toLower() != QLatin1Char('a') && letter.toLower() != QLatin1Char('p'))
        return std::nullopt;
    auto isM = [this, size](qsizetype i) { return i < size && m_text.at(i).toLower() == QLatin1Char('m'); };
    auto isSpace = [this, size](qsizetype i) {
        return i < size && TextProcessingRegex::isPatternSpace(m_text.at(i).unicode())
            && !isLineBreak(m_text.at(i));
    };
    auto isDot = [this, size](qsizetype i) { return i < size && m_text.at(i) == QLatin1Char('.'); };
    auto endsWord
        = [this, size](qsizetype i) { return i >= size || !QChar::isLetterOrNumber(codePointAt(i)); };

    qsizetype next = at + 1;
    if (isSpace(next) && isM(next + 1))
        ++next;
    if (isM(next) && endsWord(next + 1))
        return Meridiem {letter, false, next + 1};

    next = at + 1;
    if (!isDot(next))
        return std::nullopt;
    ++next;
    if (isSpace(next) && isM(next + 1))
        ++next;
    if (isM(next) && isDot(next + 1) && endsWord(next + 2))
        return Meridiem {letter, true, next + 2};
    return std::nullopt;
}

std::optional<Spoken> Parser::belowHundred(qsizetype index) const
{
    const auto word = lexeme(index);
    if (!word)
        return std::nullopt;
    switch (word->kind) {
    case WordKind::unit:
        return Spoken {word->value, index + 1, word->ordinal, word->value == 0};
    case WordKind::teen:
        return Spoken {word->value, index + 1, word->ordinal, false};
    case WordKind::tens:
        if (!word->ordinal && follows(index + 1)) {
            const auto unit = lexeme(index + 1);
            if (unit && unit->kind == WordKind::unit && unit->value > 0)
                return Spoken {word->value + unit->value, index + 2, unit->ordinal, false};
        }
        return Spoken {word->value, index + 1, word->ordinal, false};
    case WordKind::hundred:
    case WordKind::scale:
        break;
    }
    return std::nullopt;
}

std::optional<Spoken> Parser::belowThousand(qsizetype index) const
{
    const auto head = countingArticle(index) ? Spoken {1, index + 1, false, false} : belowHundred(index);
    if (!head || head->ordinal || head->zero || !follows(head->end))
        return head;
    const auto hundred = lexeme(head->end);
    if (!hundred || hundred->kind != WordKind::hundred)
        return head;

    Spoken result {head->value * 100, head->end + 1, hundred->ordinal, false};
    if (result.ordinal)
        return result;
    qsizetype next = result.end;
    if (is(next, QLatin1String("and")) && follows(next) && follows(next + 1))
        ++next;
    if (follows(next)) {
        const auto rest = belowHundred(next);
        if (rest && !rest->zero)
            return Spoken {result.value + rest->value, rest->end, rest->ordinal, false};
    }
    return result;
}

std::optional<Cardinal> Parser::cardinal(qsizetype index) const
{
    auto chunk = belowThousand(index);
    if (!chunk)
        return std::nullopt;
    Cardinal result;
    quint64 lastScale = ~0ULL;
    int scales = 0;
    while (true) {
        const std::optional<Lexeme> next = follows(chunk->end) ? lexeme(chunk->end) : std::nullopt;
        const Lexeme scale = next.value_or(Lexeme {WordKind::unit, 0, false});
        const bool scaled
            = !chunk->ordinal && !chunk->zero && scale.kind == WordKind::scale && scale.value < lastScale;
        if (!scaled) {
            result.value += chunk->value;
            result.end = chunk->end;
            result.ordinal = chunk->ordinal;
            return result;
        }
        result.value += chunk->value * scale.value;
        result.end = chunk->end + 1;
        lastScale = scale.value;
        ++scales;
        if (scale.ordinal) {
            result.ordinal = true;
            return result;
        }
        qsizetype rest = result.end;
        if (is(rest, QLatin1String("and")) && follows(rest) && follows(rest + 1))
            ++rest;
        const auto following = follows(rest) ? belowThousand(rest) : std::nullopt;
        if (!following || following->zero) {
            if (scales == 1 && scale.value >= 1'000'000) {
                result.roundScaleWord = m_words.at(chunk->end).lower;
                result.roundScaleMultiplier = chunk->value;
            }
            return result;
        }
        chunk = following;
    }
}

// "nineteen ninety nine", "twenty twenty four", "nineteen oh five".
std::optional<Phrase> Parser::yearAt(qsizetype index) const
{
    const auto century = belowHundred(index);
    if (!century || century->ordinal || century->end != index + 1 || century->value < 10
        || century->value > 20)
        return std::nullopt;
    const qsizetype next = century->end;
    if (!follows(next))
        return std::nullopt;
    // In a list of numbers ("ten fifteen twenty") two of them are no year.
    const auto before = follows(index) ? lexeme(index - 1) : std::nullopt;
    if (before && !before->ordinal)
        return std::nullopt;
    // Decades and centuries: "nineteen nineties" 1990s, "eighteen hundreds" 1800s.
    if (const auto decade = decadeValue(m_words.at(next).lower))
        return makePhrase(
            index, next + 1, QString::number(century->value * 100 + *decade) + QLatin1Char('s'));
    if (century->value < 13)
        return std::nullopt;
    quint64 rest = 0;
    qsizetype end = 0;
    if ((is(next, QLatin1String("oh")) || is(next, QLatin1String("o"))) && follows(next + 1)) {
        const auto unit = lexeme(next + 1);
        if (!unit || unit->kind != WordKind::unit || unit->ordinal || unit->value == 0)
            return std::nullopt;
        rest = unit->value;
        end = next + 2;
    } else {
        const auto tail = belowHundred(next);
        if (!tail || tail->ordinal || tail->value < 10)
            return std::nullopt;
        rest = tail->value;
        end = tail->end;
    }
    if (followedByMultiplier(end))
        return std::nullopt;
    return makePhrase(index, end, QString::number(century->value * 100 + rest));
}

// "ten thirty pm", "five am", "at ten oh five".
std::optional<Phrase> Parser::timeAt(qsizetype index) const
{
    const auto hour = belowHundred(index);
    if (!hour || hour->ordinal || hour->zero || hour->end != index + 1 || hour->value > 12)
        return std::nullopt;

    std::optional<quint64> minutes;
    qsizetype end = hour->end;
    if ((is(end, QLatin1String("oh")) || is(end, QLatin1String("o"))) && follows(end) && follows(end + 1)) {
        const auto unit = lexeme(end + 1);
        if (unit && unit->kind == WordKind::unit && !unit->ordinal && unit->value > 0) {
            minutes = unit->value;
            end += 2;
        }
    } else if (follows(end)) {
        const auto tail = belowHundred(end);
        if (tail && !tail->ordinal && tail->value >= 10 && tail->value <= 59
            && !followedByMultiplier(tail->end)) {
            minutes = tail->value;
            end = tail->end;
        }
    }

    QString written = QString::number(hour->value);
    if (minutes)
        written += QLatin1Char(':') + twoDigits(*minutes);

    // "am"/"pm" (also "a m") become "AM"/"PM"; "a.m." and "p.m." stay as they were said.
    if (const auto marker = meridiemAfter(m_words.at(end - 1).end)) {
        Phrase phrase = makePhrase(index, end, written);
        if (!marker->dotted) {
            phrase.written += QLatin1Char(' ') + marker->letter.toUpper() + QLatin1Char('M');
            phrase.textEnd = marker->end;
        }
        return phrase;
    }
    // An hour and its minutes read as a clock time wherever they stand, unless they are
    // part of a list of numbers or count something ("ten twenty dollar bills").
    if (!minutes)
        return std::nullopt;
    const bool numberBefore = follows(index) && lexeme(index - 1);
    const bool numberOrCountAfter
        = follows(end) && (lexeme(end) || countedWords().contains(m_words.at(end).lower) || unitAt(end));
    if (numberBefore || numberOrCountAfter)
        return std::nullopt;
    return makePhrase(index, end, written);
}

// Cardinals and ordinals, with a decimal part, a percent sign or a currency.
qsizetype Parser::appendUnit(QString &written, qsizetype unit) const
{
    const auto typed = [this](qsizetype word) {
        return QStringView(m_text).sliced(
            m_words.at(word).start, m_words.at(word).end - m_words.at(word).start);
    };
    written += QLatin1Char('-');
    written += typed(unit);
    qsizetype next = unit + 1;
    if (timeUnits().contains(m_words.at(unit).lower) && is(next, QLatin1String("old")) && follows(next)) {
        written += QLatin1Char('-');
        written += typed(next++);
    }
    return next;
}

std::optional<Phrase> Parser::quantityAt(qsizetype index) const
{
    auto number = cardinal(index);
    if (!number)
        return std::nullopt;
    // "a twenty second delay" is a delay of twenty seconds, not the twenty-second one.
    const qsizetype last = number->end - 1;
    if (number->ordinal && last > index && m_words.at(last).lower == QLatin1String("second") && index > 0
        && isArticle(index - 1) && follows(index)) {
        number->ordinal = false;
        number->value -= 2;
        number->end = last;
    }
    if (number->ordinal) {
        Phrase phrase
            = makePhrase(index, number->end, groupedDigits(number->value) + ordinalSuffix(number->value));
        phrase.smallAlone = number->end == index + 1 && number->value < 10;
        phrase.ordinal = true;
        return phrase;
    }

    qsizetype end = number->end;
    QString written;
    bool plainInteger = false;
    if (is(end, QLatin1String("point")) && follows(end) && follows(end + 1) && isDigitWord(end + 1)) {
        written = groupedDigits(number->value) + QLatin1Char('.');
        ++end;
        while (follows(end) && isDigitWord(end))
            written += QString::number(digitValue(end++));
        const auto scale = follows(end) ? lexeme(end) : std::nullopt;
        if (scale && scale->kind == WordKind::scale && !scale->ordinal && scale->value >= 1'000'000)
            written += QLatin1Char(' ') + m_words.at(end++).lower;
    } else if (number->roundScaleWord) {
        written = groupedDigits(number->roundScaleMultiplier) + QLatin1Char(' ') + *number->roundScaleWord;
    } else {
        written = groupedDigits(number->value);
        plainInteger = true;
    }
    const bool bare = end == number->end;
    const bool smallAlone = bare && number->end == index + 1 && number->value < 10;
    if (!number->roundScaleWord && !smallAlone && unitAt(end)) {
        const qsizetype next = appendUnit(written, end);
        return makePhrase(index, next, written);
    }

    if (is(end, QLatin1String("percent")) && follows(end)) {
        return makePhrase(index, end + 1, written + QLatin1Char('%'));
    }
    if (is(end, QLatin1String("per")) && is(end + 1, QLatin1String("cent")) && follows(end)
        && follows(end + 1))
        return makePhrase(index, end + 2, written + QLatin1Char('%'));

    const bool dollars = is(end, QLatin1String("dollars")) || is(end, QLatin1String("dollar"));
    const bool euros = is(end, QLatin1String("euros")) || is(end, QLatin1String("euro"));
    if ((dollars || euros) && follows(end)) {
        const QString sign = dollars ? QStringLiteral("$") : QStringLiteral("\u20AC");
        qsizetype next = end + 1;
        if (plainInteger) {
            // "and fifty cents"
            qsizetype centsStart = next;
            if (is(centsStart, QLatin1String("and")) && follows(centsStart) && follows(centsStart + 1))
                ++centsStart;
            const auto cents = follows(centsStart) ? belowHundred(centsStart) : std::nullopt;
            if (cents && !cents->ordinal && !cents->zero && follows(cents->end)
                && (is(cents->end, QLatin1String("cents")) || is(cents->end, QLatin1String("cent"))))
                return makePhrase(
                    index, cents->end + 1, sign + written + QLatin1Char('.') + twoDigits(cents->value));
        }
        return makePhrase(index, next, sign + written);
    }

    Phrase phrase = makePhrase(index, end, written);
    phrase.smallAlone = smallAlone;
    return phrase;
}

// "minus twenty five" -25, unless a number comes right before ("ten minus five").
std::optional<Phrase> Parser::negativeAt(qsizetype index) const
{
    if (!is(index, QLatin1String("minus")) || !follows(index + 1) || numberEndsBefore(index))
        return std::nullopt;
    auto phrase = quantityAt(index + 1);
    if (!phrase || phrase->ordinal)
        return std::nullopt;
    phrase->firstWord = index;
    phrase->textStart = m_words.at(index).start;
    phrase->written.prepend(QLatin1Char('-'));
    phrase->smallAlone = false;
    return phrase;
}

bool Parser::numberEndsBefore(qsizetype index) const
{
    if (follows(index) && lexeme(index - 1))
        return true;
    qsizetype position = m_words.at(index).start - 1;
    while (position >= 0 && m_text.at(position).isSpace() && !isLineBreak(m_text.at(position)))
        --position;
    return position >= 0 && m_text.at(position).isDigit();
}

std::optional<Phrase> Parser::phraseAt(qsizetype index) const
{
    std::optional<Phrase> phrase;
    if (is(index, QLatin1String("minus")))
        phrase = negativeAt(index);
    else if (!lexeme(index) && !countingArticle(index))
        return std::nullopt;
    if (!phrase)
        phrase = yearAt(index);
    if (!phrase)
        phrase = timeAt(index);
    if (!phrase)
        phrase = quantityAt(index);
    if (!phrase)
        return std::nullopt;
    // A number glued to digits ("twenty5") is not one we can read.
    const bool digitBefore = phrase->textStart > 0 && m_text.at(phrase->textStart - 1).isDigit();
    const bool digitAfter = phrase->textEnd < m_text.size() && m_text.at(phrase->textEnd).isDigit();
    if (digitBefore || digitAfter)
        return std::nullopt;
    return phrase;
}

QString Parser::run() const
{
    QList<Phrase> phrases;
    for (qsizetype index = 0; index < m_words.size();) {
        if (auto phrase = phraseAt(index)) {
            index = phrase->endWord;
            phrases.append(*phrase);
        } else {
            ++index;
        }
    }
    if (phrases.isEmpty())
        return m_text;

    // "one two three" is a list of digits; "one second" is not.
    auto adjacent = [this](const Phrase &left, const Phrase &right) {
        return !left.ordinal && !right.ordinal && left.endWord == right.firstWord && follows(right.firstWord);
    };
    QString result;
    qsizetype copied = 0;
    for (qsizetype i = 0; i < phrases.size(); ++i) {
        const Phrase &phrase = phrases.at(i);
        const bool besideNumber = (i > 0 && adjacent(phrases.at(i - 1), phrase))
            || (i + 1 < phrases.size() && adjacent(phrase, phrases.at(i + 1)));
        if (phrase.smallAlone && !besideNumber)
            continue;
        result.append(QStringView(m_text).mid(copied, phrase.textStart - copied));
        result.append(phrase.written);
        copied = phrase.textEnd;
    }
    result.append(QStringView(m_text).mid(copied));
    return result;
}

} // namespace

const EnglishInverseTextNormalizer &EnglishInverseTextNormalizer::shared()
{
    static const EnglishInverseTextNormalizer normalizer;
    return normalizer;
}

QString EnglishInverseTextNormalizer::normalizeSentence(const QString &text) const
{
    if (text.isEmpty())
        return text;
    return Parser(text).run();
}

} // namespace murmelo
