// Pro formas: named output schemes that write a story's parts in a fixed
// order ("[Headline*][SubHead*][Byline][Text*][Photo*]" for "Story"). The
// engine keeps up to 49; their schemes are compiled into node lists by the
// output.
#pragma once
#include "global/core/olktypes.h"

struct Runway;

struct ProFormaNode {
    int entity;
    int quantifier;
    int output; // written mark
    ProFormaNode* next;
};

struct ProForma {
    int32_t id;
    char* name;
    IChar* scheme;
    ProFormaNode* nodes;
    void* extra; // owned
};

// The id of "Story", created when missing; -1 (or the code) on failure:
// 10 "Runway NULL for olkProFormaCreate", 28 "Too many proFormas",
// 4 "No memory for new proForma".
int olkProFormaCreate(Runway* engine);
// NULL with 19 "ProForma id out of range".
const char* olkProFormaGetName(Runway* engine, int id);
int olkProFormaGetScheme(Runway* engine, int id, const IChar** scheme);
int olkProFormaSetScheme(Runway* engine, int id, const IChar* scheme);
// Pushes a node (an olkmalloc block, owned by the pro forma from then on) at
// the front of the list; 19 "Invalid ProForma id".
int olkProFormaAddNode(Runway* engine, int id, ProFormaNode* node);
ProFormaNode* olkProFormaGetNodes(Runway* engine, int id);
void olkProFormaFree(ProForma* proForma);
// Creates "Story" when missing and compiles every scheme into its nodes. 0 or
// the code ("Scheme failed in '%s'; %s\n").
int runwayInitProFormas(Runway* engine);
