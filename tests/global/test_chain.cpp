/*
 * Exercises the chain allocator, a linked list of blocks that hands out aligned pieces in order,
 * and the tagged heap helpers beside it. The fixture gives each test a fresh chain whose first
 * block has 64 bytes, so the sizes requested decide when a second block opens. A mark set on the
 * chain stays pending until the next allocation applies it, while a reset takes effect at once.
 * Failures are read back through the recorded error code and message.
 */
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

class Chain : public GlobalTest {
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        chain = olkChainCreate(64);
        ASSERT_NE(chain, nullptr);
    }
    void TearDown() override
    {
        olkChainFree(chain);
        GlobalTest::TearDown();
    }
    OLKChain* chain = nullptr;
};

TEST_F(Chain, PiecesAreAlignedAndTakenInOrder)
{
    char* previous = nullptr;
    // Requests of 1, 2, 3, 8 and 5 bytes each take exactly one alignment unit. The distance check
    // also needs all five in the 64-byte first block, since pointers into different blocks cannot
    // be subtracted.
    for (size_t n : {1, 2, 3, 8, 5}) {
        char* p = static_cast<char*>(olkChainAllocr(chain, n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % OLK_CHAIN_ALIGN, 0u);
        if (previous) {
            EXPECT_EQ(p - previous, OLK_CHAIN_ALIGN);
        }
        previous = p;
    }
    // Size 0 returns the next free address and takes nothing.
    void* next = olkChainAllocr(chain, 0);
    EXPECT_EQ(next, olkChainAllocr(chain, 0));
    EXPECT_EQ(olkChainAllocr(chain, 8), next);
    EXPECT_EQ(olkChainContains(chain, olkChainAllocr(chain, 0)), 1) << "next free itself is inside";
}

TEST_F(Chain, ALargeRequestOpensABlockAndTheOldRestStaysUnused)
{
    char* a = static_cast<char*>(olkChainAllocr(chain, 48)); // 16 bytes left in block 0
    char* big = static_cast<char*>(olkChainAllocr(chain, 200));
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(big > a && big < a + 64) << "the request cannot fit the first block";
    EXPECT_EQ(chain->next->blockSize, 200u) << "max(request, last block size)";
    // The 200 bytes fill block 1 to its end, so the next 8 bytes find no room there and open a
    // third block of max(8, 200) = 200 bytes.
    std::memset(big, 1, 200);
    // The walk for room starts at the current block, so block 0's rest is not reused.
    char* small = static_cast<char*>(olkChainAllocr(chain, 8));
    EXPECT_FALSE(small >= a && small < a + 64);
    ASSERT_NE(chain->next->next, nullptr);
    EXPECT_EQ(chain->next->next->blockSize, 200u) << "a new block is as large as the last";
    EXPECT_EQ(chain->current, chain->next->next);
}

TEST_F(Chain, ReleaseMarkGivesBackEverythingAboveIt)
{
    char* keep = static_cast<char*>(olkChainAllocr(chain, 8));
    char* mark = static_cast<char*>(olkChainAllocr(chain, 8));
    char* above = static_cast<char*>(olkChainAllocr(chain, 8));
    (void)olkChainAllocr(chain, 500); // a second block
    // The pieces keep, mark and above start at offsets 0, 8 and 16. After these three calls the
    // pending mark is at offset 8, so keep and the mark's own address still count as inside.
    EXPECT_EQ(olkChainSetMark(chain, above), 0) << "no mark was pending";
    EXPECT_EQ(olkChainSetMark(chain, mark), 0) << "a lower mark in the same block wins";
    EXPECT_EQ(olkChainSetMark(chain, above), 0) << "a higher one does not";
    EXPECT_EQ(olkChainContains(chain, keep), 1);
    EXPECT_EQ(olkChainContains(chain, mark), 1);
    EXPECT_EQ(olkChainContains(chain, above), 0) << "above a pending mark before any allocation";
    EXPECT_EQ(olkChainAllocr(chain, 8), mark);
    // A block's bytes start right behind its header, at the address chain->next + 1. The second
    // block stays linked, with its 500 bytes free again.
    EXPECT_EQ(chain->next->nextFree, reinterpret_cast<char*>(chain->next + 1))
        << "later blocks are emptied";
}

TEST_F(Chain, AMarkOutsideTheChainFailsTheNextAllocation)
{
    int outside = 0;
    // The bad mark is reported by the allocation that tries to apply it. That one call fails and
    // the following one succeeds.
    olkChainSetMark(chain, &outside);
    EXPECT_EQ(olkChainAllocr(chain, 8), nullptr);
    EXPECT_EQ(olkGetError(), 19);
    EXPECT_STREQ(olkGetErrorMessage(), "data not in chain");
    EXPECT_NE(olkChainAllocr(chain, 8), nullptr) << "the mark was dropped";
}

TEST_F(Chain, ResetClearsRegisteredPointersEveryTime)
{
    void* cached = olkChainAllocr(chain, 16);
    void* first = cached;
    // The chain is given the address of the variable, so a reset can write null into it. The
    // registration survives the reset: cached is set again below and cleared again without a
    // second call.
    ASSERT_NE(olkChainAddClearPtr(chain, &cached), nullptr);
    (void)olkChainAllocr(chain, 1000);
    olkChainReset(chain);
    EXPECT_EQ(cached, nullptr);
    EXPECT_EQ(chain->next, nullptr) << "only the first block stays";
    EXPECT_EQ(olkChainAllocr(chain, 16), first);
    cached = first;
    olkChainReset(chain);
    EXPECT_EQ(cached, nullptr);
}

TEST_F(Chain, CopiesAndTheHeapFallback)
{
    EXPECT_STREQ(olkChainStrdup(chain, "hello"), "hello");
    EXPECT_EQ(olkChainStrdup(chain, nullptr), nullptr);
    EXPECT_EQ(olkChainStrdup(nullptr, "x"), nullptr);
    const char bytes[3] = {1, 0, 2};
    EXPECT_EQ(std::memcmp(olkChainMemdup(chain, bytes, 3), bytes, 3), 0);
    // Without a chain the bytes come from the heap and the caller must release them with free.
    // olkChainStrdup has no such fallback and returns null.
    void* heap = olkChainAllocr(nullptr, 10);
    ASSERT_NE(heap, nullptr);
    EXPECT_EQ(olkChainContains(chain, heap), 0);
    std::free(heap);
}

TEST_F(Chain, AllocatorTagIsTheOutOfMemoryMessage)
{
    olkClearError();
    EXPECT_EQ(olkmalloc(0, "nothing"), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(olkmalloc(SIZE_MAX / 2, "page samples"), nullptr);
    EXPECT_EQ(olkGetError(), 4);
    EXPECT_STREQ(olkGetErrorMessage(), "page samples");
}

TEST_F(Chain, ArrayAllocationRefusesProductsNoBlockCanHold)
{
    // With a 64-bit size_t, (SIZE_MAX / 2 + 1) * 2 wraps to 0 and SIZE_MAX * SIZE_MAX wraps to 1,
    // so an unchecked product would ask for a tiny block and appear to succeed. PTRDIFF_MAX / 8 +
    // 1 rows of 8 bytes do not wrap but come to one byte more than PTRDIFF_MAX.
    struct Case {
        size_t count, size;
        int error; // 0: nothing recorded
    } cases[] = {
        {0, 8, 0}, {8, 0, 0}, // nothing to allocate
        {SIZE_MAX / 2 + 1, 2, 4}, {SIZE_MAX, SIZE_MAX, 4}, // the product wraps round
        {static_cast<size_t>(PTRDIFF_MAX) / 8 + 1, 8, 4}, // more than one object may span
        {static_cast<size_t>(-1), 1, 4}, // a negative count made unsigned
    };
    for (const Case& c : cases) {
        olkClearError();
        EXPECT_EQ(olkcallocArray(c.count, c.size, "rows"), nullptr) << c.count << " x " << c.size;
        EXPECT_EQ(olkGetError(), c.error) << c.count << " x " << c.size;
        if (c.error) {
            EXPECT_STREQ(olkGetErrorMessage(), "rows");
        }
    }
    olkClearError();
    auto* block = static_cast<unsigned char*>(olkcallocArray(1000, 24, "rows"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::count(block, block + 24000, 0), 24000);
    std::free(block);
    EXPECT_EQ(olkGetError(), 0);
}
