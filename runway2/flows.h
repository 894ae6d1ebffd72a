// Flow links between galleys: whether one galley may follow another in a
// flow, and circles of links.
#pragma once
#include "global/core/olktypes.h"

struct GalleyItem;

// 1 when the lower galley may follow the upper one in a flow.
int galleyContinues(GalleyItem* upper, GalleyItem* lower, int strict);
// 1 when following next or previous links from the galley comes back to it.
int hasCircularLink(GalleyItem* galley);
