/*
 * Tests the passphrase strength code from two ends. PassphraseAnalyseEx fills a TPassphraseInfo
 * record with counts from a password. PassphraseInfoScore turns a record into a score from 0 to
 * 100, and PassphraseInfoScoreStr and PassphraseGetScoreColor map a score to a band's text and
 * colour; PassphraseInfoGetAll gives all of these from one password. Real passwords are checked
 * against worked counts and scores, while records built by hand pin each scoring step on its own.
 * StringReverse is tested last, apart from the rest.
 */
#include "PasswordStrengthUtils.h"
#include "TestSupport.h"

#include <climits>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Starts from a default record and lets PassphraseAnalyseEx fill it, so each case reads a record
// of its own.
TPassphraseInfo Analyse(const QString& password)
{
    TPassphraseInfo info;
    PassphraseAnalyseEx(password, info);
    return info;
}

// A record whose score is exactly the given value: four points a character, less a penalty.
TPassphraseInfo RecordScoring(int score)
{
    TPassphraseInfo info;
    // Rounding up keeps the penalty between 0 and 3 points. For 19, Length = 22 / 4 = 5 gives 20
    // points and a penalty of 1; for 0 both fields stay 0; for 100 Length is 25 and the penalty 0.
    info.Length = (score + 3) / 4;
    info.RepeatPenalty = info.Length * 4 - score;
    return info;
}

// One password with the score and band text it must get.
struct TScoreCase
{
    QString password;
    int score;
    const char* text;
};

} // namespace

TEST(PasswordStrength, WorkedExamplesScore)
{
    const std::vector<TScoreCase> cases = {
        {QString(), 0, "Very Weak"},
        {QStringLiteral("     "), 0, "Very Weak"},
        {QStringLiteral("12345678"), 4, "Very Weak"},
        {QStringLiteral("Password"), 26, "Weak"},
        {QStringLiteral("aaaa"), 0, "Very Weak"},
        {QStringLiteral("\u00e9"), 10, "Very Weak"},
        // One character outside the BMP is two symbols side by side: 8 + 12, no cost for
        // consecutive symbols.
        {QStringLiteral("\U0001F600"), 20, "Weak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.password));
        EXPECT_EQ(PassphraseScore(c.password), c.score);
        quint8 strengthClass = 99;
        QString text;
        int score = -1;
        TPassphraseColor colour = 0;
        // With false the text carries no number, so it must equal the bare band name.
        PassphraseInfoGetAll(c.password, strengthClass, text, score, colour, false);
        EXPECT_EQ(score, c.score);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
    }
}

TEST(PasswordStrength, WorkedExamplesCounts)
{
    // Eight digits counting up: six middle digits, seven consecutive, six runs, numbers only.
    const TPassphraseInfo digits = Analyse(QStringLiteral("12345678"));
    EXPECT_EQ(digits.Length, 8);
    EXPECT_EQ(digits.DigitCount, 8);
    EXPECT_EQ(digits.MiddleCount, 6);
    EXPECT_EQ(digits.ConsecutiveDigit, 7);
    EXPECT_EQ(digits.SequentialDigits, 6);
    EXPECT_EQ(digits.SequentialTotal, 6);
    EXPECT_EQ(digits.NumbersOnly, 8);
    EXPECT_EQ(digits.LettersOnly, 0);
    // As with "abcdefgh" below, one class plus a length of eight gives 2.
    EXPECT_EQ(digits.Requirements, 2);
    EXPECT_EQ(digits.RepeatCount, 0);
    EXPECT_EQ(digits.UniqueCount, 0); // no repeat found, so never worked out

    // The doubled letter: ceil(8/7) = 2 at the first of the pair, ceil((2 + 8)/6) = 2 at the
    // second.
    const TPassphraseInfo word = Analyse(QStringLiteral("Password"));
    EXPECT_EQ(word.UpperCount, 1);
    EXPECT_EQ(word.LowerCount, 7);
    EXPECT_EQ(word.RepeatCount, 2);
    // Six of the eight characters have no twin; the two s's are the repeats.
    EXPECT_EQ(word.UniqueCount, 6);
    EXPECT_EQ(word.RepeatPenalty, 2.0L);
    EXPECT_EQ(word.ConsecutiveLower, 6);
    EXPECT_EQ(word.ConsecutiveTotal, 6);
    EXPECT_EQ(word.LettersOnly, 8);
    EXPECT_EQ(word.Requirements, 3);
    // Matches Requirements here, but the score never reads this field (see "count not read"
    // below).
    EXPECT_EQ(word.RequirementCount, 3);
    EXPECT_EQ(word.SequentialTotal, 0);

    // Four identical letters: the last step divides by nothing and the penalty reaches 25.
    const TPassphraseInfo same = Analyse(QStringLiteral("aaaa"));
    EXPECT_EQ(same.RepeatCount, 4);
    // All four characters repeat, so none is unique.
    EXPECT_EQ(same.UniqueCount, 0);
    EXPECT_EQ(same.RepeatPenalty, 25.0L);
}

TEST(PasswordStrength, ClassCountsAndMiddlePositions)
{
    struct TCountCase
    {
        QString password;
        // Pointer to one record field, so each case checks only the count it is about.
        qint32 TPassphraseInfo::*field;
        qint32 expected;
        const char* what;
    };
    // Only ASCII letters and digits land in their own classes: an umlaut or a tab counts as a
    // symbol, and full-width digits are not digits. A plain blank is removed before counting,
    // while a no-break space stays in the length. MiddleCount takes digits and symbols that are
    // not at either end.
    const std::vector<TCountCase> cases = {
        {QStringLiteral("ABCd"), &TPassphraseInfo::ConsecutiveUpper, 2, "upper after upper"},
        {QStringLiteral("AbC"), &TPassphraseInfo::ConsecutiveUpper, 0, "upper apart"},
        {QStringLiteral("12a34"), &TPassphraseInfo::ConsecutiveDigit, 2, "digits in pairs"},
        {QStringLiteral("!!?"), &TPassphraseInfo::ConsecutiveSymbol, 2, "symbols in a row"},
        {QStringLiteral("a!b?c"), &TPassphraseInfo::ConsecutiveSymbol, 0, "symbols apart"},
        {QStringLiteral("Ab1!aB"), &TPassphraseInfo::ConsecutiveTotal, 0, "classes alternate"},
        {QStringLiteral("a1b"), &TPassphraseInfo::MiddleCount, 1, "digit inside"},
        {QStringLiteral("1ab2"), &TPassphraseInfo::MiddleCount, 0, "digits at both ends"},
        {QStringLiteral("a!b"), &TPassphraseInfo::MiddleCount, 1, "symbol inside"},
        {QStringLiteral("aBc"), &TPassphraseInfo::MiddleCount, 0, "letters never count"},
        {QStringLiteral("a b1c"), &TPassphraseInfo::MiddleCount, 1, "blank gone before"},
        {QStringLiteral("\u00c4\u00e4"), &TPassphraseInfo::SymbolCount, 2, "umlauts"},
        {QStringLiteral("\u00c4"), &TPassphraseInfo::UpperCount, 0, "umlaut not upper"},
        {QStringLiteral("\uff11\uff12"), &TPassphraseInfo::DigitCount, 0, "wide digits"},
        {QStringLiteral("a\tb"), &TPassphraseInfo::SymbolCount, 1, "tab is a symbol"},
        {QStringLiteral("a\u00a0b"), &TPassphraseInfo::Length, 3, "no-break space kept"},
        {QStringLiteral("aA"), &TPassphraseInfo::RepeatCount, 0, "case-sensitive repeat"},
        {QStringLiteral("abab"), &TPassphraseInfo::RepeatCount, 4, "every twin counted"},
        {QStringLiteral("abcA"), &TPassphraseInfo::LettersOnly, 4, "letters only"},
        {QStringLiteral("abc1"), &TPassphraseInfo::LettersOnly, 0, "not letters only"},
        {QStringLiteral("12!"), &TPassphraseInfo::NumbersOnly, 0, "not numbers only"},
        {QStringLiteral("Ab1!"), &TPassphraseInfo::Requirements, 4, "short but varied"},
        {QStringLiteral("Abcdef1!"), &TPassphraseInfo::Requirements, 5, "all five"},
        {QStringLiteral("abcdefgh"), &TPassphraseInfo::Requirements, 2, "long, one class"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Reads the chosen field of a fresh analysis through the member pointer.
        EXPECT_EQ(Analyse(c.password).*(c.field), c.expected);
    }
}

TEST(PasswordStrength, BlanksAreIgnored)
{
    // Each pair must agree on length, middle count, penalty, consecutive and run totals and score.
    // So blanks go before any of these is counted, and runs and repeats join across the gaps.
    const std::vector<std::pair<QString, QString>> pairs = {
        {QStringLiteral("Pass word"), QStringLiteral("Password")},
        {QStringLiteral(" 1 2 3 4 5 6 7 8 "), QStringLiteral("12345678")},
        {QStringLiteral("a  b   c"), QStringLiteral("abc")}, // a run across blanks
        {QStringLiteral("1 a 1"), QStringLiteral("1a1")},    // repeats closer together
        {QStringLiteral("Tr0ub4dor &3"), QStringLiteral("Tr0ub4dor&3")},
    };
    for (const auto& [withBlanks, without] : pairs) {
        SCOPED_TRACE(testing::PrintToString(withBlanks));
        const TPassphraseInfo a = Analyse(withBlanks);
        const TPassphraseInfo b = Analyse(without);
        EXPECT_EQ(a.Length, b.Length);
        EXPECT_EQ(a.MiddleCount, b.MiddleCount);
        EXPECT_EQ(a.RepeatPenalty, b.RepeatPenalty);
        EXPECT_EQ(a.ConsecutiveTotal, b.ConsecutiveTotal);
        EXPECT_EQ(a.SequentialTotal, b.SequentialTotal);
        EXPECT_EQ(PassphraseScore(withBlanks), PassphraseScore(without));
    }
}

TEST(PasswordStrength, AlphabetDigitAndSymbolRuns)
{
    struct TRunCase
    {
        QString password;
        qint32 letters;
        qint32 digits;
        qint32 symbols;
    };
    // Every window of three in a row counts, so "abcd" and "9876" give two runs. A run matches in
    // either direction and regardless of case. Neither the alphabet nor the digits wrap round at
    // the end.
    const std::vector<TRunCase> cases = {
        {QStringLiteral("abc"), 1, 0, 0},
        {QStringLiteral("cba"), 1, 0, 0},
        {QStringLiteral("abc-cba"), 1, 0, 0}, // a run and its reverse count once
        {QStringLiteral("abcXabc"), 1, 0, 0}, // however often it occurs
        {QStringLiteral("abcd"), 2, 0, 0},
        {QStringLiteral("ABC"), 1, 0, 0},
        {QStringLiteral("aBc"), 1, 0, 0},
        {QStringLiteral("xyz"), 1, 0, 0},
        {QStringLiteral("yza"), 0, 0, 0}, // the alphabet does not wrap
        {QStringLiteral("acegik"), 0, 0, 0},
        {QStringLiteral("\uff41\uff42\uff43"), 0, 0, 0}, // wide letters are not ASCII
        {QStringLiteral("012"), 0, 1, 0},
        {QStringLiteral("9876"), 0, 2, 0},
        {QStringLiteral("890"), 0, 0, 0},
        {QStringLiteral(")!@"), 0, 0, 1},
        {QStringLiteral("@!)"), 0, 0, 1},
        {QStringLiteral("!@#$"), 0, 0, 2},
        {QStringLiteral("*()"), 0, 0, 1},
        {QStringLiteral("()*"), 0, 0, 0},
        {QStringLiteral("abc123!@#"), 1, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.password));
        const TPassphraseInfo info = Analyse(c.password);
        EXPECT_EQ(info.SequentialLetters, c.letters);
        EXPECT_EQ(info.SequentialDigits, c.digits);
        EXPECT_EQ(info.SequentialSymbols, c.symbols);
        // The total must be the sum of the three kinds.
        EXPECT_EQ(info.SequentialTotal, c.letters + c.digits + c.symbols);
    }
    // Each run costs three points: "abc" and "acb" differ in nothing else.
    EXPECT_EQ(PassphraseScore(QStringLiteral("acb")) - PassphraseScore(QStringLiteral("abc")), 3);
}

TEST(PasswordStrength, ScoreStepsOnRecords)
{
    struct TStepCase
    {
        const char* what;
        TPassphraseInfo info;
        int expected;
    };
    // Builds each record from a default one, so a case changes only the fields its lambda sets.
    auto with = [](auto change) {
        TPassphraseInfo info;
        info.Length = 10; // 40 points to start from
        change(info);
        return info;
    };
    // Upper or lower adds twice the count of the other characters (3 upper of 10 gives 2 * 7 =
    // 14), and nothing when that class fills the password. Each digit adds 4. Four requirements
    // add 8 while three add nothing, and letters-only or numbers-only subtract their count.
    const std::vector<TStepCase> cases = {
        {"length only", with([](TPassphraseInfo&) {}), 40},
        {"some upper", with([](TPassphraseInfo& i) { i.UpperCount = 3; }), 54},
        {"all upper", with([](TPassphraseInfo& i) { i.UpperCount = 10; }), 40},
        {"some lower", with([](TPassphraseInfo& i) { i.LowerCount = 4; }), 52},
        {"all lower", with([](TPassphraseInfo& i) { i.LowerCount = 10; }), 40},
        {"some digits", with([](TPassphraseInfo& i) { i.DigitCount = 2; }), 48},
        {"all digits", with([](TPassphraseInfo& i) { i.DigitCount = 10; }), 40},
        {"symbols and middle", with([](TPassphraseInfo& i) {
             // Two symbols at 6 each and three middle places at 2 each add 18 to the 40.
             i.SymbolCount = 2;
             i.MiddleCount = 3;
         }),
         58},
        {"three requirements", with([](TPassphraseInfo& i) { i.Requirements = 3; }), 40},
        {"four requirements", with([](TPassphraseInfo& i) { i.Requirements = 4; }), 48},
        {"count not read", with([](TPassphraseInfo& i) { i.RequirementCount = 5; }), 40},
        {"letters only", with([](TPassphraseInfo& i) { i.LettersOnly = 10; }), 30},
        {"numbers only", with([](TPassphraseInfo& i) { i.NumbersOnly = 10; }), 30},
        {"penalty's integer part", with([](TPassphraseInfo& i) { i.RepeatPenalty = 2.9L; }), 38},
        {"consecutive", with([](TPassphraseInfo& i) {
             // Consecutive upper, lower and digit places cost 2 each: (1 + 2 + 3) * 2 = 12, while
             // consecutive symbols cost nothing.
             i.ConsecutiveUpper = 1;
             i.ConsecutiveLower = 2;
             i.ConsecutiveDigit = 3;
         }),
         28},
        {"consecutive symbols free", with([](TPassphraseInfo& i) { i.ConsecutiveSymbol = 9; }), 40},
        {"runs", with([](TPassphraseInfo& i) {
             // Each run costs 3 whatever its class: 40 - 9 = 31. The score never reads
             // SequentialTotal.
             i.SequentialLetters = 1;
             i.SequentialDigits = 1;
             i.SequentialSymbols = 1;
         }),
         31},
        {"run total not read", with([](TPassphraseInfo& i) { i.SequentialTotal = 5; }), 40},
        {"clamped above", with([](TPassphraseInfo& i) { i.SymbolCount = 50; }), 100},
        {"clamped below", with([](TPassphraseInfo& i) { i.RepeatPenalty = 1e6L; }), 0},
        {"huge penalty", with([](TPassphraseInfo& i) { i.RepeatPenalty = 1e30L; }), 0},
        {"huge counts", with([](TPassphraseInfo& i) { i.SymbolCount = INT_MAX; }), 100},
    };
    // The last cases show the sum clamped to 0..100, even for INT_MAX symbols or a penalty of
    // 1e30.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PassphraseInfoScore(c.info), c.expected);
    }
}

TEST(PasswordStrength, RealPasswordsAreClamped)
{
    // Every class, no repeats and 18 characters push the sum past 100.
    EXPECT_EQ(PassphraseScore(QStringLiteral("Xk#9mQ!2vL@7zR$4wT")), 100);
    const TPassphraseInfo same = Analyse(QStringLiteral("zzzzzzzzzzzz"));
    EXPECT_GT(same.RepeatPenalty, 48.0L); // sum far below zero
    EXPECT_EQ(PassphraseScore(QStringLiteral("zzzzzzzzzzzz")), 0);
}

TEST(PasswordStrength, BandLimits)
{
    struct TBandCase
    {
        int score;
        const char* text;
        TPassphraseColor colour;
    };
    // Each band is checked at both of its ends. Each check runs once from a bare score and once
    // from a record built by RecordScoring, so both forms of PassphraseInfoScoreStr must give the
    // same text.
    const std::vector<TBandCase> cases = {
        {0, "Very Weak", 0xFFD64619u},    {19, "Very Weak", 0xFFD64619u},
        {20, "Weak", 0xFFFFA729u},        {39, "Weak", 0xFFFFA729u},
        {40, "Good", 0xFFFFDB00u},        {59, "Good", 0xFFFFDB00u},
        {60, "Strong", 0xFFAFD020u},      {79, "Strong", 0xFFAFD020u},
        {80, "Very Strong", 0xFF2CA246u}, {100, "Very Strong", 0xFF2CA246u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        // Seeded text, so a score inside a band must overwrite it.
        QString text = QStringLiteral("old");
        PassphraseInfoScoreStr(c.score, text);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        EXPECT_EQ(PassphraseGetScoreColor(c.score), c.colour);

        const TPassphraseInfo info = RecordScoring(c.score);
        // Guards the helper itself: if the record does not score exactly, the band check would be
        // meaningless.
        ASSERT_EQ(PassphraseInfoScore(info), c.score);
        QString fromRecord;
        PassphraseInfoScoreStr(info, fromRecord);
        EXPECT_EQ(fromRecord, QString::fromUtf8(c.text));
    }
}

TEST(PasswordStrength, ScoreOutsideRangeLeavesText)
{
    // No band matches a score outside 0..100, so the text argument is left as it was, down to the
    // int extremes.
    for (const int score : {-1, 101, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(score);
        QString text = QStringLiteral("unchanged");
        PassphraseInfoScoreStr(score, text);
        EXPECT_EQ(text, QStringLiteral("unchanged"));
    }
    // The colour of such a score is that of the nearest band.
    EXPECT_EQ(PassphraseGetScoreColor(-1), PassphraseGetScoreColor(0));
    EXPECT_EQ(PassphraseGetScoreColor(101), PassphraseGetScoreColor(100));
}

TEST(PasswordStrength, GetAllGivesEverythingFromOneAnalysis)
{
    struct TAllCase
    {
        QString password;
        bool withNumber;
        quint8 strengthClass;
        int score;
        const char* text;
        TPassphraseColor colour;
    };
    // In these cases strengthClass follows the band: 0 for Very Weak, 1 for Weak and 4 for Very
    // Strong. withNumber appends the score in brackets to the band name.
    const std::vector<TAllCase> cases = {
        {QString(), true, 0, 0, "Very Weak (0)", 0xFFD64619u},
        {QStringLiteral("   "), true, 0, 0, "Very Weak (0)", 0xFFD64619u},
        {QStringLiteral("Password"), true, 1, 26, "Weak (26)", 0xFFFFA729u},
        {QStringLiteral("Password"), false, 1, 26, "Weak", 0xFFFFA729u},
        {QStringLiteral("Xk#9mQ!2vL@7zR$4wT"), true, 4, 100, "Very Strong (100)", 0xFF2CA246u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.password));
        // Every output is seeded with a value it cannot end with, so a field left unwritten shows
        // up.
        quint8 strengthClass = 99;
        QString text = QStringLiteral("previous text");
        int score = -1;
        TPassphraseColor colour = 0;
        PassphraseInfoGetAll(c.password, strengthClass, text, score, colour, c.withNumber);
        EXPECT_EQ(strengthClass, c.strengthClass);
        EXPECT_EQ(score, c.score);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        EXPECT_EQ(colour, c.colour);
    }
}

TEST(PasswordStrength, RecordIsClearedBeforeEachAnalysis)
{
    TPassphraseInfo info;
    PassphraseAnalyseEx(QStringLiteral("aaaa!!12abc"), info);
    ASSERT_GT(info.RepeatPenalty, 0.0L);
    // Reusing the record for a shorter, plainer password must drop every count of the first. So
    // PassphraseAnalyseEx clears the record before it fills it.
    PassphraseAnalyseEx(QStringLiteral("Zq"), info);
    EXPECT_EQ(info.Length, 2);
    EXPECT_EQ(info.RepeatCount, 0);
    EXPECT_EQ(info.RepeatPenalty, 0.0L);
    EXPECT_EQ(info.SymbolCount, 0);
    EXPECT_EQ(info.DigitCount, 0);
    EXPECT_EQ(info.SequentialTotal, 0);
    EXPECT_EQ(info.LettersOnly, 2);

    // PassphraseInfoClear on its own zeroes the fields as well.
    PassphraseInfoClear(info);
    EXPECT_EQ(info.Length, 0);
    EXPECT_EQ(info.LettersOnly, 0);
    EXPECT_EQ(info.UpperCount, 0);
}

TEST(PasswordStrength, StringReverse)
{
    // Reverses by character rather than by UTF-16 unit: a surrogate pair keeps its inner order, so
    // the result stays valid UTF-16.
    const std::vector<std::pair<QString, QString>> cases = {
        {QString(), QString()},
        {QStringLiteral("a"), QStringLiteral("a")},
        {QStringLiteral("abc"), QStringLiteral("cba")},
        {QStringLiteral(")!@"), QStringLiteral("@!)")},
        {QStringLiteral("a\u00e9b"), QStringLiteral("b\u00e9a")},
        // A character outside the BMP stays one valid character.
        {QStringLiteral("x\U0001F600y"), QStringLiteral("y\U0001F600x")},
    };
    for (const auto& [text, reversed] : cases) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_EQ(StringReverse(text), reversed);
        EXPECT_TRUE(StringReverse(text).isValidUtf16());
    }
    // A lone half of a pair is kept as it is.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    const QString expected = QStringLiteral("b") + QChar(0xD800) + QStringLiteral("a");
    EXPECT_EQ(StringReverse(lone), expected);
}
