// Text in and out of editable text lines: copying the characters of a text
// selection, deleting them, putting copied characters or a string back at a
// position, and showing or hiding the marker characters of a chain.
#pragma once
#include "global/text/istr.h"
#include "iptlreplace.h"

#include <cstdint>

struct TLine;
struct TLSelection;
struct IPVisText;
struct IPFont;
struct IPColour;
struct IPPage;
struct OLKBuffer;

// A copy of selected characters: the character objects themselves, in order.
// One block (entries follow the record); freed with the ordinary free.
struct TLCopy {
    int32_t kind; // always 1
    int32_t count; // entries stored
    int32_t cloneOnPaste; // 1 when made; 0 after ipTLCopySetMove
    IPVisText** entries; // count entries; a null entry stands for a line break
};

// The selection's characters, soft hyphens left out, with a null entry after
// each line that ends in an ordinary character when the selection goes on.
// NULL for a null selection or out of memory.
TLCopy* ipTLCopy(TLSelection* selection);
// The entries of ipTLCopy (null entries included) as pointers in a new
// buffer (olkBufferFree); NULL for a null selection or out of memory.
OLKBuffer* ipTLCopyToBuffer(TLSelection* selection);
// Paste reuses objects that already belong to the target page.
void ipTLCopySetMove(TLCopy* copy);

// Deletes the selected characters line by line (paragraphs merge; the merged
// paragraph keeps the attributes of the one the deletion started in), with
// snapshot and per-character undo steps. 0, or the error of the first failing
// deletion (what was deleted stays deleted).
int ipTLSelectDelete(TLSelection* selection);
// ipTLCopy, then ipTLSelectDelete: the copy of what was deleted, or NULL when
// either fails (a copy made before a failed deletion is freed).
TLCopy* ipTLCut(TLSelection* selection);
// 1 while ipTLSelectDelete runs on this thread.
int ipTLIsDeleting();

// The plain text of a copy as a new istr: a null entry gives a space, a
// paragraph mark or line break a line feed, other markers nothing. NULL
// without a copy or memory.
IChar* ipTLCopyToText(const TLCopy* copy);
// An HTML fragment of a copy as a new istr: paragraphs, one span per change
// of family, weight, style, size or colour (RGB in the page's context),
// sup/sub and underline; text and family names are escaped. NULL without a
// copy or memory.
IChar* ipTLCopyToHTML(const TLCopy* copy, IPPage* page);
// Whether a character is underlined, as the decoration layer says; until one
// is registered no character is.
typedef int (*IPTLUnderlineTest)(const IPVisText* character);
void ipTLSetUnderlineTest(IPTLUnderlineTest test);

// With the thread's show-invisibles setting on: the chain's marker characters
// get render mode 0 and every character of the chain the shown-invisibles
// bit. Nothing otherwise.
void ipTLShowInvisibles(TLine* line);
// The chain's marker characters get render mode 3 and every character of the
// chain loses the shown-invisibles bit, whatever the setting.
void ipTLHideInvisibles(TLine* line);
