// The document's font list and the fonts of pages added to the document.
#pragma once

struct IPPage;
struct IPVis;

// Adds the fonts used by the text objects of a list to the document's font
// list (pages inserted from another document). The font list is built on
// demand from the pages; until substitute fonts need it filled this early,
// nothing is added. 0 or the error.
int ipDocMergeFontList(IPPage* page, IPVis* first);
