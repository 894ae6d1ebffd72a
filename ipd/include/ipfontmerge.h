// The document's font list and the fonts of pages added to the document.
#pragma once

struct IPPage;
struct IPVis;

// Adds the fonts used by the text objects of a list to the document's font
// list (pages inserted from another document): sorted in, a dictionary
// already listed under its name not again; names are not retagged here. Out
// of memory leaves the old list. 0 or the error.
int ipDocMergeFontList(IPPage* page, IPVis* first);
