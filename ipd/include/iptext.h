// Text runs: the text objects (IPVisText, ipvisual.h) that the text
// operators make from page content, one per shown string, with a start and
// end point for every character; their layout, accessors, paint tests, and
// explode, split and join.
//
// Character records (CharRecord, istr.h): the Unicode value, the code, then
// four floats (start x, start y, end x, end y, page space) and four bytes for
// the text layers. The placeholder record has the points (99, 98), (97, 96).
// Reserved values: 0xFFFE a space made by positioning, 0xFFFC a split point
// (a synthetic space), 0xFFFD a neutralised split point.
#pragma once
#include "global/geometry/quad.h"
#include "global/text/istr.h"
#include "ipmatrix.h"

struct IPVis;
struct IPVisText;
struct IPPage;
struct IPFont;
struct IPColour;
struct IPDict;
struct IPDoc;
struct OLKChain;
struct IPRawFont;
struct FT_FaceRec_;

#define IP_TEXT_SCRATCH_RECORDS 10916

// Character points.
void ipCharGetPoints(const CharRecord* r, OLKPoint* start, OLKPoint* end);
void ipCharSetPoints(CharRecord* r, const OLKPoint* start, const OLKPoint* end);
int ipTextCharIsDummy(const CharRecord* r);
// True for a record that stands for no character of the text: a dummy, or the
// codes 0xFFFE, 0xFFFC and 0xFFFD.
int ipTextCharIsPlaceholder(const CharRecord* r);
void ipTextCharSetDummy(CharRecord* r);

// ---------------------------------------------------------------------------
// Layout

// Lays a stored text object out again from its matrix (its Trm; NULL: its
// own): every character's points, the quad and box; *out (optional) receives
// the matrix moved to the end of the text.
int ipTextLayout(IPVis* text, const IPMatrix* matrix, IPMatrix* out);
// The paint code of a render mode: 1 and 5 stroke (15), 2 and 6 fill and
// stroke (1), 7 clip (18), others fill (5).
int ipTextRenderModeToPaint(int mode);
int ipTextHasEditFlag(const IPVis* text);
// A free-standing text object (heap; the caller frees it and its string) for
// drawing characters: black DeviceRGB fill, Trm [size 0 0 ±size 0 0].
IPVis* ipTextCreateForChar(IPFont* font, float size, int flip, const OLKRect* bbox, const CharString* chars);

// ---------------------------------------------------------------------------
// Accessors (0, NULL or a zero value for NULL)

IPFont* ipTextGetFont(const IPVis* text);
float ipTextGetFontSize(const IPVis* text);
// The size that character and word spacing are measured in: the Tf size
// the text was shown at (1 for text whose matrix carries its size, as this
// program writes it), 1 when none was kept. Spacing given in thousandths is
// this size times the value / 1000, and moves the text by that in its text
// space.
float ipTextGetSpacingSize(const IPVis* text);
float ipTextGetRise(const IPVis* text);
int ipTextGetRenderMode(const IPVis* text);
void ipTextSetRenderMode(IPVis* text, int mode);
int ipTextGetClipGroup(const IPVis* text);
int ipTextGetLineBreaks(const IPVis* text);
int ipTextGetFlags(const IPVis* text);
// The mark that makes page analysis start a new line at the text.
int ipTextGetLineStart(const IPVis* text);
void ipTextSetLineStart(IPVis* text, int value);
int ipTextGetNumChars(const IPVis* text);
CharRecord* ipTextGetFirstRecord(const IPVis* text);
IPMatrix ipTextGetMatrix(const IPVis* text);
double ipTextGetAngle(const IPVis* text); // degrees
int ipTextIsHidden(const IPVis* text);
int ipTextIsFilled(const IPVis* text);
int ipTextIsStroked(const IPVis* text);
int ipTextIsPositionSpace(const IPVis* text);
// New heap copies: all records; without placeholders; Unicode values (values
// below 32 read as 32).
CharString* ipTextGetCharString(const IPVis* text);
CharString* ipTextGetRealChars(const IPVis* text);
CharString* ipTextGetUniChars(const IPVis* text);
IChar* ipTextGetUniStr(const IPVis* text);
int ipTextGetUnichar(const IPVis* text);
// The advance direction of a run in page space (a unit vector): Trm's x axis,
// its negative y axis for vertical fonts. 0 when it has none.
int ipTextGetDirection(const IPVis* text, OLKPoint* out);
// What FreeType is given for a text object drawn with a face of program raw:
// a new heap copy of its records whose unicode fields hold, each, the
// character's code or its Unicode value as the font's kind, encoding,
// ToUnicode and charmap ask (the thread's user character map is off while
// it is read). sameFlag (may be NULL), for CID TrueType programs: cleared
// unless every value equals the character's Unicode value. NULL without
// characters or memory.
CharString* ipFTFontTextChars(IPRawFont* raw, IPFont* font, const IPVis* text, FT_FaceRec_* face, int* sameFlag);

// ---------------------------------------------------------------------------
// Explode, split and join

// One text run per record (placeholders skipped), in the arena; a new heap
// array of them (the caller frees it) and their count. NULL on failure.
IPVisText** ipTextExplode(OLKChain* arena, IPVis* text, int* count);
// Splits a run before index (1 .. count-1; otherwise nothing changes): the
// records from there on go to a copy linked after the run. 0 or the error.
int ipTextSplit(IPPage* page, IPVis* text, int index);
// Whether b can join a: same font, matrices, spacing, colours, adjacent.
int ipTextCanJoin(const IPVis* a, const IPVis* b, int rotation);
int ipTextIsAdjacent(const IPVis* a, const IPVis* b, int rotation, float* gap);
// The quad of one character (0 beyond the run).
int ipTextGetCharQuad(OLKQuad* out, const IPVis* text, int index);

// Split points and spaces. Each returns 0 or the error; a run with nothing to
// split is left alone. At a split point (0xFFFC) that is neither the first nor
// the last record the run is split and the point dropped; otherwise the point
// is neutralised (0xFFFD).
int ipTextSplitAtMark(IPPage* page, IPVis* text);
// Splits after the run's leading white space when anything follows it.
int ipTextSplitLeadingSpaces(IPPage* page, IPVis* text);
// Splits before every character of value 32 or below (second to last but one),
// continuing in each new run.
int ipTextSplitAtSpaces(IPPage* page, IPVis* text);
// The same over every text run of a page in tree order; stops at the first failure.
int ipPageSplitTextAtMarks(IPPage* page);
int ipPageSplitLeadingSpaces(IPPage* page);
// Deletes one record (index below the count): the first and last move the
// run's edge, one in the middle splits the run and deletes the new run's
// first. A selection position (*selRun, *selIndex) after it follows into the
// new run. 0 or the error.
int ipTextDeleteChar(IPPage* page, IPVis* text, int index, IPVis** selRun, int* selIndex);

// Split views for page analysis: up to two split points recorded as parts (a
// nextPart list of copies) without shortening the run: at the first character
// whose test point (middle of start and end x, end y) lies inside rect, then
// at the first whose test point lies right of it. 0 or the error.
int ipTextSplitAtRect(IPPage* page, IPVis* text, const OLKRect* rect);
int ipTextGetNumParts(const IPVis* text);
IPVisText* ipTextGetPart(const IPVis* text, int n);
// The first-record indexes of the parts (at most max, 300 at most); their count.
int ipTextGetPartStarts(const IPVis* text, int32_t* out, int max);
// A new heap copy of part n's records; NULL (error cleared) for an empty part.
CharString* ipTextGetPartChars(const IPVis* text, int n);
// Part n's quad (part 0: the layout quad when the run has parts); 19 for n
// beyond the parts.
int ipTextGetPartQuad(const IPVis* text, int n, OLKQuad* out);

// Merges a run's nextPart list into the run: one string (in the page's
// arena), firstIndex per part, the union of the quads. 0 or the error.
int ipTextJoinParts(IPPage* page, IPVis* text);
// Joins neighbouring runs of a page that ipTextCanJoin and that lie at one
// angle; joined runs leave the tree. 0 or the error.
int ipPageJoinText(IPPage* page);

// ---------------------------------------------------------------------------
// Colours and paint

// The colour that shows the glyphs: stroke for bit 0x08 or modes 1 and 5.
void ipTextGetPaintColour(const IPVis* text, IPColour* out);
// Marks each of the run's colours as painting (-3) or not (-1).
void ipTextMarkColour(IPVis* text);
// Copies out the colours (either may be NULL) after marking them; in the
// outline preview, unless forceReal, both are DeviceGray black.
void ipTextGetColours(IPVis* text, IPColour* fill, IPColour* stroke, int forceReal);
void ipTextSetColours(IPVis* text, const IPColour* fill, const IPColour* stroke);
// 1 when b paints with another colour than a (stroke for a stroking a, fill
// for a filling a).
int ipTextColoursDiffer(const IPVis* a, const IPVis* b);
int ipTextUsesPattern(const IPVis* text);
float ipTextGetStrokeWidth(const IPVis* text);
int ipTextHasCodedFont(const IPVis* text);
int ipTextIsSkewed(const IPVis* text);

// Horizontal scale in percent (the matrix's horizontal over vertical scale),
// and its change: the matrix loses its current scale and takes the new one.
float ipTextGetHorizScale(const IPVis* text);
void ipTextSetHorizScale(IPVis* text, float percent);

// Hidden bit: 0 when it already has the value; clearing also turns mode 3
// back to 0. The page (when given) is marked edited. 1 when changed.
int ipTextSetHidden(IPPage* page, IPVis* text, int on);
// Sets the render mode of the text runs among the object's siblings (from its
// first child for a group, and again for a Text group) and, except on marker
// characters, their fill to DeviceGray black.
void ipGroupSetTextRenderMode(IPVis* object, int mode);
// A copy of a run with its records in another page's arena (unlinked).
IPVisText* ipTextCopyToPage(IPPage* page, const IPVis* text);

// Further accessors.
void ipTextSetFakeBold(IPVis* text, int on);
int ipTextGetFakeBold(const IPVis* text);
uint32_t ipTextGetGalleyId(const IPVis* text);
int ipTextHasGalleyId(const IPVis* text);
void ipTextClearGalleyId(IPVis* text);
IPDict* ipTextGetParaDict(const IPVis* text);
int ipTextHasParaDict(const IPVis* text);
void ipTextClearParaDict(IPVis* text);
int ipTextHasAnalysisMark(const IPVis* text);
void ipTextSetAnalysisMark(IPVis* text, int on);
int ipTextIsParaMark(const IPVis* text);
int ipTextIsSoftHyphen(IPVis* text);
int ipTextHasField(const IPVis* text);
// The text's change stamp is set and lies in its document's highlighted
// change range (both ends included).
int ipTextIsInCharIdRange(const IPPage* page, const IPVis* text);
int ipTextIsTabLeader(const IPVis* text);
int ipTextIsTab(const IPVis* text);
int ipTextHasTabMarks(const IPVis* text);

// The swatch ids (the document's colour array) of the run's fill and stroke
// colours; -1 for a colour not painted or not found.
void ipTextGetSwatches(IPDoc* doc, IPVis* text, int* fill, int* stroke);
