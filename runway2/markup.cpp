// Output markup records and the character markup of words.
//
// Character markup keeps the markups it writes properly nested: every markup
// has a place (its nesting level, then a fixed order among markups of the same
// level), markups open in ascending place and close in descending place, and a
// change that closes or opens a markup at some place first closes every open
// markup placed after it (reopening those still wanted). The open markups thus
// always form a stack ordered by place, whatever the levels a style gives.
#include "runway2/markup.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/files/olknozzle.h"
#include "global/files/olkprogress.h"
#include "global/files/prefs.h"
#include "global/geometry/olkcolor.h"
#include "global/geometry/quad.h"
#include "global/text/istr.h"
#include "ipcolour.h"
#include "ipfont.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/bookmarks.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/links.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Writes the start and end texts of character markups around runs of words, and keeps the markup
// records, the class table and tables built from a page's galleys. prepareCharMarkup works out the
// look and link of a run, then calls closeCharMarkups and openCharMarkups while a memory nozzle
// catches their output for doc->markupArray. Both work from style->markupState, which lives on
// from word to word, so closing comes before opening and closeAllCharMarkups ends the sequence. In
// class mode collectPageClasses has to fill doc->classTable beforehand, or findClass finds nothing
// and no class span opens. buildTabTable uses none of that state.
const char* const kMarkupNames[MARKUP_ELEMENT_COUNT] = {
    "BOLD MARKUP",
    "ITALIC MARKUP",
    "MONO SPACED MARKUP",
    "SERIF MARKUP",
    "SANS SERIF MARKUP",
    "SUPER SCRIPT MARKUP",
    "SUB SCRIPT MARKUP",
    "HIGHLIGHT",
    "COLOUR",
    "COLOUR_ID",
    "IS_RAW_CHAR",
    "CLASS SPAN",
    "FOOTNOTE REFERENCE",
    "PARA MARKUP",
    "TABLE MARKUP",
    "ROW MARKUP",
    "CELL MARKUP",
    "STORY MARKUP",
    "UNDERLINE MARKUP",
    "FONT MARKUP",
    "FONT SIZE MARKUP",
    "DOC MARKUP",
    "TEXT RISE MARKUP",
    "TEXT SCALE MARKUP",
    "BULLET LIST",
    "LIST ITEM",
    "CHARSTYLE_DEFS MARKUP",
    "CHARSTYLE_USE MARKUP",
    "SEGMENTS MARKUP",
    "GALLEY_DEFS MARKUP",
};

const IChar kEmpty[1] = {0};

// A new copy of text, an empty one for null; NULL only when memory is short.
IChar* copyOrEmpty(const IChar* text)
{
    return istrdup(text ? text : kEmpty);
}

// ---------------------------------------------------------------------------
// Links

// Links are the document's link sources (HyperSrc); tests may put their own
// records in place through setMarkupLinkHooks.
void* pageLinkSource(OLKPage* page, const OLKRect* rect)
{
    // Without a current page there is nothing to search, and null reads as "no link" throughout
    // the character markup code.
    return page ? findLinkSource(page, rect) : nullptr;
}

int sourceLinkKind(const void* link)
{
    return static_cast<const HyperSrc*>(link)->kind;
}

void sourceLinkState(OLKDoc* doc, const void* link)
{
    olkDocTakeLinkState(doc, static_cast<const HyperSrc*>(link));
}

const MarkupLinkHooks kDefaultLinkHooks = {pageLinkSource, sourceLinkKind, sourceLinkState};
// Shared by the whole program, not kept per document; setMarkupLinkHooks changes it for every
// document at once.
MarkupLinkHooks gLinkHooks = kDefaultLinkHooks;

// The link source covering a run; none until links are gathered.
void* runLinkSource(OLKPage* page, const OLKRect* rect)
{
    return gLinkHooks.findLinkSource(page, rect);
}

const Markup* linkMarkupOf(const OLKStyle* style, const void* link)
{
    // Null stands for no markup; placeOf, writesNothing and the writers accept it.
    if (!link)
        return nullptr;
    switch (gLinkHooks.linkKind(link)) {
    case 3:
    case 5: return &style->linkMarkups[LINK_FILE];
    case 4: return &style->linkMarkups[LINK_WEB];
    default: return &style->linkMarkups[LINK_HYPERLINK_SOURCE];
    }
}

// ---------------------------------------------------------------------------
// The character markups a word can open, in their fixed order among markups
// of one nesting level (the order in which they open).

enum Slot {
    // The numeric values matter: placeOf adds them to the nesting level, so moving an entry
    // changes which markup encloses which at equal levels.
    SLOT_ENTITY,
    SLOT_LINK,
    SLOT_CLASS,
    SLOT_SUPER,
    SLOT_SUB,
    SLOT_BOLD,
    SLOT_HIGHLIGHT,
    SLOT_ITALIC,
    SLOT_SERIF,
    SLOT_SANS,
    SLOT_MONO,
    SLOT_BAND,
    SLOT_COLOUR_ID,
    SLOT_COLOUR,
    SLOT_FOOTNOTE,
    SLOT_COUNT,
};

// Ties an attribute bit of a word to its place among the slots and to its record in the style's
// elementMarkups table.
struct AttributeSlot {
    Slot slot;
    uint32_t bit;
    int markup;
};

const AttributeSlot kAttributeSlots[] = {
    {SLOT_SUPER, CHAR_SUPER, MARKUP_SUPER},
    {SLOT_SUB, CHAR_SUB, MARKUP_SUB},
    {SLOT_BOLD, CHAR_BOLD, MARKUP_BOLD},
    {SLOT_HIGHLIGHT, CHAR_HIGHLIGHT, MARKUP_HIGHLIGHT},
    {SLOT_ITALIC, CHAR_ITALIC, MARKUP_ITALIC},
    {SLOT_SERIF, CHAR_SERIF, MARKUP_SERIF},
    {SLOT_SANS, CHAR_SANS, MARKUP_SANS},
    {SLOT_MONO, CHAR_MONO, MARKUP_MONO},
};

// What the next piece of text wants.
struct Wanted {
    // CHAR_ bits, including those that a class carries in class mode.
    uint32_t attributes;
    int fontStat;
    // Packed as 0xRRGGBB by packRGB. 0 means no colour markup, so black text gets none.
    uint32_t colour;
    // closeAllCharMarkups passes 0, which closes an open band even when the statistic stays the
    // same.
    float size;
    void* link;
    int entity;
    int footnote;
    int classIndex; // class mode: the class of the piece, -1 none
};

// Each level takes a block of SLOT_COUNT (15) places, so levels never overlap and two slots never
// share a place at any mix of levels. Bold (slot 5) at level 1 is at 20, italic (7) at level 1 at
// 22, a link (1) at level 2 at 31: the link opens inside both. A null markup counts as level 0.
int64_t placeOf(const Markup* markup, Slot slot)
{
    int64_t nesting = markup ? markup->nesting : 0;
    return nesting * SLOT_COUNT + slot;
}

// A markup that writes nothing at either end: no other markup needs to close
// around it (a style's normal font band is usually one).
bool writesNothing(const Markup* markup)
{
    // Both texts have to be empty. A markup with only an end text still takes part in the nesting.
    return !markup || ((!markup->start || !markup->start[0]) && (!markup->end || !markup->end[0]));
}

const Markup* entityMarkup(const OLKDoc* doc, int id)
{
    Runway* engine = doc->engine;
    // The range is tested before the slot is read, and an empty slot gives null, so an unknown
    // entity is treated as one without markup.
    if (!engine || id < 0 || id >= RUNWAY_ENTITY_SLOTS || id == ENTITY_NONE || !engine->entities[id])
        return nullptr;
    return &engine->entities[id]->markup;
}

// Bands count from 1, and 0 means that none is open. The number is checked against the style's own
// count and against STYLE_MAX_FONT_BANDS, since it is used directly as an array index.
const Markup* bandMarkup(const OLKStyle* style, int band)
{
    const FontBands* bands = style->fontBands;
    if (!bands || band < 1 || band > bands->count || band > STYLE_MAX_FONT_BANDS)
        return nullptr;
    return &bands->bands[band];
}

const Markup* element(const OLKStyle* style, int index)
{
    return style->elementMarkups ? &style->elementMarkups[index] : nullptr;
}

bool classMode(const OLKDoc* doc)
{
    return doc->features & OLK_FEATURE_CLASS_MARKUP;
}

// The attribute markups that are written one by one: all of them, or only
// super and subscript in class mode (the class carries the others).
bool attributeWritten(const OLKDoc* doc, Slot slot)
{
    return !classMode(doc) || slot == SLOT_SUPER || slot == SLOT_SUB;
}

// Footnotes count from 1. Without document statistics none is known, so no reference opens.
bool footnoteKnown(const OLKDoc* doc, int footnote)
{
    return doc->stats && footnote >= 1 && footnote <= doc->stats->footnoteCount;
}

// A reference opens only for a known footnote that is neither open already nor equal to
// footnoteDef in the state.
bool footnoteOpens(const OLKDoc* doc, const CharMarkupState& state, const Wanted& w)
{
    return w.footnote != 0 && w.footnote != state.footnote && w.footnote != state.footnoteDef
        && footnoteKnown(doc, w.footnote);
}

// Holds the place beside the markup so that gathered texts can be sorted without their slot. The
// markup may be null; it then has a place but writes nothing.
struct Pending {
    const Markup* markup;
    int64_t place;
};

// Markups that open for w against the current state (each with its place).
void gatherOpening(OLKDoc* doc, OLKStyle* style, const Wanted& w, int band, std::vector<Pending>& out)
{
    // Only differences from the state count. Called from closeCharMarkups, this finds the markups
    // that are new to the piece; called from openCharMarkups, it also finds those that closing has
    // just cleared from the state and the piece still wants, which is how they reopen.
    const CharMarkupState& st = style->markupState;
    if (w.entity != ENTITY_NONE && w.entity != st.entity) {
        const Markup* m = entityMarkup(doc, w.entity);
        if (m)
            out.push_back({m, placeOf(m, SLOT_ENTITY)});
    }
    if (w.link && w.link != st.link) {
        const Markup* m = linkMarkupOf(style, w.link);
        out.push_back({m, placeOf(m, SLOT_LINK)});
    }
    // classIndex is -1 when the appearance is not in the class table; no span opens then.
    if (classMode(doc) && w.classIndex >= 0 && w.classIndex != st.classIndex) {
        const Markup* m = element(style, MARKUP_CLASS_SPAN);
        out.push_back({m, placeOf(m, SLOT_CLASS)});
    }
    for (const AttributeSlot& a : kAttributeSlots) {
        if (!attributeWritten(doc, a.slot) || !(w.attributes & a.bit) || (st.openBits & a.bit))
            continue;
        const Markup* m = element(style, a.markup);
        out.push_back({m, placeOf(m, a.slot)});
    }
    // The statistic is compared, not the band: two statistics that fall in the same band still
    // close and reopen it.
    if (w.fontStat != st.fontStat && band != 0) {
        const Markup* m = bandMarkup(style, band);
        out.push_back({m, placeOf(m, SLOT_BAND)});
    }
    // The two colour markups open as a pair under the single state field colour. In class mode the
    // class carries the colour instead.
    if (!classMode(doc) && w.colour != st.colour && w.colour != 0) {
        const Markup* id = element(style, MARKUP_COLOUR_ID);
        const Markup* colour = element(style, MARKUP_COLOUR);
        out.push_back({id, placeOf(id, SLOT_COLOUR_ID)});
        out.push_back({colour, placeOf(colour, SLOT_COLOUR)});
    }
    if (footnoteOpens(doc, st, w)) {
        const Markup* m = element(style, MARKUP_FOOTNOTE_REF);
        out.push_back({m, placeOf(m, SLOT_FOOTNOTE)});
    }
}

int writeEnds(OLKDoc* doc, OLKStyle* style, std::vector<Pending>& list)
{
    // Descending place closes the innermost markup first, the reverse of the order in writeStarts.
    std::stable_sort(
        list.begin(), list.end(), [](const Pending& a, const Pending& b) { return a.place > b.place; });
    // The first failing write stops the loop, so later ends are not written. Missing and empty
    // texts are passed over without a call.
    for (const Pending& p : list)
        if (p.markup && p.markup->end && p.markup->end[0])
            if (int rc = olkOutputString(doc, style, p.markup->end))
                return rc;
    return 0;
}

int writeStarts(OLKDoc* doc, OLKStyle* style, std::vector<Pending>& list)
{
    // Ascending place opens the enclosing markup first: with bold at 20 and a link at 31, bold's
    // start goes out before the link's.
    std::stable_sort(
        list.begin(), list.end(), [](const Pending& a, const Pending& b) { return a.place < b.place; });
    for (const Pending& p : list)
        if (p.markup && p.markup->start && p.markup->start[0])
            if (int rc = olkOutputString(doc, style, p.markup->start))
                return rc;
    return 0;
}

Wanted wantedOf(const OLKDoc* doc, uint32_t attributes, int fontStat, uint32_t colour, float size, void* link,
    int entity, int footnote)
{
    // The script bits are masked out for the class lookup because runClass stores attributes from
    // fontAttributes, which never sets them. Left in, they would make a superscript run match no
    // class.
    Wanted w {attributes, fontStat, colour, size, link, entity, footnote, -1};
    // Super and subscript have markups of their own in class mode; the class
    // is that of the rest of the appearance.
    if (classMode(doc))
        w.classIndex = findClass(doc, fontStat, colour, attributes & ~(CHAR_SUPER | CHAR_SUB));
    return w;
}

int checkArguments(OLKDoc* doc, OLKStyle* style, const char* what)
{
    if (!doc || !style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "%s: no document or style", what);
    return 0;
}

// The band of the new piece when its statistic opens one, 0 otherwise.
int openingBand(OLKDoc* doc, OLKStyle* style, const Wanted& w)
{
    // The same statistic means the band is open already. Closing a band sets the state's statistic
    // to -1, so a band closed only for the sake of nesting is seen as opening again.
    if (w.fontStat == style->markupState.fontStat)
        return 0;
    return fontBandForSize(doc, style, w.size);
}

// ---------------------------------------------------------------------------
// Colour

uint32_t packRGB(const float* rgb)
{
    uint32_t packed = 0;
    for (int i = 0; i < 3; i++) {
        // Written as a negated comparison so that NaN is caught along with negative values; either
        // makes the whole colour 0.
        if (!(rgb[i] >= 0))
            return 0;
        // Rounds to the nearest step and caps at 255, so components above 1 are accepted. For
        // example 1, 0.5, 0 becomes 255, 128, 0, packed as 0xFF8000.
        double scaled = std::floor(double(rgb[i]) * 255.0 + 0.5);
        packed = (packed << 8) | static_cast<uint32_t>(std::min(scaled, 255.0));
    }
    return packed;
}

// ---------------------------------------------------------------------------
// Class table

MarkupClass* classEntries(const OLKDoc* doc)
{
    // Null until addClass has stored the first class, so fetch the pointer again after adding
    // rather than keeping it.
    return doc->classTable ? static_cast<MarkupClass*>(olkBufferGetData(doc->classTable)) : nullptr;
}

// The statistic, colour and attributes of one run of a word for the class
// table; false when the run's font has no statistic.
bool runClass(OLKPage* page, IPVis* run, float size, MarkupClass* out)
{
    OLKDoc* doc = page->doc;
    IPFont* font = ipTextGetFont(run);
    const char* name = findFontStatName(doc, font);
    if (!name)
        return false;
    int stat = findFontStat(doc, name, size);
    if (stat < 0)
        return false;
    out->fontStat = stat;
    // Uses the same colour function and the same soften rule as prepareCharMarkup. The two have to
    // agree, since findClass compares colours exactly.
    out->colour = textRunColour(page, run, (doc->features & OLK_FEATURE_CROP_WHITE) ? 1 : 0);
    out->attributes = fontAttributes(font, name, doc->engine);
    if ((doc->xFeatures & OLK_XFEATURE_ITALIC_SKEW) && ipTextIsSkewed(run))
        out->attributes |= CHAR_ITALIC;
    return true;
}

// ---------------------------------------------------------------------------
// Tab tables

float centreOf(const DItem* item)
{
    return (item->rect.top + item->rect.bottom) / 2;
}

// Vertical span of one table row. Coordinates grow upwards here, so top is the larger value.
struct RowBand {
    float top;
    float bottom;
};

// band is an index into the bands once they are sorted from the top down, so a smaller index means
// a higher row.
struct Placed {
    DItem* item;
    size_t band;
};

} // namespace

// ---------------------------------------------------------------------------
// Records

const char* markupName(int index)
{
    // Gives null outside the range, which lets createMarkupTable build tables longer than the list
    // of names.
    return index >= 0 && index < MARKUP_ELEMENT_COUNT ? kMarkupNames[index] : nullptr;
}

Markup* createMarkupTable(int count)
{
    if (count <= 0)
        return nullptr;
    // The records have to start zeroed: when a copy fails halfway, freeMarkupTable walks the whole
    // table and frees the pointers of records that were never filled.
    auto* table = static_cast<Markup*>(olkcalloc(static_cast<size_t>(count) * sizeof(Markup), "Markup"));
    if (!table)
        return nullptr;
    for (int i = 0; i < count; i++) {
        table[i].name = markupName(i);
        // Start and end are never null in a new table, only empty. Prefix and suffix stay null
        // until setMarkupFull fills them.
        table[i].start = copyOrEmpty(nullptr);
        table[i].end = copyOrEmpty(nullptr);
        if (!table[i].start || !table[i].end) {
            freeMarkupTable(table, count);
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Markup");
            return nullptr;
        }
    }
    return table;
}

// Frees the four texts and leaves the record itself, its name and its nesting alone. The name
// points into a static table and is not owned. The pointers are cleared, so a second call does no
// harm.
void freeMarkup(Markup* record)
{
    if (!record)
        return;
    std::free(record->prefix);
    std::free(record->start);
    std::free(record->end);
    std::free(record->suffix);
    record->prefix = record->start = record->end = record->suffix = nullptr;
}

void freeMarkupTable(Markup* table, int count)
{
    if (!table)
        return;
    for (int i = 0; i < count; i++)
        freeMarkup(&table[i]);
    std::free(table);
}

int setMarkup(Markup* record, const char* start, const char* end, int nesting)
{
    if (!record)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "setMarkup: no record");
    // UTF-8, as every 8-bit text of the program.
    IChar* s = utf8toistrAlloc(start ? start : "");
    IChar* e = utf8toistrAlloc(end ? end : "");
    if (!s || !e) {
        std::free(s);
        std::free(e);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Markup");
    }
    std::free(record->start);
    std::free(record->end);
    record->start = s;
    record->end = e;
    record->nesting = nesting;
    return 0;
}

int setMarkupFull(Markup* record, const IChar* start, const IChar* prefix, const IChar* suffix,
    const IChar* end, int nesting)
{
    if (!record)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "setMarkupFull: no record");
    // All four copies are made before freeMarkup drops the old texts. A failure therefore changes
    // nothing, and the arguments may even be the record's own strings.
    IChar* s = copyOrEmpty(start);
    IChar* p = copyOrEmpty(prefix);
    IChar* x = copyOrEmpty(suffix);
    IChar* e = copyOrEmpty(end);
    if (!s || !p || !x || !e) {
        std::free(s);
        std::free(p);
        std::free(x);
        std::free(e);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Markup");
    }
    freeMarkup(record);
    record->start = s;
    record->prefix = p;
    record->suffix = x;
    record->end = e;
    record->nesting = nesting;
    return 0;
}

// Expects a table of MARKUP_ELEMENT_COUNT records. Sections are found by their name in
// kMarkupNames, so renaming an entry there loses the values stored under the old name. When a
// record fails, those before it keep their new values.
int loadCharMarkups(Markup* table, const Prefs* prefs)
{
    if (!table || !prefs)
        return 0;
    for (int i = 0; i < MARKUP_ELEMENT_COUNT; i++) {
        const char* section = kMarkupNames[i];
        // Start decides whether a section counts: without it the record keeps what it had, even
        // when the section holds other keys. When Start is there, a missing End, Prefix or Suffix
        // becomes an empty text.
        if (!olkPrefsGetValue(prefs, section, "Start"))
            continue;
        int rc = setMarkupFull(&table[i], olkPrefsGetValue(prefs, section, "Start"),
            olkPrefsGetValue(prefs, section, "Prefix"), olkPrefsGetValue(prefs, section, "Suffix"),
            olkPrefsGetValue(prefs, section, "End"), olkPrefsGetInt(prefs, section, "Nesting Level"));
        if (rc)
            return rc;
    }
    return 0;
}

int saveCharMarkups(const Markup* table, Prefs* prefs)
{
    if (!table || !prefs)
        return 0;
    for (int i = 0; i < MARKUP_ELEMENT_COUNT; i++) {
        const char* section = kMarkupNames[i];
        if (int rc = olkPrefsSetIstr(prefs, section, "Start", table[i].start ? table[i].start : kEmpty))
            return rc;
        if (int rc = olkPrefsSetIstr(prefs, section, "End", table[i].end ? table[i].end : kEmpty))
            return rc;
        if (int rc = olkPrefsSetInt(prefs, section, "Nesting Level", table[i].nesting))
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Character markup

void resetCharMarkupState(OLKStyle* style)
{
    if (!style)
        return;
    CharMarkupState& st = style->markupState;
    st.openBits = 0;
    st.band = 0;
    // -1 is no statistic, as 0 can be a valid index; the first piece with a statistic is then seen
    // as a change and opens its band.
    st.fontStat = -1;
    st.colour = 0;
    st.link = nullptr;
    st.classIndex = -1;
}

// Lists the open markups, finds the lowest place where something closes or opens, then ends each
// markup that has to close or lies above that place. Say bold is at 20, italic at 22 and a link at
// 31, and the next piece only drops italic: the closing place is 22, so the link and italic end
// while bold stays open. The link's state is cleared too, so openCharMarkups starts it again.
int closeCharMarkups(OLKDoc* doc, OLKStyle* style, uint32_t attributes, int fontStat, uint32_t colour,
    float size, void* link, int entity, int footnote)
{
    if (int rc = checkArguments(doc, style, "closeCharMarkups"))
        return rc;
    CharMarkupState& st = style->markupState;
    Wanted w = wantedOf(doc, attributes, fontStat, colour, size, link, entity, footnote);
    bool inClasses = classMode(doc);

    // What is open now, and whether the new piece makes it close.
    struct OpenMarkup {
        // bit is used only by the attribute slots, to clear them from openBits; the other slots
        // carry 0.
        Slot slot;
        const Markup* markup;
        bool mustClose;
        uint32_t bit;
    };
    std::vector<OpenMarkup> open;
    if (st.entity != ENTITY_NONE)
        open.push_back({SLOT_ENTITY, entityMarkup(doc, st.entity), w.entity != st.entity, 0});
    if (st.link)
        open.push_back({SLOT_LINK, linkMarkupOf(style, st.link), w.link != st.link, 0});
    // An open class closes when the new appearance has another class or none.
    if (inClasses && st.classIndex != -1)
        open.push_back({SLOT_CLASS, element(style, MARKUP_CLASS_SPAN), w.classIndex != st.classIndex, 0});
    for (const AttributeSlot& a : kAttributeSlots)
        if (attributeWritten(doc, a.slot) && (st.openBits & a.bit))
            open.push_back({a.slot, element(style, a.markup), !(w.attributes & a.bit), a.bit});
    if (st.band != 0)
        open.push_back({SLOT_BAND, bandMarkup(style, st.band), w.fontStat != st.fontStat || w.size == 0, 0});
    if (!inClasses && st.colour != 0) {
        bool changed = w.colour != st.colour;
        open.push_back({SLOT_COLOUR_ID, element(style, MARKUP_COLOUR_ID), changed, 0});
        open.push_back({SLOT_COLOUR, element(style, MARKUP_COLOUR), changed, 0});
    }
    if (st.footnote != 0)
        open.push_back({SLOT_FOOTNOTE, element(style, MARKUP_FOOTNOTE_REF), w.footnote != st.footnote, 0});

    // The closing place: the first place at which a markup closes or a new
    // one opens; every open markup after it closes too.
    int64_t closing = INT64_MAX;
    // Markups that write nothing do not lower the closing place, so a switch between serif and
    // sans with empty texts closes nothing around it. They still leave the state below, through
    // mustClose.
    for (const OpenMarkup& o : open)
        if (o.mustClose && !writesNothing(o.markup))
            closing = std::min(closing, placeOf(o.markup, o.slot));
    std::vector<Pending> opening;
    // Has to run before the state is changed below, because it compares the new piece with what is
    // open now.
    gatherOpening(doc, style, w, openingBand(doc, style, w), opening);
    for (const Pending& p : opening)
        if (!writesNothing(p.markup))
            closing = std::min(closing, p.place);

    std::vector<Pending> ends;
    bool entityClosed = false;
    for (const OpenMarkup& o : open) {
        int64_t place = placeOf(o.markup, o.slot);
        // A markup that stays wanted survives only at or below the closing place. With nothing to
        // close or open, the closing place is INT64_MAX and no markup ends here.
        if (!o.mustClose && place <= closing)
            continue;
        ends.push_back({o.markup, place});
        switch (o.slot) {
        case SLOT_ENTITY: entityClosed = true; break;
        case SLOT_LINK:
            // The link is handed to the document before writeEnds writes its end text, and before
            // the state forgets it.
            gLinkHooks.takeLinkState(doc, st.link);
            st.link = nullptr;
            break;
        case SLOT_CLASS: st.classIndex = -1; break;
        case SLOT_BAND:
            st.band = 0;
            // Forgetting the statistic makes openCharMarkups see a change and open the band again,
            // even for a piece with the same statistic.
            st.fontStat = -1;
            break;
        case SLOT_COLOUR_ID:
        case SLOT_COLOUR: st.colour = 0; break;
        case SLOT_FOOTNOTE: st.footnote = 0; break;
        default: st.openBits &= ~o.bit; break;
        }
    }
    int rc = writeEnds(doc, style, ends);
    // The entity stays in the state while the ends are written and is cleared afterwards, also
    // when a write failed.
    if (entityClosed)
        st.entity = ENTITY_NONE;
    return rc;
}

// Expects closeCharMarkups to have run with the same arguments. It opens what the piece wants and
// the state lacks, and cannot close anything.
int openCharMarkups(OLKDoc* doc, OLKStyle* style, uint32_t attributes, int fontStat, uint32_t colour,
    float size, void* link, int entity, int footnote)
{
    if (int rc = checkArguments(doc, style, "openCharMarkups"))
        return rc;
    CharMarkupState& st = style->markupState;
    Wanted w = wantedOf(doc, attributes, fontStat, colour, size, link, entity, footnote);
    // The band and the list of starts are worked out before any field of the state changes;
    // afterwards nothing would differ from the state and nothing would open.
    int band = openingBand(doc, style, w);
    std::vector<Pending> starts;
    gatherOpening(doc, style, w, band, starts);

    // The document takes the new link before the start texts are written, as it does for the end
    // texts when a link closes.
    if (w.link && w.link != st.link)
        gLinkHooks.takeLinkState(doc, w.link);
    if (classMode(doc) && w.classIndex >= 0)
        st.classIndex = w.classIndex;
    if (w.fontStat != st.fontStat) {
        st.band = band;
        st.fontStat = w.fontStat;
    }
    if (!classMode(doc))
        st.colour = w.colour;
    if (footnoteOpens(doc, st, w))
        st.footnote = w.footnote;
    // Takes all bits, in class mode also those without a markup of their own; attributeWritten
    // filters them out again when closing.
    st.openBits = w.attributes;
    st.link = w.link;
    st.entity = w.entity;
    if (style->charMarkupMode == 0)
        return 0;
    return writeStarts(doc, style, starts);
}

int closeAllCharMarkups(OLKDoc* doc, OLKStyle* style)
{
    // These values want nothing: no bits, statistic -1, colour 0, no link, entity or footnote.
    // Each open markup therefore has to close, and the size of 0 does the same for the band.
    return closeCharMarkups(doc, style, 0, -1, 0, 0, nullptr, ENTITY_NONE, 0);
}

// Returns the document's own array, valid until the next call; the caller does not free it. Entry
// i is the text to write before run i: the ends left over from earlier runs, then the starts for
// this one. A null entry means that the run was skipped. Markups of the last run stay open for the
// next word or closeAllCharMarkups.
IChar** prepareCharMarkup(OLKDoc* doc, OLKStyle* style, WordRecord* word, int script)
{
    if (checkArguments(doc, style, "prepareCharMarkup"))
        return nullptr;
    if (!word || !word->vis || word->vis->kind != IP_VIS_TEXT) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "prepareCharMarkup: no text object");
        return nullptr;
    }
    Runway* engine = doc->engine;
    if (!engine) {
        OLK_SET_ERROR(OLK_E_NOT_READY, "prepareCharMarkup: no engine");
        return nullptr;
    }
    int runs = word->lastRun + 1;
    // The array is reused word after word: last word's texts go first.
    for (int i = 0; i < doc->markupArraySize; i++) {
        std::free(doc->markupArray[i]);
        doc->markupArray[i] = nullptr;
    }
    // One entry more than the runs, so a null follows the last run. The old texts are freed by
    // now, so the larger array starts empty and nothing needs copying.
    if (doc->markupArraySize < runs + 1) {
        auto* grown
            = static_cast<IChar**>(olkcalloc(static_cast<size_t>(runs + 1) * sizeof(IChar*), "Markup"));
        if (!grown) {
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Markup");
            return nullptr;
        }
        std::free(doc->markupArray);
        doc->markupArray = grown;
        doc->markupArraySize = runs + 1;
    }
    OLKPage* page = nullptr;
    // The sign is tested before the cast, since a negative page number would turn into a huge
    // unsigned one. The page may stay null: colours are then converted without one, and the
    // default hook finds no link.
    if (doc->pageMap && doc->currentPage >= 0 && static_cast<uint32_t>(doc->currentPage) < doc->pageCount)
        page = doc->pageMap[doc->currentPage];
    int soften = (doc->features & OLK_FEATURE_CROP_WHITE) ? 1 : 0;
    float firstSize = 0;

    // Clears all texts, so no half-filled array is left for a caller, but keeps the array itself
    // for the next word.
    auto fail = [&](int) -> IChar** {
        for (int i = 0; i < doc->markupArraySize; i++) {
            std::free(doc->markupArray[i]);
            doc->markupArray[i] = nullptr;
        }
        return nullptr;
    };

    for (int i = 0; i < runs; i++) {
        // Run 0 is the text object itself; further runs are fetched as its parts.
        IPVis* run = i == 0 ? word->vis : ipTextGetPart(word->vis, i);
        if (!run)
            break;
        uint32_t colour = textRunColour(page, run, soften);
        IPFont* font = ipTextGetFont(run);
        void* link = nullptr;
        OLKQuad quad;
        if (ipTextGetPartQuad(word->vis, i, &quad) == 0) {
            OLKRect bounds;
            quadGetBounds(&bounds, &quad);
            link = runLinkSource(page, &bounds);
        } else {
            // A run without a quad merely has no link, so the error must not linger and be taken
            // for a failure of this call.
            olkClearError();
        }
        const char* name = findFontStatName(doc, font);
        // The first run's size is noted before its font is looked up, so with oneSizePerWord later
        // runs use it even when the first run is skipped. The size feeds both the statistic and
        // the band.
        float size = ipTextGetFontSize(run);
        if (i == 0)
            firstSize = size;
        else if (style->oneSizePerWord)
            size = firstSize;
        if (!name)
            continue;
        uint32_t attributes = fontAttributes(font, name, engine) | static_cast<uint32_t>(script & 0xFF);
        int stat = findFontStat(doc, name, size);
        if (ipTextIsSkewed(run))
            attributes |= CHAR_ITALIC;
        // A skipped run leaves the markup state untouched, so the next run that counts is compared
        // with the last one that did.
        if (stat < 0)
            continue;

        OLKNozzle* nozzle = olkMemNozzleCreate();
        if (!nozzle)
            return fail(olkErrorOr(OLK_E_OUT_OF_MEMORY));
        // From here the output of the engine goes to the memory nozzle, which is popped again on
        // success and failure alike. If the push itself fails, the nozzle is still ours to close.
        if (int rc = runwayPushNozzle(engine, nozzle)) {
            olkNozzleClose(nozzle);
            return fail(rc);
        }
        int rc = closeCharMarkups(
            doc, style, attributes, stat, colour, size, link, word->entityClass, word->footnote);
        if (!rc)
            rc = openCharMarkups(
                doc, style, attributes, stat, colour, size, link, word->entityClass, word->footnote);
        IChar* text = rc ? nullptr : olkMemNozzleGetText(nozzle, nullptr);
        runwayPopNozzle(engine);
        if (rc || !text)
            return fail(rc ? rc : olkErrorOr(OLK_E_OUT_OF_MEMORY));
        doc->markupArray[i] = text;
    }
    return doc->markupArray;
}

void olkDocFreeMarkupState(OLKDoc* doc)
{
    if (!doc)
        return;
    for (int i = 0; i < doc->markupArraySize; i++)
        std::free(doc->markupArray[i]);
    std::free(doc->markupArray);
    // Pointers and counts are reset with the memory, so the document can gather classes and
    // prepare markups afresh afterwards.
    doc->markupArray = nullptr;
    doc->markupArraySize = 0;
    olkBufferFree(doc->classTable);
    doc->classTable = nullptr;
    doc->classCount = 0;
}

void setMarkupLinkHooks(const MarkupLinkHooks* hooks)
{
    // Starts from the defaults each time, so a member left null gets the default function, not the
    // one set by an earlier call. Null hooks restore all three.
    gLinkHooks = kDefaultLinkHooks;
    if (!hooks)
        return;
    if (hooks->findLinkSource)
        gLinkHooks.findLinkSource = hooks->findLinkSource;
    if (hooks->linkKind)
        gLinkHooks.linkKind = hooks->linkKind;
    if (hooks->takeLinkState)
        gLinkHooks.takeLinkState = hooks->takeLinkState;
}

// ---------------------------------------------------------------------------
// Font bands, colours and font classes

int fontBandForSize(OLKDoc* doc, OLKStyle* style, float size)
{
    const FontBands* bands = style ? style->fontBands : nullptr;
    if (!bands || bands->count < 1)
        return 0;
    int count = std::min<int>(bands->count, STYLE_MAX_FONT_BANDS);
    // The normal band is forced into 1..count, so neither division below can have a zero divisor.
    int normal = std::clamp<int>(bands->normal, 1, count);
    const DocStats* stats = doc ? doc->stats : nullptr;
    if (!stats || !std::isfinite(size))
        return normal;
    double body = stats->bodySize, maxSize = stats->maxSize, minSize = stats->minSize;
    // Sizes above the recorded maximum count as the maximum. Sizes below the minimum are handled
    // by the final clamp.
    double s = std::min<double>(size, maxSize);
    double d = s - body;
    double band = normal;
    // Sizes within half a point of the body stay in the normal band. Larger ones move towards band
    // 1: with normal 3, body 10 and maximum 22 the step is 4, so size 12 stays in band 3, 15 gives
    // band 2, and 22 gives 0, clamped to 1.
    if (d > 0.5) {
        double step = (maxSize - body) / normal;
        if (step > 0)
            band = normal - std::trunc(d / step);
    } else if (d < -0.5) {
        // Smaller sizes count back from the last band. With 7 bands, normal 3, body 10 and minimum
        // 6 the step is 4 / 5 = 0.8: size 6 gives band 7, 8 gives 7 - 2 = 5, and 9 gives 7 - 3 =
        // 4.
        double step = (body - minSize) / (count - normal + 1);
        band = step > 0 ? count - std::trunc((s - minSize) / step) : count;
    }
    if (!std::isfinite(band))
        return normal;
    return static_cast<int>(std::clamp<double>(band, 1, count));
}

// Returns the fill colour as 0xRRGGBB. With soften, light colours are darkened to a fixed gray
// level. Black, an unknown colour family, a failed conversion and a run that is not text all give
// 0.
uint32_t textRunColour(OLKPage* page, const IPVis* run, int soften)
{
    if (!run || run->kind != IP_VIS_TEXT)
        return 0;
    const auto* text = static_cast<const IPVisText*>(run);
    IPColour device {};
    if (ipColourToDeviceColour(page ? page->ipPage : nullptr, &device, &text->fillColour, nullptr)) {
        olkClearError();
        return 0;
    }
    // Points into the local copy, so softening never changes the run's own colour.
    float* c = device.components;
    float rgb[3] = {0, 0, 0};
    const float light = 0.75f;
    switch (device.family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY:
        if (soften && c[0] > light)
            c[0] = light;
        rgb[0] = rgb[1] = rgb[2] = c[0];
        break;
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB:
        // All three components must be light: white becomes 0.75 each, packed as 0xBFBFBF, while
        // pure yellow (1, 1, 0) keeps its colour.
        if (soften && c[0] > light && c[1] > light && c[2] > light)
            c[0] = c[1] = c[2] = light;
        rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
        break;
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK:
        // For inks light means small values, hence the reversed test: all four must be below 0.25
        // and are then raised to it.
        if (soften && c[0] < 0.25f && c[1] < 0.25f && c[2] < 0.25f && c[3] < 0.25f)
            c[0] = c[1] = c[2] = c[3] = 0.25f;
        convertCMYKtoRGBFloat(&rgb[0], &rgb[1], &rgb[2], c[0], c[1], c[2], c[3]);
        break;
    default: return 0;
    }
    return packRGB(rgb);
}

int fontIsSerif(uint32_t fontFlags, const char* name)
{
    if (fontFlags & 0x2)
        return 1;
    if (!name)
        return 0;
    // A name with "sans" in it is ruled out, so "Sans Serif" does not count as serif although it
    // contains the word.
    return cstrcasestr(name, "serif") && !cstrcasestr(name, "sans") ? 1 : 0;
}

int fontIsMono(uint32_t fontFlags, const char* name)
{
    if (fontFlags & 0x1)
        return 1;
    // Fonts without a descriptor (the standard Courier) still say so by name.
    return name && (cstrcasestr(name, "courier") || cstrcasestr(name, "mono")) ? 1 : 0;
}

// Sets exactly one of mono, serif and sans. Mono is tested first, so a fixed-width font with
// serifs counts as mono only, and sans is what remains. Highlight depends on the engine and not on
// the font.
uint32_t fontAttributes(IPFont* font, const char* fontName, Runway* engine)
{
    uint32_t attributes = 0;
    uint32_t flags = 0;
    if (font) {
        const int32_t* descriptor = ipFontGetDescriptorFlags(font);
        flags = descriptor ? static_cast<uint32_t>(*descriptor) : 0;
        if (ipFontIsBold(font, fontName))
            attributes |= CHAR_BOLD;
        if (ipFontIsItalic(font, &font->italicAngle, fontName))
            attributes |= CHAR_ITALIC;
    } else if (fontName) {
        // Without a font object the name alone decides.
        if (ipFontIsBold(nullptr, fontName))
            attributes |= CHAR_BOLD;
        if (ipFontIsItalic(nullptr, nullptr, fontName))
            attributes |= CHAR_ITALIC;
    }
    if (fontIsMono(flags, fontName))
        attributes |= CHAR_MONO;
    else if (fontIsSerif(flags, fontName))
        attributes |= CHAR_SERIF;
    else
        attributes |= CHAR_SANS;
    if (engine && engine->highlightCount > 0)
        attributes |= CHAR_HIGHLIGHT;
    return attributes;
}

// ---------------------------------------------------------------------------
// Class table

int findClass(const OLKDoc* doc, int fontStat, uint32_t colour, uint32_t attributes)
{
    // The index found is what markupState.classIndex stores. Classes are only ever appended, so an
    // index keeps its meaning until olkDocFreeMarkupState. All three values must match exactly.
    const MarkupClass* entries = doc ? classEntries(doc) : nullptr;
    for (int i = 0; entries && i < doc->classCount; i++)
        if (entries[i].fontStat == fontStat && entries[i].colour == colour
            && entries[i].attributes == attributes)
            return i;
    return -1;
}

int addClass(OLKDoc* doc, int fontStat, uint32_t colour, uint32_t attributes)
{
    if (!doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "addClass: no document");
    // A known class is success too, so 0 does not tell whether an entry was added; findClass gives
    // the index.
    if (findClass(doc, fontStat, colour, attributes) >= 0)
        return 0;
    if (!doc->classTable) {
        doc->classTable = olkBufferCreate();
        if (!doc->classTable)
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Class table");
    }
    MarkupClass entry {fontStat, colour, attributes};
    if (int rc = olkBufferAppend(doc->classTable, &entry, sizeof entry))
        return rc;
    // Counted only after the append succeeded, so findClass never reads past the stored entries.
    doc->classCount++;
    return 0;
}

int collectPageClasses(OLKPage* page, float span)
{
    if (!page || !page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "collectPageClasses: no page");
    OLKDoc* doc = page->doc;
    Runway* engine = doc->engine;
    // The limit is in tenths of a point: the fallback of 40 means 4 points.
    float minSize = (engine ? runwayGetLimit(engine, RUNWAY_LIMIT_MIN_FONT_SIZE) : 40) / 10.0f;
    OLKProgress* progress = engine ? engine->progress : nullptr;
    // Spreads span evenly over the words; a page without words takes no step and avoids the
    // division by zero.
    float step = page->wordCount ? span / static_cast<float>(page->wordCount) : 0;
    for (uint32_t i = 0; i < page->wordCount; i++) {
        if (olkProgressStep(progress, step))
            return olkErrorOr(OLK_E_CANCEL);
        WordRecord& word = page->words[i];
        // The negated comparison also skips a word whose size is NaN.
        if (!(word.fontSize >= minSize) || !word.vis || word.vis->kind != IP_VIS_TEXT)
            continue;
        for (int r = 0; r <= word.lastRun; r++) {
            IPVis* run = r == 0 ? word.vis : ipTextGetPart(word.vis, r);
            if (!run)
                break;
            MarkupClass entry;
            if (!runClass(page, run, ipTextGetFontSize(run), &entry))
                continue;
            if (int rc = addClass(doc, entry.fontStat, entry.colour, entry.attributes))
                return rc;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Tab tables

int buildTabTable(OLKPage* page, int withPictures)
{
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "buildTabTable: no page");
    // Items whose rectangle is not finite have no place in rows or columns.
    auto finite = [](const DItem* item) {
        const OLKRect& r = item->rect;
        return std::isfinite(r.top) && std::isfinite(r.left) && std::isfinite(r.bottom)
            && std::isfinite(r.right);
    };
    std::vector<DItem*> items;
    const GalleyInfo* info = page->galleyInfo;
    for (int i = 0; info && i < info->galleyCount; i++)
        if (info->galleys[i] && finite(info->galleys[i]))
            items.push_back(info->galleys[i]);
    if (withPictures)
        for (PictureInfo* p = page->pictures; p; p = p->nextPicture)
            if (p->rect.top != p->rect.bottom && p->rect.left != p->rect.right && finite(p))
                items.push_back(p);
    if (items.empty())
        return 0;

    // The typical row height: that of the first galley (of the first item
    // when there is none).
    const DItem* first = info && info->galleyCount > 0 && info->galleys[0] && finite(info->galleys[0])
        ? info->galleys[0]
        : items[0];
    // Serves as the height of each new row band and as the unit for empty rows. fabs makes it
    // independent of which edge is larger.
    float h = std::fabs(first->rect.top - first->rect.bottom);
    if (!std::isfinite(h))
        h = 0;

    // Row bands around the items' centres, as many as the items need.
    std::vector<RowBand> bands;
    // A band grows with each item it takes in. With h = 12, a centre at 700 makes the band 694 to
    // 706; a centre at 704 falls inside and raises the top to 710, so one at 708 then joins the
    // same row.
    for (DItem* item : items) {
        float c = centreOf(item);
        auto holder = std::find_if(
            bands.begin(), bands.end(), [c](const RowBand& b) { return c <= b.top && c >= b.bottom; });
        if (holder != bands.end()) {
            holder->top = std::max(holder->top, c + h / 2);
            holder->bottom = std::min(holder->bottom, c - h / 2);
        } else {
            bands.push_back({c + h / 2, c - h / 2});
        }
    }
    std::stable_sort(
        bands.begin(), bands.end(), [](const RowBand& a, const RowBand& b) { return a.top > b.top; });
    std::vector<Placed> placed;
    placed.reserve(items.size());
    // A second pass is needed because bands grew and were sorted after items joined them. Each
    // item goes to the topmost band that holds its centre.
    for (DItem* item : items) {
        float c = centreOf(item);
        size_t band = 0;
        for (size_t b = 0; b < bands.size(); b++)
            if (c <= bands[b].top && c >= bands[b].bottom) {
                band = b;
                break;
            }
        placed.push_back({item, band});
    }
    // Rows from the top down, then left to right within a row. The cell loop below relies on this,
    // as it only ever moves forward.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.band != b.band)
            return a.band < b.band;
        return a.item->rect.left < b.item->rect.left;
    });

    // Cell positions: item left edges at least a twentieth of the page apart,
    // each moved right by that span so that an item starting near one stays
    // in its column.
    float w = (page->cropBox.right - page->cropBox.left) / 20;
    if (!std::isfinite(w) || w < 0)
        w = 0;
    std::vector<float> positions;
    for (const Placed& p : placed) {
        float left = p.item->rect.left;
        // The first item seen fixes the column and later ones close to it add none. On a page 600
        // wide w is 30: left edges 100 and 120 share the position 100, while 140 makes its own.
        bool near = std::any_of(
            positions.begin(), positions.end(), [&](float x) { return std::fabs(x - left) <= w; });
        if (!near)
            positions.push_back(left);
    }
    // With position 100 moved to 130, an item starting at 120 does not lie past it and so lands in
    // that column, without an empty cell before it.
    for (float& x : positions)
        x += w;
    std::sort(positions.begin(), positions.end());

    TableItem* table = createTable(page, tableCount(page) + 1);
    if (!table)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Empty rows stand for gaps of whole typical heights; a page of tiny rows
    // and a huge gap does not make thousands of them.
    const int kMaxGapRows = 100;
    TableRow* row = nullptr;
    size_t rowBand = 0;
    size_t column = 0;
    for (const Placed& p : placed) {
        if (!row || p.band != rowBand) {
            if (row && h > 0) {
                // The gap runs from the bottom of the last row to the top of the next. With h = 12
                // a gap of 40 gives three empty rows, at 40, 28 and 16; the 4 left over gives
                // none. An h of 0 skips this, as the gap would never shrink.
                float gap = bands[rowBand].bottom - bands[p.band].top;
                for (int n = 0; gap > h && n < kMaxGapRows; n++, gap -= h)
                    if (!addTableRow(table))
                        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            }
            row = addTableRow(table);
            if (!row)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            rowBand = p.band;
            column = 0;
        }
        // Fills the columns that end before this item with empty cells.
        for (; column < positions.size() && positions[column] < p.item->rect.left; column++)
            if (!addTableCell(row, 1, 1, nullptr, 0, 0))
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        TableCell* cell = addTableCell(row, 1, 1, &p.item->rect, 0, 0);
        if (!cell)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // Steps past the column just used, so a second item starting in the same column goes into
        // the next cell. A row can therefore end up with more cells than there are positions.
        column++;
        addItemToCell(cell, p.item);
    }
    // Comes last, when the cells hold their items.
    computeTableBounds(table);
    return 0;
}

void zoneRectOfItem(const DItem* item, OLKZoneRect* out)
{
    if (!out)
        return;
    // No item gives a zeroed rectangle, so the caller never reads stale values.
    if (!item) {
        *out = OLKZoneRect {};
        return;
    }
    olkRectToZoneRect(out, &item->rect);
}
