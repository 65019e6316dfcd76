#include "PasswordStrengthUtils.h"

#include <QStringView>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

struct TStrengthBand
{
    int lowest;
    QStringView text;
    TPassphraseColor colour;
};

// Ordered by class; each band starts at its lowest score and runs to the next band's start.
constexpr std::array<TStrengthBand, 5> kStrengthBands{{
    {0, u"Very Weak", 0xFFD64619u},
    {20, u"Weak", 0xFFFFA729u},
    {40, u"Good", 0xFFFFDB00u},
    {60, u"Strong", 0xFFAFD020u},
    {80, u"Very Strong", 0xFF2CA246u},
}};

constexpr int kMaxScore = 100;

// Class of any score; scores below the range fall into the lowest band, above it the highest.
quint8 ClassOfScore(int score)
{
    quint8 strengthClass = 0;
    for (std::size_t i = 1; i < kStrengthBands.size(); ++i) {
        if (score >= kStrengthBands[i].lowest)
            strengthClass = static_cast<quint8>(i);
    }
    return strengthClass;
}

bool IsAsciiUpper(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}
bool IsAsciiLower(char16_t c)
{
    return c >= u'a' && c <= u'z';
}
bool IsAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Counts one character of a class: a character directly after one of the same class is a
// consecutive one. Positions count from 1; a marker of 0 means "none seen yet".
void CountInClass(int position, int& lastPosition, qint32& consecutive, qint32& total,
                  qint32& count)
{
    if (lastPosition > 0 && position == lastPosition + 1) {
        ++consecutive;
        ++total;
    }
    lastPosition = position;
    ++count;
}

// Lower case for A to Z only, so the runs below never meet a letter that lowers into ASCII.
QString AsciiLower(QString text)
{
    for (QChar& c : text) {
        if (IsAsciiUpper(c.unicode()))
            c = QChar(static_cast<char16_t>(c.unicode() + (u'a' - u'A')));
    }
    return text;
}

// Number of three-character runs of row found in text, forwards or backwards; each run counts
// once however often it occurs.
qint32 CountRuns(const QString& text, QStringView row)
{
    qint32 found = 0;
    for (qsizetype i = 0; i + 3 <= row.size(); ++i) {
        const QString run = row.mid(i, 3).toString();
        if (text.contains(run) || text.contains(StringReverse(run)))
            ++found;
    }
    return found;
}

} // namespace

void PassphraseInfoClear(TPassphraseInfo& info)
{
    info = TPassphraseInfo{};
}

QString StringReverse(const QString& text)
{
    QString reversed;
    reversed.reserve(text.size());
    qsizetype i = text.size();
    while (i > 0) {
        --i;
        if (i > 0 && text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate()) {
            reversed.append(text.at(i - 1));
            reversed.append(text.at(i));
            --i;
        } else {
            reversed.append(text.at(i));
        }
    }
    return reversed;
}

void PassphraseAnalyseEx(const QString& password, TPassphraseInfo& info)
{
    QString p = password;
    p.remove(QLatin1Char(' '));
    PassphraseInfoClear(info);
    const qsizetype size = std::min<qsizetype>(p.size(), std::numeric_limits<qint32>::max());
    const int length = static_cast<int>(size);
    info.Length = length;
    const QChar* chars = p.constData();

    int lastUpper = 0;
    int lastLower = 0;
    int lastDigit = 0;
    int lastSymbol = 0;
    for (int a = 1; a <= length; ++a) {
        const QChar ch = chars[a - 1];
        const char16_t c = ch.unicode();
        if (IsAsciiUpper(c)) {
            CountInClass(a, lastUpper, info.ConsecutiveUpper, info.ConsecutiveTotal,
                         info.UpperCount);
        } else if (IsAsciiLower(c)) {
            CountInClass(a, lastLower, info.ConsecutiveLower, info.ConsecutiveTotal,
                         info.LowerCount);
        } else if (IsAsciiDigit(c)) {
            if (a > 1 && a < length)
                ++info.MiddleCount;
            CountInClass(a, lastDigit, info.ConsecutiveDigit, info.ConsecutiveTotal,
                         info.DigitCount);
        } else {
            if (a > 1 && a < length)
                ++info.MiddleCount;
            CountInClass(a, lastSymbol, info.ConsecutiveSymbol, info.ConsecutiveTotal,
                         info.SymbolCount);
        }

        // A repeat costs more the closer its twin stands; the running penalty is spread over
        // the characters that are still unique.
        bool repeated = false;
        for (int b = 1; b <= length; ++b) {
            if (b != a && chars[b - 1] == ch) {
                repeated = true;
                info.RepeatPenalty += static_cast<long double>(length) / std::abs(b - a);
            }
        }
        if (repeated) {
            ++info.RepeatCount;
            info.UniqueCount = length - info.RepeatCount;
            info.RepeatPenalty = info.UniqueCount != 0
                                     ? std::ceil(info.RepeatPenalty / info.UniqueCount)
                                     : std::ceil(info.RepeatPenalty);
        }
    }

    const QString lowered = AsciiLower(p);
    info.SequentialLetters = CountRuns(lowered, u"abcdefghijklmnopqrstuvwxyz");
    info.SequentialDigits = CountRuns(lowered, u"0123456789");
    info.SequentialSymbols = CountRuns(lowered, u")!@#$%^&*()");
    info.SequentialTotal = info.SequentialLetters + info.SequentialDigits + info.SequentialSymbols;

    const qint32 letters = info.UpperCount + info.LowerCount;
    if (letters > 0 && info.SymbolCount == 0 && info.DigitCount == 0)
        info.LettersOnly = info.Length;
    if (letters == 0 && info.SymbolCount == 0 && info.DigitCount > 0)
        info.NumbersOnly = info.Length;

    info.RequirementCount = (info.Length >= 8 ? 1 : 0) + (info.UpperCount > 0 ? 1 : 0) +
                            (info.LowerCount > 0 ? 1 : 0) + (info.DigitCount > 0 ? 1 : 0) +
                            (info.SymbolCount > 0 ? 1 : 0);
    info.Requirements = info.RequirementCount;
}

int PassphraseInfoScore(const TPassphraseInfo& info)
{
    // Summed in 64 bits so that no record, however long its password, can overflow.
    qint64 score = qint64{info.Length} * 4;
    if (info.UpperCount > 0 && info.UpperCount < info.Length)
        score += (qint64{info.Length} - info.UpperCount) * 2;
    if (info.LowerCount > 0 && info.LowerCount < info.Length)
        score += (qint64{info.Length} - info.LowerCount) * 2;
    if (info.DigitCount > 0 && info.DigitCount < info.Length)
        score += qint64{info.DigitCount} * 4;
    score += qint64{info.SymbolCount} * 6 + qint64{info.MiddleCount} * 2;
    if (info.Requirements > 3)
        score += qint64{info.Requirements} * 2;

    // The penalty is whole after its last ceiling; its integer part counts. Bounded first, as
    // converting a floating value beyond the integer range is undefined.
    constexpr long double penaltyLimit = 1e15L;
    const long double penalty = std::clamp(info.RepeatPenalty, 0.0L, penaltyLimit);
    score -= qint64{info.LettersOnly} + info.NumbersOnly + static_cast<qint64>(penalty);
    score -= (qint64{info.ConsecutiveUpper} + info.ConsecutiveLower + info.ConsecutiveDigit) * 2;
    score -= (qint64{info.SequentialLetters} + info.SequentialDigits + info.SequentialSymbols) * 3;
    return static_cast<int>(std::clamp<qint64>(score, 0, kMaxScore));
}

TPassphraseColor PassphraseGetScoreColor(int score)
{
    return kStrengthBands[ClassOfScore(score)].colour;
}

void PassphraseInfoScoreStr(int score, QString& text)
{
    if (score < 0 || score > kMaxScore)
        return;
    text = kStrengthBands[ClassOfScore(score)].text.toString();
}

void PassphraseInfoScoreStr(const TPassphraseInfo& info, QString& text)
{
    PassphraseInfoScoreStr(PassphraseInfoScore(info), text);
}

int PassphraseScore(const QString& password)
{
    TPassphraseInfo info;
    PassphraseAnalyseEx(password, info);
    return PassphraseInfoScore(info);
}

void PassphraseInfoGetAll(const QString& password, quint8& strengthClass, QString& text, int& score,
                          TPassphraseColor& colour, bool withNumber)
{
    TPassphraseInfo info;
    PassphraseAnalyseEx(password, info);
    score = PassphraseInfoScore(info);
    strengthClass = ClassOfScore(score);
    colour = kStrengthBands[strengthClass].colour;
    text = kStrengthBands[strengthClass].text.toString();
    if (withNumber)
        text += QStringLiteral(" (") + QString::number(score) + QLatin1Char(')');
}
