#pragma once

#include <QString>
#include <QtGlobal>

class QFrame;
class QGridLayout;
class QLabel;
class QRadioButton;
class QSlider;
class QVBoxLayout;
class QWidget;

// The generator settings both generator dialogs show (letters, digits, symbols, letter case),
// the strength bar and the note line, with the routines that read and show them. A dialog
// derives from it beside QDialog, so the widgets stay its own public members.
class TKeyvaleGeneratorOptions
{
protected:
    QSlider* trkChars = nullptr;
    QLabel* lblCharCount = nullptr;
    QSlider* trkNumbers = nullptr;
    QLabel* lblNumberCount = nullptr;
    QSlider* trkSymbols = nullptr;
    QLabel* lblSymbolCount = nullptr;
    QRadioButton* optLower = nullptr;
    QRadioButton* optUpper = nullptr;
    QRadioButton* optBoth = nullptr;
    QFrame* recPWStrength = nullptr;
    QLabel* lblPWStrength = nullptr;
    QLabel* imgMessage = nullptr;
    QLabel* lblMessage = nullptr;

    // Three rows from firstRow on: "Letters", "Numbers" and "Symbols", each a slider and its
    // count.
    void AddSliderRows(QWidget* owner, QGridLayout* grid, int firstRow);
    // "Options": the letter case, "Both (more secure)" chosen.
    void AddCaseRow(QWidget* owner, QGridLayout* grid, int row);
    void AddStrengthRow(QWidget* owner, QGridLayout* grid, int row);
    // The warning icon and the message, hidden until there is something to say.
    void AddMessageLine(QWidget* owner, QVBoxLayout* layout);

    void ShowCounts() const;
    quint8 LetterCase() const;
    QString MakePassword() const;
    void ShowStrength(const QString& password) const;
    void LettersMinimumFollowsDigitsAndSymbols() const;
    // Shows the note on short passwords when the sliders add up to fewer than 8 characters,
    // and hides the message line otherwise.
    void ShowLengthNote() const;
};
