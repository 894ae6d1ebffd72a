// The tagged allocator. Every heap block of the libraries comes from here; the
// tag names its purpose and becomes the message when memory runs out.
#pragma once
#include "global/core/olktypes.h"

// size bytes, not zero-filled; error 4 with the tag as message on failure.
// A size of 0 gives NULL without an error. Release with free().
void* olkmalloc(size_t size, const char* tag);
// As olkmalloc, zero-filled (records are zeroed after allocation).
void* olkcalloc(size_t size, const char* tag);
// count elements of size bytes each, zero-filled. A block the product cannot
// describe (the multiplication overflows, or it passes PTRDIFF_MAX bytes, the
// most one object may span) is refused as memory that runs out: error 4 with
// the tag as message, NULL. A count or size of 0 gives NULL without an error.
void* olkcallocArray(size_t count, size_t size, const char* tag);
