/*
 * Builds the shared generator widgets into a caller's grid and layout, and reads and shows their
 * state for both generator dialogs. The Add routines create the sliders, count labels, letter-case
 * buttons, strength bar and message line as members, so they must run before any Show or Make
 * routine dereferences them. MakePassword turns the slider values and chosen case into a call to
 * GeneratePassword. ShowStrength rates a given password with PassphraseInfoGetAll and sizes and
 * colours the bar. ShowLengthNote and LettersMinimumFollowsDigitsAndSymbols keep the message line
 * and the letter minimum in step with the sliders.
 */
#include "dialogs/KeyvaleGeneratorOptions.h"

#include "PasswordStrengthUtils.h"
#include "fzrtPasswordUtils.h"

#include <QBoxLayout>
#include <QColor>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QWidget>

namespace {

template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A page step of 1 makes a click on the track move the slider by one, like the arrow keys.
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

void TKeyvaleGeneratorOptions::AddSliderRows(QWidget* owner, QGridLayout* grid, int firstRow)
{
    // count is taken by reference, so the lambda stores the new label in whichever member the
    // caller passes.
    const auto sliderRow = [owner, grid](int row, const QString& caption, QSlider* slider,
                                         QLabel*& count, const char* countName) {
        auto* label = new QLabel(caption, owner);
        label->setBuddy(slider); // names the slider for the accessibility bus
        grid->addWidget(label, row, 0, Qt::AlignRight);
        count = Named(new QLabel(owner), countName);
        count->setMinimumWidth(24);
        auto* line = new QHBoxLayout;
        line->addWidget(slider, 1);
        line->addWidget(count);
        grid->addLayout(line, row, 1);
    };
    // Letters run from 0 to 50 starting at 6, and digits and symbols from 0 to 10 starting at 1.
    // That is 8 characters in all, just at the length note's limit.
    trkChars = MakeSlider(owner, "trkChars", 50, 6);
    trkNumbers = MakeSlider(owner, "trkNumbers", 10, 1);
    trkSymbols = MakeSlider(owner, "trkSymbols", 10, 1);
    sliderRow(firstRow, QStringLiteral("Letters"), trkChars, lblCharCount, "lblCharCount");
    sliderRow(firstRow + 1, QStringLiteral("Numbers"), trkNumbers, lblNumberCount,
              "lblNumberCount");
    sliderRow(firstRow + 2, QStringLiteral("Symbols"), trkSymbols, lblSymbolCount,
              "lblSymbolCount");
}

void TKeyvaleGeneratorOptions::AddCaseRow(QWidget* owner, QGridLayout* grid, int row)
{
    grid->addWidget(new QLabel(QStringLiteral("Options"), owner), row, 0, Qt::AlignRight);
    // A group of their own: a dialog's other choices must not switch the letter case off.
    auto* caseGroup = new QWidget(owner);
    auto* options = new QHBoxLayout(caseGroup);
    options->setContentsMargins(0, 0, 0, 0);
    optLower = Named(new QRadioButton(QStringLiteral("Lowercase"), caseGroup), "optLower");
    optUpper = Named(new QRadioButton(QStringLiteral("Uppercase"), caseGroup), "optUpper");
    optBoth = Named(new QRadioButton(QStringLiteral("Both (more secure)"), caseGroup), "optBoth");
    optBoth->setChecked(true);
    options->addWidget(optLower);
    options->addWidget(optUpper);
    options->addWidget(optBoth);
    options->addStretch(1);
    grid->addWidget(caseGroup, row, 1);
}

void TKeyvaleGeneratorOptions::AddStrengthRow(QWidget* owner, QGridLayout* grid, int row)
{
    grid->addWidget(new QLabel(QStringLiteral("Strength"), owner), row, 0, Qt::AlignRight);
    // There is no layout inside this widget: the bar and its text are placed by hand, and
    // ShowStrength moves the text after resizing the bar.
    auto* strength = new QWidget(owner);
    strength->setFixedHeight(18);
    recPWStrength = Named(new QFrame(strength), "recPWStrength");
    // The bar starts 15 pixels wide, the width ShowStrength gives a score of 0.
    recPWStrength->setGeometry(0, 4, 15, 10);
    lblPWStrength = Named(new QLabel(strength), "lblPWStrength");
    grid->addWidget(strength, row, 1);
}

void TKeyvaleGeneratorOptions::AddMessageLine(QWidget* owner, QVBoxLayout* layout)
{
    auto* message = new QHBoxLayout;
    imgMessage = Named(new QLabel(owner), "imgMessage");
    imgMessage->setPixmap(
        owner->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
    lblMessage = Named(new QLabel(owner), "lblMessage");
    lblMessage->setWordWrap(true);
    message->addWidget(imgMessage, 0, Qt::AlignTop);
    message->addWidget(lblMessage, 1);
    layout->addLayout(message);
}

void TKeyvaleGeneratorOptions::ShowCounts() const
{
    lblCharCount->setNum(trkChars->value());
    lblNumberCount->setNum(trkNumbers->value());
    lblSymbolCount->setNum(trkSymbols->value());
}

quint8 TKeyvaleGeneratorOptions::LetterCase() const
{
    // When neither lower nor upper is checked, as with Both, the case is mixed.
    if (optLower->isChecked())
        return PasswordCaseLower;
    if (optUpper->isChecked())
        return PasswordCaseUpper;
    return PasswordCaseMixed;
}

QString TKeyvaleGeneratorOptions::MakePassword() const
{
    QString password;
    // The casts fit because the slider maxima are 50 and 10.
    GeneratePassword(static_cast<quint8>(trkChars->value()),
                     static_cast<quint8>(trkNumbers->value()),
                     static_cast<quint8>(trkSymbols->value()), LetterCase(), password);
    return password;
}

void TKeyvaleGeneratorOptions::ShowStrength(const QString& password) const
{
    quint8 strengthClass = 0;
    QString text;
    int score = 0;
    TPassphraseColor colour = 0;
    PassphraseInfoGetAll(password, strengthClass, text, score, colour, true);
    // The width is the score plus 15 pixels: a score of 40 gives 55, and the text then starts 8
    // pixels further right, at x = 63.
    recPWStrength->resize(score + 15, recPWStrength->height());
    recPWStrength->setStyleSheet(
        QStringLiteral("background-color: %1;").arg(QColor::fromRgba(colour).name()));
    recPWStrength->setProperty("FillColor", QColor::fromRgba(colour));
    lblPWStrength->setText(text);
    lblPWStrength->adjustSize();
    lblPWStrength->move(recPWStrength->x() + recPWStrength->width() + 8, 1);
}

// Raising the minimum to 1 lifts a letter slider that is at 0 up to 1 and emits its valueChanged.
void TKeyvaleGeneratorOptions::LettersMinimumFollowsDigitsAndSymbols() const
{
    // Without digits and symbols at least one letter: a password can never be empty.
    trkChars->setMinimum(trkNumbers->value() > 0 || trkSymbols->value() > 0 ? 0 : 1);
}

void TKeyvaleGeneratorOptions::ShowLengthNote() const
{
    // The defaults, 6 + 1 + 1 = 8, hide the note, while 5 + 1 + 1 = 7 shows it.
    const bool tooShort = trkChars->value() + trkNumbers->value() + trkSymbols->value() < 8;
    if (tooShort)
        lblMessage->setText(
            QStringLiteral("NOTE: Passwords less than 8 characters are considered insecure!"));
    // Hiding also removes any other message the line held, such as a copy or save notice.
    imgMessage->setVisible(tooShort);
    lblMessage->setVisible(tooShort);
}
