// Macros naming the document's information: [AUTHOR], [TITLE], [CREATED
// "%d %B %Y"] … and [KEY name] for any entry, for the document being output.
//
// The macros write 16-bit text at *position and never reach end: the text and
// its terminator must lie before it, else they answer 1 (the expansion is
// repeated with a larger buffer) and leave the position where it was. Absent
// information is no error: the macro writes nothing.
#pragma once
#include "global/core/olktypes.h"

struct Runway;
struct IPDoc;

// The owner data of the information macros: which row the last name test
// matched (-1 when none), and the engine whose current document they read.
// Allocated with olkcalloc ("Doc info"); the macro engine frees it.
struct DocInfoMacro {
    int32_t index;
    Runway* engine;
};

// The rows in order: AUTHOR, CREATED, CREATOR, PRODUCER, TITLE, SUBJECT,
// KEYWORDS, MODIFIED.
enum { OLK_DOC_INFO_ROWS = 8 };
struct DocInfoRow {
    const char* macro;
    const char* key; // of the Info dictionary
    int isDate;
};
const DocInfoRow* olkDocInfoRows();

// Registers both macro families on the engine's macro engine: the eight rows
// (owner data a DocInfoMacro the macro engine owns) and KEY (owner data the
// engine itself, not owned). A target that cannot be made or added is left out.
void runwayRegisterDocInfoMacros(Runway* engine);
DocInfoMacro* olkDocInfoMacroCreate(Runway* engine);

// The macro operations (SrepMatcher, SrepGenerator, SrepExpander); data is the
// DocInfoMacro, or the Runway engine for KEY.
// 1 when the name is one of the eight macro names exactly (case matters).
int olkDocInfoMacroMatch(const IChar* name, void* data);
// Dates in "%c". 25 with the macro's name as message without a current
// document; 1 "Get Info buffer to small" when the text does not fit.
int olkDocInfoMacroExpand(IChar** position, IChar* end, void* data);
// The first argument is the strftime format of the date rows; the others, and
// every argument of the other rows, are ignored.
int olkDocInfoMacroExpandArgs(IChar** position, IChar* end, int argc, IChar** argv, void* data);
int olkKeyMacroMatch(const IChar* name, void* data);
// [KEY name]: the string value of the entry. 25 "KEY macro out of Scope, no
// Active document", 10 "Missing key name for KEY macro", 1 "KEY buffer too
// small", 24 for a name that cannot be converted to 8-bit text.
int olkKeyMacroExpandArgs(IChar** position, IChar* end, int argc, IChar** argv, void* data);

// The raw bytes of an information entry, terminated, at most size - 1 of them:
// their count, 0 (empty) without an information dictionary, -1 when absent or
// not a string. A document without Info is left without one.
int olkDocGetInfoBytes(IPDoc* doc, const char* key, char* buffer, int size);
