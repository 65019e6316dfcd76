#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Random passwords from a number of letters, digits and symbols.

// Letter case of the generated letters: 0 lower, 1 upper, 2 mixed (each letter's case drawn
// at random); any other value gives upper case.
enum : quint8
{
    PasswordCaseLower = 0,
    PasswordCaseUpper = 1,
    PasswordCaseMixed = 2,
};

// Sets result to letters + digits + symbols random characters (at most 765) in random order.
// Letters come from A to Z in the case the mode asks for, digits from 0 to 9, symbols from
// "()&%$@{}+;><*#^~,[]?". Every draw comes from the system's cryptographic generator.
void GeneratePassword(quint8 letters, quint8 digits, quint8 symbols, quint8 caseMode,
                      QString& result);

// A source of independent 32-bit words, each value equally likely.
using TRandomWordSource = std::function<quint32()>;

// The same routine drawing from the given source instead of the system generator, so that the
// order and the use of the draws can be checked. Not for producing real passwords.
void GeneratePassword(quint8 letters, quint8 digits, quint8 symbols, quint8 caseMode,
                      QString& result, const TRandomWordSource& source);

// A number in 0 to n - 1 (n at least 1), every value equally likely when the source's words
// are. Words from the incomplete block at the top of the 32-bit range are discarded and drawn
// again, so no value is favoured the way a plain remainder would favour the low ones. Every
// call takes at least one word. Gives 0 for n = 0.
quint32 RandomBelow(quint32 n, const TRandomWordSource& source);
