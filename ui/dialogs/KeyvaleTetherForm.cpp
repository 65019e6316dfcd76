/*
 * Searches the local network for another running copy of the program, pairs with the first manager
 * whose text matches kManagerText, and connects the profiles named kProfileText, showing the
 * outcome in the status label and the Send button. A search starts in btnConnectClick and runs
 * through the manager's signals: EndManagersDiscovery either pairs or gives up, the pairing is
 * answered by PairedToRemote or PairingFailed, and EndProfilesDiscovery asks the matching profiles
 * to connect. FSearching spans that chain and keeps connection events from changing the status
 * until the search is over. The first show starts a search by itself, and closing the dialog
 * disables the manager.
 */
#include "dialogs/KeyvaleTetherForm.h"

#include "support/KeyvaleUiServices.h"
#include "support/fzrtMiscUtils.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace {

const QString kManagerText = QStringLiteral("KeyvaleManager");
const QString kProfileText = QStringLiteral("KeyvaleProfile");
const QString kProfileGroup = QStringLiteral("KeyvaleTether");

// Sets the object name and hands the widget back, so a control can be created and named in one
// expression.
template <typename T> T* Named(T* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

} // namespace

// Places every control at fixed coordinates in a 640 by 209 window; nothing is laid out, so moving
// a control means changing its numbers.
TfrmKeyvaleTether::TfrmKeyvaleTether(QWidget* parent, const TKeyvaleTetherSettings& settings)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKeyvaleTether"));
    setWindowTitle(QStringLiteral("Tethering"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(640, 209);

    imgEdit = Named(new QLabel(this), "imgEdit");
    imgEdit->setGeometry(16, 16, 48, 48);
    imgEdit->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(48, 48));
    imgEdit->setScaledContents(true); // the style's picture may come smaller than the place
    lblTitle = Named(new QLabel(QStringLiteral("Tether"), this), "lblTitle");
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    lblTitle->move(88, 16);
    lblInstruction =
        Named(new QLabel(QStringLiteral("Send or Receive from another computer"), this),
              "lblInstruction");
    lblInstruction->move(88, 44);
    lbl1 = Named(new QLabel(QStringLiteral("Status:"), this), "lbl1");
    lbl1->move(88, 84);
    lblStatus = Named(new QLabel(QStringLiteral("Not Connected"), this), "lblStatus");
    lblStatus->setGeometry(164, 84, 120, lblStatus->sizeHint().height());
    btnConnect = Named(new QPushButton(QStringLiteral("Refresh"), this), "btnConnect");
    btnConnect->move(296, 80);
    btnSend = Named(new QPushButton(QStringLiteral("Send"), this), "btnSend");
    btnSend->move(296, 124);
    btnSend->setEnabled(false);
    btnClose = Named(new QPushButton(QStringLiteral("Close"), this), "btnClose");
    // Sizes the button to its text first, since the move below uses its width and height to keep
    // it 16 pixels from the right edge and 8 from the bottom.
    btnClose->adjustSize();
    // Anchored right and bottom: keeps its distance to those edges.
    btnClose->move(width() - 16 - btnClose->width(), height() - 8 - btnClose->height());
    for (QLabel* label : {lblTitle, lblInstruction, lbl1})
        label->adjustSize();

    // The manager and the profile are children of the dialog and go with it; the profile works
    // through the manager, so it is made after it.
    tmManager = new TKeyvaleTetherManager(kManagerText, settings, this);
    tmManager->setObjectName(QStringLiteral("tmManager"));
    tpProfile = new TKeyvaleTetherAppProfile(*tmManager, kProfileText, kProfileGroup, this);
    tpProfile->setObjectName(QStringLiteral("tpProfile"));

    connect(btnConnect, &QPushButton::clicked, this, &TfrmKeyvaleTether::btnConnectClick);
    connect(btnSend, &QPushButton::clicked, this, &TfrmKeyvaleTether::btnSendClick);
    connect(btnClose, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(tmManager, &TKeyvaleTetherManager::EndManagersDiscovery, this,
            &TfrmKeyvaleTether::tmManagerEndManagersDiscovery);
    connect(tmManager, &TKeyvaleTetherManager::EndProfilesDiscovery, this,
            &TfrmKeyvaleTether::tmManagerEndProfilesDiscovery);
    connect(tmManager, &TKeyvaleTetherManager::PairedToRemote, this,
            &TfrmKeyvaleTether::tmManagerPairedToRemote);
    connect(tmManager, &TKeyvaleTetherManager::PairingFailed, this,
            &TfrmKeyvaleTether::tmManagerPairingFailed);
    // The layer delivers every event on the thread that owns it, so these reach the controls
    // on the main thread.
    connect(tpProfile, &TKeyvaleTetherAppProfile::Disconnect, this,
            &TfrmKeyvaleTether::tpProfileDisconnect);
    connect(tpProfile, &TKeyvaleTetherAppProfile::Connected, this,
            &TfrmKeyvaleTether::ShowConnectionState);
}

void TfrmKeyvaleTether::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show searches; showing the dialog again does not start a new search.
    if (!FActivated) {
        FActivated = true;
        TzrtForms::EnsureOnScreen(this);
        btnConnectClick();
    }
}

void TfrmKeyvaleTether::done(int result)
{
    // Closing the dialog closes its sockets: nothing listens once nobody looks.
    tmManager->SetEnabled(false);
    QDialog::done(result);
}

bool TfrmKeyvaleTether::AnyProfileConnected() const
{
    return !tpProfile->ConnectedProfiles().isEmpty();
}

void TfrmKeyvaleTether::ShowConnectionState()
{
    // While a search runs its own end tells the outcome; a peer leaving or arriving meanwhile
    // would only make the status flicker.
    if (!FSearching)
        UpdateControls(AnyProfileConnected());
}

void TfrmKeyvaleTether::btnConnectClick()
{
    // Starts a fresh search: Refresh and Send stay disabled until the search ends, and every
    // existing pairing is dropped so that the search pairs anew.
    FSearching = true;
    btnConnect->setEnabled(false);
    lblStatus->setText(QStringLiteral("Connecting..."));
    btnSend->setEnabled(false);
    tmManager->SetEnabled(true);
    // Unpairs from a list taken before the loop, last entry first, so unpairing never changes the
    // list being walked.
    const QList<TTetheringManagerInfo> paired = tmManager->PairedManagers();
    for (qsizetype i = paired.size() - 1; i >= 0; --i)
        tmManager->UnPairManager(paired[i]);
    tmManager->DiscoverManagers();
}

void TfrmKeyvaleTether::btnSendClick()
{
    // Nothing is exchanged between the copies.
}

void TfrmKeyvaleTether::tmManagerEndManagersDiscovery(const QList<TTetheringManagerInfo>& managers)
{
    // Pairs only with the first manager carrying our text, and the search goes on in the pairing
    // signals; with no match (an empty list, or only other programs) the search ends here as not
    // connected.
    for (const TTetheringManagerInfo& manager : managers) {
        if (manager.ManagerText == kManagerText) {
            tmManager->PairManager(manager);
            return;
        }
    }
    DiscoveryOver();
}

void TfrmKeyvaleTether::tmManagerPairedToRemote(const TTetheringManagerInfo& manager)
{
    Q_UNUSED(manager);
    // FSearching is still set here, so this normally changes nothing; the search is settled in
    // tmManagerEndProfilesDiscovery.
    ShowConnectionState();
}

void TfrmKeyvaleTether::tmManagerEndProfilesDiscovery(const QList<TTetheringProfileInfo>& profiles)
{
    Q_UNUSED(profiles);
    // Every profile known now, not only the new ones; the answers come as Connected.
    bool asked = false;
    for (const TTetheringProfileInfo& profile : tmManager->RemoteProfiles()) {
        // Connect is written first so that it runs for every matching profile; with asked first,
        // the || would skip the later profiles once one had succeeded.
        if (profile.ProfileText == kProfileText)
            asked = tpProfile->Connect(profile) || asked;
    }
    // The search is over from here on, so a later Connected or Disconnect updates the status
    // through ShowConnectionState.
    FSearching = false;
    btnConnect->setEnabled(true);
    // Until the other side answers the status keeps saying "Connecting...".
    if (!asked || AnyProfileConnected())
        UpdateControls(AnyProfileConnected());
}

void TfrmKeyvaleTether::tmManagerPairingFailed(const TTetheringManagerInfo& manager)
{
    Q_UNUSED(manager);
    DiscoveryOver();
}

void TfrmKeyvaleTether::DiscoveryOver()
{
    // Whatever the search found, the user can search again.
    FSearching = false;
    UpdateControls(AnyProfileConnected());
    btnConnect->setEnabled(true);
}

void TfrmKeyvaleTether::tpProfileDisconnect(const TTetheringProfileInfo& profile)
{
    Q_UNUSED(profile);
    ShowConnectionState();
}

void TfrmKeyvaleTether::UpdateControls(bool connected)
{
    // The status text and Send follow one flag, so they never disagree.
    lblStatus->setText(connected ? QStringLiteral("Connected") : QStringLiteral("Not Connected"));
    btnSend->setEnabled(connected);
}

void ShowKeyvaleTetherDialog(QWidget* parent)
{
    // Runs the dialog with the default tether settings; it lives on the stack until RunDialog
    // returns.
    TfrmKeyvaleTether dialog(parent);
    KeyvaleUi().RunDialog(dialog);
}
