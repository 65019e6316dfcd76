#include "KeyvaleAccount.h"

#include <gtest/gtest.h>

TEST(Account, NewAccountHasNoRowAndOneClockReading)
{
    const TKeyvaleAccount account;
    EXPECT_EQ(account.AccountID, -1);
    EXPECT_EQ(account.CreationDate, account.ModifiedDate);
    EXPECT_EQ(account.CreationDate, account.PWModifiedDate);
}
