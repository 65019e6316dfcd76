/*
 * Asks the user to confirm deleting the open vault by typing its master password and choosing
 * between the Trash and permanent deletion. SetPassword supplies the password to match. btnOkClick
 * accepts only when the typed text is exactly that password; otherwise it shows an error line that
 * the next keystroke hides. ShowDeleteDatabaseDialog opens the dialog without blocking and passes
 * ToTrash to the caller's callback only when the dialog was accepted.
 */
#include "dialogs/KeyvaleDeleteDBForm.h"

#include "dialogs/KeyvaleOptionGroups.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

TfrmKeyvaleDeleteDB::TfrmKeyvaleDeleteDB(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleDeleteDB"));
    setWindowTitle(QStringLiteral("Delete Database?"));
    setFixedSize(511, 259);

    auto* layout = new QVBoxLayout(this);
    lblInstruction =
        new QLabel(QStringLiteral("Do you wish to delete the current database?"), this);
    lblInstruction->setObjectName(QStringLiteral("lblInstruction"));
    Label1 = new QLabel(
        QStringLiteral("If so, confirm by entering your password, then click the delete button."),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    // The master password is typed masked, like everywhere else it is asked for.
    txtPassword = new QLineEdit(this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtPassword->setEchoMode(QLineEdit::Password);
    txtPassword->setAccessibleName(QStringLiteral("Password"));
    txtPassword->setFixedWidth(480);
    // textEdited fires only for the user's own edits, so the error line clears as soon as they
    // start retyping.
    connect(txtPassword, &QLineEdit::textEdited, this,
            &TfrmKeyvaleDeleteDB::txtPasswordChangeTracking);

    gbDeleteMethod = new QGroupBox(QStringLiteral("Delete Method:"), this);
    gbDeleteMethod->setObjectName(QStringLiteral("gbDeleteMethod"));
    auto* methods = new QVBoxLayout(gbDeleteMethod);
    rbDeletePermanent =
        new QRadioButton(QStringLiteral("Permanently Delete Database"), gbDeleteMethod);
    rbDeletePermanent->setObjectName(QStringLiteral("rbDeletePermanent"));
    rbDeleteTrash =
        new QRadioButton(QStringLiteral("Delete Database to Recycle Bin"), gbDeleteMethod);
    rbDeleteTrash->setObjectName(QStringLiteral("rbDeleteTrash"));
    // Trash is the default, so a deletion is recoverable unless the user asks otherwise.
    rbDeleteTrash->setChecked(true);
    methods->addWidget(rbDeletePermanent);
    methods->addWidget(rbDeleteTrash);

    layout->addWidget(lblInstruction);
    layout->addWidget(Label1);
    layout->addWidget(txtPassword);
    layout->addWidget(gbDeleteMethod);
    layout->addStretch(1);

    auto* bottom = new QHBoxLayout;
    imgError = new QLabel(this);
    imgError->setObjectName(QStringLiteral("imgError"));
    imgError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(20, 20));
    lblError = new QLabel(QStringLiteral("The password is incorrect!"), this);
    lblError->setObjectName(QStringLiteral("lblError"));
    imgError->hide();
    lblError->hide();
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("Delete"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Deleting a vault cannot be undone: Return in the password field does not press Delete.
    btnOk->setAutoDefault(false);
    btnCancel->setDefault(true);
    btnOk->setFixedSize(80, 30);
    btnCancel->setFixedSize(80, 30);
    // The OK button checks the password before the dialog may close.
    disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
    connect(btnOk, &QPushButton::clicked, this, &TfrmKeyvaleDeleteDB::btnOkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(imgError);
    bottom->addWidget(lblError, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    KeyvaleTabToChosenOptions(*this);
}

void TfrmKeyvaleDeleteDB::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
    // A missing Tag property reads as 0, so the password field takes focus only on the first show,
    // not each time the dialog is shown again.
    if (property("Tag").toInt() == 0) {
        setProperty("Tag", 1);
        txtPassword->setFocus();
    }
}

void TfrmKeyvaleDeleteDB::txtPasswordChangeTracking()
{
    imgError->hide();
    lblError->hide();
}

void TfrmKeyvaleDeleteDB::btnOkClick()
{
    // The comparison is exact and case-sensitive against the password given to SetPassword.
    if (txtPassword->text() == FPassword) {
        accept();
        return;
    }
    imgError->show();
    lblError->show();
    // Focus returns to the field so the user can retype at once.
    txtPassword->setFocus();
}

bool TfrmKeyvaleDeleteDB::ToTrash() const
{
    // True unless permanent deletion is checked; Trash is the default choice.
    return !rbDeletePermanent->isChecked();
}

void ShowDeleteDatabaseDialog(QWidget* parent, const QString& password, const QObject* context,
                              std::function<void(bool toTrash)> confirmed)
{
    // The dialog is made on the heap because OpenDialog returns before the user answers.
    auto* dialog = new TfrmKeyvaleDeleteDB(parent);
    dialog->SetPassword(password);
    // The callback is moved into the result handler. Cancelling, or an empty callback, deletes
    // nothing.
    KeyvaleUi().OpenDialog(dialog, context, [dialog, confirmed = std::move(confirmed)](int result) {
        if (result == QDialog::Accepted && confirmed)
            confirmed(dialog->ToTrash());
    });
}
