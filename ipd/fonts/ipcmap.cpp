// CMaps: the byte length of a code from the code-space ranges.
#include "ipcmap.h"

#include "ipstring.h"

int ipCMapGetCodeLength(const IPCMap* cmap, int firstByte)
{
    // A usecmap chain is a handful of CMaps deep; the bound keeps a looped
    // chain from running forever.
    int hops = 0;
    for (const IPCMap* c = cmap; c && hops < 64; c = c->parent, hops++) {
        int n = c->rangeCount < IP_CMAP_MAX_RANGES ? c->rangeCount : IP_CMAP_MAX_RANGES;
        for (int i = 0; i < n; i++) {
            uint32_t low = c->codeSpace[i][0];
            uint32_t high = c->codeSpace[i][1];
            if (low <= static_cast<uint32_t>(firstByte) && static_cast<uint32_t>(firstByte) <= high)
                return high < 256 ? 1 : 2;
        }
    }
    return 2;
}

int ipCharStringFromCodes(CharString* destination, const IPString* s, const IPCMap* cmap)
{
    return ipCharStringSplitCodes(
        destination, s,
        [](const void* user, int firstByte) {
            return ipCMapGetCodeLength(static_cast<const IPCMap*>(user), firstByte);
        },
        cmap);
}
