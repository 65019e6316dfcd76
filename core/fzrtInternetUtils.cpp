#include "fzrtInternetUtils.h"

#include <QRegularExpression>
#include <QStringView>

namespace {

bool IsBlankOrControl(QChar c)
{
    return c.unicode() == u' ' || c.category() == QChar::Other_Control;
}

QString TrimBlanksAndControls(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlankOrControl(text.at(begin)))
        ++begin;
    while (end > begin && IsBlankOrControl(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// The matcher refuses text that is not valid UTF-16 outright. A half of a surrogate pair can
// never be part of an address, so it stands as the replacement character instead, and the
// rest of the text is judged as usual.
QString ReplaceLoneSurrogates(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

struct TUrlParts
{
    QString scheme; // the text before "://"
    QString host;   // without user information and port; empty when there is no "://"
};

TUrlParts SplitUrl(const QString& url)
{
    TUrlParts parts;
    const qsizetype separator = url.indexOf(u"://");
    if (separator < 0)
        return parts;
    parts.scheme = url.left(separator);

    QStringView authority = QStringView(url).mid(separator + 3);
    for (qsizetype i = 0; i < authority.size(); ++i) {
        const QChar c = authority.at(i);
        if (c == u'/' || c == u'?' || c == u'#') {
            authority.truncate(i);
            break;
        }
    }
    // User information may itself contain '@'; the host follows the last one.
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0)
        authority = authority.mid(at + 1);

    if (authority.startsWith(u'[')) {
        // An IPv6 literal keeps its brackets and its inner colons; a port may follow "]".
        const qsizetype close = authority.indexOf(u']');
        if (close >= 0)
            authority.truncate(close + 1);
    } else {
        const qsizetype colon = authority.indexOf(u':');
        if (colon >= 0)
            authority.truncate(colon);
    }
    parts.host = authority.toString();
    return parts;
}

} // namespace

QString IncludeLeadingHttpProtocol(const QString& url, const QString& protocol)
{
    if (url.isEmpty())
        return {};
    const QString lowered = url.toLower();
    QString result;
    if (lowered.startsWith(u"http://") || lowered.startsWith(u"https://"))
        result = url;
    else
        result = protocol + QStringLiteral("://") + url;
    // Nothing but a scheme is no address at all.
    const QString loweredResult = result.toLower();
    if (loweredResult == u"http://" || loweredResult == u"https://")
        return {};
    return result;
}

bool VerifyEmailAddress(const QString& address)
{
    const QString trimmed = TrimBlanksAndControls(address);
    if (trimmed.isEmpty())
        return true; // an e-mail field may be left empty
    // Searched, not anchored: an address inside other text (a display name with the address
    // in angle brackets) passes. Without Unicode properties \w is the ASCII letters, digits
    // and underscore only, which is what the check has always accepted.
    // Compiled once per thread: compiling costs far more than a search, and no compiled
    // pattern is shared between threads.
    thread_local const QRegularExpression pattern(
        QStringLiteral(R"([\w\d\-\.]+@[\w\d\-]+(\.[\w\d\-]+)+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    return pattern.match(ReplaceLoneSurrogates(trimmed)).hasMatch();
}

void BuildFavIconURLsList(const QString& url, QStringList& list)
{
    list.clear();
    const TUrlParts parts = SplitUrl(TrimBlanksAndControls(url.toLower()));
    QString host = parts.host.toLower();
    if (host.isEmpty() || !host.contains(u'.'))
        return;
    if (host.startsWith(u"www."))
        host.remove(0, 4);

    const QString favicon = QStringLiteral("/favicon.ico");
    const QString bare = parts.scheme + QStringLiteral("://") + host + favicon;
    list.append(bare);
    if (bare.startsWith(u"https://"))
        list.append(QStringLiteral("http://") + host + favicon);
    const QString withWww = parts.scheme + QStringLiteral("://www.") + host + favicon;
    list.append(withWww);
    if (withWww.startsWith(u"https://"))
        list.append(QStringLiteral("http://www.") + host + favicon);
}
