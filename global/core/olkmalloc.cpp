// The tagged allocator.
#include "global/core/olkmalloc.h"

#include "global/core/diag.h"

#include <cstdlib>

void* olkmalloc(size_t size, const char* tag)
{
    if (size == 0)
        return nullptr;
    void* p = std::malloc(size);
    if (!p)
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", tag ? tag : "");
    return p;
}

void* olkcalloc(size_t size, const char* tag)
{
    if (size == 0)
        return nullptr;
    void* p = std::calloc(1, size);
    if (!p)
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", tag ? tag : "");
    return p;
}
