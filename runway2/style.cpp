// Output styles: the section, element, font-band and link markups of a style,
// its reading from a style preferences file, picture styles and their sizing,
// the CSS definitions and the CSS file they write, and the LEADING macro.
#include "runway2/style.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/prefs.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/runway.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

#include <strings.h>

namespace {

// One row per section kind. The name serves twice, as the record's name in a style and as the
// heading looked up in a preferences file.
struct SectionRow {
    const char* name;
    // Zero means that no bit stands for the section. Rows may share a bit, as PARA and
    // FOOTNOTE-DEF share 0x1.
    uint32_t maskBit;
    const char* entity; // whose markup the section also sets, or null
};

// A row's position is its section number: the style's sectionMarkups array is read and written
// with the same index, so a new row has to go where its SECTION_ constant says. The bits 0x1 to
// 0x800 also have to agree with the order of kResetOnKeys below.
const SectionRow kSections[SECTION_COUNT] = {
    {"DOCUMENT", 0, nullptr},
    {"PAGE", 0x4, nullptr},
    {"STORY", 0x2, nullptr},
    {"HEADLINE", 0x8, "Headline"},
    {"CAPTION", 0x10, "Caption"},
    {"GALLEY", 0x20, nullptr},
    {"PARA", 0x1, nullptr},
    {"TABLE", 0x40, nullptr},
    {"ROW", 0x80, nullptr},
    {"CELL", 0x100, nullptr},
    {"PIC", 0x200, nullptr},
    {"STORYTEXT", 0x400, "Text"},
    {"BYLINE", 0x800, "Byline"},
    {"WIDGET", 0x2000, nullptr},
    {"WIDGET:TEXT", 0x4000, nullptr},
    {"WIDGET:BUTTON", 0x8000, nullptr},
    {"WIDGET:CHECKBOX", 0x10000, nullptr},
    {"WIDGET:RADIO", 0x20000, nullptr},
    {"WIDGET:COMBO", 0x40000, nullptr},
    {"WIDGET:LIST", 0x80000, nullptr},
    {"THREAD", 0, nullptr},
    {"WORD", 0, nullptr},
    {"FOOTNOTE-DEF", 0x1, nullptr},
};

// "RESET ON" keys; key j sets bit j of the section mask.
const char* const kResetOnKeys[] = {"Paragraph", "Story", "Page", "Headline", "Caption", "Galley", "Table",
    "Row", "Cell", "Pic", "StoryText", "Byline"};

// Where one link record finds its texts in a preferences file. loadLinks walks these rows with the
// same index as the style's linkMarkups.
struct LinkRow {
    const char* section;
    const char* startKey;
    const char* endKey;
    int takesNesting; // "Nesting Level" applies
};

// By LinkMarkupIndex.
const LinkRow kLinks[LINK_MARKUP_COUNT] = {
    {"BOOKMARKS", "Tree Start", "Tree End", 1},
    {"BOOKMARKS", "Entry Start", "Entry End", 1},
    {"HYPERLINKS", "Src Start", "Src End", 1},
    {"HYPERLINKS", "Bookmark Src Start", "Bookmark Src End", 0},
    {"HYPERLINKS", "Dest Start", "Dest End", 1},
    {"HYPERLINKS", "Web Start", "Web End", 1},
    {"HYPERLINKS", "File Start", "File End", 1},
    {"BOOKMARKS", "Start", "End", 0},
};

// The hyperlink kinds of the setter and getter, to link records.
const int kHyperlinkKinds[]
    = {LINK_BOOKMARK_TREE, LINK_BOOKMARK_ENTRY, LINK_HYPERLINK_SOURCE, LINK_DESTINATION, LINK_WEB, LINK_FILE};

// Stands in for a null text, so that the copies made below are real, terminated strings and a null
// result can only mean a failed allocation.
const IChar kEmpty[] = {0};

// A new copy of a 16-bit text (empty for null), or null with 4.
IChar* copyText(const IChar* text, const char* tag)
{
    const IChar* source = text ? text : kEmpty;
    size_t n = istrlen(source);
    // The terminator is counted, so even an empty text allocates one unit.
    auto* copy = static_cast<IChar*>(olkmalloc((n + 1) * sizeof(IChar), tag));
    if (copy)
        std::memcpy(copy, source, (n + 1) * sizeof(IChar));
    return copy;
}

// A new 16-bit copy of UTF-8 text (empty for null), or null with 4.
IChar* copyUtf8(const char* text, const char* tag)
{
    IChar* copy = utf8toistrAlloc(text ? text : "");
    if (!copy)
        OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "%s", tag);
    return copy;
}

// Replaces *slot with a copy of text; the old text stays when memory fails.
int replaceText(IChar** slot, const IChar* text, const char* tag)
{
    // The copy is made before the old text is freed. Apart from keeping the old text on failure,
    // this lets text point at the very string being replaced.
    IChar* copy = copyText(text, tag);
    if (!copy)
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "%s", tag);
    std::free(*slot);
    *slot = copy;
    return 0;
}

// The UTF-8 counterpart of replaceText, with the same order of copy, free and store. A null text
// leaves an empty string in the slot, not a null.
int replaceUtf8(IChar** slot, const char* text, const char* tag)
{
    IChar* copy = copyUtf8(text, tag);
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::free(*slot);
    *slot = copy;
    return 0;
}

// Start and end of a record (null texts give empty ones); both or neither change.
int setStartEnd(Markup* record, const IChar* start, const IChar* end, const char* tag)
{
    IChar* newStart = copyText(start, tag);
    // The end is not tried once the start has failed, so a null newEnd stands for either failure
    // and one test covers both.
    IChar* newEnd = newStart ? copyText(end, tag) : nullptr;
    if (!newEnd) {
        std::free(newStart);
        return OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "%s", tag);
    }
    // From here on nothing can fail. The old texts go only now, so start and end may be the
    // record's own strings.
    std::free(record->start);
    std::free(record->end);
    record->start = newStart;
    record->end = newEnd;
    return 0;
}

// Frees the texts of a record the style allocated itself.
void freeTexts(Markup* record)
{
    // The name is left alone, since a section record's name points into the static kSections
    // table. Clearing the pointers at the end makes a second call harmless.
    std::free(record->prefix);
    std::free(record->start);
    std::free(record->end);
    std::free(record->suffix);
    record->prefix = record->start = record->end = record->suffix = nullptr;
}

// Walks the whole array rather than the bands in use. Slot 0 and the slots past the count hold
// null texts, which free accepts.
void freeFontBands(FontBands* bands)
{
    if (!bands)
        return;
    for (Markup& band : bands->bands)
        freeTexts(&band);
    std::free(bands);
}

// Releases the record with its path and its seven texts. Fields that were never set are null, so a
// half-filled record can be passed too.
void freeCSS(CSSStyle* css)
{
    if (!css)
        return;
    std::free(css->path);
    std::free(css->format);
    std::free(css->fontDef);
    std::free(css->colorDef);
    std::free(css->pictureDef);
    std::free(css->galleyDef);
    std::free(css->paraDef);
    std::free(css->genSetDef);
    std::free(css);
}

// The shared range test for section numbers that come from callers; kSections and sectionMarkups
// are both indexed with the number once it has passed.
bool sectionValid(int index)
{
    return index >= 0 && index < SECTION_COUNT;
}

// A true-or-number value whose text need only contain "true": a value starting
// with a digit (after blanks and tabs) is its number, otherwise 1 when the
// lower-cased text holds "true".
int forceOutputValue(const IChar* value)
{
    while (*value == ' ' || *value == '\t')
        ++value;
    // Digits are read up to the first other character, so "12abc" gives 12. A sign is not a digit:
    // "-5" falls through to the search for "true" and gives 0.
    if (*value >= '0' && *value <= '9') {
        long n = 0;
        for (; *value >= '0' && *value <= '9'; ++value) {
            // The limit is tested after each digit, so n stops growing as soon as it passes the
            // int range: "99999999999" gives the largest int.
            n = n * 10 + (*value - '0');
            if (n > std::numeric_limits<int>::max())
                return std::numeric_limits<int>::max();
        }
        return static_cast<int>(n);
    }
    // Tries a match at every position, so "TRUE" and "untrue" both give 1 while "yes" gives 0.
    for (const IChar* p = value; *p; ++p) {
        static const char kTrue[] = "true";
        size_t i = 0;
        // The test against 0x80 has to come before tolower, which is defined only for unsigned
        // char values and EOF. The test of p[i] keeps the comparison from running past the
        // terminator.
        while (kTrue[i] && p[i] && (p[i] < 0x80) && std::tolower(p[i]) == kTrue[i])
            ++i;
        if (!kTrue[i])
            return 1;
    }
    return 0;
}

// The entity markup of the sections that name one, in UTF-8.
int setSectionEntity(Runway* engine, int index, const IChar* start, const IChar* end)
{
    const char* name = kSections[index].entity;
    // A section without an entity, or a call without an engine, ends here with success; only the
    // section's own record has changed then.
    if (!name || !engine)
        return 0;
    int id = runwayAddEntity(engine, name);
    if (id < 0)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    char* startUtf8 = istrtoUTF8Alloc(start ? start : kEmpty);
    char* endUtf8 = istrtoUTF8Alloc(end ? end : kEmpty);
    int code = 0;
    if (!startUtf8 || !endUtf8)
        code = OLK_ERROR_OR_RAW(OLK_E_OUT_OF_MEMORY, "Entity markup");
    if (!code)
        code = runwaySetEntityMarkup(engine, id, startUtf8, endUtf8);
    // The entity is marked as styled only after its markup has been accepted.
    if (!code)
        code = runwaySetEntityStyled(engine, id, 1);
    // Reached on success and on failure alike. Either pointer may be null here, which free
    // accepts.
    std::free(startUtf8);
    std::free(endUtf8);
    return code;
}

// Sets the section record first and the matching entity second. When the entity step fails, its
// code is returned but the section already has its new texts.
int setSectionMarkupText(Runway* engine, OLKStyle* style, int index, const IChar* start, const IChar* end)
{
    if (!style || !sectionValid(index) || !style->sectionMarkups)
        return OLK_SET_ERROR(OLK_E_RANGE, "Section index out of range");
    int code = setStartEnd(&style->sectionMarkups[index], start, end, "Markup");
    if (code)
        return code;
    return setSectionEntity(engine, index, start, end);
}

// Step 2 of a load: the sections that have a "Start" key.
int loadSections(Runway* engine, OLKStyle* style, const Prefs* prefs)
{
    // "Start" decides whether a section is read at all: without it the "Middle", "End" and "Force
    // Output" keys are not looked at and the record keeps what it had.
    for (int i = 0; i < SECTION_COUNT; i++) {
        const char* section = kSections[i].name;
        const IChar* start = olkPrefsGetValue(prefs, section, "Start");
        if (!start)
            continue;
        // With "Start" present, a missing "Middle" or "End" is not skipped but stored as an empty
        // text, because the copy functions turn null into empty.
        const IChar* middle = olkPrefsGetValue(prefs, section, "Middle");
        const IChar* end = olkPrefsGetValue(prefs, section, "End");
        int code = setSectionMarkupText(engine, style, i, start, end);
        // The middle text is kept in the record's prefix field, the same place
        // olkStyleSetSectionMiddle writes to.
        if (!code)
            code = replaceText(&style->sectionMarkups[i].prefix, middle, "Markup");
        if (code)
            return code;
        // Unlike the texts, this value stays as it was when its key is missing.
        if (const IChar* force = olkPrefsGetValue(prefs, section, "Force Output"))
            style->sectionMarkups[i].forceOutput = forceOutputValue(force);
    }
    return 0;
}

// Step 3: "FONT BANDS".
int loadFontBands(OLKStyle* style, const Prefs* prefs)
{
    const char* section = "FONT BANDS";
    int count = olkPrefsGetInt(prefs, section, "Number of Bands");
    int normal = olkPrefsGetInt(prefs, section, "Normal Band");
    // A count of 0 keeps the style's present bands, and its oneSizePerWord setting as well.
    if (count == 0)
        return 0;
    // This replaces the whole set and refuses counts above the maximum, so the loop below stays
    // inside the array. A negative count is refused too, since no normal band can lie between 1
    // and it.
    int code = olkStyleSetFontBands(style, count, normal);
    if (code)
        return code;
    // Bands are numbered from 1 both in the keys and in the array; slot 0 is not used.
    for (int j = 1; j <= count; j++) {
        // Large enough for the longest key: "Font Band", a number of up to 11 characters, "
        // Nesting" and the terminator make 29 bytes.
        char key[48];
        std::snprintf(key, sizeof key, "Font Band%d Start", j);
        const IChar* start = olkPrefsGetValue(prefs, section, key);
        std::snprintf(key, sizeof key, "Font Band%d End", j);
        const IChar* end = olkPrefsGetValue(prefs, section, key);
        std::snprintf(key, sizeof key, "Font Band%d Nesting", j);
        int nesting = olkPrefsGetDecimal(prefs, section, key);
        Markup* band = &style->fontBands->bands[j];
        code = setStartEnd(band, start, end, "FontSizes");
        if (code)
            return code;
        band->nesting = nesting;
    }
    style->oneSizePerWord = olkPrefsGetFlag(prefs, section, "One Size Per Word") ? 1 : 0;
    return 0;
}

// Step 6: link markups; a missing key keeps the record's text.
int loadLinks(OLKStyle* style, const Prefs* prefs)
{
    for (int i = 0; i < LINK_MARKUP_COUNT; i++) {
        const LinkRow& row = kLinks[i];
        const IChar* start = olkPrefsGetValue(prefs, row.section, row.startKey);
        const IChar* end = olkPrefsGetValue(prefs, row.section, row.endKey);
        if (i == LINK_BOOKMARK_SOURCE) {
            // Bookmark sources look like hyperlink sources unless told otherwise.
            if (!start)
                start = olkPrefsGetValue(prefs, "HYPERLINKS", "Src Start");
            if (!end)
                end = olkPrefsGetValue(prefs, "HYPERLINKS", "Src End");
        }
        Markup* record = &style->linkMarkups[i];
        // Start and end are replaced separately, so a file that gives only one of them changes
        // only that one.
        if (start && replaceText(&record->start, start, "Markup"))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (end && replaceText(&record->end, end, "Markup"))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // Both sections share one nesting level.
    for (const char* section : {"BOOKMARKS", "HYPERLINKS"}) {
        // The level goes to the section's records marked takesNesting: for BOOKMARKS the tree and
        // the entry, for HYPERLINKS all but the bookmark source. It is written on each load,
        // whereas a text is written only when its key exists.
        int nesting = olkPrefsGetInt(prefs, section, "Nesting Level");
        for (int i = 0; i < LINK_MARKUP_COUNT; i++)
            if (kLinks[i].takesNesting && std::strcmp(kLinks[i].section, section) == 0)
                style->linkMarkups[i].nesting = nesting;
    }
    style->bookmarkEntriesNest = olkPrefsGetFlag(prefs, "BOOKMARKS", "Bookmark Entries Nest");
    return 0;
}

} // namespace

// The result points into static storage and must not be freed; it is null for a number outside the
// table.
const char* sectionName(int kind)
{
    return sectionValid(kind) ? kSections[kind].name : nullptr;
}

// A number out of range gives 0, the same answer as a section without a bit, so 0 does not tell
// the two apart.
uint32_t sectionMaskBit(int kind)
{
    return sectionValid(kind) ? kSections[kind].maskBit : 0;
}

OLKStyle* olkStyleCreate(Runway* /*engine*/)
{
    // The zeroed memory is what makes the error path work: olkStyleFree can take a style at any
    // stage of building, since the parts not yet made are null.
    auto* style = static_cast<OLKStyle*>(olkcalloc(sizeof(OLKStyle), "Style Object"));
    if (!style)
        return nullptr;
    bool made = false;
    // Runs once. A break from any step leads to the common cleanup below with made still false.
    do {
        style->elementMarkups = createMarkupTable(MARKUP_ELEMENT_COUNT);
        if (!style->elementMarkups)
            break;
        style->sectionMarkups = static_cast<Markup*>(olkcallocArray(SECTION_COUNT, sizeof(Markup), "Markup"));
        if (!style->sectionMarkups)
            break;
        bool texts = true;
        // Each section and link record gets empty texts instead of null ones. Both loops stop at
        // the first failure through the texts flag.
        for (int i = 0; i < SECTION_COUNT && texts; i++) {
            style->sectionMarkups[i].name = kSections[i].name;
            texts = setStartEnd(&style->sectionMarkups[i], nullptr, nullptr, "Markup") == 0;
        }
        for (int i = 0; i < LINK_MARKUP_COUNT && texts; i++)
            texts = setStartEnd(&style->linkMarkups[i], nullptr, nullptr, "Markup") == 0;
        // One empty band, which is also the normal one. olkStyleSetFontBands refuses anything
        // less, so a finished style has at least band 1.
        if (!texts || olkStyleSetFontBands(style, 1, 1))
            break;
        style->lineEnd = copyUtf8("\n", "Style Object");
        if (!style->lineEnd)
            break;
        static const IChar kNewLine[] = {'\n', 0};
        // By default a paragraph ends with a line feed and the other sections write nothing. A
        // "PARA" section with a "Start" key replaces this end on load, with an empty one if it
        // gives no "End".
        if (setStartEnd(&style->sectionMarkups[SECTION_PARA], nullptr, kNewLine, "Markup"))
            break;
        style->css = static_cast<CSSStyle*>(olkcalloc(sizeof(CSSStyle), "CSS style storage"));
        if (!style->css)
            break;
        made = true;
    } while (false);
    if (!made) {
        // The code is taken before the partial style is freed and set again afterwards, so that
        // nothing done during the release can change the error the caller sees.
        int code = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        olkStyleFree(style);
        OLK_SET_ERROR_RAW(code, "Style Object");
        return nullptr;
    }
    // Fields not set in this function keep their zeros, among them picStyle and ownsPicStyle, so a
    // new style has no picture style and owns none.
    style->markupState.fontStat = -1;
    style->markupState.classIndex = -1;
    style->markupState.entity = ENTITY_NONE;
    style->fontStat = -1;
    style->charMarkupMode = 1;
    style->sectionOutput = 1;
    style->paraSpacingMode = 0;
    // All 32 bits start set. A load changes only the twelve that have a "RESET ON" key; the higher
    // ones stay set.
    style->sectionMask = 0xFFFFFFFFu;
    return style;
}

// Takes null, a finished style or one that olkStyleCreate gave up on. The output map is not freed,
// because the style only borrows it.
void olkStyleFree(OLKStyle* style)
{
    if (!style)
        return;
    if (style->elementMarkups)
        freeMarkupTable(style->elementMarkups, MARKUP_ELEMENT_COUNT);
    if (style->sectionMarkups) {
        for (int i = 0; i < SECTION_COUNT; i++)
            freeTexts(&style->sectionMarkups[i]);
        std::free(style->sectionMarkups);
    }
    // The link records are part of the style itself, so only their texts are freed, not the array.
    for (Markup& link : style->linkMarkups)
        freeTexts(&link);
    std::free(style->lineEnd);
    freeFontBands(style->fontBands);
    freeCSS(style->css);
    // A picture style passed to olkStyleSetPicStyle remains the caller's; only one marked as owned
    // goes with the style.
    if (style->ownsPicStyle)
        olkPicStyleFree(style->picStyle);
    std::free(style);
}

// Applies the preferences in a fixed series of steps over whatever the style holds. The first
// failing step ends the load, and what earlier steps changed stays changed.
int olkStyleLoad(Runway* engine, OLKStyle* style, const Prefs* prefs)
{
    if (!style || !prefs)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkStyleLoad");
    int code = loadCharMarkups(style->elementMarkups, prefs);
    if (!code)
        code = loadSections(engine, style, prefs);
    if (!code)
        code = loadFontBands(style, prefs);
    if (code)
        return code;
    // Without this key the style keeps its present line end, which is a line feed in a new style.
    if (const IChar* forcedBreak = olkPrefsGetValue(prefs, "PARA", "Forced Break")) {
        code = replaceText(&style->lineEnd, forcedBreak, "Style Object");
        if (code)
            return code;
    }
    for (size_t j = 0; j < sizeof kResetOnKeys / sizeof kResetOnKeys[0]; j++) {
        // Key j stands for bit j: "Table" is at position 6 and gives 0x40, the mask bit of TABLE
        // in kSections. Each of the twelve bits is either set or cleared, so no earlier setting of
        // them survives a load.
        uint32_t bit = 1u << j;
        if (olkPrefsGetFlag(prefs, "RESET ON", kResetOnKeys[j]))
            style->sectionMask |= bit;
        else
            style->sectionMask &= ~bit;
    }
    code = loadLinks(style, prefs);
    if (code)
        return code;
    style->tableColumnSpan = olkPrefsGetFlag(prefs, "TABLE", "Column Span");
    style->tableRowSpan = olkPrefsGetFlag(prefs, "TABLE", "Row Span");
    return 0;
}

// Converts both texts to 16 bits and hands them on; the style and index are checked in
// setSectionMarkupText. Null texts count as empty, so passing null clears a markup.
int olkStyleSetSectionMarkup(Runway* engine, OLKStyle* style, int index, const char* start, const char* end)
{
    IChar* start16 = copyUtf8(start, "Markup");
    IChar* end16 = start16 ? copyUtf8(end, "Markup") : nullptr;
    int code = end16 ? setSectionMarkupText(engine, style, index, start16, end16)
                     : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The record has taken copies of its own, so the converted texts are freed whatever the
    // outcome.
    std::free(start16);
    std::free(end16);
    return code;
}

// The middle text shares the prefix field with the "Middle" key of a load. A null text stores an
// empty one.
int olkStyleSetSectionMiddle(OLKStyle* style, int index, const char* text)
{
    if (!style || !sectionValid(index) || !style->sectionMarkups)
        return OLK_SET_ERROR(OLK_E_RANGE, "Section index out of range");
    return replaceUtf8(&style->sectionMarkups[index].prefix, text, "Markup");
}

int olkStyleSetSectionForce(OLKStyle* style, int index, int value)
{
    if (!style || !sectionValid(index) || !style->sectionMarkups)
        return OLK_SET_ERROR(OLK_E_RANGE, "Section index out of range");
    style->sectionMarkups[index].forceOutput = value;
    return 0;
}

// The text belongs to the style: the pointer is good only until the markup is set again or the
// style is freed. Null means a bad style or index, while a record without text gives an empty
// string.
const IChar* olkStyleGetSectionMarkup(const OLKStyle* style, int index, int start)
{
    if (!style || !sectionValid(index) || !style->sectionMarkups)
        return nullptr;
    const Markup& record = style->sectionMarkups[index];
    const IChar* text = start ? record.start : record.end;
    return text ? text : kEmpty;
}

int olkStyleSetElementMarkup(OLKStyle* style, int index, const char* start, const char* end, int nesting)
{
    if (!style || !style->elementMarkups || index < 0 || index >= MARKUP_ELEMENT_COUNT)
        return OLK_SET_ERROR(OLK_E_RANGE, "Element markup index out of range");
    // UTF-8 like every other setter of a style.
    IChar* start16 = copyUtf8(start, "Markup");
    IChar* end16 = start16 ? copyUtf8(end, "Markup") : nullptr;
    // setStartEnd copies its arguments, so start16 and end16 still belong to this function and are
    // freed below.
    int code = end16 ? setStartEnd(&style->elementMarkups[index], start16, end16, "Markup")
                     : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::free(start16);
    std::free(end16);
    // The nesting changes only together with the texts, so a failed call leaves the record as it
    // was.
    if (!code)
        style->elementMarkups[index].nesting = nesting;
    return code;
}

int olkStyleSetFontBands(OLKStyle* style, int count, int normal)
{
    if (!style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkStyleSetFontBands");
    // Checked before the old record goes, so that a refused call leaves the
    // style with bands the output can use.
    if (count > STYLE_MAX_FONT_BANDS)
        return OLK_SET_ERROR(OLK_E_RANGE, "Too many font bands - max %d", STYLE_MAX_FONT_BANDS);
    // This also refuses a count of 0 or less, because no normal band can then lie in 1 to count.
    // With a count of 3, normal bands 1, 2 and 3 pass and 4 does not.
    if (normal <= 0 || normal > count)
        return OLK_SET_ERROR(OLK_E_RANGE, "Invalid normal band - %d", normal);
    // The new set is completed before the old one is freed, so running out of memory leaves the
    // style's bands as they were.
    auto* bands = static_cast<FontBands*>(olkcalloc(sizeof(FontBands), "FontSizes"));
    if (!bands)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    bands->count = count;
    bands->normal = normal;
    for (int j = 1; j <= count; j++) {
        if (setStartEnd(&bands->bands[j], nullptr, nullptr, "FontSizes")) {
            freeFontBands(bands);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
    }
    // The old bands go with all their markups. Callers therefore set the count first and the
    // markup of each band afterwards.
    freeFontBands(style->fontBands);
    style->fontBands = bands;
    return 0;
}

// Gives 0 for a null style or one without bands, which olkStyleSetBandMarkup relies on for its own
// check.
int olkStyleGetBandCount(const OLKStyle* style)
{
    return style && style->fontBands ? style->fontBands->count : 0;
}

int olkStyleSetBandMarkup(OLKStyle* style, int band, const char* start, const char* end, int nesting)
{
    int count = olkStyleGetBandCount(style);
    // A null style has a count of 0, so every band number fails here and the style is not touched
    // below.
    if (band < 1 || band > count)
        return OLK_SET_ERROR(OLK_E_RANGE, "Illegal band - max %d", count);
    IChar* start16 = copyUtf8(start, "FontSizes");
    IChar* end16 = start16 ? copyUtf8(end, "FontSizes") : nullptr;
    int code = end16 ? setStartEnd(&style->fontBands->bands[band], start16, end16, "FontSizes")
                     : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::free(start16);
    std::free(end16);
    if (!code)
        style->fontBands->bands[band].nesting = nesting;
    return code;
}

// A null text is stored as an empty line end; it does not bring back the line feed of a new style.
int olkStyleSetLineEnd(OLKStyle* style, const char* text)
{
    if (!style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkStyleSetLineEnd");
    return replaceUtf8(&style->lineEnd, text, "Style Object");
}

// The kind is a position in kHyperlinkKinds, not a LinkMarkupIndex. A null start or end keeps the
// present text, unlike in the section, element and band setters, where null means empty. The
// nesting is replaced on each successful call.
int olkStyleSetHyperlinkMarkup(OLKStyle* style, int kind, const char* start, const char* end, int nesting)
{
    if (!style || kind < 0 || kind >= static_cast<int>(sizeof kHyperlinkKinds / sizeof kHyperlinkKinds[0]))
        return OLK_SET_ERROR(OLK_E_RANGE, "Unknown HyperLink parameter");
    Markup* record = &style->linkMarkups[kHyperlinkKinds[kind]];
    if (start && replaceUtf8(&record->start, start, "Markup"))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (end && replaceUtf8(&record->end, end, "Markup"))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    record->nesting = nesting;
    // Bookmark sources follow hyperlink sources, as they do in loadLinks. Both texts are copied
    // over, including one this call did not change, while the bookmark record keeps its nesting.
    if (kHyperlinkKinds[kind] == LINK_HYPERLINK_SOURCE) {
        Markup* bookmark = &style->linkMarkups[LINK_BOOKMARK_SOURCE];
        if (replaceText(&bookmark->start, record->start, "Markup")
            || replaceText(&bookmark->end, record->end, "Markup"))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    return 0;
}

// Gives the caller new copies to free. Either output may be null when that text is not wanted.
int olkStyleGetHyperlinkMarkup(const OLKStyle* style, int kind, IChar** start, IChar** end)
{
    if (!style || kind < 0 || kind >= static_cast<int>(sizeof kHyperlinkKinds / sizeof kHyperlinkKinds[0]))
        return OLK_SET_ERROR(OLK_E_RANGE, "Unknown HyperLink parameter");
    const Markup& record = style->linkMarkups[kHyperlinkKinds[kind]];
    IChar* newStart = start ? copyText(record.start, "Markup") : nullptr;
    IChar* newEnd = end ? copyText(record.end, "Markup") : nullptr;
    // The outputs are written only when each requested copy exists; on failure the caller's
    // pointers keep their old values.
    if ((start && !newStart) || (end && !newEnd)) {
        std::free(newStart);
        std::free(newEnd);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (start)
        *start = newStart;
    if (end)
        *end = newEnd;
    return 0;
}

void olkStyleSetPicStyle(OLKStyle* style, PicStyle* picStyle)
{
    if (!style)
        return;
    // The comparison keeps a call with the style's own current object from freeing what it is
    // about to store.
    if (style->ownsPicStyle && style->picStyle != picStyle)
        olkPicStyleFree(style->picStyle);
    style->picStyle = picStyle;
    // The style only borrows the new object, so the caller must keep it alive while the style uses
    // it and free it afterwards. This holds even if the style owned that same object before.
    style->ownsPicStyle = 0;
}

void olkStyleSetOneSizePerWord(OLKStyle* style, int value)
{
    if (style)
        style->oneSizePerWord = value ? 1 : 0;
}

// Only the low eight bits are kept: a value of 256 reads back as 0.
void olkStyleSetOutputFlag(OLKStyle* style, int value)
{
    if (style)
        style->outputFlag = static_cast<uint8_t>(value);
}

int olkStyleGetOutputFlag(const OLKStyle* style)
{
    return style ? style->outputFlag : 0;
}

void olkStyleSetFormatOption(OLKStyle* style)
{
    if (style)
        style->formatOption = 1;
}

// The map is borrowed. cssWrite passes it on when it expands the format text, so it has to stay
// valid as long as the style refers to it.
void olkStyleSetOutputMap(OLKStyle* style, OutputMap* map)
{
    if (style)
        style->outputMap = map;
}

void olkStyleSetCharMarkupMode(OLKStyle* style, int mode)
{
    if (!style)
        return;
    // The state kept for the old mode is reset before the new mode is in force.
    resetCharMarkupState(style);
    style->charMarkupMode = mode;
}

void olkStyleSetParaSpacing(OLKStyle* style, int mode)
{
    if (style)
        style->paraSpacingMode = mode;
}

// A load writes the same two fields from the "TABLE" section, so values set here last only if they
// are set after it.
void olkStyleSetTableSpans(OLKStyle* style, int column, int row)
{
    if (!style)
        return;
    style->tableColumnSpan = column;
    style->tableRowSpan = row;
}

// Goes back to the mask of a new style, undoing what the "RESET ON" keys of a load cleared.
void olkStyleResetSectionMask(OLKStyle* style)
{
    if (style)
        style->sectionMask = 0xFFFFFFFFu;
}

void olkDItemSetEntity(DItem* item, int entity)
{
    if (item)
        item->entity = entity;
}

// Picture styles.

PicStyle* olkPicStyleCreate()
{
    auto* picStyle = static_cast<PicStyle*>(olkcalloc(sizeof(PicStyle), "PicStyle"));
    if (!picStyle) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "OLKPicStyle object");
        return nullptr;
    }
    picStyleDefaults(picStyle);
    return picStyle;
}

// The hook is released first, while the record that points to it still exists.
void olkPicStyleFree(PicStyle* picStyle)
{
    if (!picStyle)
        return;
    olkPicStyleReleaseHook(picStyle);
    std::free(picStyle);
}

void picStyleDefaults(PicStyle* style)
{
    // This clears the hook pointer without closing the hook. A picture style that already has one
    // needs olkPicStyleReleaseHook before it gets its defaults again.
    std::memset(style, 0, sizeof *style);
    style->flags = 0x3001;
    style->colourFormat = 4;
    style->quality = 85;
    style->options = 4;
    style->minWidth = 2;
    style->minHeight = 2;
    // The bracketed macros are stored as they stand; nothing is expanded at this point.
    utf8toistr(style->caption, PIC_CAPTION_UNITS, ipGStr("Taken from page [PAGENUM] of [TITLE]"));
    istrcpyc(style->credit, "[AUTHOR]");
}

void olkPicStyleSetFlags(PicStyle* picStyle, uint32_t flags)
{
    if (picStyle)
        picStyle->flags = flags;
}

void olkPicStyleSetOptions(PicStyle* picStyle, int options)
{
    if (picStyle)
        picStyle->options = options;
}

void olkPicStyleSetSetting(PicStyle* picStyle, int setting)
{
    if (picStyle)
        picStyle->setting = setting;
}

void olkPicStyleSetQuality(PicStyle* picStyle, int quality)
{
    if (!picStyle)
        return;
    // Keeps the quality within 5 to 100: 120 becomes 100, 6 stays 6, and 3, 0 or a negative value
    // becomes 5.
    if (quality > 100)
        quality = 100;
    else if (quality < 6)
        quality = 5;
    picStyle->quality = quality;
}

// Answers with the mode cut to its low eight bits, so 260 gives 4. A null style gives the same
// answer, so the result does not tell whether anything was stored.
int olkPicStyleSetScale(PicStyle* picStyle, int mode, float scale1, float scale2)
{
    if (!picStyle)
        return mode & 0xFF;
    picStyle->scale1 = scale1;
    picStyle->scale2 = scale2;
    picStyle->scaleMode = static_cast<uint8_t>(mode & 0xFF);
    return picStyle->scaleMode;
}

int olkPicStyleSetColourFormat(PicStyle* picStyle, int format)
{
    if (picStyle)
        picStyle->colourFormat = format;
    if (format < 1 || format > 5)
        return OLK_SET_ERROR(OLK_E_RANGE, "Render colour format");
    return 0;
}

void olkPicStyleSetCaptions(PicStyle* picStyle, const char* caption, const char* credit)
{
    if (!picStyle)
        return;
    // At most 99 units each; a cut never splits a surrogate pair's reading of
    // the text into a lone lead unit at the end.
    auto copy = [](IChar* slot, const char* text) {
        utf8toistr(slot, PIC_CAPTION_UNITS, text);
        // Ends the text within the slot before istrlen reads it.
        slot[PIC_CAPTION_UNITS - 1] = 0;
        size_t n = istrlen(slot);
        if (n && slot[n - 1] >= 0xD800 && slot[n - 1] <= 0xDBFF)
            slot[n - 1] = 0;
    };
    // A null text leaves that slot unchanged, so caption and credit can be set one at a time.
    if (caption)
        copy(picStyle->caption, caption);
    if (credit)
        copy(picStyle->credit, credit);
}

// Each result is a new copy for the caller to free. Null means either no picture style or no
// memory, as there is no return code.
void olkPicStyleGetCaptions(const PicStyle* picStyle, IChar** caption, IChar** credit)
{
    if (caption)
        *caption = picStyle ? copyText(picStyle->caption, "PicStyle") : nullptr;
    if (credit)
        *credit = picStyle ? copyText(picStyle->credit, "PicStyle") : nullptr;
}

void olkPicStyleReleaseHook(PicStyle* picStyle)
{
    if (!picStyle || !picStyle->outputHook)
        return;
    PicOutputHook* hook = picStyle->outputHook;
    // The pointer is cleared before close runs, so a release made from within close, or a later
    // one, finds no hook and close is called only once.
    picStyle->outputHook = nullptr;
    if (hook->close)
        hook->close(hook);
}

// The hook still belongs to the picture style; the pointer is no longer good once the hook has
// been released.
PicOutputHook* olkPicStyleGetHook(const PicStyle* picStyle)
{
    return picStyle ? picStyle->outputHook : nullptr;
}

namespace {

// A size or resolution truncated to a whole number: negative, NaN and huge
// values (from a hostile placement or scale) give 0 or the cap.
int64_t wholeSize(double value)
{
    // The cap lies well inside the 64-bit range; converting a larger double to an integer would be
    // undefined.
    const double cap = 1e15;
    // Written as a negation because every comparison with NaN is false: value <= 0 would let NaN
    // through.
    if (!(value > 0))
        return 0;
    return static_cast<int64_t>(value < cap ? value : cap);
}

int wholeResolution(double value)
{
    if (!(value > 0))
        return 0;
    // The cap of 1e9 fits into a 32-bit int.
    return static_cast<int>(value < 1e9 ? value : 1e9);
}

} // namespace

// Works out the pixel size and resolution a picture is output with, from its own size w by h, its
// placement resolutions and the scale mode. Without a style, with a mode outside 1 to 4, or with
// modes 1 to 3 and both scales 0, the size stays and the resolution is the mean of rx and ry.
// Outputs passed as null are skipped.
void picStyleScale(const PicStyle* picStyle, int64_t w, int64_t h, float rx, float ry, int64_t* width,
    int64_t* height, int* resolution)
{
    const double pw = static_cast<double>(w > 0 ? w : 0);
    const double ph = static_cast<double>(h > 0 ? h : 0);
    // A placement without a resolution reads as 72 pixels per inch.
    const double xr = rx > 0 && std::isfinite(rx) ? rx : 72.0;
    const double yr = ry > 0 && std::isfinite(ry) ? ry : 72.0;
    const int mode = picStyle ? picStyle->scaleMode : 0;
    // A scale that is infinite or NaN counts as 0, which modes 1 to 3 read as not given.
    const double s1 = picStyle && std::isfinite(picStyle->scale1) ? picStyle->scale1 : 0;
    const double s2 = picStyle && std::isfinite(picStyle->scale2) ? picStyle->scale2 : 0;
    double outW = pw;
    double outH = ph;
    // The added half rounds the mean when it is cut to a whole number below: 72 and 73 give 73.
    double res = (xr + yr) / 2 + 0.5;

    if (mode == 4) {
        // Mode 4 takes the first scale as the target resolution: 600 pixels placed at 300 with a
        // scale of 150 become 300 pixels, and the resolution reported is 150.
        outW = pw * s1 / xr;
        outH = ph * s1 / yr;
        res = s1;
    } else if (mode >= 1 && mode <= 3 && (s1 != 0 || s2 != 0) && pw > 0 && ph > 0) {
        // Mode 1 gives the output size itself. One scale of 0 is worked out from the picture's
        // proportions: 400 by 200 with a width of 100 and no height gives 100 by 50. With both
        // given, the proportions may change. The tests for pw and ph above keep these divisions
        // away from zero.
        if (mode == 1) {
            outW = s1;
            outH = s2;
            if (outW == 0)
                outW = outH * pw / ph;
            else if (outH == 0)
                outH = outW * ph / pw;
        } else if (mode == 2) {
            // Mode 2 treats the scales as upper limits and does not enlarge. The smaller factor is
            // used for both sides, which keeps the proportions: 400 by 200 within 100 by 100 has
            // factors 0.25 and 0.5, so 0.25 applies and gives 100 by 50. A limit of 0 does not
            // restrict.
            double a = s1 == 0 || s1 > pw ? 1.0 : s1 / pw;
            double b = s2 == 0 || s2 > ph ? 1.0 : s2 / ph;
            double m = a < b ? a : b;
            outW = pw * m + 0.5;
            outH = ph * m + 0.5;
        } else {
            // Mode 3 reads the scales as percentages, and a missing one takes the value of the
            // other: 50 and 0 turn 400 by 200 into 200 by 100.
            double u = (s1 != 0 ? s1 : s2) / 100;
            double v = s2 != 0 ? s2 / 100 : u;
            outW = pw * u + 0.5;
            outH = ph * v + 0.5;
        }
        // From the whole sizes the picture gets.
        outW = static_cast<double>(wholeSize(outW));
        outH = static_cast<double>(wholeSize(outH));
        // Each side's resolution shrinks or grows with its pixel count, and the two are averaged:
        // 600 by 300 at 300, output as 300 by 150, gives 150 on both sides.
        res = (outH / ph * yr + outW / pw * xr) / 2 + 0.5;
    }
    if (width)
        *width = wholeSize(outW);
    if (height)
        *height = wholeSize(outH);
    if (resolution)
        *resolution = wholeResolution(res);
}

// CSS definitions.

namespace {

// Makes the CSS record on first use when a style has none, so the setters need not care. The
// result is null for a null style or when memory is short.
CSSStyle* cssOf(OLKStyle* style)
{
    if (!style)
        return nullptr;
    if (!style->css)
        style->css = static_cast<CSSStyle*>(olkcalloc(sizeof(CSSStyle), "CSS style storage"));
    return style->css;
}

// Finds the field for a definition key; the key must match in case. The path and the format are
// not in the table because they have setters of their own.
IChar** cssSlot(CSSStyle* css, const char* key)
{
    struct Row {
        const char* key;
        IChar* CSSStyle::*field;
    };
    static const Row kRows[] = {
        {"FontDef", &CSSStyle::fontDef},
        {"ColorDef", &CSSStyle::colorDef},
        {"GalleyDef", &CSSStyle::galleyDef},
        {"PictureDef", &CSSStyle::pictureDef},
        {"ParaDef", &CSSStyle::paraDef},
        {"GenSetDef", &CSSStyle::genSetDef},
    };
    for (const Row& row : kRows)
        if (key && std::strcmp(key, row.key) == 0)
            return &(css->*row.field);
    return nullptr;
}

// The folder's macro-free file name piece by piece: literal text is kept, and
// each macro call's result becomes one file-name component, so that a
// document's title can name a file but never a folder.
std::string safeNameComponent(const std::string& text)
{
    std::string out;
    for (unsigned char c : text) {
        // Bytes from 0x80 up are kept, so UTF-8 letters survive; separators and control characters
        // turn into underscores.
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F)
            out += '_';
        else
            out += static_cast<char>(c);
    }
    // Each pair of dots becomes two underscores, and the search goes on from there. Together with
    // the loop above, "a/../b" comes out as "a____b".
    for (size_t at = out.find(".."); at != std::string::npos; at = out.find("..", at))
        out.replace(at, 2, "__");
    return out;
}

// The end (one past ']') of the macro call starting at text[start] == '[',
// honouring quotes and nested calls; the text's length when it does not close.
size_t macroCallEnd(const IChar* text, size_t start, size_t length)
{
    // The text starts with a bracket, so the depth is at least 1 from the first step and returns
    // to 0 at the matching close. In [A "]" [B]]x the quoted bracket is passed over, the inner
    // call closes at depth 1, and the result is 11, the position of x.
    int depth = 0;
    IChar quote = 0;
    for (size_t i = start; i < length; i++) {
        IChar c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            if (depth > 0)
                quote = c;
        } else if (c == '[') {
            depth++;
        } else if (c == ']') {
            if (--depth == 0)
                return i + 1;
        }
    }
    return length;
}

// text's macros expanded (null map: written as they come). A text without a
// call is its own expansion and needs no document.
int expandText(OLKDoc* doc, OutputMap* map, const IChar* text, std::u16string& out)
{
    if (!istrchr(text, '[')) {
        out.assign(text);
        return 0;
    }
    int length = 0;
    // The expansion is a separate allocation that has to be freed here once it has been copied
    // into out.
    IChar* expanded = olkOutputText(doc, map, text, &length);
    if (!expanded)
        return olkErrorOr(OLK_E_SYNTAX);
    out.assign(expanded, static_cast<size_t>(length));
    std::free(expanded);
    return 0;
}

} // namespace

// Splits the path into literal runs and macro calls and appends both to out in order. Slashes in
// literals remain folder separators, while those from a macro are replaced: "css/[TITLE].css" with
// the title "A/B" gives "css/A_B.css". The string is appended to, not cleared first, and after a
// failure it may hold part of the name.
int olkExpandFileName(OLKDoc* doc, const char* path, std::string& out)
{
    IChar* text = utf8toistrAlloc(path);
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    size_t length = istrlen(text);
    std::u16string literal;
    int code = 0;
    // Converts a literal run as a whole. Converting unit by unit would tear apart a character that
    // takes two 16-bit units.
    auto flushLiteral = [&]() {
        if (literal.empty())
            return true;
        char* utf8 = istrtoUTF8Alloc(literal.c_str());
        if (!utf8)
            return false;
        out += utf8;
        std::free(utf8);
        literal.clear();
        return true;
    };
    for (size_t i = 0; i < length && !code;) {
        if (text[i] != '[') {
            literal.push_back(text[i++]);
            continue;
        }
        // The end lies past i even for a call that does not close, so the loop moves forward each
        // time.
        size_t end = macroCallEnd(text, i, length);
        std::u16string call(text + i, end - i);
        std::u16string result;
        code = expandText(doc, nullptr, call.c_str(), result);
        if (code)
            break;
        char* utf8 = istrtoUTF8Alloc(result.c_str());
        // The literal text before the call has to be written out first, or the pieces would change
        // places.
        if (!utf8 || !flushLiteral()) {
            std::free(utf8);
            code = olkErrorOr(OLK_E_OUT_OF_MEMORY);
            break;
        }
        out += safeNameComponent(utf8);
        std::free(utf8);
        i = end;
    }
    if (!code && !flushLiteral())
        code = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    std::free(text);
    return code;
}

namespace {

// At most 511 bytes, cut on a character boundary.
void cutUtf8(std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return;
    size_t n = limit;
    // Here text[n] is the first byte to be dropped. While it is a continuation byte the cut would
    // split a character, so n moves back to that character's first byte: "abcé" is 5 bytes, and a
    // limit of 4 leaves "abc".
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    text.resize(n);
}

// 1 when path lies inside folder: lexically, and once the folders exist, with
// links resolved.
bool insideFolder(const std::filesystem::path& folder, const std::filesystem::path& path, bool resolved)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The lexical form only tidies the path and needs nothing on disk. weakly_canonical follows
    // links in the part that exists, so its answer is worth more once the folders have been made.
    fs::path base = resolved ? fs::weakly_canonical(folder, ec) : folder.lexically_normal();
    if (ec)
        return false;
    fs::path full = resolved ? fs::weakly_canonical(path, ec) : path.lexically_normal();
    if (ec)
        return false;
    fs::path relative = full.lexically_relative(base);
    // An empty result means that the two have no common base, and "." is the folder itself;
    // neither names a file inside it.
    if (relative.empty() || relative == ".")
        return false;
    // After normalising, ".." can remain only at the front, so the first element decides. With the
    // folder /out, /out/a/../b.css becomes b.css and passes, while /out/../x becomes ../x and does
    // not.
    return *relative.begin() != "..";
}

int cannotOpen()
{
    return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "External Style file cannot be opened");
}

} // namespace

// Sets one definition under the key names of cssSlot. A null text makes the definition empty.
int olkCSSStyleSet(OLKStyle* style, const char* key, const char* text)
{
    CSSStyle* css = cssOf(style);
    if (!css)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IChar** slot = cssSlot(css, key);
    if (!slot)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Unknown CSS Style key");
    return replaceUtf8(slot, text, "CSS style storage");
}

// The path stays in UTF-8, unlike the other CSS texts. Null removes it, after which cssWrite
// reports the path as uninitialized.
int olkCSSStyleSetPath(OLKStyle* style, const char* text)
{
    CSSStyle* css = cssOf(style);
    if (!css)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    char* copy = nullptr;
    if (text) {
        size_t n = std::strlen(text);
        copy = static_cast<char*>(olkmalloc(n + 1, "CSS style storage"));
        if (!copy)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        std::memcpy(copy, text, n + 1);
    }
    std::free(css->path);
    css->path = copy;
    return 0;
}

int olkCSSStyleSetFormat(OLKStyle* style, const char* text)
{
    CSSStyle* css = cssOf(style);
    if (!css)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return replaceUtf8(&css->format, text, "CSS style storage");
}

int olkCSSStyleLoad(OLKStyle* style, const Prefs* prefs)
{
    const char* section = ipGStr("CSS STYLE");
    // A file without the section is no error and changes nothing. Once the section exists, though,
    // its path and the seven keys below are all required.
    if (!prefs || !olkPrefsFindSection(prefs, section))
        return 0;
    CSSStyle* css = cssOf(style);
    if (!css)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);

    char* path = olkPrefsGetPath(prefs, section);
    if (!path)
        return OLK_SET_ERROR(OLK_E_READ_FAILED, "Error loading CSS preferences: Path");
    // A path naming an existing file is found as an include file is; a file
    // still to be written keeps the name it was given (and its macros).
    std::string found;
    if (!std::strchr(path, '[') && olkPrefsFindInclude(path, prefs->path, found)) {
        char* resolved = static_cast<char*>(olkmalloc(found.size() + 1, "CSS style storage"));
        if (!resolved) {
            std::free(path);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        // The found name is moved into a plain allocation because the CSS record releases its path
        // with free.
        std::memcpy(resolved, found.c_str(), found.size() + 1);
        std::free(path);
        path = resolved;
    }
    std::free(css->path);
    // The record owns the path from here on, so the error returns below must not free it.
    css->path = path;

    struct Row {
        const char* key;
        IChar* CSSStyle::*field;
        const char* message;
    };
    static const Row kRows[] = {
        {"Format", &CSSStyle::format, "Error loading CSS preferences: Format String"},
        {"FontDef", &CSSStyle::fontDef, "Error loading CSS preferences: FontDef"},
        {"ColorDef", &CSSStyle::colorDef, "Error loading CSS preferences: ColourDef"},
        {"ParaDef", &CSSStyle::paraDef, "Error loading CSS preferences: ParaDef"},
        {"PictureDef", &CSSStyle::pictureDef, "Error loading CSS preferences: PictureDef"},
        {"GalleyDef", &CSSStyle::galleyDef, "Error loading CSS preferences: GalleyDef"},
        {"GenSetDef", &CSSStyle::genSetDef, "Error loading CSS preferences: GenSetDef"},
    };
    for (const Row& row : kRows) {
        const IChar* value = olkPrefsGetValue(prefs, section, row.key);
        // An absent key ends the load with its own message. The path and the texts taken before it
        // remain in the style.
        if (!value)
            return OLK_SET_ERROR(OLK_E_READ_FAILED, "%s", ipGStr(row.message));
        int code = replaceText(&(css->*row.field), value, "CSS style storage");
        if (code)
            return code;
    }
    return 0;
}

namespace {

// The CSS file of CSSStyleWrite, named by the style's path (its macros
// expanded) or, given a fixed name, by that name as it stands.
int cssWrite(OLKDoc* doc, OLKStyle* style, const char* folder, const char* fixedName)
{
    namespace fs = std::filesystem;
    if (!style || !style->css)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "CSS Style uninitialized");
    const CSSStyle* css = style->css;
    // "NONE" in any mixture of case means that the style writes no CSS file. The path is checked
    // even when a fixed name is given, so such a style writes nothing under that name either.
    if (!css->path || strcasecmp(css->path, "NONE") == 0)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, " CSS Style path uninitialized");
    const bool inFolder = folder && *folder;
    if (std::strlen(css->path) < (inFolder ? 1u : 2u))
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Cannot find given filename for CSS Style");

    // Expanded with this style and document current; both are put back.
    Runway* engine = doc ? doc->engine : nullptr;
    OLKStyle* previousStyle = engine ? engine->currentStyle : nullptr;
    OLKDoc* previousDoc = engine ? engine->currentDoc : nullptr;
    if (engine) {
        engine->currentStyle = style;
        engine->currentDoc = doc;
    }
    std::u16string text;
    // The format text is expanded through the style's output map, whereas olkExpandFileName
    // expands the file name without one.
    int code = expandText(doc, style->outputMap, css->format ? css->format : kEmpty, text);
    std::string name;
    if (!code && fixedName)
        name = fixedName;
    else if (!code)
        code = olkExpandFileName(doc, css->path, name);
    // Restored before the code is looked at, so a failed expansion also leaves the engine with its
    // earlier style and document.
    if (engine) {
        engine->currentStyle = previousStyle;
        engine->currentDoc = previousDoc;
    }
    if (code)
        return code;
    cutUtf8(name, 511);
    if (name.empty())
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Cannot find given filename for CSS Style");

    std::string target = name;
    if (inFolder) {
        std::string base = folder;
        // Drops trailing slashes but keeps a lone "/", which would otherwise become an empty
        // folder name.
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        target = base + "/" + name;
        // The lexical test comes before any folder is made, so a name that climbs out with ".."
        // leaves nothing behind on disk.
        if (!insideFolder(base, target, false))
            return cannotOpen();
    }
    fs::path parent = fs::path(target).parent_path();
    if (!parent.empty() && olkMakeDirs((parent.string() + "/").c_str()))
        return cannotOpen();
    // Tested again now that the folders exist, because a link among them could lead out of the
    // output folder without showing in the name.
    if (inFolder && !insideFolder(folder, target, true))
        return cannotOpen();

    char tempPath[4096];
    FILE* file = olkFopenReplace(target.c_str(), tempPath, sizeof tempPath);
    if (!file)
        return cannotOpen();
    int written = istrWrite(text.c_str(), file);
    // The last argument reports whether the text was written. The file is closed either way, and a
    // failed write is reported ahead of the result of closing.
    int closed = olkFcloseReplace(file, tempPath, written >= 0);
    if (written < 0)
        return OLK_ERROR_OR(OLK_E_WRITE_FAILED, "External Style file cannot be written");
    return closed;
}

} // namespace

int CSSStyleWrite(OLKDoc* doc, OLKStyle* style, const char* folder)
{
    return cssWrite(doc, style, folder, nullptr);
}

int CSSStyleWriteAs(OLKDoc* doc, OLKStyle* style, const char* folder, const char* name)
{
    // Refused here because cssWrite reads a null name as a request to use the style's own path.
    if (!name || !*name)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Cannot find given filename for CSS Style");
    return cssWrite(doc, style, folder, name);
}

// The LEADING macro.

int olkLineLeading(const AnalysisLine* line, float* leading, float* fontSize)
{
    // Returns 1 when the leading is automatic, that is 1.2 times the font size, and 0 when it was
    // measured between two lines. A null line gives size 0, leading 0 and 1.
    float size = 0;
    if (line)
        size = line->fontSize > 0 ? line->fontSize : line->startFontSize;
    if (!(size > 0) || !std::isfinite(size))
        size = 0;
    // The neighbour in the same paragraph: the next line, else the one before.
    const AnalysisLine* other = nullptr;
    if (line && line->paraInfo) {
        if (line->next && line->next->paraInfo == line->paraInfo) {
            other = line->next;
        } else {
            // The walk goes forward from the paragraph's first line to the one whose next is this
            // line. The step limit ends it should the list run in a circle.
            int steps = 0;
            for (const AnalysisLine* l = line->paraInfo->firstLine; l && l != line && steps < 100000;
                 l = l->next, steps++) {
                if (l->next == line && l->paraInfo == line->paraInfo) {
                    other = l;
                    break;
                }
            }
        }
    }
    double measured = 0;
    if (other) {
        // The distance between the two lines' bottom edges across the line's
        // direction.
        double dx = line->quad.lr.x - line->quad.ll.x;
        double dy = line->quad.lr.y - line->quad.ll.y;
        double len = std::hypot(dx, dy);
        // A bottom edge without length has no direction, so the line is taken as horizontal.
        if (!(len > 0) || !std::isfinite(len)) {
            dx = 1;
            dy = 0;
            len = 1;
        }
        // The unit vector at right angles to the line. Projecting the offset between the two lower
        // left corners onto it ignores indents and works for rotated text: a line from (0,100) to
        // (200,100) and a neighbour starting at (20,88) are 12 apart.
        double nx = -dy / len;
        double ny = dx / len;
        measured = std::fabs(
            (other->quad.ll.x - line->quad.ll.x) * nx + (other->quad.ll.y - line->quad.ll.y) * ny);
    }
    // No neighbour, or one less than 0.01 away, leads to the automatic value: a size of 10 gives a
    // leading of 12.
    int automatic = !(measured >= 0.01) || !std::isfinite(measured);
    if (leading)
        *leading = automatic ? 1.2f * size : static_cast<float>(measured);
    if (fontSize)
        *fontSize = size;
    return automatic ? 1 : 0;
}

namespace {

// The two rooms are counts of 16-bit units that must be free before a value is written, without
// and with an argument. The last is the longest multiplier text accepted.
enum { LEADING_ROOM_PLAIN = 7, LEADING_ROOM_ARGUMENT = 21, LEADING_NUMBER_UNITS = 19 };

// The macro name has to match in case, whereas the unit words in leadingExpand may be written in
// either.
int leadingMatch(const IChar* name, void* /*data*/)
{
    return name && istrcmpc(name, "LEADING") == 0;
}

// The current line record being output, or the scope error.
int leadingLine(Runway* engine, const AnalysisLine** line)
{
    OLKDoc* doc = engine ? engine->currentDoc : nullptr;
    if (!doc)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active document", "LEADING");
    OLKPage* page = nullptr;
    // The sign is tested before the cast, since a negative page number would turn into a huge
    // unsigned one.
    if (doc->pageMap && doc->currentPage >= 0 && static_cast<uint32_t>(doc->currentPage) < doc->pageCount)
        page = doc->pageMap[doc->currentPage];
    if (!page || !page->outputLine)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "LEADING macro out of Scope, no active page");
    *line = page->outputLine;
    return 0;
}

int leadingWrite(IChar** position, IChar* limit, double value, int decimals, int room)
{
    // The full room is demanded even when the number is shorter: "12.0" needs 5 units with its
    // terminator, but 7 have to be free.
    if (!position || !*position || !limit || limit - *position < room)
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "LEADING macro buffer too small");
    if (!std::isfinite(value))
        value = 0;
    // Even the largest finite double fits: it has 309 digits before the point, to which a sign and
    // at most two decimals are added. to_chars writes a point as the decimal sign whatever the
    // locale.
    char digits[400];
    auto result = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "LEADING macro buffer too small");
    ptrdiff_t n = result.ptr - digits;
    // Equality fails as well, because one more unit is needed for the terminator. The position
    // then moves onto that terminator, so the next text written overwrites it.
    if (n >= limit - *position)
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "LEADING macro buffer too small");
    for (ptrdiff_t i = 0; i < n; i++)
        (*position)[i] = static_cast<IChar>(digits[i]);
    (*position)[n] = 0;
    *position += n;
    return 0;
}

// LEADING without an argument gives the value with one decimal and no conversion, so a leading of
// 12 is written as "12.0".
int leadingGenerate(IChar** position, IChar* limit, void* data)
{
    const AnalysisLine* line = nullptr;
    int code = leadingLine(static_cast<Runway*>(data), &line);
    if (code)
        return code;
    float leading = 0;
    olkLineLeading(line, &leading, nullptr);
    return leadingWrite(position, limit, leading, 1, LEADING_ROOM_PLAIN);
}

// A multiplier: a decimal number (at most 19 units, blanks around allowed).
bool leadingMultiplier(const IChar* text, double* value)
{
    size_t n = istrlen(text);
    if (n == 0 || n > LEADING_NUMBER_UNITS)
        return false;
    char buffer[LEADING_NUMBER_UNITS + 1];
    size_t k = 0;
    for (size_t i = 0; i < n; i++) {
        // Other characters are refused before the cast to char could turn them into something that
        // looks like a digit.
        if (text[i] >= 0x80)
            return false;
        buffer[k++] = static_cast<char>(text[i]);
    }
    buffer[k] = 0;
    const char* begin = buffer;
    const char* end = buffer + k;
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    if (begin < end && *begin == '+')
        ++begin;
    auto result = std::from_chars(begin, end, *value);
    // The number must use up the whole text, so "1.5x" is refused. from_chars also reads "inf" and
    // "nan", which the last test turns away.
    return result.ec == std::errc() && result.ptr == end && std::isfinite(*value);
}

int leadingExpand(IChar** position, IChar* limit, int argc, IChar** argv, void* data)
{
    if (argc > 1)
        return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments for LEADING macro");
    // A call without a usable argument behaves like the plain macro, including its single decimal.
    if (argc < 1 || !argv || !argv[0])
        return leadingGenerate(position, limit, data);
    const AnalysisLine* line = nullptr;
    int code = leadingLine(static_cast<Runway*>(data), &line);
    if (code)
        return code;
    float leading = 0;
    float size = 0;
    const bool automatic = olkLineLeading(line, &leading, &size) == 1;
    const double L = leading;
    const IChar* unit = argv[0];
    double value = 0;
    int decimals = 2;
    // The unit words are tried before the text is read as a number. A leading of 12 at size 10
    // gives 0.17 for "in", 0.42 for "cm", 4.23 for "mm", 240 for "tw" and 120 for "per".
    if (istrcasecmpc(unit, "in") == 0) {
        value = L / 72;
    } else if (istrcasecmpc(unit, "cm") == 0) {
        value = L / 72 * 2.54;
    } else if (istrcasecmpc(unit, "mm") == 0) {
        value = L / 72 * 25.4;
    } else if (istrcasecmpc(unit, "tw") == 0) {
        value = L * 20;
        decimals = 0;
    } else if (istrcasecmpc(unit, "per") == 0) {
        value = size != 0 ? L * 100 / size : L * 100;
        decimals = 0;
    } else if (istrcasecmpc(unit, "em") == 0) {
        // An automatic leading is written as 1 instead of the ratio 1.2. A measured 15 at size 10
        // gives 1.50.
        value = automatic ? 1 : (size != 0 ? L / size : L);
    } else if (istrcasecmpc(unit, "rtf") == 0) {
        // A measured leading becomes a negative number of twentieths of a point, which RTF reads
        // as an exact line distance: 12 gives -240. An automatic one gives 1.
        value = automatic ? 1 : L * -20;
        decimals = 0;
    } else {
        double factor = 0;
        if (!leadingMultiplier(unit, &factor))
            return OLK_SET_ERROR(OLK_E_SYNTAX, "Invalid multiplier for LEADING macro");
        // Any other argument is a factor, so "1.5" turns a leading of 12 into 18.00.
        value = L * factor;
    }
    return leadingWrite(position, limit, value, decimals, LEADING_ROOM_ARGUMENT);
}

} // namespace

void olkRegisterLeadingMacro(Runway* engine)
{
    if (!engine || !engine->srep)
        return;
    // The engine is handed over as the data pointer and comes back in leadingGenerate and
    // leadingExpand, which find the current line through it. It must therefore outlive the
    // registration.
    SrepTarget* target = srepCreateTarget(leadingMatch, leadingGenerate, leadingExpand, engine);
    if (!target)
        return;
    // The engine belongs to its owner, not to the macro engine.
    target->ownsData = 0;
    // A target that could not be added is still this function's to free.
    if (srepAddTarget(engine->srep, target))
        std::free(target);
}
