// The tethering wire format: what is written reads back, and everything else is refused.

#include "KeyvaleTetherMessage.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Frame builds a frame as the reader expects one: a header of TetherFrameHeaderSize bytes that
// starts with the body's length as a big-endian 32-bit number, followed by the body. For example,
// a 30-byte body gets the header bytes 00 00 00 1E.
QByteArray Frame(const QByteArray& body)
{
    QByteArray header(TetherFrameHeaderSize, '\0');
    qToBigEndian(static_cast<quint32>(body.size()), header.data());
    return header + body;
}

// Each type fills only the fields it carries. The port 65535 is the top of the accepted range,
// because the refusal cases reject 0 and 65536. The accented text checks that UTF-8 reads back
// intact. The second profile shows that empty text and group survive, while an empty profile id is
// refused.
TTetherMessage Message(TTetherMessageType type)
{
    TTetherMessage message;
    message.Type = type;
    message.ManagerIdentifier = QStringLiteral("m-1");
    switch (type) {
    case TTetherMessageType::Probe:
        break;
    case TTetherMessageType::Announce:
        message.ManagerText = QStringLiteral("KeyvaleManager");
        message.Port = 65535;
        break;
    case TTetherMessageType::Pair:
    case TTetherMessageType::Paired:
        message.ManagerText = QString::fromUtf8("Vérité");
        message.Profiles = {{QStringLiteral("p-1"), QStringLiteral("KeyvaleProfile"),
                             QStringLiteral("KeyvaleTether")},
                            {QStringLiteral("p-2"), QString(), QString()}};
        break;
    case TTetherMessageType::Connect:
    case TTetherMessageType::Connected:
        message.FromProfile = QStringLiteral("p-1");
        message.ToProfile = QStringLiteral("p-9");
        break;
    }
    return message;
}

} // namespace

TEST(TetherMessage, EveryKindReadsBackAsWrittenFromADatagramAndAStream)
{
    TTetherFrameReader stream;
    const TTetherMessageType types[] = {
        TTetherMessageType::Probe,  TTetherMessageType::Announce, TTetherMessageType::Pair,
        TTetherMessageType::Paired, TTetherMessageType::Connect,  TTetherMessageType::Connected,
    };
    QByteArray all;
    // Each message has to read back from its own frame as a datagram before that frame is added to
    // the stream input.
    for (const TTetherMessageType type : types) {
        const TTetherMessage message = Message(type);
        const QByteArray frame = TetherEncodeMessage(message);
        ASSERT_FALSE(frame.isEmpty());
        const auto decoded = TetherDecodeDatagram(frame);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(*decoded, message);
        all += frame;
    }
    // The stream arrives a byte at a time and still gives every message in order.
    std::vector<TTetherMessage> seen;
    for (const char byte : all) {
        // Next gives nothing until a whole frame is buffered. Draining after every byte means the
        // reader never holds more than one partial frame.
        stream.Append(QByteArrayView(&byte, 1));
        while (const auto body = stream.Next())
            seen.push_back(TetherDecodeMessage(*body).value());
    }
    // An equal count shows that no frame was lost or split, and the check below shows that the
    // order is kept.
    ASSERT_EQ(seen.size(), std::size(types));
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], Message(types[i]));
    // Cutting the input into single bytes must not count as damage.
    EXPECT_FALSE(stream.Broken());
}

TEST(TetherMessage, MalformedUnknownAndOutOfBoundBodiesAreRefused)
{
    // This text is one character over the text bound.
    const QByteArray longText(TetherMaxTextLength + 1, 'x');
    QByteArray manyProfiles = "[";
    // The loop runs from 0 up to and including TetherMaxProfiles. That makes one profile too many:
    // a bound of 3 gives 4 objects.
    for (int i = 0; i <= TetherMaxProfiles; ++i)
        manyProfiles += QByteArray(i ? "," : "") + R"({"id":"p","text":"","group":""})";
    manyProfiles += "]";
    const QByteArray cases[] = {
        "",
        "not json",
        "[1,2]",
        R"({"type":"probe","manager":"m"})",           // no version
        R"({"kvt":2,"type":"probe","manager":"m"})",   // a later version
        R"({"kvt":"1","type":"probe","manager":"m"})", // version as text
        R"({"kvt":1.5,"type":"probe","manager":"m"})",
        R"({"kvt":1,"type":"send","manager":"m"})", // unknown type
        R"({"kvt":1,"type":"probe"})",              // no manager
        R"({"kvt":1,"type":"probe","manager":""})",
        R"({"kvt":1,"type":"probe","manager":7})",
        R"({"kvt":1,"type":"probe","manager":"m\u0007"})", // control character
        "{\"kvt\":1,\"type\":\"probe\",\"manager\":\"" + longText + "\"}",
        R"({"kvt":1,"type":"announce","manager":"m","text":"t"})", // no port
        R"({"kvt":1,"type":"announce","manager":"m","text":"t","port":0})",
        R"({"kvt":1,"type":"announce","manager":"m","text":"t","port":65536})",
        R"({"kvt":1,"type":"announce","manager":"m","text":"t","port":80.5})",
        R"({"kvt":1,"type":"announce","manager":"m","text":"t","port":"80"})",
        R"({"kvt":1,"type":"announce","manager":"m","port":80})", // no text
        R"({"kvt":1,"type":"pair","manager":"m","text":"t"})",    // no profiles
        R"({"kvt":1,"type":"pair","manager":"m","text":"t","profiles":{}})",
        R"({"kvt":1,"type":"pair","manager":"m","text":"t","profiles":[1]})",
        R"({"kvt":1,"type":"pair","manager":"m","text":"t","profiles":[{"id":"","text":"","group":""}]})",
        R"({"kvt":1,"type":"paired","manager":"m","text":"t","profiles":[{"id":"p","text":""}]})",
        "{\"kvt\":1,\"type\":\"pair\",\"manager\":\"m\",\"text\":\"t\",\"profiles\":" +
            manyProfiles + "}",
        R"({"kvt":1,"type":"connect","manager":"m","from":"a"})",
        R"({"kvt":1,"type":"connected","manager":"m","from":"","to":"b"})",
    };
    for (const QByteArray& body : cases) {
        SCOPED_TRACE(body.toStdString());
        EXPECT_FALSE(TetherDecodeMessage(body).has_value());
        // Frame gives each body a correct header, so only the body itself can cause the datagram
        // to be refused.
        EXPECT_FALSE(TetherDecodeDatagram(Frame(body)).has_value());
    }
    // A body beyond the bound is refused even when it is otherwise valid.
    QByteArray padded = R"({"kvt":1,"type":"probe","manager":"m","pad":")";
    // The unknown "pad" member alone pushes the body past TetherMaxMessageSize, while the rest is
    // a valid probe.
    padded += QByteArray(TetherMaxMessageSize, ' ') + "\"}";
    EXPECT_FALSE(TetherDecodeMessage(padded).has_value());
    // What would break a bound is never written.
    TTetherMessage tooLong = Message(TTetherMessageType::Announce);
    tooLong.ManagerText = QString::fromLatin1(longText);
    // The encoder signals a broken bound by returning an empty array instead of a frame.
    EXPECT_TRUE(TetherEncodeMessage(tooLong).isEmpty());
}

TEST(TetherMessage, ADatagramIsExactlyOneWholeFrame)
{
    const QByteArray frame = TetherEncodeMessage(Message(TTetherMessageType::Probe));
    QByteArray wrongLength = frame;
    // Byte 3 is the low byte of the big-endian length that Frame writes. Raising it makes the
    // declared length one more than the body, for example 31 instead of 30.
    wrongLength[3] = static_cast<char>(wrongLength[3] + 1);
    // In order, the cases are: a header alone, a frame one byte short, a frame with one byte too
    // many, two frames, a length that disagrees with the body, and a header of 0xff bytes that
    // claims a huge length with only 8 bytes behind it.
    const QByteArray cases[] = {
        frame.left(TetherFrameHeaderSize),
        frame.left(frame.size() - 1),
        frame + "x",
        frame + frame,
        wrongLength,
        QByteArray(TetherFrameHeaderSize + 8, '\xff'),
    };
    for (const QByteArray& datagram : cases) {
        SCOPED_TRACE(datagram.toHex().toStdString());
        EXPECT_FALSE(TetherDecodeDatagram(datagram).has_value());
    }
    EXPECT_TRUE(TetherDecodeDatagram(frame).has_value());
}

TEST(TetherMessage, AnImpossibleLengthOrAFloodBreaksTheStreamForGood)
{
    const QByteArray good = TetherEncodeMessage(Message(TTetherMessageType::Probe));
    struct Case
    {
        const char* Label;
        QByteArray Bytes;
    };
    QByteArray oversized(TetherFrameHeaderSize, '\0');
    // This is one byte above the body bound. The good frame after it must not be reached.
    qToBigEndian(static_cast<quint32>(TetherMaxMessageSize + 1), oversized.data());
    // Each bad header comes before a valid frame, so the reader must not skip ahead to the good
    // one.
    const Case cases[] = {
        {"zero length", QByteArray(TetherFrameHeaderSize, '\0') + good},
        {"length above the bound", oversized + good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        TTetherFrameReader reader;
        reader.Append(c.Bytes);
        EXPECT_FALSE(reader.Next().has_value());
        EXPECT_TRUE(reader.Broken());
        // Broken is sticky: appending a valid frame afterwards still yields nothing.
        reader.Append(good); // nothing after the break is read
        EXPECT_FALSE(reader.Next().has_value());
    }

    // A peer that pours data in without the reader taking frames out is cut off.
    TTetherFrameReader flooded;
    // Next is never called, so the buffer only grows. The loop stops at the first break, and the
    // test expects that break to come within 1000 probe frames.
    for (int i = 0; i < 1000 && !flooded.Broken(); ++i)
        flooded.Append(good);
    EXPECT_TRUE(flooded.Broken());
}
