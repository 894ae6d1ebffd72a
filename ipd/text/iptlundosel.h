// The text selection record as the undo steps keep and hand it back.
#pragma once
#include <cstdint>

#if __has_include("iptlselect.h")
#include "iptlselect.h"
#else
struct TLine;
struct IPVis;
// Until the selection layer's header lands: its four fields.
struct TLSelection {
    TLine* line;
    IPVis* first;
    IPVis* last;
    int32_t length;
};
#endif
