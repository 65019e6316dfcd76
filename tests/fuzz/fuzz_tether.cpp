// Feeds arbitrary bytes to the tethering message parser, as a datagram and as a stream cut
// at every point the input chooses, and checks what must hold for any input: bounds are kept,
// and whatever is accepted writes out to a frame that reads back to the same message.

#include "KeyvaleTetherMessage.h"

#include <QByteArray>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckAccepted(const TTetherMessage& message)
{
    Check(!message.ManagerIdentifier.isEmpty());
    Check(message.ManagerIdentifier.size() <= TetherMaxTextLength);
    Check(message.Profiles.size() <= TetherMaxProfiles);
    if (message.Type == TTetherMessageType::Announce)
        Check(message.Port != 0);
    const QByteArray frame = TetherEncodeMessage(message);
    Check(!frame.isEmpty());
    Check(frame.size() <= TetherFrameHeaderSize + TetherMaxMessageSize);
    const auto again = TetherDecodeDatagram(frame);
    Check(again.has_value() && *again == message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto message = TetherDecodeDatagram(input))
        CheckAccepted(*message);
    if (const auto message = TetherDecodeMessage(input))
        CheckAccepted(*message);

    // The first byte chooses the size of the pieces the stream arrives in.
    if (size > 0) {
        const qsizetype piece = 1 + data[0] % 64;
        TTetherFrameReader reader;
        for (qsizetype at = 1; at < input.size() && !reader.Broken(); at += piece) {
            reader.Append(QByteArrayView(input).sliced(at, std::min(piece, input.size() - at)));
            while (const auto body = reader.Next()) {
                Check(!body->isEmpty() && body->size() <= TetherMaxMessageSize);
                if (const auto message = TetherDecodeMessage(*body))
                    CheckAccepted(*message);
            }
        }
    }
    return 0;
}
