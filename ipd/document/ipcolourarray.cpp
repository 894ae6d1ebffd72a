// The document's colour array.
#include "ipcolourarray.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "ipcolour.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfpath.h"
#include "ippage.h"
#include "iprespage.h"
#include "iptext.h"
#include "ipvisual.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Base chains deeper than this are not copied (a colour space nests a few levels).
constexpr int kMaxBaseDepth = 16;

bool listable(const IPColour* c)
{
    return c && c->family != IP_COLOUR_NONE && c->family != IP_COLOUR_PATTERN
        && c->family != IP_COLOUR_SHADING;
}

// The array under construction or kept on the document.
struct Entries {
    std::vector<IPColourEntry> list;
    int baseId = 0;
};

// Gives every base colour down a copied chain the components its colour
// maps to: a Separation's or DeviceN's tint transform, an ICCBased colour's
// own components, an Indexed colour's entry of its base's lookup table. The
// shared chain of the original (in the document's arena) is only read, apart
// from loading a lookup table on first use. A step that cannot be computed
// leaves zeros below it.
void computeBaseComponents(IPPage* page, const IPColour* original, IPColour* copy)
{
    IPColour* from = const_cast<IPColour*>(original);
    for (int depth = 0; copy->base && from && depth < kMaxBaseDepth;
         depth++, copy = copy->base, from = from->base) {
        IPColour* base = copy->base;
        int n = std::min<int>(base->count, IP_COLOUR_MAX_COMPONENTS);
        float out[IP_COLOUR_MAX_COMPONENTS] = {};
        bool known = false;
        switch (copy->family) {
        case IP_COLOUR_SEPARATION:
        case IP_COLOUR_DEVICE_N: known = ipColourTintTransform(page->parseContext, copy, out) == 0; break;
        case IP_COLOUR_ICC:
            std::memcpy(out, copy->components, sizeof(float) * n);
            known = true;
            break;
        case IP_COLOUR_INDEXED: {
            // The table is read into the original's base, which keeps it.
            const IPColour* table = from->base;
            if (table && !table->lookup)
                ipColourGetIndexedBase(page, from);
            if (!table || !table->lookup || base->count < 1)
                break;
            int entries = std::min<int>(copy->entries, table->entries ? table->entries : copy->entries);
            if (entries < 1)
                break;
            // Clamped to 0 .. hival (a negative or NaN index reads entry 0), then truncated.
            float f = copy->components[0];
            if (!(f >= 0))
                f = 0;
            if (f > entries - 1)
                f = static_cast<float>(entries - 1);
            int index = static_cast<int>(f);
            for (int i = 0; i < n; i++)
                out[i] = table->lookup[index * table->count + i] / 255.0f;
            known = true;
            break;
        }
        default: return;
        }
        olkClearError();
        std::memcpy(base->components, out, sizeof(float) * n);
        if (!known)
            std::memset(base->components, 0, sizeof(float) * n);
    }
}

// Lists a colour unless an equal one is listed; a text colour marks an equal
// entry as used by text. A new entry's base colours get the components the
// colour maps to (when a page is given to compute them with), and its copy
// keeps no lookup table. 0 or 4.
int add(Entries& entries, IPPage* page, const IPColour* colour, bool text)
{
    if (!listable(colour))
        return 0;
    for (IPColourEntry& e : entries.list) {
        if (ipColourCompare(e.colour, colour) == 0) {
            if (text)
                e.usedByText = 1;
            return 0;
        }
    }
    IPColour* copy = ipColourCopy(colour);
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (page)
        computeBaseComponents(page, colour, copy);
    for (IPColour* c = copy; c; c = c->base)
        c->lookup = nullptr;
    IPColourEntry e {copy, text ? 1 : 0, entries.baseId + static_cast<int>(entries.list.size()) + 1};
    entries.list.push_back(e);
    return 0;
}

// The colours a page's text and paths paint with, in tree order; guides are passed over.
int collectPage(IPPage* page, Entries& entries)
{
    int status = 0;
    IPVis* vis = ipPageGetFirstVisObj(page, &status);
    IPColour colour;
    for (; vis; vis = ipVisGetNextInTree(vis)) {
        if (ipVisIsGuide(vis))
            continue;
        if (vis->kind == IP_VIS_TEXT) {
            auto* text = static_cast<IPVisText*>(vis);
            if (text->textAttr & IP_TEXT_ATTR_DELETED)
                continue;
            if (ipTextIsFilled(vis)) {
                ipVisGetFillColour(vis, &colour);
                if (int rc = add(entries, page, &colour, true))
                    return rc;
            }
            if (ipTextIsStroked(vis)) {
                ipVisGetStrokeColour(vis, &colour);
                if (int rc = add(entries, page, &colour, true))
                    return rc;
            }
        } else if (vis->kind == IP_VIS_PATH && !ipVisIsClipPath(vis)) {
            auto* path = static_cast<IPVisPath*>(vis);
            if (ipVisHasFill(vis) && path->paintOp != IP_PAINT_SHADING) {
                ipVisGetFillColour(vis, &colour);
                if (int rc = add(entries, page, &colour, false))
                    return rc;
            }
            if (ipVisHasStroke(vis)) {
                ipVisGetStrokeColour(vis, &colour);
                if (int rc = add(entries, page, &colour, false))
                    return rc;
            }
        }
    }
    return 0;
}

void installEntries(IPDoc* doc, const Entries& entries)
{
    auto* block = static_cast<IPColourEntry*>(
        olkcallocArray(entries.list.size(), sizeof(IPColourEntry), "ipDocGetColourArray"));
    if (!block) {
        for (const IPColourEntry& e : entries.list)
            ipColourFree(e.colour);
        return;
    }
    std::copy(entries.list.begin(), entries.list.end(), block);
    doc->colourEntries = block;
    doc->colourCount = static_cast<int>(entries.list.size());
    doc->colourBaseId = entries.baseId;
}

Entries current(IPDoc* doc)
{
    Entries e;
    e.baseId = doc->colourBaseId;
    if (doc->colourEntries)
        e.list.assign(doc->colourEntries, doc->colourEntries + doc->colourCount);
    return e;
}

} // namespace

IPColour* ipColourCopy(const IPColour* colour)
{
    if (!colour)
        return nullptr;
    auto* copy = static_cast<IPColour*>(olkmalloc(sizeof(IPColour), "ipColourCopy"));
    if (!copy)
        return nullptr;
    *copy = *colour;
    IPColour* at = copy;
    const IPColour* from = colour->base;
    for (int depth = 0; from && depth < kMaxBaseDepth; depth++, from = from->base) {
        auto* base = static_cast<IPColour*>(olkmalloc(sizeof(IPColour), "ipColourCopy"));
        if (!base) {
            at->base = nullptr;
            ipColourFree(copy);
            return nullptr;
        }
        *base = *from;
        at->base = base;
        at = base;
    }
    at->base = nullptr;
    return copy;
}

void ipColourFree(IPColour* colour)
{
    while (colour) {
        IPColour* base = colour->base;
        std::free(colour);
        colour = base;
    }
}

void ipDocFreeColourArray(IPDoc* doc)
{
    if (!doc)
        return;
    for (int i = 0; i < doc->colourCount; i++)
        ipColourFree(doc->colourEntries[i].colour);
    std::free(doc->colourEntries);
    doc->colourEntries = nullptr;
    doc->colourCount = 0;
}

IPColourEntry* ipDocGetColourArray(IPDoc* doc, int* count)
{
    if (count)
        *count = 0;
    if (!doc)
        return nullptr;
    if (doc->colourEntries) {
        if (count)
            *count = doc->colourCount;
        return doc->colourEntries;
    }
    Entries entries;
    entries.baseId = doc->colourBaseId;
    OLKProgress* progress = ipGetProgress();
    int resourceCount = 0, error = 0;
    IPPage** resourcePages = ipDocGetResourcePages(doc, &resourceCount, &error);
    int rc = 0;
    if (resourcePages) {
        for (int i = 0; i < resourceCount && !rc; i++)
            rc = collectPage(resourcePages[i], entries);
    } else {
        for (int i = 0; i < doc->pageCount && !rc; i++) {
            olkProgressMessagePercent(progress, 0, ipGStr("Building swatches catalogue..."),
                static_cast<uint64_t>(doc->pageCount), static_cast<uint64_t>(i));
            IPPage* page = ipDocLoadPage(doc, i);
            if (!page) {
                olkClearError(); // a page that cannot be loaded is passed over
                continue;
            }
            rc = collectPage(page, entries);
            ipPageRelease(page);
        }
        olkProgressMessage(progress, 0, " ");
    }
    if (rc || entries.list.empty()) {
        for (const IPColourEntry& e : entries.list)
            ipColourFree(e.colour);
        return nullptr;
    }
    installEntries(doc, entries);
    if (count)
        *count = doc->colourCount;
    return doc->colourEntries;
}

IPColourEntry* ipDocReloadColourArray(IPDoc* doc, int* count)
{
    ipDocFreeColourArray(doc);
    return ipDocGetColourArray(doc, count);
}

IPColour* ipDocLoadColourSpaceArray(IPDoc* doc, int* count)
{
    if (count)
        *count = 0;
    int n = 0;
    IPColourEntry* entries = ipDocGetColourArray(doc, &n);
    if (!entries)
        return nullptr;
    std::vector<const IPColour*> sorted;
    for (int i = 0; i < n; i++)
        sorted.push_back(entries[i].colour);
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const IPColour* a, const IPColour* b) { return a->family > b->family; });
    auto* out = static_cast<IPColour*>(
        olkcallocArray(sorted.size(), sizeof(IPColour), "ipDocLoadColourSpaceArray"));
    if (!out)
        return nullptr;
    int kept = 0;
    for (const IPColour* c : sorted) {
        if (c->family == IP_COLOUR_NONE || (kept > 0 && ipColourCompare(&out[kept - 1], c) == 0))
            continue;
        out[kept++] = *c;
    }
    if (count)
        *count = kept;
    return out;
}

int ipDocAddColour(IPDoc* doc, const IPColour* colour, int isPath)
{
    if (!doc || !colour || colour->family == IP_COLOUR_NONE)
        return 0;
    int n = 0;
    IPColourEntry* entries = ipDocGetColourArray(doc, &n);
    for (int i = 0; i < n; i++)
        if (ipColourCompare(entries[i].colour, colour) == 0)
            return 0;
    if (!listable(colour))
        return 0;
    IPColour* copy = ipColourCopy(colour);
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (IPColour* c = copy; c; c = c->base)
        c->lookup = nullptr;
    Entries all = current(doc);
    int id = all.list.empty() ? 1 : all.list.back().id + 1;
    all.list.push_back(IPColourEntry {copy, isPath ? 0 : 1, id});
    // The old block goes; the colours move to the new one.
    IPColourEntry* old = doc->colourEntries;
    doc->colourEntries = nullptr;
    doc->colourCount = 0;
    installEntries(doc, all);
    if (!doc->colourEntries) {
        doc->colourEntries = old;
        doc->colourCount = static_cast<int>(all.list.size()) - 1;
        ipColourFree(copy);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    std::free(old);
    return 0;
}

int ipDocFindColourId(IPDoc* doc, const IPColour* colour, int fallBackToBlack)
{
    if (!colour || colour->family == IP_COLOUR_NONE)
        return -1;
    int n = 0;
    IPColourEntry* entries = ipDocGetColourArray(doc, &n);
    if (!entries)
        return -2;
    for (int i = 0; i < n; i++)
        if (ipColourCompare(entries[i].colour, colour) == 0)
            return entries[i].id;
    if (!fallBackToBlack)
        return -2;
    for (int i = 0; i < n; i++)
        if (ipColourIsBlack(entries[i].colour))
            return entries[i].id;
    return 0;
}

int ipDocFindColourIdOrBlack(IPDoc* doc, const IPColour* colour)
{
    return ipDocFindColourId(doc, colour, 1);
}

int ipDocGetColourById(IPColour* out, IPDoc* doc, int id)
{
    int n = 0;
    IPColourEntry* entries = ipDocGetColourArray(doc, &n);
    if (!out || !entries)
        return 0;
    if (id == -1) {
        *out = *entries[0].colour;
        out->spaceId = -1;
        return 1;
    }
    for (int i = 0; i < n; i++) {
        if (entries[i].id == id) {
            *out = *entries[i].colour;
            return 1;
        }
    }
    return 0;
}

int ipDocGetNextColourId(IPDoc* doc)
{
    if (!doc)
        return 0;
    // The id the next added colour gets: one past the last entry's (ids start
    // at the base id + 1, so base id + count would be the last one's).
    return (doc->colourCount ? doc->colourEntries[doc->colourCount - 1].id : doc->colourBaseId) + 1;
}
