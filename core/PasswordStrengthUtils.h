#pragma once

#include <QString>
#include <QtGlobal>

// Password strength meter: rates a password from 0 to 100 and sorts the score into five bands
// ("Very Weak", "Weak", "Good", "Strong", "Very Strong"), each with its own text and colour.
// Pure computation, no state. The analysis compares every position with every other, so it
// costs time in the square of the password's length.

// The counts gathered by one analysis. Every count is of UTF-16 code units of the password
// after its blanks (U+0020) have been removed.
struct TPassphraseInfo
{
    qint32 Length = 0;
    qint32 UpperCount = 0;  // A to Z
    qint32 LowerCount = 0;  // a to z
    qint32 DigitCount = 0;  // 0 to 9
    qint32 SymbolCount = 0; // everything else, letters and digits outside ASCII included
    qint32 MiddleCount = 0; // digits and symbols neither first nor last
    qint32 Requirements = 0;
    qint32 LettersOnly = 0;
    qint32 NumbersOnly = 0;
    qint32 UniqueCount = 0;
    qint32 RepeatCount = 0;
    // Worked out with repeated divisions and ceilings; extended precision keeps the results of
    // those steps the same as the meter has always given.
    long double RepeatPenalty = 0.0L;
    qint32 ConsecutiveUpper = 0;
    qint32 ConsecutiveLower = 0;
    qint32 ConsecutiveDigit = 0;
    qint32 ConsecutiveSymbol = 0;
    qint32 ConsecutiveTotal = 0;
    qint32 SequentialLetters = 0;
    qint32 SequentialDigits = 0;
    qint32 SequentialSymbols = 0;
    qint32 SequentialTotal = 0;
    qint32 RequirementCount = 0;
};

// Colours are 0xAARRGGBB, the layout of QRgb, so the user interface can hand them to QColor.
using TPassphraseColor = quint32;

// The score of the password, 0 to 100; the value stored as an account's password strength.
int PassphraseScore(const QString& password);

// Analyses the password once and returns its class (0 to 4), its score, its band colour and its
// band text; with withNumber the text is followed by " (score)".
void PassphraseInfoGetAll(const QString& password, quint8& strengthClass, QString& text, int& score,
                          TPassphraseColor& colour, bool withNumber);

// Sets text to the band text of the score; a score outside 0 to 100 leaves the text as it was.
void PassphraseInfoScoreStr(int score, QString& text);
void PassphraseInfoScoreStr(const TPassphraseInfo& info, QString& text);

// The band colour of the score. A score outside 0 to 100 takes the colour of the nearest band.
TPassphraseColor PassphraseGetScoreColor(int score);

// The score of a filled record, 0 to 100.
int PassphraseInfoScore(const TPassphraseInfo& info);

// Fills the record from the password.
void PassphraseAnalyseEx(const QString& password, TPassphraseInfo& info);

// Sets every field to zero.
void PassphraseInfoClear(TPassphraseInfo& info);

// The characters of the text in reverse order. A surrogate pair is one character and keeps its
// two halves in order, so valid text stays valid.
QString StringReverse(const QString& text);
