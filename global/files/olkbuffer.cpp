// Growable byte buffers.
#include "global/files/olkbuffer.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"

#include <cstdlib>
#include <cstring>

namespace {

// Grows until at least `room` bytes are free. Each growth doubles the larger
// of the capacity and 400 bytes, so the first block is 800 bytes.
int ensureFree(OLKBuffer* b, size_t room)
{
    // The first test guards the subtraction: with unsigned sizes, a length above the capacity
    // would wrap round to a huge free count.
    if (b->capacity >= b->length && b->capacity - b->length >= room)
        return 0;
    size_t capacity = b->capacity;
    // A new buffer asked for 900 bytes goes from 0 to 800 and, as that is still too little, to
    // 1600.
    while (capacity < b->length || capacity - b->length < room) {
        size_t base = capacity > 400 ? capacity : 400;
        // Tested before doubling, since a wrapped product would give a capacity smaller than the
        // data.
        if (base > SIZE_MAX / 2) {
            OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", "OLKBuff memory");
            return OLK_E_OUT_OF_MEMORY;
        }
        capacity = base * 2;
    }
    // The old block is released only once the new one exists, so a failure leaves data, length and
    // capacity as they were. After a growth, addresses taken earlier from the buffer are no longer
    // valid.
    auto* data = static_cast<unsigned char*>(olkmalloc(capacity, "OLKBuff memory"));
    if (!data)
        return OLK_E_OUT_OF_MEMORY;
    if (b->data) {
        std::memcpy(data, b->data, b->length);
        std::free(b->data);
    }
    b->data = data;
    b->capacity = capacity;
    return 0;
}

int appendText(OLKBuffer* b, const void* bytes, size_t n)
{
    if (!b)
        return 0;
    // Without this, n + 2 could wrap to a tiny request and the copy would overrun the block.
    if (n > SIZE_MAX - 2) {
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "%s", "OLKBuff memory");
        return OLK_E_OUT_OF_MEMORY;
    }
    // Room is asked for the two closing zeros as well, but they stay outside the length, so the
    // next append overwrites them. The source must not lie in this buffer, because a growth frees
    // the old block before the copy.
    if (int rc = ensureFree(b, n + 2))
        return rc;
    if (n)
        std::memcpy(b->data + b->length, bytes, n);
    b->length += n;
    b->data[b->length] = 0;
    b->data[b->length + 1] = 0;
    return 0;
}

} // namespace

OLKBuffer* olkBufferCreate()
{
    return static_cast<OLKBuffer*>(olkcalloc(sizeof(OLKBuffer), "OLKBuffer"));
}

void olkBufferReset(OLKBuffer* buffer)
{
    // The block is kept for reuse and its bytes are not cleared, so only the length tells that the
    // buffer is empty.
    if (buffer)
        buffer->length = 0;
}

int olkBufferAppend(OLKBuffer* buffer, const void* data, size_t n)
{
    return appendText(buffer, data, data ? n : 0);
}

int olkBufferAppendStr(OLKBuffer* buffer, const char* s)
{
    return appendText(buffer, s, s ? std::strlen(s) : 0);
}

int olkBufferAppendIstr(OLKBuffer* buffer, const IChar* s)
{
    return appendText(buffer, s, istrlen(s) * sizeof(IChar));
}

int olkBufferAppendByte(OLKBuffer* buffer, unsigned char byte)
{
    if (!buffer)
        return 0;
    // No room is asked for zeros and none are written; contents built this way are terminated only
    // by a later text append, which may be an empty one.
    if (int rc = ensureFree(buffer, 1))
        return rc;
    buffer->data[buffer->length++] = byte;
    return 0;
}

int olkBufferAppendUnit(OLKBuffer* buffer, IChar unit)
{
    if (!buffer)
        return 0;
    if (int rc = ensureFree(buffer, sizeof unit))
        return rc;
    // Copied bytewise because single-byte appends can leave an odd length, where a direct store of
    // a unit would be misaligned.
    std::memcpy(buffer->data + buffer->length, &unit, sizeof unit);
    buffer->length += sizeof unit;
    return 0;
}

int olkBufferAppendPtr(OLKBuffer* buffer, const void* pointer)
{
    if (!buffer)
        return 0;
    size_t oldLength = buffer->length;
    // With 8-byte pointers a length of 13 becomes 8: the pointer replaces bytes 8 to 12 and the
    // length ends at 16.
    buffer->length -= buffer->length % sizeof(void*);
    if (ensureFree(buffer, sizeof(void*))) {
        buffer->length = oldLength;
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "OLKBuffer expand");
        return OLK_E_OUT_OF_MEMORY;
    }
    std::memcpy(buffer->data + buffer->length, &pointer, sizeof(void*));
    buffer->length += sizeof(void*);
    return 0;
}

void* olkBufferReserve(OLKBuffer* buffer, size_t n)
{
    // SIZE_MAX is refused because n + 1 would wrap to 0 and seem to fit. The length grows at once,
    // so the caller has to fill all n bytes, and do so before another append can move the block.
    if (!buffer || n == SIZE_MAX || ensureFree(buffer, n + 1))
        return nullptr;
    unsigned char* at = buffer->data + buffer->length;
    buffer->length += n;
    return at;
}

void* olkBufferGetData(const OLKBuffer* buffer)
{
    return buffer ? buffer->data : nullptr;
}

size_t olkBufferGetLength(const OLKBuffer* buffer)
{
    return buffer ? buffer->length : 0;
}

char* olkBufferDupStr(const OLKBuffer* buffer, size_t* length)
{
    size_t n = buffer && buffer->data ? buffer->length : 0;
    auto* copy = static_cast<char*>(olkmalloc(n + 2, "olkBufferDupStr"));
    if (!copy)
        return nullptr;
    if (n)
        std::memcpy(copy, buffer->data, n);
    copy[n] = 0;
    copy[n + 1] = 0;
    if (length)
        *length = n;
    return copy;
}

void* olkBufferDup(const OLKBuffer* buffer)
{
    size_t n = buffer && buffer->data ? buffer->length : 0;
    // One byte at least, so an empty buffer gives a valid block rather than NULL.
    void* copy = olkmalloc(n ? n : 1, "olkBufferDup");
    if (copy && n)
        std::memcpy(copy, buffer->data, n);
    return copy;
}

void olkBufferFree(OLKBuffer* buffer)
{
    if (!buffer)
        return;
    std::free(buffer->data);
    std::free(buffer);
}
