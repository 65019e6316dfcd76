#include "CRHugePages.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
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
        std::memset(page, 0, KeyvaleHugePageSize); // the wipe the giver owes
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
