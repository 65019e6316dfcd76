// The preferences dialog: what OK, Cancel and each page do to the settings, the backup list
// and its buttons, and the command that applies the saved settings to the window.

#include "BackgroundWorkSupport.h"
#include "KeyvaleBackup.h"
#include "KeyvaleGlobal.h"
#include "MainWindowTestSupport.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "dialogs/KeyvalePreferencesForm.h"
#include "fzrtFileUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <set>

namespace {

// The column numbers whose boxes are checked.
std::set<int> CheckedColumns(QDialog& dialog)
{
    std::set<int> numbers;
    // Tries every number from 0 through 35 and skips any name the dialog has no box for. A gap in
    // the numbering adds nothing, and an empty set means no column box is checked.
    for (int number = 0; number <= 35; ++number) {
        auto* box =
            dialog.findChild<QCheckBox*>(QStringLiteral("chkDisplay") + QString::number(number));
        if (box != nullptr && box->isChecked())
            numbers.insert(number);
    }
    return numbers;
}

// Checks exactly the boxes whose numbers are in the set and clears every other existing box from 0
// to 35. An empty set clears them all, which is how a test leaves no column chosen.
void CheckOnly(QDialog& dialog, const std::set<int>& numbers)
{
    for (int number = 0; number <= 35; ++number) {
        if (auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("chkDisplay") +
                                                     QString::number(number)))
            box->setChecked(numbers.count(number) > 0);
    }
}

// Chooses a view mode the way the user does.
void ChooseViewMode(QDialog& dialog, int index)
{
    // setCurrentIndex alone does not emit activated, the signal a user's pick raises in Qt. So
    // activated is emitted by hand after it, so that whatever reacts to a real choice runs.
    auto* combo = Child<QComboBox>(dialog, "cboViewMode");
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
}

void PressOk(QDialog& dialog)
{
    // Clicks the OK button itself so the dialog's own checks run; with no column chosen the dialog
    // stays open instead of closing.
    Child<QPushButton>(dialog, "btnOk")->click();
}

// The General page's boxes and the settings they edit.
struct TBoxSetting
{
    const char* Box;
    // A pointer to a bool member, applied to any settings object as s.*Setting, so one table can
    // set, flip and read each box's setting.
    bool TKeyValeAppSettings::*Setting;
};
// Eleven General-page boxes, each tied to the bool it edits; the tests loop over this table rather
// than naming each box.
const TBoxSetting kGeneralBoxes[] = {
    {"chkHideUsernames", &TKeyValeAppSettings::HideUsernames},
    {"chkHidePasswords", &TKeyValeAppSettings::HidePasswords},
    {"chkShowNotesPanel", &TKeyValeAppSettings::ShowNotesPnl},
    {"chkHideNotes", &TKeyValeAppSettings::HideNotes},
    {"chkAutoOpen", &TKeyValeAppSettings::AutoOpenAtStart},
    {"chkWarnNoGroup", &TKeyValeAppSettings::WarnNoGroup},
    {"chkVerifyEmail", &TKeyValeAppSettings::VerifyEmail},
    {"chkDeleteToBin", &TKeyValeAppSettings::DeleteToBin},
    {"chkClearCBonExit", &TKeyValeAppSettings::ClearCBonExit},
    {"chkShowGroupCounts", &TKeyValeAppSettings::ShowGroupCounts},
    {"chkAutoFavIcons", &TKeyValeAppSettings::AutoRetrieveFavIcons},
};

} // namespace

// Fixture over the main window that gives each test its own settings file. It also records in
// opened every address the program asks the desktop to open, instead of opening it.
class PreferencesTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // A settings file of the test's own: the data folder's is shared by every test.
        LoadKeyValeAppSettings(MakeTestFolder(QStringLiteral("settings")) +
                               QStringLiteral("/KVSettings.dat"));
        // The opener reports success, so the code under test carries on as if the folder or page
        // had opened.
        TzrtFiles::SetUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    void TearDown() override
    {
        // The opener is cleared first, then the window fixture's teardown runs, and only after
        // that are this test's settings freed.
        TzrtFiles::SetUrlOpener({});
        MainWindowFixture::TearDown();
        FreeKeyValeAppSettings(); // the settings of this test go with it
    }

    TKeyValeAppSettings& Settings() { return EnsureKeyValeAppSettings(); }

    // Shows the dialog over the window for its vault; true when it closed with OK.
    bool Show(int page)
    {
        // saved stays false unless the callback runs with true. The tests read it as soon as the
        // call returns, so they rely on the callback having run by then.
        bool saved = false;
        ShowKeyvalePreferencesDialog(window.get(), KeyvalePreferencesVaultOf(*window), page,
                                     window.get(), [&saved](bool ok) { saved = ok; });
        return saved;
    }

    // Shows the dialog and hands it to the script; true when it closed with OK.
    bool Run(const std::function<void(QDialog&)>& script, int page = 0)
    {
        // The script is queued with the scripted user before the dialog is shown and runs while it
        // is open. A script that never presses OK gets false, as the tests that only inspect the
        // dialog expect.
        user.RunDialog([&](QDialog& dialog) { script(dialog); });
        return Show(page);
    }

    // Every address handed to the opener, in order; tests check its size to see that one button
    // press opened exactly one location.
    QList<QUrl> opened;
};

TEST_F(PreferencesTest, OkWithoutChangesLeavesTheSettingsFileByteForByte)
{
    // For each case the settings are saved, the dialog is opened and OK pressed with nothing
    // touched, and the settings are saved again. Both files must match byte for byte. So the
    // dialog may not normalise odd stored values such as unknown column numbers, an empty column
    // string or extra custom labels.
    struct Case
    {
        const char* Name;
        std::function<void(TKeyValeAppSettings&)> Setup;
    };
    const Case cases[] = {
        {"defaults", [](TKeyValeAppSettings&) {}},
        {"grid, default columns",
         [](TKeyValeAppSettings& s) {
             s.ViewMode = TKeyvaleViewMode::Grid;
             s.ColumnDisplay.clear();
         }},
        {"grid, the title only",
         [](TKeyValeAppSettings& s) {
             s.ViewMode = TKeyvaleViewMode::Grid;
             s.ColumnDisplay = QStringLiteral("0");
         }},
        {"grid, an order of the user's own",
         [](TKeyValeAppSettings& s) {
             s.ViewMode = TKeyvaleViewMode::Grid;
             s.ColumnDisplay = QStringLiteral("30|0|2");
         }},
        {"grid, entries that are no column",
         [](TKeyValeAppSettings& s) {
             s.ViewMode = TKeyvaleViewMode::Grid;
             s.ColumnDisplay = QStringLiteral("0|abc||2|99|-1");
         }},
        {"list",
         [](TKeyValeAppSettings& s) {
             s.ViewMode = TKeyvaleViewMode::List;
             s.ColumnDisplay = QStringLiteral("1|2");
         }},
        {"unset",
         [](TKeyValeAppSettings& s) {
             s.ViewMode = TKeyvaleViewMode::Unset;
             s.ColumnDisplay = QStringLiteral("5");
         }},
        {"more than twenty custom labels",
         [](TKeyValeAppSettings& s) {
             // Two labels are appended to the defaults; the case passes only if OK keeps the extra
             // labels rather than trimming the list.
             s.CustomFields << QStringLiteral("Extra 1") << QStringLiteral("Extra 2");
         }},
        {"every box the other way",
         [](TKeyValeAppSettings& s) {
             // Flips each General box's setting through its member pointer, so OK must write every
             // non-default value back unchanged.
             for (const TBoxSetting& box : kGeneralBoxes)
                 s.*box.Setting = !(s.*box.Setting);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from a fresh default object assigned into the shared settings, so one
        // case's changes do not leak into the next.
        const TKeyValeAppSettings defaults;
        Settings() = defaults;
        c.Setup(Settings());
        // Saving before reading gives a file written by the same saver as the one after OK, so
        // only the dialog's edits could make them differ.
        SaveKeyValeAppSettings();
        const QByteArray before = ReadWholeFile(Settings().SettingsFile());
        EXPECT_TRUE(Run([](QDialog& dialog) { PressOk(dialog); }));
        SaveKeyValeAppSettings();
        EXPECT_EQ(ReadWholeFile(Settings().SettingsFile()), before);
    }
}

TEST_F(PreferencesTest, TheColumnBoxesShowTheStoredChoice)
{
    // Title, UserID, Password, Password Strength, Category, Website, Company.
    const std::set<int> defaults = {0, 2, 3, 4, 5, 6, 1};
    struct Case
    {
        TKeyvaleViewMode Mode;
        const char* Stored;
        std::set<int> Shown;
        int ComboIndex;
        bool PageEnabled;
    };
    // Traced: Grid with x|3|99|7 shows {3, 7}, since x is no number and 99 has no box. An empty
    // string, a lone 0 or a string with no valid column all show the seven defaults, while 0|1
    // shows just {0, 1}. List and Unset show the defaults with the Table display page disabled,
    // and Unset selects no combo entry (-1).
    const Case cases[] = {
        {TKeyvaleViewMode::Grid, "", defaults, 0, true},
        {TKeyvaleViewMode::Grid, "0", defaults, 0, true},
        {TKeyvaleViewMode::Grid, "0|1", {0, 1}, 0, true},
        {TKeyvaleViewMode::Grid, "30|0", {0, 30}, 0, true},
        {TKeyvaleViewMode::Grid, "x|3|99|7", {3, 7}, 0, true},
        {TKeyvaleViewMode::Grid, "abc", defaults, 0, true},
        {TKeyvaleViewMode::List, "1|2", defaults, 1, false},
        {TKeyvaleViewMode::Unset, "1|2", defaults, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored);
        Settings().ViewMode = c.Mode;
        Settings().ColumnDisplay = QString::fromUtf8(c.Stored);
        // EXPECT_FALSE because the script only reads the dialog and never presses OK.
        EXPECT_FALSE(Run([&](QDialog& dialog) {
            EXPECT_EQ(CheckedColumns(dialog), c.Shown);
            EXPECT_EQ(Child<QComboBox>(dialog, "cboViewMode")->currentIndex(), c.ComboIndex);
            EXPECT_EQ(Child<QWidget>(dialog, "layDisplay")->isEnabled(), c.PageEnabled);
        }));
    }
}

TEST_F(PreferencesTest, EachPagesSettingsRoundTrip)
{
    // Each round sets every General box, a column choice and custom label 4 to one value, presses
    // OK and checks the saved settings. It then reopens the dialog to see them shown again.
    // Running once with true and once with false makes each box really change.
    Settings().ViewMode = TKeyvaleViewMode::Grid;
    for (const bool value : {true, false}) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(Run([&](QDialog& dialog) {
            for (const TBoxSetting& box : kGeneralBoxes)
                Child<QCheckBox>(dialog, box.Box)->setChecked(value);
            // The chosen columns are saved in ascending order joined by bars: {1, 7, 30} becomes
            // 1|7|30 and {0, 34} becomes 0|34.
            CheckOnly(dialog, (value ? std::set<int>{1, 7, 30} : std::set<int>{0, 34}));
            Child<QLineEdit>(dialog, "txtCustom4")
                ->setText(value ? QStringLiteral("Pager") : QStringLiteral("Fax"));
            PressOk(dialog);
        }));
        for (const TBoxSetting& box : kGeneralBoxes)
            EXPECT_EQ(Settings().*box.Setting, value) << box.Box;
        EXPECT_EQ(Settings().ColumnDisplay,
                  value ? QStringLiteral("1|7|30") : QStringLiteral("0|34"));
        // After OK the label list holds exactly twenty entries, and the field txtCustom4 maps to
        // index 4.
        ASSERT_EQ(Settings().CustomFields.size(), 20);
        EXPECT_EQ(Settings().CustomFields.at(4),
                  value ? QStringLiteral("Pager") : QStringLiteral("Fax"));

        // Shown again as saved.
        EXPECT_FALSE(Run([&](QDialog& dialog) {
            for (const TBoxSetting& box : kGeneralBoxes)
                EXPECT_EQ(Child<QCheckBox>(dialog, box.Box)->isChecked(), value) << box.Box;
            EXPECT_EQ(CheckedColumns(dialog),
                      (value ? std::set<int>{1, 7, 30} : std::set<int>{0, 34}));
            EXPECT_EQ(Child<QLineEdit>(dialog, "txtCustom4")->text(),
                      value ? QStringLiteral("Pager") : QStringLiteral("Fax"));
        }));
    }

    // The view mode: List keeps the column choice; Unset is stored as 0.
    for (const int index : {1, 0}) {
        EXPECT_TRUE(Run([&](QDialog& dialog) {
            ChooseViewMode(dialog, index);
            PressOk(dialog);
        }));
        EXPECT_EQ(Settings().ViewMode, static_cast<TKeyvaleViewMode>(index + 1));
        EXPECT_EQ(Settings().ColumnDisplay, QStringLiteral("0|34"));
    }
}

TEST_F(PreferencesTest, LeavingGridAndComingBackRestoresTheColumnChoice)
{
    // Choosing List shows the seven default columns and disables the page. The Grid choice made in
    // the dialog, 0|2 plus the newly checked 7, is held and returns when Grid is chosen again, so
    // OK saves 0|2|7.
    Settings().ViewMode = TKeyvaleViewMode::Grid;
    Settings().ColumnDisplay = QStringLiteral("0|2");
    EXPECT_TRUE(Run([](QDialog& dialog) {
        Child<QCheckBox>(dialog, "chkDisplay7")->setChecked(true);
        ChooseViewMode(dialog, 1);
        EXPECT_EQ(CheckedColumns(dialog), (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
        EXPECT_FALSE(Child<QWidget>(dialog, "layDisplay")->isEnabled());
        ChooseViewMode(dialog, 0);
        EXPECT_EQ(CheckedColumns(dialog), (std::set<int>{0, 2, 7}));
        PressOk(dialog);
    }));
    EXPECT_EQ(Settings().ColumnDisplay, QStringLiteral("0|2|7"));
}

TEST_F(PreferencesTest, OkWithNoColumnShowsTheTableDisplayPageAndSavesNothing)
{
    // With no column checked, OK does not close the dialog: it switches to the Table display page
    // and shows a warning. The dialog then closes without OK, so neither the column change nor the
    // HideNotes change is saved.
    Settings().ViewMode = TKeyvaleViewMode::Grid;
    Settings().ColumnDisplay = QStringLiteral("0|2");
    Settings().HideNotes = false;
    user.RunDialog([&](QDialog& dialog) {
        Child<QCheckBox>(dialog, "chkHideNotes")->setChecked(true);
        CheckOnly(dialog, {});
        PressOk(dialog);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(Child<QStackedWidget>(dialog, "layPages")->currentWidget(),
                  Child<QWidget>(dialog, "layDisplay"));
    });
    // Queued after the script: the message the dialog must show when OK finds no column, answered
    // with OK.
    user.AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("Please include at least one column to display."));
    EXPECT_FALSE(Show(0));
    EXPECT_EQ(Settings().ColumnDisplay, QStringLiteral("0|2"));
    EXPECT_FALSE(Settings().HideNotes);
    EXPECT_TRUE(user.Done());
}

TEST_F(PreferencesTest, WithoutAVaultTheBackupPageListsNothingAndOpensTheBaseFolder)
{
    // With no vault and no backup folder set, the page shows the default base folder and disables
    // Backup Now and the list. The open button asks for that base folder; cleanPath on both sides
    // ignores a trailing slash or doubled separator.
    Settings().BackupFolder.clear();
    EXPECT_FALSE(Run(
        [&](QDialog& dialog) {
            EXPECT_TRUE(Child<QPushButton>(dialog, "btnBackupNow")->isVisible());
            EXPECT_FALSE(Child<QPushButton>(dialog, "btnBackupNow")->isEnabled());
            EXPECT_FALSE(Child<QTreeWidget>(dialog, "lvBackups")->isEnabled());
            EXPECT_EQ(Child<QTreeWidget>(dialog, "lvBackups")->topLevelItemCount(), 0);
            EXPECT_EQ(Child<QLabel>(dialog, "lblBackupFolder")->text(),
                      DatabaseDefaultBackupFolder());
            Child<QPushButton>(dialog, "btnOpenBackupFolder")->click();
        },
        TfrmKeyvalePreferences::PageBackup));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QDir::cleanPath(opened[0].toLocalFile()),
              QDir::cleanPath(DatabaseDefaultBackupFolder()));
}

TEST_F(PreferencesTest, TheBackupPageListsTheVaultsBackupsAndBacksUpWithoutPurging)
{
    // Of the two files placed in the vault's backup folder, only the one named like a backup is
    // listed. Its file name is in column 1 and its full path under UserRole. Backup Now disables
    // the dialog until the copy ends, adds a second row and leaves the old file in place.
    UnlockSampleVault();
    const QString folder = window->VaultBackupFolder();
    const QString old = folder + QStringLiteral("Vault_2020-01-01_10-00-00.kvd");
    WriteWholeFile(old, "an old backup");
    WriteWholeFile(folder + QStringLiteral("readme.txt"), "not a backup");

    QString made;
    EXPECT_FALSE(Run(
        [&](QDialog& dialog) {
            auto* list = Child<QTreeWidget>(dialog, "lvBackups");
            ASSERT_EQ(list->topLevelItemCount(), 1);
            EXPECT_EQ(list->topLevelItem(0)->text(1), QFileInfo(old).fileName());
            EXPECT_EQ(list->topLevelItem(0)->data(1, Qt::UserRole).toString(), old);
            EXPECT_FALSE(list->topLevelItem(0)->text(0).isEmpty());
            Child<QPushButton>(dialog, "btnBackupNow")->click();
            EXPECT_FALSE(dialog.isEnabled()) << "the copy runs: the dialog waits for it";
            // Drives the background copy to its end, after which the dialog is enabled again and
            // the list holds the new backup.
            FinishWork();
            EXPECT_TRUE(dialog.isEnabled());
            ASSERT_EQ(list->topLevelItemCount(), 2);
            // The new backup is the second row, after the old one; its path is kept for the checks
            // after the dialog closes.
            made = list->topLevelItem(1)->data(1, Qt::UserRole).toString();
            Child<QPushButton>(dialog, "btnOpenBackupFolder")->click();
        },
        TfrmKeyvalePreferences::PageBackup));
    // The copy carries a backup name for the sample vault and still opens with the vault's
    // password.
    EXPECT_TRUE(KeyvaleIsBackupFileNameOf(made, sampleVault));
    EXPECT_TRUE(DatabaseCheckPassword(made, UsableVaultPassword()));
    EXPECT_TRUE(QFileInfo::exists(old)) << "Backup Now deletes nothing";
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(QDir::cleanPath(opened[0].toLocalFile()), QDir::cleanPath(folder));
}

// While the program's own copy (or other work off the UI thread) has the vault, Backup Now waits
// for it instead of failing, and then backs up.
TEST_F(PreferencesTest, BackupNowWaitsForWorkOffTheUiThread)
{
    UnlockSampleVault();
    EXPECT_FALSE(Run(
        [&](QDialog& dialog) {
            auto* list = Child<QTreeWidget>(dialog, "lvBackups");
            const int before = list->topLevelItemCount();
            // Holds the session's background work so the click finds the vault busy; until LetGo
            // the dialog stays disabled and the list keeps its row count.
            THeldBackgroundWork held(window->Session());
            Child<QPushButton>(dialog, "btnBackupNow")->click();
            QCoreApplication::processEvents();
            EXPECT_FALSE(dialog.isEnabled()) << "the dialog waits for the copy";
            EXPECT_EQ(list->topLevelItemCount(), before);
            held.LetGo();
            // Work and events are pumped in turn until the waiting backup has run; only then is
            // the dialog expected enabled and the list one row longer.
            FinishWork();
            QCoreApplication::processEvents();
            FinishWork();
            EXPECT_TRUE(dialog.isEnabled());
            ASSERT_EQ(list->topLevelItemCount(), before + 1);
            const QString made = list->topLevelItem(before)->data(1, Qt::UserRole).toString();
            EXPECT_TRUE(DatabaseCheckPassword(made, UsableVaultPassword()));
        },
        TfrmKeyvalePreferences::PageBackup));
    EXPECT_TRUE(user.Done()) << "no failure was told";
}

TEST_F(PreferencesTest, ANewBackupLocationTakesEffectAtOnceAndCancelPutsTheOldOneBack)
{
    // A new location is stored as soon as it is chosen, before OK. Cancel puts the earlier folder
    // back (here empty), OK keeps the new one, and answering No to the warning leaves the folder
    // unchanged.
    UnlockSampleVault();
    const QString chosen = MakeTestFolder(QStringLiteral("elsewhere"));
    Settings().BackupFolder.clear();
    const auto changeLocation = [&](QDialog& dialog) {
        Child<QPushButton>(dialog, "btnChangeLocation")->click();
        // The label shows the chosen folder with a trailing slash, while the setting holds it
        // without one.
        EXPECT_EQ(Child<QLabel>(dialog, "lblBackupFolder")->text(), chosen + QLatin1Char('/'));
        EXPECT_EQ(Settings().BackupFolder, chosen);
        // The list now shows the vault's folder under the new base, still empty.
        EXPECT_EQ(Child<QTreeWidget>(dialog, "lvBackups")->topLevelItemCount(), 0);
    };
    const QString question =
        QStringLiteral("Changing the backup folder location will leave the previous backups in "
                       "their current location. Do you wish to continue?");

    const int backup = TfrmKeyvalePreferences::PageBackup;
    // Nothing in this script presses OK, so the dialog closes as cancelled after the location
    // change.
    user.RunDialog(changeLocation); // then cancelled
    user.AnswerMessage(TModalResult::mrYes, question).AnswerFolder(chosen);
    EXPECT_FALSE(Show(backup));
    EXPECT_TRUE(Settings().BackupFolder.isEmpty());

    user.RunDialog([&](QDialog& dialog) {
        changeLocation(dialog);
        PressOk(dialog);
    });
    user.AnswerMessage(TModalResult::mrYes, question).AnswerFolder(chosen);
    EXPECT_TRUE(Show(backup));
    EXPECT_EQ(Settings().BackupFolder, chosen);
    // After OK the window's vault backup folder lies under the new base.
    EXPECT_TRUE(window->VaultBackupFolder().startsWith(chosen));

    user.RunDialog([&](QDialog& dialog) {
        Child<QPushButton>(dialog, "btnChangeLocation")->click();
        PressOk(dialog);
    });
    // After No no folder is asked for, so nothing is queued after this answer.
    user.AnswerMessage(TModalResult::mrNo, question);
    EXPECT_TRUE(Show(backup));
    EXPECT_EQ(Settings().BackupFolder, chosen);
    EXPECT_TRUE(user.Done());
}

TEST_F(PreferencesTest, TheCommandKeepsTheSelectedAccountsWhenTheViewModeStays)
{
    // Changing only a General box keeps the selected grid rows across the command, and the
    // dialog's close starts the backup timer. Changing the view mode then rebuilds the account
    // list with a single column.
    Settings().ViewMode = TKeyvaleViewMode::Grid;
    UnlockSampleVault();
    SelectTreeItem(-1);
    ASSERT_GE(Accounts().rowCount(), 3);
    QItemSelectionModel* selection = gridAccounts->selectionModel();
    const auto select = [&](int row) {
        selection->select(Accounts().index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    select(1);
    select(2);
    const QStringList chosen = {Accounts().AccountAt(1)->Title, Accounts().AccountAt(2)->Title};

    user.RunDialog([](QDialog& dialog) {
        Child<QCheckBox>(dialog, "chkHideUsernames")->toggle();
        PressOk(dialog);
    });
    MenuDoOptionsDialog(*window);
    QStringList selected;
    for (const QModelIndex& row : gridAccounts->selectionModel()->selectedRows())
        selected << Accounts().AccountAt(row.row())->Title;
    // Both lists are sorted because selectedRows is compared as a set of titles, not in any order.
    selected.sort();
    QStringList expected = chosen;
    expected.sort();
    EXPECT_EQ(selected, expected);
    EXPECT_TRUE(timerBackup->isActive()) << "the dialog's close arms the backup";

    // A new view mode is applied: the list shows the title column only.
    user.RunDialog([](QDialog& dialog) {
        ChooseViewMode(dialog, 1);
        PressOk(dialog);
    });
    MenuDoOptionsDialog(*window);
    EXPECT_EQ(Settings().ViewMode, TKeyvaleViewMode::List);
    EXPECT_EQ(Accounts().columnCount(), 1);
    EXPECT_TRUE(user.Done());
}

// Without a vault the list panel is not on the screen and has no width of the user's: OK on
// unchanged preferences keeps the settings file as a run without them leaves it.
TEST(PreferencesWithoutAVault, OkWithoutChangesLeavesTheSettingsFileByteForByte)
{
    TScriptedUiServices user;
    const QString file = GetKeyvaleDataFolder() + QStringLiteral("KVSettings.dat");
    // The program's files in the data folder are every test's: they are put back afterwards.
    struct TKeptFile
    {
        QString Path;
        bool Existed;
        QByteArray Content;
    };
    // Each program file is recorded with whether it existed and its bytes, so the guard can write
    // it back or delete it.
    std::vector<TKeptFile> kept;
    for (const char* name : {"KVSettings.dat", "KVRecent.dat", "KVForms.ini"}) {
        const QString path = GetKeyvaleDataFolder() + QString::fromLatin1(name);
        const bool existed = QFileInfo::exists(path);
        kept.push_back({path, existed, existed ? ReadWholeFile(path) : QByteArray()});
    }
    // Runs on every exit from the test: it frees the settings first, then restores or removes each
    // kept file.
    const auto restore = qScopeGuard([&kept] {
        FreeKeyValeAppSettings();
        for (const TKeptFile& k : kept) {
            if (k.Existed)
                WriteWholeFile(k.Path, k.Content);
            else
                QFile::remove(k.Path);
        }
    });
    // One run of the program to the start screen and out, with or without the preferences.
    const auto run = [&](bool preferences) {
        // Freeing the settings first makes each run load them from the file, as a fresh start of
        // the program would.
        FreeKeyValeAppSettings();
        TfrmKeyvaleMain window;
        window.SetCommandLineArguments({});
        window.show();
        window.FormActivate();
        // An ASSERT inside the lambda only returns from the lambda; the failure is still recorded
        // for the test.
        ASSERT_EQ(window.DisplayMode(), TKeyvaleDisplayMode::None);
        if (preferences) {
            user.RunDialog([](QDialog& dialog) { PressOk(dialog); });
            MenuDoOptionsDialog(window);
        }
        window.close();
    };
    struct Case
    {
        const char* Name;
        TKeyvaleViewMode Mode;
        QString Widths;
    };
    const Case cases[] = {
        {"list", TKeyvaleViewMode::List, QStringLiteral("127")},
        {"grid", TKeyvaleViewMode::Grid, QStringLiteral("127|90|200")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TKeyValeAppSettings earlier;
        earlier.ViewMode = c.Mode;
        earlier.ColumnWidths = c.Widths;
        // AutoOpenAtStart off keeps the run at the start screen, which run asserts.
        earlier.AutoOpenAtStart = false;
        WriteWholeFile(file, earlier.SaveToStream());
        run(false);
        // The baseline is what a run without the preferences left. For List that run must leave
        // the file exactly as written, while for Grid the baseline is whatever that run saved.
        const QByteArray before = ReadWholeFile(file);
        if (c.Mode == TKeyvaleViewMode::List) {
            EXPECT_EQ(before, earlier.SaveToStream());
        }
        run(true);
        // The run that presses OK on unchanged preferences must leave the same bytes as the run
        // without them.
        EXPECT_EQ(ReadWholeFile(file), before);
    }
    EXPECT_TRUE(user.Done());
}
