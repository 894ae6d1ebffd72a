// Chain arenas.
#include "global/core/olkchainbuff.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Hands out memory from a linked list of blocks by advancing a pointer, and takes it back only in
// bulk. olkChainAllocr first applies a pending release mark, then looks for room from the current
// block onwards, and appends a new block when none has enough. olkChainSetMark only records a
// position; the memory comes back at the next allocation. A reset keeps the first block and frees
// the others, while olkChainFree drops them all; both clear the registered pointers first. No
// function here takes a lock, so threads sharing a chain must arrange their own.
static_assert(sizeof(OLKChain) % OLK_CHAIN_ALIGN == 0, "block data must start aligned");

namespace {

size_t roundUp(size_t n)
{
    // 13 becomes 20 & ~7 = 16, and 16 stays 16. A size within 7 bytes of SIZE_MAX wraps to a small
    // number, which olkChainAllocr detects as n < size.
    return (n + OLK_CHAIN_ALIGN - 1) & ~static_cast<size_t>(OLK_CHAIN_ALIGN - 1);
}

char* dataStart(OLKChain* block)
{
    return reinterpret_cast<char*>(block + 1);
}

char* dataEnd(OLKChain* block)
{
    return dataStart(block) + block->blockSize;
}

OLKChain* newBlock(size_t size)
{
    size_t total = sizeof(OLKChain) + size;
    if (total < size)
        return nullptr;
    auto* block = static_cast<OLKChain*>(olkmalloc(total, "OLKChain"));
    if (!block)
        return nullptr;
    std::memset(block, 0, sizeof(OLKChain));
    block->current = block;
    block->blockSize = size;
    block->bytesLeft = size;
    block->nextFree = dataStart(block);
    return block;
}

// The block whose data area contains p (start to end inclusive), and its number.
OLKChain* blockOf(OLKChain* chain, const void* p, int* number)
{
    // The end counts as inside because nextFree of a full block equals dataEnd and can be used as
    // a mark.
    int n = 0;
    for (OLKChain* b = chain; b; b = b->next, ++n) {
        const char* c = static_cast<const char*>(p);
        if (c >= dataStart(b) && c <= dataEnd(b)) {
            if (number)
                *number = n;
            return b;
        }
    }
    return nullptr;
}

// Gives back everything at or above a pending release mark.
bool applyReleaseMark(OLKChain* chain)
{
    char* mark = chain->releaseMark;
    if (!mark)
        return true;
    // Cleared before the lookup, so a mark outside the chain fails this one allocation and not the
    // later ones too.
    chain->releaseMark = nullptr;
    OLKChain* block = blockOf(chain, mark, nullptr);
    if (!block) {
        OLK_SET_ERROR(OLK_E_RANGE, "data not in chain");
        return false;
    }
    if (block->nextFree < mark)
        return true;
    block->nextFree = mark;
    block->bytesLeft = static_cast<size_t>(dataEnd(block) - mark);
    chain->current = block;
    // Later blocks are emptied but stay linked, so the next allocations reuse them without going
    // to the heap.
    for (OLKChain* b = block->next; b; b = b->next) {
        b->nextFree = dataStart(b);
        b->bytesLeft = b->blockSize;
    }
    return true;
}

} // namespace

OLKChain* olkChainCreate(size_t firstBlockSize)
{
    OLKChain* chain = newBlock(roundUp(firstBlockSize));
    if (!chain)
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Chain block");
    return chain;
}

void* olkChainAllocr(OLKChain* chain, size_t size)
{
    if (!chain)
        return olkmalloc(size, "olkChainAllocr(NULL)");
    if (!applyReleaseMark(chain))
        return nullptr;
    OLKChain* block = chain->current;
    // Takes no space; the returned position can serve as a mark for olkChainSetMark.
    if (size == 0)
        return block->nextFree;
    size_t n = roundUp(size);
    if (n < size)
        return nullptr;
    OLKChain* last = block;
    // Blocks before the current one are not searched; their leftover room stays unused until a
    // mark or a reset moves current back.
    while (block && block->bytesLeft < n) {
        last = block;
        block = block->next;
    }
    if (!block) {
        while (last->next)
            last = last->next;
        // With a last block of 4096 bytes, a request of 100 gets a new block of 4096, and one of
        // 10000 gets exactly 10000.
        size_t size = n > last->blockSize ? n : last->blockSize;
        if (chain->growthLeft) {
            // The limit is charged with whole blocks, not pieces. A limit of 8192 is stored as
            // 8193; two blocks of 4096 leave 1, meaning used up, whereas 0 would mean no limit.
            if (size > chain->growthLeft - 1) {
                OLK_SET_ERROR(OLK_E_LIMIT, "Limit check");
                return nullptr;
            }
            chain->growthLeft -= size;
        }
        block = newBlock(size);
        if (!block) {
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Chain block");
            return nullptr;
        }
        last->next = block;
    }
    void* p = block->nextFree;
    block->nextFree += n;
    block->bytesLeft -= n;
    chain->current = block;
    return p;
}

void olkChainSetGrowthLimit(OLKChain* chain, size_t bytes)
{
    if (chain)
        chain->growthLeft = bytes < SIZE_MAX ? bytes + 1 : SIZE_MAX;
}

void olkChainClearGrowthLimit(OLKChain* chain)
{
    if (chain)
        chain->growthLeft = 0;
}

void* olkChainAlloc(OLKChain* chain, size_t size)
{
    return olkChainAllocr(chain, size);
}

char* olkChainStrdup(OLKChain* chain, const char* s)
{
    if (!chain || !s)
        return nullptr;
    // The length includes the terminator. A NULL chain was refused above, although olkChainMemdup
    // would copy to the heap for it.
    return static_cast<char*>(olkChainMemdup(chain, s, std::strlen(s) + 1));
}

void* olkChainMemdup(OLKChain* chain, const void* data, size_t size)
{
    void* p = olkChainAllocr(chain, size);
    if (p && size)
        std::memcpy(p, data, size);
    return p;
}

int olkChainSetMark(OLKChain* chain, void* position)
{
    if (!chain)
        return -1;
    int newNumber = -1;
    OLKChain* newBlock = blockOf(chain, position, &newNumber);
    char* p = static_cast<char*>(position);
    // The first mark is stored unchecked; a position outside the chain shows up as a range error
    // at the next allocation. While a mark is pending, a further one replaces it only if it lies
    // earlier, so the largest release wins.
    if (!chain->releaseMark) {
        chain->releaseMark = p;
        return 0;
    }
    int oldNumber = -1;
    blockOf(chain, chain->releaseMark, &oldNumber);
    if (newBlock && (oldNumber < 0 || newNumber < oldNumber ||
                     (newNumber == oldNumber && p < chain->releaseMark)))
        chain->releaseMark = p;
    return newNumber;
}

int olkChainContains(OLKChain* chain, const void* pointer)
{
    if (!chain || !pointer)
        return 0;
    const char* q = static_cast<const char*>(pointer);
    // Most lookups ask about recent pieces: try the current block first.
    OLKChain* current = chain->current;
    // The short cut is skipped while a mark is pending, since pieces beyond the mark already count
    // as released although nextFree has not moved yet.
    if (!chain->releaseMark && q >= dataStart(current) && q <= dataEnd(current))
        return q <= current->nextFree ? 1 : 0;
    int number = -1;
    OLKChain* block = blockOf(chain, pointer, &number);
    if (!block)
        return 0;
    if (chain->releaseMark) {
        int markNumber = -1;
        if (blockOf(chain, chain->releaseMark, &markNumber) &&
            (number > markNumber || (number == markNumber && q > chain->releaseMark)))
            return 0;
    }
    return q <= block->nextFree ? 1 : 0;
}

OLKClearPtr* olkChainAddClearPtr(OLKChain* chain, void** address)
{
    if (!chain)
        return nullptr;
    auto* record = static_cast<OLKClearPtr*>(olkmalloc(sizeof(OLKClearPtr), "ClearPtr"));
    if (!record)
        return nullptr;
    // The record lives on the heap, outside the blocks, so it survives a reset. The address must
    // stay writable as long as the chain exists, because each reset and the final free write
    // through it.
    record->address = address;
    record->next = chain->clearList;
    chain->clearList = record;
    return record;
}

void olkChainReset(OLKChain* chain)
{
    if (!chain)
        return;
    chain->releaseMark = nullptr;
    for (OLKClearPtr* r = chain->clearList; r; r = r->next)
        *r->address = nullptr;
    // Starts at the second block: the first one holds the chain's own header and must stay.
    OLKChain* b = chain->next;
    while (b) {
        OLKChain* next = b->next;
        std::free(b);
        b = next;
    }
    chain->next = nullptr;
    chain->nextFree = dataStart(chain);
    chain->bytesLeft = chain->blockSize;
    chain->current = chain;
}

void olkChainFree(OLKChain* chain)
{
    if (!chain)
        return;
    // The list head lies in the first block, so the list has to be walked before the blocks are
    // freed.
    OLKClearPtr* r = chain->clearList;
    while (r) {
        OLKClearPtr* next = r->next;
        *r->address = nullptr;
        std::free(r);
        r = next;
    }
    OLKChain* b = chain;
    while (b) {
        OLKChain* next = b->next;
        std::free(b);
        b = next;
    }
}
