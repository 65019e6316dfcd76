#include "KeyvaleAccount.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleSearchMatch.h"
#include "VaultTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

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

// A row as the grid keeps it, its stored values packed one after the other with their lengths
// and the other columns between them, is found by exactly the searched values the account
// itself is found by: never by bytes of a length, a number or a column that is not searched,
// nor by a text spanning two values, and values beyond ASCII go through the upper-casing
// wherever in the row they lie.
TEST(SearchMatch, APackedRowIsFoundAsItsAccount)
{
    const auto vault = OpenVault(NewVault(false));
    // 64 bytes: the value's length is stored as the byte 'A' just before it.
    const QString sixtyFour = QStringLiteral("B") + QString(63, QLatin1Char('x'));
    // 300 bytes: a length of two bytes, the first beyond ASCII.
    const QString long300 = QString(299, QLatin1Char('y')) + QStringLiteral("Z");
    std::vector<TKeyvaleAccount> accounts(4);
    accounts[0].Title = QStringLiteral("xyz");
    accounts[0].Company = sixtyFour;
    accounts[0].Username = QStringLiteral("one");
    accounts[0].SetCustomValues(0, QStringLiteral("PIN label"), QStringLiteral("be\x03two"));
    accounts[0].FavIconPath = QStringLiteral("/icons/favicon.png");
    accounts[0].PasswordStrength = 90;
    accounts[1].Note = long300;
    accounts[1].Application = QStringLiteral("Tail-End Program Name");
    accounts[1].Email1 = QStringLiteral("Stra\u00DFe");
    accounts[2].Password = QStringLiteral("Stra\u00DFe");
    accounts[2].SetCustomValues(19, QString(), QStringLiteral("caf\u00E9 MÜLLER"));
    accounts[2].URL = QStringLiteral("https://example.org/login");
    accounts[3].Note = QStringLiteral("\u00E9t\u00E9 ") + long300;
    TKeyvaleAccountRowWriter writer(*vault);
    for (TKeyvaleAccount& account : accounts)
        account.AccountID = static_cast<qint32>(writer.Insert(account));

    const struct
    {
        const char* Search;
        std::vector<bool> Expected; // per account
    } cases[] = {
        {"ZAB", {false, false, false, false}},     // Title, length byte 'A', Company
        {"A", {false, true, true, false}},         // only the length byte in the first
        {"bxxx", {true, false, false, false}},     // Company right after its length
        {"E\x03T", {true, false, false, false}},   // any character, within a value
        {"pin", {false, false, false, false}},     // a label is not searched
        {"favicon", {false, false, false, false}}, // nor the icon's path
        {"yyz", {false, true, false, true}},       // after a two-byte length, to the value's end
        {"program name", {false, true, false, false}},          // the last searched column's end
        {"tail-END PROGRAM NAME", {false, true, false, false}}, // beyond a block's reach
        {"strasse", {false, true, true, false}},                // beyond ASCII, in any column
        {"müller", {false, false, true, false}},                // a search text beyond ASCII
        {"ÉTÉ", {false, false, false, true}},
        {"LOGIN", {false, false, true, false}}, // ASCII after another value beyond it
        {"ONE", {true, false, false, false}},
        {"90", {false, false, false, false}}, // the strength is a number, not searched
        {"qzw", {false, false, false, false}},
    };
    TKeyvaleSqlStatement rows(*vault, QStringLiteral("SELECT * FROM accounts ORDER BY AccountID"));
    const TKeyvaleAccountRowReader reader(rows);
    std::vector<std::string> packed;
    while (rows.Step()) {
        packed.emplace_back();
        reader.Pack(rows, packed.back());
    }
    ASSERT_EQ(packed.size(), accounts.size());
    // What a search learns of each row: only the first holds nothing beyond ASCII.
    std::vector<TKeyvaleSearchSpan> spans;
    for (const std::string& row : packed)
        spans.push_back(KeyvalePackedSearchSpan(row));
    using TKind = TKeyvaleSearchSpan::TKind;
    const TKind kinds[] = {TKind::Ascii, TKind::Other, TKind::Other, TKind::Other};
    for (std::size_t i = 0; i < accounts.size(); ++i)
        EXPECT_EQ(spans[i].Kind, kinds[i]) << i;
    for (const auto& c : cases) {
        const TKeyvaleSearchNeedle needle(QString::fromUtf8(c.Search));
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            SCOPED_TRACE(std::string(c.Search) + " in account " + std::to_string(i));
            EXPECT_EQ(needle.MatchesAccount(accounts[i]), c.Expected[i]) << "the case itself";
            EXPECT_EQ(needle.MatchesPacked(packed[i]), c.Expected[i]) << "packed";
            EXPECT_EQ(needle.MatchesPacked(packed[i], spans[i]), c.Expected[i]) << "learnt";
        }
    }
    EXPECT_FALSE(TKeyvaleSearchNeedle(QStringLiteral("one")).MatchesPacked(std::string_view()));
    EXPECT_TRUE(TKeyvaleSearchNeedle(QString()).MatchesPacked(std::string_view()));
}
