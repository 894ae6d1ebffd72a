// PDF arrays, and procedures (executable arrays) of the interpreter.
#pragma once
#include "ipfobject.h"

struct IPArray {
    IPDoc* owner;
    OLKChain* arena; // arena of the record and its items; NULL: items on the heap
    uint32_t ownRef; // reference in the object table; 0 when direct
    int count; // items in use
    int capacity; // items the block holds
    int runIndex; // next item to run when the array is a procedure
    IPObj* items;
};

IPArray* ipArrayCreate(IPDoc* doc, int n);
IPArray* ipArrayCreateInArena(IPDoc* doc, int n, OLKChain* arena);
// Frees an array made without an arena (record and item block); arena arrays
// go with their arena.
void ipArrayFree(IPArray* array);
int ipArrayGetCount(const IPArray* array);
IPObj* ipArrayGet(IPArray* array, int index);
IPObj* ipObjGetArrayItem(const IPObj* value, int index);
int ipArrayGetCountOf(const IPObj* value);
int ipArrayPut(IPArray* array, int index, const IPObj* value);
int ipArrayAppend(IPArray* array, const IPObj* value);
int ipArrayInsert(IPArray* array, int index, const IPObj* value);
int ipArrayDelete(IPArray* array, int index);
void ipArrayClear(IPArray* array);
int ipArrayGrow(IPArray* array, int n);
void ipArrayDump(IPArray* array);

// Interpreter operators
int ipOpBeginArray(IPParseContext* ctx); // [
int ipOpEndArray(IPParseContext* ctx); // ]
int ipOpBeginProc(IPParseContext* ctx); // {
int ipOpEndProc(IPParseContext* ctx); // }
int ipOpArray(IPParseContext* ctx); // array
int ipOpGet(IPParseContext* ctx); // get
int ipOpPut(IPParseContext* ctx); // put
