// Byte sinks: bytes written to a file or appended to a memory buffer, with
// the count of bytes taken and the first failure kept. A writer that needs
// to know where it stands in its output (the offsets of a PDF's objects) or
// whether all of it got out (a file is put in place only then) writes
// through one.
#pragma once
#include "global/core/olktypes.h"

#include <cstdio>

struct OLKBuffer;

struct OLKSink {
    FILE* file; // the bytes go here, or
    OLKBuffer* buffer; // are appended here when there is no file
    int64_t count; // bytes taken so far
    int error; // errno of the first failed write (ENOMEM for memory); 0 while all went well
};

// A sink over a file or, with a NULL file, a buffer. A sink over neither
// fails its first write with EBADF.
void olkSinkInit(OLKSink* sink, FILE* file, OLKBuffer* buffer);
// Writes n bytes. After a failure nothing more is written or counted. 0, or
// -1 with the failure kept in the sink; the sink records no error of its own,
// the writer reports the failure in its words.
int olkSinkWrite(OLKSink* sink, const void* data, size_t n);
int olkSinkPuts(OLKSink* sink, const char* text);
// A decimal integer in the C locale.
int olkSinkPutInt(OLKSink* sink, int64_t value);
