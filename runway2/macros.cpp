// The output macros of the layout engine: SECTION switches the current
// style's section output, HIGHLIGHT sets how many further words are
// highlighted, PAGENUM writes the number of the page being output, and the
// entity target writes the items of an article in the order of the current
// pro forma's scheme (and, while schemes are compiled, builds their nodes).
#include "runway2/macros.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olknozzle.h"
#include "global/geometry/olkcolor.h"
#include "global/maps/olkoutputmap.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "runway2/bookmarks.h"
#include "runway2/ditem.h"
#include "runway2/docinfo.h"
#include "runway2/entity.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/olkpic.h"
#include "runway2/output.h"
#include "runway2/proforma.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/tabmacros.h"
#include "runway2/threads.h"
#include "runway2/zoneoutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Output macros are registered here as targets of the engine's macro engine: a matcher answers to
// a name, then a generator or expander writes between *position and limit or changes the output
// state. They work from the engine's current document, page and style, so those must be set before
// text is expanded. Entity names work in two passes. First runwayInitProFormas expands the
// schemes, such as the default one below, on a scratch document, and the matches build node lists.
// During output the same names walk the display list and write the items not yet marked as output.
const char16_t kStoryScheme[] = u"[Headline*][SubHead*][Byline][Text*][Photo*]";
// Used when HIGHLIGHT gives no level, and for a level highlightSet cannot take, such as 0.
const int kHighlightDefault = 4;

// The entity target's record: what the last name test matched.
struct EntityMacro {
    // Index into engine->entities. entityMatch sets it and entityGenerate reads it, so a generate
    // must follow its own match before another name is matched.
    int32_t entity;
    // The repeat kind of the matched name, given to nodes made while a scheme is compiled. Output
    // goes by the node's own quantifier instead.
    int32_t kind;
    // Its scanOnly flag tells entityMatch whether a match should also add a node to the scheme.
    Srep* srep;
    Runway* engine;
    int32_t failure; // a node that could not be made while a scheme was compiled
};

// Writes a C text at *position when it and a terminator fit before limit.
int writeText(IChar** position, IChar* limit, const char* text)
{
    size_t n = std::strlen(text);
    // Room for a terminator is demanded though none is written here: "0012" needs five free units.
    // On failure nothing has been written and *position has not moved.
    if ((size_t)(limit - *position) < n + 1)
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
    // The cast through unsigned char keeps bytes above 127 from being sign-extended into large
    // unit values.
    for (size_t i = 0; i < n; i++)
        (*position)[i] = (IChar)(unsigned char)text[i];
    *position += n;
    return 0;
}

// Callers read currentDoc without a further test once this has returned 0.
int documentScope(Runway* engine, const char* name)
{
    if (!engine->currentDoc)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active document", name);
    return 0;
}

// A document can be current while no page is being output; currentPage is then negative, as in the
// scratch document used for compiling schemes.
int pageScope(Runway* engine, const char* name)
{
    int rc = documentScope(engine, name);
    if (rc)
        return rc;
    if (engine->currentDoc->currentPage < 0)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active page", name);
    return 0;
}

// A decimal integer from at most 19 units of the text; 0 when none.
long readDecimal(const IChar* text)
{
    // The zeroed array leaves a terminator behind at most 19 characters. A unit outside ASCII
    // becomes '?', which ends the number for strtol, rather than being cut down to a byte that
    // could pass for a digit.
    char digits[20] = {0};
    int n = 0;
    for (; text && *text && n < 19; text++)
        digits[n++] = *text < 128 ? (char)*text : '?';
    return std::strtol(digits, nullptr, 10);
}

// Builds a target and hands it to the macro engine. With ownsData set, data is freed here when the
// target cannot be created or added, so the installer must not free it after such a failure.
int addTarget(Runway* engine, SrepMatcher matcher, SrepGenerator generator, SrepExpander expander, void* data,
    int ownsData)
{
    if (!engine || !engine->srep)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "runwayInstallMacros");
    SrepTarget* target = srepCreateTarget(matcher, generator, expander, data);
    if (!target) {
        if (ownsData)
            std::free(data);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "CreatTarget");
    }
    // The output macros write their text as produced, never through the map.
    target->mapOutput = 0;
    target->ownsData = ownsData;
    // Until this succeeds the target belongs to this function, which is why it is freed below on
    // failure.
    int rc = srepAddTarget(engine->srep, target);
    if (rc) {
        if (ownsData)
            std::free(data);
        std::free(target);
    }
    return rc;
}

// PAGENUM [offset [width]]: the 1-based number of the page being output plus
// the offset, kept between 1 and the page count, zero-padded to the width (4).
int pageNumMatch(const IChar* name, void*)
{
    return name && istrcmpc(name, "PAGENUM") == 0;
}

// Shared by both forms of PAGENUM. The result depends on the document's currentPage at the moment
// of expansion.
int pageNumWrite(Runway* engine, IChar** position, IChar* limit, long offset, long width)
{
    int rc = pageScope(engine, "PAGENUM");
    if (rc)
        return rc;
    // Ten digits and a terminator are the longest result, since the number is held to the page
    // count and the width to 10. The test comes before any formatting.
    if (limit - *position < 11)
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
    const OLKDoc* doc = engine->currentDoc;
    // currentPage counts from 0: index 6 with offset 0 gives 7, and with offset -2 gives 5.
    long number = static_cast<long>(doc->currentPage) + offset + 1;
    if (number > static_cast<long>(doc->pageCount))
        number = doc->pageCount;
    // The lower bound is applied after the upper one, so a document with a page count of 0 still
    // yields 1.
    if (number < 1)
        number = 1;
    if (width < 0)
        width = 0;
    // The width only pads and does not cut: page 123 with width 2 is written as 123, page 7 with
    // width 4 as 0007.
    if (width > 10)
        width = 10;
    char text[32];
    std::snprintf(text, sizeof text, "%0*ld", static_cast<int>(width), number);
    return writeText(position, limit, text);
}

int pageNumGenerate(IChar** position, IChar* limit, void* data)
{
    return pageNumWrite(static_cast<Runway*>(data), position, limit, 0, 4);
}

int pageNumExpand(IChar** position, IChar* limit, int argc, IChar** argv, void* data)
{
    if (argc > 2)
        return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments for PAGENUM macro");
    // Missing arguments fall back to the values pageNumGenerate uses, so PAGENUM alone and PAGENUM
    // 0 4 write the same text.
    long offset = argc > 0 ? readDecimal(argv[0]) : 0;
    long width = argc > 1 ? readDecimal(argv[1]) : 4;
    return pageNumWrite(static_cast<Runway*>(data), position, limit, offset, width);
}

// COLOR and COLOUR: the current style's colour as rrggbb; with modifiers one
// number: a component (red grn blu, or cyan magenta yellow black of the colour
// turned into CMYK, as bytes) written as hex (default), dec or % (of 255).
int colourMatch(const IChar* name, void*)
{
    return name && (istrcmpc(name, "COLOR") == 0 || istrcmpc(name, "COLOUR") == 0);
}

// Without a current style the colour is 0, which is written as black, 000000.
uint32_t currentColour(const Runway* engine)
{
    const OLKStyle* style = engine->currentStyle;
    return style ? style->markupState.colour : 0;
}

int colourGenerate(IChar** position, IChar* limit, void* data)
{
    auto* engine = static_cast<Runway*>(data);
    int rc = documentScope(engine, "COLOR");
    if (rc)
        return rc;
    uint32_t colour = currentColour(engine);
    char text[16];
    // Two digits for each component keep leading zeros: 0x0000FF becomes 0000ff.
    std::snprintf(
        text, sizeof text, "%02x%02x%02x", (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
    return writeText(position, limit, text);
}

int colourExpand(IChar** position, IChar* limit, int argc, IChar** argv, void* data)
{
    auto* engine = static_cast<Runway*>(data);
    int rc = documentScope(engine, "COLOR");
    if (rc)
        return rc;
    if (argc > 3)
        return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "COLOR");
    enum { HEX, DEC, PERCENT } format = HEX;
    // Stays -1 while no component is named; the later tests tell the whole colour from a component
    // by it.
    int selector = -1; // 0-2 red green blue, 3-6 cyan magenta yellow black
    static const char* const kSelectors[] = {"red", "grn", "blu", "cyan", "magenta", "yellow", "black"};
    // The modifiers may come in either order. A second component is an error, while of several
    // formats the last one counts.
    for (int i = 0; i < argc; i++) {
        char word[32];
        istrtoc(word, sizeof word, argv[i]);
        int found = -1;
        for (int k = 0; k < 7; k++)
            if (std::strcmp(word, kSelectors[k]) == 0)
                found = k;
        if (found >= 0) {
            if (selector >= 0)
                return OLK_SET_ERROR(OLK_E_SYNTAX,
                    "COLOR: 1 modifier only: red | green | blue | cyan | magenta | yellow | black");
            selector = found;
        } else if (std::strcmp(word, "hex") == 0) {
            format = HEX;
        } else if (std::strcmp(word, "dec") == 0) {
            format = DEC;
        } else if (std::strcmp(word, "%") == 0) {
            format = PERCENT;
        } else {
            return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "COLOR: '%s'", word);
        }
    }
    // A percentage is a share of 255, which has no meaning for the packed 24-bit colour. The test
    // waits until after the loop because the component may follow the % sign.
    if (format == PERCENT && selector < 0)
        return OLK_SET_ERROR(OLK_E_SYNTAX, "COLOR: %% requires red, green or blue");
    uint32_t colour = currentColour(engine);
    // With no component the packed colour is one number, so dec writes 0x000100 as 256.
    uint32_t value = colour;
    if (selector >= 0 && selector < 3) {
        // Selector 0, 1 or 2 shifts by 16, 8 or 0 bits. For 0x336699 and grn the shift is 8 and
        // the value 0x66: 66 in hex, 102 in dec, 40 in percent.
        value = (colour >> (16 - 8 * selector)) & 0xFF;
    } else if (selector >= 3) {
        // The conversion takes separate bytes in red, green, blue order, so the packed colour is
        // split first. Selectors 3 to 6 then index its four results from 0.
        uint8_t rgb[3] = {(uint8_t)(colour >> 16), (uint8_t)(colour >> 8), (uint8_t)colour};
        uint8_t cmyk[4];
        convertRGBtoCMYK(cmyk, rgb);
        value = cmyk[selector - 3];
    }
    char text[24];
    // Adding 0.5 before the cut to int rounds to the nearest whole percent: 128 gives 50.2 and so
    // 50, 255 gives 100.
    if (format == PERCENT)
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value * 100.0 / 255.0 + 0.5));
    else if (format == DEC)
        std::snprintf(text, sizeof text, "%u", value);
    else
        std::snprintf(text, sizeof text, "%x", value);
    return writeText(position, limit, text);
}

// SECTION on|off: switches the current style's section output.
int sectionMatch(const IChar* name, void*)
{
    return name && istrcmpc(name, "SECTION") == 0;
}

// Writes no text, so the buffer arguments are unused. The switch stays on the style and outlasts
// this expansion.
int sectionExpand(IChar**, IChar*, int argc, IChar** argv, void* data)
{
    auto* engine = static_cast<Runway*>(data);
    int rc = pageScope(engine, "SECTION");
    if (rc)
        return rc;
    OLKStyle* style = engine->currentStyle;
    if (!style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No active style for SECTION");
    // The argument count is tested before argv[0] is read. The words are compared as they stand,
    // and other words or further arguments are refused without touching the style.
    if (argc == 1 && istrcmpc(argv[0], "on") == 0)
        style->sectionOutput = 1;
    else if (argc == 1 && istrcmpc(argv[0], "off") == 0)
        style->sectionOutput = 0;
    else
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "SECTION macro requires 'on' or 'off'");
    return 0;
}

// HIGHLIGHT [level]: the next level words (4 by default) get the highlight
// markup. It sets the count, never adds to it, so an expansion run again
// with a larger buffer leaves the same count.
int highlightMatch(const IChar* name, void*)
{
    return name && istrcmpc(name, "HIGHLIGHT") == 0;
}

// Leaves the count alone and still succeeds when there is no document or the style has no
// character markup, so the macro then has no effect rather than stopping the output.
int highlightSet(Runway* engine, long level)
{
    if (!engine->currentDoc)
        return 0;
    OLKStyle* style = engine->currentStyle;
    // A style that writes no character markup has nothing to highlight with.
    if (style && style->charMarkupMode == 0)
        return 0;
    // The upper bound keeps the cast to int32_t from overflowing. HIGHLIGHT 7 sets 7, while 0 or a
    // negative level sets 4.
    engine->highlightCount = level > 0 && level < 0x7FFFFFFF ? (int32_t)level : kHighlightDefault;
    return 0;
}

int highlightGenerate(IChar**, IChar*, void* data)
{
    // Level 0 is outside the accepted range and so selects the default count.
    return highlightSet(static_cast<Runway*>(data), 0);
}

int highlightExpand(IChar**, IChar*, int argc, IChar** argv, void* data)
{
    if (argc > 1)
        return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "HIGHLIGHT");
    return highlightSet(static_cast<Runway*>(data), readDecimal(argv[0]));
}

// Entity macros: an entity's name, or any prefix of it, with an optional
// repeat suffix ('?', '*' or '+').
int entityMatch(const IChar* name, void* data)
{
    auto* macro = static_cast<EntityMacro*>(data);
    if (!name || !macro)
        return 0;
    Runway* engine = macro->engine;
    size_t length = istrlen(name);
    if (length == 0)
        return 0;
    // The suffix is left out of the comparison: "Text*" has length 5 and compares 4 units.
    size_t compared = length;
    IChar last = name[length - 1];
    if (last == '*' || last == '+' || last == '?')
        compared--;
    // A lone suffix would otherwise be an empty prefix and match the first named entity.
    if (compared == 0)
        return 0;
    // Ids are tried in ascending order and the first name with this prefix wins, so the order of
    // the entities decides what a short prefix means.
    for (int id = 0; id < engine->entityCount; id++) {
        Entity* entity = engine->entities[id];
        if (!entity || !entity->name || std::strlen(entity->name) < compared)
            continue;
        size_t i = 0;
        while (i < compared && name[i] == (IChar)(unsigned char)entity->name[i])
            i++;
        if (i < compared)
            continue;
        // Recorded for entityGenerate, which is given the macro record but not the matched name.
        macro->entity = id;
        macro->kind = schemeRepeatKind(last);
        // While a scheme is scanned, each match appends a node to the current pro forma, which is
        // how the scheme's order becomes the order of the list.
        if (macro->srep && macro->srep->scanOnly) {
            ProFormaNode* node = schemeNodeCreate(id, macro->kind);
            if (!node || olkProFormaAddNode(engine, engine->currentProForma, node) != 0) {
                // The list takes the node over only when adding it succeeded. If creation failed
                // the pointer is null, which free accepts.
                std::free(node);
                // A matcher can answer only yes or no, so the first error is kept here for
                // compileSchemes to pick up after the expansion.
                if (!macro->failure)
                    macro->failure = olkErrorOr(OLK_E_OUT_OF_MEMORY);
            }
        }
        return 1;
    }
    return 0;
}

// The id is checked here because the current pro forma may be unset or its slot empty. An empty
// scheme also gives null.
ProFormaNode* currentNodes(Runway* engine)
{
    int id = engine->currentProForma;
    if (id < 0 || id >= engine->proFormaCount || !engine->proFormas[id])
        return nullptr;
    return engine->proFormas[id]->nodes;
}

const char* currentProFormaName(Runway* engine)
{
    int id = engine->currentProForma;
    if (id < 0 || id >= engine->proFormaCount || !engine->proFormas[id] || !engine->proFormas[id]->name)
        return "";
    return engine->proFormas[id]->name;
}

// Writes the entity's items into a nozzle of their own; the collected text
// then goes to the expansion's buffer.
int entityGenerate(IChar** position, IChar* limit, void* data)
{
    auto* macro = static_cast<EntityMacro*>(data);
    Runway* engine = macro->engine;
    const int id = macro->entity;
    Entity* entity = engine->entities[id];
    ProFormaNode* nodes = currentNodes(engine);
    // Entity 0 stands for items of any entity, see findEntityItem, and takes its quantifier and
    // count from the scheme's first node.
    ProFormaNode* node = id == 0 ? nodes : schemeNodeFind(nodes, id);
    if (!node)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "Entity '%s' not in scheme for '%s'",
            entity ? entity->name : "", currentProFormaName(engine));
    // This must succeed before savedDoc is read below.
    int rc = documentScope(engine, entity ? entity->name : "Entity");
    if (rc)
        return rc;
    OLKNozzle* nozzle = olkMemNozzleCreate();
    if (!nozzle)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Could not create Memory Nozzle");
    // From here on whatever the items write is collected in memory. If the push fails, the engine
    // has not taken the nozzle and it is closed here.
    rc = runwayPushNozzle(engine, nozzle);
    if (rc) {
        olkNozzleClose(nozzle);
        return rc;
    }
    // Remembers the level of this nozzle so that the clean-up can also remove nozzles left above
    // it by an item.
    const int top = engine->nozzleTop;
    // The items may belong to other documents and change the page and style, so all three are kept
    // for restoring at the end.
    OLKDoc* savedDoc = engine->currentDoc;
    const int savedPage = savedDoc->currentPage;
    OLKStyle* style = engine->currentStyle;
    const bool wraps = entity && entity->plain;
    const bool photo = entity && entity->name && std::strcmp(entity->name, "Photo") == 0;
    bool found = false;
    OLKDoc* itemDoc = savedDoc;
    while (rc == 0) {
        // Quantifiers 0 and 1 allow one item, 2 and 3 go on until none is left. The count lives on
        // the node, so a second use of the same name also finds the one item already written.
        if (node->output > 0 && (node->quantifier == 0 || node->quantifier == 1))
            break;
        DItem* item = findEntityItem(engine, id);
        if (!item)
            break;
        // Macros inside the item read the engine's current document and its page, so both must be
        // those of the item before it is output.
        if (item->page && item->page->doc) {
            itemDoc = item->page->doc;
            runwaySetCurrentDoc(engine, itemDoc);
            itemDoc->currentPage = item->page->pageIndex;
            item->page->outputRect = item->rect;
            if (photo)
                item->page->currentItem = item;
        }
        // The start markup waits for the first item, so an entity without items leaves no empty
        // pair of markups.
        if (!found && wraps)
            rc = olkOutputEntityMarkup(itemDoc, style, id, 1);
        found = true;
        if (rc == 0)
            rc = olkDItemOutput(item, style, 0);
        // Marked here too, so that the walk always moves on.
        item->output = 1;
        // Counts items tried, including one whose output failed; the loop then ends on rc.
        node->output++;
    }
    if (rc == 0 && found && wraps)
        rc = olkOutputEntityMarkup(itemDoc, style, id, 0);
    IChar* text = nullptr;
    size_t count = 0;
    if (rc == 0) {
        // The text is collected before the nozzle is popped below. It is this function's to free.
        text = olkMemNozzleGetText(nozzle, &count);
        if (!text)
            rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // Runs on failure too, so the engine's nozzle stack returns to its state before the push.
    while (engine->nozzleTop >= top)
        runwayPopNozzle(engine);
    // The last other document is left with no active page. The current document gets its own saved
    // page back instead.
    if (itemDoc != savedDoc)
        itemDoc->currentPage = -1;
    runwaySetCurrentDoc(engine, savedDoc);
    savedDoc->currentPage = savedPage;
    runwaySetCurrentStyle(engine, style);
    if (rc == 0) {
        // Same rule as writeText: one unit more than the text must be free, and a short buffer
        // receives nothing.
        if ((size_t)(limit - *position) < count + 1) {
            rc = OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
        } else {
            std::memcpy(*position, text, count * sizeof(IChar));
            *position += count;
        }
    }
    // Still null if an earlier step failed, which free accepts.
    std::free(text);
    return rc;
}

// The entity target is recognised by its matcher, as its record is not kept elsewhere. Null means
// the target is not installed, and schemes are then compiled without its failure record.
EntityMacro* entityMacroOf(Runway* engine)
{
    for (int i = 0; engine && engine->srep && i < engine->srep->targetCount; i++)
        if (engine->srep->targets[i]->matcher == entityMatch)
            return static_cast<EntityMacro*>(engine->srep->targets[i]->data);
    return nullptr;
}

// A scan of the entity markups a scheme names, so that their errors show
// when the scheme is compiled.
int checkEntityMarkups(Runway* engine, ProFormaNode* nodes, OutputMap* map)
{
    for (ProFormaNode* node = nodes; node; node = node->next) {
        // The id is checked against the fixed number of slots before indexing, and a node whose
        // slot is empty is passed over.
        Entity* entity = node->entity >= 0 && node->entity < RUNWAY_ENTITY_SLOTS
            ? engine->entities[node->entity]
            : nullptr;
        if (!entity)
            continue;
        const IChar* texts[] = {entity->markup.start, entity->markup.end};
        for (const IChar* text : texts) {
            if (!text || !*text)
                continue;
            int length = 0;
            // No output buffer is given: just the result code matters, and the length is
            // discarded.
            int rc = srepExpand(engine->srep, nullptr, &length, text, map);
            if (rc)
                return rc;
        }
    }
    return 0;
}

// Compiles every pro forma of the engine in id order and stops at the first that fails. Its caller
// must already have made scratch the current document and switched the output mode.
int compileSchemes(Runway* engine, OLKDoc* scratch, OutputMap* map)
{
    EntityMacro* macro = entityMacroOf(engine);
    for (int id = 0; id < engine->proFormaCount; id++) {
        ProForma* proForma = engine->proFormas[id];
        // Must be set before the expansion, since entityMatch adds its nodes to the engine's
        // current pro forma.
        engine->currentProForma = id;
        scratch->outputMap = map;
        // Old nodes go first; a repeated compile would otherwise append a second copy of the
        // scheme. The head is cleared so that no freed list is reachable.
        schemeNodeListFree(proForma->nodes);
        proForma->nodes = nullptr;
        if (macro)
            macro->failure = 0;
        int rc = 0;
        if (proForma->scheme && *proForma->scheme) {
            int length = 0;
            // The expansion is wanted for its side effect, the nodes added by the matches. The
            // text itself is thrown away.
            IChar* expanded = olkOutputText(scratch, map, proForma->scheme, &length);
            if (!expanded)
                rc = olkErrorOr(OLK_E_SYNTAX);
            std::free(expanded);
        }
        // An expansion can succeed although a node could not be added, so the recorded failure is
        // looked at separately.
        if (rc == 0 && macro && macro->failure)
            rc = macro->failure;
        if (rc == 0)
            rc = checkEntityMarkups(engine, proForma->nodes, map);
        if (rc) {
            // The message is copied first because setting the new error, which quotes it, may
            // overwrite the stored text.
            std::string message = olkGetErrorMessage();
            return OLK_SET_ERROR(
                rc, "Scheme failed in '%s'; %s\n", proForma->name ? proForma->name : "", message.c_str());
        }
    }
    return 0;
}

int installPageNum(Runway* engine)
{
    return addTarget(engine, pageNumMatch, pageNumGenerate, pageNumExpand, engine, 0);
}

int installColour(Runway* engine)
{
    return addTarget(engine, colourMatch, colourGenerate, colourExpand, engine, 0);
}

// No generator is given, since SECTION has no meaning without its argument.
int installSection(Runway* engine)
{
    return addTarget(engine, sectionMatch, nullptr, sectionExpand, engine, 0);
}

int installHighlight(Runway* engine)
{
    return addTarget(engine, highlightMatch, highlightGenerate, highlightExpand, engine, 0);
}

// The record is shared by all entity names, as one target answers to them all. The target owns it,
// in contrast to the other installers, which pass the engine.
int installEntity(Runway* engine)
{
    auto* macro = static_cast<EntityMacro*>(olkcalloc(sizeof(EntityMacro), "Entity macro"));
    if (!macro)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Entity macro");
    macro->engine = engine;
    macro->srep = engine ? engine->srep : nullptr;
    return addTarget(engine, entityMatch, entityGenerate, nullptr, macro, 1);
}

} // namespace

int runwayInstallMacros(Runway* engine)
{
    if (!engine || !engine->srep)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "runwayInstallMacros");
    // Lookup order: a name two targets answer to goes to the one installed
    // first; the entity target, which answers to any prefix of an entity's
    // name, comes last. The date macros are the macro engine's own.
    int rc = installPageNum(engine);
    if (rc == 0) {
        // This registration returns nothing, so its outcome is read from the error state. An error
        // left from earlier work would look like a failure if it were not cleared.
        olkClearError();
        runwayRegisterDocInfoMacros(engine);
        rc = olkGetError();
    }
    if (rc == 0)
        rc = installColour(engine);
    if (rc == 0)
        rc = installSection(engine);
    if (rc == 0) {
        olkClearError();
        olkRegisterLeadingMacro(engine);
        // A leading macro that is not available is accepted and the installation goes on; other
        // errors stop it.
        rc = olkGetError() == OLK_E_NOT_AVAILABLE ? 0 : olkGetError();
    }
    if (rc == 0)
        rc = installHighlight(engine);
    if (rc == 0)
        rc = runwayRegisterBookmarkMacros(engine);
    if (rc == 0)
        rc = runwayRegisterThreadMacros(engine);
    if (rc == 0)
        rc = olkPicRegisterMacros(engine);
    if (rc == 0)
        rc = addTableMacros(engine);
    if (rc == 0)
        rc = installEntity(engine);
    // The first failure skips the remaining steps, but targets added before it stay installed.
    return rc;
}

// Installs PAGENUM alone and drops the result code, so a caller that needs it must use
// runwayInstallMacros.
void addPageNumMacros(Runway* engine)
{
    installPageNum(engine);
}

void addColorMacro(Runway* engine)
{
    installColour(engine);
}

void addSectionMacro(Runway* engine)
{
    installSection(engine);
}

void addParaIntroMacro(Runway* engine)
{
    installHighlight(engine);
}

void addEntityMacro(Runway* engine)
{
    installEntity(engine);
}

// The zeroed allocation gives an output count of 0 and no successor. The node belongs to the
// caller until olkProFormaAddNode accepts it.
ProFormaNode* schemeNodeCreate(int entity, int kind)
{
    auto* node = static_cast<ProFormaNode*>(olkcalloc(sizeof(ProFormaNode), "Scheme"));
    if (!node) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Cannot create scheme");
        return nullptr;
    }
    node->entity = entity;
    node->quantifier = kind;
    return node;
}

void schemeNodeListFree(ProFormaNode* list)
{
    while (list) {
        // The successor is read before its node is freed. An empty list is fine.
        ProFormaNode* next = list->next;
        std::free(list);
        list = next;
    }
}

// When a scheme names an entity twice the first node is found each time, so both places share its
// quantifier and count.
ProFormaNode* schemeNodeFind(ProFormaNode* list, int entity)
{
    for (; list; list = list->next)
        if (list->entity == entity)
            return list;
    return nullptr;
}

// The codes are stored as node quantifiers, and entityGenerate relies on 0 and 1 being the two
// that stop after one item.
int schemeRepeatKind(IChar unit)
{
    switch (unit) {
    case '?': return 0;
    case '*': return 2;
    case '+': return 3;
    default: return 1;
    }
}

// Each call searches again from the start of the display list and leaves the item unmarked. The
// caller must set its output flag, or the same item comes back.
DItem* findEntityItem(Runway* engine, int entity)
{
    if (!engine || !engine->displayList)
        return nullptr;
    // Items inside table cells are passed over. Entity 0 accepts an item of any entity.
    auto wanted = [entity](const DItem* item) {
        return item->output == 0 && !(item->flags & DITEM_IN_CELL) && (entity == 0 || item->entity == entity);
    };
    for (int i = 0; i < engine->displayCount; i++) {
        for (DItem* item = engine->displayList[i]; item; item = item->next) {
            if (wanted(item))
                return item;
            if (item->kind != DITEM_GALLEY)
                continue;
            // A galley's continuations are looked at right after the galley itself, so text
            // flowing on to other places comes before later items of the list.
            auto* galley = static_cast<GalleyItem*>(item);
            int guard = 0;
            // The chain may lead back to its start, which ends the walk. The guard ends it if the
            // chain loops without passing the start again.
            for (GalleyItem* g = galley->chainNext; g && g != galley && guard < 100000;
                 g = g->chainNext, guard++)
                if (wanted(g))
                    return g;
        }
    }
    return nullptr;
}

// Adds a pro forma with the default story scheme, then compiles the schemes of all pro formas.
// Entities should be in place by then, because the matches look them up by name.
int runwayInitProFormas(Runway* engine)
{
    if (!engine)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "Runway NULL for olkProFormaCreate");
    int id = olkProFormaCreate(engine);
    if (id < 0)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = olkProFormaSetScheme(engine, id, kStoryScheme);
    if (rc || engine->proFormaCount == 0)
        return rc;
    OutputMap* map = olkOutputMapCreate();
    if (!map)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Output map");
    // A zeroed document that is never output. It gives the macros a current document during the
    // compile.
    auto* scratch = static_cast<OLKDoc*>(olkcalloc(sizeof(OLKDoc), "Dummy Document"));
    if (!scratch) {
        olkOutputMapFree(map);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No room for blank document");
    }
    scratch->engine = engine;
    // With no page, documentScope succeeds during the compile while pageScope reports that no page
    // is active.
    scratch->currentPage = -1;
    scratch->currentDest = -1;
    OLKDoc* previousDoc = engine->currentDoc;
    const int previousProForma = engine->currentProForma;
    runwaySetCurrentDoc(engine, scratch);
    // This mode covers the compile alone and is set back to 0 whether or not it succeeds.
    runwaySetOutputMode(engine, 1);
    rc = compileSchemes(engine, scratch, map);
    runwaySetOutputMode(engine, 0);
    // The engine must stop pointing at scratch before scratch is freed.
    runwaySetCurrentDoc(engine, previousDoc);
    engine->currentProForma = previousProForma;
    olkOutputMapFree(map);
    std::free(scratch);
    return rc;
}
