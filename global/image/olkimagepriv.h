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

// The code the TIFF error handler recorded on this thread since the last
// reset (0 when none): libtiff reports failures through the handler only.
void olkTIFFResetErrorCode();
int olkTIFFErrorCode();
