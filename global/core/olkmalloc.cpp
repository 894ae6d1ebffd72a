// The tagged allocator.
#include "global/core/olkmalloc.h"

#include "global/core/diag.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Wraps malloc and calloc so that a failed allocation sets the out-of-memory error with the
// caller's tag, while a zero size gives NULL without an error.
void* outOfMemory(const char* tag)
{
    OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", tag ? tag : "");
    return nullptr;
}

} // namespace

void* olkmalloc(size_t size, const char* tag)
{
    if (size == 0)
        return nullptr;
    void* p = std::malloc(size);
    return p ? p : outOfMemory(tag);
}

void* olkcalloc(size_t size, const char* tag)
{
    if (size == 0)
        return nullptr;
    void* p = std::calloc(1, size);
    return p ? p : outOfMemory(tag);
}

void* olkcallocArray(size_t count, size_t size, const char* tag)
{
    if (count == 0 || size == 0)
        return nullptr;
    // Dividing avoids the overflow that count * size could have; size is known to be non-zero
    // here.
    if (count > static_cast<size_t>(PTRDIFF_MAX) / size)
        return outOfMemory(tag);
    void* p = std::calloc(count, size);
    return p ? p : outOfMemory(tag);
}
