// A dialog closed while a question it asked from one of its handlers is up (a message box, a
// chooser, a dialog it opened): a screen reader presses the dialog's Cancel through the
// accessibility bus, which the modal box does not block, or the dialog's close box or Escape
// reach it. The dialog and its question end together, the handler that waited goes on as for a
// question turned down, and nothing the question would have led to happens.

#include "EditorTestSupport.h"
#include "MainWindowTestSupport.h"
#include "commands/KeyvaleCommandDialogs.h"
#include "commands/KeyvaleCommands.h"
#include "dialogs/KeyvaleEmailSendForm.h"
#include "editor/KeyvaleAccountEditor.h"
#include "support/KeyvaleUiServices.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QRadioButton>
#include <QTest>

namespace {

enum class TDialogEnd
{
    CancelByScreenReader,
    CloseBox,
    Escape
};

const char* EndName(TDialogEnd end)
{
    switch (end) {
    case TDialogEnd::CancelByScreenReader:
        return "Cancel pressed through the accessibility bus";
    case TDialogEnd::CloseBox:
        return "close box";
    case TDialogEnd::Escape:
        break;
    }
    return "Escape";
}

// Presses the button as a screen reader does. The accessible press action clicks the button
// once its pressed look has been shown a moment (a timer of the button's own, which the box's
// event loop runs); the click is what reaches the dialog under the modal box, and it comes here
// at once.
void PressByScreenReader(QAbstractButton& button)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(accessible, nullptr);
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    button.click();
}

void EndDialog(QDialog& dialog, TDialogEnd end)
{
    switch (end) {
    case TDialogEnd::CancelByScreenReader:
        PressByScreenReader(*Child<QPushButton>(dialog, "btnCancel"));
        break;
    case TDialogEnd::CloseBox:
        dialog.close();
        break;
    case TDialogEnd::Escape:
        QTest::keyClick(&dialog, Qt::Key_Escape);
        break;
    }
}

const QString kMemorised = QStringLiteral(
    "You should make absolutely sure you have memorized or written down your Password.\n\nHave "
    "you memorized your login information?");

} // namespace

class QuestionUnderDialogTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        vault = MakeVault();
        OpenVault(vault);
        window->show();
        folder = QFileInfo(vault).absolutePath();
    }

    QString vault;
    QString folder;
};

// Each dialog that asks from a handler: how the user opens it, what makes it ask (with the
// question scripted to be answered the way that goes on), and what must be as before.
struct TQuestionCase
{
    const char* Name;
    std::function<void()> Open;
    // Fills the dialog and presses the button that asks; the question's step is queued by
    // Script first.
    std::function<void(QDialog&)> Ask;
    std::function<void()> Script;
    std::function<void()> Unchanged;
};

TEST_F(QuestionUnderDialogTest, TheDialogAndItsQuestionEndTogether)
{
    const QString oldPassword = UsableVaultPassword();
    const QString backupFolder = EnsureKeyValeAppSettings().BackupFolder;
    const QString listFile = folder + QStringLiteral("/Passwords.txt");
    const QString csvFile = folder + QStringLiteral("/Chosen.csv");
    const auto run = [this](TKeyvaleCommand command) {
        return [this, command] { window->RunCommand(command); };
    };
    const auto dialogStep = [this] { user.RunDialog({}); };

    const std::vector<TQuestionCase> cases = {
        {"change of login, the memorised-password question", run(TKeyvaleCommand::ChangeLogin),
         [&oldPassword](QDialog& dialog) {
             Child<QLineEdit>(dialog, "txtPassword2")->setText(oldPassword);
             Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("Chosen-9"));
             Child<QLineEdit>(dialog, "txtPassword3")->setText(QStringLiteral("Chosen-9"));
             Child<QPushButton>(dialog, "btnOk")->click();
         },
         [this] { user.AnswerMessage(TModalResult::mrYes, kMemorised); },
         [&oldPassword, this] {
             FinishWork();
             EXPECT_EQ(window->LastPassword(), oldPassword);
             EXPECT_TRUE(DatabaseCheckPassword(vault, oldPassword));
         }},
        {"change of login, its password generator", run(TKeyvaleCommand::ChangeLogin),
         [](QDialog& dialog) { Child<QPushButton>(dialog, "btnGeneratePW")->click(); }, dialogStep,
         [&oldPassword, this] { EXPECT_EQ(window->LastPassword(), oldPassword); }},
        {"preferences, the change of the backup folder", run(TKeyvaleCommand::Preferences),
         [](QDialog& dialog) { Child<QPushButton>(dialog, "btnChangeLocation")->click(); },
         [this] { user.AnswerMessage(TModalResult::mrYes); },
         [&backupFolder] { EXPECT_EQ(EnsureKeyValeAppSettings().BackupFolder, backupFolder); }},
        {"import wizard, a missing file", run(TKeyvaleCommand::ImportCSV),
         [this](QDialog& dialog) {
             Child<QRadioButton>(dialog, "rbFile")->setChecked(true);
             Child<QLineEdit>(dialog, "txtFile")->setText(folder + QStringLiteral("/none.csv"));
             Child<QPushButton>(dialog, "btnNext")->click();
         },
         [this] { user.AnswerMessage(TModalResult::mrOk); }, nullptr},
        {"import wizard, the file chooser", run(TKeyvaleCommand::ImportCSV),
         [](QDialog& dialog) { Child<QPushButton>(dialog, "btnBrowseFile")->click(); },
         [&csvFile, this] { user.AnswerOpenFile(csvFile); }, nullptr},
        {"new category, a name taken", run(TKeyvaleCommand::GroupAdd),
         [](QDialog& dialog) {
             Child<QLineEdit>(dialog, "txtGroupName")->setText(QStringLiteral("Banking"));
             Child<QPushButton>(dialog, "btnOk")->click();
         },
         [this] { user.AnswerMessage(TModalResult::mrOk); }, nullptr},
        {"backup, the vault's own folder", run(TKeyvaleCommand::Backup),
         [this](QDialog& dialog) {
             Child<QLineEdit>(dialog, "txtFolder")->setText(folder);
             Child<QPushButton>(dialog, "btnOk")->click();
         },
         [this] { user.AnswerMessage(TModalResult::mrOk); }, nullptr},
        {"backup, the folder chooser", run(TKeyvaleCommand::Backup),
         [](QDialog& dialog) { Child<QAbstractButton>(dialog, "btnBrowse")->click(); },
         [this] { user.AnswerFolder(folder); }, nullptr},
        {"e-mail settings, the test window", run(TKeyvaleCommand::EmailSettings),
         [](QDialog& dialog) { Child<QPushButton>(dialog, "btnTestSettings")->click(); },
         dialogStep, nullptr},
        {"send e-mail, no settings yet",
         [this] {
             ShowKeyValeEmailDialog(window.get(), &window->Session(),
                                    QStringLiteral("someone@example.com"), QString());
         },
         [](QDialog& dialog) { Child<QPushButton>(dialog, "btnOk")->click(); },
         [this] { user.AnswerMessage(TModalResult::mrOk); }, nullptr},
        {"password list, replacing a file", run(TKeyvaleCommand::GeneratePasswords),
         [&listFile](QDialog& dialog) {
             Child<QLineEdit>(dialog, "txtTextFile")->setText(listFile);
             Child<QRadioButton>(dialog, "optTextFile")->setChecked(true);
             Child<QPushButton>(dialog, "btnOk")->click();
         },
         [this] { user.AnswerMessage(TModalResult::mrYes); },
         [&listFile] { EXPECT_EQ(ReadWholeFile(listFile), QByteArray("kept\n")); }},
        {"export, the file chooser",
         [this] { MenusDoExportDialog(*window, TjxmExportFormat::efCSV); },
         [](QDialog& dialog) { Child<QPushButton>(dialog, "btnBrowse")->click(); },
         [&csvFile, this] { user.AnswerSaveFile(csvFile); },
         [&csvFile, this] {
             FinishWork();
             EXPECT_FALSE(QFileInfo::exists(csvFile));
         }},
    };

    for (const TQuestionCase& c : cases) {
        for (const TDialogEnd end :
             {TDialogEnd::CancelByScreenReader, TDialogEnd::CloseBox, TDialogEnd::Escape}) {
            SCOPED_TRACE(std::string(c.Name) + ", " + EndName(end));
            WriteWholeFile(listFile, "kept\n");
            QPointer<QDialog> shown;
            bool asked = false;
            user.RunDialog([&](QDialog& dialog) {
                shown = &dialog;
                c.Script();
                user.WhileUp([&] {
                    asked = true;
                    ASSERT_TRUE(shown);
                    EndDialog(*shown, end);
                });
                c.Ask(dialog);
            });
            c.Open();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(asked);
            EXPECT_TRUE(shown.isNull() || shown->isHidden());
            EXPECT_TRUE(user.Done());
            // The window takes commands again: no dialog is counted as up over it.
            EXPECT_FALSE(KeyvaleDialogOpenOver(*window));
            if (c.Unchanged)
                c.Unchanged();
        }
    }
}

// The account editor is a page of the window, not a dialog, but it asks from its handlers too;
// its Cancel (or Escape) while a question is up leaves the editor, and the question with it.
class QuestionUnderEditorTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        window->show();
    }
};

TEST_F(QuestionUnderEditorTest, LeavingTheEditorEndsItsQuestion)
{
    const QString image = NewFile(QStringLiteral("icon.png"), QByteArray());
    struct Case
    {
        const char* Name;
        std::function<void()> Script; // queues the question, answered the way that goes on
        std::function<void()> Ask;    // presses what asks it
    };
    const std::vector<Case> cases = {
        {"the e-mail question of Save",
         [this] {
             settings->WarnNoGroup = false;
             settings->VerifyEmail = true;
             Field("txtContactEmail")->setText(QStringLiteral("not an address"));
             user.AnswerMessage(TModalResult::mrYes);
         },
         [this] { Save(); }},
        {"the removal of the application",
         [this] {
             Field("txtApp")->setText(QStringLiteral("/opt/tool"));
             user.AnswerMessage(TModalResult::mrYes);
         },
         [this] { E<QPushButton>("btnAppRemove")->click(); }},
        {"the icon chooser", [this, &image] { user.AnswerOpenFile(image); },
         [this] { E<QAbstractButton>("imgAccountEdit")->click(); }},
    };
    for (const Case& c : cases) {
        for (const bool escape : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (escape ? ", Escape" : ", Cancel"));
            OpenAdd(kcAllItems);
            Field("txtTitle")->setText(QStringLiteral("Never saved"));
            const qint64 before = AccountCount();
            c.Script();
            bool asked = false;
            user.WhileUp([&] {
                asked = true;
                if (escape)
                    QTest::keyClick(&Editor(), Qt::Key_Escape);
                else
                    PressByScreenReader(*E<QPushButton>("btnAcctEditCancel"));
            });
            c.Ask();
            EXPECT_TRUE(asked);
            EXPECT_TRUE(user.Done());
            EXPECT_EQ(window->DisplayMode(), TKeyvaleDisplayMode::Main);
            EXPECT_EQ(AccountCount(), before);
        }
    }
}
