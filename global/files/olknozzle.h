// Output nozzles: text sinks that write either to a file (file nozzle) or
// into memory (memory nozzle); the writer does not need to know which.
#pragma once
#include "global/core/olktypes.h"
#include "global/files/olksink.h"

#include <cstdio>

struct OLKBuffer;
struct OLKNozzle;

typedef int (*OLKNozzleWriteText)(OLKNozzle* nozzle, const IChar* text);
typedef int (*OLKNozzleWriteUnit)(OLKNozzle* nozzle, IChar unit);
typedef void (*OLKNozzleClose)(OLKNozzle* nozzle);

enum { OLK_NOZZLE_FILE = 0, OLK_NOZZLE_MEMORY = 1 };

struct OLKNozzle {
    int kind; // OLK_NOZZLE_FILE or OLK_NOZZLE_MEMORY
    int open; // 1 after creation
    int reserved;
    int64_t count; // bytes written (file) or code units (memory)
    OLKNozzleWriteText writeText; // the amount written, -1 on failure
    OLKNozzleWriteUnit writeUnit; // 1, -1 on failure
    OLKNozzleClose close; // flushes, closes and frees
};

struct OLKFileNozzle {
    OLKNozzle header;
    char path[4096]; // empty for standard output
    char tempPath[4112]; // the file written until the close puts it in place
    uint32_t type; // four-character code of the output type, for information only
    OLKSink sink; // the file (or standard output); after a failed write the close keeps the old file
};

struct OLKMemNozzle {
    OLKNozzle header;
    OLKBuffer* buffer;
    OLKSink sink; // over the buffer: the units in the machine's byte order
};

int olkNozzleWrite(OLKNozzle* nozzle, const IChar* text);
// Writes a C string (a byte per unit).
int olkNozzleWriteC(OLKNozzle* nozzle, const char* text);
// Flushes, closes and frees; NULL ignored.
void olkNozzleClose(OLKNozzle* nozzle);

// Writes to the path, or to standard output for NULL. The text goes through
// istrWrite, so the thread's escape, UTF-8 and encoding settings apply. The
// output is written beside the path and replaces it at the close, unless a
// write failed (the file is then left as it was). NULL and error 5 when the
// file cannot be made.
OLKNozzle* olkFileNozzleCreate(const char* path);
void olkFileNozzleSetType(OLKNozzle* nozzle, uint32_t type);

OLKNozzle* olkMemNozzleCreate();
// Copy of the collected text (the caller frees it) and its length in units;
// NULL and error 23 for a nozzle that is not a memory nozzle.
IChar* olkMemNozzleGetText(OLKNozzle* nozzle, size_t* count);
