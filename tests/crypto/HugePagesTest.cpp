#include "CRHugePages.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace {

bool Mapped(void* page)
{
    std::vector<unsigned char> resident(KeyvaleHugePageSize / 4096);
    return mincore(page, KeyvaleHugePageSize, resident.data()) == 0;
}

bool AllZero(const void* page)
{
    const auto* bytes = static_cast<const unsigned char*>(page);
    return std::all_of(bytes, bytes + KeyvaleHugePageSize, [](unsigned char b) { return b == 0; });
}

} // namespace

// A huge page given back while spare pages are wanted is the next one handed out, as zeroed
// memory; once nobody wants spare pages, pages given back, and those still kept, leave the process.
TEST(HugePages, PagesGivenBackAreHandedOutAgainOnlyWhileSparePagesAreWanted)
{
    void* kept = nullptr;
    {
        const TKeyvaleSpareHugePages spare;
        void* page = KeyvaleMapHugePages(KeyvaleHugePageSize);
        ASSERT_NE(page, nullptr);
        std::memset(page, 0x5a, KeyvaleHugePageSize);
        KeyvaleGiveBackHugePage(page);
        EXPECT_TRUE(Mapped(page));

        void* again = KeyvaleMapHugePages(KeyvaleHugePageSize);
        EXPECT_EQ(again, page);
        EXPECT_TRUE(AllZero(again));
        // Larger mappings never take a kept page.
        KeyvaleGiveBackHugePage(again);
        void* larger = KeyvaleMapHugePages(2 * KeyvaleHugePageSize);
        ASSERT_NE(larger, nullptr);
        EXPECT_NE(larger, again);
        KeyvaleUnmapHugePages(larger, 2 * KeyvaleHugePageSize);
        kept = again;
        {
            // Holders nest: the inner one going leaves the pages kept.
            const TKeyvaleSpareHugePages inner;
        }
        EXPECT_TRUE(Mapped(kept));
    }
    EXPECT_FALSE(Mapped(kept)) << "a kept page outlived the last holder";

    void* page = KeyvaleMapHugePages(KeyvaleHugePageSize);
    ASSERT_NE(page, nullptr);
    KeyvaleGiveBackHugePage(page);
    EXPECT_FALSE(Mapped(page)) << "a page given back without a holder was kept";
}

// Pages given back full of what they held, by two threads at once, are handed out again zeroed,
// as every mapping promises, and none is handed out twice.
TEST(HugePages, PagesGivenBackUnwipedComeOutZeroedFromTwoThreads)
{
    constexpr int kRounds = 8;
    const TKeyvaleSpareHugePages spare;
    std::vector<void*> handedOut[2];
    bool zeroed[2] = {true, true};
    const auto work = [&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            void* page = KeyvaleMapHugePages(KeyvaleHugePageSize);
            if (page == nullptr)
                continue;
            zeroed[t] = zeroed[t] && AllZero(page);
            std::memset(page, 0xa5 ^ t, KeyvaleHugePageSize);
            KeyvaleGiveBackHugePage(page);
        }
        // The last pages given back come out again: they were kept.
        for (int round = 0; round < 2; ++round) {
            void* page = KeyvaleMapHugePages(KeyvaleHugePageSize);
            if (page == nullptr)
                continue;
            zeroed[t] = zeroed[t] && AllZero(page);
            handedOut[t].push_back(page);
        }
    };
    std::thread other(work, 1);
    work(0);
    other.join();
    EXPECT_TRUE(zeroed[0]);
    EXPECT_TRUE(zeroed[1]);
    std::vector<void*> all = handedOut[0];
    all.insert(all.end(), handedOut[1].begin(), handedOut[1].end());
    EXPECT_EQ(all.size(), 4u);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end())
        << "a page was handed out twice";
    for (void* page : all)
        KeyvaleUnmapHugePages(page, KeyvaleHugePageSize);
}
