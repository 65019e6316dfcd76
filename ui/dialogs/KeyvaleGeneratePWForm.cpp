/*
 * Shows one generated password in an editable field, rates its strength and copies it to the
 * clipboard. The generator settings, strength bar and message line come from
 * TKeyvaleGeneratorOptions, and the constructor builds them into the grid. Each slider or
 * letter-case change rechecks the length note and makes a new password. Each new or edited text
 * goes through txtPasswordChangeTracking, which enables Copy and redraws the strength. The first
 * show makes the opening password, and ShowGeneratePWDialog hands the text back only when the
 * dialog was accepted outside copy-only mode.
 */
#include "dialogs/KeyvaleGeneratePWForm.h"

#include "dialogs/KeyvaleOptionGroups.h"
#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"
#include "support/fzrtUIUtils.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

namespace {

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

TfrmKeyvaleGeneratePW::TfrmKeyvaleGeneratePW(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleGeneratePW"));
    setWindowTitle(QStringLiteral("Generate Password"));
    setFixedSize(620, 272);

    auto* layout = new QVBoxLayout(this);
    lblInstruction = Named(
        new QLabel(QStringLiteral("Click the Generate button to generate a new secure password"),
                   this),
        "lblInstruction");
    layout->addWidget(lblInstruction);

    auto* grid = new QGridLayout;
    auto* passwordLabel = new QLabel(QStringLiteral("Password"), this);
    grid->addWidget(passwordLabel, 0, 0, Qt::AlignRight);
    txtPassword = Named(new QLineEdit(this), "txtPassword");
    passwordLabel->setBuddy(txtPassword);
    txtPassword->setMaxLength(255);
    btnGenerate = Named(new QPushButton(QStringLiteral("Generate"), this), "btnGenerate");
    btnCopy = Named(new QPushButton(QStringLiteral("Copy"), this), "btnCopy");
    // Copy stays off while the field is empty; txtPasswordChangeTracking keeps it in step with the
    // text.
    btnCopy->setEnabled(false);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(txtPassword, 1);
    passwordRow->addWidget(btnGenerate);
    passwordRow->addWidget(btnCopy);
    grid->addLayout(passwordRow, 0, 1);

    // The grid has the strength in row 1, the three sliders in rows 2 to 4 and the letter case in
    // row 5, below the password in row 0.
    AddStrengthRow(this, grid, 1);
    AddSliderRows(this, grid, 2);
    AddCaseRow(this, grid, 5);
    layout->addLayout(grid);
    layout->addStretch(1);

    // The note and the copy message get a line of their own above the buttons: beside them
    // the note was cut short, and a copied password is long.
    AddMessageLine(this, layout);
    auto* bottom = new QHBoxLayout;
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("Use this Password"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    KeyvaleButtonBoxWithoutFocusProxy(*buttons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    // The timer hides the copy message five seconds after it is shown.
    timerClearMsg = Named(new QTimer(this), "timerClearMsg");
    timerClearMsg->setInterval(5000);
    connect(timerClearMsg, &QTimer::timeout, this, &TfrmKeyvaleGeneratePW::timerClearMsgTimer);

    // Creation: no message yet, the count labels show the sliders' values.
    imgMessage->hide();
    lblMessage->hide();
    ShowCounts();

    connect(btnGenerate, &QPushButton::clicked, this, &TfrmKeyvaleGeneratePW::btnGenerateClick);
    connect(btnCopy, &QPushButton::clicked, this, &TfrmKeyvaleGeneratePW::btnCopyClick);
    connect(txtPassword, &QLineEdit::textChanged, this,
            &TfrmKeyvaleGeneratePW::txtPasswordChangeTracking);
    connect(trkChars, &QSlider::valueChanged, this, &TfrmKeyvaleGeneratePW::trkCharsChange);
    connect(trkNumbers, &QSlider::valueChanged, this,
            &TfrmKeyvaleGeneratePW::trkNumbersSymbolsChange);
    connect(trkSymbols, &QSlider::valueChanged, this,
            &TfrmKeyvaleGeneratePW::trkNumbersSymbolsChange);
    // Switching between radio buttons emits toggled for both of them; acting only on the one
    // turned on makes a single password for each switch.
    for (QRadioButton* option : {optLower, optUpper, optBoth}) {
        connect(option, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                OptionChange();
        });
    }
    // This runs once by hand for the still-empty field, so Copy starts off and the strength bar
    // shows the empty text's rating.
    txtPasswordChangeTracking();
    KeyvaleTabToChosenOptions(*this);
}

void TfrmKeyvaleGeneratePW::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
    // FActivated limits this to the first show, so hiding and showing the dialog again keeps the
    // password it holds.
    if (!FActivated) {
        FActivated = true;
        btnGenerateClick(); // the dialog opens with a password
    }
}

void TfrmKeyvaleGeneratePW::btnGenerateClick()
{
    // Setting the text emits textChanged, so Copy and the strength bar follow each new password
    // without a separate call.
    txtPassword->setText(MakePassword());
}

void TfrmKeyvaleGeneratePW::txtPasswordChangeTracking()
{
    const QString password = txtPassword->text();
    btnCopy->setEnabled(!password.isEmpty());
    ShowStrength(password);
}

void TfrmKeyvaleGeneratePW::trkCharsChange()
{
    lblCharCount->setNum(trkChars->value());
    CheckPasswordLength();
    btnGenerateClick();
}

void TfrmKeyvaleGeneratePW::trkNumbersSymbolsChange()
{
    lblNumberCount->setNum(trkNumbers->value());
    lblSymbolCount->setNum(trkSymbols->value());
    // Raising the letters' minimum to 1 lifts a letter count of 0 to 1, which emits valueChanged
    // and runs trkCharsChange as well. For example, with 0 letters, 1 digit and 0 symbols,
    // dragging the digits to 0 ends with 1 letter.
    LettersMinimumFollowsDigitsAndSymbols();
    CheckPasswordLength();
    btnGenerateClick();
}

void TfrmKeyvaleGeneratePW::OptionChange()
{
    CheckPasswordLength();
    btnGenerateClick();
}

// Only the length note: any copy message on the line is replaced by the note, or hidden when the
// sliders add up to 8 or more.
void TfrmKeyvaleGeneratePW::CheckPasswordLength()
{
    ShowLengthNote();
}

void TfrmKeyvaleGeneratePW::btnCopyClick()
{
    txtPassword->selectAll();
    SetClipboardSecret(txtPassword->text());
    txtPassword->deselect();
    // The message repeats the copied password in quotes, and the label wraps words, so a long
    // password takes more than one line.
    lblMessage->setText(QLatin1Char('"') + txtPassword->text() +
                        QStringLiteral("\" has been copied to the clipboard"));
    imgMessage->show();
    lblMessage->show();
    // start restarts a running timer, so each copy gets its full five seconds.
    timerClearMsg->start();
}

void TfrmKeyvaleGeneratePW::timerClearMsgTimer()
{
    timerClearMsg->stop();
    imgMessage->hide();
    lblMessage->hide();
    // This brings the length note back if the settings still add up to fewer than 8 characters.
    CheckPasswordLength();
}

void TfrmKeyvaleGeneratePW::SetCopyOnly(bool copyOnly)
{
    FDisableUse = copyOnly;
    // The button box puts OK and Cancel in the platform's order.
    btnOk->setVisible(!copyOnly);
}

QString TfrmKeyvaleGeneratePW::Password() const
{
    return txtPassword->text();
}

bool ShowGeneratePWDialog(QWidget* owner, QString& password, bool copyOnly)
{
    TfrmKeyvaleGeneratePW dialog(owner);
    dialog.SetCopyOnly(copyOnly);
    // In copy-only mode the result is false even when the dialog was accepted, so password is left
    // untouched.
    if (KeyvaleUi().RunDialog(dialog) != QDialog::Accepted || copyOnly)
        return false;
    password = dialog.Password();
    return true;
}
