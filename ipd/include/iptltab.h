// Tab stops: the dictionaries of a paragraph's "Tabs" array, and the
// document's default set searched when a paragraph has none.
#pragma once

#include <cstdint>

struct IPDict;
struct IPDoc;
struct IPArray;
struct IPName;
struct IPPage;
struct IPSelect;
struct IPUndoInfo;
struct IPUndoRecord;
struct IPVisText;
struct TLine;
struct TLSelection;
struct TLUndoStep;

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

// ---------------------------------------------------------------------------
// Over every paragraph a text selection touches (the first error stops the walk).

// Adds the stop in each paragraph (first line marked changed): the stop at pos
// of the first paragraph, or null.
IPDict* ipTLSelectAddTab(TLSelection* sel, int kind, float pos);
// Each paragraph's stop at the position of the given stop: removed, moved
// (with an undo step recording where it was), its kind or its leader set.
int ipTLSelectRemoveTab(TLSelection* sel, IPDict* stop);
int ipTLSelectMoveTab(TLSelection* sel, IPDict* stop, float newPos);
int ipTLSelectSetTabType(TLSelection* sel, IPDict* stop, int kind);
int ipTLSelectSetTabLeader(TLSelection* sel, IPDict* stop, uint16_t leader);
// The first paragraph's stops that every other touched paragraph has too (by
// position within 0.01), in the document's scratch array (read it before the
// next call; never freed by the caller); null when none.
IPArray* ipTLSelectGetCommonTabs(TLSelection* sel);
// Undo of a moved stop: position, leader and kind put back, reflow asked for.
int ipTLUndoTabStop(IPSelect* sel, const TLUndoStep* step, IPUndoRecord* record, IPUndoInfo* info);

// ---------------------------------------------------------------------------
// Tab and leader characters of lines

// The character becomes a plain tab (code 9 in the marker font, Len 0).
void ipTLMakeTabChar(TLine* line, IPVisText* character);
// The space at index becomes an invisible tab with no spacing of its own;
// it keeps its place and its extent (the gap it stood for).
void ipTLSpaceToTab(TLine* line, int index);
// Fills the tab at index with as many leader characters as its gap holds
// (at most 500): 1 when filled.
int ipTLFillLeader(TLine* line, int index, int leader);
// A leader back to one tab character; a dot run marked with "Len" loses its
// other dots (a Len beyond the line is clipped): 1 when characters went.
int ipTLCollapseLeader(TLine* line, IPVisText* character, int index);
// From the line to the end of its paragraph: every tab or leader collapsed
// (the count), or filled by its stop's leader.
int ipTLChainCollapseLeaders(TLine* line);
int ipTLChainApplyLeaders(TLine* line);
// Deletes every tab and leader from the line to the end of its paragraph: the count.
int ipTLParaRemoveTabs(TLine* line);
int ipTLLineHasTab(TLine* line);
int ipTLLineHasLeader(TLine* line);

// Trailing leaders: drawn beside a line's last character while decorations
// are built, taken away after; a leader run read from a page is stripped.
int ipPageAddTrailingLeaders(IPPage* page);
int ipPageRemoveTrailingLeaders(IPPage* page);
int ipPageStripTrailingLeaders(IPPage* page);
int ipTLLineAddTrailingLeader(TLine* line, int leader);

// Recognition when a chain is made editable: dot runs become leaders (the
// number of lines changed), aligned gaps become tabs with a Left stop.
int ipTLDetectLeaders(TLine* line);
int ipTLDetectTabs(TLine* line);
// The line breaker's questions about stops and leaders (registered at start-up).
void ipTLRegisterTabHooks();
