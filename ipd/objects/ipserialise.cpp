// Writing PDF syntax: names.
#include "ipserialise.h"

#include <cstring>

// Builds a PDF name token in the caller's buffer, escaping bytes outside 0x21 to 0x7E and the
// listed delimiters: "A B" becomes /A#20B. Output that does not fit is dropped, and the result is
// zero-terminated.
char* szFormatName(const char* name, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return buffer;
    static const char kHex[] = "0123456789abcdef";
    size_t used = 0;
    auto put = [&](char c) {
        if (used + 1 < size)
            buffer[used++] = c;
    };
    put('/');
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p; p++) {
        unsigned char c = *p;
        if (c < 0x21 || c > 0x7E || std::strchr("#%()/<>[]{}", c)) {
            // An escape needs three bytes plus the final zero, so none is written in part.
            if (used + 3 >= size)
                break;
            put('#');
            put(kHex[c >> 4]);
            put(kHex[c & 15]);
        } else {
            put(static_cast<char>(c));
        }
    }
    buffer[used] = 0;
    return buffer;
}
