#pragma once

#include <cstdint>
#include <deque>

// The order in which the keys read from the window system go on to the program. Qt reads all
// the events the server has sent in one go and turns every key into a queued key event before
// it delivers the first: a key typed right behind a command (Escape behind the shortcut of a
// dialog) would be aimed at the window the command's dialog then blocks, and dropped. So only
// one key at a time is delivered from what was read together; the others are sent round through
// the server again and come back in a later read, once the first key's command has run and its
// dialog, if any, can take them. Keys keep their order: once one is on its way round, every later
// key goes behind it, and a key back from its way goes on only when no key typed before it is
// still on its way (one sent round again behind it).
//
// Sequences are those of the X connection: every event carries the number of the last request
// the server had done from this program when it made the event, so a key sent round with a
// request that has not come back before an event made after that request never will (its window
// was closed meanwhile) and is no longer waited for.
class TKeyvaleKeyTurns
{
public:
    enum class TStep
    {
        Deliver,   // on to the program now
        SendRound, // behind the keys before it: send it round again
        NotOurs,   // sent by someone else: left as it is
    };

    // A key press or release, typed (sent false) or sent by a program (sent true).
    TStep Key(std::uint32_t sequence, bool sent);
    // Any other event.
    void Other(std::uint32_t sequence);
    // The key Key() last told to send round was sent with the request numbered `request`.
    void SentRound(std::uint32_t request);
    // Everything read together with the key delivered last has been delivered.
    void Delivered() { FInFlight = false; }

    bool InFlight() const { return FInFlight; }
    std::size_t OnTheirWay() const { return FOnTheirWay.size(); }

private:
    // Drops the keys sent round that can no longer come back before an event of `sequence`:
    // those sent before it, and, unless the event is itself one of them, the one sent with it.
    void ForgetLost(std::uint32_t sequence, bool mayBeOurs);

    struct TOnItsWay
    {
        std::uint32_t request; // the request that sent it round
        std::uint64_t typed;   // the order in which it was typed
    };
    std::deque<TOnItsWay> FOnTheirWay; // in the order sent, which the server keeps
    std::uint64_t FTyped = 0;          // keys typed so far
    std::uint64_t FSending = 0;        // the key to send round
    bool FInFlight = false;
};
