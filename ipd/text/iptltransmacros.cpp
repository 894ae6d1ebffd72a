// Macros of translation templates and the nesting of character markup.
#include "iptltransmacros.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/maps/olkoutputmap.h"
#include "global/srep/srep.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "ipcolourarray.h"
#include "ipdoc.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ipfdict.h"
#include "ipvisual.h"
#include "ippage.h"
#include "iptext.h"
#include "iptldecorate.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptltranslate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What each registered macro writes.
enum MacroKind {
    // Covers the nine names in kPosNames with one kind; which measure is written depends on the
    // name matchName stored for the call.
    M_POS,
    M_PAGE,
    M_PAGEUID,
    M_PAGECOUNT,
    M_LISTLEVEL,
    M_FID,
    M_GALLEY_IDS,
    M_GALLEY_ID,
    M_GALLEY_NEXT,
    M_GALLEY_PREV,
    M_GALLEY_ORDER,
    M_ALIGN,
    M_FONTNAME,
    M_WEIGHT,
    M_FONTSTYLE,
    M_STYLENAME,
    M_FONTSIZE,
    M_FONTID,
    M_FNAME,
    M_COLOUR,
    M_COLOUR_ID,
    M_CA_OFFSET,
    M_IS_RAW_CHAR,
    M_TEXTRISE,
    M_TEXTSCALE,
    M_CHARSTYLE_DEFS,
    M_GALLEY_DEFS,
    M_SEGMENTS,
    M_HAS_ALPHA,
    M_HASH,
    M_STYLENUM,
    M_UNDERLINE,
};

// The owner data of a target: the context, what it writes, the names it
// answers to and the name of the current call.
struct MacroData {
    // Borrowed: the release callback set in addTarget deletes the MacroData but leaves the context
    // alone.
    IPTranslate* context;
    int kind;
    const char* const* names; // null-terminated; NULL: the single name below
    const char* name;
    // Error text for a value that does not fit. The name, names and overflow pointers are stored
    // without copying, so whatever is passed to addTarget must outlive the target; the callers
    // here pass literals or static tables.
    const char* overflow;
    // Filled by matchName and read by positionValue. Sixteen bytes hold the longest table name,
    // PAGEHEIGHT, with its terminator; a longer new name would be cut and then fail the
    // comparisons there.
    char called[16];
    std::string text; // FNAME: the escaped file name
};

// Names answered by the single M_POS target. A name added here also needs a branch in
// positionValue, because unmatched names fall into its last branch and are computed as POSY.
const char* const kPosNames[]
    = {"HEIGHT", "WIDTH", "POSX", "POSY", "PAGEPOSY", "PAGEPOSX", "PAGEWIDTH", "PAGEHEIGHT", "POSYR", nullptr};
// Two spellings of one macro; generate writes the same value for both and does not look at which
// one was called.
const char* const kColourNames[] = {"COLOR", "COLOUR", nullptr};

// Name test given to srepCreateTarget; returns 1 on a match. For a target with a name table it
// also has a side effect: the matched name is left in d->called, so the value has to be generated
// before the same target is matched against another name.
int matchName(const IChar* name, void* data)
{
    auto* d = static_cast<MacroData*>(data);
    if (!d->names)
        return istrcmpc(name, d->name) == 0;
    for (const char* const* n = d->names; *n; n++) {
        if (istrcmpc(name, *n) == 0) {
            // Stores the table's own spelling rather than the caller's text, so positionValue can
            // compare it with plain char strings.
            std::snprintf(d->called, sizeof d->called, "%s", *n);
            return 1;
        }
    }
    return 0;
}

// Writes UTF-8 text at *position; 1 with the overflow message when it does not fit.
int put(IChar** position, IChar* limit, const char* text, const char* overflow)
{
    // A null text is written as an empty string, so callers may pass optional values without
    // testing them.
    IChar* units = utf8toistrAlloc(text ? text : "");
    if (!units)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Out of memory for macro expansion");
    size_t n = istrlen(units);
    // Uses >= because the terminator needs a unit too. With 5 units left, a text of 4 fits and a
    // text of 5 is refused. Nothing is written on refusal, and parseMacros2UTF8 retries with a
    // larger area when it gets this code.
    if (n >= static_cast<size_t>(limit - *position)) {
        std::free(units);
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", overflow ? overflow : "");
    }
    // The position moves past the text but not past the terminator, so the next write overwrites
    // that zero and the output stays one terminated string.
    std::memcpy(*position, units, n * sizeof(IChar));
    *position += n;
    **position = 0;
    std::free(units);
    return 0;
}

// Formats a decimal integer and hands it to put, which does the room check and reports the
// overflow.
int putInt(IChar** position, IChar* limit, long value, const char* overflow)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return put(position, limit, text, overflow);
}

// Font of the current character, or null when there is no character or it has no font. Callers
// treat the two cases differently, so several test currentChar themselves first.
IPFont* charFont(const IPTranslate* c)
{
    return c->currentChar ? static_cast<IPFont*>(c->currentChar->font) : nullptr;
}

// The display family of a font's name ("" when it has none).
std::string familyOf(IPFont* font)
{
    char name[256] = {};
    if (!font || ipFontGetName(font, name, sizeof name) <= 0)
        return {};
    char key[512] = {}, family[512] = {};
    // The family can come back empty; the full font name then stands in for it. Both FONTNAME and
    // the font comparison in ipTransMarkupUpdate depend on this result, so the written name and
    // the point where font markup changes agree.
    ipFontNameGetFamilyName(font, key, name, family, 1);
    return family[0] ? family : name;
}

// Style bits worked out from the font's name, for ipFontStyleIsBold and ipFontStyleIsItalic. A
// missing font or an unnamed one gives 0.
int fontStyleOf(IPFont* font)
{
    char name[256] = {};
    if (!font || ipFontGetName(font, name, sizeof name) <= 0)
        return 0;
    return ipFontNameGetStyle(name, font);
}

// The index of the font in the document's font list, or -1.
int fontIndex(IPDoc* doc, IPFont* font)
{
    int count = 0;
    IPFontListEntry* list = font ? ipDocGetFontList(doc, &count) : nullptr;
    char name[256] = {};
    if (!list || ipFontGetName(font, name, sizeof name) <= 0)
        return -1;
    // The first entry that is the same object or bears the same name wins, so two font objects
    // with one name share an index.
    for (int i = 0; i < count; i++)
        if (list[i].font == font || std::strcmp(list[i].name, name) == 0)
            return i;
    return -1;
}

// The colour's id in the document's colour table, or -1 (also while the
// table is not built).
int colourTableId(IPDoc* doc, const IPColour* colour)
{
    for (int i = 0; doc && doc->colourEntries && i < doc->colourCount; i++)
        if (doc->colourEntries[i].colour && ipColourCompare(doc->colourEntries[i].colour, colour) == 0)
            return doc->colourEntries[i].id;
    return -1;
}

// Returns a std::string so that the == tests in positionValue compare characters instead of
// pointers.
std::string measureName(const char* called)
{
    return called;
}

// The measure a position macro names, in points.
int positionValue(IPTranslate* c, const char* called, double* value)
{
    // Even the measures taken from c->box need a current line, since the page is found through it
    // and the check comes before the name is looked at.
    if (!c->currentLine)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "Current line required for %s", "posGenArg");
    IPPage* page = ipTLGetPage(c->currentLine);
    OLKRect media = page ? page->mediaBox : OLKRect {};
    // An odd rotation code swaps the axes of the media box. A box of left 0, bottom 0, right 612,
    // top 792 becomes right 792, top 612, so PAGEWIDTH gives 792 and PAGEHEIGHT 612. The box of
    // the text, c->box, is used as it is.
    if (page && (page->rotationCode % 2) != 0) {
        OLKRect r = media;
        media.left = r.bottom;
        media.bottom = r.left;
        media.right = r.top;
        media.top = r.right;
    }
    const OLKRect& b = c->box;
    std::string n = measureName(called);
    // POSX and PAGEPOSX both give the left edge. PAGEPOSY and POSYR give the bottom edge measured
    // upwards, while the final branch, reached by POSY, gives the distance from the page's top
    // down to the top of the box: with a media top of 792 and a box top of 700 it is 92.
    if (n == "PAGEPOSX")
        *value = b.left;
    else if (n == "PAGEPOSY")
        *value = b.bottom;
    else if (n == "PAGEWIDTH")
        *value = media.right - media.left;
    else if (n == "PAGEHEIGHT")
        *value = media.top - media.bottom;
    else if (n == "HEIGHT")
        *value = b.top - b.bottom;
    else if (n == "WIDTH")
        *value = b.right - b.left;
    else if (n == "POSX")
        *value = b.left;
    else if (n == "POSYR")
        *value = b.bottom;
    else
        *value = media.top - b.top;
    return 0;
}

// Shared body of the position macros with and without arguments: finds the measure in points,
// converts the arguments to char strings, and lets ipTransFormatMeasure apply scale and unit.
int posWrite(IChar** position, IChar* limit, int argc, IChar** argv, MacroData* d)
{
    double value = 0;
    if (int rc = positionValue(d->context, d->called, &value))
        return rc;
    // Room for ten arguments; further ones are ignored, and the count passed on below is capped to
    // match the filled part of the list.
    char args[10][64] = {};
    const char* list[10] = {};
    for (int i = 0; i < argc && i < 10; i++) {
        istrtoc(args[i], sizeof args[i], argv[i]);
        list[i] = args[i];
    }
    char text[64];
    if (int rc = ipTransFormatMeasure(value, argc < 10 ? argc : 10, list, text, sizeof text))
        return rc;
    return put(position, limit, text, "");
}

// The form without arguments, reached through generate; the value comes out in points with two
// decimals.
int posGen(IChar** position, IChar* limit, void* data)
{
    return posWrite(position, limit, 0, nullptr, static_cast<MacroData*>(data));
}

// The form with arguments, installed by addTarget when expands is set. It goes straight to
// posWrite without looking at d->kind, so it suits position targets alone.
int posExpand(IChar** position, IChar* limit, int argc, IChar** argv, void* data)
{
    return posWrite(position, limit, argc, argv, static_cast<MacroData*>(data));
}

// Maps an alignment code to its keyword. Zero means no explicit choice and gives auto; a code not
// listed here gives left.
const char* alignName(uint8_t code)
{
    switch (code) {
    case 0:
        return "auto";
    case 'C':
        return "center";
    case 'F':
        return "justify";
    case 'R':
        return "right";
    default:
        return "left";
    }
}

// Writes a whole attribute, israwchars="1", or nothing at all, so a template can place the macro
// inside a tag without supplying the attribute name itself.
int rawCharAttribute(IPTranslate* c, IChar** position, IChar* limit)
{
    IPFont* font = charFont(c);
    if (!font)
        return 0;
    char fontName[256] = {};
    ipFontGetName(font, fontName, sizeof fontName);
    int raw = ipFontIsSymbolFont(font, fontName);
    if (!raw) {
        int type = ipFontGetProgramType(font);
        // For these program types the character codes decide: the text is raw when each code's
        // Unicode value equals the code itself. The first code that differs ends the loop, and a
        // character without any codes counts as raw.
        if (type == 2 || type == 3 || type == 5) {
            raw = 1;
            const CharString* chars = c->currentChar->chars;
            for (int i = 0; chars && i < chars->count && raw; i++) {
                int code = chars->records()[i].code;
                raw = ipFontGetUnicode(font, code) == code;
            }
        }
    }
    return raw ? put(position, limit, "israwchars=\"1\"", "") : 0;
}

// Declared ahead because generate calls the writers, which expand nested templates through
// appendTemplate, which in turn leads back into generate.
int appendTemplate(IPTranslate* c, const IChar* text, IChar** position, IChar* limit, const char* overflow);
int writeSegments(IPTranslate* c, IChar** position, IChar* limit);
int writeCharStyleDefs(IPTranslate* c, IChar** position, IChar* limit);
int writeGalleyDefs(IPTranslate* c, IChar** position, IChar* limit);

// Generator shared by the targets: d->kind picks the value, read from the context at the moment of
// the call. The context must therefore already point at the right line, character or galley.
// Values that are missing follow one of three ways, depending on the macro: a default is written,
// nothing is written, or an error is returned.
int generate(IChar** position, IChar* limit, void* data)
{
    auto* d = static_cast<MacroData*>(data);
    IPTranslate* c = d->context;
    const char* o = d->overflow;
    char text[256];
    switch (d->kind) {
    case M_POS:
        return posGen(position, limit, data);
    case M_PAGE:
        // Page numbers from the line count from 0, while the output counts from 1: page 0 is
        // written as 1. The 0 written without a current line can thus not be mistaken for the
        // first page.
        return putInt(position, limit, c->currentLine ? ipTLGetPageNum(c->currentLine) + 1 : 0, o);
    case M_PAGEUID: {
        IPPage* page = c->currentLine ? ipTLGetPage(c->currentLine) : nullptr;
        // The id is made by the document layer when the page is loaded for
        // editing; a page without one writes nothing.
        char uid[64] = {};
        // A failed read may leave something in the buffer, so it is emptied and the macro writes
        // nothing.
        if (page && page->dict && ipDictGetUTF8(page->dict, "OLOID", uid, sizeof uid) < 0)
            uid[0] = 0;
        return put(position, limit, uid, o);
    }
    case M_PAGECOUNT:
        return putInt(position, limit, c->document ? c->document->pageCount : 0, o);
    case M_LISTLEVEL: {
        IPObj* level = c->currentLine ? ipTLGetParaAttrib(c->currentLine, "ListLevel") : nullptr;
        // A missing attribute, or one that is not an integer object, counts as level 0.
        return putInt(position, limit, level && level->type == IPOBJ_INT ? level->v.i : 0, o);
    }
    case M_FID:
        return putInt(position, limit, c->fieldId, o);
    case M_GALLEY_IDS: {
        // Three cases: with a selection its galley ids are written, with just a current galley
        // nothing is written, and with neither the call is an error.
        if (!c->selection && !c->currentGalley)
            return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "A text selection is required tooutput the Galley ID");
        if (!c->selection)
            return 0;
        char* ids = ipTLSelectGalleyIdsString(c->selection);
        int rc = put(position, limit, ids ? ids : "", o);
        std::free(ids);
        return rc;
    }
    case M_GALLEY_ID:
        // Needs the current galley, which writeGalleyDefs sets for each galley in turn while it
        // expands its template.
        if (!c->currentGalley)
            return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "A galley is required for %s", "galleyIdGen");
        return putInt(position, limit, ipTLGalleyGetId(c->currentGalley), "GALLEY_ID macro");
    case M_GALLEY_NEXT:
    case M_GALLEY_PREV:
        if (!c->currentGalley)
            return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "A galley is required %s",
                d->kind == M_GALLEY_NEXT ? "galleyNextGen" : "galleyPrevGen");
        return putInt(position, limit,
            ipTLGalleyGetIntKey(c->currentGalley, d->kind == M_GALLEY_NEXT ? "NextID" : "PrevID"), o);
    case M_GALLEY_ORDER: {
        // Looks the galley up through the current line and not through currentGalley, so it also
        // works where only a line is set.
        IPVis* galley = c->currentLine ? ipTLGetGalley(c->currentLine) : nullptr;
        if (!galley)
            return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "A current para is required to output Galley Order");
        return putInt(position, limit, ipTLGalleyGetIntKey(galley, "MarkForExport"), o);
    }
    case M_ALIGN:
        return put(position, limit, alignName(c->alignment), o);
    case M_FONTNAME:
    case M_FONTID: {
        // Without a current character the font comes from the values kept in the context. A
        // negative currentFontId means there is none and is an error for FONTID, whereas FONTNAME
        // writes the stored name as it stands.
        if (!c->currentChar) {
            if (d->kind == M_FONTID) {
                if (c->currentFontId < 0)
                    return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Text has no font");
                return putInt(position, limit, c->currentFontId, o);
            }
            return put(position, limit, c->currentFontName.c_str(), o);
        }
        IPFont* font = charFont(c);
        if (!font)
            return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Text has no font");
        // The font is one the translation names: marked for the GUI's list
        // of fonts a translator's text must be shown in.
        font->translationFlag = 1;
        font->translationCount++;
        if (d->kind == M_FONTNAME)
            return put(position, limit, familyOf(font).c_str(), o);
        // The id is the font's position in the document's font list, so it is meaningful only
        // together with that list. A font not found there is an error instead of a written -1.
        int index = fontIndex(c->document, font);
        if (index < 0)
            return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Text has no font");
        return putInt(position, limit, index, o);
    }
    case M_WEIGHT:
    case M_FONTSTYLE: {
        // No character writes nothing, but a character without a font is an error.
        if (!c->currentChar)
            return 0;
        IPFont* font = charFont(c);
        if (!font)
            return OLK_SET_ERROR(OLK_E_INVALID_DATA, "Text has no font");
        int style = fontStyleOf(font);
        if (d->kind == M_WEIGHT)
            return put(position, limit, ipFontStyleIsBold(style) ? "bold" : "normal", o);
        return put(position, limit, ipFontStyleIsItalic(style) ? "italic" : "normal", o);
    }
    case M_STYLENAME: {
        // Writes nothing unless both the character and its style are set, as they are during
        // writeCharStyleDefs.
        if (!c->currentChar || !c->charStyle)
            return 0;
        char name[128] = {};
        istrtoUTF8(name, sizeof name, reinterpret_cast<const IChar*>(c->charStyle->name));
        return put(position, limit, name, o);
    }
    case M_FONTSIZE:
        // One decimal, so a size of 11.96 is written as 12.0; without a character the result is
        // 0.0.
        std::snprintf(text, sizeof text, "%.1f", c->currentChar ? static_cast<double>(c->currentChar->fontSize) : 0.0);
        return put(position, limit, text, o);
    case M_TEXTRISE:
        std::snprintf(text, sizeof text, "%.1f", c->currentChar ? static_cast<double>(c->currentChar->rise) : 0.0);
        return put(position, limit, text, o);
    case M_TEXTSCALE:
        // Adding a half before the cast rounds to the nearest whole percent: 99.6 becomes 100.1
        // and is written as 100. Without a character the neutral scale 100 is written.
        return putInt(position, limit,
            c->currentChar ? static_cast<long>(ipTextGetHorizScale(c->currentChar) + 0.5f) : 100, o);
    case M_UNDERLINE:
        return putInt(position, limit, c->currentChar ? ipTextHasUnderline(c->currentChar) : 0, o);
    case M_COLOUR: {
        // Stays 0 when there is no character, so that case and a colour packed to zero both give
        // the single digit 0. Other values get six hex digits with leading zeros: 0xff is written
        // as 0000ff.
        uint32_t packed = 0;
        if (c->currentChar) {
            IPColour colour {};
            ipTextGetPaintColour(c->currentChar, &colour);
            ipColourToRGBPacked(c->currentLine ? ipTLGetPage(c->currentLine) : nullptr, &packed, &colour);
        }
        if (packed == 0)
            return put(position, limit, "0", o);
        std::snprintf(text, sizeof text, "%06x", packed);
        return put(position, limit, text, o);
    }
    case M_COLOUR_ID: {
        if (!c->currentChar)
            return 0;
        IPColour colour {};
        ipTextGetPaintColour(c->currentChar, &colour);
        int id = colourTableId(c->document, &colour);
        // A colour missing from the table writes nothing and is no error, since colourTableId also
        // gives -1 while the table is not built.
        return id < 0 ? 0 : putInt(position, limit, id, o);
    }
    case M_CA_OFFSET:
        return putInt(position, limit, c->document ? c->document->colourBaseId : 0, o);
    case M_IS_RAW_CHAR:
        return rawCharAttribute(c, position, limit);
    case M_STYLENUM:
        return putInt(position, limit, c->styleNumber, o);
    case M_HAS_ALPHA:
        return put(position, limit, c->segment.hasAlpha ? "1" : "0", o);
    case M_HASH:
        // Hashes the segment that writeSegments has set, after its cleaning. Outside a segment the
        // empty string is hashed, so the macro still writes a number.
        return putInt(position, limit, c->segment.text ? istrHash(c->segment.text) : istrHash(u""), o);
    case M_FNAME:
        return put(position, limit, d->text.c_str(), o);
    case M_SEGMENTS:
        return writeSegments(c, position, limit);
    case M_CHARSTYLE_DEFS:
        return writeCharStyleDefs(c, position, limit);
    case M_GALLEY_DEFS:
        return writeGalleyDefs(c, position, limit);
    default:
        return 0;
    }
}

// Builds one macro target and adds it to the context's macro list. A single name goes in name, a
// null-terminated table in names; tag identifies the caller in error messages. Text is copied into
// the MacroData, so it may be a temporary. After success the target is no longer freed here.
int addTarget(IPTranslate* context, int kind, const char* name, const char* overflow, const char* tag,
    const char* const* names = nullptr, int expands = 0, int mapOutput = 0, const char* text = nullptr)
{
    if (!context || !context->macros)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "%s", tag);
    auto* d = new (std::nothrow) MacroData {};
    if (!d)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "%s", tag);
    d->context = context;
    d->kind = kind;
    d->names = names;
    d->name = name;
    d->overflow = overflow;
    if (text)
        d->text = text;
    SrepTarget* target = srepCreateTarget(matchName, generate, expands ? posExpand : nullptr, d);
    if (!target) {
        // No target exists yet to release the data, so it is deleted directly.
        delete d;
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // MacroData holds a std::string and was made with new, so it has to be destroyed by delete.
    // The release callback does that, and ownsData stays 0 to keep the generic ownership flag out
    // of it.
    target->ownsData = 0;
    target->release = [](void* data) { delete static_cast<MacroData*>(data); };
    target->mapOutput = mapOutput;
    std::snprintf(target->name, sizeof target->name, "%s", name ? name : tag);
    // When the list refuses the target it still belongs to this function: the data goes first,
    // through the target's own callback, then the target itself.
    if (int rc = srepAddTarget(context->macros, target)) {
        target->release(d);
        std::free(target);
        return rc;
    }
    return 0;
}

// Appends an expanded template at the engine position (the nested expansions
// of the definition macros).
int appendTemplate(IPTranslate* c, const IChar* text, IChar** position, IChar* limit, const char* overflow)
{
    // Expands into a separate area that grows by itself, then copies the result. The nested call
    // uses the same macro list and the same context, so the macros inside see the values the
    // caller has just set.
    IChar* expanded = parseMacros2UTF8(c, text);
    if (!expanded)
        return olkErrorOr(OLK_E_INVALID_DATA);
    size_t n = istrlen(expanded);
    int rc = 0;
    // Reports the outer area as too small, which makes the outer parseMacros2UTF8 start its whole
    // template again with twice the room.
    if (n >= static_cast<size_t>(limit - *position)) {
        rc = OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", overflow);
    } else {
        std::memcpy(*position, expanded, n * sizeof(IChar));
        *position += n;
        **position = 0;
    }
    std::free(expanded);
    return rc;
}

// Appends plain text through the output map, in contrast to appendTemplate, which expands macros.
// Document text takes this way so that anything in it that looks like a macro is not expanded.
int appendMapped(IPTranslate* c, const IChar* text, IChar** position, IChar* limit, const char* overflow)
{
    int n = olkOutputMapStr(c->outputMap, *position, limit, text);
    if (n < 0)
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", overflow);
    *position += n;
    return 0;
}

// Null and zero-length templates mean the same: nothing defined.
bool templateEmpty(const IChar* t)
{
    return !t || !t[0];
}

// Expands SEGMENTS: splits the current paragraph into sentences and writes each as start template,
// mapped text, end template. Both templates must be defined. A missing line or a paragraph without
// text writes nothing and succeeds.
int writeSegments(IPTranslate* c, IChar** position, IChar* limit)
{
    TransMarkup& entry = c->markup[TRANS_SEGMENTS];
    if (templateEmpty(entry.start) || templateEmpty(entry.end))
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No definition for [SEGMENTS]");
    TLSelection* para = c->currentLine ? ipTLSelectPara(c->currentLine) : nullptr;
    IChar* text = para ? ipTLSelectGetUnicharStr(para) : nullptr;
    std::free(para);
    if (!text)
        return 0;
    int length = static_cast<int>(istrlen(text));
    if (length > 0)
        text[--length] = 0; // the paragraph mark
    // Up to 64 sentences use the stack array. The first split, without an output array, just
    // counts, so a larger array can be allocated at its exact size before the second split fills
    // it.
    TransSentence local[64];
    TransSentence* sentences = local;
    int count = ipTransSplitSentences(text, length, nullptr, 0);
    if (count > 64)
        sentences = static_cast<TransSentence*>(olkcallocArray(static_cast<size_t>(count), sizeof(TransSentence), "SEGMENTS"));
    int rc = sentences ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (!rc)
        ipTransSplitSentences(text, length, sentences, count);
    for (int i = 0; !rc && i < count; i++) {
        // The extra unit is for the terminator. It is not written below, so the copy depends on
        // the allocation being zeroed.
        IChar* one = static_cast<IChar*>(olkcallocArray(static_cast<size_t>(sentences[i].length) + 1, sizeof(IChar), "SEGMENTS"));
        if (!one) {
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
            break;
        }
        std::memcpy(one, text + sentences[i].start, static_cast<size_t>(sentences[i].length) * sizeof(IChar));
        // Cleaned before it is published in c->segment, so HASH and the written text are based on
        // the same string.
        ipTranslateCleanText(one);
        c->segment.text = one;
        c->segment.hasAlpha = sentences[i].hasAlpha;
        rc = appendTemplate(c, entry.start, position, limit, "SEGMENTS macro");
        if (!rc)
            rc = appendMapped(c, one, position, limit, "SEGMENTS macro");
        if (!rc)
            rc = appendTemplate(c, entry.end, position, limit, "SEGMENTS macro");
        // Cleared before the copy is freed, and on failure too, so that a later HASH does not read
        // released memory.
        c->segment.text = nullptr;
        std::free(one);
    }
    if (sentences != local)
        std::free(sentences);
    std::free(text);
    return rc;
}

// Expands CHARSTYLE_DEFS: computes the styles of the current line and expands the start template
// once for each, with that style's first character as the current one. Font, size and colour
// macros in the template then describe the style.
int writeCharStyleDefs(IPTranslate* c, IChar** position, IChar* limit)
{
    TransMarkup& entry = c->markup[TRANS_CHARSTYLE_DEFS];
    if (templateEmpty(entry.start))
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No definition for [CHARSTYLE_DEFS]");
    int count = 0;
    CharStyleTable* table = c->currentLine ? ipTLComputeCharStyles(c->currentLine, &count) : nullptr;
    IPVisText* savedChar = c->currentChar;
    CharStyle* savedStyle = c->charStyle;
    int savedNumber = c->styleNumber;
    int rc = 0;
    for (int i = 0; table && !rc && i < count; i++) {
        c->currentChar = table->styles[i]->firstChar;
        // The index is what STYLENUM writes, so the definitions are numbered from 0 in table
        // order.
        c->styleNumber = i;
        c->charStyle = table->styles[i];
        rc = appendTemplate(c, entry.start, position, limit, "CHARSTYLE_DEFS macro");
    }
    // Restored on failure as well, and before the table is freed, because charStyle points at one
    // of the table's entries during the loop.
    c->currentChar = savedChar;
    c->charStyle = savedStyle;
    c->styleNumber = savedNumber;
    ipCharStyleFreeAll(table, count);
    return rc;
}

// Expands GALLEY_DEFS: for each galley id of the selection it makes that galley, its first line
// and its bounds current and expands the start template. Without a selection the count stays 0 and
// nothing is written.
int writeGalleyDefs(IPTranslate* c, IChar** position, IChar* limit)
{
    TransMarkup& entry = c->markup[TRANS_GALLEY_DEFS];
    if (templateEmpty(entry.start))
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "No definition for [GALLEY_DEFS]");
    int count = 0;
    int32_t* ids = c->selection ? ipTLSelectGetGalleyIds(c->selection, &count) : nullptr;
    IPVis* savedGalley = c->currentGalley;
    TLine* savedLine = c->currentLine;
    OLKRect savedBox = c->box;
    int rc = 0;
    TLine* line = c->selection ? c->selection->line : nullptr;
    for (int i = 0; !rc && i < count; i++) {
        IPVis* galley = nullptr;
        // Searches from the first line of the chain for a line whose galley has this id, since the
        // selection gives ids and the template needs the galley itself. An id without such a line
        // is skipped.
        for (TLine* l = line ? ipTLGetFirst(line) : nullptr; l && !galley; l = l->next)
            if (IPVis* g = ipTLGetGalley(l); g && ipTLGalleyGetId(g) == ids[i])
                galley = g;
        if (!galley)
            continue;
        c->currentGalley = galley;
        c->currentLine = ipTLGalleyGetFirstLine(galley);
        // Puts the galley's bounds in c->box, so WIDTH, HEIGHT and the POS macros in the template
        // measure the galley. The caller's box comes back after the loop.
        OLKQuad quad {};
        if (c->currentLine && ipTLGetGalleyQuad(c->currentLine, &quad))
            quadGetBounds(&c->box, &quad);
        rc = appendTemplate(c, entry.start, position, limit, "GALLEY_DEFS macro");
    }
    c->currentGalley = savedGalley;
    c->currentLine = savedLine;
    c->box = savedBox;
    std::free(ids);
    return rc;
}

// Replaces the five characters XML reserves by their entities and copies other bytes unchanged, so
// UTF-8 sequences pass intact. For example, a<b becomes a&lt;b. The text must not be null.
std::string escapeXml(const char* text)
{
    std::string out;
    for (const char* p = text; *p; p++) {
        switch (*p) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += *p;
        }
    }
    return out;
}

} // namespace

// Tests for the three ASCII marks; ipTransSplitSentences further requires white space after the
// mark before it cuts.
int ipTransIsSentenceEnd(IChar unit)
{
    return unit == '!' || unit == '.' || unit == '?';
}

// Splits text into sentences given as start, length and a flag for letters. Returns the full count
// even when out is null or max is smaller, so a caller can count first and fill later. The spaces
// between two sentences belong to neither.
int ipTransSplitSentences(const IChar* text, int length, TransSentence* out, int max)
{
    int count = 0;
    auto emit = [&](int start, int end, int alpha) {
        if (out && count < max)
            out[count] = TransSentence {start, end - start, alpha};
        count++;
    };
    if (!text || length <= 0)
        return 0;
    // Texts under 11 units are kept whole whatever they contain: "Hi. You." has 8 units and gives
    // one sentence.
    if (length < 11) {
        int alpha = 0;
        for (int i = 0; i < length; i++)
            alpha |= icharIsAlpha(text[i]) ? 1 : 0;
        emit(0, length, alpha);
        return count;
    }
    int start = 0, alpha = 0;
    for (int i = 0; i < length; i++) {
        alpha |= icharIsAlpha(text[i]) ? 1 : 0;
        // Zero at the last unit, so a mark that ends the text does not cut; the remainder is
        // emitted after the loop instead.
        IChar next = i + 1 < length ? text[i + 1] : 0;
        bool cut = ipTransIsSentenceEnd(text[i]) && next && next != text[i] && icharIsSpace(next);
        // In "Unit A. Part two" the stop is at 6 and the unit at 4 is a space, so the single
        // letter between them is taken as an initial and the sentence goes on. In "Stop now. Go
        // on" the stop at 8 has an n at 6, so the cut stays.
        if (cut && text[i] == '.' && i >= 3 && icharIsSpace(text[i - 2]))
            cut = false; // an initial between spaces
        if (!cut)
            continue;
        // The end is exclusive and i + 1 keeps the mark inside its sentence.
        emit(start, i + 1, alpha);
        int j = i + 1;
        while (j < length && icharIsSpace(text[j]))
            j++;
        start = j;
        alpha = 0;
        // The loop's own increment then lands on the first unit of the next sentence.
        i = j - 1;
    }
    // Nothing is left when the text ended in a mark and spaces, as start then equals length and no
    // empty sentence is added.
    if (start < length)
        emit(start, length, alpha);
    return count;
}

// Formats a value in points. Each argument is a unit (cm, mm, in, tw) or a non-zero factor, in any
// order; of several units or several factors the last one counts. With no unit the result stays in
// points, and spelling out "pt" is a syntax error.
int ipTransFormatMeasure(double value, int argc, const char* const* argv, char* out, int size)
{
    double scale = 0;
    enum { PT, CM, MM, IN, TW } unit = PT;
    for (int i = 0; i < argc; i++) {
        const char* a = argv[i];
        if (!std::strcmp(a, "cm"))
            unit = CM;
        else if (!std::strcmp(a, "mm"))
            unit = MM;
        else if (!std::strcmp(a, "in"))
            unit = IN;
        else if (!std::strcmp(a, "tw"))
            unit = TW;
        else {
            char* end = nullptr;
            double s = std::strtod(a, &end);
            // Refuses text that is no number, a number with trailing characters, and zero. Zero
            // also serves as the initial mark for "no factor given".
            if (end == a || *end || s == 0)
                return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid argument: %s", a);
            scale = s;
        }
    }
    // The factor is applied before the unit: 36 with 2 and in becomes 72 points and is written as
    // 1.00. Factors closer to zero than 0.0005 are accepted but have no effect.
    if (std::fabs(scale) >= 0.0005)
        value *= scale;
    switch (unit) {
    case CM:
        // With 72 points to the inch, 72 gives 2.54 here and 25.40 for mm.
        value = value / 72 * 2.54;
        break;
    case MM:
        value = value / 72 * 25.4;
        break;
    case IN:
        value = value / 72;
        break;
    case TW:
        // Twenty units to the point, so 12 gives 240. The result is capped at 31600, reached at
        // 1580 points, and is written as a whole number, unlike the other units with their two
        // decimals.
        value = value * 20 > 31600 ? 31600 : value * 20;
        std::snprintf(out, static_cast<size_t>(size), "%d", static_cast<int>(value + 0.5));
        return 0;
    default:
        break;
    }
    std::snprintf(out, static_cast<size_t>(size), "%.2f", value);
    return 0;
}

// Expands the macros of a template into a new string of IChar units, which the caller releases
// with std::free. Returns null on bad arguments or failure.
IChar* parseMacros2UTF8(IPTranslate* context, const IChar* text)
{
    if (!context || !context->macros || !text)
        return nullptr;
    // The area starts at 1024 units and doubles up to 1 << 24. Each retry expands the template
    // again from its beginning, so generators run once more and must not depend on running a
    // single time.
    for (int size = 1024; size > 0 && size <= (1 << 24); size *= 2) {
        auto* area = static_cast<IChar*>(olkmalloc(static_cast<size_t>(size) * sizeof(IChar), "parseMacros2UTF8"));
        if (!area)
            return nullptr;
        int length = size;
        int rc = srepExpand(context->macros, area, &length, text, context->outputMap);
        if (rc == 0)
            return area;
        std::free(area);
        // Other failures would not be cured by more room, so the loop gives up and the error
        // already set stays in place.
        if (rc != OLK_E_BUFFER_TOO_SMALL)
            return nullptr;
    }
    OLK_SET_ERROR(OLK_E_LIMIT, "Expanded template too long");
    return nullptr;
}

// The same expansion converted to UTF-8; the intermediate string is released here and the caller
// owns the result. Null means that either step failed.
char* ipTransMacroExpandUTF8(IPTranslate* context, const IChar* text)
{
    IChar* units = parseMacros2UTF8(context, text);
    char* utf8 = units ? istrtoUTF8Alloc(units) : nullptr;
    std::free(units);
    return utf8;
}

// Registers the position names as one target, the only one here that takes arguments, such as a
// unit or a factor.
int ipTransMacroPos(IPTranslate* c)
{
    return addTarget(c, M_POS, nullptr, "", "ipTransMacroPos", kPosNames, 1);
}
int addPageNumMacro(IPTranslate* c)
{
    return addTarget(c, M_PAGE, "PAGE", "PAGE macro", "addPageNumMacro");
}
int addPageOIDMacro(IPTranslate* c)
{
    return addTarget(c, M_PAGEUID, "PAGEUID", "PAGEUID macro", "addPageOIDMacro");
}
int addFIDMacro(IPTranslate* c)
{
    return addTarget(c, M_FID, "FID", "Fid macro", "addFIDMacro");
}
int addListLevelMacro(IPTranslate* c)
{
    return addTarget(c, M_LISTLEVEL, "LISTLEVEL", "LISTLEVEL macro", "addListLevelMacro");
}
int ipTransMacroAddGalleyID(IPTranslate* c)
{
    return addTarget(c, M_GALLEY_IDS, "GALLEY_IDS", "galleyId macro", "ipTransMacroAddGalleyID");
}
int addGalleyIDMacro(IPTranslate* c)
{
    return addTarget(c, M_GALLEY_ID, "GALLEY_ID", "GALLEY_ID macro", "addGalleyIDMacro");
}
int ipTransMacroAddGalleyNext(IPTranslate* c)
{
    return addTarget(c, M_GALLEY_NEXT, "GALLEY_NEXT", "GALLEY_NEXT macro", "ipTransMacroAddGalleyNext");
}
int ipTransMacroAddGalleyPrev(IPTranslate* c)
{
    return addTarget(c, M_GALLEY_PREV, "GALLEY_PREV", "GALLEY_PREV macro", "ipTransMacroAddGalleyPrev");
}
int addGalleyOrderMacro(IPTranslate* c)
{
    return addTarget(c, M_GALLEY_ORDER, "GALLEY_ORDER", "GALLEY_ORDER macro", "addGalleyOrderMacro");
}
int addAlignMacro(IPTranslate* c)
{
    return addTarget(c, M_ALIGN, "Align", "Align macro", "addAlignMacro");
}
// Registers four macros and stops at the first failure; those added before it remain in the list.
// STYLENAME sets mapOutput, as a style name is free text and, unlike FNAME, is not escaped here.
int addFontMacro(IPTranslate* c)
{
    int rc = addTarget(c, M_FONTNAME, "FONTNAME", "FontName macro", "addFontMacro");
    if (!rc)
        rc = addTarget(c, M_WEIGHT, "WEIGHT", "FontWeight macro", "addFontMacro");
    if (!rc)
        rc = addTarget(c, M_FONTSTYLE, "FONTSTYLE", "FontStyle macro", "addFontMacro");
    if (!rc)
        rc = addTarget(c, M_STYLENAME, "STYLENAME", "charStyleName macro", "addFontMacro", nullptr, 0, 1);
    return rc;
}
int ipTransMacroAddFontSize(IPTranslate* c)
{
    return addTarget(c, M_FONTSIZE, "FONTSIZE", "FontSize macro", "ipTransMacroAddFontSize");
}
int addFontIDMacro(IPTranslate* c)
{
    return addTarget(c, M_FONTID, "FONTID", "FontName macro", "addFontIDMacro");
}
// Uses the part after the last slash, or the whole path when it has none, and a null path gives an
// empty name. The name is escaped once at registration and then stays fixed, so a later change of
// path does not reach the macro.
int ipTransMacroAddFileName(IPTranslate* c, const char* documentPath)
{
    const char* path = documentPath ? documentPath : "";
    const char* slash = std::strrchr(path, '/');
    // The escaped string is a temporary that lives until addTarget returns, which is long enough
    // because addTarget copies it.
    return addTarget(c, M_FNAME, "FNAME", "Filename macro", "ipTransMacroAddFileName", nullptr, 0, 0,
        escapeXml(slash ? slash + 1 : path).c_str());
}
// A target with a name table, so the single name is null and the tag becomes the target's name.
int ipTransMacroAddColour(IPTranslate* c)
{
    return addTarget(c, M_COLOUR, nullptr, "", "ipTransMacroAddColour", kColourNames);
}
int addColourIDMacro(IPTranslate* c)
{
    return addTarget(c, M_COLOUR_ID, "COLOUR_ID", "", "addColourIDMacro");
}
int ipTransMacroAddColourOffset(IPTranslate* c)
{
    return addTarget(c, M_CA_OFFSET, "CA_OFFSET", "", "ipTransMacroAddColourOffset");
}
int addIsRawCharMacro(IPTranslate* c)
{
    return addTarget(c, M_IS_RAW_CHAR, "IS_RAW_CHAR", "", "addIsRawCharMacro");
}
int ipTransMacroAddTextRise(IPTranslate* c)
{
    return addTarget(c, M_TEXTRISE, "TEXTRISE", "TEXTRISE macro", "ipTransMacroAddTextRise");
}
int ipTransMacroAddTextScale(IPTranslate* c)
{
    return addTarget(c, M_TEXTSCALE, "TEXTSCALE", "TEXTSCALE macro", "ipTransMacroAddTextScale");
}
int ipTransMacroPageCountMacro(IPTranslate* c)
{
    return addTarget(c, M_PAGECOUNT, "PAGECOUNT", "PAGECOUNT macro", "ipTransMacroPageCountMacro");
}
int ipTransMacroAddCharStyleDefs(IPTranslate* c)
{
    return addTarget(c, M_CHARSTYLE_DEFS, "CHARSTYLE_DEFS", "CHARSTYLE_DEFS macro", "ipTransMacroAddCharStyleDefs");
}
int ipTransMacroAddGalleyDefs(IPTranslate* c)
{
    return addTarget(c, M_GALLEY_DEFS, "GALLEY_DEFS", "GALLEY_DEFS macro", "ipTransMacroAddGalleyDefs");
}
int ipTransMacroAddSegments(IPTranslate* c)
{
    return addTarget(c, M_SEGMENTS, "SEGMENTS", "SEGMENTS macro", "ipTransMacroAddSegments");
}
int ipTransMacroAddHasAlpha(IPTranslate* c)
{
    return addTarget(c, M_HAS_ALPHA, "HAS_ALPHA", "HAS_ALPHA macro", "ipTransMacroAddHasAlpha");
}
int ipTransMacroAddHash(IPTranslate* c)
{
    return addTarget(c, M_HASH, "HASH", "HASH macro", "ipTransMacroAddHash");
}
int ipTransMacroAddStyleNum(IPTranslate* c)
{
    return addTarget(c, M_STYLENUM, "STYLENUM", "STYLENUM macro", "ipTransMacroAddStyleNum");
}
int ipTransMacroUnderlineRise(IPTranslate* c)
{
    return addTarget(c, M_UNDERLINE, "UNDERLINE", "UNDERLINE macro", "ipTransMacroUnderlineRise");
}

// Registers the whole set. The first failure is returned at once and the macros added so far stay
// registered, so calling it again on the same context would add them a second time.
int ipTransMacroRegisterAll(IPTranslate* c, const char* documentPath)
{
    // Holds the functions that need just the context; the file name macro also takes the path and
    // is therefore added on its own at the end.
    int (*const adds[])(IPTranslate*) = {ipTransMacroPos, addPageNumMacro, addPageOIDMacro, addFIDMacro,
        addListLevelMacro, ipTransMacroAddGalleyID, addGalleyIDMacro, ipTransMacroAddGalleyNext,
        ipTransMacroAddGalleyPrev, addGalleyOrderMacro, addAlignMacro, addFontMacro, ipTransMacroAddFontSize,
        addFontIDMacro, ipTransMacroAddColour, addColourIDMacro, ipTransMacroAddColourOffset, addIsRawCharMacro,
        ipTransMacroAddTextRise, ipTransMacroAddTextScale, ipTransMacroPageCountMacro, ipTransMacroAddCharStyleDefs,
        ipTransMacroAddGalleyDefs, ipTransMacroAddSegments, ipTransMacroAddHasAlpha, ipTransMacroAddHash,
        ipTransMacroAddStyleNum, ipTransMacroUnderlineRise};
    for (auto add : adds)
        if (int rc = add(c))
            return rc;
    return ipTransMacroAddFileName(c, documentPath);
}

// ---------------------------------------------------------------------------
// The markup stack

void ipTransMarkupPush(IPTranslate* c, int entry)
{
    // markupTop is the index of the innermost open entry, -1 when the stack is empty. An entry
    // that would not fit is dropped without an error.
    if (c && c->markupTop + 1 < TRANS_MARKUP_STACK)
        c->markupStack[++c->markupTop] = entry;
}

// Removes and returns the innermost entry, or -1 when the stack is empty or there is no context.
int ipTransMarkupPop(IPTranslate* c)
{
    return c && c->markupTop >= 0 ? c->markupStack[c->markupTop--] : -1;
}

// Reads the innermost entry without removing it; -1 means nothing is open.
int ipTransMarkupTop(const IPTranslate* c)
{
    return c && c->markupTop >= 0 ? c->markupStack[c->markupTop] : -1;
}

// Searches from the innermost entry outwards and returns a stack index, not an entry. Callers test
// for >= 0, because index 0 is a valid hit.
int ipTransMarkupFind(const IPTranslate* c, int entry)
{
    for (int i = c ? c->markupTop : -1; i >= 0; i--)
        if (c->markupStack[i] == entry)
            return i;
    return -1;
}

// Moves an entry to the close list together with everything opened after it, innermost first,
// since nested markup must be closed in reverse order. With keepEntry set, just the entries above
// it go. Nothing is written yet; ipTransMarkupWrite does that later.
void ipTransMarkupClose(IPTranslate* c, int entry, int keepEntry)
{
    // An entry an earlier close has already taken along is no longer on the stack, so
    // ipTransMarkupUpdate may ask for several closes without listing one twice.
    if (ipTransMarkupFind(c, entry) < 0)
        return;
    while (ipTransMarkupTop(c) != entry && c->closeCount < TRANS_MARKUP_STACK)
        c->closeList[c->closeCount++] = ipTransMarkupPop(c);
    if (!keepEntry && ipTransMarkupTop(c) == entry && c->closeCount < TRANS_MARKUP_STACK)
        c->closeList[c->closeCount++] = ipTransMarkupPop(c);
}

// Pushes an entry and queues its start template. The full-stack test comes first so that an entry
// the push would drop is not queued either.
void ipTransMarkupOpen(IPTranslate* c, int entry)
{
    if (!c || c->markupTop + 1 >= TRANS_MARKUP_STACK)
        return;
    ipTransMarkupPush(c, entry);
    if (c->openCount < TRANS_MARKUP_STACK)
        c->openList[c->openCount++] = entry;
}

// Expands the start or end template of one entry and appends it to c->text. An undefined template
// writes nothing and is no error, but the bookkeeping for the end still happens.
int ipTransMarkupWrite(IPTranslate* c, int entry, int opening)
{
    if (!c || !c->markup || entry < 0 || entry >= TRANS_MARKUP_COUNT)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTransMarkupWrite");
    TransMarkup& m = c->markup[entry];
    const IChar* t = opening ? m.start : m.end;
    int rc = 0;
    if (!templateEmpty(t)) {
        IChar* text = parseMacros2UTF8(c, t);
        rc = text ? olkBufferAppendIstr(c->text, text) : olkErrorOr(OLK_E_INVALID_DATA);
        std::free(text);
    }
    // Clearing the state is what allows ipTransMarkupUpdate to open the entry again. It covers
    // entries closed merely because they lay inside another one.
    if (!opening) {
        m.state = 0;
        m.value = 0;
        m.font = nullptr;
        if (entry == TRANS_COLOUR)
            c->openColour = IPColour {};
    }
    return rc;
}

namespace {

// Writes the queued ends, then the queued starts, and stops writing at the first error. Both lists
// are emptied in either case, so nothing queued here is written by a later call.
int flushLists(IPTranslate* c)
{
    int rc = 0;
    for (int i = 0; i < c->closeCount && !rc; i++)
        rc = ipTransMarkupWrite(c, c->closeList[i], 0);
    c->closeCount = 0;
    for (int i = 0; i < c->openCount && !rc; i++)
        rc = ipTransMarkupWrite(c, c->openList[i], 1);
    c->openCount = 0;
    return rc;
}

} // namespace

// Brings the open markup in line with the current character: compares its properties with those
// recorded in c->markup, closes what no longer holds, then opens what is new. With bold outside
// italic and bold ending, both are closed, italic's state is cleared along with bold's, and italic
// is opened again by itself.
int ipTransMarkupUpdate(IPTranslate* c, int isSpace)
{
    if (!c || !c->markup || !c->currentChar)
        return 0;
    IPVisText* ch = c->currentChar;
    TransMarkup* m = c->markup;
    IPFont* font = static_cast<IPFont*>(ch->font);
    int style = fontStyleOf(font);
    // Bold drawn by effect counts as well as a bold font, so either one keeps the entry open.
    bool bold = ipFontStyleIsBold(style) || ipTextGetFakeBold(ch);
    bool italic = ipFontStyleIsItalic(style) != 0;
    float size = ch->fontSize;
    float rise = ch->rise;
    float scale = ipTextGetHorizScale(ch);
    IPColour colour {};
    ipTextGetPaintColour(ch, &colour);
    bool underlined = ipTextHasUnderline(ch) != 0;
    std::string family = familyOf(font);

    // Starts with empty lists, so that entries queued elsewhere are not written as part of this
    // character.
    c->closeCount = 0;
    c->openCount = 0;
    // A space leaves font, size, colour and the like as they are, which avoids closing and
    // reopening markup around it. Underline is visible on a space and is therefore handled outside
    // this block.
    if (!isSpace) {
        // Compares families and not font objects, so going from the regular to the bold font of
        // one family leaves the font entry open and changes just the bold one.
        if (m[TRANS_FONT].font && familyOf(m[TRANS_FONT].font) != family)
            ipTransMarkupClose(c, TRANS_FONT, 0);
        if (m[TRANS_BOLD].state && !bold)
            ipTransMarkupClose(c, TRANS_BOLD, 0);
        if (m[TRANS_ITALIC].state && !italic)
            ipTransMarkupClose(c, TRANS_ITALIC, 0);
        // Zero stands for "no size open". Differences up to 0.1 are ignored, so tiny variations do
        // not split the text into many runs.
        if (m[TRANS_FONT_SIZE].value != 0 && std::fabs(m[TRANS_FONT_SIZE].value - size) > 0.1f)
            ipTransMarkupClose(c, TRANS_FONT_SIZE, 0);
        if (m[TRANS_COLOUR].state && ipColourCompare(&c->openColour, &colour) != 0) {
            // The colour id was opened right after the colour and lies inside it, so it is closed
            // first.
            ipTransMarkupClose(c, TRANS_COLOUR_ID, 0);
            ipTransMarkupClose(c, TRANS_COLOUR, 0);
        }
        if (m[TRANS_TEXT_RISE].value != 0 && std::fabs(m[TRANS_TEXT_RISE].value - rise) > 0.1f)
            ipTransMarkupClose(c, TRANS_TEXT_RISE, 0);
        if (m[TRANS_TEXT_SCALE].value != 0 && ipTransMarkupFind(c, TRANS_TEXT_SCALE) >= 0
            && std::fabs(m[TRANS_TEXT_SCALE].value - scale) > 10)
            ipTransMarkupClose(c, TRANS_TEXT_SCALE, 0);
        // Asks the stack whether a style is open, because style number 0 is valid and equals the
        // cleared state.
        if (ipTransMarkupFind(c, TRANS_CHARSTYLE_USE) >= 0 && m[TRANS_CHARSTYLE_USE].state != c->styleNumber)
            ipTransMarkupClose(c, TRANS_CHARSTYLE_USE, 0);
    }
    if (m[TRANS_UNDERLINE].state && !underlined)
        ipTransMarkupClose(c, TRANS_UNDERLINE, 0);
    // The Ends go out before any state changes: each closed entry's state is
    // cleared as its End is written.
    int rc = 0;
    // Written here and not in the final flush: the tests below must see the cleared states to
    // reopen entries that were closed only for nesting.
    for (int i = 0; i < c->closeCount && !rc; i++)
        rc = ipTransMarkupWrite(c, c->closeList[i], 0);
    c->closeCount = 0;
    if (rc)
        return rc;

    if (!isSpace) {
        // True after a close as well as at the start of the text. A character without a font opens
        // nothing.
        if (!m[TRANS_FONT].font || familyOf(m[TRANS_FONT].font) != family) {
            if (font) {
                m[TRANS_FONT].font = font;
                ipTransMarkupOpen(c, TRANS_FONT);
            }
        }
        if (!m[TRANS_BOLD].state && bold) {
            m[TRANS_BOLD].state = 1;
            ipTransMarkupOpen(c, TRANS_BOLD);
        }
        if (!m[TRANS_ITALIC].state && italic) {
            m[TRANS_ITALIC].state = 1;
            ipTransMarkupOpen(c, TRANS_ITALIC);
        }
        if (m[TRANS_FONT_SIZE].value == 0 && size != 0) {
            m[TRANS_FONT_SIZE].value = size;
            ipTransMarkupOpen(c, TRANS_FONT_SIZE);
        }
        // Black text and text with no colour family get no colour entry, so going from red to
        // black closes the colour and opens nothing in its place.
        if (!m[TRANS_COLOUR].state && colour.family != 0 && !ipColourIsBlack(&colour)) {
            m[TRANS_COLOUR].state = 1;
            // Kept as a full colour for the comparison on the next character, because the state
            // field merely says that a colour is open.
            c->openColour = colour;
            ipTransMarkupOpen(c, TRANS_COLOUR);
            m[TRANS_COLOUR_ID].state = colourTableId(c->document, &colour);
            ipTransMarkupOpen(c, TRANS_COLOUR_ID);
        }
        // Text on the baseline has rise 0 and needs no entry; returning to it is handled by the
        // close above.
        if (rise != 0 && std::fabs(rise - m[TRANS_TEXT_RISE].value) > 0.1f) {
            m[TRANS_TEXT_RISE].value = rise;
            ipTransMarkupOpen(c, TRANS_TEXT_RISE);
        }
        if (scale != 0 && std::fabs(scale - m[TRANS_TEXT_SCALE].value) > 0.1f) {
            m[TRANS_TEXT_SCALE].value = scale;
            ipTransMarkupOpen(c, TRANS_TEXT_SCALE);
        }
        if (ipTransMarkupFind(c, TRANS_CHARSTYLE_USE) < 0 || m[TRANS_CHARSTYLE_USE].state != c->styleNumber) {
            m[TRANS_CHARSTYLE_USE].state = c->styleNumber;
            ipTransMarkupOpen(c, TRANS_CHARSTYLE_USE);
        }
    }
    if (!m[TRANS_UNDERLINE].state && underlined) {
        m[TRANS_UNDERLINE].state = 1;
        ipTransMarkupOpen(c, TRANS_UNDERLINE);
    }
    // The close list is already empty at this point, so this writes just the queued starts,
    // outermost first.
    return flushLists(c);
}

// Ends all open markup, for example at the end of a run of text. Entries are popped from the top,
// so their end templates come out innermost first, and each write clears the entry's state for the
// text that follows.
int ipTransMarkupCloseAll(IPTranslate* c)
{
    if (!c)
        return 0;
    c->closeCount = 0;
    c->openCount = 0;
    while (c->markupTop >= 0 && c->closeCount < TRANS_MARKUP_STACK)
        c->closeList[c->closeCount++] = ipTransMarkupPop(c);
    return flushLists(c);
}
