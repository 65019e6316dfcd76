/*
 * Checks three address helpers: IncludeLeadingHttpProtocol, which prefixes a scheme;
 * VerifyEmailAddress, which looks for an address anywhere in the text; and BuildFavIconURLsList,
 * which fills a list with icon addresses for a URL's host. Strs turns a QStringList into
 * std::string values so that gtest prints readable differences.
 */
#include "TestSupport.h"
#include "fzrtInternetUtils.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Converts each entry so the results compare and print as plain strings.
std::vector<std::string> Strs(const QStringList& list)
{
    std::vector<std::string> result;
    for (const QString& s : list)
        result.push_back(s.toStdString());
    return result;
}

} // namespace

TEST(InternetUtils, IncludeLeadingHttpProtocol)
{
    struct TProtocolCase
    {
        QString url;
        QString protocol;
        QString expected;
    };
    const QString http = QStringLiteral("http");
    const std::vector<TProtocolCase> cases = {
        {QStringLiteral("HTTPS://Example.COM/Path"), http,
         QStringLiteral("HTTPS://Example.COM/Path")},
        {QStringLiteral("Http://x.org"), http, QStringLiteral("Http://x.org")},
        {QStringLiteral("example.com"), http, QStringLiteral("http://example.com")},
        {QStringLiteral("http://"), http, QString()},
        {QStringLiteral("https://"), http, QString()},
        {QStringLiteral("HTTPS://"), http, QString()},
        {QStringLiteral("hTtP://"), http, QString()},
        {QString(), http, QString()},
        {QStringLiteral("ftp://files.example.com"), http,
         QStringLiteral("http://ftp://files.example.com")},
        {QStringLiteral("mailto:a@b.c"), http, QStringLiteral("http://mailto:a@b.c")},
        {QStringLiteral(" example.com "), http, QStringLiteral("http:// example.com ")},
        {QStringLiteral("http:/example.com"), http, QStringLiteral("http://http:/example.com")},
        {QStringLiteral("https"), http, QStringLiteral("http://https")},
        {QStringLiteral("http:///"), http, QStringLiteral("http:///")},
        {QStringLiteral(" http://"), http, QStringLiteral("http:// http://")},
        {QStringLiteral("example.com"), QStringLiteral("https"),
         QStringLiteral("https://example.com")},
        {QStringLiteral("http://x.org"), QStringLiteral("https"), QStringLiteral("http://x.org")},
        {QString(), QStringLiteral("https"), QString()},
        // A long s folds to "s" but does not lower-case to it, so this is no https scheme.
        {QStringLiteral("http\u017f://x"), http, QStringLiteral("http://http\u017f://x")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.url) + " / " + testing::PrintToString(c.protocol));
        EXPECT_EQ(IncludeLeadingHttpProtocol(c.url, c.protocol), c.expected);
    }
}

TEST(InternetUtils, VerifyEmailAddress)
{
    struct TEmailCase
    {
        QString address;
        bool valid;
    };
    const std::vector<TEmailCase> cases = {
        {QString(), true},
        {QStringLiteral("    "), true},
        {QStringLiteral(" \t\r\n"), true},
        {QStringLiteral("\x01\x7f "), true},
        {QStringLiteral("john@example.com"), true},
        {QStringLiteral("JOHN@EXAMPLE.COM"), true},
        {QStringLiteral("John.Smith-Jr_1@Mail-Server.Example.CO.UK"), true},
        {QStringLiteral("  john@example.com\t"), true},
        {QStringLiteral("a@b.c"), true},
        {QStringLiteral("a@b_c.d-e"), true},
        {QStringLiteral("john@example"), false},      // no dot after the at-sign
        {QStringLiteral("john@.example.com"), false}, // dot right after the at-sign
        {QStringLiteral("john@example."), false},
        {QStringLiteral("@example.com"), false},
        {QStringLiteral("john@@example.com"), false},
        {QStringLiteral("x john@@example.com y jane@example.org"), true},
        {QStringLiteral("John Smith <john@example.com>"), true},
        {QStringLiteral("write to john@example.com today"), true},
        {QStringLiteral("first line\njohn@example.com\nlast line"), true},
        {QStringLiteral("john+@example.com"), false}, // nothing else may touch the at-sign
        {QStringLiteral("o'@example.com"), false},
        {QStringLiteral("john+tag@example.com"), true}, // "tag@example.com" is found inside
        {QStringLiteral("john@exa mple.com"), false},
        {QStringLiteral("not an address"), false},
        {QStringLiteral("."), false},
        // \w is the ASCII letters, digits and underscore: letters outside ASCII are not part
        // of an address, in any case.
        {QStringLiteral("\u00f6@example.com"), false},
        {QStringLiteral("j\u00f6hn@example.com"), true}, // "hn@example.com" is found inside
        {QStringLiteral("user@b\u00fccher.de"), false},
        {QStringLiteral("user@example.\u212a"), false},   // Kelvin sign, not K
        {QStringLiteral("\uff41@example.com"), false},    // wide letter
        {QStringLiteral("user@\u0661\u0662.com"), false}, // Arabic-Indic digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.address));
        EXPECT_EQ(VerifyEmailAddress(c.address), c.valid);
    }
}

TEST(InternetUtils, VerifyEmailAddressWithBrokenSurrogates)
{
    // Half a surrogate pair never belongs to an address, but does not hide one either.
    const QString high(QChar(0xD800));
    const QString low(QChar(0xDC00));
    EXPECT_TRUE(VerifyEmailAddress(QStringLiteral("john@example.com") + high));
    EXPECT_TRUE(VerifyEmailAddress(low + QStringLiteral(" john@example.com")));
    EXPECT_FALSE(VerifyEmailAddress(high));
    EXPECT_FALSE(VerifyEmailAddress(QStringLiteral("john@") + low + QStringLiteral(".com")));
    EXPECT_TRUE(VerifyEmailAddress(QStringLiteral("\U0001F600 john@example.com")));
}

TEST(InternetUtils, BuildFavIconURLsList)
{
    struct TIconCase
    {
        QString url;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> httpsExample = {
        "https://example.com/favicon.ico", "http://example.com/favicon.ico",
        "https://www.example.com/favicon.ico", "http://www.example.com/favicon.ico"};
    const std::vector<std::string> httpExample = {"http://example.com/favicon.ico",
                                                  "http://www.example.com/favicon.ico"};
    const std::vector<TIconCase> cases = {
        {QStringLiteral("https://www.example.com/path?q=1#top"), httpsExample},
        {QStringLiteral("https://example.com"), httpsExample},
        {QStringLiteral("HTTPS://WWW.Example.COM/"), httpsExample},
        {QStringLiteral("http://example.com"), httpExample},
        {QStringLiteral("http://www.example.com"), httpExample},
        {QStringLiteral("  http://example.com/a/b  "), httpExample},
        {QStringLiteral("http://example.com:8080/x"), httpExample},
        {QStringLiteral("http://example.com?x=1"), httpExample},
        {QStringLiteral("http://example.com#fragment"), httpExample},
        {QStringLiteral("http://user@example.com"), httpExample},
        {QStringLiteral("http://user:p@ss@example.com:81/"), httpExample},
        {QStringLiteral("http://user:pw@example.com/a@b.org"), httpExample}, // '@' in the path
        {QStringLiteral("ftp://files.example.org/pub"),
         {"ftp://files.example.org/favicon.ico", "ftp://www.files.example.org/favicon.ico"}},
        {QStringLiteral("http://192.0.2.1/admin"),
         {"http://192.0.2.1/favicon.ico", "http://www.192.0.2.1/favicon.ico"}},
        {QStringLiteral("http://[::ffff:192.0.2.1]:8080/"),
         {"http://[::ffff:192.0.2.1]/favicon.ico", "http://www.[::ffff:192.0.2.1]/favicon.ico"}},
        {QStringLiteral("https://[::1]:8443/"), {}}, // no dot
        {QStringLiteral("example.com"), {}},         // no "://", so no host
        {QStringLiteral("mailto:john@example.com"), {}},
        {QStringLiteral("http://localhost/x"), {}},
        {QStringLiteral("http://"), {}},
        {QStringLiteral("http:///path.html"), {}},
        {QStringLiteral("http://user@/x.y"), {}},
        {QString(), {}},
    };
    // A new list is filled for each case, so each expectation covers the whole result.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.url));
        QStringList list;
        BuildFavIconURLsList(c.url, list);
        EXPECT_EQ(Strs(list), c.expected);
    }
}

// Old entries are removed first, even when the text yields no host and the list ends up empty.
TEST(InternetUtils, BuildFavIconURLsListEmptiesTheListFirst)
{
    QStringList list = {QStringLiteral("old one"), QStringLiteral("old two")};
    BuildFavIconURLsList(QStringLiteral("http://example.com"), list);
    EXPECT_EQ(Strs(list), (std::vector<std::string>{"http://example.com/favicon.ico",
                                                    "http://www.example.com/favicon.ico"}));

    list = QStringList{QStringLiteral("old")};
    BuildFavIconURLsList(QStringLiteral("no address here"), list);
    EXPECT_TRUE(list.isEmpty());
}
