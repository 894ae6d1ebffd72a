// Growable byte buffers. The text appends keep two zero bytes after the data,
// so the contents read as a zero-terminated 8-bit string and as an istr.
#pragma once
#include "global/core/olktypes.h"

struct OLKBuffer {
    unsigned char* data; // none until the first growth
    size_t length; // bytes in use
    size_t capacity; // bytes allocated
};

// The appends return 0, or 4 when memory runs out (the buffer is then unchanged).
OLKBuffer* olkBufferCreate();
void olkBufferReset(OLKBuffer* buffer);
int olkBufferAppend(OLKBuffer* buffer, const void* data, size_t n);
int olkBufferAppendStr(OLKBuffer* buffer, const char* s);
int olkBufferAppendIstr(OLKBuffer* buffer, const IChar* s);
int olkBufferAppendByte(OLKBuffer* buffer, unsigned char byte);
// One unit in the machine's byte order; no terminator.
int olkBufferAppendUnit(OLKBuffer* buffer, IChar unit);
// Stores the pointer at the length rounded down to a multiple of sizeof(void*)
// and adds sizeof(void*) to that, so a buffer of pointers reads as a void* array.
int olkBufferAppendPtr(OLKBuffer* buffer, const void* pointer);
// Adds n uninitialised bytes (with room for one more) and returns their
// address; NULL for a NULL buffer or when memory runs out.
void* olkBufferReserve(OLKBuffer* buffer, size_t n);
void* olkBufferGetData(const OLKBuffer* buffer);
size_t olkBufferGetLength(const OLKBuffer* buffer);
// Copy of the data followed by two zero bytes; its length stored when asked.
char* olkBufferDupStr(const OLKBuffer* buffer, size_t* length);
// Copy of the data without terminator.
void* olkBufferDup(const OLKBuffer* buffer);
void olkBufferFree(OLKBuffer* buffer);
