/*
 * Makes a list of 1 to 1000 passwords, one per line, and copies it to the clipboard or writes it
 * to a text file, keeping the dialog open for further lists. The shared TKeyvaleGeneratorOptions
 * widgets supply the settings. Each setting change rechecks the length note and rates a freshly
 * made sample, since no password is shown. btnOkClick builds the list, routes it by the output
 * option and reports through a message line that a five-second timer clears. btnBrowseClick
 * records the path whose replacement the chooser confirmed, so SaveList asks about an existing
 * file only for other paths.
 */
#include "dialogs/KeyvaleGeneratePWMultiForm.h"

#include "dialogs/KeyvaleOptionGroups.h"
#include "fzrtFileUtils.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>

namespace {

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

const QString kSaveError = QStringLiteral("Error Saving File, please check the filename.");

} // namespace

TfrmKeyvaleGeneratePWMulti::TfrmKeyvaleGeneratePWMulti(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleGeneratePWMulti"));
    setWindowTitle(QStringLiteral("Generate Multiple Passwords"));
    setFixedSize(752, 310);

    auto* layout = new QVBoxLayout(this);
    lblInstruction = Named(
        new QLabel(QStringLiteral("Click the Generate button to generate new secure passwords"),
                   this),
        "lblInstruction");
    layout->addWidget(lblInstruction);

    auto* grid = new QGridLayout;
    auto* countLabel = new QLabel(QStringLiteral("Generate"), this);
    grid->addWidget(countLabel, 0, 0, Qt::AlignRight);
    spinCount = Named(new QSpinBox(this), "spinCount");
    countLabel->setBuddy(spinCount);
    spinCount->setAccessibleName(QStringLiteral("Generate passwords"));
    spinCount->setRange(1, 1000);
    spinCount->setValue(1);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(spinCount);
    countRow->addWidget(new QLabel(QStringLiteral("passwords"), this));
    countRow->addStretch(1);
    grid->addLayout(countRow, 0, 1);

    AddSliderRows(this, grid, 1);
    AddCaseRow(this, grid, 4);
    AddStrengthRow(this, grid, 5);

    grid->addWidget(new QLabel(QStringLiteral("Output"), this), 6, 0, Qt::AlignRight);
    // A parent widget of their own makes the two output buttons an exclusive pair, apart from the
    // letter-case buttons.
    auto* outputGroup = new QWidget(this);
    auto* output = new QHBoxLayout(outputGroup);
    output->setContentsMargins(0, 0, 0, 0);
    optClipboard =
        Named(new QRadioButton(QStringLiteral("Copy to Clipboard"), outputGroup), "optClipboard");
    optTextFile =
        Named(new QRadioButton(QStringLiteral("Save to text file"), outputGroup), "optTextFile");
    optClipboard->setChecked(true);
    txtTextFile = Named(new QLineEdit(outputGroup), "txtTextFile");
    txtTextFile->setAccessibleName(QStringLiteral("Text file"));
    btnBrowse = Named(new QPushButton(outputGroup), "btnBrowse");
    btnBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnBrowse->setAccessibleName(QStringLiteral("Browse"));
    output->addWidget(optClipboard);
    output->addWidget(optTextFile);
    output->addWidget(txtTextFile, 1);
    output->addWidget(btnBrowse);
    grid->addWidget(outputGroup, 6, 1);
    layout->addLayout(grid);

    // The memo is never added to a layout and is hidden from creation; it only carries the
    // clipboard list inside btnOkClick.
    memoClipboard = Named(new QPlainTextEdit(this), "memoClipboard");
    memoClipboard->setAccessibleName(QStringLiteral("Generated passwords"));
    layout->addStretch(1);

    AddMessageLine(this, layout);

    auto* buttons = new QDialogButtonBox(this);
    // With ActionRole the button box neither accepts nor rejects on this button, so the dialog
    // stays open after a list; btnOkClick is connected directly below.
    btnOk = buttons->addButton(QStringLiteral("Generate List Now"), QDialogButtonBox::ActionRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    // The box's rejected signal is not connected here; btnCancelClick, connected to the button's
    // click, closes the dialog.
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);

    timerClearMsg = Named(new QTimer(this), "timerClearMsg");
    timerClearMsg->setInterval(5000);

    // Creation: no message yet and no visible memo; the count labels show the sliders.
    imgMessage->hide();
    lblMessage->hide();
    memoClipboard->hide();
    ShowCounts();
    // Clipboard starts chosen, so the file name field and Browse start disabled.
    txtTextFile->setEnabled(optTextFile->isChecked());
    btnBrowse->setEnabled(optTextFile->isChecked());
    // A sample is rated for the starting settings before any slider moves.
    UpdateStrength();

    connect(timerClearMsg, &QTimer::timeout, this, &TfrmKeyvaleGeneratePWMulti::timerClearMsgTimer);
    connect(trkChars, &QSlider::valueChanged, this, &TfrmKeyvaleGeneratePWMulti::trkCharsChange);
    connect(trkNumbers, &QSlider::valueChanged, this,
            &TfrmKeyvaleGeneratePWMulti::trkNumbersChange);
    connect(trkSymbols, &QSlider::valueChanged, this,
            &TfrmKeyvaleGeneratePWMulti::trkSymbolsChange);
    for (QRadioButton* option : {optLower, optUpper, optBoth}) {
        connect(option, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                MiscControlChange();
        });
    }
    // The same rule applies as for the letter case: only the button turned on acts, once for each
    // switch.
    for (QRadioButton* option : {optClipboard, optTextFile}) {
        connect(option, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                OutputOptionChange();
        });
    }
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmKeyvaleGeneratePWMulti::btnBrowseClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmKeyvaleGeneratePWMulti::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmKeyvaleGeneratePWMulti::btnCancelClick);
    KeyvaleTabToChosenOptions(*this);
}

void TfrmKeyvaleGeneratePWMulti::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
}

void TfrmKeyvaleGeneratePWMulti::UpdateStrength()
{
    // A fresh sample each time: the bar shows what a typical password of these settings
    // rates, and the sample itself is never shown.
    ShowStrength(MakePassword());
}

void TfrmKeyvaleGeneratePWMulti::trkCharsChange()
{
    lblCharCount->setNum(trkChars->value());
    MiscControlChange();
}

void TfrmKeyvaleGeneratePWMulti::trkNumbersChange()
{
    lblNumberCount->setNum(trkNumbers->value());
    LettersMinimumFollowsDigitsAndSymbols();
    MiscControlChange();
}

void TfrmKeyvaleGeneratePWMulti::trkSymbolsChange()
{
    lblSymbolCount->setNum(trkSymbols->value());
    LettersMinimumFollowsDigitsAndSymbols();
    MiscControlChange();
}

void TfrmKeyvaleGeneratePWMulti::MiscControlChange()
{
    ShowLengthNote();
    UpdateStrength();
}

void TfrmKeyvaleGeneratePWMulti::OutputOptionChange()
{
    const bool toFile = optTextFile->isChecked();
    txtTextFile->setEnabled(toFile);
    btnBrowse->setEnabled(toFile);
    // OK stays usable for the clipboard; for a file it needs a name that is not only spaces.
    // btnOkClick checks the name again when the list is made.
    btnOk->setEnabled(!toFile || !txtTextFile->text().trimmed().isEmpty());
}

void TfrmKeyvaleGeneratePWMulti::btnBrowseClick()
{
    TKeyvaleFileDialog chooser;
    chooser.DefaultExt = QStringLiteral("txt");
    // "*" rather than "*.*": Qt's chooser would hide every name without a dot under the latter.
    chooser.Filter = QStringLiteral("Text Files (*.txt)|*.txt|All Files|*");
    const QString current = txtTextFile->text().trimmed();
    // An empty or relative name opens the Documents folder, and an absolute one opens its own
    // folder; for example, /data/pw/list.txt opens /data/pw.
    chooser.InitialDir = current.isEmpty() || QFileInfo(current).isRelative()
                             ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                             : QFileInfo(current).absolutePath();
    // The proposed name is always Passwords.txt, whatever the field holds.
    chooser.FileName = QStringLiteral("Passwords.txt");
    const QString chosen = KeyvaleUi().SaveFileDialog(this, chooser);
    // An empty result means the chooser closed without a name, and the field keeps its text.
    if (chosen.isEmpty())
        return;
    txtTextFile->setText(chosen);
    FConfirmedFile = chosen; // the chooser asked before proposing to replace it
    // A chosen name turns OK back on if OutputOptionChange had switched it off.
    btnOk->setEnabled(!txtTextFile->text().trimmed().isEmpty());
}

bool TfrmKeyvaleGeneratePWMulti::SaveList(const QByteArray& list)
{
    // Surrounding spaces are dropped here, as in every other check of this field.
    const QString path = txtTextFile->text().trimmed();
    // A relative name would land wherever the program happens to run from.
    if (QFileInfo(path).isRelative())
        return false;
    const QFileInfo target(path);
    // isSymLink also covers a link whose target is missing, which exists() reports as absent. Only
    // a path the chooser did not confirm is asked about: after Browse picked /data/a.txt, editing
    // the field to /data/b.txt asks again.
    if ((target.exists() || target.isSymLink()) && path != FConfirmedFile) {
        if (MessageDlg(this, path + QStringLiteral(" already exists.\nDo you want to replace it?"),
                       TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
            return true; // the user kept the file: nothing to report
    }
    // The write's own result is returned, and false makes btnOkClick show kSaveError.
    return TzrtFiles::WritePrivateFile(path, list);
}

void TfrmKeyvaleGeneratePWMulti::btnOkClick()
{
    const bool toFile = optTextFile->isChecked();
    if (toFile && txtTextFile->text().trimmed().isEmpty()) {
        ShowStatusMessage(QStringLiteral("Please enter a file name."));
        txtTextFile->setFocus();
        return;
    }

    const int count = spinCount->value();
    QString list;
    // This reserves room for count lines of the slider total plus a newline. For example, 10
    // passwords of 6 letters, 1 digit and 1 symbol reserve 10 × 9 = 90 characters.
    list.reserve(count * (trkChars->value() + trkNumbers->value() + trkSymbols->value() + 1));
    for (int i = 0; i < count; ++i)
        list += MakePassword() + QLatin1Char('\n');

    if (!toFile) {
        // The memo takes the list, and its text is what goes to SetClipboardSecret.
        memoClipboard->setPlainText(list);
        memoClipboard->selectAll();
        SetClipboardSecret(memoClipboard->toPlainText());
        // The list lives only while it is handed over.
        memoClipboard->clear();
        // fill writes a space over each character of list and keeps its length.
        list.fill(QLatin1Char(' '));
        ShowStatusMessage(QStringLiteral("The password list has been copied to the clipboard."));
        return;
    }
    QByteArray bytes = list.toLatin1(); // generated passwords are plain ASCII, no mark in front
    list.fill(QLatin1Char(' '));
    const bool saved = SaveList(bytes);
    // The bytes are zeroed whether or not the save worked, before any error is shown.
    bytes.fill('\0');
    if (!saved)
        ShowStatusMessage(kSaveError);
}

void TfrmKeyvaleGeneratePWMulti::btnCancelClick()
{
    // The timer is stopped first so a pending clear does not fire after the dialog is rejected.
    timerClearMsg->stop();
    reject();
}

// Used for list results and errors alike; start restarts the five seconds for each new message.
void TfrmKeyvaleGeneratePWMulti::ShowStatusMessage(const QString& text)
{
    lblMessage->setText(text);
    imgMessage->show();
    lblMessage->show();
    timerClearMsg->start();
}

void TfrmKeyvaleGeneratePWMulti::timerClearMsgTimer()
{
    // Unlike the single-password dialog, no length note is restored here; it returns on the next
    // setting change.
    timerClearMsg->stop();
    imgMessage->hide();
    lblMessage->hide();
}

void ShowKeyvaleGeneratePWMultiDialog(QWidget* parent)
{
    // The dialog lives on the stack for the whole run. No result is read, since each list is
    // delivered from inside the dialog.
    TfrmKeyvaleGeneratePWMulti dialog(parent);
    KeyvaleUi().RunDialog(dialog);
}
