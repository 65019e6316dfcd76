#pragma once

// The wire format of tethering: every message is one frame, a four-byte big-endian length
// followed by that many bytes of a compact JSON object {"kvt": 1, "type": ..., ...}. A
// datagram carries exactly one frame; a stream carries frames back to back. Everything that
// arrives is hostile until it has passed TetherDecodeMessage: frames are bounded, texts and
// lists are bounded, unknown versions and types and missing or mistyped fields make the
// message invalid, and an invalid message is dropped whole.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

inline constexpr int TetherProtocolVersion = 1;
// The longest frame body accepted or written; a few profiles fit with room to spare.
inline constexpr qsizetype TetherMaxMessageSize = 4096;
inline constexpr qsizetype TetherFrameHeaderSize = 4;
// Bounds of the parts of a message.
inline constexpr qsizetype TetherMaxTextLength = 128;
inline constexpr qsizetype TetherMaxProfiles = 16;

enum class TTetherMessageType
{
    Probe,     // datagram: who is there?
    Announce,  // datagram: a manager, its text and the port it pairs on
    Pair,      // stream, first message of the one who pairs: its manager and profiles
    Paired,    // stream, the answer: the other manager and its profiles
    Connect,   // stream: connect a profile of the sender to one of the receiver
    Connected, // stream: the connection of two profiles stands
};

struct TTetherProfileEntry
{
    QString Identifier;
    QString Text;
    QString Group;

    bool operator==(const TTetherProfileEntry&) const = default;
};

struct TTetherMessage
{
    TTetherMessageType Type = TTetherMessageType::Probe;
    QString ManagerIdentifier;           // the sender's manager (every type)
    QString ManagerText;                 // Announce, Pair, Paired
    quint16 Port = 0;                    // Announce: the pairing port, 1 to 65535
    QList<TTetherProfileEntry> Profiles; // Pair, Paired
    QString FromProfile;                 // Connect, Connected: the sender's profile
    QString ToProfile;                   // Connect, Connected: the receiver's profile

    bool operator==(const TTetherMessage&) const = default;
};

// The frame of a message (header and body); an empty array when the body would exceed
// TetherMaxMessageSize or the message breaks a bound.
QByteArray TetherEncodeMessage(const TTetherMessage& message);

// The message in a frame body (without the header), or nothing when the body is not a valid
// message of this version.
std::optional<TTetherMessage> TetherDecodeMessage(QByteArrayView body);

// The message of a datagram: exactly one whole frame, nothing before or after it.
std::optional<TTetherMessage> TetherDecodeDatagram(QByteArrayView datagram);

// Cuts a byte stream into frames. Bytes arrive in any pieces; Next gives each whole frame's
// body in order. A length of zero or above TetherMaxMessageSize breaks the stream for good
// (the reader cannot find the next frame), and so does more buffered data than one frame
// could need.
class TTetherFrameReader
{
public:
    void Append(QByteArrayView bytes);
    // The next whole frame's body, or nothing while it is incomplete or after a break.
    std::optional<QByteArray> Next();
    bool Broken() const { return FBroken; }

private:
    QByteArray FBuffer;
    bool FBroken = false;
};
