// The PDF library's per-thread state: every thread that calls the library runs
// ipdInit first (counted: nested calls only raise a level) and ipdTerm after.
#pragma once
#include "ipfobject.h"

struct OLKTree;

#define IP_KEYWORD_MAX 184

// One entry of the keyword table: an operator's spelling and its handler.
struct IPKeyword {
    const char* name;
    IPOperator handler;
};

// The calling thread's library record, never shared between threads.
struct IPGlobal {
    IPKeyword keywords[IP_KEYWORD_MAX];
    int keywordCount;
    OLKTree* nameTree; // the thread's name atoms
    OLKChain* arena; // scratch memory outside any document; holds the atoms
};

int ipdInit();
void ipdTerm();
// The calling thread's record; NULL when the thread has not run ipdInit.
IPGlobal* ipGetGlobal();
// Appends a keyword to the thread's table (entries beyond its size are ignored).
void ipKeywordRegister(const char* name, IPOperator handler);
// The thread's keyword table and its count.
IPKeyword* ipGetKeywordTable(int* count);
// One-line text of a value for diagnostics, written into the buffer (cut to
// size - 1 characters); NULL gives "[NULL]". Returns the buffer.
char* ipObjToStr(const IPObj* value, char* buffer, size_t size);
