// Private to the macro engine: the date macros it installs itself, and the one
// way the engine turns a 16-bit text into C text.
#pragma once
#include "global/core/olktypes.h"

#include <cstddef>

struct SrepTarget;

// The TODAY, TOMORROW and YESTERDAY target with its day-offset record; NULL
// with error 4 when memory runs out.
SrepTarget* srepCreateDateTarget();

// Copies s as C text into size bytes (terminator included), cut when longer.
// Leaves the thread's error slot as it was: a cut name is no failure.
void srepCopyCText(char* buffer, size_t size, const IChar* s);
