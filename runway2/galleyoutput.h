// Small services the zone output and the galley walk share: a page's
// document, engine and features, the plain-entity test and the walk limit.
// Internal to the output of analysed pages (zoneoutput.cpp, galleyoutput.cpp).
#pragma once
#include "global/core/olktypes.h"
#include "runway2/entity.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"

namespace zoneout {

// Walks along item, galley and line chains stop after this many steps, so
// that a chain turned into a ring by mistake cannot hold the output for ever.
constexpr int kWalkLimit = 1 << 22;

inline OLKDoc* docOf(const OLKPage* page)
{
    return page ? page->doc : nullptr;
}

inline uint32_t featuresOf(const OLKPage* page)
{
    const OLKDoc* doc = docOf(page);
    return doc ? doc->features : 0;
}

inline Runway* engineOf(const OLKPage* page)
{
    return olkPageEngine(page);
}

// No entity counts as plain: no markup around galleys and paragraphs.
inline bool entityPlain(const OLKPage* page, int entity)
{
    if (entity < 0 || entity >= ENTITY_NONE)
        return true;
    Runway* engine = engineOf(page);
    return !engine || runwayEntityIsPlain(engine, entity) == 1;
}

inline void setCurrentPage(OLKDoc* doc, const OLKPage* page)
{
    if (doc && page)
        doc->currentPage = page->pageIndex;
}

} // namespace zoneout
