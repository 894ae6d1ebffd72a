// Tab stops: the dictionaries of a paragraph's "Tabs" array, and the
// document's default set searched when a paragraph has none.
#pragma once

#include <cstdint>

struct IPDict;
struct IPDoc;
struct IPArray;
struct IPName;
struct TLine;

// One stop. Each answers the default (or does nothing) for a null stop.
// A kind is one letter: 'L' Left, 'R' Right, 'C' Center, 'D' Decimal,
// 'S' Special; any other kind reads and writes as Left.
int ipTLTabGetType(IPDict* stop);
int ipTLTabSetType(IPDict* stop, int kind);
float ipTLTabGetPos(IPDict* stop);
int ipTLTabSetPos(IPDict* stop, float pos);
uint16_t ipTLTabGetLeader(IPDict* stop);
int ipTLTabSetLeader(IPDict* stop, uint16_t leader);
int ipTLTabGetTrailers(IPDict* stop);
int ipTLTabSetTrailers(IPDict* stop, int trailers);
int ipTLTabGetInheritsFID(IPDict* stop);
int ipTLTabSetInheritsFID(IPDict* stop, int inherits);
IPName* ipTLTabGetName(IPDict* stop);

// A paragraph's attribute dictionary.
IPArray* ipTLTabsGet(IPDict* para);
// The first stop within 0.01 (or the tolerance) of pos; never a stop asked
// for at exactly 0.
IPDict* ipTLTabFindAt(IPDict* para, float pos);
IPDict* ipTLTabFindNear(IPDict* para, float pos, float tolerance);
// The nearest stop beyond x + 0.05 (earlier entries win ties); the document's
// default set when the paragraph has no "Tabs" at all.
IPDict* ipTLTabNext(IPDict* para, float x);
IPDict* ipTLTabFindBullet(IPDict* para);
// The stop at pos with its kind set, appended when there is none; null on failure.
IPDict* ipTLTabAdd(IPDict* para, int kind, float pos);
IPDict* ipTLTabAddBullet(IPDict* para, float pos);
// Removes that very stop.
int ipTLTabRemove(IPDict* para, IPDict* stop);
// Moves every stop of the line's paragraph but the bullet's by dx.
int ipTLTabsShift(TLine* line, float dx);

// The document's default set: 50 Left stops an inch apart.
int ipDocCreateDefaultTabs(IPDoc* doc);
