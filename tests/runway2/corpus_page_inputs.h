// The per-file acceptance checks of what page analysis reads, over one
// corpus file: the file is opened once through the layout layer and its
// statistics gathered once, and one run of page_inputs_oracle.py asks each
// peer program only what a check will read (the script says which and why).
// Each check answers "" when the file passes, "skip: <why>" when it is not
// held for that check (or cannot be read), otherwise what fails.
#pragma once
#include "tests/common/files.h"

#include <map>
#include <string>
#include <vector>

struct OLKDoc;
struct Runway;

// A file held below a check's target: the lowest score it may reach, and why.
struct PageInputsFloor {
    double floor;
    const char* reason;
};
// Files whose words pdftotext -raw reads differently from what their content
// shows: the floors of the words check and of the layout's content check,
// which read the same oracle.
extern const std::map<std::string, PageInputsFloor> kPageContentFloors;

// One file as the checks see it. Made by readPageInputs; frees its document.
struct PageInputs {
    std::string path;
    std::string name; // the file's name
    std::string skip; // non-empty: no check can run (a peer program is missing)
    bool tagged = false; // the manifest tags the file `tagged`
    bool fontsHeld = false; // pdffonts lists no embedded font whose text needs its program
    // The layout layer's side.
    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
    std::string openError; // non-empty: the library cannot open the file
    std::vector<std::string> defaultEntities; // the engine's entities before the file
    bool analysed = false; // every page's statistics gathered
    std::string analysisError;
    std::string ourWordsError; // our word list could not be built
    // The peers' side (page_inputs_oracle.py).
    std::string oracleError; // non-empty: the script failed
    bool structOpen = false; // pikepdf opens the file
    std::vector<std::string> structNames;
    std::string wordsLine; // "held=… p=… q=… agreement=… boxes=…/… oracle=… raw=…"
    bool held = false;
    int p = 0, q = 0;
    double agreement = 0;
    int boxesOk = 0, boxes = 0;
    std::string boxFailures;
    std::string layoutLine; // "held=… content=… … order=… matched=… words=…" (layout_oracle.py)
    std::string layoutPages; // its layout-page and layout-skip lines, without the tag
    std::string structureLine; // "tool=… error=… same=… default=… structure=…" (Article Sorting and Captions)
    std::string convertLine; // the layout line's fields for `quarntool convert` with the text style
    std::string convertPages; // its convert-page and convert-skip lines, without the tag
    std::string gridLine; // "content=… p=… q=… failed=… long=…" (quarntool grid of every page)
    std::string gridLong; // its grid-long lines, without the tag
    std::string pageTableLine; // "pages=… exit0=… exit1=… compared=… faults=…"
    std::string pageTablePages; // its page-table-page lines, without the tag
    std::string statsLine; // "open=… held=… words=… size=… chars=… total=…"
    bool copied = false; // pikepdf made the copy without annotations
    int imagesStatus = -1; // pdfimages -list on the copy
    std::string imagesListing; // its rows
    std::vector<bool> lenient; // per page: ours may be fewer
    quarntest::TempDir folder; // the peers' files; the copy is a.pdf

    PageInputs() = default;
    PageInputs(const PageInputs&) = delete;
    PageInputs& operator=(const PageInputs&) = delete;
    ~PageInputs();
};

// The caller has started the libraries on the thread (olkGlobalInit, ipdInit).
// tagged: the manifest tags the file `tagged`.
void readPageInputs(PageInputs* file, const std::string& path, const char* password, bool tagged);

// Words: on a held file (at least 20 words of pdftotext -raw -cropbox on the
// copy without annotations, no embedded font whose text needs its program),
// agreement of the word multisets at 0.97 or more (a lower floor, with its
// reason, for files the oracle reads differently). Records that a page draws
// touching on one line (kerned or glyph-by-glyph text) are read as one text
// before it is split at spaces. Prints the values on stdout.
std::string corpusWordsCheck(const PageInputs& file);
// Boxes: on rotation-0 pages of a held file, at least 98 % of the words found
// once on a page by both sides have the oracle's left and right edges within
// 1.0 pt and overlap it vertically by half the smaller height.
std::string corpusWordBoxesCheck(const PageInputs& file);
// Why the checks of the words (and of the layout) do not compare the file:
// "skip: <why>", "" when they do.
std::string corpusHeldSkip(const PageInputs& file);
// Layout (test_corpus_layout.cpp), from the same run of the peers: on a
// held file, the words of `quarntool layout --text` against pdftotext -raw
// -cropbox of the copy agree at 0.97 or more as multisets (the floors of the
// words check kept); their reading order, page by page against the nearer
// of pdftotext -cropbox and mutool draw -F txt of the copy, scores 0.85 or
// more (layout_oracle.py says how). Prints the values on stdout and adds the
// file's order to the run's total (printed and checked at the end of a run
// over every file).
std::string corpusLayoutContentCheck(const PageInputs& file);
std::string corpusLayoutOrderCheck(const PageInputs& file);
// Conversion: the same two checks on the text of `quarntool convert` with
// tests/runway2/styles/text.cfg, words broken at line ends joined on every
// side (the conversion joins them), its order added to a total of its own.
std::string corpusConvertContentCheck(const PageInputs& file);
std::string corpusConvertOrderCheck(const PageInputs& file);
// Gridded text (corpus_tables.cpp): on a held file, `quarntool grid` of
// every page: its words against pdftotext -layout -cropbox of the copy agree
// at 0.97 or more as multisets (the floors of the words check kept), and no
// line is longer than the page's cells per line plus its longest word.
std::string corpusGridCheck(const PageInputs& file);
// Page tables: `quarntool page-table` of every page exits 0 or 1 with
// quarntool's message, and on a held file, where it exits 0, its characters
// are those of the page's conversion (the same style): every galley comes
// once.
std::string corpusPageTableCheck(const PageInputs& file);
// Structure: on a held file, `quarntool layout --text --features 0x740431`
// (Article Sorting and Captions) succeeds and gives the same multiset of
// words as the default features: the structure passes lose and duplicate no
// word.
std::string corpusLayoutStructureCheck(const PageInputs& file);
// Statistics: on a held file with at least 200 words, the body size found
// after every page is gathered lies within 0.2 pt of the size setting most
// characters in `mutool draw -F stext` of the copy (sizes rounded to 0.1,
// characters inside the CropBox). A file whose most common size sets less
// than a tenth of its characters has no body size to compare and is skipped.
// The values are reported in *values when given.
std::string corpusFontStatsCheck(const PageInputs& file, std::string* values = nullptr);
// Pictures: on every page of the copy without annotations, the pictures page
// analysis makes (opened apart, from the copy) against pdfimages -list's rows
// of that page (type image and type stencil, counted apart). Pages that may
// draw images outside their display list (tiling patterns, Type 3 glyphs,
// soft masks) or hide some (optional content) may have fewer; pages with
// more than 10,000 images have none.
std::string corpusPicturesCheck(const PageInputs& file);
// Entities: on a file tagged `tagged`, after the statistics are gathered,
// every /S name of the structure tree (walked by pikepdf) has an entity in
// the engine's table, and those made for the document carry their name in
// angle brackets as markup.
std::string corpusEntitiesCheck(const PageInputs& file);
