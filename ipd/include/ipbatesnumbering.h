// Header, footer and Bates-number forms: form XObjects that carry the
// OrlecHeader marker, one for each of six places on a page. What the layout
// layer builds them from (the settings record, declared here because this
// layer reads it), the box of each place, the split of a header text into
// literal pieces and [MACRO]s, recognising the forms, moving them when a
// page is resized, and giving them one font that holds their text.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

#include <cstdint>

struct IPDoc;
struct IPFont;
struct IPDict;
struct IPPage;
struct IPVis;
struct OLKBuffer;

// The stream-dictionary key of the marker; its value names the place.
#define IP_HEADER_MARKER_KEY "OrlecHeader"

// Place codes (the alignment of a place: 'R' for 2 and 5, 'C' for 3 and 6,
// 'L' for every other code).
enum {
    IP_HEADER_LEFT = 1,
    IP_HEADER_RIGHT = 2,
    IP_HEADER_CENTER = 3,
    IP_FOOTER_LEFT = 4,
    IP_FOOTER_RIGHT = 5,
    IP_FOOTER_CENTER = 6,
};

// Every place's box is this wide and high.
#define IP_HEADER_BOX_WIDTH 400.0f
#define IP_HEADER_BOX_HEIGHT 200.0f

// One entry of the header settings (one per place). The layout layer owns the
// record and fills the rest of it; this layer reads these fields.
struct IPHeaderSettings {
    uint8_t place; // IP_HEADER_* / IP_FOOTER_*
    float verticalMargin; // page units
    float leftMargin;
    float rightMargin;
    float madeTop; // the box's top and left where the entry's drawing was made
    float madeLeft;
    char* fontName; // C heap; "Arial" when NULL or empty
    OLKBuffer* text; // 16-bit code units (a terminating zero, if any, is ignored)
};

// 'L', 'C' or 'R'.
int ipHeaderGetAlignment(int place);
// The box of the settings' place in a page box; out, or NULL when out,
// settings or the page box is NULL.
OLKRect* ipHeaderGetBox(const IPHeaderSettings* settings, const OLKRect* pageBox, OLKRect* out);
// Splits a zero-terminated text into literal pieces and macros ("[" up to the
// next "]", brackets kept; an unclosed "[" keeps the rest as one piece), in
// text order: a new array of *count new strings (the caller frees each and
// the array). NULL with 1 "ipHeaderSplitTextIntoMacros" for an empty text or
// a failed array, with 4 for a failed piece.
IChar** ipHeaderSplitTextIntoMacros(const IChar* text, int* count);
// 1 when a form's stream dictionary carries the marker.
int ipFormIsHeader(IPDict* formDict);
// 1 when a page object is a form group whose form carries the marker.
int ipVisIsHeaderForm(const IPVis* vis);
// The place code of a marker name (HeaderLeft … FooterCenter); any other
// name, or NULL, gives 1.
int ipHeaderGetPlace(const char* markerName);
// The place code of a marked form's dictionary (1 when unmarked).
int ipFormGetHeaderPlace(IPDict* formDict);
// Makes the new box the page's MediaBox (and CropBox, when it has one) and
// moves every marked form with its place: the settings' own place by
// (box.left - madeLeft, box.top - madeTop), a form of another place by its
// place's box change alone, so it keeps its place on the resized page. The
// forms are written again at save. 0 or the error.
int ipPageResizeForHeaders(IPPage* page, const OLKRect* box, const IPHeaderSettings* settings);
// Loads the first entry's font (fontconfig resolves "Arial" and other
// names), subset to the entries' characters when there are at most 255 of
// them and the program is TrueType, and makes every Font entry of every
// marked form (and of the forms holding one) refer to it. Nothing is done
// for entries without text. 0 or the error (26 when the font is not
// installed; the pages are then unchanged).
int ipHeaderFooterReplaceFonts(IPDoc* doc, const IPHeaderSettings* entries, int count);
// The installed face of a font name (fontconfig's aliases answer for names
// such as "Arial"), loaded into the document; NULL with 26 "Font %s not
// available" when no face answers to it.
IPFont* ipHeaderLoadFont(IPDoc* doc, const char* name);
// Sets the template page's MediaBox (and CropBox, when it has one) to the
// box: 0 when it changed them, 1 when the box was already the page's, else
// the error.
int ipHeaderFooterFitTemplate(IPPage* page, const OLKRect* box);
// Frees what an entry owns (its text buffer and font name) and clears the
// pointers; the entry itself stays with its owner.
void ipHeaderSettingsFreeBuffers(IPHeaderSettings* settings);
// Sets the page tree's Count to the number of pages it holds and clears the
// document's page-tree changed flag. 0 (also without a Pages node) or the error.
int ipDocResetPageCount(IPDoc* doc);
