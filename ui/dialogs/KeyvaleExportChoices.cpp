/*
 * Builds the widget rows that the export and share dialogs have in common and keeps the state
 * behind them. Each Add… method creates widgets into the protected members and returns a row
 * layout for the dialog to place, so those members stay null until the dialog has called it; every
 * other method dereferences them. The OK button's state comes from two checks: DestinationReady
 * for the file box, and ShowPasswordNeed for the password, which also updates the caption and the
 * warning line. The save chooser's settings stay in dlgSave from one browse to the next.
 */
#include "dialogs/KeyvaleExportChoices.h"

#include "dialogs/KeyvaleExportForm.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>

namespace {

// Sets the object name and hands back the same pointer, so a widget can be created, named and
// stored in one expression.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

// Checks the group radio first, then the selection radio; anything else, including no radio
// checked, counts as all accounts.
TjxmExportMode TKeyvaleExportChoices::SelectedMode() const
{
    if (rbGroup->isChecked())
        return TjxmExportMode::jxmemGroup;
    if (rbSelected->isChecked())
        return TjxmExportMode::jxmemSelected;
    return TjxmExportMode::jxmemAll;
}

QHBoxLayout* TKeyvaleExportChoices::AddPasswordRow(QWidget* owner, QWidget* box,
                                                   const QString& caption)
{
    // Kept so ShowPasswordNeed can put this caption back when the password stops being required.
    FOptionalCaption = caption;
    lblPassword = Named(new QLabel(caption, box), "lblPassword");
    txtPassword = Named(new QLineEdit(box), "txtPassword");
    // The login dialog takes no longer password: a file with one could never be opened.
    txtPassword->setMaxLength(KeyvaleSharedPasswordMaxLength);
    lblPassword->setBuddy(txtPassword);
    btnGeneratePW = Named(new QPushButton(box), "btnGeneratePW");
    btnGeneratePW->setIcon(owner->style()->standardIcon(QStyle::SP_BrowserReload));
    btnGeneratePW->setAccessibleName(QStringLiteral("Generate Password"));
    btnGeneratePW->setToolTip(QStringLiteral("Generate Password"));
    // Kept out of the tab chain and never made an automatic default, so Enter in the dialog still
    // goes to the OK button rather than to this one.
    btnGeneratePW->setFocusPolicy(Qt::NoFocus);
    btnGeneratePW->setAutoDefault(false);
    lblPasswordNeeded = Named(new QLabel(QStringLiteral("A shared file needs a password."), box),
                              "lblPasswordNeeded");
    // The box this line is made in may have a bold font, which the label would otherwise inherit.
    QFont plain = lblPasswordNeeded->font();
    plain.setBold(false);
    lblPasswordNeeded->setFont(plain);
    // The line keeps its place while hidden, so the dialog does not jump as the box fills.
    QSizePolicy policy = lblPasswordNeeded->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    lblPasswordNeeded->setSizePolicy(policy);
    lblPasswordNeeded->hide();
    auto* row = new QHBoxLayout;
    row->addWidget(lblPassword);
    row->addWidget(txtPassword, 1);
    row->addWidget(btnGeneratePW);
    return row;
}

bool TKeyvaleExportChoices::ShowPasswordNeed(bool required)
{
    // Example: required with an empty box gives true, the caption "Password" and the visible line;
    // not required gives false and the stored caption, whatever the box holds.
    const bool missing = required && txtPassword->text().isEmpty();
    lblPassword->setText(required ? QStringLiteral("Password") : FOptionalCaption);
    lblPasswordNeeded->setVisible(missing);
    // The reason goes to assistive tools only while it is shown; otherwise the description is
    // cleared.
    txtPassword->setAccessibleDescription(missing ? lblPasswordNeeded->text() : QString());
    return missing;
}

QHBoxLayout* TKeyvaleExportChoices::AddDestinationRow(QWidget* owner)
{
    lblDestination = Named(new QLabel(QStringLiteral("Destination File"), owner), "lblDestination");
    QFont bold = lblDestination->font();
    bold.setBold(true);
    lblDestination->setFont(bold);
    txtFile = Named(new QLineEdit(owner), "txtFile");
    lblDestination->setBuddy(txtFile);
    btnBrowse = Named(new QPushButton(owner), "btnBrowse");
    btnBrowse->setIcon(owner->style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnBrowse->setAccessibleName(QStringLiteral("Browse"));
    btnBrowse->setFocusPolicy(Qt::NoFocus);
    btnBrowse->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(lblDestination);
    row->addWidget(txtFile, 1);
    row->addWidget(btnBrowse);
    return row;
}

QHBoxLayout* TKeyvaleExportChoices::AddBottomRow(QDialog* owner, const QString& okCaption)
{
    imgFolderNotFound = Named(new QLabel(owner), "imgFolderNotFound");
    imgFolderNotFound->setPixmap(
        owner->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
    lblFolderNotFound =
        Named(new QLabel(QStringLiteral("The destination folder does not exist!"), owner),
              "lblFolderNotFound");
    auto* buttons = new QDialogButtonBox(owner);
    // Both buttons take their roles from the box, and the box's accepted and rejected signals
    // close the dialog below, so neither button needs its own click handler.
    btnOk = Named(buttons->addButton(okCaption, QDialogButtonBox::AcceptRole), "btnOk");
    btnCancel = Named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole),
                      "btnCancel");
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
    btnOk->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, owner, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, owner, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addWidget(imgFolderNotFound);
    row->addWidget(lblFolderNotFound, 1);
    row->addWidget(buttons);
    return row;
}

void TKeyvaleExportChoices::PresetMode(TjxmExportMode mode, bool hasCategory, bool hasSelection)
{
    switch (mode) {
    case TjxmExportMode::jxmemAll:
        rbAll->setChecked(true);
        break;
    case TjxmExportMode::jxmemGroup:
        rbGroup->setChecked(true);
        break;
    case TjxmExportMode::jxmemSelected:
        (hasSelection ? rbSelected : rbAll)->setChecked(true);
        break;
    }
    rbGroup->setEnabled(hasCategory);
    rbSelected->setEnabled(hasSelection);
}

void TKeyvaleExportChoices::ShowFolderState()
{
    const QString name = txtFile->text();
    // An empty box counts as found, so a fresh dialog shows no warning, though DestinationReady
    // still rejects it. Example: "report.csv" has no slash and warns; "/tmp/report.csv" checks
    // "/tmp/".
    const bool folderFound = name.isEmpty() || KeyvaleExportDestination::FolderExists(name);
    imgFolderNotFound->setVisible(!folderFound);
    lblFolderNotFound->setVisible(!folderFound);
}

bool TKeyvaleExportChoices::DestinationReady() const
{
    const QString name = txtFile->text();
    return !name.isEmpty() && KeyvaleExportDestination::FolderExists(name);
}

void TKeyvaleExportChoices::BrowseDestination(QWidget* owner, const QString& extension)
{
    const QString chosen =
        KeyvaleExportDestination::Browse(owner, dlgSave, txtFile->text(), extension);
    // A cancelled chooser returns empty, which leaves the box's text as it was.
    if (!chosen.isEmpty())
        txtFile->setText(chosen);
}
