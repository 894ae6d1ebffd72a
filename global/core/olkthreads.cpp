// Named reentrant locks.
#include "global/core/olkthreads.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"

#include <cstdlib>
#include <cstring>

namespace {

// Finds or creates the calling thread's holder record. The whole lookup runs
// under the admin mutex, so it is safe against other threads inserting and
// removing their own records at the same time.
OLKLockHolder* findHolder(OLKLock* lock, bool create)
{
    if (pthread_mutex_lock(&lock->adminMutex) != 0) {
        OLK_SET_ERROR(OLK_E_LOCK, "Admin lock");
        return nullptr;
    }
    pthread_t self = pthread_self();
    OLKLockHolder* h = lock->holders;
    while (h && !pthread_equal(h->thread, self))
        h = h->next;
    if (!h && create) {
        h = static_cast<OLKLockHolder*>(std::calloc(1, sizeof(OLKLockHolder)));
        if (h) {
            h->thread = self;
            h->next = lock->holders;
            lock->holders = h;
            lock->holderCount++;
        } else {
            OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", "OLKLockHolder");
        }
    }
    // The record stays usable after the unlock, because it is removed only by its own thread or by
    // olkLockFree.
    pthread_mutex_unlock(&lock->adminMutex);
    return h;
}

// Gives up the record's holds, frees its data block and unlinks it.
void removeHolder(OLKLock* lock, OLKLockHolder* holder)
{
    pthread_mutex_lock(&lock->adminMutex);
    // Remembered before the count is cleared. However many nested holds there are, dataMutex was
    // locked once and is unlocked once.
    bool held = holder->writeCount > 0;
    lock->writeHolds -= holder->writeCount;
    holder->writeCount = 0;
    // link points at the pointer that leads to the record, so the head of the list is unlinked
    // like the others.
    for (OLKLockHolder** link = &lock->holders; *link; link = &(*link)->next) {
        if (*link == holder) {
            *link = holder->next;
            lock->holderCount--;
            break;
        }
    }
    if (held)
        pthread_mutex_unlock(&lock->dataMutex);
    pthread_mutex_unlock(&lock->adminMutex);
    std::free(holder->data);
    std::free(holder);
}

// dataMutex is locked for a thread's first hold only; nested holds just count, since locking a
// default mutex twice in one thread may hang. Two waits and two releases take writeCount through
// 1, 2, 1, 0, with the mutex locked at the first step and unlocked at the last.
int takeLock(OLKLock* lock, const char* file, int line, bool wait)
{
    if (!lock)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Process RW lock not initiated");
    OLKLockHolder* h = findHolder(lock, true);
    if (!h)
        return olkGetError();
    h->lastFile = file;
    h->lastLine = line;
    if (h->writeCount > 0) {
        // Only this thread changes its own count, so the check needs no mutex.
        pthread_mutex_lock(&lock->adminMutex);
        h->writeCount++;
        lock->writeHolds++;
        pthread_mutex_unlock(&lock->adminMutex);
        return 0;
    }
    // adminMutex must not be held while waiting here: the owner needs it in olkLockRelease, so
    // neither thread could go on.
    int rc = wait ? pthread_mutex_lock(&lock->dataMutex) : pthread_mutex_trylock(&lock->dataMutex);
    if (rc != 0) {
        // For a try, a busy lock is an ordinary outcome: the code is returned without setting an
        // error.
        if (!wait)
            return OLK_E_WOULD_BLOCK;
        return OLK_SET_ERROR(OLK_E_LOCK, "Could not get '%s' write mutex (%s)\n", lock->name, std::strerror(rc));
    }
    pthread_mutex_lock(&lock->adminMutex);
    // Set, not incremented: whoever owns dataMutex is the only holder, so no earlier holds can be
    // left.
    lock->writeHolds = 1;
    h->writeCount = 1;
    pthread_mutex_unlock(&lock->adminMutex);
    return 0;
}

} // namespace

OLKLock* olkLockCreate(const char* name)
{
    auto* lock = static_cast<OLKLock*>(olkcalloc(sizeof(OLKLock), "OLKLock"));
    if (!lock)
        return nullptr;
    if (name) {
        std::strncpy(lock->name, name, sizeof lock->name - 1);
        lock->name[sizeof lock->name - 1] = 0;
    }
    if (pthread_mutex_init(&lock->adminMutex, nullptr) != 0) {
        std::free(lock);
        OLK_SET_ERROR(OLK_E_LOCK, "Failed to create lock mutex %d", 1);
        return nullptr;
    }
    if (pthread_mutex_init(&lock->dataMutex, nullptr) != 0) {
        pthread_mutex_destroy(&lock->adminMutex);
        std::free(lock);
        OLK_SET_ERROR(OLK_E_LOCK, "Failed to create lock mutex %d", 2);
        return nullptr;
    }
    return lock;
}

int olkLockWait(OLKLock* lock, const char* file, int line)
{
    return takeLock(lock, file, line, true);
}

int olkLockTry(OLKLock* lock, const char* file, int line)
{
    return takeLock(lock, file, line, false);
}

int olkLockRelease(OLKLock* lock)
{
    if (!lock)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Process RW lock not initiated");
    // A thread that never took the lock gets a record with a count of 0 here, and so the error
    // below.
    OLKLockHolder* h = findHolder(lock, true);
    if (!h)
        return olkGetError();
    if (h->writeCount == 0)
        return OLK_SET_ERROR(OLK_E_LOCK, "Thread %lx has no '%s' locks",
                             static_cast<unsigned long>(pthread_self()), lock->name);
    pthread_mutex_lock(&lock->adminMutex);
    // The counts drop before dataMutex is unlocked. The other way round, the next owner could set
    // writeHolds to 1 and this decrement would then take its hold away.
    h->writeCount--;
    lock->writeHolds--;
    if (h->writeCount == 0)
        pthread_mutex_unlock(&lock->dataMutex);
    pthread_mutex_unlock(&lock->adminMutex);
    return 0;
}

int olkLockThreadExit(OLKLock* lock)
{
    if (!lock)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Process RW lock not initiated");
    // Passing false avoids creating a record just to remove it. Holds the thread still has are
    // given up by removeHolder.
    OLKLockHolder* h = findHolder(lock, false);
    if (h)
        removeHolder(lock, h);
    // A thread that leaves its locks also gives back its error slot.
    olkClearError();
    return 0;
}

int olkLockFree(OLKLock* lock)
{
    if (!lock)
        return 0;
    // Any hold, even the caller's own, refuses the termination and leaves the lock intact.
    pthread_mutex_lock(&lock->adminMutex);
    int read = lock->readHolds, write = lock->writeHolds;
    pthread_mutex_unlock(&lock->adminMutex);
    if (read || write)
        return OLK_SET_ERROR(OLK_E_LOCK, "'%s' Lock termination: %d read, %d write", lock->name, read, write);
    if (OLKLockHolder* own = findHolder(lock, false))
        removeHolder(lock, own);
    // These records belong to other threads and have no holds, so only their data blocks and the
    // records themselves are freed. No other thread may use the lock from here on.
    while (lock->holders)
        removeHolder(lock, lock->holders);
    olkClearError();
    int rc = pthread_mutex_destroy(&lock->adminMutex);
    if (rc != 0)
        return OLK_SET_ERROR(OLK_E_LOCK, "Cannot destroy '%s' lock mutex %d (%s)", lock->name, 1,
                             std::strerror(rc));
    rc = pthread_mutex_destroy(&lock->dataMutex);
    if (rc != 0)
        return OLK_SET_ERROR(OLK_E_LOCK, "Cannot destroy '%s' lock mutex %d (%s)", lock->name, 2,
                             std::strerror(rc));
    std::free(lock);
    return 0;
}

void* olkLockGetThreadData(OLKLock* lock)
{
    if (!lock) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Process RW lock not initiated");
        return nullptr;
    }
    OLKLockHolder* h = findHolder(lock, true);
    // NULL without an error means that this thread has not allocated a data block yet. The lock
    // need not be held, as each thread reaches only its own record.
    return h ? h->data : nullptr;
}

void* olkLockAllocThreadData(OLKLock* lock, size_t size, const char* tag)
{
    if (!lock) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Process RW lock not initiated");
        return nullptr;
    }
    OLKLockHolder* h = findHolder(lock, true);
    if (!h)
        return nullptr;
    // The new block is obtained before the old one is freed, so a failure keeps the old data. On
    // success the old contents are not copied, and pointers to them become invalid.
    void* data = olkcalloc(size, tag);
    if (data) {
        std::free(h->data);
        h->data = data;
    }
    return data;
}

void olkLockFreeThreadData(OLKLock* lock)
{
    if (!lock) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Process RW lock not initiated");
        return;
    }
    OLKLockHolder* h = findHolder(lock, false);
    if (h) {
        // Only the data goes; the record and its holds remain. Without the NULL, removeHolder
        // would later free the same block again.
        std::free(h->data);
        h->data = nullptr;
    }
}
