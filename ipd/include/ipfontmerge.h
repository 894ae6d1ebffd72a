// The document's font list and the fonts of pages added to the document.
#pragma once

struct IPPage;
struct IPVis;

// Adds the fonts used by the text objects of a list to the document's font
// list (pages inserted from another document): sorted in, a dictionary
// already listed under its name not again; names are not retagged here. Out
// of memory leaves the old list. 0 or the error.
int ipDocMergeFontList(IPPage* page, IPVis* first);
// Gives each Type 3 font of the text objects from first up to stop (NULL:
// to the end of the tree walk) that has no Resources of its own a copy of
// the page's resources, the ones its glyphs read there: carried to another
// page or document, its glyphs draw as they did. Text inside a form reads
// the form's resources and is passed over. 0 or the error.
int ipDocGiveType3Resources(IPPage* page, IPVis* first, IPVis* stop);
