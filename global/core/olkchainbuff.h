// Chain arenas: pieces are taken by advancing a pointer and given back only
// together (reset, free, or back to a release mark). Documents, pages, fonts and
// parse contexts keep their PDF objects and strings in their own chains.
#pragma once
#include "global/core/olktypes.h"

// Every piece is aligned to this many bytes, so any record made of pointers,
// 64-bit integers and doubles can be stored. Nothing needing more is stored.
#define OLK_CHAIN_ALIGN 8

struct OLKClearPtr {
    void** address;
    OLKClearPtr* next;
};

// A chain is its first block; later blocks hang behind it. The header is followed
// by the block's data area. Fields marked "first block" are used in the first only.
struct OLKChain {
    OLKChain* current;      // first block: the block allocations are taken from
    char* nextFree;         // first free byte of this block's data area
    char* releaseMark;      // first block: pending release position, or NULL
    OLKClearPtr* clearList; // first block: pointers to clear on reset and free
    size_t blockSize;       // size of this block's data area
    size_t bytesLeft;       // free bytes behind nextFree
    OLKChain* next;         // the following block
    size_t growthLeft;      // first block: 1 + bytes new blocks may still take; 0 = no limit
};

OLKChain* olkChainCreate(size_t firstBlockSize);
void* olkChainAllocr(OLKChain* chain, size_t size);
void* olkChainAlloc(OLKChain* chain, size_t size);
char* olkChainStrdup(OLKChain* chain, const char* s);
void* olkChainMemdup(OLKChain* chain, const void* data, size_t size);
int olkChainSetMark(OLKChain* chain, void* position);
int olkChainContains(OLKChain* chain, const void* pointer);
OLKClearPtr* olkChainAddClearPtr(OLKChain* chain, void** address);
void olkChainReset(OLKChain* chain);
void olkChainFree(OLKChain* chain);
// Limits what new blocks of the chain may take from now on (a run of hostile
// code, for instance): an allocation that would pass it fails with 28
// "Limit check". olkChainClearGrowthLimit lifts it.
void olkChainSetGrowthLimit(OLKChain* chain, size_t bytes);
void olkChainClearGrowthLimit(OLKChain* chain);

// Typed, zero-filled allocation of one record in a chain (or the heap for a NULL chain).
template <typename T> T* olkChainNew(OLKChain* chain)
{
    static_assert(alignof(T) <= OLK_CHAIN_ALIGN, "record needs more alignment than a chain gives");
    void* p = olkChainAllocr(chain, sizeof(T));
    if (p)
        __builtin_memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}
