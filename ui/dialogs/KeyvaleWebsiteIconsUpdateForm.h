#pragma once

#include "KeyvaleVaultSession.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class TKeyvaleFavIconFetch;
class QProgressBar;
class QPushButton;
class QRadioButton;

// Fetches the web-site icons of all accounts, of those without one, or of the selected ones,
// and stores each icon found in its account's row. A site that yields no icon keeps the icon
// it had. The update goes account after account without blocking the window: each download
// runs on a worker, each pause is a timer, and the dialog closes itself at the end. It works on
// the session's open vault, which is busy while the update runs (no command starts, no backup
// is taken); each icon is written through the session, whose AccountsUpdated shows it in
// the grid. The selected accounts are those of the grid when it was opened.
class TfrmKeyvaleWebsiteIconsUpdate : public QDialog
{
    Q_OBJECT

public:
    TfrmKeyvaleWebsiteIconsUpdate(TKeyvaleVaultSession& session,
                                  std::vector<int> selectedAccountIDs, QWidget* parent = nullptr);

    // The pause after each account in milliseconds (100); tests make it 0.
    void SetPauseMs(int pauseMs) { FPauseMs = pauseMs; }
    // The error that ended the update early; empty when none did.
    const QString& Error() const { return FError; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QLabel* lblHeaderInstruction = nullptr;
    QRadioButton* rbAll = nullptr;
    QRadioButton* rbMissing = nullptr;
    QRadioButton* rbSelected = nullptr;
    QProgressBar* pbProgress = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // The error that ended the update early; empty when none did.
    QString FError;

    void btnOKClick();
    void btnCancelClick();
    // Starts the update; it ends by closing the dialog.
    void DoUpdate();

    // Reads the accounts in turn, the session busy from now on, and goes to the first.
    void BeginUpdate();
    // The next account in turn, or the end of the update.
    void ProcessAccount();
    void IconArrived(const QString& iconFile);
    // Advances the progress and pauses before the next account.
    void Step();
    void FinishUpdate();

    TKeyvaleVaultSession& FSession;
    std::vector<int> FSelectedAccountIDs;
    TKeyvaleFavIconFetch* FFetch = nullptr;
    bool FBusy = false;
    std::optional<TKeyvaleBusyScope> FSessionBusy; // while the update runs
    bool FWantCancel = false;
    int FMode = 0;                // 0 all, 1 only missing, 2 only selected
    std::vector<int> FAccountIDs; // the accounts in turn
    std::vector<QString> FURLs;   // modes 0 and 1: their addresses as read at the start
    std::vector<char> FHasIcon;   // mode 1: whether each had an icon at the start
    std::size_t FNext = 0;
    // The pause after each account, during which the window takes clicks (Cancel).
    int FPauseMs = 100;
    int FCurrentID = 0; // the account whose icon is being fetched
};

// Opens the dialog over parent for the session's open vault and the accounts selected in the
// grid, and returns at once. Once it was closed, an error that ended the update is shown and
// done gets whether the update ran to the end; done runs only while context lives.
void ShowWebsiteUpdateIconsDialog(QWidget* parent, TKeyvaleVaultSession& session,
                                  std::vector<int> selectedAccountIDs, const QObject* context,
                                  std::function<void(bool completed)> done);
