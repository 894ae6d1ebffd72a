// Questions and edits asked of the text galleys in the object selection: each
// selected galley group's whole text is selected (a text selection of its
// own, freed after) and asked through the text selection's queries.
#pragma once
#include "global/text/istr.h"

struct IPSelect;
struct IPFont;
struct IPObj;
struct TLSelection;

// Called with each galley's text selection; a non-zero result ends the walk.
typedef int (*IPSelectGalleyFunction)(TLSelection* selection, void* data);
// With a name, the calls run inside one undo group of that name (its value
// the undo option), closed on every way out. 0, or the thread's error code
// when the function ended the walk.
int ipSelectEnumTextGalleys(IPSelect* sel, int pageIndex, IPSelectGalleyFunction function, void* data,
    const IChar* undoName, int undoOption);
// 1 when every galley's text can be set in the font.
int ipSelectCanUseFont(IPSelect* sel, int pageIndex, IPFont* font);
// The font every galley shares; NULL when one has none or two differ.
IPFont* ipSelectGetCommonFont(IPSelect* sel, int pageIndex);
// The common size; -1 when a galley is mixed or two differ by 0.0005 or more.
float ipSelectGetCommonFontSize(IPSelect* sel, int pageIndex);
// A heap string (std::free) when every galley's font name is the same, else NULL.
char* ipSelectGetCommonFontName(IPSelect* sel, int pageIndex);
// 1 when every galley carries the decoration (0 underline, 1 strike-through).
int ipSelectHasDecoration(IPSelect* sel, int pageIndex, int decoration);
// The common state; 0 when they differ or no galley is selected.
int ipSelectIsBold(IPSelect* sel, int pageIndex);
int ipSelectIsItalic(IPSelect* sel, int pageIndex);
// The paragraph attribute every galley shares, else NULL.
IPObj* ipSelectGetCommonParaAttr(IPSelect* sel, int pageIndex, const char* key);
// 1 when a galley was asked and every galley answered the text-rise query.
int ipSelectHasTextRise(IPSelect* sel, int pageIndex);
// The text of the first galley (soft hyphens left out), a new istr; NULL when none.
IChar* ipSelectGetText(IPSelect* sel, int pageIndex);
