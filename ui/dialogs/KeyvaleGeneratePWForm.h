#pragma once

#include "dialogs/KeyvaleGeneratorOptions.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// Makes one password with the generator, shows its strength, copies it and, when the caller
// allows it, hands it back.
class TfrmKeyvaleGeneratePW : public QDialog, public TKeyvaleGeneratorOptions
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleGeneratePW(QWidget* parent = nullptr);

    // Opened for copying a password only: no "Use this Password" button.
    void SetCopyOnly(bool copyOnly);
    // The password shown.
    QString Password() const;

    // The message line's timer: clears the message.
    void timerClearMsgTimer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* lblInstruction = nullptr;
    QLineEdit* txtPassword = nullptr;
    QPushButton* btnGenerate = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;
    QTimer* timerClearMsg = nullptr;

    bool FDisableUse = false; // opened for copying only
    bool FActivated = false;

    void btnGenerateClick();
    void btnCopyClick();
    void txtPasswordChangeTracking();
    void trkCharsChange();
    void trkNumbersSymbolsChange();
    void OptionChange();
    void CheckPasswordLength();
};

// Shows the generator. Returns true, with the password, only when "Use this Password" closed
// it; the password is left as it was otherwise. Copy only: that button is not offered.
bool ShowGeneratePWDialog(QWidget* owner, QString& password, bool copyOnly);
