// Lists: a bulleted paragraph is an ordinary paragraph whose attributes say
// it is a list item of some level ("ListType", "ListLevel"). Each level's look
// is a document style of the kind "Bullet"; the item's first two characters
// are a generated bullet and a tab, both flagged as list markers, and its
// indents and "Bullet" tab stop come from the level's style.
#pragma once

#include <cstdint>

struct TLine;
struct IPDict;
struct IPDoc;
struct IPSelect;
struct IPUndoRecord;
struct IPUndoInfo;
struct TLUndoStep;
struct IPPage;
struct IPObj;
struct IPVis;
struct IPVisText;
struct OLKChain;

// The highest list level asked for: a hostile "ListLevel" would otherwise make
// a style per level up to it.
#define IP_TL_MAX_LIST_LEVEL 100

// The document layer's form work for detected bullets (registered at start-up):
// a detected bullet is kept as drawn, and the bullets made for its level are
// styled from that copy.
struct IPTLListFormOps {
    // Wraps the (unlinked) character object into a new form of the page's
    // document: the form's reference, 0 with the error. The page keeps
    // nothing of it.
    uint32_t (*wrapInForm)(IPPage* page, IPVisText* character);
    // Reads the content of the form (a reference to one) into a list of its
    // own in the arena: its first object, or NULL.
    IPVis* (*readForm)(IPPage* page, IPObj* form, OLKChain* arena);
};
void ipTLSetListFormOps(const IPTLListFormOps* ops);

// ---------------------------------------------------------------------------
// Level styles (the document's styles of the kind "Bullet")

int ipDocGetListLevelCount(IPDoc* doc);
// The style of a level (1-based): the level-th style made in the galley of
// that id (0: any), else the level-th of the whole array. Missing levels are
// made: each steps in from the last style by its hanging indent, and an empty
// document starts at 36 with a hang of 18 and a U+2022 bullet in the default
// font (15 "No bullet found in default font (%s)" when it has none). NULL for
// a level below 1 or above IP_TL_MAX_LIST_LEVEL, or with the error.
IPDict* ipDocGetListStyle(IPDoc* doc, int level, int galleyId);
// The level whose style (for the line's galley) is that very style; 1 for a
// NULL style; 0 when not found or without a document.
int ipDocGetListStyleLevel(IPDoc* doc, IPDict* style, TLine* line);
// StartIndent of level b minus StartIndent of level a (any galley).
float ipDocGetListIndentStep(IPDoc* doc, int a, int b);
// Removes each style equal to the one before it (stops at a non-dictionary).
int ipDocDedupListStyles(IPDoc* doc);
// Sorts the styles by StartIndent, ascending (stable; missing reads 0).
int ipDocSortListStyles(IPDoc* doc);

// ---------------------------------------------------------------------------
// Paragraphs

// Makes the line's paragraph (attributes attribs) a list item of the type at
// the level (type 0 or level 0: not a list item; level -1: the level of the
// bullet at the paragraph's start, 1 when it has none): indents and the
// "Bullet" tab stop from the level's style, then the bullet and tab. 1 when
// the paragraph changed, 0 otherwise (error 26 "Enable 'Do Bullets' to use
// bullets" when bullet handling is off).
int ipTLParaSetList(TLine* line, IPDict* attribs, int type, int level);
// The markers the paragraph's attributes ask for: made for a list item,
// removed (with the "Bullet" stop) otherwise. 0.
int ipTLParaApplyList(TLine* line, IPDict* attribs);
// Puts the level's bullet and a tab at the start of the paragraph (unless it
// already starts with a marker), a literal bullet and its spaces taken away,
// then removes older markers. 0 or the error.
int ipTLParaMakeBullet(TLine* line, IPDict* attribs, int type, int level);
// Deletes the paragraph's list-marker characters: mode 2 keeps the first two
// characters, mode 1 also removes the "Bullet" tab stop. 0 or the error.
int ipTLParaRemoveBullets(TLine* line, IPDict* attribs, int mode);
// Re-makes the markers of each changed list paragraph of the chain (bullet
// handling on, the document has list styles). 0.
int ipTLChainRefreshLists(TLine* line);

// ---------------------------------------------------------------------------
// Recognition (a page made editable)

// Bulleted lines of the chain become list items; the chain is reflowed when
// any did. The number of paragraphs made list items.
int ipTLDetectLists(TLine* line);
// The list style of a bullet at the start of the line (or of its paragraph's
// first line), made when new; NULL when there is none.
IPDict* ipTLLineDetectBullet(TLine* line);
IPDict* ipTLParaDetectBullet(TLine* line);
// The style of the bullet at index of the line (an equal existing style when
// there is one); NULL when no text follows the bullet.
IPDict* ipTLMakeListStyle(TLine* line, int index);

// Undoes a list-level step: the paragraph's type and level, its "Bullet" stop
// put back; its markers follow at the next layout.
int ipTLUndoListLevel(IPSelect* sel, const TLUndoStep* step, IPUndoRecord* record, IPUndoInfo* info);
