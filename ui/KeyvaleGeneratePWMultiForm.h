#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimer;

// Makes a list of passwords, one a line, for the clipboard or a text file. The dialog stays
// open after each list until the user closes it.
class TfrmKeyvaleGeneratePWMulti : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleGeneratePWMulti(QWidget* parent = nullptr);

    QLabel* lblInstruction = nullptr;
    QSpinBox* spinCount = nullptr;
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
    QRadioButton* optClipboard = nullptr;
    QRadioButton* optTextFile = nullptr;
    QLineEdit* txtTextFile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QPlainTextEdit* memoClipboard = nullptr;
    QLabel* imgMessage = nullptr;
    QLabel* lblMessage = nullptr;
    QTimer* timerClearMsg = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    void UpdateStrength();
    void MiscControlChange();
    void OutputOptionChange();
    void btnBrowseClick();
    void btnOkClick();
    void btnCancelClick();
    void ShowStatusMessage(const QString& text);
    void timerClearMsgTimer();
    void trkCharsChange();
    void trkNumbersChange();
    void trkSymbolsChange();

protected:
    void showEvent(QShowEvent* event) override;

private:
    quint8 LetterCase() const;
    QString MakePassword() const;
    bool SaveList(const QByteArray& list);
    void LettersMinimumFollowsDigitsAndSymbols();

    QString FConfirmedFile; // the path whose replacement the file chooser already confirmed
};

// Tools: several passwords at once.
void ShowKeyvaleGeneratePWMultiDialog();
