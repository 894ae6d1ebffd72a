// The text layer of output: every byte a conversion writes passes through
// here. Markup strings are expanded through the macro engine (retried with a
// doubled buffer when they do not fit), section markups are written or
// suppressed by the style's output switch, page text is converted through the
// user's input map and the word map, and the result goes through the style's
// output map into the top nozzle of the engine's nozzle stack.
//
// Errors go to the thread's error slot; functions return 0 or the code.
#pragma once
#include "global/core/olktypes.h"

#include <functional>

struct OLKDoc;
struct OLKStyle;
struct OutputMap;
struct WordRecord;
struct OLKPage;
struct Runway;

enum {
    OUTPUT_EXPAND_LIMIT = 0x7FFFFF, // units: the largest expansion buffer
    OUTPUT_WORD_MAP_UNITS = 500,
};

// A new string (free()) with every macro of text expanded through map (may be
// null); *length the units written. NULL on failure; a null text clears the
// error and gives NULL. A retry after a too-small buffer first puts back what
// the expansion changed: the written marks of the display list and of the
// current pro forma's nodes, the pages' output rectangles, the current
// style's walk state and the highlight count, as they were when it began.
IChar* olkOutputText(OLKDoc* doc, OutputMap* map, const IChar* text, int* length);
// Expands text with the style as the engine's current style (output mode 0)
// and emits it unmapped. 12 "No output map set in style".
int olkOutputString(OLKDoc* doc, OLKStyle* style, const IChar* text);
int olkOutputCString(OLKDoc* doc, OLKStyle* style, const char* text);
// Emits text through the output map without expansion.
int olkOutputRaw(OLKDoc* doc, OutputMap* map, const IChar* text);
// Writes text to the engine's nozzle stack: through the map (mapped 1) or as
// it is (0). 21 "Nozzle stack" when the stack is empty.
int olkEmit(const IChar* text, OutputMap* map, OLKDoc* doc, int mapped);
// The start (start 1) or end markup of a section kind (SectionKind).
int olkOutputSection(OLKDoc* doc, OLKStyle* style, int kind, int start);
// The start or end markup of an entity; 255 writes nothing.
int olkOutputEntityMarkup(OLKDoc* doc, OLKStyle* style, int entity, int start);
// Writes text, replacing the words the engine's "WordMap" lists.
int outputViaWordMap(OLKDoc* doc, OLKStyle* style, const IChar* text, int rawMapWords);
// A piece of a word (the text run `run` of the word, its units text) converted
// through the thread's user character map: a new string (free()), or NULL
// when the piece gives no text (the error recorded when there is one).
IChar* convertPieceThroughInputMap(OLKPage* page, OLKStyle* style, const WordRecord* word, struct IPVis* run,
    const IChar* text, int lastPiece);
// What `write` outputs (it returns 0 or the code), collected in a memory
// nozzle pushed on the engine's stack for the call and popped after it: a new
// string (free()) and *length its units, or NULL with the error. `what` names
// the operation in the messages.
IChar* olkOutputCapture(Runway* engine, const char* what, const std::function<int()>& write, int* length);
