/*
 * Builds the export dialog and the helpers that its destination and password boxes share with the
 * share dialog. The format radios sit in a button group whose ids match the tags in kFormats. A
 * toggle to checked runs FormatChange, which swaps the save filter, rewrites the file name's
 * extension and enables the password only for the shared file. Every change to the file or
 * password box ends in UpdateOkState, which keeps Export disabled until the destination is ready
 * and, for a shared file, a password is typed. ShowExportDialog presets the dialog from its
 * arguments, runs it and copies the choices back.
 */
#include "dialogs/KeyvaleExportForm.h"

#include "dialogs/KeyvaleGeneratePWForm.h"
#include "dialogs/KeyvaleOptionGroups.h"
#include "fzrtFileUtils.h"
#include "support/fzrtMiscUtils.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>

namespace KeyvaleExportDestination {

bool FolderExists(const QString& fileName)
{
    // Only "/" is looked for. Example: "/home/a/out.csv" gives slash 7, so "/home/a/" is checked;
    // a bare "out.csv" has no slash and is reported missing.
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    return QFileInfo(fileName.left(slash + 1)).isDir();
}

QString WithExtension(const QString& fileName, const QString& extension)
{
    // Cuts as many characters from the end as ExtractFileExt returns, then appends extension. If
    // that is ".txt", "a/b.txt" with ".csv" becomes "a/b" + ".csv".
    const QString current = ExtractFileExt(fileName);
    return fileName.left(fileName.size() - current.size()) + extension;
}

QString Browse(QWidget* parent, TKeyvaleFileDialog& dialog, const QString& current,
               const QString& extension)
{
    // The documents folder is used only while dialog holds no folder; later calls keep the folder
    // set below.
    if (dialog.InitialDir.isEmpty())
        dialog.InitialDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!current.isEmpty()) {
        const QFileInfo info(current);
        dialog.FileName = info.fileName();
        // A bare name keeps the remembered folder, because QFileInfo would give "." as its path.
        if (current.contains(QLatin1Char('/')))
            dialog.InitialDir = info.path();
    }
    // The chooser takes the default extension without its dot: ".kvs" becomes "kvs".
    dialog.DefaultExt = extension.mid(1);
    QString chosen = KeyvaleUi().SaveFileDialog(parent, dialog);
    if (chosen.isEmpty())
        return QString();
    // Example: "/tmp/list" becomes "/tmp/list.csv" for ".csv", while "/tmp/list.txt" is left alone
    // even when ".csv" was asked for.
    if (ExtractFileExt(chosen).isEmpty())
        chosen += extension;
    // Remembers the chosen folder so the next Browse starts there.
    dialog.InitialDir = QFileInfo(chosen).path();
    return chosen;
}

void GeneratePassword(QWidget* owner, QLineEdit* password)
{
    QString generated;
    // A cancelled generator leaves the box untouched.
    if (!ShowGeneratePWDialog(owner, generated, false))
        return;
    // A password the box cannot hold is refused where the user sees it, never cut short.
    if (generated.size() > password->maxLength()) {
        ShowMessage(owner,
                    QStringLiteral("The generated password has %1 characters; this field takes "
                                   "at most %2.\nPlease generate a shorter one.")
                        .arg(generated.size())
                        .arg(password->maxLength()));
        return;
    }
    password->setText(generated);
}

} // namespace KeyvaleExportDestination

namespace {

QGroupBox* BoldGroup(const QString& title, const char* name, QWidget* parent)
{
    auto* box = new QGroupBox(title, parent);
    box->setObjectName(QLatin1String(name));
    QFont font = box->font();
    font.setBold(true);
    box->setFont(font);
    return box;
}

QRadioButton* Radio(const QString& text, const char* name, QWidget* parent)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(QLatin1String(name));
    // The group box's bold title is not the options' font.
    QFont font = radio->font();
    font.setBold(false);
    radio->setFont(font);
    return radio;
}

struct TFormatEntry
{
    // The format radio's id in the button group; 4 is not used.
    int Tag;
    TjxmExportFormat Format;
    // The save chooser's filter, as description and pattern pairs separated by "|".
    const char* Filter;
    const char* Extension;
};

const TFormatEntry kFormats[] = {
    {1, TjxmExportFormat::efCSV, "Comma Separated Values (*.csv)|*.csv|All Files (*.*)|*.*",
     ".csv"},
    {2, TjxmExportFormat::efText, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*", ".txt"},
    {3, TjxmExportFormat::efPDF, "Portable Document Format (*.pdf)|*.pdf|All Files (*.*)|*.*",
     ".pdf"},
    {5, TjxmExportFormat::efDB, "Shared KeyVale Files (*.kvs)|*.kvs", ".kvs"},
};

// Null for a tag that is not in kFormats, which FormatChange then ignores.
const TFormatEntry* FormatByTag(int tag)
{
    for (const TFormatEntry& entry : kFormats) {
        if (entry.Tag == tag)
            return &entry;
    }
    return nullptr;
}

} // namespace

TfrmKeyvaleExport::TfrmKeyvaleExport(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleExport"));
    setWindowTitle(QStringLiteral("Export to File"));
    setFixedSize(620, 373);

    auto* layout = new QVBoxLayout(this);

    gbAccounts = BoldGroup(QStringLiteral("Accounts to Export:"), "gbAccounts", this);
    auto* accounts = new QVBoxLayout(gbAccounts);
    rbAll = Radio(QStringLiteral("Export all accounts in the database"), "rbAll", gbAccounts);
    rbGroup =
        Radio(QStringLiteral("Export all accounts in the current category"), "rbGroup", gbAccounts);
    rbSelected =
        Radio(QStringLiteral("Export only the selected accounts"), "rbSelected", gbAccounts);
    for (QRadioButton* radio : {rbAll, rbGroup, rbSelected})
        accounts->addWidget(radio);
    rbAll->setChecked(true);

    gbFormat = BoldGroup(QStringLiteral("Export Format:"), "gbFormat", this);
    auto* formats = new QGridLayout(gbFormat);
    rbCSV = Radio(QStringLiteral("Comma separated values (CSV)"), "rbCSV", gbFormat);
    rbText = Radio(QStringLiteral("Plain Text"), "rbText", gbFormat);
    rbPDF = Radio(QStringLiteral("Portable Document Format (PDF)"), "rbPDF", gbFormat);
    rbPDF->setStyleSheet(QStringLiteral("color: red;"));
    rbDB = Radio(QStringLiteral("Shared KeyVale File"), "rbDB", gbFormat);
    auto* formatGroup = new QButtonGroup(this);
    formatGroup->addButton(rbCSV, 1);
    formatGroup->addButton(rbText, 2);
    formatGroup->addButton(rbPDF, 3);
    formatGroup->addButton(rbDB, 5);
    // Each radio also carries its group id in a dynamic "Tag" property.
    for (QRadioButton* radio : {rbCSV, rbText, rbPDF, rbDB})
        radio->setProperty("Tag", formatGroup->id(radio));
    // The dialog follows the checked format whatever checked it: a click, a key, or the
    // accessibility bus's toggle action, which clicks nothing.
    connect(formatGroup, &QButtonGroup::idToggled, this, [this](int tag, bool checked) {
        if (checked)
            FormatChange(tag);
    });

    // The password row must exist before the connects that name btnGeneratePW and txtPassword. It
    // goes in column 1 of the shared file's row, with the warning line below it.
    auto* passwordRow = AddPasswordRow(this, gbFormat, QStringLiteral("Password (optional)"));
    connect(btnGeneratePW, &QPushButton::clicked, this, &TfrmKeyvaleExport::btnGeneratePWClick);
    connect(txtPassword, &QLineEdit::textChanged, this, &TfrmKeyvaleExport::UpdateOkState);
    formats->addWidget(rbCSV, 0, 0);
    formats->addWidget(rbText, 1, 0);
    formats->addWidget(rbPDF, 2, 0);
    formats->addWidget(rbDB, 3, 0);
    formats->addLayout(passwordRow, 3, 1);
    formats->addWidget(lblPasswordNeeded, 4, 1);
    formats->setColumnStretch(1, 1);

    auto* destination = AddDestinationRow(this);
    lblDestination->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmKeyvaleExport::btnBrowseClick);
    connect(txtFile, &QLineEdit::textChanged, this, &TfrmKeyvaleExport::txtFileChangeTracking);

    // The button box puts Export and Cancel in the platform's order.
    auto* bottom = AddBottomRow(this, QStringLiteral("Export"));

    layout->addWidget(gbAccounts);
    layout->addWidget(gbFormat);
    layout->addLayout(destination);
    layout->addStretch(1);
    layout->addLayout(bottom);

    // As loaded: CSV checked, the password off, PDF not offered.
    rbCSV->setChecked(true);
    lblPassword->setEnabled(false);
    txtPassword->setEnabled(false);
    btnGeneratePW->setEnabled(false);
    rbPDF->hide();
    // Sets the starting state: with an empty file box there is no folder warning and Export is
    // disabled.
    txtFileChangeTracking();
    KeyvaleTabToChosenOptions(*this);
}

void TfrmKeyvaleExport::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
}

void TfrmKeyvaleExport::FormatChange(int tag)
{
    const TFormatEntry* entry = FormatByTag(tag);
    if (entry == nullptr)
        return;
    // Set even when the box is empty, so the next Browse offers this format's files.
    dlgSave.Filter = QLatin1String(entry->Filter);
    // Example: "/tmp/accounts.csv" with tag 5 becomes "/tmp/accounts.kvs", and that text change
    // runs txtFileChangeTracking as well.
    if (!txtFile->text().isEmpty())
        txtFile->setText(KeyvaleExportDestination::WithExtension(txtFile->text(),
                                                                 QLatin1String(entry->Extension)));
    // Tag 5 is the shared file, the only format that takes a password.
    const bool shared = tag == 5;
    lblPassword->setEnabled(shared);
    txtPassword->setEnabled(shared);
    btnGeneratePW->setEnabled(shared);
    // Called directly because the password requirement can change while neither box changes.
    UpdateOkState();
}

QString TfrmKeyvaleExport::FormatExtension() const
{
    for (const TFormatEntry& entry : kFormats) {
        if (entry.Format == SelectedFormat())
            return QLatin1String(entry.Extension);
    }
    // Fallback for a format that is not in kFormats.
    return QStringLiteral(".csv");
}

void TfrmKeyvaleExport::btnBrowseClick()
{
    BrowseDestination(this, FormatExtension());
}

void TfrmKeyvaleExport::btnGeneratePWClick()
{
    KeyvaleExportDestination::GeneratePassword(this, txtPassword);
}

void TfrmKeyvaleExport::txtFileChangeTracking()
{
    ShowFolderState();
    UpdateOkState();
}

void TfrmKeyvaleExport::UpdateOkState()
{
    // A password is required only while the shared file is checked.
    const bool passwordMissing = ShowPasswordNeed(rbDB->isChecked());
    btnOk->setEnabled(DestinationReady() && !passwordMissing);
}

TjxmExportFormat TfrmKeyvaleExport::SelectedFormat() const
{
    if (rbText->isChecked())
        return TjxmExportFormat::efText;
    if (rbPDF->isChecked())
        return TjxmExportFormat::efPDF;
    if (rbDB->isChecked())
        return TjxmExportFormat::efDB;
    return TjxmExportFormat::efCSV;
}

bool ShowExportDialog(QWidget* parent, TjxmExportMode& mode, TjxmExportFormat& format,
                      QString& fileName, bool hasCategory, bool hasSelection, QString& password)
{
    TfrmKeyvaleExport dialog(parent);
    dialog.PresetMode(mode, hasCategory, hasSelection);
    // Set before the format so that FormatChange below rewrites its extension. Example: "a/b.txt"
    // with format CSV: rbCSV is already checked, so no toggle fires, and the direct call turns the
    // name into "a/b.csv".
    dialog.txtFile->setText(fileName);
    for (const TFormatEntry& entry : kFormats) {
        if (entry.Format != format)
            continue;
        // The PDF radio is checked although it is hidden.
        QRadioButton* radio = entry.Tag == 1   ? dialog.rbCSV
                              : entry.Tag == 2 ? dialog.rbText
                              : entry.Tag == 3 ? dialog.rbPDF
                                               : dialog.rbDB;
        radio->setChecked(true);
        // Called directly because setChecked on a radio that is already checked emits no toggle.
        dialog.FormatChange(entry.Tag);
    }

    // Anything but Accepted returns before a single argument is written.
    if (KeyvaleUi().RunDialog(dialog) != QDialog::Accepted)
        return false;
    mode = dialog.SelectedMode();
    format = dialog.SelectedFormat();
    fileName = dialog.txtFile->text();
    // Other formats leave password as the caller passed it.
    if (dialog.rbDB->isChecked())
        password = dialog.txtPassword->text();
    return true;
}
