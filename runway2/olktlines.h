// A page's text lines: the characters of its text runs, in content order,
// built into one chain of lines (one-character runs, with spacer characters
// of value 0xFFFE between words), and the page's text read from them.
#pragma once
#include "global/text/istr.h"

struct IPPage;
struct TLine;

// Builds the page's chain. Characters are taken from the text runs in tree
// order (groups and forms entered, every render mode and layer), leaving out
// placeholders and characters whose start-to-end segment misses the CropBox.
// For consecutive characters a and b, with u the advance direction of a's run,
// v = u turned 90 degrees, s = max(1, a's rendered size) and d = start(b) -
// end(a): a new line starts when the runs' directions differ by 1 degree or
// more, |d.v| > 0.5 s or d.u < -s; otherwise a spacer comes between them when
// d.u > 0.09 s. *first receives the chain's first line (NULL for a page
// without characters). 0 or the error of reading the page.
int olkPageBuildTLines(IPPage* page, TLine** first);

// The page's text as UTF-8, one line per text line ended by '\n': U+0020,
// 0xFFFC, 0xFFFE and values below 32 read as spaces, runs of spaces collapse,
// lines are trimmed and empty ones dropped. A new heap text (the caller frees
// it), NULL with the error.
char* olkPageGetContentText(IPPage* page);
