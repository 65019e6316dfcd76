// Feeds arbitrary text, read both as UTF-8 and as UTF-16, to the web and e-mail address
// routines and to the strength meter, and checks what must hold for any input.

#include "PasswordStrengthUtils.h"
#include "fzrtInternetUtils.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The meter compares every character with every other; a longer text adds time, not cover.
constexpr qsizetype kMaxPasswordLength = 128;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckProtocol(const QString& text, const QString& protocol)
{
    const QString result = IncludeLeadingHttpProtocol(text, protocol);
    const QString lowered = text.toLower();
    const bool hasScheme = lowered.startsWith(u"http://") || lowered.startsWith(u"https://");
    if (text.isEmpty() || lowered == u"http://" || lowered == u"https://")
        Check(result.isEmpty());
    else if (hasScheme)
        Check(result == text);
    else
        Check(result == protocol + QStringLiteral("://") + text);
    // A completed address is left alone.
    if (!result.isEmpty())
        Check(IncludeLeadingHttpProtocol(result, protocol) == result);
}

void CheckEmail(const QString& text)
{
    const bool valid = VerifyEmailAddress(text);
    // Without an '@' and a '.' no address can be found: only a text of nothing but blanks
    // and control characters passes then.
    if (!text.contains(u'@') || !text.contains(u'.')) {
        bool blank = true;
        for (const QChar c : text)
            blank = blank && (c == u' ' || c.category() == QChar::Other_Control);
        Check(valid == blank);
    }
}

void CheckFavIcons(const QString& text)
{
    QStringList list = {QStringLiteral("stale")};
    BuildFavIconURLsList(text, list);
    Check(list.size() == 0 || list.size() == 2 || list.size() == 4);
    for (const QString& url : list)
        Check(url.endsWith(u"/favicon.ico") && url.contains(u"://"));
    if (!list.isEmpty()) {
        Check(text.contains(u"://"));
        Check(list.size() == 4 ? list.at(0).startsWith(u"https://")
                               : !list.at(0).startsWith(u"https://"));
        Check(list.at(list.size() / 2).contains(u"://www."));
    }
}

void CheckStrength(const QString& text)
{
    const QString password = text.left(kMaxPasswordLength);
    const int score = PassphraseScore(password);
    Check(score >= 0 && score <= 100);

    quint8 strengthClass = 0;
    QString caption;
    int allScore = -1;
    TPassphraseColor colour = 0;
    PassphraseInfoGetAll(password, strengthClass, caption, allScore, colour, true);
    Check(allScore == score);
    Check(strengthClass == score / 20 - (score == 100 ? 1 : 0));
    Check(colour == PassphraseGetScoreColor(score));
    QString bandText;
    PassphraseInfoScoreStr(score, bandText);
    Check(caption == bandText + QStringLiteral(" (") + QString::number(score) + u')');

    // Blanks never count.
    QString withoutBlanks = password;
    withoutBlanks.remove(u' ');
    Check(PassphraseScore(withoutBlanks) == score);

    if (password.isValidUtf16())
        Check(StringReverse(StringReverse(password)) == password);
}

void CheckAll(const QString& text)
{
    CheckProtocol(text, QStringLiteral("http"));
    CheckProtocol(text, QStringLiteral("https"));
    CheckEmail(text);
    CheckFavIcons(text);
    CheckStrength(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    CheckAll(QString::fromUtf8(bytes, static_cast<qsizetype>(size)));

    // Taken unit by unit as they stand (no byte-order mark handling), so lone surrogates and
    // every other broken sequence reach the routines.
    std::vector<char16_t> units(size / 2);
    if (!units.empty())
        std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    CheckAll(QStringView(units.data(), static_cast<qsizetype>(units.size())).toString());
    return 0;
}
