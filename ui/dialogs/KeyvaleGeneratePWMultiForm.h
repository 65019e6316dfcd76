#pragma once

#include "dialogs/KeyvaleGeneratorOptions.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

// Makes a list of passwords, one a line, for the clipboard or a text file. The dialog stays
// open after each list until the user closes it.
class TfrmKeyvaleGeneratePWMulti : public QDialog, public TKeyvaleGeneratorOptions
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleGeneratePWMulti(QWidget* parent = nullptr);

    // Makes the passwords and puts them where the output option says.
    void btnOkClick();
    // The message line's timer: clears the message.
    void timerClearMsgTimer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* lblInstruction = nullptr;
    QSpinBox* spinCount = nullptr;
    QRadioButton* optClipboard = nullptr;
    QRadioButton* optTextFile = nullptr;
    QLineEdit* txtTextFile = nullptr;
    QPushButton* btnBrowse = nullptr;
    QPlainTextEdit* memoClipboard = nullptr;
    QTimer* timerClearMsg = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

    void UpdateStrength();
    void MiscControlChange();
    void OutputOptionChange();
    void btnBrowseClick();
    void btnCancelClick();
    void ShowStatusMessage(const QString& text);
    void trkCharsChange();
    void trkNumbersChange();
    void trkSymbolsChange();

    bool SaveList(const QByteArray& list);

    QString FConfirmedFile; // the path whose replacement the file chooser already confirmed
};

// Tools: several passwords at once.
void ShowKeyvaleGeneratePWMultiDialog(QWidget* parent);
