// Where a new form field goes when the user clicks with the field tool: the
// smallest drawn box or rule under the click, narrowed by the vertical rules
// inside it, a run of underscore characters, or a text box already marked as
// a field box; and what kind the field should be (text field or check box).
// Nothing on the page changes except that underscore text may be split into
// text objects of its own, which the page keeps.
#pragma once
#include "global/geometry/quad.h"

struct IPPage;
struct IPVis;

// The field box at a point (page space): 1 with the rectangle and the two
// flags (0 or 1; both cleared first), 0 when there is none. fontSize is the
// size the field is expected to show (0 for none); preferCheckBox asks for a
// check box whenever a box is found under a path.
int ipPageFindFieldBox(IPPage* page, const OLKPoint* point, OLKRect* out, int* textField, int* checkBox,
    float fontSize, int preferCheckBox);

// Whether the rectangle holds the point, edges included; failing that, a
// horizontal rule (wider than 35, lower than 2) is given the height g above
// its bottom and tried again. 1 and *rect replaced by what caught the point
// (the grown rule), else 0 and *rect unchanged.
int rectCatchesPoint(OLKRect* rect, const OLKPoint* point, float g);

// Narrows the box to the part between the vertical rules of the page's
// top-level paths that holds the point. Repeats until nothing changes.
void ipPageNarrowBoxByRules(IPPage* page, const OLKPoint* point, OLKRect* box);

// The run of underscore text objects through the point, starting at text
// (split so that the underscores stand alone): 1 and the run's rectangle
// raised by 4 in the run's own upright frame, else 0.
int ipPageFindUnderscoreRun(IPPage* page, IPVis* text, const OLKPoint* point, OLKRect* out);

// 1 when the text object holds at least one character and all of them are
// underscores (U+005F).
int ipTextIsUnderscores(const IPVis* text);

// Splits the text object so that its first run of underscores is an object
// of its own (the text before it stays in the object, the text after it
// follows as another). 1 when the font has an underscore and the object
// holds one, else 0.
int ipTextIsolateUnderscores(IPPage* page, IPVis* text);
