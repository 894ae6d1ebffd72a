// ZIP archive writer: members added one by one from files on disk, stored
// or raw-deflated (zlib), each described by a local header, then the central
// directory and the end record, all little-endian. No ZIP64: a member or an
// archive offset past 4 GiB is refused.
#pragma once
#include "global/core/olktypes.h"

struct ZipHandle;

// Result codes (also kept as the process-wide last result).
enum : int {
    ZIP_OK = 0,
    ZIP_E_OPEN = 0x200, // a file cannot be opened or created
    ZIP_E_WRITE = 0x400, // writing a header failed, or data could not be compressed or copied
    ZIP_E_ARGUMENT = 0x10000, // NULL handle, empty member name, NULL source path, unknown method
    ZIP_E_EARLIER = 0x40000, // an earlier write or seek of this archive failed
    ZIP_E_CLOSED = 0x50000, // the archive is already closed
    ZIP_E_SHORT_COPY = 0x60000, // a stored member's copy was short
    ZIP_E_KIND = 0x80000, // the handle is not a ZIP writer
    ZIP_E_NO_FILE = 0x1000000, // there is no output file
    ZIP_E_SEEK = 0x2000000, // a seek failed or the output cannot seek
    ZIP_E_CHANGED = 0x4000000, // a member's method or size changed while written
    ZIP_E_DEFLATE = 0x5000000, // the deflate compressor failed
};

// Member methods: stored as it is, or deflated at level 8.
enum : int { ZIP_STORE = 0, ZIP_DEFLATE = 8 };

// Creates the archive file ("wb"); NULL with the last result 0x200.
ZipHandle* zipCreate(const char* path);
// Adds the file at sourcePath as member name ('\\' in it written as '/';
// names ending in an archive extension such as ".zip" or ".gz" are always
// stored). 0 or a result code; a failed member leaves the archive usable
// unless the output itself failed.
int zipAdd(ZipHandle* handle, const char* name, const char* sourcePath, int method);
// Writes the central directory and the end record, closes the file and frees
// the handle (also after a failure). 0 or a result code.
int zipClose(ZipHandle* handle);
// The result of the latest zip operation of the process.
int zipLastResult();
