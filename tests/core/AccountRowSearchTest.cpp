// The search over every row of a view at once, as the grid narrows its rows by a search text:
// each row judged exactly as on its own, however its values lie in memory, whichever thread
// judges it, and again after what the first search learnt of the rows was kept.

#include "KeyvaleAccountRowSource.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleGroup.h"
#include "KeyvaleSearchMatch.h"
#include "VaultTestSupport.h"

#include <QDateTime>

#include <algorithm>
#include <bitset>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Enough rows for the search to take more than one thread where the process may use more
// than one core.
constexpr int kCount = 2 * static_cast<int>(TKeyvaleAccountRowSource::RowsPerSearchThread) + 37;

// Row i's values: a few hold the search texts, in several columns, beyond ASCII, split over
// two columns or in a column that is not searched; a long note now and then (a length of two
// bytes).
TKeyvaleAccount AccountOf(int i)
{
    TKeyvaleAccount account;
    // Stored in the reverse of display order (by title), so display order runs backwards
    // through the values in memory.
    account.Title = QStringLiteral("Account %1").arg(kCount - i, 5, 10, QLatin1Char('0'));
    account.GroupID = 1;
    account.Username = QStringLiteral("user%1@example.org").arg(i);
    account.Password = QStringLiteral("pw-%1").arg(i * 7919);
    if (i % 5 == 0)
        account.Note = QString(130 + i % 50, QLatin1Char('n'));
    switch (i % 97) {
    case 3:
        account.Title += QStringLiteral(" Needle");
        break;
    case 11:
        account.Note += QStringLiteral(" a NEEDLE in the hay");
        break;
    case 19:
        account.SetCustomValues(19, QStringLiteral("label"), QStringLiteral("needle"));
        break;
    case 23:
        account.Application = QStringLiteral("nEEdle Editor");
        break;
    case 31:
        account.Title += QStringLiteral(" nee");
        account.Company = QStringLiteral("dle Inc."); // split over two columns
        break;
    case 41:
        account.SetCustomValues(0, QStringLiteral("needle"), QStringLiteral("label only"));
        break;
    case 53:
        account.Note = QStringLiteral("Straße, nèedle");
        break;
    case 59:
        account.Email2 = QStringLiteral("NEEDLE@stra\u00DFe.example");
        break;
    }
    return account;
}

class AccountRowSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vault = OpenVault(NewVault(false));
        TKeyvaleSqlTransaction transaction(*vault);
        TKeyvaleAccountRowWriter writer(*vault);
        for (int i = 0; i < kCount; ++i) {
            TKeyvaleAccount account = AccountOf(i);
            writer.Insert(account);
        }
        transaction.Commit();
        ASSERT_TRUE(source.Prepare(*vault, kcAllItems, QDateTime::currentDateTime(),
                                   QStringLiteral("Title"), true));
        source.Switch();
        source.ReadAll();
    }

    // Every row's account as it stands: the one made, else one made of its stored values.
    std::vector<TKeyvaleAccount> AccountsAsTheyStand()
    {
        std::vector<TKeyvaleAccount> accounts(source.Count());
        std::bitset<KeyvaleAccountColumnCount> every;
        every.set();
        for (std::size_t i = 0; i < source.Count(); ++i)
            accounts[i] = source.PeekAccount(i, accounts[i], every);
        return accounts;
    }

    // What each row answers on its own.
    static std::vector<char> EachRowAlone(const TKeyvaleSearchNeedle& needle,
                                          const std::vector<TKeyvaleAccount>& accounts)
    {
        std::vector<char> expected;
        for (const TKeyvaleAccount& account : accounts)
            expected.push_back(needle.MatchesAccount(account) ? 1 : 0);
        return expected;
    }

    void ExpectEveryRowAsAlone(const char* when)
    {
        const std::vector<TKeyvaleAccount> accounts = AccountsAsTheyStand();
        for (const char* search :
             {"needle", "e", "dle inc", "STRASSE", "ß", "nèedle", "label", "account 0", ""}) {
            SCOPED_TRACE(std::string(when) + ": " + search);
            const TKeyvaleSearchNeedle needle(QString::fromUtf8(search));
            const std::vector<char> expected = EachRowAlone(needle, accounts);
            std::vector<char> matches;
            ASSERT_TRUE(source.MatchRows(needle, source.Count(), matches));
            EXPECT_EQ(matches, expected);
            // The second time with what the first one learnt.
            ASSERT_TRUE(source.MatchRows(needle, source.Count(), matches));
            EXPECT_EQ(matches, expected);
        }
    }

    std::unique_ptr<TKeyvaleSqlConnection> vault;
    TKeyvaleAccountRowSource source;
};

} // namespace

TEST_F(AccountRowSearchTest, EveryRowIsJudgedAsOnItsOwn)
{
    ExpectEveryRowAsAlone("as read");
    const TKeyvaleSearchNeedle needle(QStringLiteral("needle"));
    std::vector<char> matches;
    ASSERT_TRUE(source.MatchRows(needle, source.Count(), matches));
    const auto found = std::count(matches.begin(), matches.end(), 1);
    EXPECT_GE(found, 5 * (kCount / 97)) << "the case itself";

    // Accounts made and changed in place have the last word over their stored values.
    source.Row(0).Account->Title = QStringLiteral("a needle now");
    for (std::size_t i = 0; i < source.Count(); ++i) {
        if (matches[i] != 0) {
            source.Row(i).Account->Title.clear();
            source.Row(i).Account->Note = QStringLiteral("no longer");
            break;
        }
    }
    source.Row(source.Count() / 2);
    ExpectEveryRowAsAlone("accounts made");

    // What was learnt of a row goes with it.
    source.Remove(1);
    source.Move(5, source.Count() - 3);
    source.Move(source.Count() - 1, 2);
    ExpectEveryRowAsAlone("rows removed and moved");
}

TEST_F(AccountRowSearchTest, OnlyTheRowsAskedForAreJudged)
{
    const TKeyvaleSearchNeedle needle(QStringLiteral("needle"));
    const std::vector<char> every = EachRowAlone(needle, AccountsAsTheyStand());
    std::vector<char> matches;
    ASSERT_TRUE(source.MatchRows(needle, 500, matches));
    EXPECT_EQ(matches, std::vector<char>(every.begin(), every.begin() + 500));
}

TEST_F(AccountRowSearchTest, ACancelledSearchStopsAndTheNextOneAnswersInFull)
{
    const TKeyvaleSearchNeedle needle(QStringLiteral("needle"));
    int asked = 0;
    std::vector<char> matches;
    EXPECT_FALSE(source.MatchRows(needle, source.Count(), matches, [&asked] {
        ++asked;
        return true;
    }));
    EXPECT_EQ(asked, 1);
    ASSERT_TRUE(source.MatchRows(needle, source.Count(), matches));
    EXPECT_EQ(matches, EachRowAlone(needle, AccountsAsTheyStand()));
}
