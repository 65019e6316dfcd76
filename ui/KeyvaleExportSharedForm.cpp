/*
 * A modal dialog that collects the choices for a shared export: account scope, subcategories,
 * password, e-mail and destination path. Signals drive two checks. Scope toggles enable the
 * subcategory box only for the category scope. Edits to the path or the password rerun the folder
 * check and the rule that enables Share File. ShowExportSharedDialog seeds the scope and path from
 * the caller, greys out scopes it cannot serve, runs the dialog and copies the choices back only
 * on acceptance.
 */
#include "KeyvaleExportSharedForm.h"

#include "KeyvaleExportForm.h"
#include "KeyvaleMain.h"
#include "fzrtMiscUtils.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

namespace {

// Passed to the browse helper; matches the *.kvs pattern in the save filter.
const char* const kSharedExtension = ".kvs";

// Sets the object name and returns the same pointer, so creation, naming and assignment fit in one
// expression.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Qt passes a widget's font on to its children, so the controls inside a bold group are reset with
// Plain.
QGroupBox* BoldGroup(const QString& title, const char* name, QWidget* parent)
{
    auto* box = Named(new QGroupBox(title, parent), name);
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    return box;
}

// Undoes the bold inherited from the enclosing group box.
template <typename T> T* Plain(T* widget)
{
    QFont font = widget->font();
    font.setBold(false);
    widget->setFont(font);
    return widget;
}

} // namespace

TfrmKeyvaleExportShared::TfrmKeyvaleExportShared(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleExportShared"));
    setWindowTitle(QStringLiteral("Create Shared KeyVale File"));
    // Fixed size: the user cannot resize the dialog.
    setFixedSize(531, 380);

    auto* layout = new QVBoxLayout(this);
    lblInstruction = Named(new QLabel(QStringLiteral("Share data between friends and family with "
                                                     "complete security. You can also save or "
                                                     "e-mail the file directly from KeyVale."),
                                      this),
                           "lblInstruction");
    lblInstruction->setWordWrap(true);

    gbAccounts = BoldGroup(QStringLiteral("Accounts to Export:"), "gbAccounts", this);
    auto* accounts = new QVBoxLayout(gbAccounts);
    rbAll = Plain(
        Named(new QRadioButton(QStringLiteral("Export all accounts in the database"), gbAccounts),
              "rbAll"));
    rbGroup = Plain(Named(
        new QRadioButton(QStringLiteral("Export all accounts in the current category"), gbAccounts),
        "rbGroup"));
    chkSubgroups = Plain(
        Named(new QCheckBox(QStringLiteral("Include subcategories"), gbAccounts), "chkSubgroups"));
    rbSelected = Plain(
        Named(new QRadioButton(QStringLiteral("Export only the selected accounts"), gbAccounts),
              "rbSelected"));
    accounts->addWidget(rbAll);
    accounts->addWidget(rbGroup);
    auto* subgroups = new QHBoxLayout;
    subgroups->addSpacing(20);
    subgroups->addWidget(chkSubgroups);
    accounts->addLayout(subgroups);
    accounts->addWidget(rbSelected);
    // Each radio emits toggled on both check and uncheck, so ScopeChange runs twice per switch. It
    // reads only the current state, so the result is the same.
    for (QRadioButton* radio : {rbAll, rbGroup, rbSelected})
        connect(radio, &QRadioButton::toggled, this, &TfrmKeyvaleExportShared::ScopeChange);

    gbFormat = BoldGroup(QStringLiteral("Options:"), "gbFormat", this);
    auto* options = new QVBoxLayout(gbFormat);
    auto* passwordRow = new QHBoxLayout;
    lblPassword =
        Plain(Named(new QLabel(QStringLiteral("Password (recommended)"), gbFormat), "lblPassword"));
    txtPassword = Plain(Named(new QLineEdit(gbFormat), "txtPassword"));
    // The login dialog takes no longer password: a file with one could never be opened.
    txtPassword->setMaxLength(KeyvaleSharedPasswordMaxLength);
    lblPassword->setBuddy(txtPassword);
    btnGeneratePW = Named(new QPushButton(gbFormat), "btnGeneratePW");
    btnGeneratePW->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    btnGeneratePW->setAccessibleName(QStringLiteral("Generate Password"));
    btnGeneratePW->setToolTip(QStringLiteral("Generate Password"));
    // With no focus and no auto-default, Enter in the password field reaches the default Share
    // File button instead of the generator.
    btnGeneratePW->setFocusPolicy(Qt::NoFocus);
    btnGeneratePW->setAutoDefault(false);
    connect(btnGeneratePW, &QPushButton::clicked, this,
            &TfrmKeyvaleExportShared::btnGeneratePWClick);
    // Password edits recheck Share File directly; path edits go through txtFileChangeTracking,
    // which also shows or hides the folder warning.
    connect(txtPassword, &QLineEdit::textChanged, this, &TfrmKeyvaleExportShared::UpdateOkState);
    passwordRow->addWidget(lblPassword);
    passwordRow->addWidget(txtPassword, 1);
    passwordRow->addWidget(btnGeneratePW);
    options->addLayout(passwordRow);
    chkEmail =
        Plain(Named(new QCheckBox(QStringLiteral("Send this over e-mail"), gbFormat), "chkEmail"));
    options->addWidget(chkEmail);

    auto* destination = new QHBoxLayout;
    lblDestination = Named(new QLabel(QStringLiteral("Destination File"), this), "lblDestination");
    QFont bold = lblDestination->font();
    bold.setBold(true);
    lblDestination->setFont(bold);
    txtFile = Named(new QLineEdit(this), "txtFile");
    lblDestination->setBuddy(txtFile);
    btnBrowse = Named(new QPushButton(this), "btnBrowse");
    btnBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnBrowse->setAccessibleName(QStringLiteral("Browse"));
    btnBrowse->setFocusPolicy(Qt::NoFocus);
    btnBrowse->setAutoDefault(false);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmKeyvaleExportShared::btnBrowseClick);
    connect(txtFile, &QLineEdit::textChanged, this,
            &TfrmKeyvaleExportShared::txtFileChangeTracking);
    destination->addWidget(lblDestination);
    destination->addWidget(txtFile, 1);
    destination->addWidget(btnBrowse);

    auto* bottom = new QHBoxLayout;
    imgFolderNotFound = Named(new QLabel(this), "imgFolderNotFound");
    imgFolderNotFound->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
    lblFolderNotFound =
        Named(new QLabel(QStringLiteral("The destination folder does not exist!"), this),
              "lblFolderNotFound");
    // The button box puts the two buttons in the platform's order.
    auto* buttons = new QDialogButtonBox(this);
    btnOk = Named(buttons->addButton(QStringLiteral("Share File"), QDialogButtonBox::AcceptRole),
                  "btnOk");
    btnCancel = Named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole),
                      "btnCancel");
    // Enter accepts only while btnOk is enabled, which UpdateOkState controls.
    btnOk->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addWidget(imgFolderNotFound);
    bottom->addWidget(lblFolderNotFound, 1);
    bottom->addWidget(buttons);

    layout->addWidget(lblInstruction);
    layout->addWidget(gbAccounts);
    layout->addWidget(gbFormat);
    layout->addLayout(destination);
    layout->addStretch(1);
    layout->addLayout(bottom);

    dlgSave.Filter = QStringLiteral("Shared KeyVale Files (*.kvs)|*.kvs");
    // The default scope is all accounts, where subcategories do not apply.
    rbAll->setChecked(true);
    chkSubgroups->setEnabled(false);
    // Runs the checks once for the empty path: the warning is hidden and Share File starts
    // disabled.
    txtFileChangeTracking();
}

void TfrmKeyvaleExportShared::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
}

// As a result, chkSubgroups can be returned checked even when the scope is not the category one,
// so callers must read it together with the mode.
void TfrmKeyvaleExportShared::ScopeChange()
{
    // The check mark stays while the box is disabled.
    chkSubgroups->setEnabled(rbGroup->isChecked());
}

void TfrmKeyvaleExportShared::btnBrowseClick()
{
    // An empty result leaves the field as it is. A non-empty one fires textChanged, so the folder
    // check and the Share File state are refreshed.
    const QString chosen = KeyvaleExportDestination::Browse(this, dlgSave, txtFile->text(),
                                                            QLatin1String(kSharedExtension));
    if (!chosen.isEmpty())
        txtFile->setText(chosen);
}

void TfrmKeyvaleExportShared::btnGeneratePWClick()
{
    // The helper fills txtPassword; its textChanged signal then re-enables Share File if the path
    // is also valid.
    KeyvaleExportDestination::GeneratePassword(this, txtPassword);
}

void TfrmKeyvaleExportShared::txtFileChangeTracking()
{
    const QString name = txtFile->text();
    // An empty path counts as found, so a blank field shows no warning, though UpdateOkState still
    // keeps Share File disabled. A path whose folder is missing shows the warning and disables the
    // button.
    const bool folderFound = name.isEmpty() || KeyvaleExportDestination::FolderExists(name);
    imgFolderNotFound->setVisible(!folderFound);
    lblFolderNotFound->setVisible(!folderFound);
    UpdateOkState();
}

void TfrmKeyvaleExportShared::UpdateOkState()
{
    const QString name = txtFile->text();
    // All three must hold. Example: a valid path with an empty password leaves the button
    // disabled.
    btnOk->setEnabled(!name.isEmpty() && KeyvaleExportDestination::FolderExists(name) &&
                      !txtPassword->text().isEmpty());
}

TjxmExportMode TfrmKeyvaleExportShared::SelectedMode() const
{
    if (rbGroup->isChecked())
        return TjxmExportMode::jxmemGroup;
    if (rbSelected->isChecked())
        return TjxmExportMode::jxmemSelected;
    // Fallback when neither rbGroup nor rbSelected is checked.
    return TjxmExportMode::jxmemAll;
}

bool ShowExportSharedDialog(TjxmExportMode& mode, QString& fileName, bool hasCategory,
                            bool hasSelection, QString& password, bool& sendByEmail,
                            bool& includeSubcategories, const QString& categoryName)
{
    Q_UNUSED(categoryName);
    TfrmKeyvaleExportShared dialog(frmKeyvaleMain);
    // Moves the caller's mode onto the radio buttons. A mode outside these cases leaves rbAll
    // checked from the constructor.
    switch (mode) {
    case TjxmExportMode::jxmemAll:
        dialog.rbAll->setChecked(true);
        break;
    case TjxmExportMode::jxmemGroup:
        dialog.rbGroup->setChecked(true);
        break;
    case TjxmExportMode::jxmemSelected:
        (hasSelection ? dialog.rbSelected : dialog.rbAll)->setChecked(true);
        break;
    }
    dialog.txtFile->setText(fileName);
    // Done after seeding the scope; disabling a button does not change its checked state.
    dialog.rbGroup->setEnabled(hasCategory);
    dialog.rbSelected->setEnabled(hasSelection);

    // The dialog lives on the stack, so its widgets are read here, before the function returns.
    if (KeyvaleUi().RunDialog(dialog) != QDialog::Accepted)
        return false;
    mode = dialog.SelectedMode();
    fileName = dialog.txtFile->text();
    password = dialog.txtPassword->text();
    sendByEmail = dialog.chkEmail->isChecked();
    includeSubcategories = dialog.chkSubgroups->isChecked();
    return true;
}
