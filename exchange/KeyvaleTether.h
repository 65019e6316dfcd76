#pragma once

// Tethering between running copies of the program: a manager finds other managers by a UDP
// broadcast and answers theirs, pairs with one over TCP, and connects application profiles of
// the same group. Everything runs on the thread that owns the manager (the main thread), so
// every signal arrives there. Nothing but discovery, pairing and profile connections goes
// over the wire.

#include "KeyvaleTetherMessage.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;
class QUdpSocket;
class TKeyvaleTetherAppProfile;

// Where and how long the manager looks. The program's default broadcasts on the local network;
// tests point everything at loopback before any manager starts.
struct TKeyvaleTetherSettings
{
    QHostAddress BroadcastAddress{QHostAddress::Broadcast};
    quint16 DiscoveryPort = 2020; // every manager listens here for probes
    quint16 PairingPort = 0;      // 0: any free port, announced to those who probe
    int DiscoveryTime = 1500;     // ms a discovery waits for answers
    int PairingTimeout = 5000;    // ms a new connection has to pair before it is closed
};

// The settings a manager starts with unless given others: the values above, where the process
// environment may narrow the broadcast address (KEYVALE_TETHER_BROADCAST) and move the
// discovery port (KEYVALE_TETHER_DISCOVERY_PORT), so that a test run and everything it starts
// stays on loopback.
TKeyvaleTetherSettings TetherDefaultSettings();

struct TTetheringManagerInfo
{
    QString ManagerIdentifier;
    QString ManagerText;
    QHostAddress Address;
    quint16 Port = 0;
};

struct TTetheringProfileInfo
{
    QString ManagerIdentifier;
    QString ProfileIdentifier;
    QString ProfileText;
    QString ProfileGroup;
};

class TKeyvaleTetherManager : public QObject
{
    Q_OBJECT

public:
    explicit TKeyvaleTetherManager(const QString& text,
                                   const TKeyvaleTetherSettings& settings = TetherDefaultSettings(),
                                   QObject* parent = nullptr);
    ~TKeyvaleTetherManager() override;

    QString Text() const { return FText; }
    QString Identifier() const { return FIdentifier; }
    const TKeyvaleTetherSettings& Settings() const { return FSettings; }

    // Enabling opens the sockets (false when they could not be opened); disabling closes them
    // and with them every pairing.
    bool SetEnabled(bool enabled);
    bool Enabled() const { return FEnabled; }
    // The TCP port this manager pairs on while enabled.
    quint16 PairingPort() const;

    // Asks the network who is there; EndManagersDiscovery follows after the discovery time.
    void DiscoverManagers();
    // Pairs with a manager that discovery found: PairedToRemote and EndProfilesDiscovery follow,
    // or PairingFailed.
    void PairManager(const TTetheringManagerInfo& manager);
    void UnPairManager(const TTetheringManagerInfo& manager);

    QList<TTetheringManagerInfo> RemoteManagers() const { return FRemoteManagers; }
    // Managers paired either way, in the order the pairings were made.
    QList<TTetheringManagerInfo> PairedManagers() const;
    // The profiles of every paired manager.
    QList<TTetheringProfileInfo> RemoteProfiles() const;

Q_SIGNALS:
    void EndManagersDiscovery(const QList<TTetheringManagerInfo>& managers);
    void EndProfilesDiscovery(const QList<TTetheringProfileInfo>& profiles);
    void PairedToRemote(const TTetheringManagerInfo& manager);
    void PairedFromLocal(const TTetheringManagerInfo& manager);
    void PairingFailed(const TTetheringManagerInfo& manager);
    void Unpaired(const TTetheringManagerInfo& manager);

private:
    friend class TKeyvaleTetherAppProfile;
    class TLink;

    void ReadDatagrams(QUdpSocket& socket);
    void HandleDatagram(const TTetherMessage& message, const QHostAddress& from, quint16 port);
    void AcceptConnections();
    // Whether one more link may be made now, after closing one when every place is taken: the
    // oldest connection that waits for its peer to pair, else the least recently used pairing.
    bool MakeRoomForLink();
    // Something went over the link now.
    void Touch(TLink& link);
    // This side asked for the pairing, or a profile connection over it stands or is asked for.
    bool LinkInUse(const TLink& link) const;
    void HandleLinkMessage(TLink& link, const TTetherMessage& message);
    void CloseLink(TLink& link);
    void PurgeClosedLinks();
    void WatchLink(TLink& link);
    void ReadLink(TLink& link);
    void SendOnLink(TLink& link, const TTetherMessage& message);
    TLink* PairedLink(const QString& managerIdentifier) const;
    bool PeerAllowed(const QHostAddress& address) const;
    QList<TTetherProfileEntry> LocalProfiles() const;
    TKeyvaleTetherAppProfile* LocalProfile(const QString& identifier) const;

    // Profiles register themselves.
    void AddProfile(TKeyvaleTetherAppProfile* profile);
    void RemoveProfile(TKeyvaleTetherAppProfile* profile);
    bool RequestProfileConnection(TKeyvaleTetherAppProfile& local,
                                  const TTetheringProfileInfo& remote);

    QString FText;
    QString FIdentifier;
    TKeyvaleTetherSettings FSettings;
    bool FEnabled = false;
    QUdpSocket* FDiscoverySocket = nullptr; // bound to the shared discovery port
    QUdpSocket* FProbeSocket = nullptr;     // sends probes, receives the answers
    QTcpServer* FServer = nullptr;
    QTimer* FDiscoveryTimer = nullptr;
    QList<TTetheringManagerInfo> FRemoteManagers;
    std::vector<std::unique_ptr<TLink>> FLinks;
    quint64 FUseCount = 0; // counts the uses of every link, for their order of last use
    QList<TKeyvaleTetherAppProfile*> FProfiles;
};

// An application profile of a manager: a text and a group. Profiles of one group on paired
// managers can connect; the profile offers no actions and no resources.
class TKeyvaleTetherAppProfile : public QObject
{
    Q_OBJECT

public:
    TKeyvaleTetherAppProfile(TKeyvaleTetherManager& manager, const QString& text,
                             const QString& group, QObject* parent = nullptr);
    ~TKeyvaleTetherAppProfile() override;

    QString Text() const { return FText; }
    QString Group() const { return FGroup; }
    QString Identifier() const { return FIdentifier; }

    // Asks a remote profile of a paired manager to connect; true when the request went out
    // (Connected follows when the other side agrees).
    bool Connect(const TTetheringProfileInfo& remote);
    // The remote profiles whose connection with this one stands, made from either side.
    QList<TTetheringProfileInfo> ConnectedProfiles() const { return FConnected; }

Q_SIGNALS:
    void Connected(const TTetheringProfileInfo& remote);
    void Disconnect(const TTetheringProfileInfo& remote);

private:
    friend class TKeyvaleTetherManager;
    void MarkConnected(const TTetheringProfileInfo& remote);
    void ManagerGone(const QString& managerIdentifier);

    TKeyvaleTetherManager* FManager;
    QString FText;
    QString FGroup;
    QString FIdentifier;
    QList<TTetheringProfileInfo> FConnected;
    QList<TTetheringProfileInfo> FRequested; // asked to connect, not yet answered
};
