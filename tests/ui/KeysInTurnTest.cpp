// The order in which keys read together from the X server go on to the program: one at a time,
// the others sent round through the server behind it, and none overtaking another. The X side
// itself needs a server and is tried by hand; here the decisions are fed the sequences the
// server would give.

#include "support/KeyvaleKeyTurns.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using TStep = TKeyvaleKeyTurns::TStep;

// A server in miniature: the keys sent round come back in the order sent, each carrying the
// number of the request that sent it.
struct TRound
{
    TKeyvaleKeyTurns turns;
    std::uint32_t nextRequest = 100;
    std::vector<std::pair<std::uint32_t, char>> onTheWay; // request, key
    std::vector<char> delivered;

    // One read: the keys in it, in order, each typed or coming back.
    void Read(const std::vector<std::pair<std::uint32_t, char>>& keys, bool sent)
    {
        for (const auto& [sequence, key] : keys) {
            switch (turns.Key(sequence, sent)) {
            case TStep::Deliver:
                delivered.push_back(key);
                break;
            case TStep::SendRound:
                onTheWay.emplace_back(nextRequest, key);
                turns.SentRound(nextRequest++);
                break;
            case TStep::NotOurs:
                delivered.push_back(key);
                break;
            }
        }
    }
    // What was sent round comes back in one read, and the read is then delivered.
    void ComeBack()
    {
        const auto back = std::move(onTheWay);
        onTheWay.clear();
        Read(back, true);
        turns.Delivered();
    }
};

} // namespace

TEST(KeysInTurn, OnlyTheFirstOfKeysReadTogetherGoesOnAtOnce)
{
    TRound round;
    round.Read({{10, 'b'}, {10, 'E'}, {10, 'x'}}, false);
    EXPECT_EQ(round.delivered, (std::vector<char>{'b'}));
    EXPECT_TRUE(round.turns.InFlight());
    EXPECT_EQ(round.turns.OnTheirWay(), 2u);
}

TEST(KeysInTurn, KeysSentRoundComeOneReadAtATimeInTheOrderTyped)
{
    TRound round;
    round.Read({{10, 'a'}, {10, 'b'}, {10, 'c'}, {10, 'd'}}, false);
    round.turns.Delivered();
    for (int read = 0; read < 3; ++read) {
        const std::size_t before = round.delivered.size();
        round.ComeBack();
        // Each read back hands on exactly one key: the command of the one before has run.
        EXPECT_EQ(round.delivered.size(), before + 1);
    }
    EXPECT_EQ(round.delivered, (std::vector<char>{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(round.turns.OnTheirWay(), 0u);
    EXPECT_FALSE(round.turns.InFlight());
}

TEST(KeysInTurn, AKeyTypedWhileOthersAreRoundGoesBehindThem)
{
    TRound round;
    round.Read({{10, 'a'}, {10, 'b'}}, false);
    round.turns.Delivered();
    // Typed before the server had done the request that sent 'b' round: it goes behind 'b'.
    EXPECT_EQ(round.turns.Key(99, false), TStep::SendRound);
    round.onTheWay.emplace_back(round.nextRequest, 'c');
    round.turns.SentRound(round.nextRequest++);
    round.ComeBack();
    round.ComeBack();
    EXPECT_EQ(round.delivered, (std::vector<char>{'a', 'b', 'c'}));
}

namespace {

// One thing that happens to the turns (a key typed or back from the server, a key sent round,
// the read delivered, another event), with the decision the turns must take on a key, or a look
// at how many keys are on their way round or whether a read is being delivered.
struct TFeed
{
    enum class TWhat
    {
        Typed,
        Back,
        SentRound,
        Delivered,
        Other,
        OnTheirWay,
        InFlight
    };
    TWhat What;
    std::uint32_t Sequence = 0;  // of the key or event; the request for SentRound
    TStep Step = TStep::Deliver; // what Typed and Back must decide
    std::size_t Count = 0;       // what OnTheirWay must find
    bool Flag = false;           // what InFlight must find
};

TFeed Typed(std::uint32_t sequence, TStep step)
{
    return {TFeed::TWhat::Typed, sequence, step};
}
TFeed Back(std::uint32_t sequence, TStep step)
{
    return {TFeed::TWhat::Back, sequence, step};
}
TFeed SentRound(std::uint32_t request)
{
    return {TFeed::TWhat::SentRound, request};
}
TFeed Delivered()
{
    return {TFeed::TWhat::Delivered};
}
TFeed Other(std::uint32_t sequence)
{
    return {TFeed::TWhat::Other, sequence};
}
TFeed OnTheirWay(std::size_t count)
{
    return {TFeed::TWhat::OnTheirWay, 0, {}, count};
}
TFeed InFlight(bool inFlight)
{
    return {TFeed::TWhat::InFlight, 0, {}, 0, inFlight};
}

void Feed(TKeyvaleKeyTurns& turns, const TFeed& feed)
{
    switch (feed.What) {
    case TFeed::TWhat::Typed:
        EXPECT_EQ(turns.Key(feed.Sequence, false), feed.Step);
        break;
    case TFeed::TWhat::Back:
        EXPECT_EQ(turns.Key(feed.Sequence, true), feed.Step);
        break;
    case TFeed::TWhat::SentRound:
        turns.SentRound(feed.Sequence);
        break;
    case TFeed::TWhat::Delivered:
        turns.Delivered();
        break;
    case TFeed::TWhat::Other:
        turns.Other(feed.Sequence);
        break;
    case TFeed::TWhat::OnTheirWay:
        EXPECT_EQ(turns.OnTheirWay(), feed.Count);
        break;
    case TFeed::TWhat::InFlight:
        EXPECT_EQ(turns.InFlight(), feed.Flag);
        break;
    }
}

} // namespace

TEST(KeysInTurn, KeysFedOneByOneGetTheirTurn)
{
    using enum TStep;
    struct TCase
    {
        const char* What;
        std::vector<TFeed> Feeds;
    };
    const TCase cases[] = {
        {"a key alone goes on at once once the one before is delivered",
         {Typed(10, Deliver), Typed(10, SendRound), SentRound(11), Delivered(), Back(11, Deliver),
          Delivered(), Typed(12, Deliver), OnTheirWay(0)}},
        // A dialog's own keys back from the server, or another program's: not held, not
        // counted.
        {"keys sent by someone else pass untouched",
         {Typed(10, Deliver), Back(10, NotOurs), InFlight(true), Typed(10, SendRound),
          SentRound(20), Back(15, NotOurs), OnTheirWay(1)}},
        // An event made before the request that sent the key round leaves it on its way. Its
        // window closed meanwhile: the server dropped it, and the next event is made after the
        // request. Keys typed then are not held behind it.
        {"a key that never comes back is no longer waited for",
         {Typed(10, Deliver), Typed(10, SendRound), SentRound(20), Delivered(), Other(19),
          OnTheirWay(1), Other(20), OnTheirWay(0), Typed(21, Deliver)}},
        {"a key typed after a lost one is not held behind it",
         {Typed(10, Deliver), Typed(10, SendRound), SentRound(20), Delivered(), Typed(20, Deliver),
          OnTheirWay(0)}},
        // The key of request 20 never came; that of 21 is then the first.
        {"one of several lost lets the next one through",
         {Typed(10, Deliver), Typed(10, SendRound), SentRound(20), Typed(10, SendRound),
          SentRound(21), Delivered(), Back(21, Deliver), OnTheirWay(0)}},
        {"request numbers that wrap keep their order",
         {Typed(0xfffffff0u, Deliver), Typed(0xfffffff0u, SendRound), SentRound(0xffffffffu),
          Typed(0xfffffff0u, SendRound), SentRound(0u), Delivered(), Other(0xfffffffeu),
          OnTheirWay(2), Back(0xffffffffu, Deliver), Back(0u, SendRound)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TKeyvaleKeyTurns turns;
        for (std::size_t i = 0; i < c.Feeds.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i + 1);
            Feed(turns, c.Feeds[i]);
        }
    }
}

TEST(KeysInTurn, KeysBackBeforeAnOlderOneSentRoundAgainWaitForIt)
{
    TRound round;
    round.Read({{10, 'a'}, {10, 'b'}, {10, 'c'}, {10, 'd'}}, false);
    round.turns.Delivered();
    // 'b' comes back and is delivered; 'c' comes back in the same read and goes round again,
    // now behind 'd', which is still on its way.
    auto back = std::move(round.onTheWay);
    round.onTheWay.clear();
    round.Read({back[0], back[1]}, true);
    round.turns.Delivered();
    // 'd' comes back first, but 'c' was typed before it.
    round.Read({back[2]}, true);
    EXPECT_EQ(round.delivered, (std::vector<char>{'a', 'b'}));
    round.turns.Delivered();
    for (int read = 0; read < 4 && !round.onTheWay.empty(); ++read)
        round.ComeBack();
    EXPECT_EQ(round.delivered, (std::vector<char>{'a', 'b', 'c', 'd'}));
}
