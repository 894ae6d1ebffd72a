// File access by UTF-8 path.
#pragma once
#include "global/olktypes.h"

#include <cstdio>

// Opens with the mode ("rb", "wb", "w" ...); error 5 "<system text>: <path>" on failure.
FILE* olkFopen(const char* path, const char* mode);
// Opens read-only; -1 on failure.
int olkOpen(const char* path);
void olkFclose(FILE* file);
int olkUnlink(const char* path);
// The size in bytes; 0 for an empty file and for one that cannot be opened (error 5).
int64_t olkFileSize(const char* path);
