// Text to outlines: every glyph of a document's text objects replaced by a
// path object that paints the glyph's outline with the text's colours and
// line settings, so that pages look the same but hold no text and need no
// fonts.
//
// Text stays where it cannot be drawn as paths: text without a font,
// invisible text (render mode 3), text in a Type 3 font (its glyphs are
// content, not outlines) and text whose font has no usable program. The
// last is counted: a document run that leaves such text returns 26 with the
// count.
#pragma once
#include "global/geometry/quad.h"
#include "ipmatrix.h"

#include <cstdint>

struct IPDoc;
struct IPPage;
struct IPVis;
struct IPVisText;
struct IPVisPath;
struct IPFont;
struct IPRawFont;
struct IPFontPath;
struct IPPathSegment;
struct IPStream;

// One glyph of a text object: its character code and its origin in page space.
struct IPGlyphListEntry {
    int32_t code;
    OLKPoint position;
};

// Converts every page (each loaded, converted and marked edited; pages stay
// loaded) and clears the thread's progress message. 0; 35 for no document;
// 19 for a document without pages; the first page's failure; 26 when text
// had to be kept because its font has no usable program (*kept, when given,
// receives the number of such text objects either way).
int ipDocCreateTextOutlines(IPDoc* doc, int* kept = nullptr);
// The page loop of ipDocCreateTextOutlines, reporting "converting text on
// page %d..." for each page; the same results.
int ipDocConvertTextToOutlines(IPDoc* doc, int* kept = nullptr);
// Converts a list of objects and, recursively, the groups in it; a text
// galley's children (paths by then) take the galley's place. *kept (when
// given) is raised by the text objects kept for want of a font program.
// 0 or the first error.
int ipPageConvertTextToOutlines(IPPage* page, IPVis* first, int* kept = nullptr);
// Converts one text object: its glyphs become path objects linked after it
// (the last glyph's path first, so the paths end up in reverse glyph order)
// and the text object leaves the list. *kept (when given) is raised when the
// text stays because its font has no usable program. 0 or the error.
int ipTextToOutlines(IPPage* page, IPVis* text, int* kept = nullptr);

// The glyphs of a text object in order: records that are no glyph
// (placeholders, positioned and synthetic spaces) are left out, and the
// records one code was split into by its Unicode text count once. A heap
// block of *count entries (free() it; never NULL on success, also for no
// glyphs); NULL with the error. glyphSource may be NULL.
IPGlyphListEntry* ipTextGetGlyphList(IPRawFont* raw, IPFont* font, IPVisText* text, IPStream* glyphSource,
    int* count);

// Makes a glyph outline (relative segments of the glyph layer) a path object
// of the page: absolute segments, subpaths closed, the template's paint,
// colours and line settings, its box and quad; linked after the text object.
// matrix maps glyph units to page space without translation; (x, y) is the
// glyph origin. The path, or NULL with the error (NULL without error for an
// outline without segments).
IPVisPath* ipTextAddGlyphPath(IPPage* page, IPVisText* text, const IPVisPath* templ, const IPFontPath* glyph,
    const IPMatrix* matrix, float x, float y);
// A glyph the program describes as a base glyph and an accent (composite
// record of seven words, ipglyph.h): each component's outline added at the
// glyph origin plus its offset under matrix. The base and accent are found
// by their names in the font's encoding, else (Type 1 and CFF programs) by
// name in the program. 0; 15 when a component cannot be found (nothing is
// added then); another error code on failure.
int ipTextAddCompositeGlyph(IPPage* page, IPVisText* text, IPFont* font, IPRawFont* raw, const IPVisPath* templ,
    IPFontPath* scratch, const int32_t* composite, float x, float y);
// The absolute segments of a glyph outline in the page's arena: offsets
// summed in glyph units (a closepath returns to its subpath's start, as the
// glyph layer writes them), each point mapped by matrix and moved to (x, y).
// Quadratic segments become the cubic curves they equal. The first segment;
// NULL for an outline without segments (*failed, when given, set to the
// error when the arena fails).
IPPathSegment* ipGlyphPathToPage(IPPage* page, const IPFontPath* glyph, const IPMatrix* matrix, float x, float y,
    int* failed = nullptr);
// Closes every subpath of a path: after a segment that ends a subpath (the
// last one, or one followed by a moveto) and is neither a closepath nor a
// moveto, a closepath is inserted. 0 or the error.
int ipPathCloseSubpaths(IPPage* page, IPVisPath* path);
