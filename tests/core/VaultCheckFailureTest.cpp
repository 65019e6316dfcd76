// A check of a vault that fails for a reason other than the key says so, never "wrong
// password": the password may be right, and the user would type it again and again.

#include "EngineMemorySupport.h"
#include "KeyvaleDatabase.h"
#include "KeyvaleVaultFileCheck.h"
#include "VaultTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Result = TKeyvaleVaultOpenResult;

TEST(VaultCheckFailure, AnEngineOutOfMemoryIsUnreadableWhateverThePassword)
{
    const QString vault = NewVault(false);
    const QString wrong = QStringLiteral("not the password");
    const QByteArray before = ReadWholeFile(vault);
    struct Case
    {
        const char* Name;
        QString Password;
        bool QuickCheck;
    };
    const Case cases[] = {
        {"right password", TestVaultPassword(), false},
        {"right password, page check", TestVaultPassword(), true},
        {"wrong password", wrong, false},
    };
    {
        const TEngineMemoryExhausted noMemory;
        for (const Case& c : cases) {
            EXPECT_EQ(DatabaseCheckVault(vault, c.Password, c.QuickCheck), Result::Unreadable)
                << c.Name;
        }
        EXPECT_FALSE(DatabaseCheckPassword(vault, TestVaultPassword()));
    }
    // With memory back, the same checks tell the key's answer again.
    EXPECT_EQ(DatabaseCheckVault(vault, TestVaultPassword(), true), Result::Ok);
    EXPECT_EQ(DatabaseCheckVault(vault, wrong, false), Result::InvalidPassword);
    EXPECT_EQ(ReadWholeFile(vault), before);
}

} // namespace
