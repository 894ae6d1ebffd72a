// Text that flows around pictures and other text boxes, and text a producer
// drew twice to look bold.
//
// A galley's runaround profile cuts its box into thin horizontal bands, from
// the bottom up; each band records how far from the box's left and right
// edges a line must keep to stay clear of what lies over the box. Positions
// are fractions 0 <= t < 1 of the box's left edge. The galley owns the
// records (IPVisGalley::profile, freed with the galley).
#pragma once
#include "global/geometry/quad.h"

struct IPPage;
struct IPVis;
struct TLine;

struct IPTLProfile {
    IPVis* object; // the object that last raised an inset (kept for reference)
    double position; // the band's height as a fraction of the left edge
    double leftInset; // keep this far from the left edge (0: free)
    double rightInset; // keep this far from the right edge (0: free)
};

// A profile never holds more records than this, whatever the font sizes say.
#define IP_TL_PROFILE_MAX 10000

// Marks the images over each galley of the page that text may flow around
// ("Runaround" 1), or must not because lines already cross them (0).
int ipPageMarkRunaroundImages(IPPage* page);
// Computes the runaround profiles of the page's galleys (galley columns on).
// 0 or the first error.
int ipPageComputeRunaround(IPPage* page, double standoff);
// The profile of one galley from what lies over its box. 0 or the error.
int ipTLGalleyComputeRunaround(IPVis* galley, double standoff);
// Adds one object, given by its quad, to the galley's profile. 0 or the error
// (1 "Profile too small for galley" when the profile has fewer records than
// the galley now needs).
int ipPageComputeGalleyRunaround(IPVis* galley, IPVis* object, double standoff, const OLKQuad* objectQuad);
// Adds another galley: its whole box when this galley's box meets one of its
// lines, else each of its lines that holds text. 0 or the error.
int ipTLGalleyRunaroundGalley(IPVis* galley, IPVis* other, double standoff);
// Lowers the profile so that lines already laid out keep their place.
void ipTLGalleyFitProfileToLines(IPVis* galley);
// The records the galley's box needs: 2 x left edge / most common font size
// (sizes below 1 count as 1), at most IP_TL_PROFILE_MAX.
int ipTLGalleyProfileCount(IPVis* galley);
// The limits (page space x) the profile sets for a line quad: 1 with them,
// 0 when the bands it covers hold no insets.
int ipTLGalleyProfileLimits(IPVis* galley, const OLKQuad* lineQuad, float* left, float* right);
// Sets the line's limits from its galley's profile for the baseline the line
// is about to take: 1 when they were set, else 0.
int ipTLLineApplyRunaround(TLine* line, float baseline);
// 1 when the line's quad meets the object's box widened by standoff.
int ipTLLineCrossesObject(TLine* line, IPVis* object, double standoff);

// Merges text drawn twice to look bold into one bold character: 1 when a
// group was merged, 0 otherwise.
int ipPageDetectFakeBold(IPPage* page);
// Draws the copies of characters shown bold by a drawn copy (decoration building).
int ipPageAddFakeBoldCopies(IPPage* page);
