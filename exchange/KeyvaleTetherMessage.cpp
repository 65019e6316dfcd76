/*
 * Turns tethering messages into length-prefixed JSON frames and back, and cuts a byte stream into
 * frame bodies. TetherEncodeMessage checks a message against the bounds the decoder enforces,
 * writes only the fields its type carries and puts the body's length in front.
 * TetherDecodeDatagram checks that length against the datagram and hands the body to
 * TetherDecodeMessage; TTetherFrameReader buffers stream bytes and gives whole bodies through Next
 * for the same decoder. The Has* predicates decide which fields each type carries, and both
 * directions consult them, so writer and reader agree on the field set.
 */
#include "KeyvaleTetherMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtEndian>

namespace {

// Pairs each message type with its wire name; the encoder and the decoder both search this one
// table, so a type is spelled the same both ways.
struct TTypeName
{
    TTetherMessageType Type;
    QLatin1String Name;
};

const TTypeName kTypeNames[] = {
    {TTetherMessageType::Probe, QLatin1String("probe")},
    {TTetherMessageType::Announce, QLatin1String("announce")},
    {TTetherMessageType::Pair, QLatin1String("pair")},
    {TTetherMessageType::Paired, QLatin1String("paired")},
    {TTetherMessageType::Connect, QLatin1String("connect")},
    {TTetherMessageType::Connected, QLatin1String("connected")},
};

// Pair and Paired are the types that carry a profile list.
bool HasProfiles(TTetherMessageType type)
{
    return type == TTetherMessageType::Pair || type == TTetherMessageType::Paired;
}

// Announce and both profile-carrying types also carry the manager's text.
bool HasManagerText(TTetherMessageType type)
{
    return type == TTetherMessageType::Announce || HasProfiles(type);
}

// Connect and Connected carry the sender's and the receiver's profile identifiers.
bool HasProfilePair(TTetherMessageType type)
{
    return type == TTetherMessageType::Connect || type == TTetherMessageType::Connected;
}

// Identifiers are never empty; texts may be. Neither may be long or carry control characters
// (they end up on the screen and in comparisons, never anywhere else).
bool ValidText(const QString& text, bool mayBeEmpty)
{
    // Length is counted in UTF-16 code units, so text outside the basic plane reaches the limit of
    // 128 with fewer characters.
    if ((text.isEmpty() && !mayBeEmpty) || text.size() > TetherMaxTextLength)
        return false;
    for (const QChar c : text) {
        // Other_Control covers line breaks and tabs too, so "a\nb" is refused as well as any other
        // control character.
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

std::optional<QString> TextField(const QJsonObject& object, QLatin1String key, bool mayBeEmpty)
{
    // A missing key yields an undefined value, so an absent field fails exactly as a mistyped one
    // does.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    QString text = value.toString();
    if (!ValidText(text, mayBeEmpty))
        return std::nullopt;
    return text;
}

// Applies to an outgoing message the checks the decoder applies to incoming fields, so the encoder
// writes no frame with an empty identifier, an overlong or control-bearing text or more than 16
// profiles.
bool ValidMessage(const TTetherMessage& message)
{
    if (!ValidText(message.ManagerIdentifier, false))
        return false;
    if (HasManagerText(message.Type) && !ValidText(message.ManagerText, true))
        return false;
    // The decoder only accepts ports 1 to 65535, so a zero port would produce an Announce no peer
    // could read.
    if (message.Type == TTetherMessageType::Announce && message.Port == 0)
        return false;
    if (HasProfiles(message.Type)) {
        if (message.Profiles.size() > TetherMaxProfiles)
            return false;
        for (const TTetherProfileEntry& profile : message.Profiles) {
            if (!ValidText(profile.Identifier, false) || !ValidText(profile.Text, true) ||
                !ValidText(profile.Group, true))
                return false;
        }
    }
    if (HasProfilePair(message.Type) &&
        (!ValidText(message.FromProfile, false) || !ValidText(message.ToProfile, false)))
        return false;
    return true;
}

} // namespace

QByteArray TetherEncodeMessage(const TTetherMessage& message)
{
    // A broken bound and an oversized body both give the same empty array; the caller cannot tell
    // which happened.
    if (!ValidMessage(message))
        return {};
    QJsonObject object;
    object.insert(QLatin1String("kvt"), TetherProtocolVersion);
    for (const TTypeName& name : kTypeNames) {
        if (name.Type == message.Type)
            object.insert(QLatin1String("type"), QString(name.Name));
    }
    object.insert(QLatin1String("manager"), message.ManagerIdentifier);
    if (HasManagerText(message.Type))
        object.insert(QLatin1String("text"), message.ManagerText);
    if (message.Type == TTetherMessageType::Announce)
        object.insert(QLatin1String("port"), message.Port);
    if (HasProfiles(message.Type)) {
        QJsonArray profiles;
        for (const TTetherProfileEntry& profile : message.Profiles) {
            profiles.append(QJsonObject{{QLatin1String("id"), profile.Identifier},
                                        {QLatin1String("text"), profile.Text},
                                        {QLatin1String("group"), profile.Group}});
        }
        object.insert(QLatin1String("profiles"), profiles);
    }
    if (HasProfilePair(message.Type)) {
        object.insert(QLatin1String("from"), message.FromProfile);
        object.insert(QLatin1String("to"), message.ToProfile);
    }
    // The size can only be judged after serialization, since escaping lengthens the text: 16
    // profiles with three 128-character texts each already exceed 4096 bytes and give an empty
    // array.
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (body.size() > TetherMaxMessageSize)
        return {};
    // The header starts as four zero bytes and is overwritten with the big-endian length: a
    // 300-byte body gets 00 00 01 2C.
    QByteArray frame(TetherFrameHeaderSize, '\0');
    qToBigEndian(static_cast<quint32>(body.size()), frame.data());
    return frame + body;
}

std::optional<TTetherMessage> TetherDecodeMessage(QByteArrayView body)
{
    // Bounds the body again here, because a body may reach this function without passing through a
    // frame reader.
    if (body.isEmpty() || body.size() > TetherMaxMessageSize)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(body.data(), body.size()), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();

    // The version must be exactly ours: a whole number, not a text or a fraction.
    const QJsonValue version = object.value(QLatin1String("kvt"));
    if (!version.isDouble() || version.toDouble() != TetherProtocolVersion)
        return std::nullopt;

    // Fields the type does not carry stay at their defaults, so two decoded messages of the same
    // type compare equal under the defaulted operator== exactly when their carried fields match.
    TTetherMessage message;
    const QJsonValue typeValue = object.value(QLatin1String("type"));
    if (!typeValue.isString())
        return std::nullopt;
    bool known = false;
    // The names in the table are distinct, so at most one entry matches and sets the type.
    for (const TTypeName& name : kTypeNames) {
        if (typeValue.toString() == name.Name) {
            message.Type = name.Type;
            known = true;
        }
    }
    if (!known)
        return std::nullopt;

    const auto manager = TextField(object, QLatin1String("manager"), false);
    if (!manager)
        return std::nullopt;
    message.ManagerIdentifier = *manager;

    if (HasManagerText(message.Type)) {
        const auto text = TextField(object, QLatin1String("text"), true);
        if (!text)
            return std::nullopt;
        message.ManagerText = *text;
    }
    if (message.Type == TTetherMessageType::Announce) {
        const QJsonValue port = object.value(QLatin1String("port"));
        const double number = port.toDouble(-1);
        if (!port.isDouble() || number < 1 || number > 65535 ||
            number != static_cast<double>(static_cast<int>(number)))
            return std::nullopt;
        message.Port = static_cast<quint16>(number);
    }
    if (HasProfiles(message.Type)) {
        const QJsonValue profiles = object.value(QLatin1String("profiles"));
        // The number of entries is checked before any entry is parsed, so an overlong list is
        // refused without reading it.
        if (!profiles.isArray() || profiles.toArray().size() > TetherMaxProfiles)
            return std::nullopt;
        for (const QJsonValue& entry : profiles.toArray()) {
            if (!entry.isObject())
                return std::nullopt;
            const QJsonObject profile = entry.toObject();
            const auto id = TextField(profile, QLatin1String("id"), false);
            const auto text = TextField(profile, QLatin1String("text"), true);
            const auto group = TextField(profile, QLatin1String("group"), true);
            if (!id || !text || !group)
                return std::nullopt;
            // Entries keep their order from the array; one bad entry drops the whole message.
            message.Profiles.append({*id, *text, *group});
        }
    }
    if (HasProfilePair(message.Type)) {
        const auto from = TextField(object, QLatin1String("from"), false);
        const auto to = TextField(object, QLatin1String("to"), false);
        if (!from || !to)
            return std::nullopt;
        message.FromProfile = *from;
        message.ToProfile = *to;
    }
    return message;
}

std::optional<TTetherMessage> TetherDecodeDatagram(QByteArrayView datagram)
{
    // At most a header, with nothing after it, is refused, so a datagram must hold at least one
    // body byte.
    if (datagram.size() <= TetherFrameHeaderSize)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(datagram.data());
    // A 14-byte datagram must declare exactly 10; trailing or missing bytes reject it. Widening to
    // quint64 keeps the comparison between unsigned values.
    if (length != static_cast<quint64>(datagram.size() - TetherFrameHeaderSize))
        return std::nullopt;
    return TetherDecodeMessage(datagram.sliced(TetherFrameHeaderSize));
}

void TTetherFrameReader::Append(QByteArrayView bytes)
{
    // Once broken, the reader discards everything it is given, and Next returns nothing from then
    // on.
    if (FBroken)
        return;
    FBuffer.append(bytes.data(), bytes.size());
    // A well-behaved peer never has more than one frame in flight beyond what Next took.
    if (FBuffer.size() > 4 * (TetherMaxMessageSize + TetherFrameHeaderSize)) {
        FBroken = true;
        FBuffer.clear();
    }
}

std::optional<QByteArray> TTetherFrameReader::Next()
{
    // Fewer than four bytes cannot yet hold a length, so the reader waits for more.
    if (FBroken || FBuffer.size() < TetherFrameHeaderSize)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(FBuffer.constData());
    // A zero or oversized length means the frame boundaries can no longer be trusted, so the
    // buffer is dropped for good.
    if (length == 0 || length > TetherMaxMessageSize) {
        FBroken = true;
        FBuffer.clear();
        return std::nullopt;
    }
    // An incomplete frame leaves the buffer untouched, so a later Append can finish it: header 00
    // 00 00 05 with three body bytes waits, and two more bytes complete it.
    if (FBuffer.size() < TetherFrameHeaderSize + static_cast<qsizetype>(length))
        return std::nullopt;
    QByteArray body = FBuffer.mid(TetherFrameHeaderSize, length);
    // Header and body leave the buffer together, so the next frame's header is now at its front:
    // the 9 bytes of a 5-byte body frame go.
    FBuffer.remove(0, TetherFrameHeaderSize + length);
    return body;
}
