// The per-process global record and the per-thread settings block.
#include "global/core/global.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkmalloc.h"
#include "global/core/olkthreads.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The thread's record and how often the thread has initialised it. Plain
// thread-local variables stand in for the two keys.
thread_local OLKGlobal* t_global = nullptr;
// Counts nested olkGlobalInit calls on this thread; olkGlobalTerm frees the record only when it
// falls to 0.
thread_local int t_level = 0;

// Cleanups registered by the modules above; a handful exist, so a small table does.
constexpr int kMaxCleanups = 16;
std::mutex g_cleanupMutex;
// The first index is the OLK_CLEANUP_ value itself, so both constants must stay below 2.
void (*g_cleanups[2][kMaxCleanups])() = {};
int g_cleanupCount[2] = {};

// Runs the callbacks in the order they were registered, from a copy and with the mutex released,
// so a callback may call olkGlobalAddCleanup without deadlock. One added meanwhile waits for the
// next run.
void runCleanups(int when)
{
    void (*copy[kMaxCleanups])();
    int n;
    {
        std::lock_guard<std::mutex> guard(g_cleanupMutex);
        n = g_cleanupCount[when];
        std::copy(g_cleanups[when], g_cleanups[when] + n, copy);
    }
    for (int i = 0; i < n; ++i)
        copy[i]();
}

// Thread cleanups run only if this thread has a settings block, and before it is freed, so they
// can still read it.
void freeLocal(OLKGlobal* g)
{
    if (!g || !g->lock)
        return;
    if (olkLockGetThreadData(g->lock)) {
        runCleanups(OLK_CLEANUP_THREAD);
        olkLockFreeThreadData(g->lock);
    }
}

} // namespace

// Registering the same function twice for one moment keeps one entry. Entries stay after they have
// run, and so apply again to a later record; beyond 16 per moment, new ones are ignored.
void olkGlobalAddCleanup(int when, void (*cleanup)())
{
    if ((when != OLK_CLEANUP_THREAD && when != OLK_CLEANUP_TERM) || !cleanup)
        return;
    std::lock_guard<std::mutex> guard(g_cleanupMutex);
    for (int i = 0; i < g_cleanupCount[when]; ++i)
        if (g_cleanups[when][i] == cleanup)
            return;
    if (g_cleanupCount[when] < kMaxCleanups)
        g_cleanups[when][g_cleanupCount[when]++] = cleanup;
}

int olkGlobalKeysCreate()
{
    return 0;
}

void olkGlobalKeysDelete() {}

// A nested call returns the same record and raises the level. The record starts zeroed, so its
// language is empty and reads as "EN".
OLKGlobal* olkGlobalInit()
{
    if (t_level > 0 && t_global) {
        ++t_level;
        return t_global;
    }
    auto* g = static_cast<OLKGlobal*>(std::calloc(1, sizeof(OLKGlobal)));
    if (!g)
        return nullptr;
    g->tiffCompression = 0xFFFF;
    g->tiffPredictor = 0;
    g->tiffJpegQuality = 85;
    g->tiffJpegColourMode = 1;
    g->numberFormat = "%.3f";
    t_global = g;
    g->lock = olkLockCreate("global");
    if (!g->lock) {
        t_global = nullptr;
        std::free(g);
        return nullptr;
    }
    t_level = 1;
    return g;
}

// Shares an existing record with this thread without copying it, so the record must outlive its
// use here. Any earlier nesting count is replaced by 1.
void olkGlobalAttach(OLKGlobal* global)
{
    t_global = global;
    t_level = 1;
}

OLKGlobal* olkGlobalGet()
{
    return t_global;
}

// Creates the thread's block on first use. The default flags are set only then, so later changes
// last until the block is freed. NULL means no record or no memory.
OLKLocal* olkGlobalGetLocal()
{
    OLKGlobal* g = t_global;
    if (!g)
        return nullptr;
    auto* local = static_cast<OLKLocal*>(olkLockGetThreadData(g->lock));
    if (!local) {
        local = static_cast<OLKLocal*>(
            olkLockAllocThreadData(g->lock, sizeof(OLKLocal), "olkGlobalGetLocal()"));
        if (local)
            local->flags = OLK_ESCAPE_HEX;
    }
    return local;
}

const char* olkGlobalGetNumberFormat()
{
    return t_global ? t_global->numberFormat : "";
}

// Keeps the pointer, not a copy: the string must stay valid as long as the record uses it.
void olkGlobalSetNumberFormat(const char* format)
{
    if (t_global && format)
        t_global->numberFormat = format;
}

const char* olkGlobalGetLanguage()
{
    if (!t_global || !t_global->language[0])
        return "EN";
    return t_global->language;
}

void olkGlobalSetLanguage(const char* language)
{
    if (!t_global)
        return;
    std::strncpy(t_global->language, language ? language : "", sizeof t_global->language - 1);
    t_global->language[sizeof t_global->language - 1] = 0;
}

// Drops the message table and this thread's block but leaves the record, its lock and the level,
// so the thread can go on using the record.
void olkGlobalRelease()
{
    OLKGlobal* g = t_global;
    if (!g)
        return;
    ipGStrFree(g->messageTable);
    g->messageTable = nullptr;
    freeLocal(g);
}

// At level 2 this only counts down to 1. At the last level the order matters: the cleanups run
// while t_global and the lock still exist, and the thread's block goes before the lock that holds
// it.
void olkGlobalTerm()
{
    OLKGlobal* g = t_global;
    if (!g || t_level <= 0)
        return;
    if (--t_level > 0)
        return;
    ipGStrFree(g->messageTable);
    g->messageTable = nullptr;
    // What upper modules keep in the record (the shared hyphenation dictionary) goes with it.
    runCleanups(OLK_CLEANUP_TERM);
    freeLocal(g);
    OLKLock* lock = g->lock;
    g->lock = nullptr;
    // Give up any holds this thread left, so the lock can be destroyed.
    olkLockThreadExit(lock);
    olkLockFree(lock);
    std::free(g);
    t_global = nullptr;
}
