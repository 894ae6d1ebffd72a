// Shared helpers of the image stream modules (not an interface of global/).
#pragma once
#include "global/image/olkimage.h"

// Room for the temporary name of an output file (a path and a suffix).
enum { OLK_IMAGE_TEMP_PATH = 4200 };

// A zero-filled stream record for the format and path (tag: the allocation
// tag). NULL with error 4, or 13 for a path of PATH_MAX bytes or more.
OLKImageStream* olkImageStreamAlloc(const char* tag, uint8_t format, const char* path);
// Creates the output under a temporary name beside the stream's path; the FILE
// goes to stream->file. NULL with the error recorded.
FILE* olkImageOpenOutput(OLKImageStream* stream);
// Closes stream->file; renames it over the target when commit is set and
// nothing failed, otherwise deletes it. 0 or the error code.
int olkImageFinishOutput(OLKImageStream* stream, int commit);

// What a reader lets its codec library allocate for what a file claims, so that
// a small hostile file cannot make it take gigabytes: one PNG chunk (text,
// profiles, unknown chunks, decompressed or not), the ancillary chunks kept,
// an image side for libpng; libjpeg's whole-image buffers (progressive and
// multi-scan files); one libtiff allocation. Files beyond them are refused
// with the reader's error for a damaged file.
enum : long long {
    OLK_PNG_CHUNK_MAX = 16LL << 20,
    OLK_PNG_CHUNK_CACHE_MAX = 1000,
    OLK_PNG_SIDE_MAX = 1000000,
    OLK_JPEG_MEMORY_MAX = 1LL << 30,
    OLK_TIFF_ALLOC_MAX = 512LL << 20,
};
// Opens a TIFF file for reading with libtiff's allocations held to
// OLK_TIFF_ALLOC_MAX; NULL when libtiff cannot open it.
struct tiff* olkTIFFOpenRead(const char* path);

// The code the TIFF error handler recorded on this thread since the last
// reset (0 when none): libtiff reports failures through the handler only.
void olkTIFFResetErrorCode();
int olkTIFFErrorCode();
