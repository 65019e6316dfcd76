#pragma once

// The page a vault chosen for opening is unlocked on: the padlock, the password field with its
// Unlock button and, while no vault is chosen, the start screen's buttons in the same place.
// It checks the password typed, shows an accepted one for a moment and then opens the vault
// through the session, off the UI thread. What the window around it does at each step (close
// the vault in hand, switch pages, tell the user) it learns from the page's signals.

#include "KeyvaleSecretText.h"

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class TKeyvaleAccountsModel;
class TKeyvaleStartPage;
class TKeyvaleVaultSession;

// What the page shows.
enum class TKeyvalePromptPage
{
    Hidden,   // nothing: the window shows a vault, or its backdrop only
    Start,    // the start screen's buttons
    Password, // the password field of the vault to unlock
};

class TKeyvalePasswordPrompt : public QWidget
{
    Q_OBJECT

public:
    // How long an accepted password is shown before the vault opens.
    static constexpr int PasswordAcceptedPause = 500;

    // Object name layContentPassword. The grid's model is the one the vault's first rows go
    // to: the unlock reads them in its order.
    TKeyvalePasswordPrompt(TKeyvaleVaultSession& session, TKeyvaleAccountsModel& firstLoad,
                           QWidget* parent);

    TKeyvaleStartPage& StartPage() const { return *FStartPage; }
    QLineEdit* PasswordField() const { return txtPasswordPrompt; }

    // The vault the prompt unlocks; set before the page shows the prompt.
    void SetPasswordPromptFileName(const QString& fileName);
    QString FileName() const;
    void ShowPage(TKeyvalePromptPage page);
    // The prompt as it is when shown: empty, ready for a password, focused.
    void ResetPrompt();
    // Voids an accepted password still on show: its vault is not opened.
    void CancelPendingUnlock();

    void btnPasswordPromptGoClick();
    void txtPasswordPromptChangeTracking();
    // End of the short pause that shows an accepted password before the vault opens.
    void timerPasswordPauseTimer();
    // Empties the prompt's field and wipes the text it held.
    void ClearPasswordPrompt();
    void SetPasswordPromptStyle(const QString& style);

    // Runs then after the given time, on a timer of context (dropped when context goes); events
    // are handled meanwhile. A pause of 0 runs then at once, before any pending event.
    static void PauseForMilliSeconds(quint32 milliseconds, QObject* context,
                                     const std::function<void()>& then);

Q_SIGNALS:
    // The accepted password was shown: the vault opens now, in place of the one in hand.
    void UnlockStarting();
    // The opening has ended, whatever its outcome; then one of the three below.
    void UnlockEnded();
    // The vault is open.
    void Unlocked();
    // The engine failed on the way; the user is told once the window has closed what was
    // left open.
    void UnlockFailed();
    // The vault was refused for good (damaged, in use, …) and the user told: the prompt
    // closes.
    void PromptClosed();

private:
    TKeyvaleVaultSession& FSession;
    TKeyvaleAccountsModel& FFirstLoad;
    QWidget* layPassword = nullptr;
    QLabel* imgPasswordPromptIcon = nullptr;
    QWidget* layPasswordPromptPW = nullptr;
    QLineEdit* txtPasswordPrompt = nullptr;
    QPushButton* btnPasswordPromptGo = nullptr;
    TKeyvaleStartPage* FStartPage = nullptr; // object name layPasswordPromptOpen
    QTimer* timerPasswordPause = nullptr;
    bool FShowingPassword = false;             // the page shows the password field
    QString FPendingUnlockFile;                // the vault whose accepted password is being shown
    TKeyvaleSecretText FPendingUnlockPassword; // and its password, until the pause ends
};
