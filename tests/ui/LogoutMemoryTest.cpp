// Logout leaves nothing of the vault in the process's memory: the master password, the
// passwords and notes that were on screen, in the editor or on the clipboard, and the password
// of a shared file that was imported are wiped wherever they were held, in UTF-8 and UTF-16.

#include "CRSecureMemory.h"
#include "EditorTestSupport.h"
#include "GridTestSupport.h"
#include "MemoryScan.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvaleImportForm.h"
#include "support/fzrtMiscUtils.h"
#include "views/KeyvaleDetailsView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QToolButton>

#include <functional>

namespace {

// The secrets are literals: their own text lies in read-only memory, which the scan leaves out.
const QString kMaster = QStringLiteral("Master 5d1c Kennwört");
const QString kAccountPassword = QStringLiteral("Account pass 93be7f");
const QString kAccountNote = QStringLiteral("Account note 0a44e1 für später");
const QString kSharingPassword = QStringLiteral("Sharing pass 6c2f0d");
const QString kProbeTitle = QStringLiteral("Memory probe");

void SettleEvents()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class LogoutMemoryTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        SKIP_WITHOUT_ENCRYPTION();
        settings = &EnsureKeyValeAppSettings();
        savedSettings = *settings;
        files = MakeTestFolder(QStringLiteral("logout-files"));
        TfrmKeyvaleImport::Pauses() = {0, 0, 0};

        vaultPath = MakeVault(QStringLiteral("Secrets"), kMaster);
        auto vault = OpenVaultFile(vaultPath, kMaster);
        TKeyvaleAccount probe;
        probe.Title = kProbeTitle;
        probe.Password = kAccountPassword;
        probe.Note = kAccountNote;
        DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, *vault, probe);
        probeID = probe.AccountID;
        ASSERT_GT(probeID, 0);
    }

    void TearDown() override
    {
        TfrmKeyvaleImport::Pauses() = {};
        EditorFixture::TearDown();
    }

    // The vault unlocked as the user does: typed at the prompt, key by key.
    void TypeAndUnlock()
    {
        Start({vaultPath});
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
        TypeText(txtPasswordPrompt, kMaster);
        btnPasswordPromptGo->click();
        ASSERT_TRUE(timerPasswordPause->isActive()) << "password refused";
        window->PasswordPrompt().timerPasswordPauseTimer();
        FinishWork();
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
    }

    // The probe account selected in All Items, its details on show, its password and note
    // revealed by their eyes.
    void ViewProbe()
    {
        SelectTreeItem(kcAllItems);
        ASSERT_TRUE(window->Grid().SelectAccountByID(probeID));
        window->Grid().DoAccountSelection(); // as the click that selects it does
        auto* details = Find<TKeyvaleDetailsView>("vsbAccount");
        for (const int id : {int(afPassword), int(afNote)}) {
            TBFPropertyValue* row = details->GetPropertyItemByID(id);
            ASSERT_NE(row, nullptr);
            ASSERT_EQ(row->CopyText(), id == afPassword ? kAccountPassword : kAccountNote);
            if (row->ValueText() != row->CopyText())
                ClickWidget(row->FavIconImage());
            ASSERT_EQ(row->ValueText(), row->CopyText());
        }
        SettleEvents();
    }

    void Logout()
    {
        Find<QToolButton>("imgLogout2")->click();
        SettleEvents();
        ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Password);
    }

    QString vaultPath;
    int probeID = 0;
};

// Where each secret was found, for the failure's message.
std::string Places(const std::vector<TMemoryScan::TFind>& finds)
{
    std::string text;
    for (const TMemoryScan::TFind& find : finds) {
        char address[32];
        std::snprintf(address, sizeof address, "%#lx", static_cast<unsigned long>(find.Address));
        text += std::string(address) + " " + (find.Mapping.empty() ? "(anonymous)" : find.Mapping) +
                "\n";
    }
    return text;
}

} // namespace

TEST_F(LogoutMemoryTest, AfterLogoutNoSecretOfTheVaultIsLeftInMemory)
{
    const struct
    {
        const char* Name;
        std::function<void()> Use;
        std::vector<QString> Secrets; // what the use put in memory
    } cases[] = {
        {"an account viewed and its password copied",
         [this] {
             ViewProbe();
             if (HasFatalFailure())
                 return;
             ClickWidget(Find<TKeyvaleDetailsView>("vsbAccount")
                             ->GetPropertyItemByID(afPassword)
                             ->ValueLabel());
             ASSERT_EQ(QGuiApplication::clipboard()->text(), kAccountPassword);
         },
         {kMaster, kAccountPassword, kAccountNote}},
        {"the editor open on the account, its note changed and changed back",
         [this] {
             ViewProbe();
             if (HasFatalFailure())
                 return;
             window->SetDisplayMode(TKeyvaleDisplayMode::AccountEdit);
             ASSERT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::AccountEdit);
             auto* note = E<QPlainTextEdit>("memoAcctNote");
             ASSERT_EQ(note->toPlainText(), kAccountNote);
             note->setFocus();
             note->moveCursor(QTextCursor::End);
             PressKey(note, Qt::Key_X, QStringLiteral("x"));
             PressKey(note, Qt::Key_Backspace);
             ASSERT_EQ(note->toPlainText(), kAccountNote);
             ASSERT_EQ(Field("txtPassword")->text(), kAccountPassword);
             SettleEvents();
         },
         {kMaster, kAccountPassword, kAccountNote}},
        {"a shared file imported with its password",
         [this] {
             const QString shared =
                 MakeTestFolder(QStringLiteral("share")) + QStringLiteral("/s.kvs");
             DatabaseCreateNew(shared, QString(), kSharingPassword, false);
             {
                 auto file = OpenVaultFile(shared, kSharingPassword);
                 TKeyvaleAccount account;
                 account.Title = QStringLiteral("from the share");
                 DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, *file, account);
             }
             user.RunDialog([this](QDialog& d) {
                 auto& dialog = static_cast<TfrmKeyvaleImport&>(d);
                 user.RunDialog([](QDialog& login) {
                     TypeText(Child<QLineEdit>(login, "txtPassword"), kSharingPassword);
                     Child<QPushButton>(login, "btnOk")->click();
                 });
                 Child<QPushButton>(dialog, "btnNext")->click();
                 for (int i = 0; i < 100000 && dialog.Importing(); ++i)
                     QCoreApplication::processEvents();
                 ASSERT_FALSE(dialog.Importing()) << "the import did not end";
             });
             bool imported = false;
             ShowKeyvaleImportDialog(window.get(), KeyvaleImportTargetOf(*window), shared,
                                     TKeyValeImportDialogType::aidShared, window.get(),
                                     [&imported](bool done) { imported = done; });
             ASSERT_TRUE(imported);
             ASSERT_TRUE(user.Done());
             SettleEvents();
         },
         {kMaster, kSharingPassword}},
    };
    // As the program sets its allocator up at start: blocks are overwritten as they are freed.
    WipeFreedHeapBlocks();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NewWindow();
        TypeAndUnlock();
        if (HasFatalFailure())
            return;
        c.Use();
        if (HasFatalFailure())
            return;
        TMemoryScan scan;
        for (const QString& secret : c.Secrets)
            scan.AddText(secret);
        // Before the logout the vault's secrets are held (the master password at least in the
        // window's wiped storage): the scan does see them.
        const auto before = scan.Scan();
        EXPECT_FALSE(before[0].empty()) << "the master password, UTF-8";
        Logout();
        const auto after = scan.Scan();
        for (std::size_t n = 0; n < after.size(); ++n) {
            EXPECT_TRUE(after[n].empty())
                << "secret " << n / 2 << (n % 2 ? " in UTF-16" : " in UTF-8") << " found "
                << after[n].size() << " times:\n"
                << Places(after[n]);
        }
        if (HasFailure())
            break;
    }
}

// Logout blanks the clipboard when it still holds what the program put there, whatever the
// exit's setting; text another program put there since stays.
TEST_F(LogoutMemoryTest, LogoutBlanksTheClipboardOnlyWhileItHoldsOurText)
{
    const struct
    {
        const char* Name;
        bool OtherProgramCopied;
        bool ClearOnExit;
        QString Expected;
    } cases[] = {
        {"our password, clearing on exit", false, true, QStringLiteral(" ")},
        {"our password, kept at exit", false, false, QStringLiteral(" ")},
        {"another program's text", true, true, QStringLiteral("copied elsewhere")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        NewWindow();
        TypeAndUnlock();
        if (HasFatalFailure())
            return;
        EnsureKeyValeAppSettings().ClearCBonExit = c.ClearOnExit;
        ViewProbe();
        if (HasFatalFailure())
            return;
        ClickWidget(
            Find<TKeyvaleDetailsView>("vsbAccount")->GetPropertyItemByID(afPassword)->ValueLabel());
        ASSERT_EQ(QGuiApplication::clipboard()->text(), kAccountPassword);
        if (c.OtherProgramCopied)
            QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
        Logout();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.Expected);
    }
}
