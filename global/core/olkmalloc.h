// The tagged allocator. Every heap block of the libraries comes from here; the
// tag names its purpose and becomes the message when memory runs out.
#pragma once
#include "global/core/olktypes.h"

// size bytes, not zero-filled; error 4 with the tag as message on failure.
// A size of 0 gives NULL without an error. Release with free().
void* olkmalloc(size_t size, const char* tag);
// As olkmalloc, zero-filled (records are zeroed after allocation).
void* olkcalloc(size_t size, const char* tag);
