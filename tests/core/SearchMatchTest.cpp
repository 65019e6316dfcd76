#include "KeyvaleAccount.h"
#include "KeyvaleSearchMatch.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// What the search promises, written the plain way: both sides upper-cased, then contained.
bool FoldedContains(const QString& value, const QString& search)
{
    return search.isEmpty() || KeyvaleSearchFold(value).contains(KeyvaleSearchFold(search));
}

} // namespace

// Each value is judged as stored (UTF-8) and as an account holds it (UTF-16); both must agree
// with the plain upper-cased comparison and with the expected answer.
TEST(SearchMatch, ValuesAreMatchedIgnoringCaseAsTheUnicodeUpperCasingSays)
{
    const QString longAscii = QStringLiteral("https://www.example.com/some/long/path?q=1&r=2");
    const struct
    {
        const char* Value;
        const char* Search;
        bool Expected;
    } cases[] = {
        {"Mailbox", "MAIL", true},
        {"mailbox", "box", true},
        {"mailbox", "boxes", false},
        {"", "a", false},
        {"anything", "", true},
        // Hits at every place of an eight-byte stretch, across two and at the very end.
        {"0123456789abcdefghijKLMNOP", "789ABC", true},
        {"0123456789abcdefghijKLMNOP", "hijklmnop", true},
        {"0123456789abcdefghijKLMNOP", "P", true},
        {"0123456789abcdefghijKLMNOP", "0", true},
        {"0123456789abcdefghijKLMNOP", "nopq", false},
        {"abcdefgh", "ABCDEFGH", true},
        {"abcdefgh", "ABCDEFGHI", false},
        // Bytes one bit apart from a letter ignoring case are no letter: '@' is not '`'.
        {"user@example.org", "`", false},
        {"wait`here", "@", false},
        {"[brackets]", "{", false},
        {"x\x01y", "!", false},
        // Beyond ASCII, the Unicode upper-casing decides, also for ASCII search texts.
        {"Straße 5", "STRASSE", true},
        {"MÜLLER", "müller", true},
        {"müller", "MULLER", false},
        {"\xef\xac\x81le", "FILE", true}, // the ligature fi upper-cases to "FI"
        {"\xc4\xb1nk", "INK", true},      // dotless i upper-cases to I
        {"lo\xc5\xbft", "LOST", true},    // long s upper-cases to S
        {"K\xe2\x84\xaa", "kk", false},   // the Kelvin sign stays itself
        {"caf\xc3\xa9 with a long tail after it", "TAIL", true}, // hit after the non-ASCII
        {"a long ASCII stretch before caf\xc3\xa9", "CAFÉ", true},
        {"a long ASCII stretch before cafe", "CAFÉ", false},
        {"SS", "ß", true},  // "ß" upper-cases to "SS" on both sides
        {"ss", "ẞ", false}, // the capital sharp s stays itself
        {"ẞ", "ß", false},
        {"broken \xff\xfe bytes then text", "TEXT", true},
        {"broken \xc3", "\xef\xbf\xbd", true}, // a broken sequence reads as U+FFFD
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Value) + " / " + c.Search);
        const QString search = QString::fromUtf8(c.Search);
        const QString value = QString::fromUtf8(c.Value);
        const TKeyvaleSearchNeedle needle(search);
        ASSERT_EQ(FoldedContains(value, search), c.Expected) << "the case itself";
        EXPECT_EQ(needle.MatchesUtf8(c.Value), c.Expected) << "stored";
        EXPECT_EQ(needle.MatchesText(value), c.Expected) << "account";
    }
    const TKeyvaleSearchNeedle needle(QStringLiteral("Q=1"));
    EXPECT_TRUE(needle.MatchesText(longAscii));
}

// Texts with a lone surrogate cannot go through UTF-8 faithfully; they are still compared as
// the upper-cased texts say, on either side.
TEST(SearchMatch, LoneSurrogatesCompareAsTheirTexts)
{
    const QString lone = QString(QChar(0xD800));
    const QString withLone = QStringLiteral("ab") + lone + QStringLiteral("cd");
    const QString searches[] = {lone, QStringLiteral("B") + lone, QStringLiteral("CD"),
                                QStringLiteral("bc")};
    const QString values[] = {withLone, QStringLiteral("abcd"), lone};
    for (const QString& search : searches) {
        for (const QString& value : values) {
            SCOPED_TRACE((search + QStringLiteral(" in ") + value).toStdString());
            EXPECT_EQ(TKeyvaleSearchNeedle(search).MatchesText(value),
                      FoldedContains(value, search));
        }
    }
    EXPECT_TRUE(TKeyvaleSearchNeedle(QStringLiteral("CD")).MatchesText(withLone));
    EXPECT_FALSE(TKeyvaleSearchNeedle(lone).MatchesUtf8("ab\xed\xa0\x80"
                                                        "cd"));
}

// An account is found by any of its searched values, passwords and custom values among them,
// never by a text spanning two of them, a custom label or the strength.
TEST(SearchMatch, AnAccountIsFoundByItsSearchedValuesOnly)
{
    TKeyvaleAccount account;
    account.Title = QStringLiteral("abc");
    account.Company = QStringLiteral("def");
    account.Password = QStringLiteral("Hunter2");
    account.Note = QStringLiteral("Straße 5\nMÜLLER");
    account.SetCustomValues(19, QStringLiteral("PIN label"), QStringLiteral("pin 4711"));
    account.PasswordStrength = 90;
    const struct
    {
        const char* Search;
        bool Expected;
    } cases[] = {
        {"HUNTER", true}, {"strasse 5", true},  {"PIN 47", true}, {"ABC", true},
        {"cd", false},    {"PIN label", false}, {"90", false},    {"5\nm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Search);
        EXPECT_EQ(TKeyvaleSearchNeedle(QString::fromUtf8(c.Search)).MatchesAccount(account),
                  c.Expected);
    }
}
