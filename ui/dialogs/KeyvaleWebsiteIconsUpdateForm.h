#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TfrmKeyvaleMain;

// Fetches the web-site icons of all accounts, of those without one, or of the selected ones,
// and stores each icon found in its account's row. A site that yields no icon keeps the icon
// it had.
class TfrmKeyvaleWebsiteIconsUpdate : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleWebsiteIconsUpdate(TfrmKeyvaleMain& window, QWidget* parent = nullptr);

    QLabel* lblHeaderInstruction = nullptr;
    QRadioButton* rbAll = nullptr;
    QRadioButton* rbMissing = nullptr;
    QRadioButton* rbSelected = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // The pause after each account, during which the window takes clicks (Cancel).
    int PauseMs = 100;
    // The error that ended the update early; empty when none did.
    QString FError;

    void btnOKClick();
    void btnCancelClick();
    void DoUpdate();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void ProcessAccount(int mode, int accountID, const QString& url, bool hasIcon);
    void Step();

    TfrmKeyvaleMain& FWindow;
    bool FBusy = false;
    bool FWantCancel = false;
};
