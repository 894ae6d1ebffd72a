// Editing the characters of editable text lines: inserting one Unicode
// character with a font that can show it, deleting one with paragraph joins,
// the appenders layout uses (positioning space, hyphen), marker characters,
// Unicode to font codes, font size changes and the line-end tests.
//
// Every character is one text object in the page's arena; removal unlinks an
// object but never frees it, so an undo record may still reach it.
#pragma once
#include "global/text/istr.h"
#include "iptljustify.h"

struct IPColour;
struct IPFont;
struct IPPage;
struct IPVis;
struct OLKChain;
struct IPVisText;
struct TLine;

// ---------------------------------------------------------------------------
// Inserting and deleting

// Inserts the Unicode character c at index (a negative index does nothing;
// one beyond the line inserts at its end). font NULL: the style source's
// font; size 0: the style source's size; fill and stroke NULL: the style
// source's colours. Falls back on a same-family font, a substitute font, a
// ligature expansion or the raw code (setting the thread's missing-character
// flag). Adds every character object made to the thread's characters-added
// count and records an insert step for each unless lines are being built. The
// thread's raw-codes setting is the same on return as on entry. 0 or the error.
int ipTLInsertChar(TLine* line, int index, int c, IPFont* font, float size, const IPColour* fill,
    const IPColour* stroke);
// Inserts a character drawn with exactly the font code code in font (no
// fallback); the stored Unicode value is the code. 0 or the error.
int ipTLInsertCode(TLine* line, int index, int code, IPFont* font, float size);
// Deletes the character at index: the count or a negative index does nothing,
// beyond the count fails with 19 "ipTLDeleteChar". The chain's last paragraph
// mark stays; deleting another paragraph mark joins the paragraphs and the
// joined paragraph keeps the first one's attributes. 0 or the error.
int ipTLDeleteChar(TLine* line, int index);
// Takes the character at index out of the line and the page's object list
// (the object itself stays in the arena) and records a delete step unless
// lines are being built. 0 or the error (19 outside the line).
int ipTLRemoveChar(TLine* line, int index);

// The font to show c in when font is asked for: font itself when it is kept
// as it is (a "OffDisc" dictionary), else the font of the first character of
// the chain showing c in a font of font's family (searched back from the
// line, then forward), else font.
IPFont* ipTLFindAlternateFont(TLine* line, IPFont* font, int c);

// The characters a ligature or compatibility character expands to when no
// font shows it (UTF-8 text, reading order), or NULL when it has none.
const char* ipTLGetLigatureExpansion(int c);

// ---------------------------------------------------------------------------
// Appenders used by layout

// Appends a positioning space (0xFFFE) styled as the line's last character
// (or the template character); its text attributes are dropped when other is
// NULL or its attributes differ. Vertical lines are left alone. 0 or the error.
int ipTLAppendSpacer(TLine* line, IPVisText* other);
// Asked for a hyphen when the typing font shows neither U+002D nor U+00AD:
// 0 when it appended one to the line.
typedef int (*TLHyphenHook)(TLine* line, void* data);
// Appends a hyphen (U+002D, else U+00AD, else in a substitute font) and marks
// it and any hyphen among the line's last characters "SoftHyphen" 1. 15 "No
// Hyphen character in font" when none can be drawn.
int ipTLAppendHyphen(TLine* line, TLHyphenHook hook, void* data);

// ---------------------------------------------------------------------------
// Line-end tests (a marker counts only in the marker font)

int ipTLEndsWithSoftHyphen(TLine* line);
int ipTLEndsWithLineBreak(TLine* line); // 13
int ipTLEndsWithParaMark(TLine* line); // 10 or 1
// Lines read from a page often end a word with no space before the next
// line's word: 1 when the line's last letter meets the next line's first.
int ipTLJoinsNextWord(TLine* line);

// ---------------------------------------------------------------------------
// Character objects

// The chain's first positioning space (0xFFFE), or NULL.
IPVisText* ipTLFindSpacer(TLine* line);
// The last character before the line (walking back from the previous lines'
// ends) not in the marker font, else the line's first character, else NULL.
IPVisText* ipTLGetTemplateChar(TLine* line);
// A new character like templ for the Unicode value c: 0xFFFE a positioning
// space; -1 the template's own code; 32 and above mapped to font's code (or
// kept as a Unicode code with raw codes on); below 32 a marker. NULL with the
// error set.
IPVisText* ipTLMakeChar(TLine* line, IPVisText* templ, int c, IPFont* font, const IPColour* fill,
    const IPColour* stroke);
// The copy of templ in the line's page arena with the Unicode value unicode
// (-1: the template's), the font, the colours and the stored code; raw: the
// code is a Unicode value. NULL with the error set.
IPVisText* ipTLCloneChar(TLine* line, IPVisText* templ, int unicode, IPFont* font, const IPColour* fill,
    const IPColour* stroke, int code, int raw);
// A positioning space (0xFFFE) after templ (advanced by width), size size,
// no spacing, in templ's font (the marker font when templ is a marker). NULL
// with the error set.
IPVisText* ipTextMakeSpacer(IPPage* page, IPVisText* templ, float width, float size);

// The font code of the Unicode value u: u itself without a font; 0xFFFE for a
// space the font cannot map; -1 with 26 "No such character in font".
int ipFontUnicodeToCode(IPFont* font, int u);

// ---------------------------------------------------------------------------
// Sizes and positions

// Sets the character's size, scaling its spacing and text matrix; a
// "SuperScript" character is drawn at 0.625 of the size asked for.
void ipTextSetFontSize(IPVisText* text, float size);
// The same, then the drawn size becomes the nominal size fitting restores.
void ipTextSetFontSizeKeep(IPVisText* text, float size);
// The size a character of drawn size size stands for: size / 0.625 for a
// "SuperScript" character, else the character's own size.
float ipTextGetHeight(IPVisText* text, float size);
// The size the character is set in (its drawn size, undone for SuperScript).
float ipTextGetSizeOf(IPVisText* text);

// 1 when every character of str (codes below 33 and 0xFFFE skipped) can be
// shown at index in font (NULL: the typing font there) directly, by a
// substitute or by its ligature expansion; else 0 and the first that cannot
// in *failing (when given).
int ipTLCanShowStr(TLine* line, int index, const IChar* str, IPFont* font, int* failing);
// Takes off the rise of a run of bullet-raised characters at the line's end
// and lowers the characters before them instead.
void ipTLNormaliseBulletRise(TLine* line);

// ---------------------------------------------------------------------------
// Line moves (the chain's lines are fixed records; text moves between them).
// In iptllines.cpp. An emptied line keeps its record and buffer; lines are
// never freed here.

// A new empty line after the chain's last line record. 0 or the error.
int ipTLChainAppendLine(TLine* line);
// A new empty line after line, with its box, limits, baseline and galley;
// its size is the paragraph's "FontSize" (10 when 0). 0 or the error.
int ipTLAppendLineAfter(TLine* line);
// Moves every character by (dx, dy) in the page's display orientation and
// places them one after another from the first; baseline and origin follow.
void ipTLMoveLine(TLine* line, float dx, float dy);
// Pulls the text of the following lines up into the empty line, leaving the
// emptied lines at the chain's end; the chain's last line is just emptied.
// 0 or the error.
int ipTLCloseUpEmptyLine(TLine* line);
// Shifts the text from line on down by n lines, appending empty lines at the
// chain's end as needed; line and the n - 1 lines after it are left empty.
// 0 or the error.
int ipTLMakeRoomAfter(TLine* line, int n);
// ipTLMoveLineContent for (target, source), (target's next, source's next)
// ... while there is a source. 0 or the error.
int ipTLShiftContentsUp(TLine* target, TLine* source);
// The content of from replaces to's, starting at to's (startX, baseline);
// from is emptied. An empty from empties to. 0 or the error.
int ipTLMoveLineContent(TLine* to, TLine* from);
// Places the characters one after another from the first's position (rises
// kept, not counted).
void ipTLRespaceLine(TLine* line);
// Each galley's group holds its characters in line order, from the first
// line of line's galley to the chain's end.
void ipTLChainRegroupChars(TLine* line);
// A copy of the line with copies of its characters on page (no links, no
// galley), in arena; NULL when the line has no buffer or memory runs out.
TLine* ipTLCopyLineToPage(IPPage* page, OLKChain* arena, TLine* line);
// Clears all spacing (and each line's tight mark) from line to the end.
void ipTLChainResetSpacing(TLine* line);
// Adds w/1000 and c/1000 to every character's saved word and character spacing.
void ipTLChainAddSpacing(TLine* line, float w, float c);

// ---------------------------------------------------------------------------
// Fit adjustments (keys of the chain's first Galley dictionary; 0 when absent).
// Setting makes the dictionary when the galley has none yet; a chain without
// a galley keeps nothing. Getting never makes one.

void ipTLSetLeadingAdjust(TLine* line, float value);
float ipTLGetLeadingAdjust(TLine* line);
void ipTLSetParaAdjust(TLine* line, float value);
float ipTLGetParaAdjust(TLine* line);
void ipTLSetFontAdjust(TLine* line, float adjust, float minimum);
float ipTLGetFontAdjust(TLine* line, float* minimum);
// Sizes back to their unfitted values (remembered on first use), the chain
// laid out again when any changed. 0 or the error.
int ipTLGalleyResetFitSizes(IPVis* galley, IPTLHyphenFontHook hook, void* hookData);
// Sizes that differ from their unfitted ones set back, "FontAdjust" and
// "AbsMinFontSize" cleared; the chain laid out again when any size changed
// unless noReflow. 0 or the error.
int ipTLGalleyRestoreFitSizes(IPVis* galley, IPTLHyphenFontHook hook, void* hookData, int noReflow);
// Every character from the galley's first line on gets
// max(AbsMinFontSize, max(1, unfitted size + FontAdjust)); the galley's lines
// are marked for layout.
void ipTLGalleyApplyFontAdjust(IPVis* galley);
