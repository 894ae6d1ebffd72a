// The macro engine: a template's bracketed calls ("[NAME arg ...]") expanded by
// the macros registered on the engine, plain text copied. The engine knows no
// documents: each macro (a target) answers to names through its matcher and
// writes its text in place through its generator (no arguments) or expander.
//
// Status codes of macro operations: 0, 1 when the text does not fit (the
// caller retries with a buffer twice as large), or an error code recorded in
// the thread's error slot.
#pragma once
#include "global/core/olktypes.h"

struct OutputMap;

typedef int (*SrepMatcher)(const IChar* name, void* data);
// Writes at *position, never at or past limit, and advances *position.
typedef int (*SrepGenerator)(IChar** position, IChar* limit, void* data);
typedef int (*SrepExpander)(IChar** position, IChar* limit, int argc, IChar** argv, void* data);
typedef void (*SrepRelease)(void* data);

enum {
    SREP_MAX_TARGETS = 150, // at most 149 registered
    SREP_CALL_UNITS = 512, // a call closes within 511 units of its '['
    SREP_NAME_UNITS = 100,
    SREP_ARGUMENT_UNITS = 512, // shared by all arguments of one call
    SREP_MAX_ENTRIES = 10, // the name and nine arguments
};

struct SrepTarget {
    SrepMatcher matcher;
    SrepGenerator generator; // may be null
    SrepExpander expander; // may be null
    SrepRelease release; // null unless set by the owner
    void* data;
    int mapOutput; // 1 at creation: output passes through the current output map
    int ownsData; // 1 at creation: freed with the engine when no release is set
    char name[SREP_NAME_UNITS]; // the name of the current call, for messages
};

struct SrepHotEntry {
    SrepTarget* target;
    IChar name[SREP_NAME_UNITS + 1];
    SrepHotEntry* next;
};

struct Srep {
    char open; // '['
    char close; // ']'
    SrepTarget* targets[SREP_MAX_TARGETS];
    int targetCount;
    int argumentDepth; // argument expansions in progress
    int scanOnly; // check templates without writing or calling macros
    OutputMap* outputMap; // of the latest srepExpand
    SrepHotEntry* hot; // most recently used first
};

// A new engine with the date macros (TODAY, TOMORROW, YESTERDAY) as target 0;
// NULL with 4 "No memory for search & replace module".
Srep* srepCreate();
void srepFree(Srep* engine);
// A new target (flags mapOutput and ownsData 1), or NULL.
SrepTarget* srepCreateTarget(SrepMatcher matcher, SrepGenerator generator, SrepExpander expander, void* data);
// 0, or 4 "Too many macros defined" (the target is not registered; the caller
// still owns it).
int srepAddTarget(Srep* engine, SrepTarget* target);
// Expands text into output. *length holds the capacity in units (terminator
// included) and receives the units written (terminator excluded) on success.
// map may be NULL. 0, 1 when the output does not fit (length untouched), or
// the error code: 2 missing ']', 4, 7 too many arguments, 8 missing quote,
// 9 unknown macro, 10 missing parameters, 12 name too long.
int srepExpand(Srep* engine, IChar* output, int* length, const IChar* text, OutputMap* map);
