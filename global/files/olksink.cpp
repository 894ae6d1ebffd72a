// Byte sinks over files and memory buffers.
#include "global/files/olksink.h"

#include "global/files/olkbuffer.h"

#include <cerrno>
#include <charconv>
#include <cstring>

void olkSinkInit(OLKSink* sink, FILE* file, OLKBuffer* buffer)
{
    if (!sink)
        return;
    sink->file = file;
    // The file wins when both are given.
    sink->buffer = file ? nullptr : buffer;
    sink->count = 0;
    sink->error = 0;
}

int olkSinkWrite(OLKSink* sink, const void* data, size_t n)
{
    if (!sink || sink->error)
        return -1;
    if (n == 0)
        return 0;
    if (sink->file) {
        // fwrite need not set errno, so it is cleared first to keep a stale value out. EIO stands
        // in when none was set, as an error of 0 would mean success.
        errno = 0;
        if (std::fwrite(data, 1, n, sink->file) != n) {
            sink->error = errno ? errno : EIO;
            return -1;
        }
    } else if (!sink->buffer) {
        sink->error = EBADF;
        return -1;
    } else if (olkBufferAppend(sink->buffer, data, n)) {
        sink->error = ENOMEM;
        return -1;
    }
    // Reached only when all n bytes were taken; a partial write is not counted.
    sink->count += static_cast<int64_t>(n);
    return 0;
}

int olkSinkPuts(OLKSink* sink, const char* text)
{
    return olkSinkWrite(sink, text, text ? std::strlen(text) : 0);
}

int olkSinkPutInt(OLKSink* sink, int64_t value)
{
    // The longest value, -9223372036854775808, takes 20 characters. to_chars adds no terminator,
    // so the length comes from its end pointer.
    char text[24];
    auto result = std::to_chars(text, text + sizeof text, value);
    return olkSinkWrite(sink, text, static_cast<size_t>(result.ptr - text));
}
