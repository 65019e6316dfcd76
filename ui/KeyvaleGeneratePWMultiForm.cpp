/*
 * Builds a dialog that makes a list of passwords, one per line, and puts it on the clipboard or in
 * a text file. The constructor lays out the widgets, sets their starting state and then connects
 * the signals. Slider and case changes refresh the count labels, the letters' minimum, the
 * short-password note and the strength bar, which rates one freshly generated sample. The generate
 * button assembles the list from repeated MakePassword calls and hands it to the clipboard through
 * the hidden memo, or to SaveList as Latin-1 bytes. FConfirmedFile carries the chooser's overwrite
 * confirmation over to SaveList, and timerClearMsg hides each status message after five seconds.
 */
#include "KeyvaleGeneratePWMultiForm.h"

#include "KeyvaleCommandDialogs.h"
#include "KeyvaleMain.h"
#include "KeyvaleUiServices.h"
#include "PasswordStrengthUtils.h"
#include "fzrtFileUtils.h"
#include "fzrtMiscUtils.h"
#include "fzrtPasswordUtils.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFrame>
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

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// Single and page step are both 1, so each key press or click on the track moves the count by
// exactly one character.
QSlider* MakeSlider(QWidget* parent, const char* name, int maximum, int value)
{
    auto* slider = Named(new QSlider(Qt::Horizontal, parent), name);
    slider->setRange(0, maximum);
    slider->setSingleStep(1);
    slider->setPageStep(1);
    slider->setValue(value);
    return slider;
}

// Shown by btnOkClick whenever SaveList returns false, either for a relative path or for a failed
// write.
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
    grid->addWidget(new QLabel(QStringLiteral("Generate"), this), 0, 0, Qt::AlignRight);
    spinCount = Named(new QSpinBox(this), "spinCount");
    // Up to 1000 passwords; btnOkClick reserves the whole list up front from this count.
    spinCount->setRange(1, 1000);
    spinCount->setValue(1);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(spinCount);
    countRow->addWidget(new QLabel(QStringLiteral("passwords"), this));
    countRow->addStretch(1);
    grid->addLayout(countRow, 0, 1);

    // Puts the caption in column 0 and the slider with its count label in column 1; count is a
    // reference to the member pointer, so the call also fills lblCharCount and the others.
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
    // Defaults of 6 letters, 1 digit and 1 symbol total 8, exactly the length at which
    // MiscControlChange stops showing its note, so the dialog opens without a warning.
    trkChars = MakeSlider(this, "trkChars", 50, 6);
    trkNumbers = MakeSlider(this, "trkNumbers", 10, 1);
    trkSymbols = MakeSlider(this, "trkSymbols", 10, 1);
    sliderRow(1, QStringLiteral("Letters"), trkChars, lblCharCount, "lblCharCount");
    sliderRow(2, QStringLiteral("Numbers"), trkNumbers, lblNumberCount, "lblNumberCount");
    sliderRow(3, QStringLiteral("Symbols"), trkSymbols, lblSymbolCount, "lblSymbolCount");

    grid->addWidget(new QLabel(QStringLiteral("Options"), this), 4, 0, Qt::AlignRight);
    auto* caseGroup = new QWidget(this);
    auto* options = new QHBoxLayout(caseGroup);
    options->setContentsMargins(0, 0, 0, 0);
    optLower = Named(new QRadioButton(QStringLiteral("Lowercase"), caseGroup), "optLower");
    optUpper = Named(new QRadioButton(QStringLiteral("Uppercase"), caseGroup), "optUpper");
    optBoth = Named(new QRadioButton(QStringLiteral("Both (more secure)"), caseGroup), "optBoth");
    // The toggled handlers are connected further down, so this initial check runs no handler.
    optBoth->setChecked(true);
    options->addWidget(optLower);
    options->addWidget(optUpper);
    options->addWidget(optBoth);
    options->addStretch(1);
    grid->addWidget(caseGroup, 4, 1);

    grid->addWidget(new QLabel(QStringLiteral("Strength"), this), 5, 0, Qt::AlignRight);
    auto* strength = new QWidget(this);
    strength->setFixedHeight(18);
    recPWStrength = Named(new QFrame(strength), "recPWStrength");
    // The bar and its label have no layout: UpdateStrength widens the bar by the score and places
    // the label after it by hand.
    recPWStrength->setGeometry(0, 4, 15, 10);
    lblPWStrength = Named(new QLabel(strength), "lblPWStrength");
    grid->addWidget(strength, 5, 1);

    grid->addWidget(new QLabel(QStringLiteral("Output"), this), 6, 0, Qt::AlignRight);
    auto* outputGroup = new QWidget(this);
    auto* output = new QHBoxLayout(outputGroup);
    output->setContentsMargins(0, 0, 0, 0);
    optClipboard =
        Named(new QRadioButton(QStringLiteral("Copy to Clipboard"), outputGroup), "optClipboard");
    optTextFile =
        Named(new QRadioButton(QStringLiteral("Save to text file"), outputGroup), "optTextFile");
    optClipboard->setChecked(true);
    txtTextFile = Named(new QLineEdit(outputGroup), "txtTextFile");
    btnBrowse = Named(new QPushButton(outputGroup), "btnBrowse");
    btnBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    btnBrowse->setAccessibleName(QStringLiteral("Browse"));
    output->addWidget(optClipboard);
    output->addWidget(optTextFile);
    output->addWidget(txtTextFile, 1);
    output->addWidget(btnBrowse);
    grid->addWidget(outputGroup, 6, 1);
    layout->addLayout(grid);

    // The memo is never added to a layout and stays hidden; it only stages the list on its way to
    // the clipboard.
    memoClipboard = Named(new QPlainTextEdit(this), "memoClipboard");
    layout->addStretch(1);

    auto* message = new QHBoxLayout;
    imgMessage = Named(new QLabel(this), "imgMessage");
    imgMessage->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
    lblMessage = Named(new QLabel(this), "lblMessage");
    lblMessage->setWordWrap(true);
    message->addWidget(imgMessage, 0, Qt::AlignTop);
    message->addWidget(lblMessage, 1);
    layout->addLayout(message);

    auto* buttons = new QDialogButtonBox(this);
    // ActionRole keeps the button box from accepting or rejecting on click, so the dialog stays
    // open after each list.
    btnOk = buttons->addButton(QStringLiteral("Generate List Now"), QDialogButtonBox::ActionRole);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);

    timerClearMsg = Named(new QTimer(this), "timerClearMsg");
    // Five seconds; ShowStatusMessage starts the countdown and timerClearMsgTimer hides the
    // message.
    timerClearMsg->setInterval(5000);

    // Creation: no message yet and no visible memo; the count labels show the sliders.
    imgMessage->hide();
    lblMessage->hide();
    memoClipboard->hide();
    // The valueChanged connections come later, so the labels must be filled from the sliders'
    // starting values here.
    lblCharCount->setNum(trkChars->value());
    lblNumberCount->setNum(trkNumbers->value());
    lblSymbolCount->setNum(trkSymbols->value());
    txtTextFile->setEnabled(optTextFile->isChecked());
    btnBrowse->setEnabled(optTextFile->isChecked());
    UpdateStrength();

    connect(timerClearMsg, &QTimer::timeout, this, &TfrmKeyvaleGeneratePWMulti::timerClearMsgTimer);
    connect(trkChars, &QSlider::valueChanged, this, &TfrmKeyvaleGeneratePWMulti::trkCharsChange);
    connect(trkNumbers, &QSlider::valueChanged, this,
            &TfrmKeyvaleGeneratePWMulti::trkNumbersChange);
    connect(trkSymbols, &QSlider::valueChanged, this,
            &TfrmKeyvaleGeneratePWMulti::trkSymbolsChange);
    // toggled fires for the button being unchecked as well as the one being checked; reacting only
    // to the checked one runs the handler once per switch.
    for (QRadioButton* option : {optLower, optUpper, optBoth}) {
        connect(option, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                MiscControlChange();
        });
    }
    for (QRadioButton* option : {optClipboard, optTextFile}) {
        connect(option, &QRadioButton::toggled, this, [this](bool checked) {
            if (checked)
                OutputOptionChange();
        });
    }
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmKeyvaleGeneratePWMulti::btnBrowseClick);
    connect(btnOk, &QPushButton::clicked, this, &TfrmKeyvaleGeneratePWMulti::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmKeyvaleGeneratePWMulti::btnCancelClick);
}

void TfrmKeyvaleGeneratePWMulti::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    TzrtForms::EnsureOnScreen(this);
}

// Anything other than Lowercase or Uppercase, including Both, yields mixed case.
quint8 TfrmKeyvaleGeneratePWMulti::LetterCase() const
{
    if (optLower->isChecked())
        return PasswordCaseLower;
    if (optUpper->isChecked())
        return PasswordCaseUpper;
    return PasswordCaseMixed;
}

QString TfrmKeyvaleGeneratePWMulti::MakePassword() const
{
    QString password;
    // The slider maxima of 50 and 10 keep these casts within quint8.
    GeneratePassword(static_cast<quint8>(trkChars->value()),
                     static_cast<quint8>(trkNumbers->value()),
                     static_cast<quint8>(trkSymbols->value()), LetterCase(), password);
    return password;
}

void TfrmKeyvaleGeneratePWMulti::UpdateStrength()
{
    // A fresh sample each time: the bar shows what a typical password of these settings
    // rates, and the sample itself is never shown.
    quint8 strengthClass = 0;
    QString text;
    int score = 0;
    TPassphraseColor colour = 0;
    // The sample is a temporary and is passed straight in, so no copy of it stays in the dialog.
    PassphraseInfoGetAll(MakePassword(), strengthClass, text, score, colour, true);
    // The width is the score plus the 15 pixels of the bar's initial geometry, so a score of 0
    // still leaves a visible 15-pixel bar.
    recPWStrength->resize(score + 15, recPWStrength->height());
    recPWStrength->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(QColor::fromRgba(colour).name()));
    recPWStrength->setProperty("FillColor", QColor::fromRgba(colour));
    lblPWStrength->setText(text);
    lblPWStrength->adjustSize();
    // Places the label 8 pixels to the right of the bar's new right edge; adjustSize first fits
    // the label to its new text.
    lblPWStrength->move(recPWStrength->x() + recPWStrength->width() + 8, 1);
}

void TfrmKeyvaleGeneratePWMulti::LettersMinimumFollowsDigitsAndSymbols()
{
    // Without digits and symbols at least one letter: a password can never be empty.
    trkChars->setMinimum(trkNumbers->value() > 0 || trkSymbols->value() > 0 ? 0 : 1);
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
    // Example: 4 letters, 1 digit and 1 symbol give 6, so the note shows; at 8 or more the message
    // line is hidden, which also hides any status message then on show.
    const bool tooShort = trkChars->value() + trkNumbers->value() + trkSymbols->value() < 8;
    if (tooShort)
        lblMessage->setText(
            QStringLiteral("NOTE: Passwords less than 8 characters are considered insecure!"));
    imgMessage->setVisible(tooShort);
    lblMessage->setVisible(tooShort);
    UpdateStrength();
}

void TfrmKeyvaleGeneratePWMulti::OutputOptionChange()
{
    const bool toFile = optTextFile->isChecked();
    txtTextFile->setEnabled(toFile);
    btnBrowse->setEnabled(toFile);
    // For clipboard output the button is always enabled; for file output it needs a name that is
    // not blank once trimmed.
    btnOk->setEnabled(!toFile || !txtTextFile->text().trimmed().isEmpty());
}

void TfrmKeyvaleGeneratePWMulti::btnBrowseClick()
{
    TKeyvaleFileDialog chooser;
    chooser.DefaultExt = QStringLiteral("txt");
    // "*" rather than "*.*": Qt's chooser would hide every name without a dot under the latter.
    chooser.Filter = QStringLiteral("Text Files (*.txt)|*.txt|All Files|*");
    const QString current = txtTextFile->text().trimmed();
    // A blank or relative entry starts the chooser in the Documents folder; an absolute one starts
    // it in that path's folder.
    chooser.InitialDir = current.isEmpty() || QFileInfo(current).isRelative()
                             ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                             : QFileInfo(current).absolutePath();
    chooser.FileName = QStringLiteral("Passwords.txt");
    const QString chosen = KeyvaleUi().SaveFileDialog(this, chooser);
    // An empty result means the chooser was cancelled, and the field and the confirmed path stay
    // as they were.
    if (chosen.isEmpty())
        return;
    txtTextFile->setText(chosen);
    FConfirmedFile = chosen; // the chooser asked before proposing to replace it
    btnOk->setEnabled(!txtTextFile->text().trimmed().isEmpty());
}

bool TfrmKeyvaleGeneratePWMulti::SaveList(const QByteArray& list)
{
    const QString path = txtTextFile->text().trimmed();
    // A relative name would land wherever the program happens to run from.
    if (QFileInfo(path).isRelative())
        return false;
    const QFileInfo target(path);
    // A dangling symlink counts as existing too; the comparison is exact text, so a path typed
    // differently from the one the chooser confirmed asks again.
    if ((target.exists() || target.isSymLink()) && path != FConfirmedFile) {
        if (MessageDlg(path + QStringLiteral(" already exists.\nDo you want to replace it?"),
                       TMsgDlgType::mtConfirmation, TMsgDlgButtons::mbYesNo) != TModalResult::mrYes)
            return true; // the user kept the file: nothing to report
    }
    // The write's result becomes the method's result, so only a failed write, never a declined
    // replacement, reaches the error message.
    return TzrtFiles::WritePrivateFile(path, list);
}

void TfrmKeyvaleGeneratePWMulti::btnOkClick()
{
    const bool toFile = optTextFile->isChecked();
    // Guards the file path before any password is made, moving focus to the field so the name can
    // be typed at once.
    if (toFile && txtTextFile->text().trimmed().isEmpty()) {
        ShowStatusMessage(QStringLiteral("Please enter a file name."));
        txtTextFile->setFocus();
        return;
    }

    const int count = spinCount->value();
    QString list;
    // Each password takes its three counts plus a newline; for example, 10 passwords of 6+1+1
    // characters reserve 90 characters.
    list.reserve(count * (trkChars->value() + trkNumbers->value() + trkSymbols->value() + 1));
    for (int i = 0; i < count; ++i)
        list += MakePassword() + QLatin1Char('\n');

    if (!toFile) {
        memoClipboard->setPlainText(list);
        memoClipboard->selectAll();
        SetClipboardSecret(memoClipboard->toPlainText());
        // The list lives only while it is handed over.
        memoClipboard->clear();
        // Overwrites the list's characters with spaces once the clipboard has its copy, rather
        // than leaving the passwords in the string's buffer when it goes away.
        list.fill(QLatin1Char(' '));
        ShowStatusMessage(QStringLiteral("The password list has been copied to the clipboard."));
        return;
    }
    QByteArray bytes = list.toLatin1(); // generated passwords are plain ASCII, no mark in front
    list.fill(QLatin1Char(' '));
    const bool saved = SaveList(bytes);
    // The bytes are zeroed whether or not the save succeeded.
    bytes.fill('\0');
    if (!saved)
        ShowStatusMessage(kSaveError);
}

void TfrmKeyvaleGeneratePWMulti::btnCancelClick()
{
    // Stopped before reject so no pending timeout fires on a dialog that is closing.
    timerClearMsg->stop();
    reject();
}

void TfrmKeyvaleGeneratePWMulti::ShowStatusMessage(const QString& text)
{
    lblMessage->setText(text);
    imgMessage->show();
    lblMessage->show();
    // Starting a running QTimer restarts it, so each new message gets the full five seconds.
    timerClearMsg->start();
}

void TfrmKeyvaleGeneratePWMulti::timerClearMsgTimer()
{
    // QTimer repeats by default; stopping it on the first timeout makes each message disappear
    // once.
    timerClearMsg->stop();
    imgMessage->hide();
    lblMessage->hide();
}

void ShowKeyvaleGeneratePWMultiDialog()
{
    // The dialog lives on the stack with the main window as parent, so it exists only for the
    // length of this call.
    TfrmKeyvaleGeneratePWMulti dialog(frmKeyvaleMain);
    KeyvaleUi().RunDialog(dialog);
}
