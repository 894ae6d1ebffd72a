// A free-text annotation's text changed: its appearance laid out again.
#pragma once
#include "global/text/istr.h"

struct OLKPage;
struct IPPage;
struct IPAnnotItem;

// Gives the free-text annotation the text (10 or 13, or CR LF, end a
// paragraph) and writes its appearance anew: the text is laid out in a
// text box of the annotation's rectangle, in the font, size and fill colour
// of the present appearance (else the font DA names), and the box's
// characters become the appearance; Contents and DA follow. The box is only
// a means and leaves the page again, no undo step remaining. 0, or 15 "Unable
// to update free text string due to NULL arguments", 15 "Unable to load font
// for Free Text Annot" when no font is found, or the error of the layout or
// the writing.
int olkPageUpdateFreeTextAnnot(OLKPage* page, IPPage* ipPage, IPAnnotItem* annotation, const IChar* text);
