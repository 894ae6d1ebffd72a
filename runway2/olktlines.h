// A page's text lines: the characters of its text runs, in content order,
// built into lines (one-character runs, with spacer characters of value
// 0xFFFE between words), the galleys made of them when a page becomes
// editable, and the page's text read from them.
#pragma once
#include "global/text/istr.h"

#include "global/geometry/quad.h"

struct IPDoc;
struct IPPage;
struct IPSelect;
struct IPVisText;
struct TLine;

// Whether the character of that index of a text run shows on the page: its
// start and end points inside the CropBox, or its glyph box reaching into it
// (a glyph whose box lies wholly outside is left out, though its cell reaches
// in). Every reader of the page's text keeps and drops the same characters.
bool olkCharShowsOnPage(IPPage* page, IPVisText* run, int index);
// The same for making the page editable: a character of a saved text box is
// kept wherever it lies (overset text sits below its box).
bool olkCharKeptForEditing(IPPage* page, IPVisText* run, int index);

// The page's lines in content order, one chain: characters are taken from
// the text runs in tree order (groups and forms entered, every render mode
// and layer), leaving out placeholders and characters whose start-to-end
// segment misses the CropBox. For consecutive characters a and b, with u the
// advance direction of a's run, v = u turned 90 degrees, s = max(1, a's
// rendered size) and d = start(b) - end(a): a new line starts when the runs'
// directions differ by 1 degree or more, |d.v| > 0.5 s or d.u < -s;
// otherwise a spacer comes between them when d.u > 0.09 s and neither is a
// space character. The page's object tree is left as it is. *first receives
// the chain's first line (NULL for a page without characters). 0 or the
// error of reading the page.
int olkPageBuildContentLines(IPPage* page, TLine** first);

// Makes the page editable: its lines as above, with the characters taking
// the place of their runs in the object tree, grouped into galleys. Lines
// whose characters carry a saved galley id form that galley's run; the other
// lines form blocks (same direction, overlapping extent, baseline at most two
// font sizes below the line above). A line ends a paragraph when the next
// line's first word and a space would have fitted before the block's right
// edge, when the gap to the next line exceeds 1.5 times the block's usual
// spacing, or when the next line is indented by more than its font size;
// each paragraph ends with a paragraph mark holding a Para dictionary derived
// from the named style of its most common font and size. A block runs on
// into the next one (no mark between) when its last line is full (within two
// font sizes of its right edge) and the next block starts a column (top
// within two font sizes of the first block's) in the same font size. Saved
// chains are linked again. Building records no change and no undo step (it
// runs in the undo group "Begin Edit"); a page is built once, later calls
// answer its lines. *first receives the first line of the page's oldest
// galley's chain (NULL without galleys). 0 or the error.
int olkPageBuildContentGalleys(IPPage* page, TLine** first);

// Ends the line with a spacer (0xFFFE) a quarter of its last character's
// size wide, placed after that character on the page: the line's last word
// and the next line's first stay two words when the lines are laid out
// again. 0 or the error.
int olkTLineEndWithSpacer(TLine* line);

// The page's text as UTF-8, one line per text line ended by '\n': U+0020,
// 0xFFFC, 0xFFFE and values below 32 read as spaces, runs of spaces collapse,
// lines are trimmed and empty ones dropped. A new heap text (the caller frees
// it), NULL with the error.
char* olkPageGetContentText(IPPage* page);

// ---------------------------------------------------------------------------
// Building blocks of the page builders (the content-order one above and the
// edit bridge's, which builds from the page analysis).

// While a page's lines are built: the document records no change and no
// undo step, inside the undo group "Begin Edit", in the galley-building mode.
class OLKTLBuildScope
{
public:
    explicit OLKTLBuildScope(IPDoc* doc);
    ~OLKTLBuildScope();
    OLKTLBuildScope(const OLKTLBuildScope&) = delete;
    OLKTLBuildScope& operator=(const OLKTLBuildScope&) = delete;

private:
    IPDoc* doc_;
    IPSelect* sel_ = nullptr;
    int suspended_ = 0;
    int building_ = 0;
};

// The characters of a text run (as ipTextExplode gives them, *count of
// them) take the run's place in the page's object tree; a glyph read as
// several shares becomes one character again (*count shrinks).
void olkTLPutCharsInTree(IPPage* page, IPVisText* run, IPVisText** chars, int* count);

// A spacer character (0xFFFE) from `from` to `to`, after the character a
// whose attributes it copies; NULL when memory is short.
IPVisText* olkTLMakeSpacer(IPPage* page, const IPVisText* a, OLKPoint from, OLKPoint to);

// Each line's origin, baseline, largest font size (spaces and spacers left
// out) and box, from its characters.
void olkTLinesFinish(TLine* first);

// Ends the paragraph of lines [from, to] with a paragraph mark holding a
// Para dictionary derived from the named style of its most common font and
// size. Nothing when `to` already ends in a break. 0 or the error.
int olkTLineEndParagraph(IPPage* page, TLine* from, TLine* to);

// The page-space bounds of the quads of lines [from, to] with characters.
OLKRect olkTLinesBounds(TLine* from, TLine* to);

// What every build does once the page's galleys stand: paragraph attributes
// (alignment; leading line by line through olkInferLeading when analysed,
// else per paragraph), decorations, pages that saved chains run into (built
// in content order), galley links, runaround, tabs, leaders and lists.
// depth bounds the pages brought in. Always 0 (the passes' errors are
// cleared).
int olkPageFinishGalleys(IPPage* page, int depth, bool analysed);
