// Text decorations: underline and strike-through as attributes of character
// objects. A character may point to a TextDecoration record (allocated in its
// page's decoration arena); before a page is drawn or written the records are
// turned into temporary path objects, removed again afterwards. Pages saved by
// this program carry the records as marked-content points, so they come back
// when the page is read while other readers still see the drawn lines.
#pragma once
#include <cstdint>
#include <string>

#include "global/core/olktypes.h"
#include "ipcolour.h"

struct OLKChain;
struct IPDict;
struct IPMatrix;
struct IPPage;
struct IPVis;
struct IPVisText;
struct TLine;
struct TLSelection;

enum : int {
    IP_TD_UNDERLINE = 0,
    IP_TD_STRIKE = 1,
};

// Bits of DecorationPart::mixed, used only in a selection's common decoration.
enum : uint8_t {
    IP_TD_MIXED_COLOUR = 0x01,
    IP_TD_MIXED_OFFSET = 0x02,
    IP_TD_MIXED_WIDTH = 0x04,
    IP_TD_MIXED_ON = 0x08,
    IP_TD_MIXED_AUTO_OFFSET = 0x10,
    IP_TD_MIXED_AUTO_WIDTH = 0x20,
    IP_TD_MIXED_AUTO_COLOUR = 0x40,
    IP_TD_MIXED_LABEL = 0x80,
};

#define IP_TD_LABEL_MAX 39
#define IP_TD_UID_MAX 9

struct DecorationPart {
    uint8_t on;
    uint8_t autoOffset; // the offset follows the font size
    uint8_t autoWidth; // the line width follows the font size
    uint8_t autoColour; // the colour follows the text's fill colour
    uint8_t mixed; // IP_TD_MIXED_*: fields that differ over a selection
    uint8_t endsWithSpace; // a recognised line ended on a space
    float offset; // from the baseline along the text's up direction
    float width;
    float startOverhang;
    float endOverhang;
    IChar label[IP_TD_LABEL_MAX + 1]; // drawn on a strike-through
    char uid[IP_TD_UID_MAX + 1]; // names the written path of an explicit colour
    IPColour colour;
};

struct TextDecoration {
    DecorationPart part[2]; // IP_TD_UNDERLINE, IP_TD_STRIKE
};

// ---------------------------------------------------------------------------
// Records. A part index other than 0 or 1 reads as off / 0 and writes nothing;
// a null record reads as the defaults. Each setter clears its mixed bit.

int ipTDIsOn(const TextDecoration* decoration, int part);
// The offset or width for a font size: the automatic value when the part is
// automatic (automatic, when given, receives 1) or the stored one.
float ipTDGetOffset(const TextDecoration* decoration, int part, float size, int* automatic);
float ipTDGetWidth(const TextDecoration* decoration, int part, float size, int* automatic);
float ipTDAutoOffset(int part, float size);
float ipTDAutoWidth(float size);
// The stored colour (black for a null record or a bad part).
const IPColour* ipTDGetColour(const TextDecoration* decoration, int part);
int ipTDGetAutoColour(const TextDecoration* decoration, int part);
void ipTDGetOverhang(const TextDecoration* decoration, int part, float* start, float* end);
void ipTDSetOn(TextDecoration* decoration, int part, int on);
void ipTDSetOffset(TextDecoration* decoration, int part, float offset);
void ipTDSetWidth(TextDecoration* decoration, int part, float width);
void ipTDSetColour(TextDecoration* decoration, int part, const IPColour* colour);
void ipTDSetAutoOffset(TextDecoration* decoration, int part, int value);
void ipTDSetAutoWidth(TextDecoration* decoration, int part, int value);
void ipTDSetAutoColour(TextDecoration* decoration, int part, int value);
// The strike-through's label, cut to 39 units; NULL clears it.
void ipTDSetLabel(TextDecoration* decoration, const IChar* label);
// Both parts off.
void ipTDReset(TextDecoration* decoration);
// The defaults of a new record: both parts off and automatic, black.
void ipTDInit(TextDecoration* decoration);
// A copy in the arena (NULL for NULL or out of memory). The signature is the
// page-object tree's decoration copy: a copied character gets its own record.
void* ipTDDup(OLKChain* arena, void* decoration);
int ipTDEqual(const TextDecoration* a, const TextDecoration* b);
int ipTDGetSize();
// Scales stored widths and offsets (by the matrix's y scale) and overhangs
// (by its x scale) when text is scaled.
void ipTDScale(TextDecoration* decoration, const IPMatrix* matrix);

// Switches a part of a character on or off, making the record when needed
// (switching off a character without one does nothing; list markers are left
// alone). 0 or the error.
int ipTDEnsure(IPPage* page, IPVisText* character, int part, int on);
int ipTextHasUnderline(const IPVisText* character);
int ipTextHasStrike(const IPVisText* character);

// ---------------------------------------------------------------------------
// Selections

// A new record (std::free) describing the selection's part; fields that
// differ between characters have their mixed bits set. NULL for an empty
// selection or out of memory.
TextDecoration* ipTLSelectGetCommonDecoration(TLSelection* selection, int part);
// Copies each field of the decoration's part whose mixed bit is clear to the
// selected characters, recorded for undo. 0 or the error.
int ipTLSelectSetDecoration(TLSelection* selection, const TextDecoration* decoration, int part);
// Blanks the selected characters (codes 0xFFFE, recorded for undo) and strikes
// them through with the thread's redaction text and colour. 0 or the error.
int ipTLRedactSelection(TLSelection* selection);

// ---------------------------------------------------------------------------
// Decoration objects of a page

// Makes the page's decoration paths (and labels, and form-field highlights)
// for the objects from first up to (not including) end; nothing when they
// already exist. 0 or the error (objects made so far stay listed).
int ipPageBuildDecorations(IPPage* page, IPVis* first, IPVis* end);
// The same for the content writer: labels are left out (the records keep
// them; other readers see the lines).
int ipPageBuildDecorationsForWriting(IPPage* page, IPVis* first, IPVis* end);
// Sizes a label for a quad of length and height along a line: the text (the
// label, repeated when there is room), its size and its offset from the
// quad's start and bottom.
struct IPFont;
void ipTextFitLabel(IPFont* font, const IChar* label, float length, float height, std::u16string* text, float* size,
    float* dx, float* dy);
// The same, doing nothing for a null page.
int ipPageDecorate(IPPage* page, IPVis* first, IPVis* end);
// Unlinks every made object and clears the page's decoration state.
void ipPageRemoveDecorations(IPPage* page);
// Registers an object made on the heap (its chars too) while decorations are
// built: it is unlinked and freed with the page's other decoration objects.
void ipPageAddDecorationObject(IPPage* page, IPVis* object);
// Whether an object is one of the page's made decoration objects.
int ipPageIsDecorationObject(IPPage* page, const IPVis* object);
// The renderer's call before a page's walk: builds the decorations. 0.
int ipTLDecoratePage(IPPage* page, IPVis* first, IPVis* end);

// The record text of a part for the page's OlkTDD mark (a new string,
// std::free): "/o <offset> " unless automatic, "/w <width> " unless automatic,
// "/uid /<uid> " unless the colour is automatic, "/l <string> " with the label
// as an escaped PDF string. NULL for a bad part or without a record.
char* ipTDToStr(TextDecoration* decoration, int part);
// Fills a part from an OlkTDD entry's dictionary (o, w, uid, l) and switches
// it on.
void ipTDFromDict(TextDecoration* decoration, int part, IPDict* dict);

// The content writer's point before an object while the page's decorations
// exist (and the thread adds this program's data): the run's OlkTDD record
// before the text that starts a run, an OlkTDA uid before a decoration path.
// Appended to out, each ending in a line feed; 1 when one was added.
int ipPageDecorationMark(std::string* out, IPPage* page, const IPVis* object);

// ---------------------------------------------------------------------------
// Reading decorations back

// The page's OlkTDD marks give their decorations to the text that follows;
// the marks are removed. 0 or the error.
int ipPageReadDecorationMarks(IPPage* page);
// The page's OlkTDA marks give the uid's parts the colour of the path that
// follows; paths and marks are removed. 0 or the error.
int ipPageReadDecorationPaths(IPPage* page);
// Both of the above, in that order. 0 or the error.
int ipPageComputeDecorations(IPPage* page);
// Gives every text object of the page whose record another one shares (the
// characters of a run read with a decoration) a copy of its own. 0 or the error.
int ipPageUnshareDecorations(IPPage* page);
// When the thread detects underlines: lines and rectangles drawn under (or
// just above the baseline of) the page's text become underlines of the
// characters they cover and leave the page. Pages with 10001 or more painted
// paths are not searched. 0 or the error.
int ipPageDetectDecorations(IPPage* page);
// After a page's lines are built: ipPageUnshareDecorations, then
// ipPageDetectDecorations.
int ipPageFinishDecorations(IPPage* page);
// Reads the marks, then (when the thread detects underlines) turns drawn lines
// under or through the chain's text into decorations. The chain's last line,
// or NULL.
TLine* computeDecoration(TLine* line);
// computeDecoration with the thread's outline-only preview off meanwhile.
TLine* ipTLComputeDecoration(TLine* line);
