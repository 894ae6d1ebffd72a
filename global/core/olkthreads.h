// Named reentrant locks with a record per thread that has used them. A lock also
// carries one data block per thread: OLKLocal (lock "global") and the PDF
// library's per-thread record (lock "ipglobal") are found that way.
#pragma once
#include "global/core/olktypes.h"

#include <pthread.h>

struct OLKLockHolder {
    pthread_t thread;
    int writeCount; // this thread's holds (reentrant depth)
    int readCount;  // always 0: there is no shared acquisition
    const char* lastFile;
    int lastLine;
    void* data; // the thread's data block on this lock
    OLKLockHolder* next;
};

struct OLKLock {
    char name[100];
    int holderCount;
    int writeHolds;
    int readHolds;
    OLKLockHolder* holders; // newest first; changed and searched under adminMutex
    pthread_mutex_t adminMutex;
    pthread_mutex_t dataMutex;
};

OLKLock* olkLockCreate(const char* name);
int olkLockWait(OLKLock* lock, const char* file, int line);
int olkLockTry(OLKLock* lock, const char* file, int line);
int olkLockRelease(OLKLock* lock);
int olkLockThreadExit(OLKLock* lock);
int olkLockFree(OLKLock* lock);
void* olkLockGetThreadData(OLKLock* lock);
void* olkLockAllocThreadData(OLKLock* lock, size_t size, const char* tag);
void olkLockFreeThreadData(OLKLock* lock);

#define OLK_LOCK_WAIT(lock) olkLockWait((lock), __FILE__, __LINE__)
#define OLK_LOCK_TRY(lock) olkLockTry((lock), __FILE__, __LINE__)
