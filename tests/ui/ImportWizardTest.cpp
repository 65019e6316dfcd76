// The import wizard: its pages and buttons, matching, the CSV import with progress, cancel and
// its log, and shared files with and without a password.

#include "BackgroundWorkSupport.h"
#include "CsvFileSupport.h"
#include "FileModeSupport.h"
#include "MainWindowTestSupport.h"
#include "VaultTestPeer.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "commands/KeyvaleCommands.h"
#include "dialogs/KeyvaleImportForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <optional>
#include <utility>

namespace {

// Lets the import's timer and its icon fetches run until the import has ended.
void RunImport(const TfrmKeyvaleImport& dialog)
{
    // The wait processes events, so the wizard's timer and icon fetches run while it polls
    // Importing() for up to 30000 ms. A failed ASSERT here returns only from this helper, so the
    // calling test goes on to its later checks.
    ASSERT_TRUE(QTest::qWaitFor([&dialog] { return !dialog.Importing(); }, 30000))
        << "the import did not end";
}

// Only for the dialog the wizard shows. static_cast checks nothing at run time, so passing any
// other QDialog is undefined.
TfrmKeyvaleImport& Wizard(QDialog& dialog)
{
    return static_cast<TfrmKeyvaleImport&>(dialog);
}

// The wizard's page shown: laySelectType, layMatchFields, layImport or layResults.
QString Page(const QDialog& dialog)
{
    // Returns the object name of the page the layPages stack shows, so tests compare against names
    // such as layMatchFields rather than page indexes.
    return Child<QStackedWidget>(dialog, "layPages")->currentWidget()->objectName();
}

// Sets a row's target through the matching grid's drop-down, as the user does.
void MatchRow(const QDialog& dialog, int row, const QString& target)
{
    // Rows of gridMatch are the file's columns. Column 1 holds each column's target field, so the
    // edited cell is the row's target.
    auto* grid = Child<QTableWidget>(dialog, "gridMatch");
    const QModelIndex cell = grid->model()->index(row, 1);
    grid->setCurrentIndex(cell);
    // edit() opens the grid's editor for the cell, and the drop-down named cboMatchField is looked
    // up only after that. ASSERT_NE returns from this helper alone if no editor appeared.
    grid->edit(cell);
    auto* combo = grid->findChild<QComboBox*>(QStringLiteral("cboMatchField"));
    ASSERT_NE(combo, nullptr);
    combo->setCurrentText(target);
    // setCurrentText alone does not emit activated, which Qt sends only for a user's choice.
    // Emitting it by hand makes the wizard take the new target as the user's pick.
    Q_EMIT combo->activated(combo->currentIndex());
    // The drop-down is gone before the next one opens.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Reads column 1 of every grid row in row order. This gives the target chosen for each column of
// the file, with "None" where nothing is matched.
QStringList Targets(const QDialog& dialog)
{
    QStringList targets;
    for (int row = 0; row < Child<QTableWidget>(dialog, "gridMatch")->rowCount(); ++row)
        targets << Child<QTableWidget>(dialog, "gridMatch")->item(row, 1)->text();
    return targets;
}

// Reads column 0 of every grid row. This gives the value the shown record holds in each column of
// the file, which changes as the record buttons move.
QStringList Values(const QDialog& dialog)
{
    QStringList values;
    for (int row = 0; row < Child<QTableWidget>(dialog, "gridMatch")->rowCount(); ++row)
        values << Child<QTableWidget>(dialog, "gridMatch")->item(row, 0)->text();
    return values;
}

} // namespace

// Every test drives the fixture's main window, using its scripted user for dialogs and message
// boxes. Tests that import first unlock the sample vault.
class ImportWizardTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Zeroes every pause the import takes after a record, so imports in these tests are held
        // up only by the event loop.
        TfrmKeyvaleImport::Pauses() = {0, 0, 0};
    }
    void TearDown() override
    {
        // Clears the pauses again, so tests outside this fixture get the wizard's own pauses
        // rather than the zeros.
        TfrmKeyvaleImport::Pauses() = {};
        MainWindowFixture::TearDown();
    }

    // The bytes are written exactly as given, so encodings, stray bytes and broken quoting reach
    // the wizard unchanged.
    QString WriteCsv(const QByteArray& bytes)
    {
        const QString path = MakeTestFolder(QStringLiteral("csv")) + QStringLiteral("/in.csv");
        WriteWholeFile(path, bytes);
        return path;
    }

    // The wizard over the window, importing into its open vault; true after a completed import.
    bool Import(const QString& fileName, TKeyValeImportDialogType type)
    {
        // The wizard is shown over the window and is driven by whatever the test scripted
        // beforehand with user.RunDialog. The callback has run by the time the call returns, since
        // imported is read straight after it.
        bool imported = false;
        ShowKeyvaleImportDialog(window.get(), KeyvaleImportTargetOf(*window), fileName, type,
                                window.get(), [&imported](bool done) { imported = done; });
        return imported;
    }

    // The vault's rows as the window's own connection sees them.
    QString Snapshot()
    {
        // Tests take this before and after an import that must fail. Equal snapshots prove nothing
        // in the vault changed.
        return VaultSnapshot(TKeyvaleVaultTestPeer::Connection(window->Session()));
    }
    qint64 Count(const char* sql)
    {
        // Runs a single-value query on the window's own connection, so it sees what the window
        // sees.
        return QueryInt(TKeyvaleVaultTestPeer::Connection(window->Session()), QLatin1String(sql));
    }
};

TEST_F(ImportWizardTest, PauseAfterEachRecordFollowsTheStep)
{
    struct Case
    {
        int index, count, pause;
    };
    // Each case gives a record index, the record count and the expected pause. With 250 records
    // the pause alternates: index 0 gets 200, 1 gets 100, 2 gets 200, 249 gets 100. With 1000
    // records it alternates too: 300 gets 200, 301 gets 100. With 50 records both index 0 and
    // index 37 get 200.
    const Case cases[] = {{0, 250, 200}, {1, 250, 100}, {2, 250, 200},    {249, 250, 100},
                          {0, 50, 200},  {37, 50, 200}, {300, 1000, 200}, {301, 1000, 100}};
    // Clears the zeros SetUp set, so the expected 200 and 100 are what the wizard yields when no
    // pauses are set.
    TfrmKeyvaleImport::Pauses() = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " of " << c.count);
        EXPECT_EQ(TfrmKeyvaleImport::PauseAfterRecord(c.index, c.count), c.pause);
    }
}

TEST_F(ImportWizardTest, FirstPageFollowsTheChosenType)
{
    TfrmKeyvaleImport dialog(window.get());
    Child<QRadioButton>(dialog, "rbFile")->setChecked(true);
    // With the file choice the button reads Next, because a match page follows. It stays disabled
    // until a file name is typed.
    EXPECT_EQ(Child<QPushButton>(dialog, "btnNext")->text(), u"Next");
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnNext")->isEnabled());
    Child<QLineEdit>(dialog, "txtFile")->setText(QStringLiteral("x.csv"));
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnNext")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(dialog, "txtShared")->isEnabled());

    Child<QRadioButton>(dialog, "rbShared")->setChecked(true);
    // With the shared choice the same button reads Import, since a shared file goes straight to
    // the import. It waits again for the shared file's name, and only the chosen kind's edit box
    // is enabled.
    EXPECT_EQ(Child<QPushButton>(dialog, "btnNext")->text(), u"Import");
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnNext")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(dialog, "txtFile")->isEnabled());
    Child<QLineEdit>(dialog, "txtShared")->setText(QStringLiteral("y.kvs"));
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnNext")->isEnabled());
    // Back, Save and AutoMatch belong to later pages, so none of them shows on the first page.
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnBack")->isHidden());
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnSave")->isHidden());
    EXPECT_TRUE(Child<QPushButton>(dialog, "btnAutoMatch")->isHidden());
}

TEST_F(ImportWizardTest, IconBoxStartsFromTheSetting)
{
    for (const bool setting : {true, false}) {
        // Each dialog is made after the setting changes, since the checkbox takes its state when
        // the dialog is built.
        EnsureKeyValeAppSettings().AutoRetrieveFavIcons = setting;
        TfrmKeyvaleImport dialog(window.get());
        EXPECT_EQ(Child<QCheckBox>(dialog, "chkImportFavIcons")->isChecked(), setting);
    }
    // Puts the setting back on for the tests that follow.
    EnsureKeyValeAppSettings().AutoRetrieveFavIcons = true;
}

TEST_F(ImportWizardTest, MissingFileIsToldAndTheWizardStays)
{
    const QString missing = MakeTestFolder() + QStringLiteral("/none.csv");
    TfrmKeyvaleImport dialog(window.get());
    Child<QRadioButton>(dialog, "rbFile")->setChecked(true);
    // The path is padded with spaces. The expected message names it without them, so the wizard
    // trims the name before checking that the file exists.
    Child<QLineEdit>(dialog, "txtFile")
        ->setText(QStringLiteral("  ") + missing + QStringLiteral(" "));
    // The message box is scripted before the click that raises it. Its text must match exactly and
    // it is answered with OK.
    user.AnswerMessage(TModalResult::mrOk, QStringLiteral("File Not Found:\n\n") + missing);
    Child<QPushButton>(dialog, "btnNext")->click();
    EXPECT_EQ(Page(dialog), u"laySelectType");
}

TEST_F(ImportWizardTest, MatchPageGuessesNavigatesAndMatches)
{
    // Five header columns, then two records; bob's record has only four fields. The page counts
    // the header line too, so it shows three records.
    const QString path = WriteCsv(QByteArray("Username,Email Address,Email2,Password1,Website\n"
                                             "ann,a@example.org,b@example.org,pw1,x.example\n"
                                             "bob,,,pw2\n"));
    TfrmKeyvaleImport dialog(window.get());
    Child<QRadioButton>(dialog, "rbFile")->setChecked(true);
    Child<QLineEdit>(dialog, "txtFile")->setText(path);
    Child<QPushButton>(dialog, "btnNext")->click();
    ASSERT_EQ(Page(dialog), u"layMatchFields");
    EXPECT_EQ(Child<QPushButton>(dialog, "btnNext")->text(), u"Import");
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnAutoMatch")->isHidden());
    EXPECT_TRUE(Child<QCheckBox>(dialog, "chkIgnoreHeader")->isChecked());
    // The first guess leaves Website at None. The automatic matching below turns it into URL.
    EXPECT_EQ(Targets(dialog), (QStringList{QStringLiteral("Username"), QStringLiteral("Email1"),
                                            QStringLiteral("Email2"), QStringLiteral("Password"),
                                            QStringLiteral("None")}));
    EXPECT_EQ(Child<QLabel>(dialog, "lblREcordCount")->text(), u"Record 1 of 3");
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnRecordBack")->isEnabled());

    // A target set by hand through the drop-down stays while records change.
    auto* grid = Child<QTableWidget>(dialog, "gridMatch");
    // Row 4 is the Website column. Its target is set by hand the same way MatchRow does it, and
    // the editor is seen opening on the current "None".
    const QModelIndex cell = grid->model()->index(4, 1);
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    auto* combo = grid->findChild<QComboBox*>(QStringLiteral("cboMatchField"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), u"None");
    combo->setCurrentText(QStringLiteral("Note"));
    Q_EMIT combo->activated(combo->currentIndex());
    // Deletes the closed editor now, so the next findChild cannot find a drop-down that is
    // closing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Child<QTableWidget>(dialog, "gridMatch")->item(4, 1)->text(), u"Note");

    Child<QPushButton>(dialog, "btnRecordNext")->click();
    Child<QPushButton>(dialog, "btnRecordNext")->click();
    // There is no fourth record, so the third click leaves the page on record 3 and Next is
    // disabled there.
    Child<QPushButton>(dialog, "btnRecordNext")->click(); // past the last record: stays there
    EXPECT_EQ(Child<QLabel>(dialog, "lblREcordCount")->text(), u"Record 3 of 3");
    EXPECT_FALSE(Child<QPushButton>(dialog, "btnRecordNext")->isEnabled());
    // A shorter record leaves the other rows' values as they were.
    EXPECT_EQ(Values(dialog), (QStringList{QStringLiteral("bob"), QString(), QString(),
                                           QStringLiteral("pw2"), QStringLiteral("x.example")}));
    // Record changes keep the hand-set "Note" target on the Website row.
    EXPECT_EQ(Targets(dialog).last(), u"Note");

    // The automatic matching shows the first record again and changes only what matches.
    Child<QPushButton>(dialog, "btnAutoMatch")->click();
    EXPECT_EQ(Child<QLabel>(dialog, "lblREcordCount")->text(), u"Record 1 of 3");
    // The automatic matching replaced the hand-set Note with URL, because the Website name matched
    // a field.
    EXPECT_EQ(Targets(dialog), (QStringList{QStringLiteral("Username"), QStringLiteral("Email1"),
                                            QStringLiteral("Email2"), QStringLiteral("Password"),
                                            QStringLiteral("URL")}));

    // Two columns into one field are refused before anything is written.
    MatchRow(dialog, 1, QStringLiteral("Email2"));
    user.AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("You have selected to match one or more fields to the same "
                                      "name. Only one field can be matched to each field. Please "
                                      "correct this and try again."));
    Child<QPushButton>(dialog, "btnNext")->click();
    EXPECT_EQ(Page(dialog), u"layMatchFields");
}

// Another password manager's export, whose column names match none of our fields.
constexpr char kForeignExport[] =
    "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,"
    "login_totp\n"
    "Banking,1,login,Bank,,,0,https://bank.example,ann,pw-one,\n"
    "Mail,,login,Mail,a note,,0,https://mail.example,ann@example.org,pw-two,\n"
    ",,login,Shop,,,0,shop.example,bob,pw-three,\n";

// None of the eleven column names matches a field, so the automatic matching gives "None" on every
// row. Import is refused with a message and no write is begun.
TEST_F(ImportWizardTest, AnImportThatMatchesNoFieldImportsNothingAndSaysSo)
{
    UnlockSampleVault();
    const QString before = Snapshot();
    const QString path = WriteCsv(kForeignExport);
    user.RunDialog([&](QDialog& d) {
        TfrmKeyvaleImport& dialog = Wizard(d);
        // Here the wizard starts with the file choice from the aidFile type given below, so only
        // the file name is typed.
        Child<QLineEdit>(dialog, "txtFile")->setText(path);
        Child<QPushButton>(dialog, "btnNext")->click();
        Child<QPushButton>(dialog, "btnAutoMatch")->click();
        EXPECT_EQ(Targets(dialog), QStringList(11, QStringLiteral("None")));
        user.AnswerMessage(TModalResult::mrOk,
                           QStringLiteral("No column is matched to a field: nothing was imported. "
                                          "Choose a field under Match Field for the columns to "
                                          "import."));
        Child<QPushButton>(dialog, "btnNext")->click(); // Import
        // The user can match the columns and import after all.
        EXPECT_EQ(Page(dialog), u"layMatchFields");
        EXPECT_FALSE(dialog.Importing());
        // Cancel closes the wizard without an import, so Import returns false.
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_FALSE(Import(QString(), TKeyValeImportDialogType::aidFile));
    EXPECT_TRUE(user.Done());
    // No transaction is left open on the window's connection, and the vault is as it was.
    EXPECT_FALSE(TKeyvaleVaultTestPeer::Connection(window->Session()).InTransaction());
    EXPECT_EQ(Snapshot(), before);
}

// A first line whose names the automatic matching recognised is the file's header: its records
// are imported, the header is not.
TEST_F(ImportWizardTest, AHeaderMatchedByItsNamesIsNotImported)
{
    UnlockSampleVault();
    const qint64 before = Count("SELECT COUNT(*) FROM accounts");
    // Of these names only Title and URL are recognised. That alone keeps the header checkbox on,
    // so the first line is skipped and two records are imported.
    const QString path = WriteCsv("folder,Title,login_username,URL,notes\n"
                                  "Banking,Bank,ann,bank.example,n\n"
                                  ",Mail,bob,mail.example,\n");
    user.RunDialog([&](QDialog& d) {
        TfrmKeyvaleImport& dialog = Wizard(d);
        Child<QLineEdit>(dialog, "txtFile")->setText(path);
        Child<QPushButton>(dialog, "btnNext")->click();
        Child<QPushButton>(dialog, "btnAutoMatch")->click();
        EXPECT_EQ(Targets(dialog), (QStringList{QStringLiteral("None"), QStringLiteral("Title"),
                                                QStringLiteral("None"), QStringLiteral("URL"),
                                                QStringLiteral("None")}));
        EXPECT_TRUE(Child<QCheckBox>(dialog, "chkIgnoreHeader")->isChecked());
        Child<QPushButton>(dialog, "btnNext")->click(); // Import
        RunImport(dialog);
    });
    EXPECT_TRUE(Import(QString(), TKeyValeImportDialogType::aidFile));
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(Count("SELECT COUNT(*) FROM accounts"), before + 2);
    // Neither the Title column's header value nor any other header name became an account.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM accounts WHERE Title IN ('Title', 'folder')"), 0);
    auto& vault = TKeyvaleVaultTestPeer::Connection(window->Session());
    EXPECT_EQ(QueryText(vault, QStringLiteral("SELECT Url FROM accounts WHERE Title='Bank'")),
              u"http://bank.example");
    EXPECT_EQ(QueryText(vault, QStringLiteral("SELECT Url FROM accounts WHERE Title='Mail'")),
              u"http://mail.example");
}

TEST_F(ImportWizardTest, CsvImportWritesOneTransactionAndLogsMalformedLines)
{
    UnlockSampleVault();
    const qint64 before = Count("SELECT COUNT(*) FROM accounts");
    TKeyvaleAccount first;
    // The title holds a comma and quotes, the password has spaces at both ends, and the note has a
    // line break. Each must come back exactly as written through the CSV round trip.
    first.Title = QStringLiteral("Imported, \"one\"");
    first.Password = QStringLiteral(" spaced pw ");
    first.URL = QStringLiteral("ftp://files.example");
    first.Note = QStringLiteral("two\nlines");
    TKeyvaleAccount second;
    second.Title = QStringLiteral("Imported two");
    QByteArray bytes = ExportFileBytes(
        {ExportValues(first, QStringLiteral("Brand New")), ExportValues(second, QString())});
    // Text after a closing quote makes this line unreadable. It is logged and skipped, while the
    // records before it are still imported.
    bytes += "\"broken\"x,\"line\"\n";
    const QString path = WriteCsv(bytes);

    QString log;
    user.RunDialog([&](QDialog& d) {
        TfrmKeyvaleImport& dialog = Wizard(d);
        Child<QLineEdit>(dialog, "txtFile")->setText(path);
        Child<QPushButton>(dialog, "btnNext")->click();
        Child<QPushButton>(dialog, "btnAutoMatch")->click();
        EXPECT_TRUE(Child<QCheckBox>(dialog, "chkIgnoreHeader")
                        ->isChecked());                 // "Username" is a header word
        Child<QPushButton>(dialog, "btnNext")->click(); // Import
        // While the import runs the wizard shows layImport, and Next stays disabled.
        EXPECT_EQ(Page(dialog), u"layImport");
        EXPECT_FALSE(Child<QPushButton>(dialog, "btnNext")->isEnabled());
        RunImport(dialog);
        ASSERT_EQ(Page(dialog), u"layResults");
        // The window was reloaded before the log shows.
        EXPECT_NE(
            window->Tree().GetGroupTreeItem(DatabaseGetGroupID(
                TKeyvaleVaultTestPeer::Connection(window->Session()), QStringLiteral("Brand New"))),
            nullptr);
        log = Child<QPlainTextEdit>(dialog, "memoLog")->toPlainText();
        EXPECT_FALSE(Child<QPushButton>(dialog, "btnSave")->isHidden());
        // Once the import has ended, Cancel is relabelled Close and Save is shown for the log.
        EXPECT_EQ(Child<QPushButton>(dialog, "btnCancel")->text(), u"Close");
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_TRUE(Import(QString(), TKeyValeImportDialogType::aidFile));
    EXPECT_TRUE(user.Done());
    EXPECT_EQ(log, u"Line 4 could not be read and was not imported.\n");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM accounts"), before + 2);
    // The import's transaction was committed, and none is left open.
    EXPECT_FALSE(TKeyvaleVaultTestPeer::Connection(window->Session()).InTransaction());
    auto& vault = TKeyvaleVaultTestPeer::Connection(window->Session());
    EXPECT_EQ(QueryText(vault, QStringLiteral("SELECT Password FROM accounts WHERE Title=?"),
                        {first.Title}),
              u" spaced pw ");
    EXPECT_EQ(
        QueryText(vault, QStringLiteral("SELECT Url FROM accounts WHERE Title=?"), {first.Title}),
        u"ftp://files.example");
    EXPECT_EQ(
        QueryText(vault, QStringLiteral("SELECT Note FROM accounts WHERE Title=?"), {first.Title}),
        u"two\nlines");
    // The new category is in the reloaded tree.
    EXPECT_NE(
        window->Tree().GetGroupTreeItem(DatabaseGetGroupID(vault, QStringLiteral("Brand New"))),
        nullptr);
    // The second account had an empty category, so it went into "Unspecified".
    EXPECT_EQ(QueryInt(vault, QStringLiteral("SELECT GroupID FROM accounts WHERE Title=?"),
                       {second.Title}),
              DatabaseGetGroupID(vault, QStringLiteral("Unspecified")));
}

TEST_F(ImportWizardTest, TheResultsPageTellsOfLatin1AndOfLinesThatAreNotUtf8)
{
    UnlockSampleVault();
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QStringList titles; // imported, with their passwords "<title> pw"
        QString log;
    };
    // The UTF-8 bytes of the title, used in the second case's valid lines.
    const QByteArray cafe = QString::fromUtf8("Café").toUtf8();
    // In the first case no line is valid UTF-8, so the whole file is read as Latin-1 and one log
    // line says so. In the second case only the third line, Bad, holds a byte that is not UTF-8.
    // That one line is skipped and logged, and the lines around it are imported.
    const Case cases[] = {
        {"wholly Latin-1",
         "Title,Password\nCaf\xE9,Caf\xE9 pw\n",
         {QString::fromUtf8("Café")},
         QStringLiteral("The file is not UTF-8 text: it was read as Latin-1.\n")},
        {"UTF-8 with a stray byte",
         "Title,Password\n" + cafe + "," + cafe + " pw\nBad,caf\xE9\nPlain,Plain pw\n",
         {QString::fromUtf8("Café"), QStringLiteral("Plain")},
         QStringLiteral("Line 3 is not UTF-8 text and was not imported.\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& vault = TKeyvaleVaultTestPeer::Connection(window->Session());
        // Removes rows an earlier case left, so each case's checks see only its own import.
        vault.Execute(QStringLiteral("DELETE FROM accounts WHERE Title IN (?, ?, ?)"),
                      {QString::fromUtf8("Café"), QStringLiteral("Plain"), QStringLiteral("Bad")});
        const QString path = WriteCsv(c.bytes);
        QString log;
        user.RunDialog([&](QDialog& d) {
            TfrmKeyvaleImport& dialog = Wizard(d);
            Child<QLineEdit>(dialog, "txtFile")->setText(path);
            Child<QPushButton>(dialog, "btnNext")->click();
            Child<QPushButton>(dialog, "btnAutoMatch")->click();
            // Keeps the header line out of the import whatever the automatic matching decided.
            Child<QCheckBox>(dialog, "chkIgnoreHeader")->setChecked(true);
            Child<QPushButton>(dialog, "btnNext")->click(); // Import
            RunImport(dialog);
            ASSERT_EQ(Page(dialog), u"layResults");
            log = Child<QPlainTextEdit>(dialog, "memoLog")->toPlainText();
            Child<QPushButton>(dialog, "btnCancel")->click();
        });
        EXPECT_TRUE(Import(QString(), TKeyValeImportDialogType::aidFile));
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(log, c.log);
        for (const QString& title : c.titles) {
            EXPECT_EQ(QueryText(vault,
                                QStringLiteral("SELECT Password FROM accounts WHERE Title=?"),
                                {title}),
                      title + QStringLiteral(" pw"));
        }
        // The line that was not UTF-8 never became an account in either case.
        EXPECT_EQ(QueryInt(vault, QStringLiteral("SELECT COUNT(*) FROM accounts WHERE Title=?"),
                           {QStringLiteral("Bad")}),
                  0);
    }
}

TEST_F(ImportWizardTest, CancelDuringTheImportLeavesTheVaultAsItWas)
{
    UnlockSampleVault();
    const QString before = Snapshot();
    QList<QStringList> rows;
    // Twenty records, so the import is still running after the few event-loop turns below.
    for (int i = 0; i < 20; ++i) {
        TKeyvaleAccount account;
        account.Title = QStringLiteral("row %1").arg(i);
        rows.push_back(ExportValues(account, QStringLiteral("Made By Import")));
    }
    const QString path = WriteCsv(ExportFileBytes(rows));
    QString progress;
    user.RunDialog([&](QDialog& d) {
        TfrmKeyvaleImport& dialog = Wizard(d);
        Child<QLineEdit>(dialog, "txtFile")->setText(path);
        Child<QPushButton>(dialog, "btnNext")->click();
        Child<QPushButton>(dialog, "btnAutoMatch")->click();
        Child<QPushButton>(dialog, "btnNext")->click();
        // A few turns of the event loop let the wizard's timer start the import. The checks after
        // it show the import under way, with its transaction open.
        for (int i = 0; i < 6; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.Importing());
        EXPECT_TRUE(TKeyvaleVaultTestPeer::Connection(window->Session()).InTransaction());
        // Cancel during the import ends it. RunImport then waits for the end, and the progress
        // label says it was cancelled.
        Child<QPushButton>(dialog, "btnCancel")->click();
        RunImport(dialog);
        progress = Child<QLabel>(dialog, "lblProgress")->text();
    });
    EXPECT_FALSE(Import(QString(), TKeyValeImportDialogType::aidFile));
    EXPECT_EQ(progress, u"Import Canceled!");
    EXPECT_FALSE(TKeyvaleVaultTestPeer::Connection(window->Session()).InTransaction());
    // The cancelled import was rolled back, so the vault matches the snapshot taken before it.
    EXPECT_EQ(Snapshot(), before);
}

class ImportWizardSharedTest : public ImportWizardTest
{
protected:
    // Creates a vault file, with no password when the one given is empty. It adds a group 'Shared
    // Stuff' with GroupID 9 and parent -1, plus one account, "from the share", in that group.
    QString MakeShared(const QString& password)
    {
        const QString path = MakeTestFolder(QStringLiteral("share")) + QStringLiteral("/s.kvs");
        DatabaseCreateNew(path, QString(), password, false);
        auto connection = OpenVaultFile(path, password);
        connection->Execute(QStringLiteral("INSERT INTO groups (GroupID, GroupName, GroupParent) "
                                           "VALUES (9, 'Shared Stuff', -1)"));
        TKeyvaleAccount account;
        account.Title = QStringLiteral("from the share");
        account.GroupID = 9;
        DatabaseAccountModify(TKeyvaleModifyMode::kmmAdd, *connection, account);
        return path;
    }
};

TEST_F(ImportWizardSharedTest, PasswordIsAskedOnlyWhenTheFileNeedsOne)
{
    SKIP_WITHOUT_ENCRYPTION();
    UnlockSampleVault();
    const qint64 before = Count("SELECT COUNT(*) FROM accounts");
    // Without a password no login is scripted, so a login prompt would fail the test. With one,
    // the login dialog is answered with the right password.
    for (const bool withPassword : {false, true}) {
        SCOPED_TRACE(withPassword);
        const QString path = MakeShared(withPassword ? QStringLiteral("Share-Pw1") : QString());
        user.RunDialog([&](QDialog& d) {
            TfrmKeyvaleImport& dialog = Wizard(d);
            // Given aidShared and a path, the wizard opens on the shared choice with the path
            // filled in.
            EXPECT_EQ(Child<QPushButton>(dialog, "btnNext")->text(), u"Import");
            EXPECT_EQ(Child<QLineEdit>(dialog, "txtShared")->text(), path);
            if (withPassword) {
                user.RunDialog([](QDialog& login) {
                    Child<QLineEdit>(login, "txtPassword")->setText(QStringLiteral("Share-Pw1"));
                    Child<QPushButton>(login, "btnOk")->click();
                });
            }
            Child<QPushButton>(dialog, "btnNext")->click();
            RunImport(dialog);
        });
        EXPECT_TRUE(Import(path, TKeyValeImportDialogType::aidShared));
        EXPECT_TRUE(user.Done());
    }
    EXPECT_EQ(Count("SELECT COUNT(*) FROM accounts"), before + 2);
    auto& vault = TKeyvaleVaultTestPeer::Connection(window->Session());
    // Both imports put "from the share" into one group, so the second import reused the Shared
    // Stuff group rather than making another.
    EXPECT_EQ(QueryInt(vault, QStringLiteral("SELECT COUNT(DISTINCT GroupID) FROM accounts WHERE "
                                             "Title='from the share'")),
              1);
    EXPECT_NE(DatabaseGetGroupID(vault, QStringLiteral("Shared Stuff")), -1);
}

TEST_F(ImportWizardSharedTest, CancelledLoginAndForeignFilesImportNothing)
{
    SKIP_WITHOUT_ENCRYPTION();
    UnlockSampleVault();
    const QString before = Snapshot();
    const QString locked = MakeShared(QStringLiteral("Share-Pw1"));
    const QString garbage = MakeTestFolder() + QStringLiteral("/plain.kvs");
    WriteWholeFile(garbage, QByteArray("just some text, no vault"));

    user.RunDialog([&](QDialog& d) {
        // The login for the locked file is cancelled, so nothing is imported and Import returns
        // false.
        user.RunDialog([](QDialog& login) { Child<QPushButton>(login, "btnCancel")->click(); });
        Child<QPushButton>(Wizard(d), "btnNext")->click();
        RunImport(Wizard(d));
    });
    EXPECT_FALSE(Import(locked, TKeyValeImportDialogType::aidShared));

    user.RunDialog([&](QDialog& d) {
        // A file that is not a vault at all gets this message and imports nothing.
        user.AnswerMessage(TModalResult::mrOk,
                           QStringLiteral("This file is not a shared KeyVale file, or it is "
                                          "damaged. Nothing was imported."));
        Child<QPushButton>(Wizard(d), "btnNext")->click();
        RunImport(Wizard(d));
    });
    EXPECT_FALSE(Import(garbage, TKeyValeImportDialogType::aidShared));

    // The open vault itself, under another spelling of its path.
    const QFileInfo vaultFile(window->DatabaseFileName());
    // The "/./" makes the path differ as text from the window's file name. The refusal shows that
    // the wizard compares the files, not the strings.
    const QString spelled = vaultFile.absolutePath() + QStringLiteral("/./") + vaultFile.fileName();
    user.RunDialog([&](QDialog& d) {
        user.AnswerMessage(
            TModalResult::mrOk,
            QStringLiteral("This file is the open vault: it cannot be imported into itself."));
        Child<QPushButton>(Wizard(d), "btnNext")->click();
        RunImport(Wizard(d));
    });
    EXPECT_FALSE(Import(spelled, TKeyValeImportDialogType::aidShared));

    // A file of the other desktop edition gets the conversion notice, whatever it holds.
    const QString other = MakeTestFolder() + QStringLiteral("/old.KVW");
    // A copy of the locked shared file under the other edition's extension. The notice appears
    // before any password is asked, whatever the file holds.
    QFile::copy(locked, other);
    bool noticeShown = false;
    user.RunDialog([&](QDialog& d) {
        user.RunDialog([&](QDialog& notice) {
            // The notice is a dialog of its own. Its object name differs from the wizard's, which
            // tells it apart from the wizard itself.
            noticeShown = notice.objectName() != d.objectName();
            notice.accept();
        });
        Child<QPushButton>(Wizard(d), "btnNext")->click();
        RunImport(Wizard(d));
    });
    EXPECT_FALSE(Import(other, TKeyValeImportDialogType::aidShared));
    EXPECT_TRUE(noticeShown);
    EXPECT_TRUE(user.Done());
    // None of the four refused files changed the vault.
    EXPECT_EQ(Snapshot(), before);
}

// The shared file's password dialog opens over the wizard without a loop of its own: nothing is
// read from the file or written while it is up, and the import goes on once the user pressed OK.
TEST_F(ImportWizardSharedTest, TheImportGoesOnOnceThePasswordDialogWasClosed)
{
    SKIP_WITHOUT_ENCRYPTION();
    UnlockSampleVault();
    const QString before = Snapshot();
    const qint64 accounts = Count("SELECT COUNT(*) FROM accounts");
    const QString path = MakeShared(QStringLiteral("Share-Pw1"));
    user.RunDialog([&](QDialog& d) {
        // The login dialog is left open with the right password typed in. The test presses OK on
        // it later, itself.
        user.KeepDialogOpen([](QDialog& login) {
            Child<QLineEdit>(login, "txtPassword")->setText(QStringLiteral("Share-Pw1"));
        });
        Child<QPushButton>(Wizard(d), "btnNext")->click();
        // The click returns while the login dialog is still open, so the wizard does not run its
        // own loop for it.
        ASSERT_EQ(user.OpenDialogs().size(), 1U);
        // QPointer turns null if the dialog is deleted, and ASSERT_TRUE stops the test before
        // using a deleted dialog.
        const QPointer<QDialog> login = user.OpenDialogs().back();
        ASSERT_TRUE(login);
        QCoreApplication::processEvents();
        // With the login dialog up, no background work has begun and the vault is still unchanged.
        EXPECT_FALSE(window->Session().Work().InBackground());
        EXPECT_EQ(Snapshot(), before);
        Child<QPushButton>(*login, "btnOk")->click();
        RunImport(Wizard(d));
    });
    EXPECT_TRUE(Import(path, TKeyValeImportDialogType::aidShared));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM accounts"), accounts + 1);
    EXPECT_TRUE(user.Done());
}

// The right password on a file that lacks a shared file's tables: the file is told to be no
// shared file (or damaged), never the password to be wrong.
TEST_F(ImportWizardSharedTest, AFileWithoutTheSharedTablesIsNoSharedFileForTheRightPassword)
{
    SKIP_WITHOUT_ENCRYPTION();
    UnlockSampleVault();
    const QString before = Snapshot();
    // Each change keeps the right password working but takes away a table the shared import reads.
    // One drops the files table; the other replaces groups with a view of the renamed table.
    const std::pair<const char*, std::vector<const char*>> changes[] = {
        {"no files table", {"DROP TABLE files"}},
        {"a view in the place of the groups table",
         {"ALTER TABLE groups RENAME TO real", "CREATE VIEW groups AS SELECT * FROM real"}},
    };
    for (const auto& [name, statements] : changes) {
        SCOPED_TRACE(name);
        const QString path = MakeShared(QStringLiteral("Share-Pw1"));
        {
            // The block ends the connection's scope before the wizard opens the changed file.
            auto connection = OpenVaultFile(path, QStringLiteral("Share-Pw1"));
            for (const char* statement : statements)
                connection->Execute(QLatin1String(statement));
        }
        QString told;
        user.RunDialog([&](QDialog& d) {
            user.RunDialog([&](QDialog& login) {
                Child<QLineEdit>(login, "txtPassword")->setText(QStringLiteral("Share-Pw1"));
                Child<QPushButton>(login, "btnOk")->click();
                const auto* error = Child<QLabel>(login, "lblLoginError");
                // The error label's text is read only if it shows. An empty result would mean no
                // error was told at all.
                told = error->isHidden() ? QString() : error->text();
                // The login is cancelled after the error, so the wizard imports nothing.
                Child<QPushButton>(login, "btnCancel")->click();
            });
            Child<QPushButton>(Wizard(d), "btnNext")->click();
            RunImport(Wizard(d));
        });
        EXPECT_FALSE(Import(path, TKeyValeImportDialogType::aidShared));
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(told, QStringLiteral("This file is not a shared KeyVale file, or it is damaged. "
                                       "Nothing was imported."));
    }
    EXPECT_EQ(Snapshot(), before);
}

// The commit of a shared file's import is held up by another program's read of the vault; the
// window's timer sees the session busy and the commands refused, and lets the reader go. Once let
// go the accounts and their attachment are in; when the reader stays past the wait, nothing is
// and the user is told, as for any failed shared import.
TEST_F(ImportWizardSharedTest, TheCommitRunsWhileTheWindowGoesOnAndIsAllOrNothing)
{
    SKIP_WITHOUT_ENCRYPTION();
    for (const bool letGo : {true, false}) {
        SCOPED_TRACE(letGo ? "let go" : "held past the wait");
        // Held past the wait, the commit fails after a short wait instead of the usual one.
        std::optional<TBusyTimeout> shortWait;
        // Only when the reader is held does a short busy wait of 300 replace the usual one. It
        // lasts for this case alone, so the failed commit comes quickly.
        if (!letGo)
            shortWait.emplace(300);
        // Each case gets a new window and a freshly unlocked vault, so the first case's import
        // does not change the second's snapshot.
        NewWindow();
        UnlockSampleVault();
        const QString before = Snapshot();
        const qint64 accountsBefore = Count("SELECT COUNT(*) FROM accounts");
        const QString path = MakeShared(QString());
        {
            auto share = OpenVaultFile(path, QString());
            // Gives the share's account an attachment of 300000 bytes, which the commit must copy
            // in as well.
            share->Execute(QStringLiteral(
                "INSERT INTO files (AccountID, Filename, AttachedDate, File) SELECT "
                "MAX(AccountID), 'notes.bin', '2026-01-02', zeroblob(300000) FROM accounts"));
        }
        // A second connection opens a transaction and reads, keeping a read lock on the vault. The
        // import's commit cannot finish while it is held.
        auto reader = OpenVaultFile(window->DatabaseFileName(), UsableVaultPassword());
        reader->Execute(QStringLiteral("BEGIN"));
        QueryInt(*reader, QStringLiteral("SELECT COUNT(*) FROM accounts")); // a read lock

        bool sawCommit = false;
        bool busy = false;
        bool menusEnabled = true;
        QTimer tick;
        tick.setInterval(5);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            auto* dialog = window->findChild<TfrmKeyvaleImport*>();
            // The commit is taken to be running when background work is under way and the wizard's
            // Cancel is disabled. Until then, each tick returns and does nothing.
            if (sawCommit || dialog == nullptr || !window->Session().Work().InBackground() ||
                Child<QPushButton>(*dialog, "btnCancel")->isEnabled())
                return; // not yet at the commit
            sawCommit = true;
            // At the commit the session reports itself busy and the menu bar is disabled. Both are
            // checked after the wizard has closed.
            busy = window->Session().Work().Busy();
            menusEnabled = window->menuBar()->isEnabled();
            // Refused, the generator shows no dialog (an unscripted one fails the test).
            window->RunCommand(TKeyvaleCommand::GeneratePassword);
            if (letGo)
                reader->Execute(QStringLiteral("ROLLBACK"));
        });
        tick.start();
        user.RunDialog([&](QDialog& d) {
            if (!letGo)
                user.AnswerMessage(
                    TModalResult::mrOk,
                    QStringLiteral("The shared file could not be imported: nothing was imported."));
            Child<QPushButton>(Wizard(d), "btnNext")->click();
            RunImport(Wizard(d));
            if (!letGo) {
                EXPECT_TRUE(Child<QPushButton>(Wizard(d), "btnCancel")->isEnabled());
                Child<QPushButton>(Wizard(d), "btnCancel")->click();
            }
        });
        EXPECT_EQ(Import(path, TKeyValeImportDialogType::aidShared), letGo);
        // Closes the reader only after the wizard has closed, so the lock is held for the whole
        // import.
        reader.reset();
        EXPECT_TRUE(user.Done());
        EXPECT_TRUE(sawCommit);
        EXPECT_TRUE(busy);
        EXPECT_FALSE(menusEnabled);
        // After either outcome the session is no longer busy, the menus are back on and no
        // transaction is left open.
        EXPECT_FALSE(window->Session().Work().Busy());
        EXPECT_TRUE(window->menuBar()->isEnabled());
        EXPECT_FALSE(TKeyvaleVaultTestPeer::Connection(window->Session()).InTransaction());
        if (letGo) {
            EXPECT_EQ(Count("SELECT COUNT(*) FROM accounts"), accountsBefore + 1);
            // The attachment arrives at its full 300000 bytes together with its account, or, when
            // held, neither arrives.
            EXPECT_EQ(Count("SELECT length(File) FROM files f JOIN accounts a ON "
                            "a.AccountID = f.AccountID WHERE a.Title = 'from the share'"),
                      300000);
        } else {
            EXPECT_EQ(Snapshot(), before);
        }
    }
}

// An attachment of several megabytes, copied into the vault in pieces, arrives byte for byte.
TEST_F(ImportWizardSharedTest, AnAttachmentOfSeveralMegabytesArrivesByteForByte)
{
    SKIP_WITHOUT_ENCRYPTION();
    UnlockSampleVault();
    // Five mebibytes plus 4321 bytes, which is 5,247,201 bytes, so the size is not a whole number
    // of mebibytes.
    QByteArray bytes(static_cast<qsizetype>((5 << 20) + 4321), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    const QString path = MakeShared(QString());
    {
        auto share = OpenVaultFile(path, QString());
        share->Execute(QStringLiteral("INSERT INTO files (AccountID, Filename, AttachedDate, File) "
                                      "SELECT MAX(AccountID), 'large.bin', '2026-01-02', ? FROM "
                                      "accounts"),
                       {bytes});
    }
    user.RunDialog([&](QDialog& d) {
        Child<QPushButton>(Wizard(d), "btnNext")->click();
        RunImport(Wizard(d));
    });
    EXPECT_TRUE(Import(path, TKeyValeImportDialogType::aidShared));
    EXPECT_TRUE(user.Done());
    TKeyvaleSqlStatement file(TKeyvaleVaultTestPeer::Connection(window->Session()),
                              QStringLiteral("SELECT f.Filename, f.File FROM files f JOIN accounts "
                                             "a ON a.AccountID = f.AccountID WHERE a.Title = "
                                             "'from the share'"));
    // Exactly one attachment belongs to the imported account. It has the same name and the same
    // bytes as in the share.
    ASSERT_TRUE(file.Step());
    EXPECT_EQ(file.Text(0), u"large.bin");
    EXPECT_TRUE(file.Blob(1) == bytes);
    EXPECT_FALSE(file.Step());
}

// Other work the session runs off the UI thread (a backup copy the automatic backup began while
// the wizard waited for the user) has the connection: an import waits for its end, then runs.
TEST_F(ImportWizardSharedTest, AnImportWaitsForOtherWorkOnTheVaultToEnd)
{
    SKIP_WITHOUT_ENCRYPTION();
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "a shared file" : "a CSV file");
        NewWindow();
        UnlockSampleVault();
        const qint64 before = Count("SELECT COUNT(*) FROM accounts");
        TKeyvaleAccount record;
        record.Title = QStringLiteral("from the share");
        const QString path =
            shared ? MakeShared(QString())
                   : WriteCsv(
                         ExportFileBytes({ExportValues(record, QStringLiteral("Made By Import"))}));
        // Holds the session's background work on the connection until LetGo. Both the CSV and the
        // shared import are started while it is still held.
        THeldBackgroundWork held(window->Session());
        user.RunDialog([&](QDialog& d) {
            TfrmKeyvaleImport& dialog = Wizard(d);
            // A CSV import first goes through the match page. A shared import starts from the
            // first page's Import button.
            if (!shared) {
                Child<QLineEdit>(dialog, "txtFile")->setText(path);
                Child<QPushButton>(dialog, "btnNext")->click();
                Child<QPushButton>(dialog, "btnAutoMatch")->click();
            }
            // The import begins here, with the held work still on the connection: had it opened
            // its write now, the connection's thread check would have ended the program.
            Child<QPushButton>(dialog, "btnNext")->click();
            // Only once the held work is let go may the import open its write. It then runs to the
            // end.
            held.LetGo();
            RunImport(dialog);
        });
        // Only the shared case passes a path. The CSV case's file name was typed in the wizard.
        EXPECT_TRUE(Import(shared ? path : QString(), shared ? TKeyValeImportDialogType::aidShared
                                                             : TKeyValeImportDialogType::aidFile));
        EXPECT_TRUE(user.Done());
        EXPECT_EQ(Count("SELECT COUNT(*) FROM accounts"), before + 1);
        EXPECT_EQ(Count("SELECT COUNT(*) FROM accounts WHERE Title='from the share'"), 1);
    }
}

TEST_F(ImportWizardTest, AnErrorUndoesTheImportAndNamesOnlyTheLine)
{
    UnlockSampleVault();
    const QString before = Snapshot();
    QList<QStringList> rows;
    for (const char* title : {"fine one", "fine two", "secret title"}) {
        TKeyvaleAccount account;
        account.Title = QLatin1String(title);
        rows.push_back(ExportValues(account, QStringLiteral("Made By Import")));
    }
    const QString path = WriteCsv(ExportFileBytes(rows));
    // The vault refuses the third record, as a full disk or a damaged page would.
    TKeyvaleVaultTestPeer::Connection(window->Session())
        .Execute(
            QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON accounts WHEN "
                           "NEW.Title = 'secret title' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QString shown;
    user.RunDialog([&](QDialog& d) {
        TfrmKeyvaleImport& dialog = Wizard(d);
        Child<QLineEdit>(dialog, "txtFile")->setText(path);
        Child<QPushButton>(dialog, "btnNext")->click();
        Child<QPushButton>(dialog, "btnAutoMatch")->click();
        // The error message is answered with OK without fixing its text, which is kept from
        // user.Messages for the checks below.
        user.AnswerMessage(TModalResult::mrOk);
        Child<QPushButton>(dialog, "btnNext")->click();
        RunImport(dialog);
        ASSERT_FALSE(user.Messages.empty());
        shown = user.Messages.back().Text;
        // After the error the wizard stays on layImport, with Cancel enabled to close it.
        EXPECT_EQ(Page(dialog), u"layImport"); // stays; Cancel closes
        EXPECT_TRUE(Child<QPushButton>(dialog, "btnCancel")->isEnabled());
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    EXPECT_FALSE(Import(QString(), TKeyValeImportDialogType::aidFile));
    // Drops the trigger, so the temporary object is gone from the window's connection.
    TKeyvaleVaultTestPeer::Connection(window->Session())
        .Execute(QStringLiteral("DROP TRIGGER temp.refuse"));
    EXPECT_TRUE(shown.contains(u"line 4")) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"secret")) << shown.toStdString();
    EXPECT_FALSE(shown.contains(u"refused")) << shown.toStdString();
    EXPECT_FALSE(TKeyvaleVaultTestPeer::Connection(window->Session()).InTransaction());
    // The two records written before the error were rolled back with it.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ImportWizardTest, SaveLogWritesTheResultsLog)
{
    UnlockSampleVault();
    // There is no header. The second line has text after a closing quote, and the fourth opens a
    // quote that never closes, so both are logged and skipped.
    const QString path = WriteCsv(QByteArray("\"a\",\"b\"\n\"x\"y\n\"c\",\"d\"\n\"open\n"));
    const QString logFile = MakeTestFolder() + QStringLiteral("/log.txt");
    user.RunDialog([&](QDialog& d) {
        TfrmKeyvaleImport& dialog = Wizard(d);
        Child<QLineEdit>(dialog, "txtFile")->setText(path);
        Child<QPushButton>(dialog, "btnNext")->click();
        // Only the first column is matched, by hand, so "a" and "c" become titles. The header
        // checkbox is not set here, so the first line is imported too.
        MatchRow(dialog, 0, QStringLiteral("Title"));
        Child<QPushButton>(dialog, "btnNext")->click();
        RunImport(dialog);
        ASSERT_EQ(Page(dialog), u"layResults");
        user.AnswerSaveFile(logFile);
        // A zero umask while saving means the file's 0600 mode can come only from the program
        // itself.
        const TUmaskScope openUmask(0);
        Child<QPushButton>(dialog, "btnSave")->click();
        Child<QPushButton>(dialog, "btnCancel")->click(); // Close
    });
    // The aidDefault type still allows a file import chosen on the first page.
    EXPECT_TRUE(Import(QString(), TKeyValeImportDialogType::aidDefault));
    EXPECT_EQ(ReadWholeFile(logFile),
              QByteArray("Line 2 could not be read and was not imported.\n"
                         "Line 4 could not be read and was not imported.\n"));
    // Like every file the program writes, whatever the umask.
    EXPECT_EQ(OctalMode(FileMode(logFile)), OctalMode(0600));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM accounts WHERE Title IN ('a', 'c')"), 2);
}
