// The login dialog: its three modes, the order of its checks and its messages, its Return key
// and its generate button.

#include "MainWindowTestSupport.h"
#include "dialogs/KeyvaleLoginForm.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

namespace {

// Passed word for word to AnswerMessage for each scripted No to the mixed-case question, line
// breaks included, as the dialog shows it.
const QString kMixedQuestion = QStringLiteral(
    "The password you have entered does not contain mixed upper and lowercase characters.\n\nThis "
    "may not be a very secure password.\n\nDo you really want to use this password?");
// The last question before a new password is taken: the tests show that No keeps the dialog open
// with both fields as typed, and Yes accepts it.
const QString kMemorised = QStringLiteral(
    "You should make absolutely sure you have memorized or written down your Password.\n\nHave "
    "you memorized your login information?");

} // namespace

// Each test builds dialogs through Make and scripts the message boxes and nested dialogs it
// expects through user before clicking.
class LoginDialogTest : public ::testing::Test
{
protected:
    // A dialog as the show routine sets it up, shown but not run modally.
    std::unique_ptr<TfrmKeyvaleLogin> Make(TLoginDialogMode mode,
                                           const QString& oldPassword = QString(),
                                           const QString& file = QString())
    {
        // Each call gives a new dialog, so a case in a loop never sees the text, error or timer
        // left by the one before.
        auto dialog = std::make_unique<TfrmKeyvaleLogin>();
        TKeyvaleLoginRequest request;
        request.Mode = mode;
        request.DatabaseFile = file;
        request.OldPassword = oldPassword;
        // No user name is required, so pnlUserName stays hidden in every mode, as the first test
        // checks.
        request.RequireUserName = false;
        // Setup runs before show, so the mode's rows, texts, height and first focus are already in
        // place when a test reads them right after Make returns.
        dialog->Setup(request);
        // show instead of a modal run keeps control in the test; whether Ok closed the dialog is
        // then read from isVisible and result.
        dialog->show();
        return dialog;
    }

    // Gives an empty string while the label is hidden, so "no error" compares equal to QString()
    // even if the label still holds an earlier message.
    static QString Error(const TfrmKeyvaleLogin& dialog)
    {
        return Child<QLabel>(dialog, "lblLoginError")->isHidden()
                   ? QString()
                   : Child<QLabel>(dialog, "lblLoginError")->text();
    }

    // Scripted replies for message boxes and nested dialogs; RunDialog returns something
    // AnswerMessage can be chained on, as the last test does.
    TScriptedUiServices user;
};

TEST_F(LoginDialogTest, EachModeShowsItsRowsTextsAndSize)
{
    struct Case
    {
        TLoginDialogMode mode;
        const char* caption;
        const char* ok;
        const char* instruction;
        bool oldRow, confirmRow, generate;
        // Expected height per mode: 169 with the new password row alone, 209 with the confirmation
        // row, 249 with the old password row as well, so each extra row adds 40.
        int height;
    };
    const Case cases[] = {
        {TLoginDialogMode::ldmCreate, "Brightfen KeyVale Login", "Login",
         "Please enter a Password you wish to use for this database.", false, true, true, 209},
        {TLoginDialogMode::ldmCheck, "Brightfen KeyVale Login", "Login",
         "Please enter your Password.", false, false, false, 169},
        {TLoginDialogMode::ldmChange, "Change Login Information", "Change",
         "Edit the Password of the current database.", true, true, true, 249},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const auto dialog = Make(c.mode);
        EXPECT_EQ(dialog->windowTitle(), QLatin1String(c.caption));
        EXPECT_EQ(Child<QPushButton>(*dialog, "btnOk")->text(), QLatin1String(c.ok));
        EXPECT_EQ(Child<QLabel>(*dialog, "lblInstruction")->text(), QLatin1String(c.instruction));
        EXPECT_TRUE(Child<QWidget>(*dialog, "pnlUserName")->isHidden());
        EXPECT_FALSE(Child<QWidget>(*dialog, "pnlPWNew")->isHidden());
        EXPECT_EQ(!Child<QWidget>(*dialog, "pnlPWOld")->isHidden(), c.oldRow);
        EXPECT_EQ(!Child<QWidget>(*dialog, "pnlPWConfirm")->isHidden(), c.confirmRow);
        EXPECT_EQ(!Child<QPushButton>(*dialog, "btnGeneratePW")->isHidden(), c.generate);
        EXPECT_EQ(dialog->height(), c.height);
        // Change mode starts on the old password edit, the others on the new password edit.
        EXPECT_EQ(dialog->focusWidget(), c.oldRow ? Child<QLineEdit>(*dialog, "txtPassword2")
                                                  : Child<QLineEdit>(*dialog, "txtPassword"));
        // All three edits are checked, hidden ones included: each takes at most 50 characters and
        // starts masked, the limit the generator test runs into.
        for (QLineEdit* edit :
             {Child<QLineEdit>(*dialog, "txtPassword"), Child<QLineEdit>(*dialog, "txtPassword2"),
              Child<QLineEdit>(*dialog, "txtPassword3")}) {
            EXPECT_EQ(edit->maxLength(), 50);
            EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        }
        EXPECT_TRUE(Child<QLabel>(*dialog, "lblLoginError")->isHidden());
    }
}

TEST_F(LoginDialogTest, MaskCheckBoxShowsThePasswordsInClear)
{
    const auto dialog = Make(TLoginDialogMode::ldmChange);
    // Unchecking the box shows all three edits in clear, not just the visible ones.
    Child<QCheckBox>(*dialog, "chkMaskPW")->setChecked(false);
    for (QLineEdit* edit :
         {Child<QLineEdit>(*dialog, "txtPassword"), Child<QLineEdit>(*dialog, "txtPassword2"),
          Child<QLineEdit>(*dialog, "txtPassword3")})
        EXPECT_EQ(edit->echoMode(), QLineEdit::Normal);
}

// Checks run in this order: empty password, then a confirmation compared with case, then the
// mixed-case question.
TEST_F(LoginDialogTest, NewPasswordIsCheckedInOrder)
{
    struct Case
    {
        const char* name;
        QString password, confirmation;
        QString error;      // shown in the dialog, nothing asked
        bool asksMixedCase; // answered No: the dialog stays
    };
    // The first case pairs an empty password with the confirmation "x", so the empty-password
    // message shows that emptiness is checked before the match.
    const Case cases[] = {
        {"empty before the confirmation", QString(), QStringLiteral("x"),
         QStringLiteral("You must specify a Password to use."), false},
        {"confirmation differing in case", QStringLiteral("Secret-1"), QStringLiteral("secret-1"),
         QStringLiteral("The password entered in the \"Confirm Password\" textbox does not "
                        "match.\nPlease re-enter the password."),
         false},
        {"lower case only", QStringLiteral("secret-1"), QStringLiteral("secret-1"), QString(),
         true},
        {"digits only", QStringLiteral("123456"), QStringLiteral("123456"), QString(), true},
        {"letters outside A to Z count as no case", QStringLiteral("ÄÖÜ-äöü"),
         QStringLiteral("ÄÖÜ-äöü"), QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dialog = Make(TLoginDialogMode::ldmCreate);
        Child<QLineEdit>(*dialog, "txtPassword")->setText(c.password);
        Child<QLineEdit>(*dialog, "txtPassword3")->setText(c.confirmation);
        // Only cases that expect the question queue an answer; the error cases queue nothing.
        if (c.asksMixedCase)
            user.AnswerMessage(TModalResult::mrNo, kMixedQuestion);
        Child<QPushButton>(*dialog, "btnOk")->click();
        // In every case the dialog stays open, either on an error or on the No.
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(Error(*dialog), c.error);
        EXPECT_TRUE(user.Done());
    }
}

// A password with both upper and lower case skips the mixed-case question, so only the memorised
// question is queued.
TEST_F(LoginDialogTest, MixedCasePasswordSkipsTheQuestionAndTheMemorisedAnswerDecides)
{
    const auto dialog = Make(TLoginDialogMode::ldmCreate);
    Child<QLineEdit>(*dialog, "txtPassword")->setText(QStringLiteral("Secret-1"));
    Child<QLineEdit>(*dialog, "txtPassword3")->setText(QStringLiteral("Secret-1"));
    user.AnswerMessage(TModalResult::mrNo, kMemorised);
    Child<QPushButton>(*dialog, "btnOk")->click();
    // No keeps the dialog open and leaves both fields as typed, so the user can press Ok again.
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Child<QLineEdit>(*dialog, "txtPassword")->text(), QStringLiteral("Secret-1"));
    EXPECT_EQ(Child<QLineEdit>(*dialog, "txtPassword3")->text(), QStringLiteral("Secret-1"));

    user.AnswerMessage(TModalResult::mrYes, kMemorised);
    Child<QPushButton>(*dialog, "btnOk")->click();
    // Yes closes the dialog with Accepted.
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

// The old password is compared with case and checked before the new one, so its error shows
// although the new password is still empty.
TEST_F(LoginDialogTest, ChangeRefusesAWrongOldPasswordBeforeAnythingElse)
{
    const auto dialog = Make(TLoginDialogMode::ldmChange, QStringLiteral("Old-Pass1"));
    Child<QLineEdit>(*dialog, "txtPassword2")->setText(QStringLiteral("old-pass1"));
    Child<QPushButton>(*dialog, "btnOk")->click(); // new password still empty
    EXPECT_EQ(Error(*dialog), QStringLiteral("The Old Password is incorrect.\nYou must enter the "
                                             "old password first."));
    // After that error the focus goes back to the old password edit.
    EXPECT_EQ(dialog->focusWidget(), Child<QLineEdit>(*dialog, "txtPassword2"));

    Child<QLineEdit>(*dialog, "txtPassword2")
        ->setText(QStringLiteral("Old-Pass1")); // typing hides the error
    EXPECT_EQ(Error(*dialog), QString());
    Child<QPushButton>(*dialog, "btnOk")->click();
    EXPECT_EQ(Error(*dialog), QStringLiteral("You must specify a Password to use."));
}

// The typed password is tried on the vault file made by MakeVault; Return in the edit submits like
// Ok.
TEST_F(LoginDialogTest, CheckModeTriesThePasswordOnTheFile)
{
    const QString vault = MakeVault();
    const auto dialog = Make(TLoginDialogMode::ldmCheck, QString(), vault);
    Child<QLineEdit>(*dialog, "txtPassword")->setText(UsableVaultPassword() + QStringLiteral("x"));
    PressKey(Child<QLineEdit>(*dialog, "txtPassword"), Qt::Key_Return);
    // A wrong password shows the error and keeps the dialog open for another try.
    EXPECT_EQ(Error(*dialog),
              QStringLiteral("The Password is incorrect.\n\nPlease check the Password."));
    EXPECT_TRUE(dialog->isVisible());

    Child<QLineEdit>(*dialog, "txtPassword")->setText(UsableVaultPassword());
    PressKey(Child<QLineEdit>(*dialog, "txtPassword"), Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(LoginDialogTest, ReturnMovesOnOnlyAfterTheFirstHalfSecondAndConfirmationMakesOkDefault)
{
    const auto dialog = Make(TLoginDialogMode::ldmCreate);
    // The timer is running at once after Make; while it runs, Return in the password edit is
    // ignored and focus stays put.
    ASSERT_TRUE(Child<QTimer>(*dialog, "timerEnterKeyBug")->isActive());
    EXPECT_EQ(Child<QTimer>(*dialog, "timerEnterKeyBug")->interval(), 500);
    Child<QLineEdit>(*dialog, "txtPassword")->setText(QStringLiteral("Secret-1"));
    PressKey(Child<QLineEdit>(*dialog, "txtPassword"), Qt::Key_Return);
    EXPECT_EQ(dialog->focusWidget(), Child<QLineEdit>(*dialog, "txtPassword"));

    // Stopping the timer stands in for its half second running out; Return then moves focus on to
    // the confirmation edit.
    Child<QTimer>(*dialog, "timerEnterKeyBug")->stop(); // half a second later
    PressKey(Child<QLineEdit>(*dialog, "txtPassword"), Qt::Key_Return);
    EXPECT_EQ(dialog->focusWidget(), Child<QLineEdit>(*dialog, "txtPassword3"));

    EXPECT_FALSE(Child<QPushButton>(*dialog, "btnOk")->isDefault());
    TypeText(Child<QLineEdit>(*dialog, "txtPassword3"), QStringLiteral("Secret-1"));
    // Typing into the confirmation makes Ok the default button, so Return there submits the
    // dialog.
    EXPECT_TRUE(Child<QPushButton>(*dialog, "btnOk")->isDefault());
    user.AnswerMessage(TModalResult::mrYes, kMemorised);
    PressKey(Child<QLineEdit>(*dialog, "txtPassword3"), Qt::Key_Return);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);

    // Text set and then cleared again leaves Ok not default on a fresh dialog.
    const auto again = Make(TLoginDialogMode::ldmCreate);
    Child<QLineEdit>(*again, "txtPassword3")->setText(QStringLiteral("x"));
    Child<QLineEdit>(*again, "txtPassword3")->clear();
    EXPECT_FALSE(Child<QPushButton>(*again, "btnOk")->isDefault());
}

TEST_F(LoginDialogTest, GenerateFillsOnlyTheNewPasswordAndNeverCutsIt)
{
    const auto dialog = Make(TLoginDialogMode::ldmCreate);
    QString generated;
    user.RunDialog([&generated](QDialog& generator) {
        generated = Child<QLineEdit>(generator, "txtPassword")->text();
        Child<QPushButton>(generator, "btnOk")->click();
    });
    // With the generator's settings left alone it yields eight characters and fills only the new
    // password, so Ok then fails on the empty confirmation.
    Child<QPushButton>(*dialog, "btnGeneratePW")->click();
    ASSERT_EQ(generated.size(), 8);
    EXPECT_EQ(Child<QLineEdit>(*dialog, "txtPassword")->text(), generated);
    EXPECT_EQ(Child<QLineEdit>(*dialog, "txtPassword3")->text(), QString());
    Child<QPushButton>(*dialog, "btnOk")->click();
    EXPECT_TRUE(Error(*dialog).startsWith(QStringLiteral("The password entered in the \"Confirm")));

    // A password longer than the field takes is refused in plain sight, not truncated.
    user.RunDialog([](QDialog& generator) {
        // These settings make the generated password longer than the 50 the field takes; the
        // earlier text stays and the error names the limit.
        Child<QSlider>(generator, "trkChars")->setValue(50);
        Child<QSlider>(generator, "trkNumbers")->setValue(10);
        Child<QPushButton>(generator, "btnOk")->click();
    });
    Child<QPushButton>(*dialog, "btnGeneratePW")->click();
    EXPECT_EQ(Child<QLineEdit>(*dialog, "txtPassword")->text(), generated);
    EXPECT_TRUE(Error(*dialog).contains(QStringLiteral("at most 50")))
        << Error(*dialog).toStdString();

    // Cancelling the generator leaves the new password as it was.
    user.RunDialog([](QDialog& generator) { Child<QPushButton>(generator, "btnCancel")->click(); });
    Child<QPushButton>(*dialog, "btnGeneratePW")->click();
    EXPECT_EQ(Child<QLineEdit>(*dialog, "txtPassword")->text(), generated);
}

TEST_F(LoginDialogTest, OpenRoutineHandsThePasswordOnlyOnOk)
{
    const QObject context;
    QString userName = QStringLiteral("keep");
    QString password = QStringLiteral("keep too");
    bool cancelled = false;
    const auto open = [&] {
        // Ok passes the user name and password to the first callback; Cancel calls the second, and
        // the first is not called.
        OpenLoginDialog(
            nullptr, {TLoginDialogMode::ldmCreate, QString(), QString(), QString(), false},
            &context,
            [&](const QString& name, const TKeyvaleSecretText& typed) {
                userName = name;
                password = typed.ToString();
            },
            [&cancelled] { cancelled = true; });
    };
    // Cancel runs the cancel callback only, and both strings keep their starting values.
    user.RunDialog([](QDialog& dialog) { Child<QPushButton>(dialog, "btnCancel")->click(); });
    open();
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(userName, QStringLiteral("keep"));
    EXPECT_EQ(password, QStringLiteral("keep too"));

    cancelled = false;
    // The same chain sets the dialog's fields, clicks Ok and answers Yes to the memorised question
    // that follows.
    user.RunDialog([](QDialog& dialog) {
            Child<QLineEdit>(dialog, "txtPassword")->setText(QStringLiteral("Chosen-9"));
            Child<QLineEdit>(dialog, "txtPassword3")->setText(QStringLiteral("Chosen-9"));
            Child<QPushButton>(dialog, "btnOk")->click();
        })
        .AnswerMessage(TModalResult::mrYes, kMemorised);
    open();
    EXPECT_FALSE(cancelled);
    // With no user name required the name comes back empty, replacing "keep".
    EXPECT_EQ(userName, QString());
    EXPECT_EQ(password, QStringLiteral("Chosen-9"));
}
