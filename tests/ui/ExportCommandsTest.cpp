// The export and share commands and the window's export driver, driven the way the user drives
// them, with the written files read back.

#include "FileModeSupport.h"
#include "MainWindowTestSupport.h"
#include "commands/KeyvaleCommandDialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Each test starts from a fixture that builds the sample vault with one extra account in the
// Trash, then opens and unlocks it. A test then drives either a menu entry point, whose dialog and
// message boxes are scripted in advance through user.RunDialog and user.AnswerMessage, or
// PerformExport directly. It waits for the background write with FinishWork and checks the status
// label, the clear-status timer, and the written file's contents and mode. Every scripted answer
// must be queued before the call that shows it, and user.Done confirms all were consumed. kSame is
// the refusal expected whenever the destination resolves to the open vault.
const QString kSame = QStringLiteral("Source and Destination were the same!");

// The titles in the lines of a CSV export, the header left out (the title is the first field
// and none of the sample titles holds a quote).
QStringList CsvTitles(const QString& file)
{
    QStringList titles;
    const QStringList lines = QString::fromUtf8(ReadWholeFile(file)).split(QLatin1Char('\n'));
    // Starting at 1 skips the header line.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Skips blank lines such as the empty piece after a trailing newline.
        if (!lines[i].isEmpty())
            titles << lines[i].section(QLatin1Char('"'), 1, 1);
    }
    return titles;
}

QStringList SharedTitles(const QString& file, const QString& password)
{
    QStringList titles;
    // The shared file opens only with the password it was written under.
    const auto shared = OpenVaultFile(file, password);
    // Ordering by AccountID keeps the titles in insertion order, which is the order of samples.
    TKeyvaleSqlStatement rows(*shared,
                              QStringLiteral("SELECT Title FROM accounts ORDER BY AccountID"));
    while (rows.Step())
        titles << rows.Text(0);
    return titles;
}

} // namespace

class ExportCommandsTest : public MainWindowFixture
{
protected:
    // The sample vault with one more account, in the Trash.
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        sampleVault = MakeVault();
        {
            const auto vault = OpenVaultFile(sampleVault, UsableVaultPassword());
            // GroupID kcTrash puts the extra account in the Trash, so any export that lists it has
            // leaked a Trash account.
            vault->Execute(
                QStringLiteral("INSERT INTO accounts(Title, GroupID, Password) VALUES "
                               "(?, ?, ?)"),
                {QStringLiteral("Thrown away"), qint64{kcTrash}, QStringLiteral("old secret")});
        }
        Start({sampleVault});
        Unlock(UsableVaultPassword());
        // Default export and share names are proposed in this folder, so the tests build expected
        // paths from it.
        vaultFolder = QFileInfo(sampleVault).absolutePath();
    }

    QString InVaultFolder(const char* name) const
    {
        return vaultFolder + QLatin1Char('/') + QLatin1String(name);
    }

    // Selects the grid's rows of these titles.
    void SelectRows(const QStringList& titles)
    {
        // Clearing first leaves exactly these rows selected.
        gridAccounts->clearSelection();
        const QStringList shown = GridTitles();
        for (const QString& title : titles) {
            // indexOf gives -1 for a title the grid does not show, which fails the assertion and
            // returns from the helper early.
            const int row = static_cast<int>(shown.indexOf(title));
            ASSERT_GE(row, 0) << title.toStdString();
            // Selects the whole row, not only its first cell.
            gridAccounts->selectionModel()->select(
                Accounts().index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    QString vaultFolder;
    // Expected titles of every account outside the Trash, in account order; the first three are
    // the Websites category.
    const QStringList samples{
        QStringLiteral("Example Community Forum"), QStringLiteral("Example Cloud Storage"),
        QStringLiteral("Example Support Center"), QStringLiteral("Example Software Applications")};
};

TEST_F(ExportCommandsTest, ExportProposesTheVaultAsCsvAndWritesEveryAccountOutsideTheTrash)
{
    // One pass per format; each pass queues its dialog script before calling the menu command.
    for (const TjxmExportFormat format : {TjxmExportFormat::efCSV, TjxmExportFormat::efText}) {
        user.RunDialog([&](QDialog& dialog) {
            const bool text = format == TjxmExportFormat::efText;
            // The radio button matching the requested format is preselected.
            EXPECT_EQ(Child<QRadioButton>(dialog, text ? "rbText" : "rbCSV")->isChecked(), true);
            // Proposed as ".csv" whatever the format; the format's handler then puts its own.
            EXPECT_EQ(Child<QLineEdit>(dialog, "txtFile")->text(),
                      InVaultFolder(text ? "Vault.txt" : "Vault.csv"));
            EXPECT_TRUE(Child<QRadioButton>(dialog, "rbAll")->isChecked());
            // The selection scope is expected to be disabled here, where no row has been selected.
            EXPECT_FALSE(Child<QRadioButton>(dialog, "rbSelected")->isEnabled());
            EXPECT_TRUE(Child<QRadioButton>(dialog, "rbGroup")->isEnabled());
            Child<QPushButton>(dialog, "btnOk")->click();
        });
        MenusDoExportDialog(*window, format);
        // Waits for the background write, after which the status is set.
        FinishWork();
        EXPECT_EQ(lblStatus->text(), QStringLiteral("Export Successfull."));
        // The running timer means the status message will later be cleared.
        EXPECT_TRUE(timerClearStatus->isActive());
    }
    const QString csv = InVaultFolder("Vault.csv");
    EXPECT_EQ(CsvTitles(csv), samples);
    // 0600 leaves the file readable and writable by its owner alone.
    EXPECT_EQ(FileMode(csv), 0600);
    const QByteArray text = ReadWholeFile(InVaultFolder("Vault.txt"));
    EXPECT_EQ(FileMode(InVaultFolder("Vault.txt")), 0600);
    EXPECT_TRUE(text.contains("Title: Example Cloud Storage\n"));
    // The Trash account appears in neither export.
    EXPECT_FALSE(text.contains("Thrown away"));
    EXPECT_FALSE(ReadWholeFile(csv).contains("Thrown away"));
    EXPECT_TRUE(user.Done());
}

TEST_F(ExportCommandsTest, ScopesTakeTheTreeItemOrTheSelectedRowsButNeverTheTrash)
{
    const QString file = InVaultFolder("scope.csv");
    SelectTreeItem(14); // Websites: three samples
    EXPECT_TRUE(PerformExport(*window, TjxmExportMode::jxmemGroup, TjxmExportFormat::efCSV, file,
                              true, false, QString(), false));
    FinishWork();
    // Only the three Websites samples.
    EXPECT_EQ(CsvTitles(file), samples.mid(0, 3));

    SelectTreeItem(kcTrash);
    EXPECT_TRUE(PerformExport(*window, TjxmExportMode::jxmemGroup, TjxmExportFormat::efCSV, file,
                              true, false, QString(), false));
    FinishWork();
    // The Trash holds an account, yet the group scope on it exports nothing.
    EXPECT_EQ(CsvTitles(file), QStringList()) << "the header alone";

    SelectTreeItem(kcAllItems);
    SelectRows({QStringLiteral("Example Support Center"), QStringLiteral("Example Cloud Storage")});
    // Rows were selected Support then Cloud, but the export lists them in account order.
    EXPECT_TRUE(PerformExport(*window, TjxmExportMode::jxmemSelected, TjxmExportFormat::efCSV, file,
                              true, true, QString(), false));
    FinishWork();
    EXPECT_EQ(CsvTitles(file), QStringList({QStringLiteral("Example Cloud Storage"),
                                            QStringLiteral("Example Support Center")}));

    SelectTreeItem(kcTrash);
    // Even when selected, Trash rows are not exported.
    SelectRows({QStringLiteral("Thrown away")});
    EXPECT_TRUE(PerformExport(*window, TjxmExportMode::jxmemSelected, TjxmExportFormat::efCSV, file,
                              true, true, QString(), false));
    FinishWork();
    EXPECT_EQ(CsvTitles(file), QStringList());
    // No copy of any account is left in the vault by an export.
    EXPECT_EQ(QueryInt(VaultFile(),
                       QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='export'")),
              0);
}

TEST_F(ExportCommandsTest, TheOpenVaultIsNeverTheDestination)
{
    const QByteArray before = ReadWholeFile(sampleVault);
    // Three spellings of one path: as given, with a "." component, and with a doubled slash; each
    // must be recognised as the vault.
    const QString spellings[] = {sampleVault, vaultFolder + QStringLiteral("/./Vault.kvd"),
                                 vaultFolder + QStringLiteral("//Vault.kvd")};
    for (const QString& spelling : spellings) {
        for (const TjxmExportFormat format :
             {TjxmExportFormat::efCSV, TjxmExportFormat::efText, TjxmExportFormat::efDB}) {
            // Queued before each call, since every attempt shows the refusal.
            user.AnswerMessage(TModalResult::mrOk, kSame);
            // Refused at once, before any background work, so no FinishWork is needed.
            EXPECT_FALSE(PerformExport(*window, TjxmExportMode::jxmemAll, format, spelling, true,
                                       false, QStringLiteral("share pw"), false));
            // The shared-file format reports failure in different wording from the CSV and text
            // formats.
            EXPECT_EQ(lblStatus->text(), format == TjxmExportFormat::efDB
                                             ? QStringLiteral("Export Failed.")
                                             : QStringLiteral("Export FAILED!"));
        }
    }
    // The vault's bytes are unchanged by all nine refusals.
    EXPECT_EQ(ReadWholeFile(sampleVault), before);
    EXPECT_TRUE(user.Done());
}

TEST_F(ExportCommandsTest, FormatsWithoutAWriterAndFailedWritesReportAndReturnFalse)
{
    struct Case
    {
        TjxmExportFormat format;
        QString file;
        QString password;
        QString message;
        QString status;
    };
    // The PDF and HTML cases show a message but leave the status empty. The efDB case with a
    // missing folder sets only the status.
    const Case cases[] = {
        {TjxmExportFormat::efPDF, InVaultFolder("out.pdf"), QString(),
         QStringLiteral("Export To PDF not implemented yet."), QString()},
        {TjxmExportFormat::efHTML, InVaultFolder("out.html"), QString(),
         QStringLiteral("Export To HTML not implemented yet."), QString()},
        // A failed file says which file and why, beside the status.
        {TjxmExportFormat::efCSV, InVaultFolder("missing/out.csv"), QString(),
         QStringLiteral("The accounts were not exported to ") + InVaultFolder("missing/out.csv") +
             QStringLiteral(": No such file or directory"),
         QStringLiteral("Export FAILED!")},
        {TjxmExportFormat::efDB, InVaultFolder("missing/out.kvs"), QStringLiteral("pw"), QString(),
         QStringLiteral("Export Failed.")},
        // Never a shared file in the clear, and the user is told why.
        {TjxmExportFormat::efDB, InVaultFolder("plain.kvs"), QString(),
         QStringLiteral("A shared file needs a password."), QStringLiteral("Export Failed.")},
    };
    for (const Case& c : cases) {
        lblStatus->clear();
        // A message is queued only for the cases that show one.
        if (!c.message.isEmpty())
            user.AnswerMessage(TModalResult::mrOk, c.message);
        // Refused at once (false), or written off the UI thread and reported as not written.
        bool written = false;
        // When PerformExport refuses at once it returns false, the callback is not awaited, and
        // written keeps its false start.
        if (PerformExport(*window, TjxmExportMode::jxmemAll, c.format, c.file, true, false,
                          c.password, false, [&](bool done) { written = done; }))
            FinishWork();
        EXPECT_FALSE(written) << c.file.toStdString();
        EXPECT_EQ(lblStatus->text(), c.status) << c.file.toStdString();
        // No case leaves a file behind, not even an empty one.
        EXPECT_FALSE(QFileInfo::exists(c.file)) << c.file.toStdString();
        EXPECT_TRUE(timerClearStatus->isActive());
    }
    EXPECT_TRUE(user.Done());
}

TEST_F(ExportCommandsTest, ShareWritesAnEncryptedFileOfTheScopeBesideTheVault)
{
    // Skipped in builds without encryption, since the shared file is encrypted.
    SKIP_WITHOUT_ENCRYPTION();
    // The proposed name carries today's date in the system short format, with slashes and colons
    // turned into underscores so the date adds no path separator.
    const QString dated = InVaultFolder("Shared_KeyVale_File-[") +
                          QLocale::system()
                              .toString(QDate::currentDate(), QLocale::ShortFormat)
                              .replace(QLatin1Char('/'), QLatin1Char('_'))
                              .replace(QLatin1Char(':'), QLatin1Char('_')) +
                          QStringLiteral("].kvs");
    user.RunDialog([&](QDialog& dialog) {
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtFile")->text(), dated);
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbAll")->isChecked());
        Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("Share-Pass1"));
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    // false is the File menu entry; the later call with true is the tree pop-up.
    MenusDoExportSharedDialog(*window, false);
    FinishWork();
    EXPECT_EQ(lblStatus->text(), QStringLiteral("Export Successfull."));
    EXPECT_EQ(SharedTitles(dated, QStringLiteral("Share-Pass1")), samples);
    // An empty password does not open the shared file.
    EXPECT_FALSE(DatabaseCheckPassword(dated, QString()));
    // The shared file gets the same owner-only mode as the exports.
    EXPECT_EQ(FileMode(dated), 0600);

    // From the category tree's pop-up: the category, named after it, with its subcategories
    // on offer.
    SelectTreeItem(14);
    user.RunDialog([&](QDialog& dialog) {
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtFile")->text(), InVaultFolder("Websites.kvs"));
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbGroup")->isChecked());
        EXPECT_TRUE(Child<QCheckBox>(dialog, "chkSubgroups")->isEnabled());
        Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("Share-Pass2"));
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    MenusDoExportSharedDialog(*window, true);
    FinishWork();
    EXPECT_EQ(SharedTitles(InVaultFolder("Websites.kvs"), QStringLiteral("Share-Pass2")),
              samples.mid(0, 3));

    // One selected row: named after its title; from the File menu the scope is the selection.
    SelectRows({QStringLiteral("Example Cloud Storage")});
    user.RunDialog([&](QDialog& dialog) {
        EXPECT_EQ(Child<QLineEdit>(dialog, "txtFile")->text(),
                  InVaultFolder("Example Cloud Storage.kvs"));
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbSelected")->isChecked());
        // Cancelling writes nothing, as the check below shows.
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    MenusDoExportSharedDialog(*window, false);
    FinishWork();
    EXPECT_FALSE(QFileInfo::exists(InVaultFolder("Example Cloud Storage.kvs")));
    EXPECT_TRUE(user.Done());
}

TEST_F(ExportCommandsTest, AFailedShareOffersNothingForSending)
{
    // Asked to send the file, but the destination is the vault itself: the refusal is all the
    // user sees (no e-mail step follows).
    user.RunDialog([&](QDialog& dialog) {
        Child<QLineEdit>(dialog, "txtFile")->setText(sampleVault);
        Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("Share-Pass3"));
        Child<QCheckBox>(dialog, "chkEmail")->click();
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    // The refusal is the only message queued, so user.Done fails if an e-mail step shows anything
    // more.
    user.AnswerMessage(TModalResult::mrOk, kSame);
    MenusDoExportSharedDialog(*window, false);
    FinishWork();
    // The failed-share wording, as in the efDB cases above.
    EXPECT_EQ(lblStatus->text(), QStringLiteral("Export Failed."));
    EXPECT_TRUE(user.Done());
}

TEST_F(ExportCommandsTest, SharingACategoryWithoutAccountsMakesNoFileAndSaysSo)
{
    // The lowest GroupID that holds no accounts and is no group's parent, so neither the category
    // nor any subcategory has an account.
    const qint64 empty = QueryInt(
        VaultFile(), QStringLiteral("SELECT GroupID FROM groups WHERE GroupID NOT IN (SELECT "
                                    "GroupID FROM accounts) AND GroupID NOT IN (SELECT "
                                    "GroupParent FROM groups) ORDER BY GroupID LIMIT 1"));
    // The sample vault must contain such a category for the test to mean anything.
    ASSERT_GT(empty, 0);
    SelectTreeItem(static_cast<int>(empty));
    QString file;
    user.RunDialog([&](QDialog& dialog) {
        EXPECT_TRUE(Child<QRadioButton>(dialog, "rbGroup")->isChecked());
        // The proposed name is kept to check afterwards that no file was made under it.
        file = Child<QLineEdit>(dialog, "txtFile")->text();
        Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("Share-Pass4"));
        Child<QCheckBox>(dialog, "chkEmail")->click(); // nothing to send follows either
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    user.AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("There are no accounts to share: no shared file was made."));
    MenusDoExportSharedDialog(*window, true);
    FinishWork();
    // Only success is ruled out; the exact failure status is not checked.
    EXPECT_NE(lblStatus->text(), QStringLiteral("Export Successfull."));
    EXPECT_FALSE(file.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_TRUE(user.Done());
}

TEST_F(ExportCommandsTest, OpeningAVaultDropsALeftoverExportTable)
{
    // Closing the window's vault lets the test change the file directly.
    window->DatabaseClose();
    {
        const auto vault = OpenVaultFile(sampleVault, UsableVaultPassword());
        // Creates a table named export, shaped like accounts, holding a Trash account's title, as
        // an interrupted export might leave it.
        DatabaseCreateAccountsTable(*vault, QStringLiteral("export"));
        vault->Execute(QStringLiteral("INSERT INTO export(Title) VALUES ('Thrown away')"));
    }
    // Reopening through the window must drop that table.
    OpenVault(sampleVault);
    EXPECT_EQ(QueryInt(VaultFile(),
                       QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='export'")),
              0);
}
