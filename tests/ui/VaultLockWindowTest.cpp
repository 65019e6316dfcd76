// A vault that another KeyVale process has open, and one that cannot be written, as the user
// meets them in the window.

#include "KeyvaleVaultFileCheck.h"
#include "KeyvaleVaultLock.h"
#include "MainWindowTestSupport.h"
#include "VaultHolderSupport.h"
#include "commands/KeyvaleCommands.h"
#include "commands/KeyvaleVaultCommands.h"
#include "support/KeyvaleVaultRefusal.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

const QString kOpenElsewhere = QStringLiteral("This vault is open in another KeyVale window.");

using VaultLockWindowTest = MainWindowFixture;

TEST_F(VaultLockWindowTest, AVaultOpenInAnotherProcessIsToldBeforeThePasswordAndWhenItIsTyped)
{
    const QString vault = MakeVault();
    {
        TVaultHolder holder(vault, UsableVaultPassword());
        ASSERT_TRUE(holder.Holds());
        // Before the password is asked for: no prompt shows. Another name of the same file, a
        // hard link in another folder, is the same vault.
        const QString hardLink =
            MakeTestFolder(QStringLiteral("elsewhere")) + QStringLiteral("/hard.kvd");
        ASSERT_EQ(
            ::link(QFile::encodeName(vault).constData(), QFile::encodeName(hardLink).constData()),
            0);
        for (const QString& name : {vault, hardLink}) {
            user.AnswerMessage(TModalResult::mrOk, kOpenElsewhere);
            DoOpenDatabase(*window, name);
            EXPECT_NE(window->DisplayMode(), TKeyvaleDisplayMode::Password);
            EXPECT_FALSE(window->DatabaseConnected());
            EXPECT_TRUE(user.Done());
        }
    } // the holder dies here, as a crashed program does

    // The other window took the vault while the password was typed: told as it opens.
    DoOpenDatabase(*window, vault);
    ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
    {
        TVaultHolder holder(vault, UsableVaultPassword());
        ASSERT_TRUE(holder.Holds());
        const QByteArray before = ReadWholeFile(vault);
        user.AnswerMessage(TModalResult::mrOk, kOpenElsewhere);
        Unlock(UsableVaultPassword());
        EXPECT_FALSE(window->DatabaseConnected());
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(ReadWholeFile(vault), before);
    }

    // Once free, it opens for writing as usual.
    DoOpenDatabase(*window, vault);
    Unlock(UsableVaultPassword());
    ASSERT_TRUE(window->DatabaseConnected());
    EXPECT_FALSE(window->Session().Vault().ReadOnly());
    EXPECT_EQ(window->windowTitle(), QFileInfo(vault).fileName());
    EXPECT_TRUE(TKeyvaleVaultLock::LockedElsewhere(vault));

    // Save As goes on in the copy: the copy is held, the original is free for others.
    const QString copy = QFileInfo(vault).absolutePath() + QStringLiteral("/Copy.kvd");
    user.AnswerSaveFile(copy);
    DoSaveAs(*window);
    ASSERT_EQ(window->DatabaseFileName(), copy);
    EXPECT_TRUE(TKeyvaleVaultLock::LockedElsewhere(copy));
    EXPECT_FALSE(TKeyvaleVaultLock::LockedElsewhere(vault));
    window->DatabaseClose();
    EXPECT_FALSE(TKeyvaleVaultLock::LockedElsewhere(copy));
    EXPECT_TRUE(user.Done());
}

TEST_F(VaultLockWindowTest, AReadOnlyVaultOpensWithANoticeItsTitleSaysSoAndWritesAreRefused)
{
    const QString vault = MakeVault();
    const TReadOnlyVaultFile readOnly(vault);
    const QByteArray before = ReadWholeFile(vault);
    Start({vault});
    user.AnswerMessage(TModalResult::mrOk, KeyvaleReadOnlyVaultNotice());
    Unlock(UsableVaultPassword());
    ASSERT_TRUE(window->DatabaseConnected());
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(window->windowTitle(), QFileInfo(vault).fileName() + QStringLiteral(" (read-only)"));
    EXPECT_GT(Accounts().rowCount(), 0) << "its accounts are shown";

    window->SetMenuStatesAll();
    for (const char* name : {"miAccountAdd", "miGroupAdd", "miDBEmpty", "miImportCSV",
                             "miChangeLogin", "miPUAccountAdd", "miPuDBEmpty"}) {
        const auto* item = Find<QAction>(name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_FALSE(item->isEnabled()) << name;
    }
    for (const char* name : {"miExportCSV", "miBackup", "miDBSaveAs", "miDBClose"})
        EXPECT_TRUE(Find<QAction>(name)->isEnabled()) << name;

    // A command that writes, however it is started, says why it does nothing.
    for (const TKeyvaleCommand command :
         {TKeyvaleCommand::AccountAdd, TKeyvaleCommand::DBEmptyTrash, TKeyvaleCommand::GroupAdd,
          TKeyvaleCommand::ChangeLogin}) {
        user.AnswerMessage(TModalResult::mrOk, KeyvaleVaultReadOnlyMessage());
        window->RunCommand(command);
    }
    EXPECT_TRUE(user.Done());
    window->DatabaseClose();
    EXPECT_EQ(ReadWholeFile(vault), before);
}

} // namespace
