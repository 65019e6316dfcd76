#pragma once

#include "KeyvaleTether.h"

#include <QDialog>

class QLabel;
class QPushButton;

// Looks for another running copy of the program, pairs with it and connects the two
// application profiles; shows whether a connection stands. Nothing is sent.
class TfrmKeyvaleTether : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmKeyvaleTether(QWidget* parent = nullptr,
                               const TKeyvaleTetherSettings& settings = TetherDefaultSettings());

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* imgEdit = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* lblInstruction = nullptr;
    QLabel* lbl1 = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* btnConnect = nullptr;
    QPushButton* btnSend = nullptr;
    QPushButton* btnClose = nullptr;
    TKeyvaleTetherManager* tmManager = nullptr;
    TKeyvaleTetherAppProfile* tpProfile = nullptr;

    bool FActivated = false;

    void btnConnectClick();
    void btnSendClick();
    void UpdateControls(bool connected);

    void tmManagerEndManagersDiscovery(const QList<TTetheringManagerInfo>& managers);
    void tmManagerEndProfilesDiscovery(const QList<TTetheringProfileInfo>& profiles);
    void tmManagerPairedToRemote(const TTetheringManagerInfo& manager);
    void tmManagerPairingFailed(const TTetheringManagerInfo& manager);
    void tpProfileDisconnect(const TTetheringProfileInfo& profile);

    // At least one remote profile's connection with ours stands.
    bool AnyProfileConnected() const;
    void ShowConnectionState();
    void DiscoveryOver();

    bool FSearching = false; // from "Refresh" to the end of the search it started
};

// Pairs with another running copy of the program on the local network.
void ShowKeyvaleTetherDialog(QWidget* parent);
