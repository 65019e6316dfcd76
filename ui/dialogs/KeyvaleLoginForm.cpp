/*
 * A login dialog used in three modes: setting a password for a new database (ldmCreate), checking
 * the password of an existing file (ldmCheck), and changing the current password (ldmChange). The
 * constructor builds every row, and Setup must follow before the dialog is shown: it stores the
 * request, hides the rows the mode does not use and shrinks the fixed height to match. Return in
 * any field is caught by eventFilter and routed by ReturnKeyUp, which either moves focus on or
 * runs btnOkClick, the single place where the input is validated and the dialog accepted.
 * OpenLoginDialog creates, sets up and opens the dialog, then hands the result to its callbacks.
 */
#include "dialogs/KeyvaleLoginForm.h"

#include "KeyvaleDatabase.h"
#include "KeyvaleSharedFileReader.h"
#include "KeyvaleVaultFileCheck.h"
#include "dialogs/KeyvaleGeneratePWForm.h"
#include "support/KeyvaleUiServices.h"
#include "support/KeyvaleVaultRefusal.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

namespace {

// Letters A to Z only, as the check has always converted them.
QString AsciiLower(const QString& text)
{
    // Only A to Z change, so a password with no ASCII letters, such as "1234", equals both its
    // lower and its upper form; btnOkClick takes that as having no mixed case.
    QString result = text;
    for (QChar& c : result) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return result;
}

// The mirror of AsciiLower: only a to z change, and every other character is left as it is.
QString AsciiUpper(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - ('a' - 'A'));
    }
    return result;
}

} // namespace

// Builds every row of every mode. Which rows are shown is decided later by SetupDialog, through
// Setup.
TfrmKeyvaleLogin::TfrmKeyvaleLogin(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleLogin"));
    auto* layout = new QVBoxLayout(this);

    lblInstruction = new QLabel(this);
    lblInstruction->setObjectName(QStringLiteral("lblInstruction"));
    lblInstruction->setWordWrap(true);
    layout->addWidget(lblInstruction);

    pnlHost = new QWidget(this);
    pnlHost->setObjectName(QStringLiteral("pnlHost"));
    auto* host = new QVBoxLayout(pnlHost);
    host->setContentsMargins(0, 0, 0, 0);
    host->setSpacing(0);
    // Makes one row of fixed RowHeight: a label 140 pixels wide and an edit capped at
    // PasswordMaxLength. The edit gets this dialog as its event filter, so Return reaches
    // eventFilter, and any typing hides the error. The row's layout is returned so the caller can
    // add a widget to it, as the Password row does with the generator button.
    const auto row = [this, host](const char* panelName, const char* labelName,
                                  const char* editName, const QString& caption, QWidget*& panel,
                                  QLabel*& label, QLineEdit*& edit) {
        panel = new QWidget(pnlHost);
        panel->setObjectName(QLatin1String(panelName));
        panel->setFixedHeight(RowHeight);
        auto* line = new QHBoxLayout(panel);
        line->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(caption, panel);
        label->setObjectName(QLatin1String(labelName));
        label->setFixedWidth(140);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        edit = new QLineEdit(panel);
        edit->setObjectName(QLatin1String(editName));
        edit->setMaxLength(PasswordMaxLength);
        edit->installEventFilter(this);
        label->setBuddy(edit); // the label names the field for the accessibility bus
        connect(edit, &QLineEdit::textChanged, this, &TfrmKeyvaleLogin::AllTextboxTyping);
        line->addWidget(label);
        line->addWidget(edit, 1);
        host->addWidget(panel);
        return line;
    };
    row("pnlUserName", "lblUserName", "txtUserName", QStringLiteral("User Name"), pnlUserName,
        lblUserName, txtUserName);
    row("pnlPWOld", "lblPassword2", "txtPassword2", QStringLiteral("Old Password"), pnlPWOld,
        lblPassword2, txtPassword2);
    QHBoxLayout* newRow = row("pnlPWNew", "lblPassword", "txtPassword", QStringLiteral("Password"),
                              pnlPWNew, lblPassword, txtPassword);
    btnGeneratePW = new QPushButton(pnlPWNew);
    btnGeneratePW->setObjectName(QStringLiteral("btnGeneratePW"));
    btnGeneratePW->setFixedSize(30, 30);
    btnGeneratePW->setAccessibleName(QStringLiteral("Generate Password"));
    btnGeneratePW->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnGeneratePW->setToolTip(QStringLiteral("Generate Password"));
    btnGeneratePW->setAutoDefault(false);
    newRow->addWidget(btnGeneratePW);
    connect(btnGeneratePW, &QPushButton::clicked, this, &TfrmKeyvaleLogin::btnGeneratePWClick);
    row("pnlPWConfirm", "lblPassword3", "txtPassword3", QStringLiteral("Confirm Password"),
        pnlPWConfirm, lblPassword3, txtPassword3);
    layout->addWidget(pnlHost);

    chkMaskPW = new QCheckBox(QStringLiteral("Mask Passwords"), this);
    chkMaskPW->setObjectName(QStringLiteral("chkMaskPW"));
    chkMaskPW->setChecked(true);
    connect(chkMaskPW, &QCheckBox::toggled, this, &TfrmKeyvaleLogin::chkMaskPWChange);
    layout->addWidget(chkMaskPW);
    layout->addStretch(1);

    auto* bottom = new QHBoxLayout;
    imgLoginError = new QLabel(this);
    imgLoginError->setObjectName(QStringLiteral("imgLoginError"));
    imgLoginError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(20, 20));
    lblLoginError = new QLabel(this);
    lblLoginError->setObjectName(QStringLiteral("lblLoginError"));
    lblLoginError->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("Login"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton* button : {btnOk, btnCancel}) {
        button->setFixedSize(80, 30);
        button->setAutoDefault(false); // Return presses OK only while it is the default button
    }
    connect(btnOk, &QPushButton::clicked, this, &TfrmKeyvaleLogin::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(imgLoginError);
    bottom->addWidget(lblLoginError, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    // Tab follows the screen, row by row: the generator sits beside Password, so it comes
    // right after it and before Confirm, where a screen reader user finds it by the field it
    // fills.
    QWidget* const tabOrder[] = {txtUserName,  txtPassword2, txtPassword, btnGeneratePW,
                                 txtPassword3, chkMaskPW,    btnOk,       btnCancel};
    // Chains each widget to the next one in the array, so Tab walks the array from first to last.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // A 500 ms single-shot timer started as the dialog is built. While it runs, ReturnKeyUp keeps
    // focus on Password in create mode instead of moving on to Confirm.
    timerEnterKeyBug = new QTimer(this);
    timerEnterKeyBug->setObjectName(QStringLiteral("timerEnterKeyBug"));
    timerEnterKeyBug->setInterval(500);
    timerEnterKeyBug->setSingleShot(true);

    // Creation.
    FActivated = false;
    imgLoginError->hide();
    lblLoginError->hide();
    timerEnterKeyBug->start();
}

// Applies the current echo mode first, then hides rows by mode. Example: ldmCheck without
// RequireUserName hides User Name, Old Password and Confirm, so the height is FullClientHeight - 3
// * RowHeight.
void TfrmKeyvaleLogin::SetupDialog()
{
    chkMaskPWChange();

    int hiddenRows = 0;
    const auto hide = [&hiddenRows](QWidget* panel) {
        panel->hide();
        ++hiddenRows;
    };
    if (!FRequest.RequireUserName)
        hide(pnlUserName);
    switch (FRequest.Mode) {
    case TLoginDialogMode::ldmCreate:
        setWindowTitle(QStringLiteral("Brightfen KeyVale Login"));
        btnOk->setText(QStringLiteral("Login"));
        lblInstruction->setText(
            QStringLiteral("Please enter a Password you wish to use for this database."));
        hide(pnlPWOld);
        break;
    case TLoginDialogMode::ldmCheck:
        setWindowTitle(QStringLiteral("Brightfen KeyVale Login"));
        btnOk->setText(QStringLiteral("Login"));
        lblInstruction->setText(QStringLiteral("Please enter your Password."));
        hide(pnlPWOld);
        hide(pnlPWConfirm);
        btnGeneratePW->hide();
        break;
    case TLoginDialogMode::ldmChange:
        setWindowTitle(QStringLiteral("Change Login Information"));
        btnOk->setText(QStringLiteral("Change"));
        lblInstruction->setText(QStringLiteral("Edit the Password of the current database."));
        break;
    }
    // Every hidden row shrinks the dialog by its height.
    setFixedSize(620, FullClientHeight - hiddenRows * RowHeight);
}

// EnsureOnScreen runs on every show, but the first focus is set only once. Change mode starts at
// Old Password; every other mode starts at Password.
void TfrmKeyvaleLogin::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
    if (!FActivated) {
        FActivated = true;
        if (FRequest.Mode == TLoginDialogMode::ldmChange)
            txtPassword2->setFocus();
        else
            txtPassword->setFocus();
    }
}

// The same echo mode goes to all three password fields. User Name is always shown in clear text.
void TfrmKeyvaleLogin::chkMaskPWChange()
{
    const QLineEdit::EchoMode mode =
        chkMaskPW->isChecked() ? QLineEdit::Password : QLineEdit::Normal;
    for (QLineEdit* edit : {txtPassword3, txtPassword2, txtPassword})
        edit->setEchoMode(mode);
}

// Any edit clears the error shown by ShowLoginError. OK becomes the default button only while
// Confirm holds text.
void TfrmKeyvaleLogin::AllTextboxTyping()
{
    imgLoginError->hide();
    lblLoginError->hide();
    btnOk->setDefault(!txtPassword3->text().isEmpty());
}

// Both the press and the release of Return or Enter in a line edit are consumed. Only the release
// acts, so a single keystroke triggers one action.
bool TfrmKeyvaleLogin::eventFilter(QObject* watched, QEvent* event)
{
    const bool keyPress = event->type() == QEvent::KeyPress;
    const bool keyRelease = event->type() == QEvent::KeyRelease;
    if ((keyPress || keyRelease) && qobject_cast<QLineEdit*>(watched) != nullptr) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // The fields handle Return themselves; it goes no further.
            if (keyRelease)
                ReturnKeyUp(watched);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Old Password leads to Password. In create mode, Password leads to Confirm. In the other modes
// Password submits, and Confirm always submits. A Return in User Name is consumed and does
// nothing.
void TfrmKeyvaleLogin::ReturnKeyUp(QObject* edit)
{
    if (edit == txtPassword2) {
        txtPassword->setFocus();
    } else if (edit == txtPassword) {
        if (FRequest.Mode == TLoginDialogMode::ldmCreate) {
            // A Return still on its way from the dialog that opened this one is not taken as
            // the user's.
            if (timerEnterKeyBug->isActive())
                txtPassword->setFocus();
            else
                txtPassword3->setFocus();
        } else {
            btnOkClick();
        }
    } else if (edit == txtPassword3) {
        btnOkClick();
    }
}

// Focus moves to control only if it is enabled and shown within this dialog, so pointing at a
// hidden row's field leaves focus where it is.
void TfrmKeyvaleLogin::ShowLoginError(const QString& message, QWidget* control)
{
    lblLoginError->setText(message);
    imgLoginError->show();
    lblLoginError->show();
    if (control != nullptr && control->isEnabled() && control->isVisibleTo(this))
        control->setFocus();
}

// A cancelled generator dialog leaves the Password field untouched.
void TfrmKeyvaleLogin::btnGeneratePWClick()
{
    QString password;
    if (!ShowGeneratePWDialog(this, password, false))
        return;
    // A password the field cannot hold is refused where the user sees it, never cut short.
    if (password.size() > txtPassword->maxLength()) {
        ShowLoginError(QStringLiteral("The generated password has %1 characters; this field "
                                      "takes at most %2.\nPlease generate a shorter one.")
                           .arg(password.size())
                           .arg(txtPassword->maxLength()),
                       txtPassword);
        return;
    }
    txtPassword->setText(password);
}

// Check mode only checks the file with the typed password. Create and change modes run these
// checks in order, stopping at the first failure: the old password, a non-empty password, a
// matching confirmation, the mixed-case warning and the final reminder.
void TfrmKeyvaleLogin::btnOkClick()
{
    if (FRequest.Mode == TLoginDialogMode::ldmCheck) {
        // The file is read here and then once more by the import: its pages are checked
        // now, so that a damaged file is refused before anything is read from it.
        const TKeyvaleVaultOpenResult checked =
            DatabaseCheckVault(FRequest.DatabaseFile, txtPassword->text(), true);
        // Accepts on Ok. For InvalidPassword and Damaged it shows a fixed message. Any other
        // result gets the message KeyvaleVaultRefusalMessage builds for the file, and the dialog
        // stays open.
        if (checked == TKeyvaleVaultOpenResult::Ok)
            accept();
        else if (checked == TKeyvaleVaultOpenResult::InvalidPassword)
            ShowLoginError(
                QStringLiteral("The Password is incorrect.\n\nPlease check the Password."),
                txtPassword);
        else if (checked == TKeyvaleVaultOpenResult::Damaged)
            // The file is someone's shared file, not a vault of the user's: the user's backups
            // hold no copy of it.
            ShowLoginError(KeyvaleSharedFileRefusalMessage(TKeyvaleSharedFileRefusal::NotAVault),
                           txtPassword);
        else
            ShowLoginError(KeyvaleVaultRefusalMessage(checked, FRequest.DatabaseFile, QString()),
                           txtPassword);
        return;
    }

    // Compared with the old password the request carries, not with the file. A mismatch keeps the
    // dialog open on Old Password.
    if (FRequest.Mode == TLoginDialogMode::ldmChange &&
        txtPassword2->text() != FRequest.OldPassword) {
        ShowLoginError(QStringLiteral("The Old Password is incorrect.\nYou must enter the old "
                                      "password first."),
                       txtPassword2);
        return;
    }
    const QString password = txtPassword->text();
    if (password.isEmpty()) {
        ShowLoginError(QStringLiteral("You must specify a Password to use."), txtPassword);
        return;
    }
    if (password != txtPassword3->text()) {
        ShowLoginError(QStringLiteral("The password entered in the \"Confirm Password\" textbox "
                                      "does not match.\nPlease re-enter the password."),
                       txtPassword3);
        return;
    }
    // True when the password has no lowercase or no uppercase ASCII letter. "Secret1" passes,
    // while "secret1" and "1234" trigger the warning. Answering No returns focus to Password.
    if (password == AsciiLower(password) || password == AsciiUpper(password)) {
        if (MessageDlg(this,
                       QStringLiteral("The password you have entered does not contain mixed "
                                      "upper and lowercase characters.\n\nThis may not be a "
                                      "very secure password.\n\nDo you really want to use this "
                                      "password?"),
                       TMsgDlgType::mtConfirmation,
                       TMsgDlgButtons::mbYesNo) != TModalResult::mrYes) {
            txtPassword->setFocus();
            return;
        }
    }
    // Answering No leaves the dialog open with its input intact.
    if (MessageDlg(this,
                   QStringLiteral("You should make absolutely sure you have memorized or "
                                  "written down your Password.\n\nHave you memorized your login "
                                  "information?"),
                   TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) == TModalResult::mrYes)
        accept();
}

// The copy of the old password that Setup took with the request is wiped when the dialog is
// destroyed.
TfrmKeyvaleLogin::~TfrmKeyvaleLogin()
{
    KeyvaleWipeString(FRequest.OldPassword);
}

// Copies the request, old password included, then lays the dialog out for its mode. Call it before
// the dialog is shown, because showEvent reads the mode to choose the first focus.
void TfrmKeyvaleLogin::Setup(const TKeyvaleLoginRequest& request)
{
    FRequest = request;
    SetupDialog();
}

QString TfrmKeyvaleLogin::UserName() const
{
    return txtUserName->text();
}

QString TfrmKeyvaleLogin::Password() const
{
    return txtPassword->text();
}

// The dialog is created here and opened through KeyvaleUi().OpenDialog with context. Exactly one
// callback runs per result: cancelled for any result other than Accepted, accepted otherwise, and
// either one may be empty.
void OpenLoginDialog(
    QWidget* parent, const TKeyvaleLoginRequest& request, const QObject* context,
    std::function<void(const QString& userName, const TKeyvaleSecretText& password)> accepted,
    std::function<void()> cancelled)
{
    auto* dialog = new TfrmKeyvaleLogin(parent);
    dialog->Setup(request);
    KeyvaleUi().OpenDialog(
        dialog, context,
        [dialog, accepted = std::move(accepted), cancelled = std::move(cancelled)](int result) {
            if (result != QDialog::Accepted) {
                if (cancelled)
                    cancelled();
                return;
            }
            if (!accepted)
                return;
            // This local copy of the password is wiped when the lambda returns. accepted gets it
            // as TKeyvaleSecretText, while the user name is passed as plain text.
            QString password = dialog->Password();
            const TKeyvaleWipeOnExit wipePassword(password);
            accepted(dialog->UserName(), TKeyvaleSecretText(password));
        });
}
