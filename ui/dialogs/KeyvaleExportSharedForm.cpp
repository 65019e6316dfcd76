/*
 * Builds the share dialog from the common rows and adds an instruction, a subcategory check box
 * under the category radio and an e-mail check box. It has only one format: the save filter is
 * fixed to shared files, browsing appends ".kvs", and the password is always required. "Share
 * File" therefore stays disabled until the destination is ready and a password is given. Each
 * scope radio toggle runs ScopeChange, which enables the subcategory box only for the category
 * scope. ShowExportSharedDialog presets the scope and file name, runs the dialog and copies every
 * choice back.
 */
#include "dialogs/KeyvaleExportSharedForm.h"

#include "dialogs/KeyvaleExportForm.h"
#include "dialogs/KeyvaleOptionGroups.h"
#include "support/fzrtMiscUtils.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

// Passed to Browse, which sets the chooser's default extension from it and appends it to a name
// chosen without one.
const char* const kSharedExtension = ".kvs";

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QGroupBox* BoldGroup(const QString& title, const char* name, QWidget* parent)
{
    auto* box = Named(new QGroupBox(title, parent), name);
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    return box;
}

// Clears bold, since widgets made inside a bold group box would inherit its font.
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
    // The indent under the category radio shows that the box belongs to that scope.
    subgroups->addSpacing(20);
    subgroups->addWidget(chkSubgroups);
    accounts->addLayout(subgroups);
    accounts->addWidget(rbSelected);
    // Each scope change fires twice, once for the radio losing the check and once for the one
    // gaining it. ScopeChange reads only the current state, so both calls agree.
    for (QRadioButton* radio : {rbAll, rbGroup, rbSelected})
        connect(radio, &QRadioButton::toggled, this, &TfrmKeyvaleExportShared::ScopeChange);

    gbFormat = BoldGroup(QStringLiteral("Options:"), "gbFormat", this);
    auto* options = new QVBoxLayout(gbFormat);
    // The caption "Password" matches the required one, so ShowPasswordNeed never changes what is
    // shown.
    auto* passwordRow = AddPasswordRow(this, gbFormat, QStringLiteral("Password"));
    Plain(lblPassword);
    Plain(txtPassword);
    connect(btnGeneratePW, &QPushButton::clicked, this,
            &TfrmKeyvaleExportShared::btnGeneratePWClick);
    connect(txtPassword, &QLineEdit::textChanged, this, &TfrmKeyvaleExportShared::UpdateOkState);
    options->addLayout(passwordRow);
    options->addWidget(lblPasswordNeeded);
    chkEmail =
        Plain(Named(new QCheckBox(QStringLiteral("Send this over e-mail"), gbFormat), "chkEmail"));
    options->addWidget(chkEmail);

    auto* destination = AddDestinationRow(this);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmKeyvaleExportShared::btnBrowseClick);
    connect(txtFile, &QLineEdit::textChanged, this,
            &TfrmKeyvaleExportShared::txtFileChangeTracking);

    // The button box puts the two buttons in the platform's order.
    auto* bottom = AddBottomRow(this, QStringLiteral("Share File"));

    layout->addWidget(lblInstruction);
    layout->addWidget(gbAccounts);
    layout->addWidget(gbFormat);
    layout->addLayout(destination);
    layout->addStretch(1);
    layout->addLayout(bottom);

    // Set once, as this dialog has no other format.
    dlgSave.Filter = QStringLiteral("Shared KeyVale Files (*.kvs)|*.kvs");
    // Its toggle runs ScopeChange; a later PresetMode that checks the category radio enables the
    // subcategory box again.
    rbAll->setChecked(true);
    chkSubgroups->setEnabled(false);
    // Runs after every row exists. With the file box empty, there is no folder warning and "Share
    // File" starts disabled.
    txtFileChangeTracking();
    KeyvaleTabToChosenOptions(*this);
}

void TfrmKeyvaleExportShared::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
}

void TfrmKeyvaleExportShared::ScopeChange()
{
    // The check mark stays while the box is disabled.
    chkSubgroups->setEnabled(rbGroup->isChecked());
}

void TfrmKeyvaleExportShared::btnBrowseClick()
{
    BrowseDestination(this, QLatin1String(kSharedExtension));
}

void TfrmKeyvaleExportShared::btnGeneratePWClick()
{
    KeyvaleExportDestination::GeneratePassword(this, txtPassword);
}

void TfrmKeyvaleExportShared::txtFileChangeTracking()
{
    ShowFolderState();
    UpdateOkState();
}

void TfrmKeyvaleExportShared::UpdateOkState()
{
    // Always required, so the warning line shows whenever the password box is empty.
    const bool passwordMissing = ShowPasswordNeed(true);
    btnOk->setEnabled(DestinationReady() && !passwordMissing);
}

bool ShowExportSharedDialog(QWidget* parent, TjxmExportMode& mode, QString& fileName,
                            bool hasCategory, bool hasSelection, QString& password,
                            bool& sendByEmail, bool& includeSubcategories,
                            const QString& categoryName)
{
    // Only marked as used; the dialog shows no category name.
    Q_UNUSED(categoryName);
    TfrmKeyvaleExportShared dialog(parent);
    dialog.PresetMode(mode, hasCategory, hasSelection);
    // No extension is forced on the preset name; Browse adds ".kvs" only to a chosen name that has
    // none.
    dialog.txtFile->setText(fileName);

    if (KeyvaleUi().RunDialog(dialog) != QDialog::Accepted)
        return false;
    mode = dialog.SelectedMode();
    fileName = dialog.txtFile->text();
    // Copied back on every accepted run, whatever scope was chosen.
    password = dialog.txtPassword->text();
    sendByEmail = dialog.chkEmail->isChecked();
    // Read whatever scope is chosen, so it can be true when mode is not the category scope.
    includeSubcategories = dialog.chkSubgroups->isChecked();
    return true;
}
