#include "support/KeyvaleKeyTurns.h"

namespace {

// Request numbers wrap: `a` comes after `b` when it is less than half the range ahead.
std::int32_t Distance(std::uint32_t a, std::uint32_t b)
{
    return static_cast<std::int32_t>(a - b);
}

} // namespace

void TKeyvaleKeyTurns::ForgetLost(std::uint32_t sequence, bool mayBeOurs)
{
    while (!FOnTheirWay.empty()) {
        const std::int32_t distance = Distance(sequence, FOnTheirWay.front().request);
        if (distance < 0 || (distance == 0 && mayBeOurs))
            break;
        FOnTheirWay.pop_front();
    }
}

TKeyvaleKeyTurns::TStep TKeyvaleKeyTurns::Key(std::uint32_t sequence, bool sent)
{
    ForgetLost(sequence, sent);
    if (sent) {
        if (FOnTheirWay.empty() || FOnTheirWay.front().request != sequence)
            return TStep::NotOurs;
        FSending = FOnTheirWay.front().typed;
        FOnTheirWay.pop_front();
    } else {
        FSending = FTyped++;
    }
    // A key sent round again comes back behind those sent before it, typed after it: they go
    // round again too, until it is through.
    bool first = true;
    for (const TOnItsWay& other : FOnTheirWay)
        first = first && other.typed > FSending;
    if (FInFlight || !first)
        return TStep::SendRound;
    FInFlight = true;
    return TStep::Deliver;
}

void TKeyvaleKeyTurns::Other(std::uint32_t sequence)
{
    ForgetLost(sequence, false);
}

void TKeyvaleKeyTurns::SentRound(std::uint32_t request)
{
    FOnTheirWay.push_back({request, FSending});
}
