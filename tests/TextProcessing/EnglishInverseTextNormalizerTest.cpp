#include "TextProcessing/EnglishInverseTextNormalizer.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <thread>

using namespace murmelo;

namespace {

struct ItnCase {
    const char *description;
    QString input;
    QString expected;
};

void PrintTo(const ItnCase &c, std::ostream *os)
{
    *os << c.description;
}

class EnglishInverseTextNormalizerTest : public ::testing::TestWithParam<ItnCase> { };

TEST_P(EnglishInverseTextNormalizerTest, WritesSpokenNumbers)
{
    const ItnCase &c = GetParam();
    EXPECT_EQ(EnglishInverseTextNormalizer::shared().normalizeSentence(c.input), c.expected);
    // The on-device processor and the pipeline may both run it over one transcript.
    EXPECT_EQ(EnglishInverseTextNormalizer::shared().normalizeSentence(c.expected), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cardinals, EnglishInverseTextNormalizerTest,
    ::testing::Values(ItnCase {"compound", "I have twenty one apples", "I have 21 apples"},
        ItnCase {"hyphenated", "twenty-one apples", "21 apples"}, ItnCase {"teen alone", "twelve", "12"},
        ItnCase {"ten", "ten people came", "10 people came"},
        ItnCase {"capitalised", "Forty two is the answer.", "42 is the answer."},
        ItnCase {"hundreds", "one hundred and five", "105"},
        ItnCase {"hundreds without and", "three hundred twelve", "312"},
        ItnCase {"teen hundreds", "fifteen hundred", "1500"},
        ItnCase {"thousands", "two thousand and five", "2005"},
        ItnCase {"grouped from ten thousand", "twenty five thousand three hundred", "25,300"},
        ItnCase {"below ten thousand not grouped", "nine thousand nine hundred ninety nine", "9999"},
        ItnCase {"round millions keep their word", "three million people", "3 million people"},
        ItnCase {"hundreds of millions", "three hundred million", "300 million"},
        ItnCase {"millions with a rest", "two million five hundred thousand", "2,500,000"},
        ItnCase {"billions and millions", "one billion two million", "1,002,000,000"},
        ItnCase {"punctuation around", "(twenty two), thirty three.", "(22), 33."},
        ItnCase {"comma ends a number", "twenty, one", "20, one"}));

INSTANTIATE_TEST_SUITE_P(Words, EnglishInverseTextNormalizerTest,
    ::testing::Values(ItnCase {"small number alone", "one of them", "one of them"},
        ItnCase {"small numbers in prose", "I saw two cats and three dogs", "I saw two cats and three dogs"},
        ItnCase {"digits spoken one by one", "code one two three", "code 1 2 3"},
        ItnCase {"small ordinal", "the first time", "the first time"},
        ItnCase {"one second", "wait one second", "wait one second"}, ItnCase {"zero alone", "zero", "zero"},
        ItnCase {"scale word alone is no number", "thousands more and hundreds of them",
            "thousands more and hundreds of them"},
        ItnCase {"someone", "someone won", "someone won"},
        ItnCase {"point without digits", "one point I want to make", "one point I want to make"},
        ItnCase {"glued to digits", "twenty5 and 3twenty", "twenty5 and 3twenty"},
        ItnCase {"no numbers", "hello there", "hello there"},
        ItnCase {"accented neighbours", "café twenty one déjà", "café 21 déjà"},
        ItnCase {"emoji neighbours", "🎉twenty one🎉", "🎉21🎉"},
        ItnCase {"non-English letters are no number", "dreißig", "dreißig"}));

INSTANTIATE_TEST_SUITE_P(Ordinals, EnglishInverseTextNormalizerTest,
    ::testing::Values(ItnCase {"twenty first", "the twenty first century", "the 21st century"},
        ItnCase {"twelfth", "on the twelfth", "on the 12th"},
        ItnCase {"twentieth", "her twentieth birthday", "her 20th birthday"},
        ItnCase {"scale word alone starts nothing", "the hundred and first", "the hundred and first"},
        ItnCase {"one hundred and first", "the one hundred and first", "the 101st"},
        ItnCase {"thousandth", "the two thousandth visitor", "the 2000th visitor"},
        ItnCase {"twenty third", "May twenty third", "May 23rd"},
        ItnCase {"hundred twelfth", "one hundred twelfth", "112th"}));

INSTANTIATE_TEST_SUITE_P(DecimalsPercentMoney, EnglishInverseTextNormalizerTest,
    ::testing::Values(ItnCase {"decimal", "three point one four", "3.14"},
        ItnCase {"decimal with oh", "version two point oh", "version 2.0"},
        ItnCase {"zero point", "zero point five", "0.5"},
        ItnCase {"decimal million", "two point five million users", "2.5 million users"},
        ItnCase {"percent", "fifty percent", "50%"},
        ItnCase {"small percent", "five percent more", "5% more"},
        ItnCase {"decimal percent", "one point five percent", "1.5%"},
        ItnCase {"per cent", "ten per cent", "10%"}, ItnCase {"dollars", "twenty dollars", "$20"},
        ItnCase {"one dollar", "one dollar", "$1"},
        ItnCase {"dollars and cents", "five dollars and fifty cents", "$5.50"},
        ItnCase {"dollars cents without and", "five dollars five cents", "$5.05"},
        ItnCase {"million dollars", "three million dollars", "$3 million"},
        ItnCase {"euros", "forty euros", "\u20AC40"}, ItnCase {"cents alone", "fifty cents", "50 cents"},
        ItnCase {"a dollar", "a dollar", "a dollar"}));

INSTANTIATE_TEST_SUITE_P(YearsAndTimes, EnglishInverseTextNormalizerTest,
    ::testing::Values(ItnCase {"year", "in nineteen ninety nine", "in 1999"},
        ItnCase {"recent year", "twenty twenty four was busy", "2024 was busy"},
        ItnCase {"year with oh", "nineteen oh five", "1905"},
        ItnCase {"round century", "nineteen hundred", "1900"},
        ItnCase {"year before a scale is no year", "nineteen twenty thousand", "19 20,000"},
        ItnCase {"time with pm", "at ten thirty pm", "at 10:30 PM"},
        ItnCase {"hour with am", "wake me at five am", "wake me at 5 AM"},
        ItnCase {"spaced a m", "five a m", "5 AM"},
        ItnCase {"dotted p.m. kept", "six p.m. sharp", "6 p.m. sharp"},
        ItnCase {"minutes with oh", "at nine oh five", "at 9:05"},
        ItnCase {"time after at", "meet at eleven fifteen", "meet at 11:15"},
        ItnCase {"hour and minutes alone", "ten thirty", "10:30"},
        ItnCase {"am as a word is no marker", "five amazing days", "five amazing days"}));

// Whole sentences as dictated, with the families that are easy to get wrong: clock
// times, decades, numbers before units, "a hundred", negative numbers and line breaks;
// and the sentences that must come back unchanged.
INSTANTIATE_TEST_SUITE_P(Sentences, EnglishInverseTextNormalizerTest,
    ::testing::Values(ItnCase {"time after it is", "it is one thirty", "it is 1:30"},
        ItnCase {"time after it's", "it's ten fifteen now", "it's 10:15 now"},
        ItnCase {
            "time after a verb", "the train leaves one thirty tomorrow", "the train leaves 1:30 tomorrow"},
        ItnCase {"time with oh", "we meet ten oh five", "we meet 10:05"},
        ItnCase {"time with a marker", "it is one thirty pm", "it is 1:30 PM"},
        ItnCase {"marker in capitals with dots kept", "six P.M. sharp", "6 P.M. sharp"},
        ItnCase {"marker after a no-break space", "five\u00A0pm", "5 PM"},
        ItnCase {"spaced dotted marker kept", "five a. m.", "5 a. m."},
        ItnCase {"counting is no time", "counting five ten fifteen twenty", "counting 5 10 15 20"},
        ItnCase {"a count is no time", "ten twenty dollar bills", "10 $20 bills"},
        ItnCase {"a range of minutes is no time", "ten fifteen minutes", "10 15 minutes"},
        ItnCase {"decade", "the nineteen nineties", "the 1990s"},
        ItnCase {"recent decade", "in the twenty twenties", "in the 2020s"},
        ItnCase {"century", "the eighteen hundreds", "the 1800s"},
        ItnCase {"decade word alone stays", "the nineties were fun", "the nineties were fun"},
        ItnCase {"second as a unit after a", "a twenty second delay", "a 20-second delay"},
        ItnCase {"hyphenated second as a unit", "a twenty-second delay", "a 20-second delay"},
        ItnCase {"unit after an", "an eighteen hour flight", "an 18-hour flight"},
        ItnCase {"minutes as a unit", "a thirty minute walk", "a 30-minute walk"},
        ItnCase {"years old", "a twenty year old car", "a 20-year-old car"},
        ItnCase {"measure", "a ten foot pole", "a 10-foot pole"},
        ItnCase {"decimal before a unit", "a two point five kilometer run", "a 2.5-kilometer run"},
        ItnCase {"plural unit", "twenty seconds later", "20 seconds later"},
        ItnCase {"small number before a unit stays", "a five minute break", "a five minute break"},
        ItnCase {"second as an ordinal", "the twenty second of May", "the 22nd of May"},
        ItnCase {"ordinal after the", "on the twenty second", "on the 22nd"},
        ItnCase {"a hundred", "a hundred people", "100 people"},
        ItnCase {"a thousand", "about a thousand miles", "about 1000 miles"},
        ItnCase {"a hundred and more", "a hundred and twenty pages", "120 pages"},
        ItnCase {"a thousand and one", "a thousand and one nights", "1001 nights"},
        ItnCase {"a hundred percent", "a hundred percent", "100%"},
        ItnCase {
            "a hundred once more", "a hundred thanks and thousands more", "100 thanks and thousands more"},
        ItnCase {"a hundredth stays", "a hundredth of a second", "a hundredth of a second"},
        ItnCase {"negative", "minus twenty five degrees", "-25 degrees"},
        ItnCase {"negative small number", "minus five", "-5"},
        ItnCase {"negative decimal", "minus two point five", "-2.5"},
        ItnCase {"subtraction stays", "ten minus five", "10 minus five"},
        ItnCase {"subtraction after digits stays", "10 minus twenty", "10 minus 20"},
        ItnCase {"paragraph break ends a number", "Item twenty\n\nOne more paragraph",
            "Item 20\n\nOne more paragraph"},
        ItnCase {"line break ends a number", "twenty\none", "20\none"},
        ItnCase {"carriage return ends a number", "twenty\r\nfive", "20\r\nfive"},
        ItnCase {"line break ends a time", "ten thirty\npm", "10:30\npm"},
        ItnCase {"one of", "one of the best", "one of the best"},
        ItnCase {"a second", "give me a second", "give me a second"},
        ItnCase {"no one", "no one came", "no one came"},
        ItnCase {"one second", "wait one second", "wait one second"},
        ItnCase {"a second chance", "a second chance", "a second chance"},
        ItnCase {"amps", "seven amps", "seven amps"}));

TEST(EnglishInverseTextNormalizerSharedTest, IsAvailableAndSafeAcrossThreads)
{
    const EnglishInverseTextNormalizer &normalizer = EnglishInverseTextNormalizer::shared();
    EXPECT_TRUE(normalizer.isNativeAvailable());
    EXPECT_EQ(normalizer.normalizeSentence(QString()), QString());

    std::vector<std::thread> threads;
    std::atomic<int> wrong = 0;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (normalizer.normalizeSentence(QStringLiteral("twenty one and forty two percent"))
                    != QStringLiteral("21 and 42%"))
                    ++wrong;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
