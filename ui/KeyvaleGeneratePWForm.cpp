/*
 * A modal password generator. Three sliders set how many letters, digits and symbols to use, and
 * radio buttons set the letter case. Every change regenerates through GeneratePassword and
 * rechecks the total length. Any edit of the password field redraws the strength bar and caption
 * from PassphraseInfoGetAll. One message line is shared by the short-password note and a copy
 * confirmation that a five-second timer clears. The first show generates a password.
 * ShowGeneratePWDialog hides the accept button in copy-only mode and hands back a password only
 * when accepted.
 */
#include "KeyvaleGeneratePWForm.h"

#include "KeyvaleUiServices.h"
#include "PasswordStrengthUtils.h"
#include "fzrtMiscUtils.h"
#include "fzrtPasswordUtils.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>

namespace {

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A page step of 1 makes a click on the track move by one, like the arrow keys.
QSlider* MakeSlider(QWidget* parent, const char* name, int maximum, int value)
{
    auto* slider = Named(new QSlider(Qt::Horizontal, parent), name);
    slider->setRange(0, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setValue(value);
    return slider;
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
    grid->addWidget(new QLabel(QStringLiteral("Password"), this), 0, 0, Qt::AlignRight);
    txtPassword = Named(new QLineEdit(this), "txtPassword");
    txtPassword->setMaxLength(255);
    btnGenerate = Named(new QPushButton(QStringLiteral("Generate"), this), "btnGenerate");
    btnCopy = Named(new QPushButton(QStringLiteral("Copy"), this), "btnCopy");
    // Enabled later by txtPasswordChangeTracking once the field holds text.
    btnCopy->setEnabled(false);
    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(txtPassword, 1);
    passwordRow->addWidget(btnGenerate);
    passwordRow->addWidget(btnCopy);
    grid->addLayout(passwordRow, 0, 1);

    grid->addWidget(new QLabel(QStringLiteral("Strength"), this), 1, 0, Qt::AlignRight);
    auto* strength = new QWidget(this);
    strength->setFixedHeight(18);
    recPWStrength = Named(new QFrame(strength), "recPWStrength");
    // The bar and its caption sit in a holder with no layout. Their positions and the bar's width
    // are set by hand in txtPasswordChangeTracking.
    recPWStrength->setGeometry(0, 4, 15, 10);
    lblPWStrength = Named(new QLabel(strength), "lblPWStrength");
    grid->addWidget(strength, 1, 1);

    // Puts the caption in column 0 and the slider with its count label in column 1. count is a
    // reference, so the member pointer is assigned.
    const auto sliderRow = [this, grid](int row, const QString& caption, QSlider* slider,
                                        QLabel*& count, const char* countName) {
        grid->addWidget(new QLabel(caption, this), row, 0, Qt::AlignRight);
        count = Named(new QLabel(this), countName);
        count->setMinimumWidth(24);
        auto* line = new QHBoxLayout;
        line->addWidget(slider, 1);
        line->addWidget(count);
        grid->addLayout(line, row, 1);
    };
    // Defaults of 6 letters, 1 digit and 1 symbol total 8, exactly the threshold, so no length
    // note appears at start. Letters go up to 50; digits and symbols up to 10.
    trkChars = MakeSlider(this, "trkChars", 50, 6);
    trkNumbers = MakeSlider(this, "trkNumbers", 10, 1);
    trkSymbols = MakeSlider(this, "trkSymbols", 10, 1);
    sliderRow(2, QStringLiteral("Letters"), trkChars, lblCharCount, "lblCharCount");
    sliderRow(3, QStringLiteral("Numbers"), trkNumbers, lblNumberCount, "lblNumberCount");
    sliderRow(4, QStringLiteral("Symbols"), trkSymbols, lblSymbolCount, "lblSymbolCount");

    grid->addWidget(new QLabel(QStringLiteral("Options"), this), 5, 0, Qt::AlignRight);
    optLower = Named(new QRadioButton(QStringLiteral("Lowercase"), this), "optLower");
    optUpper = Named(new QRadioButton(QStringLiteral("Uppercase"), this), "optUpper");
    optBoth = Named(new QRadioButton(QStringLiteral("Both (more secure)"), this), "optBoth");
    optBoth->setChecked(true);
    auto* options = new QHBoxLayout;
    options->addWidget(optLower);
    options->addWidget(optUpper);
    options->addWidget(optBoth);
    options->addStretch(1);
    grid->addLayout(options, 5, 1);
    layout->addLayout(grid);
    layout->addStretch(1);

    // The note and the copy message get a line of their own above the buttons: beside them
    // the note was cut short, and a copied password is long.
    auto* message = new QHBoxLayout;
    imgMessage = Named(new QLabel(this), "imgMessage");
    imgMessage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
    lblMessage = Named(new QLabel(this), "lblMessage");
    lblMessage->setWordWrap(true);
    message->addWidget(imgMessage, 0, Qt::AlignTop);
    message->addWidget(lblMessage, 1);
    layout->addLayout(message);
    auto* bottom = new QHBoxLayout;
    auto* buttons = new QDialogButtonBox(this);
    btnOk = buttons->addButton(QStringLiteral("Use this Password"), QDialogButtonBox::AcceptRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    bottom->addStretch(1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);

    timerClearMsg = Named(new QTimer(this), "timerClearMsg");
    timerClearMsg->setInterval(5000);
    connect(timerClearMsg, &QTimer::timeout, this, &TfrmKeyvaleGeneratePW::timerClearMsgTimer);

    // Creation: no message yet, the count labels show the sliders' values.
    imgMessage->hide();
    lblMessage->hide();
    // Set by hand, because the valueChanged handlers are connected only further down.
    lblCharCount->setNum(trkChars->value());
    lblNumberCount->setNum(trkNumbers->value());
    lblSymbolCount->setNum(trkSymbols->value());

    connect(btnGenerate, &QPushButton::clicked, this, &TfrmKeyvaleGeneratePW::btnGenerateClick);
    connect(btnCopy, &QPushButton::clicked, this, &TfrmKeyvaleGeneratePW::btnCopyClick);
    connect(txtPassword, &QLineEdit::textChanged, this,
            &TfrmKeyvaleGeneratePW::txtPasswordChangeTracking);
    // Connected after the defaults are set, so building the dialog triggers no regeneration.
    connect(trkChars, &QSlider::valueChanged, this, &TfrmKeyvaleGeneratePW::trkCharsChange);
    connect(trkNumbers, &QSlider::valueChanged, this,
            &TfrmKeyvaleGeneratePW::trkNumbersSymbolsChange);
    connect(trkSymbols, &QSlider::valueChanged, this,
            &TfrmKeyvaleGeneratePW::trkNumbersSymbolsChange);
    for (QRadioButton* option : {optLower, optUpper, optBoth}) {
        // Both the old and the new button emit toggled; only the newly checked one acts, so each
        // change regenerates once.
        connect(option, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                OptionChange();
        });
    }
    // Runs once for the empty field: Copy is disabled and the strength display shows an empty
    // password.
    txtPasswordChangeTracking();
}

void TfrmKeyvaleGeneratePW::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
    // FActivated limits generation to the first show, so showing the dialog again keeps the
    // current text.
    if (!FActivated) {
        FActivated = true;
        btnGenerateClick(); // the dialog opens with a password
    }
}

void TfrmKeyvaleGeneratePW::btnGenerateClick()
{
    // Mixed case is used when optBoth is checked, or when no option is.
    quint8 letterCase = PasswordCaseMixed;
    if (optLower->isChecked())
        letterCase = PasswordCaseLower;
    else if (optUpper->isChecked())
        letterCase = PasswordCaseUpper;
    QString password;
    // The slider maximums (50 and 10) fit in quint8.
    GeneratePassword(static_cast<quint8>(trkChars->value()),
                     static_cast<quint8>(trkNumbers->value()),
                     static_cast<quint8>(trkSymbols->value()), letterCase, password);
    // If the text differs, textChanged updates Copy and the strength display.
    txtPassword->setText(password);
}

void TfrmKeyvaleGeneratePW::txtPasswordChangeTracking()
{
    const QString password = txtPassword->text();
    btnCopy->setEnabled(!password.isEmpty());
    quint8 strengthClass = 0;
    QString text;
    int score = 0;
    TPassphraseColor colour = 0;
    PassphraseInfoGetAll(password, strengthClass, text, score, colour, true);
    // The width is score plus 15 pixels. Example: score 40 gives 55; score 0 keeps a 15-pixel
    // stub.
    recPWStrength->resize(score + 15, recPWStrength->height());
    recPWStrength->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(QColor::fromRgba(colour).name()));
    // The same colour is also stored on the frame as the dynamic property FillColor.
    recPWStrength->setProperty("FillColor", QColor::fromRgba(colour));
    lblPWStrength->setText(text);
    lblPWStrength->adjustSize();
    // Resized to its text and placed 8 pixels right of the bar's end, so it follows the bar as the
    // bar grows.
    lblPWStrength->move(recPWStrength->x() + recPWStrength->width() + 8, 1);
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
    // Without digits and symbols at least one letter: the password can never be empty.
    trkChars->setMinimum(trkNumbers->value() > 0 || trkSymbols->value() > 0 ? 0 : 1);
    // Raising the minimum from 0 to 1 also raises letters from 0 to 1. That emits valueChanged, so
    // trkCharsChange regenerates as well.
    CheckPasswordLength();
    btnGenerateClick();
}

void TfrmKeyvaleGeneratePW::OptionChange()
{
    CheckPasswordLength();
    btnGenerateClick();
}

void TfrmKeyvaleGeneratePW::CheckPasswordLength()
{
    // Example: 4 letters, 2 digits and 1 symbol total 7, so the note shows; 6, 1 and 1 total 8, so
    // it hides.
    const bool tooShort = trkChars->value() + trkNumbers->value() + trkSymbols->value() < 8;
    if (tooShort)
        lblMessage->setText(
            QStringLiteral("NOTE: Passwords less than 8 characters are considered insecure!"));
    // Any slider or option change therefore hides or replaces a copy confirmation that is still on
    // display.
    imgMessage->setVisible(tooShort);
    lblMessage->setVisible(tooShort);
}

void TfrmKeyvaleGeneratePW::btnCopyClick()
{
    txtPassword->selectAll();
    SetClipboardSecret(txtPassword->text());
    txtPassword->deselect();
    // The confirmation shows the copied password itself, which is why the message has a wrapping
    // line of its own.
    lblMessage->setText(QLatin1Char('"') + txtPassword->text() +
                        QStringLiteral("\" has been copied to the clipboard"));
    imgMessage->show();
    lblMessage->show();
    // start restarts the five seconds if a copy message is already showing.
    timerClearMsg->start();
}

void TfrmKeyvaleGeneratePW::timerClearMsgTimer()
{
    // Stopped so it fires once per copy. The length note then returns if it is still due.
    timerClearMsg->stop();
    imgMessage->hide();
    lblMessage->hide();
    CheckPasswordLength();
}

bool ShowGeneratePWDialog(QWidget* owner, QString& password, bool copyOnly)
{
    TfrmKeyvaleGeneratePW dialog(owner);
    dialog.FDisableUse = copyOnly;
    // The button box puts OK and Cancel in the platform's order.
    dialog.btnOk->setVisible(!copyOnly);
    // In copy-only mode the result is always false and password stays untouched; any copy has
    // already gone to the clipboard.
    if (KeyvaleUi().RunDialog(dialog) != QDialog::Accepted || copyOnly)
        return false;
    password = dialog.txtPassword->text();
    return true;
}
