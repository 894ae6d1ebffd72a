// Display items: their creation and release, the entity a galley takes from
// its font, the entities of a document's structure types, the output marks and
// article chains, and the items of a page that lie in a rectangle.
#include "runway2/ditem.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/text/utils.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "iptag.h"
#include "runway2/entity.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/picture.h"
#include "runway2/runway.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Line flags of the first line of a galley that article gathering reads
// (LINE_HIDDEN is the lines' own).
enum : uint32_t {
    LINE_CAPTION = 0x40000,
    LINE_EXCLUDED = 0x100000,
};

// Longest structure type name that enters markup.
constexpr size_t kStructMarkupNameMax = 89;

// Walks of item chains stop here, so that a chain linked into a ring by
// mistake cannot hold the caller for ever.
constexpr int kMaxChainSteps = 1 << 22;

Runway* itemEngine(const DItem* item)
{
    return olkPageEngine(item ? item->page : nullptr);
}

// The font of most characters among the lines of a galley's paragraphs; the
// lines of a paragraph run from its first line while they belong to its run.
bool galleyFont(const GalleyItem* galley, std::string* name, float* size)
{
    struct Tally {
        const char* name;
        float size;
        long chars;
    };
    std::vector<Tally> tallies;
    int paras = std::clamp(galley->paraCount, 0, static_cast<int>(GALLEY_MAX_PARAS));
    for (int p = 0; p < paras; p++) {
        const AnalysisLine* first = galley->paras[p];
        int steps = 0;
        for (const AnalysisLine* line = first; line && steps < kMaxChainSteps; line = line->next, steps++) {
            if (line != first
                && (line->paraInfo != first->paraInfo || (p + 1 < paras && line == galley->paras[p + 1])))
                break;
            auto it = std::find_if(tallies.begin(), tallies.end(), [line](const Tally& t) {
                return t.size == line->fontSize
                    && std::strncmp(t.name, line->fontName, sizeof line->fontName) == 0;
            });
            long chars = std::max(line->textLength, 1);
            if (it == tallies.end())
                tallies.push_back({line->fontName, line->fontSize, chars});
            else
                it->chars += chars;
        }
    }
    if (tallies.empty())
        return false;
    auto best = std::max_element(
        tallies.begin(), tallies.end(), [](const Tally& a, const Tally& b) { return a.chars < b.chars; });
    name->assign(best->name, strnlen(best->name, sizeof(AnalysisLine::fontName)));
    *size = best->size;
    return true;
}

// A pattern's size matches when it is 0 or within 0.2 pt, counted in
// thousandths so that 11.8 against 12 is out however the floats round.
bool entityFontSizeMatches(float patternSize, float fontSize)
{
    if (patternSize == 0)
        return true;
    double diff = std::fabs(static_cast<double>(patternSize) - static_cast<double>(fontSize));
    return std::isfinite(diff) && std::llround(diff * 1000.0) < 200;
}

// The structure type's name as it may stand in markup: cut to 89 characters,
// with everything but letters, digits, '_' and '-' made '-', so that a role
// name cannot carry markup of its own into the output.
std::string structMarkupName(const char* name)
{
    std::string out(name, strnlen(name, kStructMarkupNameMax));
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'
            || u == '-';
        if (!keep)
            c = '-';
    }
    return out;
}

// The share of an item's rectangle inside another, in percent; -1 for an item
// without area.
float shareInside(const OLKRect* item, const OLKRect* area)
{
    float itemArea = rectArea(item);
    if (!(itemArea > 0))
        return -1;
    OLKRect common;
    if (!rectIntersection(&common, item, area))
        return 0;
    return rectArea(&common) * 100.0f / itemArea;
}

const OLKRect* pictureArea(const PictureInfo* picture)
{
    return &picture->pictureRect;
}

bool galleyLeftOutOfArticles(const GalleyItem* galley, OLKPage* page, const Runway* engine)
{
    const AnalysisLine* first = galley->paraCount > 0 ? galley->paras[0] : nullptr;
    if (first && galley->paraCount == 1 && (first->flags & LINE_HIDDEN))
        return true;
    if (runwayEntityIsCaption(engine, galley->entity))
        return true;
    if (first && (first->flags & LINE_EXCLUDED))
        return true;
    const PageZone* zone = findZone(page, galley->zone);
    return zone && (zone->kind & ZONE_BOX);
}

// Adds the entity of a structure type with its markup; false when the table
// takes no more.
bool addStructEntity(Runway* engine, const IPName* type)
{
    const char* name = type ? type->text : nullptr;
    if (!name || !*name || runwayEntityIdByName(engine, name) != 0)
        return true;
    int id = runwayAddEntity(engine, name);
    if (id < 0)
        return false;
    std::string markupName = structMarkupName(name);
    std::string start = "<" + markupName + ">\n";
    std::string end = "</" + markupName + ">\n";
    return runwaySetEntityMarkup(engine, id, start.c_str(), end.c_str()) == 0;
}

// Calls fn with the type of every element of the structure tree, each element
// once, until fn answers false. Hostile trees are bounded by the visited set
// and the element limit.
template <typename Fn> void forEachStructType(IPDoc* doc, Fn fn)
{
    constexpr size_t kMaxElements = 1 << 20;
    std::vector<IPObj*> work;
    std::unordered_set<IPDict*> seen;
    for (int i = ipTagRootChildCount(doc) - 1; i >= 0; i--)
        work.push_back(ipTagRootChild(doc, i));
    while (!work.empty() && seen.size() < kMaxElements) {
        IPObj* value = work.back();
        work.pop_back();
        value = value ? ipDocResolveValueQuiet(doc, value) : nullptr;
        if (!value || value->type != IPOBJ_DICT || !seen.insert(value->v.dict).second)
            continue;
        IPName* type = ipTagGetName(value);
        if (type && !fn(type))
            return;
        IPDict* element = value->v.dict;
        for (int i = ipTagGetChildCount(element) - 1; i >= 0; i--)
            work.push_back(ipTagGetChild(element, i));
    }
}

} // namespace

DItem* ditemCreate(int kind, OLKPage* page)
{
    size_t size = 0;
    const char* tag = nullptr;
    const char* entityName = nullptr;
    switch (kind) {
    case DITEM_GALLEY:
        size = sizeof(GalleyItem);
        tag = "Galley";
        entityName = "Text";
        break;
    case DITEM_TABLE:
        size = sizeof(TableItem);
        tag = "Table";
        entityName = "Text";
        break;
    case DITEM_PICTURE:
        size = sizeof(PictureInfo);
        tag = "Picture Info";
        entityName = "Photo";
        break;
    case DITEM_PARA_INFO:
        size = sizeof(DItem);
        tag = "ParaInfo DItem";
        break;
    default: return nullptr;
    }
    OLKErrorState before;
    olkErrorSave(&before);
    auto* item = static_cast<DItem*>(olkcalloc(size, tag));
    if (!item) {
        // Short memory is the caller's to report.
        olkErrorRestore(&before);
        return nullptr;
    }
    item->kind = kind;
    item->page = page;
    Runway* engine = olkPageEngine(page);
    item->entity = entityName ? runwayEntityIdByName(engine, entityName) : ENTITY_NONE;
    return item;
}

void ditemFree(DItem* item)
{
    if (!item)
        return;
    switch (item->kind) {
    case DITEM_TABLE: freeTableRows(static_cast<TableItem*>(item)); break;
    case DITEM_PICTURE: {
        auto* picture = static_cast<PictureInfo*>(item);
        dItemFree(picture);
        std::free(picture->name);
        std::free(picture->data);
        if (picture->ownsInfo)
            std::free(picture->info);
        break;
    }
    default: break;
    }
    std::free(item);
}

int findEntityForFont(const Runway* engine, const char* fontName, float fontSize, int matchIndex)
{
    if (!engine || !fontName || engine->entityCount <= 0)
        return -1;
    struct Match {
        int entity;
        size_t patternLength;
        int caption;
    };
    // One entry per entity: its longest matching pattern.
    auto* matches = static_cast<Match*>(
        olkcallocArray(static_cast<size_t>(engine->entityCount), sizeof(Match), "findEntityForFont"));
    if (!matches)
        return -1;
    int count = 0;
    for (int id = 0; id < engine->entityCount; id++) {
        const Entity* entity = engine->entities[id];
        if (!entity)
            continue;
        size_t longest = 0;
        bool found = false;
        for (const EntityFont* font = entity->fonts; font; font = font->next) {
            if (!font->pattern || !entityFontSizeMatches(font->size, fontSize))
                continue;
            if (!cstrMatchPattern(fontName, font->pattern, 1))
                continue;
            size_t length = std::strlen(font->pattern);
            if (!found || length > longest)
                longest = length;
            found = true;
        }
        if (found)
            matches[count++] = {id, longest, entity->caption ? 1 : 0};
    }
    int result = -1;
    if (count > 0 && matchIndex >= 0 && matchIndex < count) {
        std::stable_sort(matches, matches + count, [](const Match& a, const Match& b) {
            if (a.patternLength != b.patternLength)
                return a.patternLength > b.patternLength;
            return a.caption > b.caption;
        });
        result = matches[matchIndex].entity;
    } else if (count > 0) {
        result = runwayEntityIdByName(engine, "Text");
    }
    std::free(matches);
    return result;
}

void assignEntityByFont(GalleyItem* galley, int matchIndex)
{
    Runway* engine = itemEngine(galley);
    if (!engine)
        return;
    std::string name;
    float size = 0;
    if (!galleyFont(galley, &name, &size))
        return;
    int id = findEntityForFont(engine, name.c_str(), size, matchIndex);
    if (id < 0)
        return;
    galley->entity = id;
    galley->entityByFont = 1;
    if (!runwayEntityIsStyled(engine, id))
        return;
    // A styled entity's galley stands alone: it leaves its chain on both
    // sides, so that neither neighbour still leads to it.
    if (galley->chainNext && galley->chainNext->chainPrev == galley)
        galley->chainNext->chainPrev = nullptr;
    if (galley->chainPrev && galley->chainPrev->chainNext == galley)
        galley->chainPrev->chainNext = nullptr;
    galley->chainPrev = nullptr;
    galley->chainNext = nullptr;
}

int olkDocAddStructEntities(OLKDoc* doc)
{
    if (!doc || !doc->ipDoc || !doc->engine)
        return 0;
    OLKErrorState before;
    olkErrorSave(&before);
    // The tag catalogue first, then the types of the tree's own elements,
    // which a role-map catalogue does not list when they need no mapping.
    int count = 0;
    IPName** names = ipDocGetTagCatalogue(doc->ipDoc, &count);
    bool going = true;
    for (int i = 0; i < count && going; i++)
        going = addStructEntity(doc->engine, names[i]);
    std::free(names);
    if (going)
        forEachStructType(doc->ipDoc, [&](const IPName* name) { return addStructEntity(doc->engine, name); });
    // A structure type that cannot become an entity ends the pass quietly.
    olkErrorRestore(&before);
    return 0;
}

void clearOutputMarks(DItem** items, int count)
{
    if (!items)
        return;
    for (int i = 0; i < count; i++) {
        int steps = 0;
        for (DItem* item = items[i]; item && steps < kMaxChainSteps; item = item->next, steps++) {
            item->output = 0;
            if (item->kind != DITEM_GALLEY)
                continue;
            int chainSteps = 0;
            for (GalleyItem* g = static_cast<GalleyItem*>(item)->chainNext; g && chainSteps < kMaxChainSteps;
                 g = g->chainNext, chainSteps++)
                g->output = 0;
        }
    }
}

GalleyItem* linkItemChain(DItem** items, int count, GalleyItem* previous)
{
    GalleyItem* lastGalley = previous;
    DItem* before = previous;
    for (int i = 0; items && i < count; i++) {
        DItem* item = items[i];
        if (!item)
            continue;
        if (item->kind == DITEM_GALLEY && before && before->kind == DITEM_GALLEY) {
            auto* galley = static_cast<GalleyItem*>(item);
            auto* prior = static_cast<GalleyItem*>(before);
            prior->chainNext = galley;
            galley->chainPrev = prior;
        } else if (before && before != previous) {
            before->next = item;
        }
        item->output = 1;
        item->flags |= DITEM_IN_ARTICLE;
        if (item->kind == DITEM_GALLEY)
            lastGalley = static_cast<GalleyItem*>(item);
        before = item;
    }
    return lastGalley;
}

int collectGalleysInRect(OLKBuffer* buffer, OLKPage* page, const OLKRect* rect)
{
    if (!buffer || !page || !rect || !page->galleyInfo || !page->galleyInfo->galleys)
        return 0;
    const Runway* engine = olkPageEngine(page);
    const GalleyInfo* info = page->galleyInfo;
    int appended = 0;
    bool foundWithPicture = false;
    GalleyItem* best = nullptr;
    float bestShare = -1;
    for (int i = 0; i < info->galleyCount; i++) {
        GalleyItem* galley = info->galleys[i];
        if (!galley || galleyLeftOutOfArticles(galley, page, engine) || !rectsIntersect(&galley->rect, rect))
            continue;
        float share = shareInside(&galley->rect, rect);
        if (share < 0)
            continue;
        if (share > 98) {
            const AnalysisLine* first = galley->paraCount > 0 ? galley->paras[0] : nullptr;
            if (first && (first->flags & LINE_CAPTION) && galley->captionOf
                && shareInside(pictureArea(galley->captionOf), rect) > 98) {
                // It comes with its picture.
                foundWithPicture = true;
                continue;
            }
            if (olkBufferAppendPtr(buffer, galley))
                return appended;
            appended++;
        } else if (share > bestShare) {
            bestShare = share;
            best = galley;
        }
    }
    if (!appended && !foundWithPicture && best && !olkBufferAppendPtr(buffer, best))
        appended++;
    return appended;
}

int collectTablesInRect(OLKBuffer* buffer, OLKPage* page, const OLKRect* rect)
{
    if (!buffer || !page || !rect)
        return 0;
    int appended = 0;
    for (TableItem* table = page->tables; table; table = table->nextTable) {
        if (table->output || shareInside(&table->rect, rect) <= 98)
            continue;
        if (olkBufferAppendPtr(buffer, table))
            break;
        appended++;
    }
    return appended;
}

int collectPicturesInRect(OLKBuffer* buffer, OLKPage* page, const OLKRect* rect)
{
    if (!buffer || !page || !rect)
        return 0;
    int appended = 0;
    for (PictureInfo* picture = page->pictures; picture; picture = picture->nextPicture) {
        if (picture->output || shareInside(pictureArea(picture), rect) <= 98)
            continue;
        if (olkBufferAppendPtr(buffer, picture))
            break;
        appended++;
    }
    return appended;
}
