#pragma once

#include <QString>
#include <QStringList>

// Small routines about web and e-mail addresses. No state, no input or output; they never
// throw on any text.

// Puts Protocol + "://" in front of a web address that does not begin with "http://" or
// "https://" (in any case). An empty address, or one that is nothing but "http://" or
// "https://", gives an empty text.
QString IncludeLeadingHttpProtocol(const QString& url, const QString& protocol);

// True when the text contains something shaped like an e-mail address anywhere in it, or is
// empty once blanks and control characters are trimmed from both ends.
bool VerifyEmailAddress(const QString& address);

// Empties List and fills it with the addresses, in the order to try them, where the icon of the
// web site of URL may be found: the host without and then with "www.", each with the URL's
// scheme, and for https each followed by its http twin. A URL without "://", or whose host has
// no dot, gives none.
void BuildFavIconURLsList(const QString& url, QStringList& list);
