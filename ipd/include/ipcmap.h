// CMaps of the font layer: code-space ranges split shown strings into codes.
#pragma once
#include "global/core/olktypes.h"

#define IP_CMAP_MAX_RANGES 512

struct IPCMap {
    uint32_t codeSpace[IP_CMAP_MAX_RANGES][2]; // {low, high}, big-endian numbers of the range strings
    int rangeCount;
    IPCMap* parent; // named by usecmap
};

// 1 when the byte starts a one-byte code of a code-space range of the CMap
// chain (the first range holding it decides), 2 otherwise.
int ipCMapGetCodeLength(const IPCMap* cmap, int firstByte);
