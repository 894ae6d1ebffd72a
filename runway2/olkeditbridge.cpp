// Making a page editable: the page's text lines and their galleys, built
// once per change of the page.
#include "runway2/olkeditbridge.h"

#include "global/core/diag.h"
#include "global/files/olknozzle.h"
#include "global/files/olkprogress.h"
#include "global/geometry/quad.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptldecorate.h"
#include "iptledit.h"
#include "iptlgalleydict.h"
#include "iptlstyle.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlpage.h"
#include "ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/olkraised.h"
#include "runway2/olktlines.h"
#include "runway2/paras.h"
#include "runway2/style.h"
#include "runway2/wordlist.h"
#include "runway2/runway.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The document's features while pages are edited: lines split where the
// page breaks them, no drop caps, spaces as the page has them.
constexpr uint32_t kEditFeaturesSet = 0x200;
constexpr uint32_t kEditFeaturesMask = 0xFFBBFFFF;

Runway* engineOf(const OLKPage* page)
{
    return page && page->doc ? page->doc->engine : nullptr;
}

// The lines were built for the page as it is now: not edited since, the
// document's galleys unchanged.
bool linesCurrent(const OLKPage* page)
{
    const IPPage* ip = page->ipPage;
    int docChange = ip->doc ? ip->doc->changeNumber : 0;
    return page->analysed && ip->linesBuilt && ip->editCountAtLineBuild == ip->editCount
        && ip->docChangeAtLineBuild == docChange;
}

int countGalleys(const IPPage* ip)
{
    int n = 0;
    for (const Galley* g = ip->galleys; g; g = g->next)
        n++;
    return n;
}

// A box whose chain lost its lines: the page's saved structure did not hold.
bool hasEmptyBox(const IPPage* ip)
{
    for (const Galley* g = ip->galleys; g; g = g->next)
        if (!g->firstLine)
            return true;
    return false;
}

// Whether box b lies wholly inside box a, whichever way their edges run.
bool rectInside(const OLKRect& b, const OLKRect& a)
{
    auto within = [](float lo, float hi, float x, float y) {
        return std::min(x, y) >= std::min(lo, hi) && std::max(x, y) <= std::max(lo, hi);
    };
    return within(a.left, a.right, b.left, b.right) && within(a.bottom, a.top, b.bottom, b.top);
}

uint32_t charValue(const IPVisText* c)
{
    return c && c->chars && c->chars->count ? c->chars->records()[c->chars->count - 1].unicode : 0;
}

// A line that runs on into the next line of its paragraph ends in a
// spacer, unless its last character already parts the words (a space, a
// hyphen, a soft hyphen, a spacer) or the next line starts in a tab.
int endRunOnLines(IPPage* ip)
{
    for (Galley* g = ip->galleys; g; g = g->next) {
        auto* first = static_cast<TLine*>(g->firstLine);
        IPVisGalley* record = first && first->galley ? ipTLGalleyOf(first->galley) : nullptr;
        if (!record || record->fromSaved)
            continue;
        for (TLine* line = first; line && line->galley == first->galley; line = line->next) {
            TLine* next = line->next;
            if (!next || line->numChars == 0 || next->numChars == 0 || ipTLEndsPara(line)
                || ipTLCharIsMarker(line, line->numChars - 1) || ipTextIsTab(next->chars[0]))
                continue;
            uint32_t c = charValue(line->chars[line->numChars - 1]);
            if (c == 32 || c == 45 || c == 173 || c == 0xFFFE)
                continue;
            if (int rc = olkTLineEndWithSpacer(line))
                return rc;
        }
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Text boxes from the page analysis

namespace {

bool blankValue(uint32_t u)
{
    return u == 32 || u == 0xFFFE || u == 0xFFFC || u < 32;
}

uint32_t firstValue(const IPVisText* c)
{
    return c && c->chars && c->chars->count ? c->chars->records()[0].unicode : 0;
}

// Whether a spacer belongs between characters a and b of one line: the
// content-order rule (b starts more than 0.09 of a's size past a's end,
// along a's direction) with neither a blank.
bool wordGapBetween(IPVisText* a, IPVisText* b, OLKPoint* from, OLKPoint* to)
{
    if (!a || !b || blankValue(charValue(a)) || blankValue(firstValue(b)))
        return false;
    ipCharGetPoints(a->chars->records() + a->chars->count - 1, nullptr, from);
    ipCharGetPoints(b->chars->records(), to, nullptr);
    OLKPoint u {1, 0};
    if (!ipTextGetDirection(a, &u))
        u = {1, 0};
    double len = std::hypot(double(u.x), double(u.y));
    if (!(len > 0))
        return false;
    double du = ((double(to->x) - from->x) * u.x + (double(to->y) - from->y) * u.y) / len;
    double size = std::max(1.0, std::hypot(double(a->quad.ul.x) - a->quad.ll.x, double(a->quad.ul.y) - a->quad.ll.y));
    return std::isfinite(du) && du > 0.09 * size;
}

// Whether a text object starts in a tab run or a leader.
bool startsInTab(const IPVis* v)
{
    return v && v->kind == IP_VIS_TEXT && (ipTextIsTab(v) || ipTextIsTabLeader(v));
}

// The saved galley id the item's words carry (the first valid one), 0 none.
uint32_t itemGalleyId(const GalleyItem* item)
{
    uint32_t id = 0;
    for (int p = 0; p < galleyParaCount(item) && !id; p++)
        forEachParaLine(item, p, [&](AnalysisLine* line) {
            for (int w = 0; w < line->wordCount && !id; w++) {
                const IPVis* v = line->words[w] ? line->words[w]->vis : nullptr;
                if (v && v->kind == IP_VIS_TEXT) {
                    uint32_t g = static_cast<const IPVisText*>(v)->galleyId;
                    if (g >= 1 && g <= 0x7FFFFFFEu)
                        id = g;
                }
            }
        });
    return id;
}

// Whether any text object of the page carries a saved galley id: the page
// was saved with its text boxes, which the content-order build links again.
bool pageHasSavedGalleys(IPPage* ip)
{
    int status = 0;
    for (IPVis* v = ipPageGetFirstVisObj(ip, &status); v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        uint32_t g = static_cast<const IPVisText*>(v)->galleyId;
        if (g >= 1 && g <= 0x7FFFFFFEu)
            return true;
    }
    return false;
}

TLine* lastOf(TLine* line)
{
    while (line && line->next)
        line = line->next;
    return line;
}

} // namespace

int olkGalleysPrepare(Runway* engine, GalleyItem** items, int count)
{
    if (!engine || !items || count <= 0)
        return 0;
    // The output's style, with a map that writes spacers (0xFFFE) as spaces,
    // current for the run.
    OLKStyle* style = olkStyleCreate(engine);
    OutputMap* map = style ? olkOutputMapCreate() : nullptr;
    OLKNozzle* nozzle = map ? createNullNozzle() : nullptr;
    if (!nozzle) {
        int rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
        olkOutputMapFree(map);
        olkStyleFree(style);
        return rc;
    }
    olkStyleSetOutputMap(style, map);
    int rc = runwayPushNozzle(engine, nozzle);
    if (rc) {
        olkNozzleClose(nozzle);
        olkStyleFree(style);
        olkOutputMapFree(map);
        return rc;
    }
    const int top = engine->nozzleTop;
    OLKStyle* previous = runwayGetCurrentStyle(engine);
    runwaySetCurrentStyle(engine, style);
    runwayResetDisplayList(engine);
    rc = runwayAppendDisplayItems(engine, reinterpret_cast<DItem**>(items), count);
    if (rc == 0)
        rc = runwayOutputDisplayList(engine, style);
    // Only the nozzle pushed here is popped, whatever the output left above it.
    while (engine->nozzleTop >= top)
        runwayPopNozzle(engine);
    runwaySetCurrentStyle(engine, previous);
    olkStyleFree(style);
    olkOutputMapFree(map);
    runwayResetDisplayList(engine);
    for (int i = 0; i < count; i++) {
        int steps = 0;
        for (GalleyItem* g = items[i]; g && steps < GALLEY_WALK_LIMIT; g = g->chainNext, steps++)
            g->output = 0;
    }
    return rc;
}

TLine* olkTLineFromObjects(IPPage* ipPage, IPVis** objects, int count, OLKPage* page)
{
    (void)page;
    if (!ipPage) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
        return nullptr;
    }
    TLine* line = ipTLCreate(ipPage);
    if (!line) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    IPVisText* previous = nullptr;
    for (int k = 0; k < count; k++) {
        IPVis* v = objects[k];
        if (!v || v->kind != IP_VIS_TEXT || !static_cast<IPVisText*>(v)->chars
            || static_cast<IPVisText*>(v)->chars->count == 0 || ipVisIsHidden(ipPage, v))
            continue;
        // A run taken into a line already gave its place in the object tree
        // to its characters: an object met twice is taken once.
        if (!(v->prev || v->next || v->parent))
            continue;
        int superScript = ipVisGetIntPropDefault(v, "SuperScript", 0);
        int n = 0;
        IPVisText** chars = ipTextExplode(ipPage->arena, v, &n);
        if (!chars) {
            olkErrorOr(OLK_E_OUT_OF_MEMORY);
            return nullptr;
        }
        olkTLPutCharsInTree(ipPage, static_cast<IPVisText*>(v), chars, &n);
        int rc = 0;
        for (int i = 0; i < n && !rc; i++) {
            IPVisText* c = chars[i];
            if (!olkCharKeptForEditing(ipPage, c, 0))
                continue;
            if (superScript)
                rc = ipVisSetIntProp(ipPage->doc, c, "SuperScript", superScript);
            OLKPoint from, to;
            if (rc == 0 && wordGapBetween(previous, c, &from, &to)) {
                IPVisText* s = olkTLMakeSpacer(ipPage, previous, from, to);
                if (!s) {
                    rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
                    break;
                }
                // Beside the character it follows, so a galley gathers it
                // with the line (the writer shows no glyph for it).
                if (previous->prev || previous->next || previous->parent)
                    ipPageInsertVisAfter(ipPage, previous, s);
                rc = ipTLAppendChar(line, s);
            }
            if (rc == 0)
                rc = ipTLAppendChar(line, c);
            previous = c;
        }
        std::free(chars);
        if (rc)
            return nullptr;
    }
    olkTLinesFinish(line);
    if (olkTLineDropCoveredSpaces(line))
        return nullptr;
    return line;
}

TLine* tlineFromPara(AnalysisLine* record)
{
    if (!record || !record->page || !record->page->ipPage) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line record");
        return nullptr;
    }
    OLKPage* page = record->page;
    int count = std::max(0, std::min<int>(record->wordCount, LINE_MAX_WORDS));
    std::vector<IPVis*> objects;
    objects.reserve(static_cast<size_t>(count));
    bool softHyphen = false;
    for (int w = 0; w < count; w++) {
        WordRecord* word = record->words[w];
        if (!word || !word->vis)
            continue;
        objects.push_back(word->vis);
        softHyphen = softHyphen || word->joined;
        int script = word->scriptMark ? word->scriptMark : record->scriptMarks[w];
        if (script == WORD_SCRIPT_SUPER || script == WORD_SCRIPT_SUB) {
            if (ipVisSetIntProp(page->ipPage->doc, word->vis, "SuperScript", script == WORD_SCRIPT_SUPER ? 1 : -1))
                return nullptr;
        }
    }
    TLine* line = olkTLineFromObjects(page->ipPage, objects.data(), static_cast<int>(objects.size()), page);
    if (line && softHyphen && line->numChars > 0)
        ipTLMarkSoftHyphen(line);
    return line;
}

TLine* olkParaApplyStyle(TLine* chain, AnalysisLine* first)
{
    if (!chain || !first || !first->page) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No paragraph");
        return nullptr;
    }
    TLine* head = chain;
    while (head->prev && !ipTLEndsPara(head->prev))
        head = head->prev;
    TLine* last = head;
    while (last->next && !ipTLEndsPara(last))
        last = last->next;
    // The paragraph style is that of the paragraph's dominant font and size
    // (the characters' own when the statistics do not know the font).
    if (olkTLineEndParagraph(first->page->ipPage, head, last))
        return nullptr;
    return head;
}

TLine* olkParaBuildTLines(AnalysisLine* first, const AnalysisLine* end, bool withStyle)
{
    TLine* head = nullptr;
    TLine* tail = nullptr;
    int steps = 0;
    for (AnalysisLine* record = first; record && record != end && steps < GALLEY_WALK_LIMIT;
         record = record->next, steps++) {
        if (record->flags & LINE_HIDDEN)
            continue;
        TLine* line = tlineFromPara(record);
        if (!line)
            return nullptr;
        if (line->numChars == 0)
            continue;
        ipTLLink(tail, line);
        if (!head)
            head = line;
        tail = line;
        // The next line record of the paragraph with words.
        const AnalysisLine* next = record->next;
        while (next && next != end && ((next->flags & LINE_HIDDEN) || next->wordCount <= 0))
            next = next->next;
        if (next && next != end) {
            uint32_t c = charValue(line->chars[line->numChars - 1]);
            const IPVis* nextFirst = next->words[0] ? next->words[0]->vis : nullptr;
            if (c != 32 && c != 45 && c != 173 && c != 0xFFFE && !startsInTab(nextFirst)
                && !ipTLCharIsMarker(line, line->numChars - 1)) {
                if (olkTLineEndWithSpacer(line))
                    return nullptr;
            }
        }
        line->changed = 0;
    }
    if (!head)
        return nullptr;
    return withStyle ? olkParaApplyStyle(head, first) : head;
}

TLine* olkGalleyBuildTLines(GalleyItem* item, int last)
{
    if (!item || !item->page || !item->page->ipPage) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No galley");
        return nullptr;
    }
    OLKPage* page = item->page;
    last = std::min(last, galleyParaCount(item) - 1);
    TLine* first = nullptr;
    TLine* tail = nullptr;
    for (int p = 0; p <= last; p++) {
        AnalysisLine* start = item->paras[p];
        if (!start || (start->flags & LINE_HIDDEN))
            continue;
        TLine* chain = olkParaBuildTLines(start, galleyParaEnd(item, p), p < last);
        if (!chain) {
            if (olkGetError())
                return nullptr;
            continue;
        }
        if (p == last && !olkParaApplyStyle(chain, start))
            return nullptr;
        ipTLLink(tail, chain);
        if (!first)
            first = chain;
        tail = lastOf(chain);
    }
    if (!first)
        return nullptr;
    // The box is the analysed galley's, turned back to the page, taking in
    // every line.
    OLKRect box = item->rect;
    if (page->quadSpace)
        rectUnrotateForPage(page->quadSpace, &box);
    rectNormalise(&box);
    OLKRect lines = olkTLinesBounds(first, tail);
    box.left = std::min(box.left, lines.left);
    box.bottom = std::min(box.bottom, lines.bottom);
    box.right = std::max(box.right, lines.right);
    box.top = std::max(box.top, lines.top);
    if (!ipTLGalleyCreate(first, &box, static_cast<int32_t>(itemGalleyId(item)))) {
        olkErrorOr(OLK_E_INTERNAL);
        return nullptr;
    }
    return first;
}

int olkInferLeading(TLine* first)
{
    if (!first || ipGetSuppressTextAnalysis())
        return 0;
    const char* mode = nullptr;
    float remembered = 0;
    int steps = 0;
    for (TLine* line = first; line && line->next && steps < GALLEY_WALK_LIMIT; line = line->next, steps++) {
        TLine* next = line->next;
        if (ipTLEndsPara(line) || line->galley != next->galley)
            continue;
        const char* lineMode = nullptr;
        float leading = ipTLDeriveLeading(line, next, &lineMode);
        if (!lineMode)
            continue;
        float h1 = line->bbox.top - line->bbox.bottom;
        float h2 = next->bbox.top - next->bbox.bottom;
        if (std::fabs(h1 - h2) >= 0.0005f || !mode || std::fabs(remembered - leading) <= 0.9f
            || std::fabs(line->fontSize - next->fontSize) >= 0.1f) {
            ipTLSetLeadingMode(line, lineMode);
            ipTLSetParaReal(line, "Leading", leading);
            remembered = leading;
            mode = lineMode;
            continue;
        }
        // The gap jumped between like lines: a paragraph ends there.
        TLine* head = line;
        while (head->prev && !ipTLEndsPara(head->prev))
            head = head->prev;
        if (int rc = olkTLineEndParagraph(line->page, head, line))
            return rc;
        mode = nullptr;
        ipTLSetLeadingMode(next, "Auto");
        ipTLSetParaReal(next, "Leading", 1.2f);
    }
    return 0;
}

namespace {

// Whether the page is built from its analysis: it has analysed galleys and
// its text carries no saved galley ids.
bool buildsFromAnalysis(OLKPage* page)
{
    const GalleyInfo* info = page->galleyInfo;
    return info && info->galleyCount > 0 && info->galleys && !pageHasSavedGalleys(page->ipPage);
}

// One text box per analysed galley, then the passes every build finishes
// with. A cancel through the engine's progress reporter (tested before every
// tenth box) keeps the boxes built so far and sets *cancelled. 0 or the
// error.
int buildFromAnalysis(OLKPage* page, bool* cancelled)
{
    IPPage* ip = page->ipPage;
    Runway* engine = engineOf(page);
    GalleyInfo* info = page->galleyInfo;
    olkGalleysJoinRaised(page);
    if (int rc = olkGalleysPrepare(engine, info->galleys, info->galleyCount))
        return rc;
    dropHiddenParas(page);
    OLKTLBuildScope scope(ip->doc);
    // Once the first box is built the page's runs give way to their
    // characters: the page is never built twice.
    ip->linesBuilt = 1;
    if (ipPageComputeDecorations(ip))
        olkClearError();
    OLKProgress* progress = engine ? runwayGetProgress(engine) : nullptr;
    const int count = info->galleyCount;
    for (int i = 0; i < count; i++) {
        GalleyItem* item = info->galleys[i];
        if (!item || galleyParaCount(item) == 0)
            continue;
        if (i > 0 && i % 10 == 0 && progress) {
            olkProgressMessage(progress, 1, "Building text box %d of %d", i + 1, count);
            if (olkProgressCheckCancel(progress)) {
                olkClearError();
                *cancelled = true;
                break;
            }
        }
        if (engine && engine->textPlusOnly && !ipDocGalleyIsTextPlus(ip->doc, static_cast<int>(itemGalleyId(item))))
            continue;
        TLine* first = olkGalleyBuildTLines(item, galleyParaCount(item) - 1);
        if (!first) {
            if (int rc = olkGetError())
                return rc;
            if (ipPageHasValidStructure(ip)) {
                OLK_LOG("Page %d has corrupt structure", page->pageIndex + 1);
                return OLK_SET_ERROR(OLK_E_POOR_ACCURACY, "Corrupt structure");
            }
        }
    }
    return olkPageFinishGalleys(ip, 0, true);
}

} // namespace

int olkPageBuildTLines(OLKPage* page, int* boxCount)
{
    if (boxCount)
        *boxCount = 0;
    if (!page || !page->ipPage || !page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
    if (!ipGetMakeTextLines())
        return 0;
    Runway* engine = engineOf(page);
    OLKProgress* progress = engine ? runwayGetProgress(engine) : nullptr;
    if (progress) {
        float position = olkProgressGetPosition(progress);
        olkProgressReset(progress);
        olkProgressSetPosition(progress, position);
    }
    IPPage* ip = page->ipPage;
    if (engine && engine->textPlusOnly != engine->textPlusOnlyUsed) {
        page->analysed = 0;
        ipPageSetEdited(ip);
        engine->textPlusOnlyUsed = engine->textPlusOnly;
    }
    if (linesCurrent(page))
        return 0;
    if (engine)
        engine->includeCroppedText = ipGetIncludeCroppedText();
    if (olkPageIsStale(page))
        olkPageResetAnalysis(page);
    page->doc->ruleFlags = 7;
    int rc = olkPageEnsureAnalysed(page);
    bool cancelled = false;
    if (rc == 0 && page->wordCount > 0) {
        int before = countGalleys(ip);
        if (!ip->linesBuilt && buildsFromAnalysis(page)) {
            rc = buildFromAnalysis(page, &cancelled);
        } else if (!ip->linesBuilt) {
            // Nothing analysed into galleys, or a saved structure to link
            // again: the page's lines in content order.
            TLine* first = nullptr;
            rc = olkPageBuildContentGalleys(ip, &first);
            if (rc == 0)
                rc = endRunOnLines(ip);
        }
        if (rc == 0 && hasEmptyBox(ip) && ipPageHasValidStructure(ip))
            rc = OLK_SET_ERROR(OLK_E_POOR_ACCURACY, "Corrupt structure");
        if (rc == 0 && boxCount)
            *boxCount = countGalleys(ip) - before;
    }
    if (engine)
        engine->includeCroppedText = 0;
    if (rc || cancelled)
        return rc;
    ipPagesMarkLinesBuilt(ip);
    page->editStamp = ip->editCount;
    return 0;
}

int olkPageMakeTLines(OLKPage* page, int* boxCount)
{
    int rc = olkPageBuildTLines(page, boxCount);
    if (rc != OLK_E_POOR_ACCURACY)
        return rc;
    // Read the page afresh, with its structure no longer trusted, and build
    // once more; a second failure is the answer.
    IPPage* ip = page->ipPage;
    olkClearError();
    // A box without lines has no chain to finish: it goes by itself.
    for (Galley** at = &ip->galleys; *at;) {
        Galley* g = *at;
        if (g->firstLine) {
            at = &g->next;
            continue;
        }
        *at = g->next;
        std::free(g->heapBlock);
    }
    if (int rc = ipPageFreeGalleys(ip))
        return rc;
    ipPageUnparse(ip);
    ip->linesBuilt = 0;
    ip->editCount = 0;
    olkPageResetAnalysis(page);
    ipPageSetValidStructure(ip, 0);
    return olkPageBuildTLines(page, boxCount);
}

int olkPageBeginEdit(OLKPage* page, int* boxCount)
{
    if (boxCount)
        *boxCount = 0;
    if (!page || !page->ipPage || !page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page");
    page->doc->features = (page->doc->features | kEditFeaturesSet) & kEditFeaturesMask;
    IPPage* ip = page->ipPage;
    bool wasEdited = ip->editCount != 0;
    int rc = olkPageMakeTLines(page, boxCount);
    if (rc == 0 && !wasEdited) {
        // Text lines made from the page are no change of it.
        ip->editCount = 0;
        ip->editCountAtLineBuild = 0;
        page->editStamp = 0;
    }
    return rc;
}

int olkTLineDropCoveredSpaces(TLine* line)
{
    if (!line)
        return 0;
    bool removed = false;
    for (int i = 1; i + 1 < line->numChars; i++) {
        const CharString* chars = line->chars[i]->chars;
        uint32_t u = chars && chars->count ? chars->records()[0].unicode : 0;
        if (u != 32 && u != 0xFFFE)
            continue;
        if (!rectInside(line->chars[i]->bbox, line->chars[i - 1]->bbox))
            continue;
        if (int rc = ipTLRemoveChar(line, i))
            return rc;
        removed = true;
        i--;
    }
    if (removed) {
        line->needsLayout = line->changed = 1;
        ipTLComputeBBox(line);
    }
    return 0;
}

int olkPageRemoveTempAndRebuild(OLKPage* page, IPPage* ipPage, IPVis* object)
{
    if (!page || !ipPage || !object)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page or object");
    ipPageDeleteVisObj(ipPage, object);
    olkPageResetAnalysis(page);
    return olkPageBeginEdit(page, nullptr);
}

namespace {
OLKResetMissCharPromptHook resetMissCharPromptHook = nullptr;
}

void olkSetResetMissCharPromptHook(OLKResetMissCharPromptHook hook)
{
    resetMissCharPromptHook = hook;
}

void olkResetMissCharPrompt()
{
    if (resetMissCharPromptHook)
        resetMissCharPromptHook();
}
