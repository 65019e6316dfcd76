// The export and share dialogs: how they are prepared, their checks of the destination and the
// password, the save chooser, and what they hand back.

#include "ScriptedUiServices.h"
#include "TestSupport.h"
#include "dialogs/KeyvaleExportForm.h"
#include "dialogs/KeyvaleExportSharedForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// What the dialog shows of its scope options.
struct TScopeState
{
    // The object name of the checked scope radio among rbAll, rbGroup and rbSelected. It stays
    // empty when none of the three is checked.
    QString Checked;
    bool GroupEnabled;
    bool SelectedEnabled;
    bool operator==(const TScopeState&) const = default;
};

// gtest calls this to print a TScopeState when an EXPECT_EQ fails. It prints the checked name,
// then "group" and "selected", or "-" for each one that is disabled. For example, the state
// {rbAll, true, false} prints as "rbAll group -".
void PrintTo(const TScopeState& s, std::ostream* out)
{
    *out << s.Checked.toStdString() << (s.GroupEnabled ? " group" : " -")
         << (s.SelectedEnabled ? " selected" : " -");
}

// Reads only what is shown: which radio is checked and whether the group and selection options can
// be chosen. If more than one radio reported checked, the last one in the list would win.
TScopeState ScopeState(QDialog& dialog)
{
    TScopeState state;
    for (const char* name : {"rbAll", "rbGroup", "rbSelected"}) {
        if (Child<QRadioButton>(dialog, name)->isChecked())
            state.Checked = QLatin1String(name);
    }
    state.GroupEnabled = Child<QRadioButton>(dialog, "rbGroup")->isEnabled();
    state.SelectedEnabled = Child<QRadioButton>(dialog, "rbSelected")->isEnabled();
    return state;
}

// Each test gets a new destination folder from MakeTestFolder and a TScriptedUiServices user. Each
// RunDialog call queues a script that runs against a dialog once it is shown. AnswerSaveFile and
// AnswerMessage queue the replies that the save chooser and message boxes give. Tests that queue
// work end with EXPECT_TRUE(user.Done()).
class ExportDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { folder = MakeTestFolder(QStringLiteral("dest")); }

    // Builds a path inside the test folder, e.g. In("out.csv") gives folder + "/out.csv". Tests
    // compare returned paths against it.
    QString In(const char* name) const { return folder + QLatin1Char('/') + QLatin1String(name); }

    TScriptedUiServices user;
    QString folder;
};

} // namespace

// Each of the five cases runs against both the export dialog and the share dialog, ten dialogs in
// all. The script only reads the scope state and clicks nothing. So every call is expected to
// return false and to hand back mode and file exactly as they were passed.
TEST_F(ExportDialogTest, ScopeFollowsTheRequestAndWhatCanBeExported)
{
    struct Case
    {
        const char* name;
        TjxmExportMode mode;
        bool hasCategory;
        bool hasSelection;
        TScopeState expected;
    };
    // The case "selection without selected rows" shows that a requested selection falls back to
    // rbAll when nothing is selected, and that the selection option is disabled. With no
    // categories, the group option is disabled as well.
    const Case cases[] = {
        {"all", TjxmExportMode::jxmemAll, true, true, {QStringLiteral("rbAll"), true, true}},
        {"category",
         TjxmExportMode::jxmemGroup,
         true,
         false,
         {QStringLiteral("rbGroup"), true, false}},
        {"selection",
         TjxmExportMode::jxmemSelected,
         true,
         true,
         {QStringLiteral("rbSelected"), true, true}},
        {"selection without selected rows",
         TjxmExportMode::jxmemSelected,
         true,
         false,
         {QStringLiteral("rbAll"), true, false}},
        {"no categories",
         TjxmExportMode::jxmemAll,
         false,
         false,
         {QStringLiteral("rbAll"), false, false}},
    };
    for (const Case& c : cases) {
        for (const bool shared : {false, true}) {
            TScopeState seen;
            // The script copies the state out through the captured reference, because the dialog
            // no longer exists when the comparison runs.
            user.RunDialog([&seen](QDialog& dialog) { seen = ScopeState(dialog); });
            TjxmExportMode mode = c.mode;
            QString file = In("out.csv");
            QString password;
            bool email = false;
            bool subcategories = false;
            if (shared) {
                EXPECT_FALSE(ShowExportSharedDialog(nullptr, mode, file, c.hasCategory,
                                                    c.hasSelection, password, email, subcategories,
                                                    QString()));
            } else {
                // Only the export dialog takes a format. It is set to CSV here so that the file
                // name out.csv already matches it.
                TjxmExportFormat format = TjxmExportFormat::efCSV;
                EXPECT_FALSE(ShowExportDialog(nullptr, mode, format, file, c.hasCategory,
                                              c.hasSelection, password));
            }
            EXPECT_EQ(seen, c.expected) << c.name << (shared ? " (share)" : " (export)");
            // Checked even in the fallback case: the dialog shows rbAll there, but a cancelled
            // dialog must still hand back the requested selection mode.
            EXPECT_EQ(mode, c.mode) << "a cancelled dialog changes nothing";
            EXPECT_EQ(file, In("out.csv"));
        }
    }
    EXPECT_TRUE(user.Done());
}

// The caller asks for text format with a ".kvd" name. The box already shows "Vault.txt", so the
// extension follows the format. Each format radio swaps the extension again: DB gives ".kvs" and
// CSV gives ".csv". Only the shared (DB) format enables the password box, its caption and the
// generate button.
TEST_F(ExportDialogTest, TheSharedFormatTakesAPasswordAndTheFileItsExtension)
{
    user.RunDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Export to File"));
        auto* rbPDF = Child<QRadioButton>(dialog, "rbPDF");
        // The PDF option exists in the form but is hidden in this dialog.
        EXPECT_TRUE(rbPDF->isHidden());
        auto* file = Child<QLineEdit>(dialog, "txtFile");
        auto* password = Child<QLineEdit>(dialog, "txtPassword");
        auto* label = Child<QLabel>(dialog, "lblPassword");
        auto* generate = Child<QPushButton>(dialog, "btnGeneratePW");
        auto* ok = Child<QPushButton>(dialog, "btnOk");
        EXPECT_EQ(ok->text(), QStringLiteral("Export"));
        EXPECT_EQ(label->text(), QStringLiteral("Password (optional)"));
        // Prepared for the text format: its extension already.
        EXPECT_TRUE(file->text().endsWith(QStringLiteral("/Vault.txt")));
        EXPECT_FALSE(password->isEnabled());
        EXPECT_FALSE(generate->isEnabled());
        EXPECT_TRUE(ok->isEnabled());

        Child<QRadioButton>(dialog, "rbDB")->click();
        EXPECT_TRUE(file->text().endsWith(QStringLiteral("/Vault.kvs")));
        EXPECT_TRUE(password->isEnabled());
        EXPECT_TRUE(label->isEnabled());
        EXPECT_TRUE(generate->isEnabled());
        EXPECT_FALSE(ok->isEnabled()) << "a shared file is never written without a password";
        // Sixty characters are typed but only fifty stay, which is the box's maximum length.
        password->setText(QString(60, QLatin1Char('p')));
        EXPECT_EQ(password->text().size(), 50);
        EXPECT_TRUE(ok->isEnabled());

        Child<QRadioButton>(dialog, "rbCSV")->click();
        EXPECT_TRUE(file->text().endsWith(QStringLiteral("/Vault.csv")));
        // Leaving the shared format disables the password box but does not clear it.
        EXPECT_FALSE(password->isEnabled());
        // Back on the shared format, the fifty characters typed earlier are still in the box. That
        // is why OK can be clicked and why they are the password handed back.
        Child<QRadioButton>(dialog, "rbDB")->click();
        ok->click();
    });
    TjxmExportMode mode = TjxmExportMode::jxmemAll;
    TjxmExportFormat format = TjxmExportFormat::efText;
    QString file = In("Vault.kvd");
    // A marker value. The shared format replaces it here, while the next test shows it surviving
    // when the final format is not shared.
    QString password = QStringLiteral("unchanged");
    ASSERT_TRUE(ShowExportDialog(nullptr, mode, format, file, true, false, password));
    EXPECT_EQ(format, TjxmExportFormat::efDB);
    EXPECT_EQ(file, In("Vault.kvs"));
    EXPECT_EQ(password, QString(50, QLatin1Char('p')));
    EXPECT_TRUE(user.Done());
}

// The scope radio changes the returned mode to group, and the last format chosen decides both
// format and extension. Because that format is text, the password argument comes back untouched.
TEST_F(ExportDialogTest, ThePasswordIsHandedBackOnlyForASharedFile)
{
    user.RunDialog([](QDialog& dialog) {
        Child<QRadioButton>(dialog, "rbGroup")->click();
        // setChecked checks the radio without emitting clicked. The following click on rbText then
        // leaves the shared format.
        Child<QRadioButton>(dialog, "rbDB")->setChecked(true);
        Child<QRadioButton>(dialog, "rbText")->click();
        // Away from the shared format no password is asked, and nothing says one is needed.
        EXPECT_EQ(Child<QLabel>(dialog, "lblPassword")->text(),
                  QStringLiteral("Password (optional)"));
        EXPECT_FALSE(Child<QLabel>(dialog, "lblPasswordNeeded")->isVisible());
        EXPECT_FALSE(Child<QLineEdit>(dialog, "txtPassword")->isEnabled());
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    TjxmExportMode mode = TjxmExportMode::jxmemAll;
    TjxmExportFormat format = TjxmExportFormat::efCSV;
    QString file = In("Vault.csv");
    QString password = QStringLiteral("unchanged");
    ASSERT_TRUE(ShowExportDialog(nullptr, mode, format, file, true, true, password));
    EXPECT_EQ(mode, TjxmExportMode::jxmemGroup);
    EXPECT_EQ(format, TjxmExportFormat::efText);
    EXPECT_EQ(file, In("Vault.txt"));
    EXPECT_EQ(password, QStringLiteral("unchanged"));
}

// Checks the destination as it is typed. An empty box only disables OK. A path through a symbolic
// link to the folder is accepted. A bare name, a missing folder, or a regular file used as a
// folder each disable OK and show both the warning text and its image.
TEST_F(ExportDialogTest, TheDestinationFolderMustExist)
{
    const QString linkToFolder = In("link");
    WriteWholeFile(In("plainfile"), "x");
    // The test stops here if the platform refuses to create the symbolic link.
    ASSERT_TRUE(QFile::link(folder, linkToFolder));
    struct Case
    {
        QString text;
        bool ok;
        bool warning;
    };
    const Case cases[] = {
        {QString(), false, false},
        {In("out.csv"), true, false},
        {linkToFolder + QStringLiteral("/out.csv"), true, false},
        {QStringLiteral("out.csv"), false, true}, // no folder part at all
        {In("missing/out.csv"), false, true},
        {In("plainfile/x.csv"), false, true}, // a folder part that is no folder
    };
    for (const bool shared : {false, true}) {
        user.RunDialog([&](QDialog& dialog) {
            auto* file = Child<QLineEdit>(dialog, "txtFile");
            // In the share dialog OK also needs a password. Filling one in first leaves the
            // destination as the only thing that decides whether OK is enabled.
            if (shared)
                Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("pw"));
            EXPECT_EQ(Child<QLabel>(dialog, "lblFolderNotFound")->text(),
                      QStringLiteral("The destination folder does not exist!"));
            for (const Case& c : cases) {
                file->setText(c.text);
                EXPECT_EQ(Child<QPushButton>(dialog, "btnOk")->isEnabled(), c.ok)
                    << c.text.toStdString();
                // Both the label and its icon must show or hide together for each case.
                EXPECT_EQ(!Child<QLabel>(dialog, "lblFolderNotFound")->isHidden(), c.warning)
                    << c.text.toStdString();
                EXPECT_EQ(!Child<QLabel>(dialog, "imgFolderNotFound")->isHidden(), c.warning)
                    << c.text.toStdString();
            }
        });
        TjxmExportMode mode = TjxmExportMode::jxmemAll;
        QString file = In("out.csv");
        QString password;
        if (shared) {
            bool email = false;
            bool subcategories = false;
            // Return values are ignored here: this run only checks what the dialog shows while the
            // path is being edited.
            ShowExportSharedDialog(nullptr, mode, file, true, false, password, email, subcategories,
                                   QString());
        } else {
            TjxmExportFormat format = TjxmExportFormat::efCSV;
            ShowExportDialog(nullptr, mode, format, file, true, false, password);
        }
    }
    EXPECT_TRUE(user.Done());
}

// The save chooser opens in the folder of the path in the box, offering its name. A returned name
// without an extension gets the format's extension, e.g. ".../chosen" becomes ".../chosen.txt". A
// returned name that has one, such as "picked.name", is kept as it is. The filter is written as
// "description|pattern" pairs.
TEST_F(ExportDialogTest, BrowseStartsAtTheBoxAndGivesANameTheFormatsExtension)
{
    // The export dialog, text format.
    user.RunDialog([this](QDialog& dialog) {
        auto* file = Child<QLineEdit>(dialog, "txtFile");
        Child<QPushButton>(dialog, "btnBrowse")->click();
        EXPECT_EQ(file->text(), In("chosen.txt"));
        Child<QPushButton>(dialog, "btnBrowse")->click();
        EXPECT_EQ(file->text(), In("picked.name"));
        Child<QPushButton>(dialog, "btnCancel")->click();
    });
    // Replies are used in order, one for each click on Browse.
    user.AnswerSaveFile(In("chosen"));
    user.AnswerSaveFile(In("picked.name"));
    {
        TjxmExportMode mode = TjxmExportMode::jxmemAll;
        TjxmExportFormat format = TjxmExportFormat::efText;
        QString file = In("Vault.kvd");
        QString password;
        EXPECT_FALSE(ShowExportDialog(nullptr, mode, format, file, true, false, password));
    }
    // FileDialogs records what each save chooser was asked to show. The second request offers
    // "chosen.txt", the name the first click put into the box.
    ASSERT_EQ(user.FileDialogs.size(), 2u);
    EXPECT_EQ(user.FileDialogs[0].InitialDir, folder);
    EXPECT_EQ(user.FileDialogs[0].FileName, QStringLiteral("Vault.txt"));
    EXPECT_EQ(user.FileDialogs[0].DefaultExt, QStringLiteral("txt"));
    EXPECT_EQ(user.FileDialogs[0].Filter,
              QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*"));
    EXPECT_EQ(user.FileDialogs[1].FileName, QStringLiteral("chosen.txt"));

    // The share dialog: ".kvs" for a name without extension; an empty box starts in the
    // documents folder.
    user.FileDialogs.clear();
    user.RunDialog([](QDialog& dialog) {
        Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("pw"));
        Child<QPushButton>(dialog, "btnBrowse")->click();
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    user.AnswerSaveFile(In("chosen"));
    TjxmExportMode mode = TjxmExportMode::jxmemAll;
    // An empty file argument: the chooser then starts in a folder whose path ends in "Documents".
    QString file;
    QString password;
    // Both flags start true, yet both come back false. The dialog returns the state of its check
    // boxes, which the script never ticks, rather than the values passed in.
    bool email = true;
    bool subcategories = true;
    ASSERT_TRUE(ShowExportSharedDialog(nullptr, mode, file, true, false, password, email,
                                       subcategories, QString()));
    EXPECT_EQ(file, In("chosen.kvs"));
    EXPECT_EQ(password, QStringLiteral("pw"));
    EXPECT_FALSE(email);
    EXPECT_FALSE(subcategories);
    ASSERT_EQ(user.FileDialogs.size(), 1u);
    EXPECT_EQ(user.FileDialogs[0].Filter, QStringLiteral("Shared KeyVale Files (*.kvs)|*.kvs"));
    EXPECT_EQ(user.FileDialogs[0].DefaultExt, QStringLiteral("kvs"));
    EXPECT_TRUE(user.FileDialogs[0].InitialDir.endsWith(QStringLiteral("Documents")))
        << user.FileDialogs[0].InitialDir.toStdString();
    EXPECT_TRUE(user.Done());
}

// The share dialog asks for a password without the "(optional)" caption. Its OK stays disabled
// while the box is empty. A disabled OK neither closes the dialog nor accepts it, so the call
// returns false.
TEST_F(ExportDialogTest, ShareDialogShowsItsTextsAndNeedsAPassword)
{
    user.RunDialog([](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create Shared KeyVale File"));
        EXPECT_EQ(Child<QLabel>(dialog, "lblInstruction")->text(),
                  QStringLiteral("Share data between friends and family with complete security. "
                                 "You can also save or e-mail the file directly from KeyVale."));
        EXPECT_EQ(Child<QLabel>(dialog, "lblPassword")->text(), QStringLiteral("Password"));
        EXPECT_EQ(Child<QCheckBox>(dialog, "chkEmail")->text(),
                  QStringLiteral("Send this over e-mail"));
        auto* ok = Child<QPushButton>(dialog, "btnOk");
        EXPECT_EQ(ok->text(), QStringLiteral("Share File"));
        auto* password = Child<QLineEdit>(dialog, "txtPassword");
        EXPECT_FALSE(ok->isEnabled()) << "no shared file in the clear";
        // Seventy characters are typed and cut to fifty, the same limit the export dialog's box
        // has.
        password->setText(QString(70, QLatin1Char('k')));
        EXPECT_EQ(password->text().size(), 50) << "no longer than the login dialog takes";
        EXPECT_TRUE(ok->isEnabled());
        password->clear();
        EXPECT_FALSE(ok->isEnabled());
        ok->click(); // disabled: nothing happens
        EXPECT_TRUE(dialog.isVisible());
    });
    TjxmExportMode mode = TjxmExportMode::jxmemAll;
    QString file = In("share.kvs");
    QString password;
    bool email = false;
    bool subcategories = false;
    EXPECT_FALSE(ShowExportSharedDialog(nullptr, mode, file, true, true, password, email,
                                        subcategories, QStringLiteral("Banking")));
    EXPECT_TRUE(user.Done());
}

// A shared file is never written in the clear. Where the password is required the dialog says
// so, whichever way the shared format was chosen (the accessibility bus's toggle action checks
// the radio without a click), and it hands back the shared format only with a password.
TEST_F(ExportDialogTest, ASharedFileWithoutAPasswordIsRefusedWithItsReasonShown)
{
    // Three ways to reach the shared format. Click emits clicked. Toggle only calls setChecked.
    // ShareDialog has no format choice, so the shared format is given.
    enum class TChoose
    {
        Click,
        Toggle,
        ShareDialog
    };
    const struct
    {
        const char* name;
        TChoose choose;
    } cases[] = {
        {"export, the format clicked", TChoose::Click},
        {"export, the format toggled", TChoose::Toggle},
        {"share", TChoose::ShareDialog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        user.RunDialog([&c](QDialog& dialog) {
            // Uses plain findChild: rbDB is used only in the two export cases, so the share case
            // never touches it.
            auto* rbDB = dialog.findChild<QRadioButton*>(QStringLiteral("rbDB"));
            if (c.choose == TChoose::Click)
                rbDB->click();
            else if (c.choose == TChoose::Toggle)
                rbDB->setChecked(true);
            auto* caption = Child<QLabel>(dialog, "lblPassword");
            auto* needed = Child<QLabel>(dialog, "lblPasswordNeeded");
            auto* password = Child<QLineEdit>(dialog, "txtPassword");
            auto* ok = Child<QPushButton>(dialog, "btnOk");
            EXPECT_EQ(caption->text(), QStringLiteral("Password"));
            EXPECT_TRUE(password->isEnabled());
            EXPECT_TRUE(needed->isVisible());
            EXPECT_EQ(needed->text(), QStringLiteral("A shared file needs a password."));
            EXPECT_FALSE(ok->isEnabled());
            // Clicking a disabled button does nothing, so the dialog is still shown after this
            // line.
            ok->click(); // disabled: the dialog stays
            EXPECT_TRUE(dialog.isVisible());
            password->setText(QStringLiteral("secret"));
            // Typing a password hides the "needed" notice and enables OK in the same step.
            EXPECT_FALSE(needed->isVisible());
            EXPECT_TRUE(ok->isEnabled());
            ok->click();
        });
        TjxmExportMode mode = TjxmExportMode::jxmemAll;
        QString file = In("Vault.csv");
        QString password;
        if (c.choose == TChoose::ShareDialog) {
            bool email = false;
            bool subcategories = false;
            EXPECT_TRUE(ShowExportSharedDialog(nullptr, mode, file, true, true, password, email,
                                               subcategories, QString()));
        } else {
            TjxmExportFormat format = TjxmExportFormat::efCSV;
            EXPECT_TRUE(ShowExportDialog(nullptr, mode, format, file, true, true, password));
            // Choosing the shared format in the export dialog also changes the passed "Vault.csv"
            // to "Vault.kvs".
            EXPECT_EQ(format, TjxmExportFormat::efDB);
            EXPECT_EQ(file, In("Vault.kvs"));
        }
        EXPECT_EQ(password, QStringLiteral("secret"));
    }
    EXPECT_TRUE(user.Done());
}

// The subcategories box can be used only while the category scope is chosen. Switching to the
// selection scope disables it but keeps its tick. The tick is still handed back with the selection
// mode.
TEST_F(ExportDialogTest, IncludeSubcategoriesFollowsTheCategoryOptionAndKeepsItsMark)
{
    user.RunDialog([](QDialog& dialog) {
        auto* subgroups = Child<QCheckBox>(dialog, "chkSubgroups");
        EXPECT_EQ(subgroups->text(), QStringLiteral("Include subcategories"));
        EXPECT_FALSE(subgroups->isEnabled());
        EXPECT_FALSE(subgroups->isChecked());
        Child<QRadioButton>(dialog, "rbGroup")->click();
        EXPECT_TRUE(subgroups->isEnabled());
        subgroups->click();
        Child<QRadioButton>(dialog, "rbSelected")->click();
        EXPECT_FALSE(subgroups->isEnabled());
        EXPECT_TRUE(subgroups->isChecked());
        // Ticking e-mail makes the dialog return email as true.
        Child<QCheckBox>(dialog, "chkEmail")->click();
        Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("secret pw"));
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    TjxmExportMode mode = TjxmExportMode::jxmemAll;
    QString file = In("share.kvs");
    QString password;
    bool email = false;
    bool subcategories = false;
    ASSERT_TRUE(ShowExportSharedDialog(nullptr, mode, file, true, true, password, email,
                                       subcategories, QString()));
    EXPECT_EQ(mode, TjxmExportMode::jxmemSelected);
    EXPECT_EQ(file, In("share.kvs"));
    EXPECT_EQ(password, QStringLiteral("secret pw"));
    EXPECT_TRUE(email);
    EXPECT_TRUE(subcategories);
}

// Each press of the generate button opens a generator dialog whose scripted OK returns its text.
// The first press returns twelve characters, which fill the box. The second returns sixty, more
// than the box's fifty. That result is refused with a message naming both lengths, and the box
// keeps the earlier password rather than a cut-down one.
TEST_F(ExportDialogTest, AGeneratedPasswordFillsTheBoxUnlessItIsTooLong)
{
    // Queues a script for one generator dialog: it enters the given text and clicks OK.
    const auto generated = [this](const QString& password) {
        user.RunDialog([password](QDialog& generator) {
            Child<QLineEdit>(generator, "txtPassword")->setText(password);
            Child<QPushButton>(generator, "btnOk")->click();
        });
    };
    user.RunDialog([](QDialog& dialog) {
        auto* password = Child<QLineEdit>(dialog, "txtPassword");
        auto* generate = Child<QPushButton>(dialog, "btnGeneratePW");
        generate->click();
        EXPECT_EQ(password->text(), QStringLiteral("Gen-Pass-123"));
        generate->click();
        EXPECT_EQ(password->text(), QStringLiteral("Gen-Pass-123")) << "kept, not cut short";
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    // Queued after the share dialog's own script, in the order the dialogs open: share dialog,
    // first generator, second generator, then the message box.
    generated(QStringLiteral("Gen-Pass-123"));
    generated(QString(60, QLatin1Char('g')));
    // The answer for the refusal message, together with the text it is expected to show.
    user.AnswerMessage(TModalResult::mrOk,
                       QStringLiteral("The generated password has 60 characters; this field "
                                      "takes at most 50.\nPlease generate a shorter one."));
    TjxmExportMode mode = TjxmExportMode::jxmemAll;
    QString file = In("share.kvs");
    QString password;
    bool email = false;
    bool subcategories = false;
    ASSERT_TRUE(ShowExportSharedDialog(nullptr, mode, file, true, false, password, email,
                                       subcategories, QString()));
    EXPECT_EQ(password, QStringLiteral("Gen-Pass-123"));
    EXPECT_TRUE(user.Done());
}
