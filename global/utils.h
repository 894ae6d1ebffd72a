// General utilities: C strings, paths, numbers, dates, sorting.
#pragma once
#include "global/olktypes.h"

// Shell sort with the gap sequence gap = (5 * gap - 1) / 11 while gap > 4, then 1.
// Not stable. Elements larger than 128 bytes need a heap temporary; when that
// cannot be had, the array is left unsorted.
void shell_sort(void* array, size_t count, size_t elementSize,
                int (*compare)(const void*, const void*));
void shell_sort_r(void* array, size_t count, size_t elementSize,
                  int (*compare)(const void*, const void*, void*), void* userData);
