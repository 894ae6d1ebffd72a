// The Galley dictionary: what a text box carries beyond its objects (its id,
// its links to the galleys before and after it in its chain, its box, its
// vertical alignment, its fitting settings and tool marks), kept among the
// document's named styles while the document is open and saved in the page's
// content as a marked-content point in front of the galley's text. Also the
// page keys that go with it (GIDArray, Overset).
//
// A galley here is the page object of the text box (its Text group, as a
// TLine's `galley` names it).
#pragma once
#include <cstdint>
#include <string>

struct IPArray;
struct IPDict;
struct IPDoc;
struct IPPage;
struct IPVis;
struct TLine;

// The galley writer's state kept per page in IPPage::galleyWriter while the
// page's content is written.
enum {
    IP_GALLEY_WRITER_LAST = 0, // IPVis*: the galley whose point was written last, or NULL
    IP_GALLEY_WRITER_OVERSET = 1, // intptr_t: galleys written on the page that are overset
    IP_GALLEY_WRITER_TEXT_ATTRIBS = 2, // IPDict*: the text attributes written last (iptlfield.h), or NULL
};

// Galley ids a file may give: 1 .. 2^31-2 (the sign is a mark of GIDArray;
// the largest value is kept free so that the counter can always step).
#define IP_GALLEY_ID_MAX 2147483646
// 1 when the value is a usable galley id (sign ignored), else 0.
int ipTLGalleyIdIsValid(int64_t id);

// The galley's dictionary, made on first use (Type /Galley, ID), registered
// among the document's Galley styles and cached on the galley. NULL when the
// galley, its first line, its page or the page's document is missing.
IPDict* ipTLGalleyGetDict(IPVis* galley);
// Reads the saved dictionary of the galley's id (sign ignored) into the
// galley: box (BBox, then Quad), vertical alignment, pending NextID/PrevID
// (only usable ids), text scale. Nothing when there is no such dictionary.
void ipTLGalleyReadDict(IPDoc* doc, IPVis* galley);

// Stores under key 0 (off) or a new stamp: the time in whole seconds shifted
// left by 8 with a sequence byte that counts stamps made within one second.
// Marks the galley's page edited. The stamp stored (0 when off or when the
// galley has no dictionary).
uint32_t ipTLGalleySetStamp(IPVis* galley, const char* key, int on);
// The key's integer; 0 when missing or not an integer.
int ipTLGalleyGetIntKey(IPVis* galley, const char* key);
// Text Plus mark: setting it (when it changes) also stops the galley's lines
// wrapping. 0 or the error.
int ipTLGalleySetTextPlus(IPVis* galley, int on);
int ipTLGalleyGetTextPlus(IPVis* galley);
int ipTLGalleySetCheckBox(IPVis* galley);
int ipTLGalleyGetCheckBox(IPVis* galley);
// 1 when the document's Galley dictionary with that id has a non-zero TextPlus.
int ipDocGalleyIsTextPlus(IPDoc* doc, int id);

// The galley's Overset key. 0 or the error.
int ipTLGalleySetOverset(IPVis* galley, int value);
// 1 when Overset is true or the galley's chain does not fit, else 0.
int ipTLGalleyIsOverset(IPVis* galley);

// 'T' for "Top", NULL and unknown names; 'M' "Middle", 'B' "Bottom", 'F' "Full".
int ipTLVAlignFromName(const char* name);
// "Bottom", "Full", "Middle"; "Top" for anything else.
const char* ipTLVAlignToName(int code);

// Writing the saved form into the content being written (out). The galley's
// dictionary, brought up to date (Quad, VAlign, TS, links, LastLine), as one
// OrlecObject point; the id joins the page's GIDArray. 1 when written, 0 when
// not (no page, deleted galley, no dictionary).
int ipTLGalleyWrite(std::string* out, IPPage* page, IPVis* galley);
// Before a text object: its galley's point unless that galley was the last
// one written (then 1). An object in no galley clears the last galley and
// answers 0, except on a page whose galleys were never made: there the saved
// dictionary its galley id names is written as it stands.
int ipTLGalleyWriteForVis(std::string* out, IPPage* page, IPVis* text);
// After the page's objects: the galleys that got no text, written as
// dictionaries only and listed in GIDArray with negative ids. 0 or the error.
int ipPageWriteGalleys(std::string* out, IPPage* page);
// Appends the id to the page's GIDArray unless it (or minus it) is there.
void ipPageAddGalleyId(IPPage* page, int id);
// Index of the first integer equal to id or to minus id; -1 when none or no array.
int ipArrayFindId(const IPArray* array, int id);
// A page's id list by key ("GIDArray" or "FIDArray"): a loaded page's own
// array, else (galleys: when it has none) its dictionary's; NULL when none.
IPArray* ipDocGetPageIds(IPDoc* doc, int index, const char* key);
// A program dictionary as content syntax: "<</Type /Galley /ID 7 ... >>",
// Type first, private values left out, NextPg and PrevPg references as page
// numbers and other references left out. 0 or the error.
int ipTLDictContentText(IPDict* dict, std::string* text);

// The writer's page steps (the content writer calls them around a page):
// Begin gives the page new, empty GIDArray and FIDArray lists and clears the
// writer's state;
// End writes the galleys without text (on a page whose galleys were never
// made: the saved ones its dictionary's GIDArray lists as negative) and
// returns the number of overset galleys written (negative: the error).
int ipPageGalleyWriterBegin(IPPage* page);
int ipPageGalleyWriterEnd(std::string* out, IPPage* page);

// 1 when the object's galley has a line with a character that is not a
// marker, or that is a tab; else 0.
int ipTLVisHasGalleyText(IPPage* page, IPVis* object);

// For the chain of the line, in a document whose saved structure is valid:
// the index of the page holding the galley that key ("PrevID" of the chain's
// first galley, or "NextID" of the galley of its last line with characters)
// names, when that is another page; else -1.
int ipTLLineGetLinkedPage(TLine* line, const char* key);
// PrevID's page, else NextID's; -1 when neither.
int ipTLChainGetLinkedPage(TLine* line);

// Checks a program dictionary met in content before it is taken in; only a
// Galley dictionary is looked at (others answer 1). 0 when its ID is missing
// or unusable (the point is then ignored); otherwise drops NextID/PrevID that
// are not usable ids and integer NextPg/PrevPg outside the document's pages,
// and answers 1.
int ipTLGalleyCheckSavedDict(IPDoc* doc, IPDict* dict);
