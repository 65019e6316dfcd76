/*
 * Tests TKeyvaleAccount defaults and custom field access with a replaceable clock. SetKeyvaleClock
 * swaps the time source, and TearDown resets it so that later tests use the normal clock. The
 * tests check that a new account reads the clock once and shares that reading across all three
 * dates, and that custom field indexes outside the valid range are neither stored nor read.
 */
#include "KeyvaleAccount.h"

#include <gtest/gtest.h>

class AccountTest : public ::testing::Test
{
protected:
    // An empty function puts the default clock back; without this the counting clock would carry
    // over into other tests.
    void TearDown() override { SetKeyvaleClock({}); }
};

TEST_F(AccountTest, NewAccountHasNoRowAndOneClockReading)
{
    int readings = 0;
    SetKeyvaleClock([&readings] {
        ++readings; // a clock that moves on each reading shows a second reading at once
        // The first reading is one second past the base time, so the expected creation time proves
        // a single reading was used for every date.
        return QDateTime(QDate(2024, 5, 1), QTime(10, 0)).addSecs(readings);
    });
    const TKeyvaleAccount account;
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(account.AccountID, -1);
    EXPECT_EQ(account.GroupID, 0);
    EXPECT_EQ(account.ExpireDate, 0);
    EXPECT_FALSE(account.Favorite);
    EXPECT_EQ(account.CreationDate, account.ModifiedDate);
    EXPECT_EQ(account.CreationDate, account.PWModifiedDate);
    EXPECT_EQ(QDateTimeFromDateTime(account.CreationDate),
              QDateTime(QDate(2024, 5, 1), QTime(10, 0, 1)));
}

TEST_F(AccountTest, CustomFieldsOutsideTheTwentyAreIgnored)
{
    TKeyvaleAccount account;
    for (int i = 0; i < KeyvaleCustomFieldCount; ++i)
        account.SetCustomValues(i, QStringLiteral("L%1").arg(i), QStringLiteral("V%1").arg(i));
    const TKeyvaleAccount before = account;

    // -1 lies just below the range and 20 just above it; writing at these indexes changes neither
    // Custom nor CuName, and reading them returns an empty QString.
    for (const int index : {-1, 20, 1000}) {
        SCOPED_TRACE(index);
        account.SetCustomValues(index, QStringLiteral("x"), QStringLiteral("y"));
        EXPECT_EQ(account.GetCustomValue(index), QString());
        EXPECT_EQ(account.GetCustomName(index), QString());
    }
    EXPECT_EQ(account.Custom, before.Custom);
    EXPECT_EQ(account.CuName, before.CuName);
    EXPECT_EQ(account.GetCustomValue(19), QStringLiteral("V19"));
    EXPECT_EQ(account.GetCustomName(0), QStringLiteral("L0"));
}

TEST_F(AccountTest, SettingALabelWithAnEmptyValueClearsTheValue)
{
    TKeyvaleAccount account;
    account.SetCustomValues(3, QStringLiteral("Phone"), QStringLiteral("555"));
    // Relabelling with an empty value replaces the name and clears the earlier value instead of
    // keeping it.
    account.SetCustomValues(3, QStringLiteral("Fax"), QString());
    EXPECT_EQ(account.GetCustomName(3), QStringLiteral("Fax"));
    EXPECT_TRUE(account.GetCustomValue(3).isEmpty());
}
