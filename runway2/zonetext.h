// A zone's text as the current output style writes it: the zone's words
// written through the style into a memory nozzle (the title of a synthetic
// bookmark).
#pragma once
#include "global/core/olktypes.h"

struct Runway;
struct OLKStyle;
struct OLKZone;
struct WordIterator;

IChar* ipTLZoneTextViaNozzle(OLKZone* zone, OLKStyle* style, int* length);
int ipTLWriteZoneWords(Runway* engine, OLKStyle* style, WordIterator* words);
