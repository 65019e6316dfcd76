/*
 * Lets the user add a category or rename and re-parent one, checking the name against the vault
 * session before the dialog closes. Setup must run before the dialog is shown: it stores the mode
 * and ids, fills the parent list and sets the name. OK goes through btnOkClick, which waits for
 * the session's connection and then runs CheckNameAndAccept. That check refuses empty or reserved
 * names and names that already exist under the chosen parent. ShowGroupAddEditDialog opens the
 * dialog and passes the final choice, or nothing, to a callback.
 */
#include "dialogs/KeyvaleGroupAddEditForm.h"

#include "KeyvaleVaultSession.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <exception>

TfrmKeyvaleGroupAddEdit::TfrmKeyvaleGroupAddEdit(TKeyvaleVaultSession& session, QWidget* parent)
    : QDialog(parent), FSession(session)
{
    setObjectName(QStringLiteral("frmKeyvaleGroupAddEdit"));
    setFixedSize(620, 166);

    auto* layout = new QVBoxLayout(this);
    lblInstruction = new QLabel(QStringLiteral("Categories help you organize accounts."), this);
    lblInstruction->setObjectName(QStringLiteral("lblInstruction"));

    auto* fields = new QGridLayout;
    Label1 = new QLabel(QStringLiteral("Category Name:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtGroupName = new QLineEdit(this);
    txtGroupName->setObjectName(QStringLiteral("txtGroupName"));
    Label1->setBuddy(txtGroupName);
    Label2 = new QLabel(QStringLiteral("Category Parent:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    cboGroupParent = new QComboBox(this);
    cboGroupParent->setObjectName(QStringLiteral("cboGroupParent"));
    Label2->setBuddy(cboGroupParent);
    fields->addWidget(Label1, 0, 0);
    fields->addWidget(txtGroupName, 0, 1);
    fields->addWidget(Label2, 1, 0);
    fields->addWidget(cboGroupParent, 1, 1);
    // The name and parent fields take the spare width.
    fields->setColumnStretch(1, 1);
    connect(txtGroupName, &QLineEdit::textChanged, this,
            &TfrmKeyvaleGroupAddEdit::txtGroupNameChangeTracking);

    // The button box puts OK and Cancel in the platform's order.
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnOk->setDefault(true);
    // OK stays disabled until the name has text; txtGroupNameChangeTracking keeps it in step.
    btnOk->setEnabled(false);
    // OK checks the name before the dialog may close.
    disconnect(buttons, &QDialogButtonBox::accepted, nullptr, nullptr);
    connect(btnOk, &QPushButton::clicked, this, &TfrmKeyvaleGroupAddEdit::btnOkClick);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    layout->addWidget(lblInstruction);
    layout->addLayout(fields);
    layout->addStretch(1);
    layout->addWidget(buttons);
    setTabOrder(txtGroupName, cboGroupParent);
}

void TfrmKeyvaleGroupAddEdit::FillParentList()
{
    const TKeyvaleGroupList& groups = FSession.Categories().Groups();
    cboGroupParent->clear();
    FGroupIDs.clear();
    cboGroupParent->addItem(QStringLiteral("None"));
    // FGroupIDs holds each combo entry's id as text at the same index, starting with the no-parent
    // id for None.
    FGroupIDs << QString::number(KeyvaleNoParent);

    // Categories form a two-level tree: one that has children must stay at the top level.
    bool hasChildren = false;
    // Only a category being edited can already have children; a new one has none.
    if (FDialogMode == TKeyvaleGroupAddEditMode::gmEdit) {
        for (const auto& group : groups)
            hasChildren = hasChildren || group->GroupParentID == FGroupID;
    }
    // With children, the list stays at None alone.
    if (!hasChildren) {
        for (const auto& group : groups) {
            // Offered parents are top-level categories with a positive id, never the unspecified
            // category and never the edited category itself.
            if (group->GroupID <= 0 || group->GroupParentID != KeyvaleNoParent)
                continue;
            if (FSession.Categories().IsUnspecifiedGroup(group->GroupID))
                continue;
            if (FDialogMode == TKeyvaleGroupAddEditMode::gmEdit && group->GroupID == FGroupID)
                continue;
            cboGroupParent->addItem(group->GroupName);
            FGroupIDs << QString::number(group->GroupID);
        }
    }
    // A parent id that is not offered selects None at index 0.
    const qsizetype chosen = FGroupIDs.indexOf(QString::number(FParentID));
    cboGroupParent->setCurrentIndex(chosen < 0 ? 0 : static_cast<int>(chosen));
}

int TfrmKeyvaleGroupAddEdit::SelectedParentID() const
{
    const int index = cboGroupParent->currentIndex();
    // An empty combo reports index −1, which counts as no parent.
    return index < 0 ? KeyvaleNoParent : FGroupIDs.at(index).toInt();
}

void TfrmKeyvaleGroupAddEdit::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
    // Tag starts unset, which reads as 0, so the name gets focus only on the first show.
    if (property("Tag").toInt() == 0) {
        setProperty("Tag", 1);
        txtGroupName->setFocus();
    }
}

void TfrmKeyvaleGroupAddEdit::txtGroupNameChangeTracking()
{
    btnOk->setEnabled(!txtGroupName->text().trimmed().isEmpty());
}

void TfrmKeyvaleGroupAddEdit::btnOkClick()
{
    // A backup copy the timer began while the dialog was up has the connection: the name is
    // looked up at its end.
    btnOk->setEnabled(false);
    FSession.Work().WhenConnectionFree(this, [this] {
        txtGroupNameChangeTracking();
        CheckNameAndAccept();
    });
}

void TfrmKeyvaleGroupAddEdit::CheckNameAndAccept()
{
    // Each failing check returns with the dialog still open.
    const QString name = txtGroupName->text().trimmed();
    if (name.isEmpty())
        return;
    // A category may not take the name of the one that collects orphaned accounts, whatever
    // the spelling: that one is found by its name when a vault is opened.
    const int checkedID = FDialogMode == TKeyvaleGroupAddEditMode::gmEdit ? FGroupID : -1;
    // Only the unspecified category itself may keep that name. For any other category the check
    // returns without a message, and the dialog just stays open.
    if (!FSession.Categories().IsUnspecifiedGroup(checkedID) &&
        name.compare(KeyvaleUnspecifiedGroupName, Qt::CaseInsensitive) == 0)
        return;
    bool exists = false;
    // A lookup failure shows the error text and leaves the dialog open.
    try {
        exists = FSession.Categories().GroupNameExists(name, SelectedParentID(), checkedID);
    } catch (const std::exception& error) {
        MessageDlg(this, QString::fromUtf8(error.what()), TMsgDlgType::mtError,
                   TMsgDlgButtons::mbOK);
        return;
    }
    if (exists) {
        ShowMessage(
            this,
            FDialogMode == TKeyvaleGroupAddEditMode::gmAdd
                ? QStringLiteral("A category by that name already exists. Please choose another.")
                : QStringLiteral("A category by that name already exists within the "
                                 "parent category. Please choose another."));
        return;
    }
    // accept() closes the dialog with Accepted, which the callback from ShowGroupAddEditDialog
    // turns into a choice.
    accept();
}

void TfrmKeyvaleGroupAddEdit::Setup(TKeyvaleGroupAddEditMode mode, const TKeyvaleGroupChoice& start)
{
    FDialogMode = mode;
    setWindowTitle(mode == TKeyvaleGroupAddEditMode::gmAdd ? QStringLiteral("Add Category")
                                                           : QStringLiteral("Edit Category"));
    FGroupID = start.GroupID;
    FParentID = start.ParentID;
    FOriginalParentID = start.ParentID;
    FOriginalGroupName = start.Name;
    // The list is filled before the name is set; setting the name emits textChanged, which enables
    // OK for a non-empty name.
    FillParentList();
    txtGroupName->setText(start.Name);
}

TKeyvaleGroupChoice TfrmKeyvaleGroupAddEdit::Choice() const
{
    // The group id is the one from Setup; the name and parent are read from the fields at the time
    // of the call.
    return {txtGroupName->text().trimmed(), FGroupID, SelectedParentID()};
}

void ShowGroupAddEditDialog(QWidget* parent, TKeyvaleGroupAddEditMode mode,
                            const TKeyvaleGroupChoice& start, TKeyvaleVaultSession& session,
                            const QObject* context, TKeyvaleGroupChosen done)
{
    // The dialog is made on the heap so it outlives this function for the callback that reads it.
    auto* dialog = new TfrmKeyvaleGroupAddEdit(session, parent);
    dialog->Setup(mode, start);
    KeyvaleUi().OpenDialog(dialog, context, [dialog, done = std::move(done)](int result) {
        // done gets the choice only for Accepted; any other result, such as Cancel, gives nullopt.
        done(result == QDialog::Accepted ? std::optional(dialog->Choice()) : std::nullopt);
    });
}
