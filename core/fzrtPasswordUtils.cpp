#include "fzrtPasswordUtils.h"

#include <QRandomGenerator>
#include <QStringView>

#include <limits>

namespace {

constexpr QStringView kPasswordSymbols = u"()&%$@{}+;><*#^~,[]?";
constexpr quint32 kLetterCount = 26;
constexpr quint32 DigitCount = 10;

} // namespace

quint32 RandomBelow(quint32 n, const TRandomWordSource& source)
{
    if (n == 0)
        return 0;
    // 2^32 mod n words form an incomplete block at the top of the range; a word from it
    // would make the lowest remainders more likely than the rest.
    const quint32 incomplete = (0u - n) % n;
    const quint32 highestAccepted = std::numeric_limits<quint32>::max() - incomplete;
    for (;;) {
        const quint32 word = source();
        if (word <= highestAccepted)
            return word % n;
    }
}

void GeneratePassword(quint8 letters, quint8 digits, quint8 symbols, quint8 caseMode,
                      QString& result, const TRandomWordSource& source)
{
    result.clear();
    QString pool;
    pool.reserve(letters + digits + symbols);

    for (int i = 0; i < letters; ++i) {
        const QChar upper(static_cast<char16_t>(u'A' + RandomBelow(kLetterCount, source)));
        bool lower = false;
        if (caseMode == PasswordCaseLower)
            lower = true;
        else if (caseMode == PasswordCaseMixed)
            lower = RandomBelow(2, source) == 1; // 0 upper, 1 lower
        pool.append(lower ? upper.toLower() : upper);
    }
    for (int i = 0; i < digits; ++i)
        pool.append(QChar(static_cast<char16_t>(u'0' + RandomBelow(DigitCount, source))));
    for (int i = 0; i < symbols; ++i) {
        const auto count = static_cast<quint32>(kPasswordSymbols.size());
        pool.append(kPasswordSymbols.at(RandomBelow(count, source)));
    }

    // Mix: take the characters out of the pool in random order.
    result.reserve(pool.size());
    while (!pool.isEmpty()) {
        const auto position = RandomBelow(static_cast<quint32>(pool.size()), source);
        result.append(pool.at(position));
        pool.remove(position, 1);
    }
}

void GeneratePassword(quint8 letters, quint8 digits, quint8 symbols, quint8 caseMode,
                      QString& result)
{
    // The system generator is a cryptographic source that the kernel keeps seeded, so there is
    // nothing to seed on the first call.
    const TRandomWordSource system = [] { return QRandomGenerator::system()->generate(); };
    GeneratePassword(letters, digits, symbols, caseMode, result, system);
}
