// Changing which galleys form a chain: appending a galley after a chain,
// joining two galleys' chains, and moving lines a galley no longer needs to
// its spare list. Every link change and move is recorded for undo first.
#pragma once

struct TLine;
struct IPVis;
struct IPPage;
struct IPSelect;
struct OLKRect;
struct TLSelection;

// ---------------------------------------------------------------------------
// Predicates

// 1 when the chain of line holds other (or galley); 0 for NULL arguments.
int ipTLChainHasLine(TLine* line, TLine* other);
int ipTLChainHasGalley(TLine* line, IPVis* galley);
// 1 when no line follows the galley's last line, or for NULL.
int ipTLGalleyIsChainEnd(IPVis* galley);

// ---------------------------------------------------------------------------
// Linking

// Takes the other galley out of its chain and appends it after the chain of
// galley, which is then reflowed; galleys whose first lines share a page must
// share a layer. The first line of the joined chain, or NULL.
TLine* ipTLGalleyJoinChain(IPVis* galley, IPVis* other);

// Links the galley's lines after the last line with characters of the chain
// of line (the empty lines after it go to that galley's spare list) and
// reflows the chain.
void ipTLChainAppendGalley(TLine* line, IPVis* galley);

// Unlinks first..last (first stepping on when it is its galley's first line)
// and puts them at the head of the galley's spare list. 0 or the error.
int ipTLMoveLinesToSpares(TLine* first, TLine* last);

// Takes the galley out of its chain (the text before the gap ends with a
// paragraph mark; the galley's lines become a chain of their own). The first
// line of what remains of the old chain, or NULL.
TLine* ipTLGalleyUnlink(IPVis* galley);

// The page's galley at (x, y) (with lines, neither deleted nor locked) taken
// out of the chain of line when the chain holds it, else appended after it.
// The first line of the resulting chain: the galley's own first line when
// line is NULL; NULL when no galley lies there. out (may be NULL) is set to 0.
TLine* ipTLChainToggleGalleyAt(TLine* line, IPPage* page, float x, float y, float* out);

// Every galley of the chain of line becomes a chain of its own.
void ipTLChainUnlinkAll(TLine* line);

// ---------------------------------------------------------------------------
// Overset text

// From the chain's first overset galley that another follows, the hidden
// lines of each overset galley but the chain's last are moved on into the
// next galley (one chain snapshot recorded first). *count (may be NULL) takes
// the galleys pushed. 0 or the first error.
int ipTLChainPushOverset(TLine* line, int* count);
// Moves the galley's hidden lines (from its first line whose characters are
// all hidden) to the start of the next galley; the emptied lines go to the
// spare list. 0 or the error.
int ipTLGalleyPushHiddenLines(IPVis* galley);

// ---------------------------------------------------------------------------
// Clipped text

// The galley of line keeps text a clip hides without complaint
// ("AllowClippedText" 1 in its Galley dictionary; absent: 0).
int ipTLGalleyAllowsClippedText(TLine* line);
void ipTLGalleySetAllowClippedText(TLine* line);
// The clipping path that hides the line's first character (not a marker)
// lying outside its galley's visible area, or less than half inside it while
// its code is above 32; the galley's own clipping path when the galley has no
// visible area at all; NULL when every character shows.
IPVis* ipTLLineGetClip(TLine* line);
// 1 when a line of the chain with characters, not all of them hidden, has a
// clip and its galley does not allow clipped text.
int ipTLChainHasClippedText(TLine* line);
// 0 as soon as a character (not a marker, code above 32) of a line whose
// galley has a visible area meets that area; else 1.
int ipTLChainAllOutsideClip(TLine* line);
// Deletes, with an undo step "Delete" each, the clipping paths that hide the
// chain's lines. 0 or the error.
int ipTLChainRemoveClips(TLine* line);

// Removes the clip of a text-clip group that has no parent: the group's box
// joins area, the selection's groups dissolve, and each clipping text run is
// painted (render mode 0) with a "remove text clip" step. 0 or the error.
int ipTLRemoveTextClip(IPSelect* sel, IPPage* page, IPVis* group, OLKRect* area);

// ---------------------------------------------------------------------------
// Marks

// 1 when the chain's first character lies in a form group with a soft mask.
// With reportOnce a chain answers 1 only once (its first line remembers it).
int ipTLChainInSoftMaskedForm(TLine* line, int reportOnce);
// Marks the single-line galleys of every page the chain runs through.
void ipTLChainMarkSingleLineGalleys(TLine* line);
// Stamps the word around the position, or the words at both ends of the
// selection, as changed. 0 or the error.
int ipTLMarkWordChanged(TLine* line, int index);
int ipTLSelectMarkEndWordsChanged(TLSelection* selection);
