// Text that flows around pictures and other text boxes, and text a producer
// drew twice to look bold.
#pragma once

struct IPPage;

// Marks the images over each galley of the page that text may flow around.
int ipPageMarkRunaroundImages(IPPage* page);
// Computes the runaround profiles of the page's galleys (galley columns on).
int ipPageComputeRunaround(IPPage* page, double standoff);
// Merges text drawn twice to look bold into one bold character: 1 when a
// group was merged, 0 otherwise.
int ipPageDetectFakeBold(IPPage* page);
// Draws the copies of characters shown bold by a drawn copy (decoration building).
int ipPageAddFakeBoldCopies(IPPage* page);
