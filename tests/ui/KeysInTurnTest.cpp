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

TEST(KeysInTurn, AKeyAloneGoesOnAtOnceOnceTheOneBeforeIsDelivered)
{
    TKeyvaleKeyTurns turns;
    EXPECT_EQ(turns.Key(10, false), TStep::Deliver);
    EXPECT_EQ(turns.Key(10, false), TStep::SendRound);
    turns.SentRound(11);
    turns.Delivered();
    EXPECT_EQ(turns.Key(11, true), TStep::Deliver);
    turns.Delivered();
    EXPECT_EQ(turns.Key(12, false), TStep::Deliver);
    EXPECT_EQ(turns.OnTheirWay(), 0u);
}

TEST(KeysInTurn, KeysSentBySomeoneElsePassUntouched)
{
    TKeyvaleKeyTurns turns;
    EXPECT_EQ(turns.Key(10, false), TStep::Deliver);
    // A dialog's own keys back from the server, or another program's: not held, not counted.
    EXPECT_EQ(turns.Key(10, true), TStep::NotOurs);
    EXPECT_TRUE(turns.InFlight());
    EXPECT_EQ(turns.Key(10, false), TStep::SendRound);
    turns.SentRound(20);
    EXPECT_EQ(turns.Key(15, true), TStep::NotOurs);
    EXPECT_EQ(turns.OnTheirWay(), 1u);
}

TEST(KeysInTurn, AKeyThatNeverComesBackIsNoLongerWaitedFor)
{
    TKeyvaleKeyTurns turns;
    EXPECT_EQ(turns.Key(10, false), TStep::Deliver);
    EXPECT_EQ(turns.Key(10, false), TStep::SendRound);
    turns.SentRound(20);
    turns.Delivered();
    // An event made before the request that sent the key round leaves it on its way.
    turns.Other(19);
    EXPECT_EQ(turns.OnTheirWay(), 1u);
    // Its window closed meanwhile: the server dropped it, and the next event is made after
    // the request. Keys typed then are not held behind it.
    turns.Other(20);
    EXPECT_EQ(turns.OnTheirWay(), 0u);
    EXPECT_EQ(turns.Key(21, false), TStep::Deliver);
}

TEST(KeysInTurn, AKeyTypedAfterALostOneIsNotHeldBehindIt)
{
    TKeyvaleKeyTurns turns;
    EXPECT_EQ(turns.Key(10, false), TStep::Deliver);
    EXPECT_EQ(turns.Key(10, false), TStep::SendRound);
    turns.SentRound(20);
    turns.Delivered();
    EXPECT_EQ(turns.Key(20, false), TStep::Deliver);
    EXPECT_EQ(turns.OnTheirWay(), 0u);
}

TEST(KeysInTurn, OneOfSeveralLostLetsTheNextOneThrough)
{
    TKeyvaleKeyTurns turns;
    EXPECT_EQ(turns.Key(10, false), TStep::Deliver);
    EXPECT_EQ(turns.Key(10, false), TStep::SendRound);
    turns.SentRound(20);
    EXPECT_EQ(turns.Key(10, false), TStep::SendRound);
    turns.SentRound(21);
    turns.Delivered();
    // The key of request 20 never came; that of 21 is then the first.
    EXPECT_EQ(turns.Key(21, true), TStep::Deliver);
    EXPECT_EQ(turns.OnTheirWay(), 0u);
}

TEST(KeysInTurn, RequestNumbersThatWrapKeepTheirOrder)
{
    TKeyvaleKeyTurns turns;
    EXPECT_EQ(turns.Key(0xfffffff0u, false), TStep::Deliver);
    EXPECT_EQ(turns.Key(0xfffffff0u, false), TStep::SendRound);
    turns.SentRound(0xffffffffu);
    EXPECT_EQ(turns.Key(0xfffffff0u, false), TStep::SendRound);
    turns.SentRound(0u);
    turns.Delivered();
    turns.Other(0xfffffffeu);
    EXPECT_EQ(turns.OnTheirWay(), 2u);
    EXPECT_EQ(turns.Key(0xffffffffu, true), TStep::Deliver);
    EXPECT_EQ(turns.Key(0u, true), TStep::SendRound);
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
