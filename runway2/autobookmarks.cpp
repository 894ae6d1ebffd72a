// Synthetic bookmarks: the headings page analysis finds (first lines of
// paragraphs set in a font the statistics rank as a heading font) kept per
// document in page order, numbered by level, cleared of running heads and
// repeats, and written as a nested list or inserted into the PDF outline.
#include "runway2/autobookmarks.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "global/geometry/quad.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/ichar.h"
#include "ipd/include/ipbookmarks.h"
#include "ipd/include/ipdoc.h"
#include "ipd/include/ipfdict.h"
#include "ipd/include/ipfont.h"
#include "ipd/include/ipfontlist.h"
#include "ipd/include/ipfstream.h"
#include "ipd/include/ipnametree.h"
#include "runway2/analyse.h"
#include "runway2/bookmarks.h"
#include "runway2/ditem.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/paras.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/zoneoutput.h"
#include "runway2/zonetext.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kTitleUnits = 79;
constexpr int kLeastTitleUnits = 3;
constexpr int kDefaultMaxWordsInHeading = 30;
// Item chains behind a display item are walked at most this far.
constexpr int kChainLimit = 1 << 20;

// Bounds of two headings stand at the same place within these (points).
constexpr float kSameHeight = 2;
constexpr float kSameWidth = 10;
constexpr float kSameLeft = 2;
constexpr float kSameBottom = 2;

bool sameTitle(const IChar* a, const IChar* b)
{
    size_t i = 0;
    for (; a[i] && a[i] == b[i]; i++) { }
    return a[i] == b[i];
}

bool sameBounds(const OLKRect& a, const OLKRect& b)
{
    float ha = std::fabs(a.top - a.bottom), hb = std::fabs(b.top - b.bottom);
    float wa = std::fabs(a.right - a.left), wb = std::fabs(b.right - b.left);
    return std::fabs(ha - hb) <= kSameHeight && std::fabs(wa - wb) <= kSameWidth
        && std::fabs(a.left - b.left) <= kSameLeft && std::fabs(a.bottom - b.bottom) <= kSameBottom;
}

std::vector<SynthBookmark*> listOf(SynthBookmark* head)
{
    std::vector<SynthBookmark*> out;
    std::unordered_set<SynthBookmark*> seen;
    for (SynthBookmark* b = head; b && seen.insert(b).second; b = b->next)
        out.push_back(b);
    return out;
}

// The family a font is filtered by: the family of its name as the name keys
// reduce it, in lower case.
void familyOf(IPFont* font, const char* name, char* out, size_t size)
{
    char key[512] = {0}, family[512] = {0};
    ipFontNameGetFamilyName(font, key, name ? name : "", family, 1);
    const char* chosen = family[0] ? family : key;
    size_t n = 0;
    for (; chosen[n] && n + 1 < size; n++)
        out[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(chosen[n])));
    out[n] = 0;
}

bool fontPassesFilter(const OLKDoc* doc, const FontStat* stat)
{
    if (!doc->bookmarkFonts)
        return true;
    char family[256];
    familyOf(stat->font, stat->name, family, sizeof family);
    int steps = 0;
    for (const BookmarkFont* f = doc->bookmarkFonts; f && steps < kChainLimit; f = f->next, steps++)
        if ((stat->font && f->font == stat->font) || (family[0] && strcasecmp(f->family, family) == 0))
            return true;
    return false;
}

bool holdsLetter(const AnalysisLine* line)
{
    int n = std::min(std::max(line->textLength, 0), static_cast<int>(LINE_MAX_TEXT - 1));
    for (int i = 0; i < n && line->text[i]; i++)
        if (icharIsAlpha(line->text[i]))
            return true;
    return false;
}

// The title as a bookmark keeps it: U+FFFB dropped, line ends and other
// control characters read as spaces, spaces trimmed, at most 79 units.
int cleanTitle(const IChar* text, IChar* out)
{
    std::vector<IChar> units;
    for (size_t i = 0; text && text[i]; i++) {
        IChar u = text[i];
        if (u == LINE_WORD_BREAK)
            continue;
        units.push_back(u < 0x20 || u == LINE_GAP ? IChar(' ') : u);
    }
    size_t from = 0, to = units.size();
    while (from < to && units[from] == ' ')
        from++;
    to = std::min(to, from + kTitleUnits);
    while (to > from && units[to - 1] == ' ')
        to--;
    int n = static_cast<int>(to - from);
    std::copy(units.begin() + static_cast<long>(from), units.begin() + static_cast<long>(to), out);
    out[n] = 0;
    return n;
}

IPDict* dictOfValue(const IPObj* value)
{
    if (!value)
        return nullptr;
    if (value->type == IPOBJ_DICT)
        return value->v.dict;
    if (value->type == IPOBJ_STREAM && value->v.stream)
        return ipStreamGetDict(value->v.stream);
    return nullptr;
}

int putRef(IPDict* dict, const char* key, uint32_t ref)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetRef(ref, &v));
}

// A style of no markups writing through an output map of its own, made the
// engine's current style until the guard goes.
struct TemporaryStyle {
    Runway* engine = nullptr;
    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
    OLKStyle* previous = nullptr;

    int make(Runway* e)
    {
        engine = e;
        previous = runwayGetCurrentStyle(engine);
        style = olkStyleCreate(engine);
        map = style ? olkOutputMapCreate() : nullptr;
        if (!style || !map)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Style Object");
        olkStyleSetOutputMap(style, map);
        runwaySetCurrentStyle(engine, style);
        return 0;
    }
    ~TemporaryStyle()
    {
        if (!engine)
            return;
        if (style && runwayGetCurrentStyle(engine) == style)
            runwaySetCurrentStyle(engine, previous);
        olkStyleFree(style);
        olkOutputMapFree(map);
    }
};

// One level of the synthetic list (records from b while their level is at
// least level); deeper records open levels of their own. The record after
// the level, or null.
struct ListWriter {
    ListWriter(OLKDoc* d, OLKStyle* s, Runway* e)
        : doc(d)
        , style(s)
        , engine(e)
    { }
    OLKDoc* doc;
    OLKStyle* style;
    Runway* engine;
    const SynthBookmark* taken = nullptr; // the record written last
    std::unordered_set<const SynthBookmark*> seen; // a list made into a ring ends

    int markup(int index, bool start)
    {
        const Markup& m = style->linkMarkups[index];
        return olkOutputString(doc, style, start ? m.start : m.end);
    }
    bool passedOver(const SynthBookmark* b) const
    {
        return b->duplicate || (taken && sameTitle(taken->title, b->title));
    }

    int writeList(SynthBookmark* head)
    {
        // An explicit stack of open levels: the depth follows the number of
        // distinct levels, which a hostile page can make large.
        struct Level {
            int32_t value;
            bool opened;
            bool deferred;
        };
        std::vector<Level> levels;
        SynthBookmark* b = head;
        int32_t first = head && head->level < 1 ? head->level : 1;
        levels.push_back({first, false, false});
        int rc = 0;
        while (!rc && !levels.empty()) {
            Level& level = levels.back();
            if (b && !seen.count(b) && b->level >= level.value) {
                if (passedOver(b)) {
                    seen.insert(b);
                    b = b->next;
                    continue;
                }
                doc->targetId = b->target;
                doc->destPage = b->page;
                if (!level.opened) {
                    level.opened = true;
                    engine->bookmarkDepth++;
                    if ((rc = markup(LINK_BOOKMARK_TREE, true)))
                        break;
                }
                if (b->level > level.value) {
                    levels.push_back({b->level, false, false});
                    continue;
                }
                if (level.deferred) {
                    level.deferred = false;
                    if ((rc = markup(LINK_BOOKMARK_ENTRY, false)))
                        break;
                }
                rc = writeEntry(b, &level.deferred);
                taken = b;
                seen.insert(b);
                b = b->next;
                continue;
            }
            // The level ends.
            Level done = level;
            levels.pop_back();
            if (done.deferred && (rc = markup(LINK_BOOKMARK_ENTRY, false)))
                break;
            if (done.opened) {
                rc = markup(LINK_BOOKMARK_TREE, false);
                engine->bookmarkDepth--;
            }
            // A record below the outermost level starts a new list of its own.
            if (levels.empty() && b && !seen.count(b) && !rc)
                levels.push_back({b->level, false, false});
        }
        // A failure leaves levels open: the depth goes back all the same.
        for (const Level& level : levels)
            if (level.opened)
                engine->bookmarkDepth--;
        return rc;
    }
    template <typename Deferred> int writeEntry(const SynthBookmark* b, Deferred* deferred)
    {
        int rc = markup(LINK_BOOKMARK_ENTRY, true);
        if (!rc)
            rc = markup(LINK_BOOKMARK_SOURCE, true);
        if (!rc) {
            IChar title[kTitleUnits + 1];
            size_t n = 0;
            for (size_t i = 0; i < kTitleUnits && b->title[i]; i++)
                if (b->title[i] != LINE_WORD_BREAK)
                    title[n++] = b->title[i];
            title[n] = 0;
            rc = olkOutputRaw(doc, style->outputMap, title);
        }
        if (!rc)
            rc = markup(LINK_BOOKMARK_SOURCE, false);
        if (!rc) {
            if (style->bookmarkEntriesNest)
                *deferred = true;
            else
                rc = markup(LINK_BOOKMARK_ENTRY, false);
        }
        return rc;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Records

int syntheticTitlesMatch(const IChar* a, const IChar* b)
{
    if (!a || !b)
        return 0;
    for (;;) {
        while (*a && icharIsDigit(*a))
            a++;
        while (*b && icharIsDigit(*b))
            b++;
        if (!*a || !*b)
            return 1;
        if (*a != *b)
            return 0;
        a++;
        b++;
    }
}

void numberSyntheticBookmarks(SynthBookmark* head)
{
    std::vector<SynthBookmark*> list = listOf(head);
    size_t n = list.size();
    if (n == 0)
        return;
    // Orders: dense over the sorted levels.
    std::vector<int32_t> levels;
    levels.reserve(n);
    for (SynthBookmark* b : list)
        levels.push_back(b->level);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    for (SynthBookmark* b : list) {
        b->order
            = static_cast<int32_t>(std::lower_bound(levels.begin(), levels.end(), b->level) - levels.begin())
            + 1;
        b->duplicate = 0;
    }
    // A heading repeated with only deeper headings between: the first record
    // after each one that is not deeper (found for all at once, from the end)
    // is a duplicate when it has the same order and title.
    std::vector<size_t> open;
    std::vector<size_t> following(n, n);
    for (size_t i = n; i-- > 0;) {
        while (!open.empty() && list[open.back()]->order > list[i]->order)
            open.pop_back();
        following[i] = open.empty() ? n : open.back();
        open.push_back(i);
    }
    for (size_t i = 0; i < n; i++) {
        size_t j = following[i];
        if (j < n && list[j]->order == list[i]->order && sameTitle(list[j]->title, list[i]->title))
            list[j]->duplicate = 1;
    }
    // Running heads and feet: titles that match at the same place on their
    // pages drop out, every one of them. Only records whose bottoms lie
    // within the tolerance are compared.
    std::vector<size_t> byBottom(n);
    for (size_t i = 0; i < n; i++)
        byBottom[i] = i;
    std::sort(byBottom.begin(), byBottom.end(),
        [&](size_t a, size_t b) { return list[a]->bounds.bottom < list[b]->bounds.bottom; });
    for (size_t x = 0; x < n; x++) {
        SynthBookmark* a = list[byBottom[x]];
        for (size_t y = x + 1; y < n; y++) {
            SynthBookmark* b = list[byBottom[y]];
            if (b->bounds.bottom - a->bounds.bottom > kSameBottom)
                break;
            if (sameBounds(a->bounds, b->bounds) && syntheticTitlesMatch(a->title, b->title))
                a->duplicate = b->duplicate = 1;
        }
    }
}

int olkDocAddSyntheticBookmark(OLKDoc* doc, int pageIndex, int level, const IChar* title,
    const OLKRect* bounds, const IPPageRotation* rotation)
{
    if (!doc || !bounds)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkDocAddSyntheticBookmark");
    IChar clean[kTitleUnits + 1];
    if (cleanTitle(title, clean) < kLeastTitleUnits)
        return 0;
    auto* b = static_cast<SynthBookmark*>(olkcalloc(sizeof(SynthBookmark), "Synthetic boomkmark"));
    if (!b)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Synth Bookmark");
    b->level = level;
    b->page = pageIndex;
    b->bounds = *bounds;
    std::memcpy(b->title, clean, sizeof clean);
    OLKRect target = *bounds;
    if (rotation)
        rectUnrotateForPage(rotation, &target);
    olkClearError();
    b->target = -1;
    if (!olkDocAddPageTarget(doc, pageIndex, &b->target, &target, TARGET_KIND_SYNTHETIC)) {
        b->target = -1;
        if (olkGetError() == OLK_E_OUT_OF_MEMORY) {
            std::free(b);
            return OLK_E_OUT_OF_MEMORY;
        }
        olkClearError();
    }
    if (doc->synthTail)
        doc->synthTail->next = b;
    else
        doc->synthHead = b;
    doc->synthTail = b;
    return 0;
}

int addLineSyntheticBookmark(OLKPage* page, AnalysisLine* line, const AnalysisLine* end, int level)
{
    if (!page || !page->doc || !line)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "addLineSyntheticBookmark");
    if (line->textLength < kLeastTitleUnits)
        return 0;
    OLKDoc* doc = page->doc;
    Runway* engine = doc->engine;
    OLKStyle* style = engine ? runwayGetCurrentStyle(engine) : nullptr;
    IChar* text = nullptr;
    if (style) {
        // A title the style cannot write stays empty: the heading gives none.
        olkClearError();
        text = ipTLZoneTextViaNozzle(page, line, end, style, nullptr);
        if (!text) {
            olkClearError();
            return 0;
        }
    }
    IChar own[LINE_MAX_TEXT + 1];
    if (!text) {
        int n = std::min(std::max(line->textLength, 0), static_cast<int>(LINE_MAX_TEXT - 1));
        std::copy(line->text, line->text + n, own);
        own[n] = 0;
    }
    OLKRect bounds = lineBounds(line);
    rectNormalise(&bounds);
    int rc = olkDocAddSyntheticBookmark(
        doc, page->pageIndex, level, text ? text : own, &bounds, olkPageGetQuadSpace(page));
    std::free(text);
    return rc;
}

void addStartBookmark(OLKDoc* doc)
{
    if (!doc || doc->synthHead)
        return;
    auto* b = static_cast<SynthBookmark*>(olkcalloc(sizeof(SynthBookmark), "Synthetic boomkmark"));
    if (!b)
        return;
    static const IChar kStart[] = {'S', 't', 'a', 'r', 't', 0};
    std::memcpy(b->title, kStart, sizeof kStart);
    b->level = 1;
    b->target = -1;
    doc->synthHead = doc->synthTail = b;
}

void olkDocFreeSyntheticBookmarks(OLKDoc* doc)
{
    if (!doc)
        return;
    for (SynthBookmark* b : listOf(doc->synthHead))
        std::free(b);
    doc->synthHead = doc->synthTail = nullptr;
}

// ---------------------------------------------------------------------------
// The font filter

void olkDocAddBookmarkFont(OLKDoc* doc, IPFont* font, int value)
{
    if (!doc || !font)
        return;
    auto* f = static_cast<BookmarkFont*>(olkcalloc(sizeof(BookmarkFont), "olkDocAddBookmarkFont"));
    if (!f)
        return;
    char name[256] = {0};
    ipFontGetName(font, name, sizeof name);
    char base[128];
    fontStatBaseName(name, base);
    familyOf(font, base, f->family, sizeof f->family);
    f->font = font;
    f->value = value;
    f->next = doc->bookmarkFonts;
    doc->bookmarkFonts = f;
}

BookmarkFont* olkDocGetBookmarkFonts(OLKDoc* doc)
{
    return doc ? doc->bookmarkFonts : nullptr;
}

void olkDocFreeBookmarkFonts(OLKDoc* doc)
{
    if (!doc)
        return;
    std::unordered_set<BookmarkFont*> seen;
    for (BookmarkFont* f = doc->bookmarkFonts; f && seen.insert(f).second;) {
        BookmarkFont* next = f->next;
        std::free(f);
        f = next;
    }
    doc->bookmarkFonts = nullptr;
}

// ---------------------------------------------------------------------------
// A page's headings

int addPageSyntheticBookmarks(OLKPage* page)
{
    OLKDoc* doc = page ? page->doc : nullptr;
    Runway* engine = doc ? doc->engine : nullptr;
    if (!engine)
        return 0;
    TemporaryStyle temporary;
    if (int rc = temporary.make(engine))
        return rc;
    olkClearError();
    int count = 0;
    DItem** list = zoneDisplayList(page, 0, &count);
    if (!list)
        return olkGetError() == OLK_E_OUT_OF_MEMORY ? OLK_E_OUT_OF_MEMORY : 0;
    const int maxWords = 8 * olkPageLimit(page, RUNWAY_LIMIT_MAX_WORDS_IN_HEADING, kDefaultMaxWordsInHeading);
    // A galley met again along an item chain would give its headings twice,
    // and two records of one place drop each other out.
    std::unordered_set<const GalleyItem*> done;
    int rc = 0;
    for (int i = 0; i < count && !rc; i++) {
        int steps = 0;
        for (DItem* item = list[i]; item && steps < kChainLimit && !rc; item = item->next, steps++) {
            if (item->kind != DITEM_GALLEY)
                continue;
            auto* galley = static_cast<GalleyItem*>(item);
            if (!done.insert(galley).second)
                continue;
            int paras = galleyParaCount(galley);
            for (int p = 0; p < paras && !rc; p++) {
                AnalysisLine* line = galley->paras[p];
                if (!line || line->wordCount >= maxWords || isLeaderLine(line->text))
                    continue;
                float size = 0;
                const FontStat* stat = getLineDominantFont(line, &size);
                if (!stat || stat->rank <= 0 || !fontPassesFilter(doc, stat) || !holdsLetter(line))
                    continue;
                rc = addLineSyntheticBookmark(page, line, galleyParaEnd(galley, p), stat->rank);
            }
        }
    }
    std::free(list);
    return rc;
}

// ---------------------------------------------------------------------------
// Output and the outline

int olkDocOutputSyntheticBookmarks(OLKDoc* doc, OLKStyle* style)
{
    if (!doc || !doc->engine || !style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkDocOutputSyntheticBookmarks");
    if (!doc->synthHead)
        return 0;
    Runway* engine = doc->engine;
    numberSyntheticBookmarks(doc->synthHead);
    OLKDoc* savedDoc = runwayGetCurrentDoc(engine);
    runwaySetCurrentDoc(engine, doc);
    ListWriter writer(doc, style, engine);
    int rc = olkOutputString(doc, style, style->linkMarkups[LINK_BOOKMARK_LIST].start);
    if (!rc)
        rc = writer.writeList(doc->synthHead);
    if (!rc)
        rc = olkOutputString(doc, style, style->linkMarkups[LINK_BOOKMARK_LIST].end);
    runwaySetCurrentDoc(engine, savedDoc);
    return rc;
}

int olkDocInsertAutoBookmarks(OLKDoc* doc)
{
    IPDoc* ipDoc = doc ? doc->ipDoc : nullptr;
    if (!ipDoc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkDocInsertAutoBookmarks");
    numberSyntheticBookmarks(doc->synthHead);
    // The outline root, made at the first item when the document has none:
    // a run that finds no heading leaves the document as it was.
    IPObj root;
    bool haveRoot = false;
    auto obtainRoot = [&]() {
        if (haveRoot)
            return 0;
        IPObj* outlines = ipDocGetOutlines(ipDoc);
        if (outlines && (outlines->type == IPOBJ_DICT || outlines->type == IPOBJ_STREAM)) {
            root = *outlines;
        } else {
            IPObj* made = ipDocCreateOutlineRoot(ipDoc);
            if (!made)
                return olkErrorOr(OLK_E_CREATE_FAILED);
            root = *made;
            if (int rc = ipDocSetOutlines(ipDoc, &root))
                return rc;
        }
        haveRoot = true;
        return 0;
    };
    struct Open {
        int32_t order;
        IPDict* item;
    };
    std::vector<Open> stack;
    // The last child each parent was given by this run: later children are
    // linked after it at once, where the outline's own append walks every
    // sibling (a page of thousands of headings would take quadratic time).
    std::unordered_map<IPDict*, IPDict*> lastChild;
    auto append = [&](IPDict* parent) -> IPDict* {
        auto known = lastChild.find(parent);
        IPDict* fresh = nullptr;
        if (known == lastChild.end()) {
            IPObj value;
            ipObjSetDict(parent, &value);
            fresh = dictOfValue(ipBookmarkAddChild(ipDoc, &value, nullptr));
        } else {
            fresh = ipDictCreateIndirect(ipDoc);
            uint32_t freshRef = fresh ? ipDictGetObjRef(fresh) : 0;
            uint32_t lastRef = ipDictGetObjRef(known->second);
            uint32_t parentRef = ipDictGetObjRef(parent);
            if (!freshRef || !lastRef || !parentRef || putRef(known->second, "Next", freshRef)
                || putRef(fresh, "Prev", lastRef) || putRef(fresh, "Parent", parentRef)
                || putRef(parent, "Last", freshRef))
                fresh = nullptr;
        }
        if (fresh)
            lastChild[parent] = fresh;
        return fresh;
    };
    IPDict* rootDict = nullptr;
    int failure = 0;
    for (SynthBookmark* b : listOf(doc->synthHead)) {
        if (b->duplicate)
            continue;
        const OLKRect* rect = olkDocFindTargetRect(doc, b->page, b->target);
        if (!rect) {
            failure = OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "unable to insert auto bookmark, Invalid bbox");
            continue;
        }
        if (int rc = obtainRoot())
            return rc;
        if (!rootDict && !(rootDict = dictOfValue(&root)))
            return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Type check");
        while (!stack.empty() && b->order < stack.back().order)
            stack.pop_back();
        bool sibling = !stack.empty() && b->order == stack.back().order;
        if (sibling)
            stack.pop_back();
        IPDict* item = append(stack.empty() ? rootDict : stack.back().item);
        if (!item)
            return olkErrorOr(OLK_E_CREATE_FAILED);
        IPObj value;
        ipObjSetDict(item, &value);
        if (int rc = ipBookmarkSetTitleAndDest(ipDoc, &value, b->title, rect, b->page, 0))
            return rc;
        stack.push_back({b->order, item});
    }
    if (haveRoot) {
        if (int rc = ipOutlineRecount(ipDoc, &root))
            return rc;
        ipDocSetModified(ipDoc);
    }
    if (failure)
        OLK_SET_ERROR(failure, "unable to insert auto bookmark, Invalid bbox");
    return failure;
}

int olkDocCreateAutoBookmarks(OLKDoc* doc, int firstPage)
{
    Runway* engine = doc ? doc->engine : nullptr;
    if (!engine || !doc->ipDoc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkDocCreateAutoBookmarks");
    int last = olkDocGetNumPages(doc) - 1;
    if (firstPage < 0 || firstPage > last)
        return OLK_SET_ERROR(OLK_E_RANGE, "Invalid page range - %d, %d", firstPage, last);
    TemporaryStyle temporary;
    if (int rc = temporary.make(engine))
        return rc;
    // The headings are gathered by this run's analyses only: later analyses
    // of the document (a conversion) must not add them again.
    const uint32_t savedFeatures = doc->features;
    doc->features |= OLK_FEATURE_SYNTHETIC_BOOKMARKS;
    olkDocFreeSyntheticBookmarks(doc);
    olkDocResetStats(doc);
    OLKProgress* progress = runwayGetProgress(engine);
    int rc = olkDocAnalysePages(doc, firstPage, last, progress, 0);
    for (int p = firstPage; p <= last && !rc; p++) {
        if (progress) {
            if (olkProgressMessage(progress, 0, ipGStr("Creating bookmarks for page %d..."), p + 1)) {
                rc = olkErrorOr(OLK_E_CANCEL);
                break;
            }
            olkProgressSetPercent(progress, p - firstPage, last - firstPage + 1);
        }
        OLKPage* page = olkDocGetPage(doc, p);
        if (!page) {
            rc = olkErrorOr(OLK_E_RANGE);
            break;
        }
        olkPageResetAnalysis(page);
        rc = olkPageEnsureAnalysed(page);
        olkPageFree(page);
    }
    doc->features = savedFeatures;
    // A cancelled or failed run leaves the outline as it was.
    if (!rc)
        rc = olkDocInsertAutoBookmarks(doc);
    return rc;
}
