#include "TestSupport.h"
#include "fzrtPasswordUtils.h"

#include <array>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

const QString Lower = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
const QString kUpper = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const QString kDigits = QStringLiteral("0123456789");
const QString kSymbols = QStringLiteral("()&%$@{}+;><*#^~,[]?");

QString Generate(quint8 letters, quint8 digits, quint8 symbols, quint8 mode)
{
    QString result = QStringLiteral("stale");
    GeneratePassword(letters, digits, symbols, mode, result);
    return result;
}

// Plays back a fixed list of words and counts how many were taken.
class TScriptedSource
{
public:
    explicit TScriptedSource(std::vector<quint32> words) : FWords(std::move(words)) {}

    TRandomWordSource Source()
    {
        return [this] {
            if (FNext >= FWords.size()) {
                ADD_FAILURE() << "more draws than scripted";
                return quint32{0};
            }
            return FWords[FNext++];
        };
    }
    std::size_t Taken() const { return FNext; }
    std::size_t Scripted() const { return FWords.size(); }

private:
    std::vector<quint32> FWords;
    std::size_t FNext = 0;
};

// Pearson's statistic of the observed counts against equal expected counts.
double ChiSquare(const std::vector<long>& counts)
{
    long total = 0;
    for (const long c : counts)
        total += c;
    const double expected = static_cast<double>(total) / static_cast<double>(counts.size());
    double statistic = 0;
    for (const long c : counts) {
        const double d = static_cast<double>(c) - expected;
        statistic += d * d / expected;
    }
    return statistic;
}

} // namespace

TEST(PasswordGenerator, CountsSetsAndCaseModes)
{
    struct TGenerateCase
    {
        quint8 letters, digits, symbols, mode;
        QString letterSet;
    };
    const std::vector<TGenerateCase> cases = {
        {0, 0, 0, 0, Lower},           {10, 0, 0, 0, Lower},      {10, 0, 0, 1, kUpper},
        {10, 0, 0, 2, Lower + kUpper}, {10, 0, 0, 3, kUpper},     {10, 0, 0, 255, kUpper},
        {0, 5, 0, 0, Lower},           {0, 0, 5, 0, Lower},       {0, 0, 1, 1, kUpper},
        {3, 4, 5, 2, Lower + kUpper},  {255, 255, 255, 0, Lower},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.letters) << "," << int(c.digits) << ","
                                        << int(c.symbols) << " mode " << int(c.mode));
        const QString password = Generate(c.letters, c.digits, c.symbols, c.mode);
        ASSERT_EQ(password.size(), c.letters + c.digits + c.symbols);
        int letters = 0, digits = 0, symbols = 0;
        for (const QChar ch : password) {
            if (c.letterSet.contains(ch))
                ++letters;
            else if (kDigits.contains(ch))
                ++digits;
            else if (kSymbols.contains(ch))
                ++symbols;
            else
                ADD_FAILURE() << "unexpected character " << int{ch.unicode()};
        }
        EXPECT_EQ(letters, c.letters);
        EXPECT_EQ(digits, c.digits);
        EXPECT_EQ(symbols, c.symbols);
    }
}

TEST(PasswordGenerator, EveryCharacterOfEachSetAppears)
{
    struct TCoverCase
    {
        quint8 letters, digits, symbols, mode;
        QString expected;
    };
    const std::vector<TCoverCase> cases = {
        {26, 0, 0, 0, Lower},   {26, 0, 0, 1, kUpper},   {26, 0, 0, 2, Lower + kUpper},
        {0, 20, 0, 0, kDigits}, {0, 0, 20, 0, kSymbols},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        QString seen;
        for (int call = 0; call < 200; ++call)
            seen += Generate(c.letters, c.digits, c.symbols, c.mode);
        for (const QChar ch : c.expected)
            EXPECT_TRUE(seen.contains(ch))
                << "never drawn: " << testing::PrintToString(QString(ch));
    }
}

TEST(PasswordGenerator, AnyCharacterLandsAnywhere)
{
    // One letter, one digit, one symbol: each kind must show up at each of the three places.
    std::array<std::array<int, 3>, 3> seen{};
    for (int call = 0; call < 300; ++call) {
        const QString password = Generate(1, 1, 1, 1);
        ASSERT_EQ(password.size(), 3);
        for (int position = 0; position < 3; ++position) {
            const QChar ch = password.at(position);
            const int kind = kUpper.contains(ch) ? 0 : kDigits.contains(ch) ? 1 : 2;
            ++seen[kind][position];
        }
    }
    for (int kind = 0; kind < 3; ++kind) {
        for (int position = 0; position < 3; ++position)
            EXPECT_GT(seen[kind][position], 0) << "kind " << kind << " position " << position;
    }
    // A pool of one character is that character.
    EXPECT_EQ(Generate(0, 0, 1, 0).size(), 1);
    EXPECT_TRUE(kSymbols.contains(Generate(0, 0, 1, 0)));
}

// Bounds far in the tail of the chi-square distribution (p = 1e-9), so a sound generator
// never trips them by chance, while a biased draw over this many samples lands far beyond.
TEST(PasswordGenerator, DrawsAreUniform)
{
    struct TUniformCase
    {
        const char* what;
        quint8 letters, digits, symbols, mode;
        QString alphabet;
        int calls;
        double bound;
    };
    const std::vector<TUniformCase> cases = {
        {"letters", 26, 0, 0, 1, kUpper, 4000, 92.78},             // 25 degrees of freedom
        {"mixed case", 52, 0, 0, 2, Lower + kUpper, 2000, 136.45}, // 51
        {"digits", 0, 50, 0, 0, kDigits, 2000, 60.66},             // 9
        {"symbols", 0, 0, 40, 0, kSymbols, 2500, 81.56},           // 19
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::map<char16_t, long> tally;
        for (int call = 0; call < c.calls; ++call) {
            for (const QChar ch : Generate(c.letters, c.digits, c.symbols, c.mode))
                ++tally[ch.unicode()];
        }
        std::vector<long> counts;
        for (const QChar ch : c.alphabet)
            counts.push_back(tally[ch.unicode()]);
        ASSERT_EQ(tally.size(), counts.size()); // nothing outside the alphabet
        EXPECT_LT(ChiSquare(counts), c.bound);
    }

    // The mix: the single letter among nine digits is equally likely at each of ten places.
    std::vector<long> places(10, 0);
    for (int call = 0; call < 20000; ++call) {
        const QString password = Generate(1, 9, 0, 1);
        for (int position = 0; position < 10; ++position) {
            if (kUpper.contains(password.at(position)))
                ++places[position];
        }
    }
    EXPECT_LT(ChiSquare(places), 60.66); // 9 degrees of freedom
}

TEST(PasswordGenerator, RandomBelowDiscardsTheIncompleteTopBlock)
{
    struct TBelowCase
    {
        quint32 n;
        std::vector<quint32> words;
        quint32 expected;
    };
    const std::vector<TBelowCase> cases = {
        {1, {0xFFFFFFFFu}, 0}, // 2^32 splits into whole blocks of 1
        {2, {0xFFFFFFFFu}, 1},
        {10, {7}, 7},
        {10, {4294967289u}, 9},    // the highest word kept: 2^32 - 6 - 1
        {10, {4294967290u, 3}, 3}, // 2^32 mod 10 = 6 words at the top are dropped
        {10, {0xFFFFFFFFu, 0xFFFFFFFAu, 12}, 2},
        {3, {0xFFFFFFFFu, 0xFFFFFFFEu}, 2}, // 2^32 mod 3 = 1: only the very top word
        {0x80000000u, {0xFFFFFFFFu}, 0x7FFFFFFFu},
        {0xC0000000u, {0xC0000000u, 0xBFFFFFFFu}, 0xBFFFFFFFu},
        {765, {764}, 764},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        TScriptedSource source(c.words);
        EXPECT_EQ(RandomBelow(c.n, source.Source()), c.expected);
        EXPECT_EQ(source.Taken(), source.Scripted());
    }
}

TEST(PasswordGenerator, RandomBelowHasNoModuloBias)
{
    // With n = 3 * 2^30 a plain remainder maps the top quarter of the words onto the first
    // third of the results, which would then come up twice as often as the others. A source
    // that walks evenly through the four quarters shows the difference at once.
    const quint32 n = 0xC0000000u;
    quint32 step = 0;
    const TRandomWordSource quarters = [&step] {
        const quint32 quarter = step % 4;
        const quint32 low = (step * 2654435761u) & 0x3FFFFFFFu;
        ++step;
        return (quarter << 30) | low;
    };
    std::array<long, 3> thirds{};
    for (int i = 0; i < 3000; ++i)
        ++thirds[RandomBelow(n, quarters) >> 30];
    EXPECT_EQ(thirds[0], 1000);
    EXPECT_EQ(thirds[1], 1000);
    EXPECT_EQ(thirds[2], 1000);
    EXPECT_EQ(step, 3999u); // each top-quarter word was drawn again (the last result needs none)
}

TEST(PasswordGenerator, DrawOrder)
{
    struct TOrderCase
    {
        const char* what;
        quint8 letters, digits, symbols, mode;
        std::vector<quint32> words;
        const char* expected;
    };
    const std::vector<TOrderCase> cases = {
        {"nothing asked, nothing drawn", 0, 0, 0, 2, {}, ""},
        {"lower case, no case draw", 1, 0, 0, 0, {2, 0}, "c"},
        {"upper case, no case draw", 1, 0, 0, 1, {2, 0}, "C"},
        {"mixed, first outcome upper", 1, 0, 0, 2, {2, 0, 0}, "C"},
        {"mixed, second outcome lower", 1, 0, 0, 2, {2, 1, 0}, "c"},
        {"other modes upper", 1, 0, 0, 7, {25, 0}, "Z"},
        // Letters with their case draws, then digits, then symbols, then the mix: the pool is
        // "aZ7?" and the mix takes positions 3, 0, 1, 0 of what is left.
        {"whole sequence", 2, 1, 1, 2, {0, 1, 25, 0, 7, 19, 3, 0, 1, 0}, "?a7Z"},
        {"mix from the end", 0, 3, 0, 0, {1, 2, 3, 2, 1, 0}, "321"},
        {"mix in order", 0, 3, 0, 0, {1, 2, 3, 0, 0, 0}, "123"},
        {"rejected word drawn again", 0, 1, 0, 0, {0xFFFFFFFFu, 4, 0}, "4"},
        {"first symbol", 0, 0, 1, 0, {0, 0}, "("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TScriptedSource source(c.words);
        QString result = QStringLiteral("stale");
        GeneratePassword(c.letters, c.digits, c.symbols, c.mode, result, source.Source());
        EXPECT_EQ(result, QString::fromUtf8(c.expected));
        EXPECT_EQ(source.Taken(), source.Scripted());
    }
}
