// How selected objects look and how they are gathered, without moving them:
// borders and backgrounds (kept in Border groups), opacity (with the page's
// list of graphics-state dictionaries made for it, and transparency forms),
// locking, grouping and ungrouping, and the transform of a pattern fill.
//
// Operations on the selection take the page index and work on that page while
// it is loaded (ipDocGetPage); each change is one named undo group, closed on
// every way out, and marks the page edited.
#pragma once
#include "ipselect.h"

struct IPVisForm;
struct IPDict;

// ---------------------------------------------------------------------------
// Borders and backgrounds. A Border group (group kind 9, private dictionary
// /Type /Border) holds the background path (first, when "Background" is 2),
// the content object, and the border path (last, when "Border" is 1).

// The border path is the content's quad grown by half the style's line width,
// stroked with the style's width and stroke colour (black without a style).
int ipSelectSetBorder(IPSelect* sel, int pageIndex, const IPGState* style);
// Only text galleys and Border groups that hold one or have a background take one.
int ipSelectSetBackground(IPSelect* sel, int pageIndex, int white);
// which: 1 border, 2 background. A group left with nothing but its content is dissolved.
int ipSelectRemoveBorder(IPSelect* sel, int pageIndex, int which);
int ipSelectAllHaveBorder(IPSelect* sel, int pageIndex);
int ipSelectNoneHasBorder(IPSelect* sel, int pageIndex);
// The common border width; -1 when they differ or an object has none.
float ipSelectGetBorderWidth(IPSelect* sel, int pageIndex);
// The shared background fill; NULL when two differ, a galley is selected or
// none has one (*has 0 then, 1 otherwise).
const IPColour* ipSelectGetBackgroundColour(IPSelect* sel, int pageIndex, int* has);
// Builds the border and background again around the content's current box.
int ipBorderGroupRebuild(IPPage* page, IPVis* vis);
int ipVisIsBorderGroup(const IPVis* vis);
// The border path's stroke colour, the background path's fill colour; NULL when none.
IPColour* ipBorderGroupGetBorderColour(IPVis* group);
IPColour* ipBorderGroupGetBackgroundColour(IPVis* group);

// ---------------------------------------------------------------------------
// Opacity

// Group "set opacity"; the first failure stops the walk and is returned.
int ipSelectSetOpacity(IPSelect* sel, int pageIndex, float opacity);
// The common opacity: 1 when two differ, -1 when nothing selected counts.
float ipSelectGetOpacity(IPSelect* sel, int pageIndex);
int ipVisSetOpacity(IPPage* page, IPVis* vis, float opacity);
// Form and Shade groups, and selectable objects that are not clip-only paths.
int ipVisHasOpacity(const IPVis* vis);
// Effective opacities differ by 0.0005 or more.
int ipVisOpacityDiffers(IPVis* a, IPVis* b);
// Puts the object's opacity on top of its graphics-state stack (when the page
// is written): an ExtGState of the page's list, shared by equal requests.
int ipVisApplyOpacity(IPPage* page, IPVis* vis);
// A copy of the template with CA and ca set (or, without one, a dictionary
// whose ca is the opacity), found in the page's list or made and appended.
IPDict* ipPageGetOpacityExtGState(IPPage* page, IPDict* templ, float opacity);
// A Form group of the run first..last with an opacity ExtGState of the blend code.
IPVisForm* ipPageMakeTransparencyForm(IPPage* page, IPVis* first, float opacity, IPVis* last, int blend);
// An indirect ExtGState: AIS, SA true, OP, op false, OPM 1, SMask /None, CA and
// ca, BM by blend code (1 Multiply, 2 Darken, 3 Screen, 4 Lighten, 6 SoftLight,
// 7 HardLight, anything else Normal).
IPDict* ipDocCreateOpacityExtGState(IPPage* page, int blend, float opacity);
// The page's list of ExtGState dictionaries made for opacity changes.
void ipPageFreeGStateList(IPPage* page);

// ---------------------------------------------------------------------------
// Locking

int ipSelectLock(IPSelect* sel, int pageIndex);
int ipSelectUnlockVis(IPSelect* sel, IPPage* page, IPVis* vis);
// Unlocks and selects every locked object (inside Clip groups too).
int ipSelectUnlockAll(IPSelect* sel, IPPage* page);

// ---------------------------------------------------------------------------
// Grouping. Objects inside Clip groups are grouped with their Clip group.

int ipSelectGroup(IPSelect* sel, int pageIndex, int unused, OLKRect* area);
int ipSelectUngroup(IPSelect* sel, int pageIndex, OLKRect* area);
// A Select group of the siblings first..last in their place; NULL when none.
IPVis* ipPageGroupRun(IPPage* page, IPVis* first, IPVis* last);
void ipSelectReplaceByGrandparent(IPDoc* doc, IPVis* vis);

// ---------------------------------------------------------------------------
// Pattern fills: the pattern's Matrix becomes Matrix x m (kind 51 step with record).
int ipPathTransformPattern(IPPage* page, IPVis* path, const IPMatrix* m, int record);

// ---------------------------------------------------------------------------
// Undo steps of this module: savers, and the bodies the store's replay calls.

int ipSelectUndoSaveUngroup(IPSelect* sel, IPPage* page, IPVis* group);
// Kind 49, the object's effective opacity and stack; groups of kind Select,
// Clip and Text are recorded per child, recursively.
int ipSelectUndoSaveOpacity(IPSelect* sel, IPPage* page, IPVis* vis, const char* name);
// which: 1 border, 2 background.
int ipSelectUndoSaveBorder(IPSelect* sel, IPPage* page, IPVis* vis, int which);
int ipSelectUndoUngroupStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info);
int ipSelectUndoOpacityStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info);
int ipSelectUndoBorderStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info);
