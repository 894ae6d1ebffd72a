// Line endings: a path wrapped in an Arrows group (kind 8, dictionary
// /Type /Arrow with the integer styles SA and EA) carries a shape at its ends.
// The group's first child is the line; every head is a path object of its own
// that follows it, and the line's ends are shortened so that its stroke does
// not show through a head.
#pragma once
#include <cstdint>

struct IPPage;
struct IPVis;
struct IPVisPath;
struct OLKPoint;

// Styles: 0 none, 1 bar, 2 filled square, 3 open square, 4 filled circle,
// 5 open circle, 6 barbed arrow, 7 closed arrow at 40 degrees, 8 closed arrow
// at 20, 9 open arrow at 40, 10 open arrow at 20. -1 in a call keeps a style.
#define IP_ARROW_STYLE_MAX 10

// The path's Arrows group when its parent is one, else NULL.
IPVis* ipPathGetArrowGroup(IPVis* path);
// A path of an Arrows group that is not its line.
int ipVisIsArrowHead(const IPVis* vis);
// Sets the styles of a path (or of any member of its Arrows group): -1 or
// 0-10 each, else 19 "Start Arrow head" / "End Arrow head" and nothing
// changes. The group is made in the path's place when it has none. When a
// given style differs from the stored one, the old heads come off (the line's
// ends lengthened back), the styles are stored and the heads drawn.
int ipPathSetArrows(IPPage* page, IPVis* path, int start, int end);
// The stored styles; 0 and 0 without an Arrows group or for a guide.
void ipPathGetArrows(IPVis* path, int* start, int* end);
// Draws the start style's heads at the end of every subpath and the end
// style's at its start, shortening the line; recomputes the group's box.
// 0 or the allocator's error (heads drawn before it stay).
int ipPathApplyArrows(IPPage* page, IPVis* path);
// Takes every head out of the group and lengthens the line's ends back.
int ipPathRemoveArrows(IPPage* page, IPVis* path);
// Stores SA and EA as integers in the group's dictionary (-1 leaves a key).
int ipArrowGroupSetStyles(IPVis* group, int start, int end);
// After the line's paint changed: each head painted as its style says.
void ipArrowGroupRepaint(IPVis* group, IPVis* line);
// A head's paint: the filled styles (2, 4, 6, 7, 8) fill even-odd in the
// line's stroke colour, the others stroke; nothing when the line is not stroked.
void ipArrowHeadSetPaint(IPVisPath* head, const IPVisPath* line, int style);
// One head at the end point *end (a point inside the line's segments)
// looking towards toward: the end moves in by the style's shortening and the
// head is drawn after the line; with restore the end moves out again and
// nothing is drawn. 0 or the error.
int ipArrowHeadDraw(IPPage* page, IPVisPath* line, float* end, const OLKPoint* toward, int style, int restore);
// A group of the kind with a new dictionary whose /Type is typeName; when
// group is NULL it is made in member's place with member as its child. NULL
// with the error when out of memory.
IPVis* ipGroupCreateTyped(IPPage* page, IPVis* group, int kind, IPVis* member, const char* typeName);

// Segment builders: a segment in the page's arena linked after the path's last.
int ipPathMoveTo(IPPage* page, IPVisPath* path, float x, float y);
int ipPathLineTo(IPPage* page, IPVisPath* path, float x, float y);
int ipPathClose(IPPage* page, IPVisPath* path);
// The path's matrix becomes the identity and its points turn by degrees
// (counter-clockwise) about the point; its box follows.
void ipPathRotateAbout(IPPage* page, IPVisPath* path, double degrees, const OLKPoint* about);

// Takes the arrowheads off a path before its geometry changes, and puts them
// back after; repaints them after a colour change. 0 or the error. Paths
// that are no Arrows group's line are left alone.
int ipArrowsTakeOff(IPPage* page, IPVis* path);
int ipArrowsPutOn(IPPage* page, IPVis* path);
int ipArrowsRefresh(IPPage* page, IPVis* path);
