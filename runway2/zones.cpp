// Page zones (the page, zone boxes, article beads, drawn boxes, table areas),
// dead zones, the zone passes of page analysis, and the tables of a page with
// their rows and cells.
#include "runway2/zones.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipobjarray.h"
#include "iptag.h"
#include "ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/wordlist.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// The tagged-table switch of the document features.
constexpr uint32_t kFeatureTaggedTables = 0x800000;
// A hostile ColSpan must not make every row pad itself to millions of cells.
constexpr int kMaxColSpan = 1000;
// Much larger than the column limit because addSpannedCell only adds a row span to a row index, in
// 64 bits, and makes at most one placeholder per call instead of expanding the whole span.
constexpr int kMaxRowSpan = 100000;
// Lines walked from a paragraph's first line at most.
constexpr int kMaxParaLines = 1 << 20;

// Negative when the edges are reversed; the callers rely on that to refuse such rectangles.
float zoneRectWidth(const OLKRect* r)
{
    return r->right - r->left;
}

// The top is the larger y value, so an upright rectangle gives a positive height.
float zoneRectHeight(const OLKRect* r)
{
    return r->top - r->bottom;
}

// The overlap test at p percent.
bool overlapsAt(const OLKRect* a, const OLKRect* z, float percent)
{
    // The test is not symmetric: a is the item and z the zone, and the share is measured against
    // a.
    OLKRect common;
    if (!rectIntersection(&common, a, z))
        return false;
    if (a->left >= z->left && a->right <= z->right)
        return zoneRectHeight(&common) > zoneRectHeight(a) / 2;
    // An item sticking out sideways needs more than percent of its own area inside; one without
    // area never passes here.
    float area = rectArea(a);
    return area > 0 && rectArea(&common) > area * percent / 100.0f;
}

// Makes an unlinked zone; the caller puts it in a list. The number is cut to 16 bits here, so
// zoneNumberFits has to be asked first.
PageZone* newZone(const OLKRect* rect, int number, int kind, const char* tag)
{
    auto* zone = static_cast<PageZone*>(olkcalloc(sizeof(PageZone), tag));
    if (!zone)
        return nullptr;
    zone->number = static_cast<int16_t>(number);
    zone->kind = static_cast<uint16_t>(kind);
    zone->rect = *rect;
    return zone;
}

// Frees the nodes and leaves the list empty, so that a second call does nothing. The next pointer
// is read before its node goes.
void freeZoneList(PageZone** list)
{
    PageZone* zone = *list;
    while (zone) {
        PageZone* next = zone->next;
        std::free(zone);
        zone = next;
    }
    *list = nullptr;
}

// The zone numbers count in 16 bits; a number beyond makes no zone rather
// than alias another.
bool zoneNumberFits(int number)
{
    return number >= 0 && number <= INT16_MAX;
}

// Lines of a ParaInfo: from its first line while they belong to it.
template <typename Fn> void forParaLines(const DItem* para, Fn fn)
{
    // The lines of a paragraph must follow each other in the chain: the walk ends at the first
    // line that belongs to another one. The step limit ends it even if the chain loops.
    int steps = 0;
    for (const AnalysisLine* line = para->firstLine; line && line->paraInfo == para && steps < kMaxParaLines;
         line = line->next, steps++)
        fn(line);
}

// Union of the bounds of the paragraph's lines, or its stored rectangle when it has no lines.
OLKRect paraBounds(const DItem* para)
{
    OLKRect bounds {};
    bool any = false;
    forParaLines(para, [&](const AnalysisLine* line) {
        OLKRect r;
        quadGetBounds(&r, &line->quad);
        // The first line is copied, not joined; joining it to the zeroed rectangle would stretch
        // the bounds to the origin.
        if (!any)
            bounds = r;
        else
            rectJoin(&bounds, &bounds, &r);
        any = true;
    });
    return any ? bounds : para->rect;
}

// Finds the zone by address, not by number, takes it out of the page's list and frees it. The
// pointer is dead afterwards, and any walk that was standing on it must start again.
void unlinkZone(OLKPage* page, PageZone* target)
{
    for (PageZone** link = &page->zones; *link; link = &(*link)->next)
        if (*link == target) {
            *link = target->next;
            std::free(target);
            return;
        }
}

// False for empty and reversed rectangles, and for NaN edges, since comparisons with NaN fail.
bool rectHasArea(const OLKRect* r)
{
    return zoneRectWidth(r) > 0 && zoneRectHeight(r) > 0;
}

// Grows a union by one rectangle. Rectangles without area are skipped, so that a cell or row whose
// rectangle is still all zero does not pull the union to the origin; any tells whether into holds
// something yet.
void joinInto(OLKRect* into, bool* any, const OLKRect* r)
{
    if (!rectHasArea(r))
        return;
    if (!*any)
        *into = *r;
    else
        rectJoin(into, into, r);
    *any = true;
}

// A placeholder keeps a position in the row for a span or for padding and stands for no cell of
// its own.
bool isPlaceholder(const TableCell* cell)
{
    return cell->spannedByRow || cell->spannedByColumn;
}

// Position counts from 0 and includes placeholders. Gives null when the row is shorter.
TableCell* cellAt(const TableRow* row, int position)
{
    TableCell* cell = row->firstCell;
    for (int i = 0; cell && i < position; i++)
        cell = cell->next;
    return cell;
}

// Reads a span as a whole number from 1 to limit. Absent, non-numeric, NaN and values below 1 give
// 1; 2.7 gives 2, and 5000 with a limit of 1000 gives 1000. The limit is applied before the cast
// so that the value fits an int.
int clampSpan(const IPObj* value, int limit)
{
    if (!value)
        return 1;
    double n = value->type == IPOBJ_INT ? value->v.i : value->type == IPOBJ_REAL ? ipObjGetReal(value) : 1;
    if (!(n >= 1))
        return 1;
    return n > limit ? limit : static_cast<int>(n);
}

// Follows an indirect reference through the document that owns the element, so callers can test
// the type of the value directly.
IPObj* resolvedAttribute(IPDict* element, const char* owner, const char* key)
{
    IPObj* value = ipTagGetAttribute(element, owner, key);
    if (value && value->type == IPOBJ_REF)
        value = ipDocResolveValueQuiet(element->owner, value);
    return value;
}

// The table element's Layout BBox in analysis space: 1 when read, 0 when
// absent, -1 (with the error) when present but not four numbers.
int readTableBBox(OLKPage* page, IPDict* element, OLKRect* out)
{
    IPObj* box = resolvedAttribute(element, "Layout", "BBox");
    if (!box)
        return 0;
    IPArray* array = box->type == IPOBJ_ARRAY ? box->v.array : nullptr;
    float v[4];
    for (int i = 0; i < 4; i++) {
        // Anything but an array of exactly four entries yields a null item here and so ends in the
        // same error as a non-numeric entry.
        IPObj* item = array && array->count == 4 ? ipArrayGet(array, i) : nullptr;
        if (item && item->type == IPOBJ_REF)
            item = ipDocResolveValueQuiet(element->owner, item);
        if (!item || (item->type != IPOBJ_INT && item->type != IPOBJ_REAL)
            || !std::isfinite(ipObjGetReal(item))) {
            OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid table BBox");
            return -1;
        }
        v[i] = ipObjGetReal(item);
    }
    // The two corners are transformed as points and sorted again afterwards, because the page
    // transform may swap which one is left or top. The rectangle is filled in the order top, left,
    // bottom, right.
    float x0 = v[0], y0 = v[1], x1 = v[2], y1 = v[3];
    olkPageTransformPoint(page, &x0, &y0);
    olkPageTransformPoint(page, &x1, &y1);
    *out = {std::max(y0, y1), std::min(x0, x1), std::min(y0, y1), std::max(x0, x1)};
    return 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Zones

int addZone(OLKPage* page, const OLKRect* rect, int number, int kind)
{
    if (!page || !rect)
        return 0;
    // The counter advances on each call, even when the caller brings its own number or the zone is
    // refused below, so numbers can have gaps. With the counter at 3, a number of -1 makes zone 3
    // and leaves 4.
    int counter = page->zoneCounter++;
    if (number < 0)
        number = counter;
    float width = zoneRectWidth(rect);
    float height = zoneRectHeight(rect);
    // Both sides must measure at least 1 and one of them at least 4: 2 by 50 is taken, 3 by 3 and
    // 0.5 by 100 are not. The negated comparisons also refuse NaN. A refused zone is no error and
    // returns 0.
    if (!(width >= 1) || !(height >= 1) || (width < 4 && height < 4) || !zoneNumberFits(number))
        return 0;
    // Size is judged before clipping, so a zone wholly outside the crop box is still linked, with
    // an all-zero rectangle.
    OLKRect clipped;
    if (!rectIntersection(&clipped, rect, &page->cropBox))
        clipped = {};
    PageZone* zone = newZone(&clipped, number, kind, "PageZone");
    if (!zone)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "New zone");
    // New zones go to the front, which makes the last one in the list the oldest.
    // removeFewLineZones depends on this order.
    zone->next = page->zones;
    page->zones = zone;
    return 0;
}

// Takes a number from the counter that page zones use but keeps the zone in a list of its own,
// with no clipping or size test. Zone lookups do not see it until zonesFromSyntheticZones has
// copied it.
int addSyntheticZone(OLKPage* page, const OLKRect* rect, int kind)
{
    if (!page || !rect)
        return 0;
    int number = page->zoneCounter++;
    if (!zoneNumberFits(number))
        return 0;
    PageZone* zone = newZone(rect, number, kind, "PageZone");
    if (!zone) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Synthetic zone");
        return 0;
    }
    zone->next = page->syntheticZones;
    page->syntheticZones = zone;
    return number;
}

// Dead zones are numbered from 1 independently of zoneCounter, and 0 means that none was made. The
// newest stands at the front with the highest number, so the next number is read from there.
int addDeadZone(OLKPage* page, const OLKRect* rect)
{
    if (!page || !rect)
        return 0;
    // Refused only when both sides are below 4; a thin strip of 2 by 50 is kept.
    if (zoneRectWidth(rect) < 4 && zoneRectHeight(rect) < 4)
        return 0;
    int number = page->deadZones ? page->deadZones->number + 1 : 1;
    if (!zoneNumberFits(number))
        return 0;
    PageZone* zone = newZone(rect, number, 0, "DeadZone");
    if (!zone) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "New zone");
        return 0;
    }
    zone->next = page->deadZones;
    page->deadZones = zone;
    return number;
}

// Tests the upright bounds of the quad, so a slanted quad counts with its whole surrounding box.
int inDeadZone(const OLKPage* page, const OLKQuad* quad)
{
    if (!page || !quad)
        return 0;
    OLKRect bounds;
    quadGetBounds(&bounds, quad);
    for (const PageZone* zone = page->deadZones; zone; zone = zone->next)
        if (overlapsAt(&bounds, &zone->rect, 90))
            return 1;
    return 0;
}

// Searches from the newest zone, which therefore wins if two share a number.
PageZone* findZone(OLKPage* page, int number)
{
    for (PageZone* zone = page ? page->zones : nullptr; zone; zone = zone->next)
        if (zone->number == number)
            return zone;
    return nullptr;
}

int zoneOverlaps(const OLKRect* rect, const PageZone* zone)
{
    if (!rect || !zone)
        return 0;
    // A user zone claims an item with more than half of its area inside, other zones need more
    // than 90 percent. Items within the zone's width go by half their height in both cases.
    return overlapsAt(rect, &zone->rect, (zone->kind & ZONE_USER) ? 50 : 90) ? 1 : 0;
}

// Picks the smallest overlapping zone, unless a preferred one overlaps. With ordinary zones of
// area 500 and 200 the 200 wins; a preferred zone of area 900 beats both.
PageZone zoneOf(const OLKPage* page, const OLKRect* rect)
{
    PageZone none {};
    if (!page || !rect)
        return none;
    const PageZone* best = nullptr;
    // An ordinary zone has to be smaller than the media box to be chosen in the loop; one as large
    // as the page is reached only through the zone 0 fallback.
    float bestArea = rectArea(&page->mediaBox);
    for (const PageZone* zone = page->zones; zone; zone = zone->next) {
        if (!rectsIntersect(rect, &zone->rect) || !zoneOverlaps(rect, zone))
            continue;
        float area = rectArea(&zone->rect);
        bool preferred = zone->kind & ZONE_PREFERRED;
        bool bestPreferred = best && (best->kind & ZONE_PREFERRED);
        // A preferred zone replaces whatever was best, whatever its area. Of several, the last in
        // the list, hence the oldest, stays.
        if (preferred || (!bestPreferred && area < bestArea)) {
            best = zone;
            bestArea = area;
        }
    }
    if (!best)
        best = findZone(const_cast<OLKPage*>(page), 0);
    if (!best)
        return none;
    // The copy is cut off from the list, so it stays valid when the passes free zones, and
    // changing it does not change the page.
    PageZone copy = *best;
    copy.next = nullptr;
    return copy;
}

// Ends at the first zone with this number, removed or not: a user zone stays where it is.
void removeZone(OLKPage* page, int number)
{
    if (!page)
        return;
    for (PageZone** link = &page->zones; *link; link = &(*link)->next) {
        PageZone* zone = *link;
        if (zone->number != number)
            continue;
        if (zone->kind & ZONE_USER)
            return;
        *link = zone->next;
        std::free(zone);
        return;
    }
}

// Leaves synthetic and dead zones alone. Numbering starts again at 0, so zone numbers stored in
// items before this call no longer mean anything.
void freeZones(OLKPage* page)
{
    if (!page)
        return;
    freeZoneList(&page->zones);
    page->zoneCounter = 0;
}

void freeSyntheticZones(OLKPage* page)
{
    if (page)
        freeZoneList(&page->syntheticZones);
}

void freeDeadZones(OLKPage* page)
{
    if (page)
        freeZoneList(&page->deadZones);
}

// ---------------------------------------------------------------------------
// Zone passes

int zonesFromSyntheticZones(OLKPage* page)
{
    if (!page)
        return 0;
    for (const PageZone* zone = page->syntheticZones; zone; zone = zone->next) {
        // The number is passed on so that the page zone keeps the one its maker was given.
        // ZONE_KEEP spares it in removeFewLineZones. A synthetic block has kind 2, which is also
        // the ZONE_BOX bit, so it becomes 3 and acts as a box in the later passes.
        int rc = addZone(page, &zone->rect, zone->number, zone->kind | ZONE_KEEP);
        if (rc)
            return rc;
    }
    return 0;
}

// Removes kept zones whose left or right edge runs through a word. Boxes and user zones are
// exempt, and so are zones without ZONE_KEEP.
void removeCuttingZones(OLKPage* page)
{
    if (!page || !page->words)
        return;
    for (uint32_t w = 0; w < page->wordCount; w++) {
        const OLKRect& word = page->words[w].bounds;
        // Removing a zone frees it, so the search starts again from the front until no zone cuts
        // this word.
        for (;;) {
            PageZone* cut = nullptr;
            for (PageZone* zone = page->zones; zone; zone = zone->next) {
                // The page zone or a bead ends the walk; zones behind it in the list are not
                // looked at.
                if (zone->number == 0 || (zone->kind & (ZONE_BEAD | ZONE_KEEP)) == (ZONE_BEAD | ZONE_KEEP))
                    break;
                if (!(zone->kind & ZONE_KEEP) || (zone->kind & (ZONE_BOX | ZONE_USER)))
                    continue;
                if (!rectsIntersect(&word, &zone->rect))
                    continue;
                // A word cuts when it sticks out on exactly one side. For a zone from 100 to 200,
                // words at 90 to 120 and 180 to 210 cut it; one at 120 to 150 lies inside, and one
                // at 90 to 210 covers it, and neither counts.
                bool crossesLeft = word.left < zone->rect.left && word.right < zone->rect.right;
                bool crossesRight = word.left > zone->rect.left && word.right > zone->rect.right;
                if (crossesLeft || crossesRight) {
                    cut = zone;
                    break;
                }
            }
            if (!cut)
                break;
            unlinkZone(page, cut);
        }
    }
}

void removeBoxedZones(OLKPage* page)
{
    if (!page)
        return;
    // Zones are freed from the list that this loop walks. That works because the current box is
    // excluded from removal, and its next pointer is corrected whenever the zone after it goes.
    for (PageZone* box = page->zones; box; box = box->next) {
        if (!(box->kind & (ZONE_BOX | ZONE_USER)))
            continue;
        PageZone** link = &page->zones;
        while (*link) {
            PageZone* zone = *link;
            // ZONE_KEEP gives no protection here: drawn boxes and beads go too. Zone 0, other
            // boxes, preferred and user zones stay, as do zones that pass the tolerance test
            // against the box.
            bool removable = zone != box && zone->number != 0
                && !(zone->kind & (ZONE_BOX | ZONE_PREFERRED | ZONE_USER))
                && rectsIntersect(&zone->rect, &box->rect) && !rectWithinTol(&box->rect, &zone->rect, 0.1f);
            if (removable) {
                *link = zone->next;
                std::free(zone);
            } else {
                link = &zone->next;
            }
        }
    }
}

void removePictureZones(OLKPage* page)
{
    if (!page)
        return;
    for (const PictureInfo* picture = page->pictures; picture; picture = picture->nextPicture) {
        const OLKRect& p = picture->pictureRect;
        // Each edge may differ by a 25th of the picture's size: 20 for a picture 500 wide. The
        // absolute value keeps the tolerance positive for a reversed rectangle.
        float dx = std::fabs(zoneRectWidth(&p)) / 25;
        float dy = std::fabs(zoneRectHeight(&p)) / 25;
        PageZone** link = &page->zones;
        while (*link) {
            PageZone* zone = *link;
            const OLKRect& z = zone->rect;
            bool same = std::fabs(z.left - p.left) <= dx && std::fabs(z.right - p.right) <= dx
                && std::fabs(z.top - p.top) <= dy && std::fabs(z.bottom - p.bottom) <= dy;
            // A zone that merely repeats the picture's outline goes even with ZONE_KEEP; only zone
            // 0 and user zones are spared.
            if (same && zone->number != 0 && !(zone->kind & ZONE_USER)) {
                *link = zone->next;
                std::free(zone);
            } else {
                link = &zone->next;
            }
        }
    }
}

// Removes zones that hold fewer than two lines. Bounds and line counts are gathered once up front,
// since they do not change while zones are removed.
void removeFewLineZones(OLKPage* page)
{
    if (!page)
        return;
    std::vector<OLKRect> bounds;
    std::vector<int> lineCounts;
    for (const DItem* para = page->paraInfos; para; para = para->next) {
        int lines = 0;
        forParaLines(para, [&](const AnalysisLine*) { lines++; });
        bounds.push_back(paraBounds(para));
        lineCounts.push_back(lines);
    }
    PageZone** link = &page->zones;
    while (*link) {
        PageZone* zone = *link;
        // The oldest zone, the page, is never examined.
        if (!zone->next || (zone->kind & (ZONE_KEEP | ZONE_USER))) {
            link = &zone->next;
            continue;
        }
        int lines = 0;
        // A paragraph that overlaps the zone counts with all its lines, and may count for several
        // zones. Two paragraphs of one line each are enough, and counting stops once two lines are
        // reached.
        for (size_t i = 0; i < bounds.size() && lines < 2; i++)
            if (zoneOverlaps(&bounds[i], zone))
                lines += lineCounts[i];
        if (lines < 2) {
            *link = zone->next;
            std::free(zone);
        } else {
            link = &zone->next;
        }
    }
}

// Stores the number of the zone each item belongs to. It has to run after the passes that remove
// zones, or items would keep numbers of zones that are gone.
void numberZoneItems(OLKPage* page)
{
    if (!page)
        return;
    for (DItem* para = page->paraInfos; para; para = para->next) {
        OLKRect r = paraBounds(para);
        para->zone = zoneOf(page, &r).number;
    }
    if (page->galleyInfo && page->galleyInfo->galleys)
        for (int i = 0; i < page->galleyInfo->galleyCount; i++)
            if (GalleyItem* galley = page->galleyInfo->galleys[i])
                galley->zone = zoneOf(page, &galley->rect).number;
    // A table needs its rectangle before its zone can be looked up, so computeTableBounds does
    // both.
    for (TableItem* table = page->tables; table; table = table->nextTable)
        computeTableBounds(table);
    for (PictureInfo* picture = page->pictures; picture; picture = picture->nextPicture)
        picture->zone = zoneOf(page, &picture->pictureRect).number;
}

// ---------------------------------------------------------------------------
// Tables

TableItem* createTable(OLKPage* page, int number)
{
    auto* table = static_cast<TableItem*>(ditemCreate(DITEM_TABLE, page));
    if (!table) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Table creation");
        return nullptr;
    }
    table->tableNumber = number;
    if (page) {
        table->nextTable = page->tables;
        page->tables = table;
    }
    return table;
}

// Appends at the end, so rows stay in the order in which they were made; addSpannedCell relies on
// it to find the rows above. rowCount must change together with the list.
TableRow* addTableRow(TableItem* table)
{
    if (!table)
        return nullptr;
    auto* row = static_cast<TableRow*>(olkcalloc(sizeof(TableRow), "Table row"));
    if (!row) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Table row");
        return nullptr;
    }
    row->table = table;
    TableRow** link = &table->firstRow;
    while (*link)
        link = &(*link)->next;
    *link = row;
    table->rowCount++;
    return row;
}

// Appends the cell. Without a rectangle it stays all zero, which computeTableBounds takes as the
// sign to derive it from the cell's items.
TableCell* addTableCell(
    TableRow* row, int colSpan, int rowSpan, const OLKRect* rect, int spannedByColumn, int spannedByRow)
{
    if (!row)
        return nullptr;
    auto* cell = static_cast<TableCell*>(olkcalloc(sizeof(TableCell), "Table cell"));
    if (!cell) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Table cell");
        return nullptr;
    }
    cell->colSpan = colSpan;
    cell->rowSpan = rowSpan;
    if (rect)
        cell->rect = *rect;
    cell->spannedByColumn = spannedByColumn;
    cell->spannedByRow = spannedByRow;
    cell->row = row;
    TableCell** link = &row->firstCell;
    while (*link)
        link = &(*link)->next;
    *link = cell;
    row->cellCount++;
    return cell;
}

// Appends a real cell, preceded by a placeholder if a cell above still spans into this position.
TableCell* addSpannedCell(TableItem* table, TableRow* row, int colSpan, int rowSpan)
{
    if (!table || !row)
        return nullptr;
    std::vector<TableRow*> above;
    for (TableRow* r = table->firstRow; r && r != row; r = r->next)
        above.push_back(r);
    int newIndex = static_cast<int>(above.size());
    int position = row->cellCount;
    // Goes upwards past row placeholders to the cell that began the span. If row 0's first cell
    // has rowSpan 3, the first cell of row 2 skips row 1's placeholder and finds 3 + 0 - 2 = 1 >
    // 0, so a placeholder comes first and the new cell gets position 1. With rowSpan 2 the result
    // is 0 and nothing is inserted.
    for (int index = newIndex - 1; index >= 0; index--) {
        TableCell* cell = cellAt(above[index], position);
        if (cell && cell->spannedByRow)
            continue;
        if (cell && static_cast<int64_t>(cell->rowSpan) + index - newIndex > 0
            && !addTableCell(row, 1, 1, nullptr, 0, 1))
            return nullptr;
        break;
    }
    return addTableCell(row, colSpan, rowSpan, nullptr, 0, 0);
}

// Finds the table cell of a tagged word and creates table, row and cell as needed. Structure
// elements are compared by address, so later words of the same cell get the same TableCell. Null
// means that the word is in no tagged table or that something failed.
TableCell* tableCellForWord(OLKPage* page, IPVis* text)
{
    if (!page || !page->doc || !text || !(page->doc->features & kFeatureTaggedTables))
        return nullptr;
    if (text->mcTag.type != IPOBJ_DICT || !text->mcTag.v.dict)
        return nullptr;
    IPDict* cellElement = nullptr;
    IPDict* rowElement = nullptr;
    IPDict* tableElement = nullptr;
    // The word's structure element: the one its marked content links to, so
    // that the words of one cell share it (a properties dictionary tagged TD
    // would otherwise stand for a cell of its own).
    IPDict* element = ipTagGetStructDef(text->mcTag.v.dict);
    if (!element)
        element = text->mcTag.v.dict;
    if (!ipTagGetTableCell(element, &cellElement, &rowElement, &tableElement))
        return nullptr;
    TableItem* table = page->tables;
    while (table && table->element != tableElement)
        table = table->nextTable;
    if (!table) {
        OLKRect box {};
        // Read before the table is created, so that a malformed box leaves no half-made table on
        // the page.
        int read = readTableBBox(page, tableElement, &box);
        if (read < 0)
            return nullptr;
        table = createTable(page, 0);
        if (!table)
            return nullptr;
        // From here on the page owns the table; if a later step fails it stays linked and is freed
        // with the others.
        table->element = tableElement;
        // A given rectangle makes computeTableBounds pad the rows and even out the columns;
        // without one the bounds come from the cells.
        if (read)
            table->rect = box;
    }
    TableRow* row = table->firstRow;
    while (row && row->element != rowElement)
        row = row->next;
    if (!row) {
        row = addTableRow(table);
        if (!row)
            return nullptr;
        row->element = rowElement;
    }
    for (TableCell* cell = row->firstCell; cell; cell = cell->next)
        if (cell->element == cellElement)
            return cell;
    int colSpan = clampSpan(resolvedAttribute(cellElement, "Table", "ColSpan"), kMaxColSpan);
    int rowSpan = clampSpan(resolvedAttribute(cellElement, "Table", "RowSpan"), kMaxRowSpan);
    TableCell* cell = addSpannedCell(table, row, colSpan, rowSpan);
    // The real cell alone gets the element; a placeholder put before it keeps null.
    if (cell)
        cell->element = cellElement;
    return cell;
}

// The widest row decides: rows with spans 2 + 1 and 1 + 1 give 3. Placeholders are left out, and
// the sum runs in 64 bits and is capped before it becomes an int.
int tableColumnCount(const TableItem* table)
{
    int most = 0;
    for (const TableRow* row = table ? table->firstRow : nullptr; row; row = row->next) {
        int64_t columns = 0;
        for (const TableCell* cell = row->firstCell; cell; cell = cell->next)
            if (!isPlaceholder(cell))
                columns += std::max(cell->colSpan, 0);
        most = static_cast<int>(std::max<int64_t>(most, std::min<int64_t>(columns, INT_MAX)));
    }
    return most;
}

int tableRowCount(const TableItem* table)
{
    return table ? table->rowCount : 0;
}

int tableCount(const OLKPage* page)
{
    int count = 0;
    for (const TableItem* table = page ? page->tables : nullptr; table; table = table->nextTable)
        count++;
    return count;
}

// Searches rows, cells and items in order and falls back to the table itself, so the result is
// null only for a null table.
DItem* tableFirstGalley(TableItem* table)
{
    for (TableRow* row = table ? table->firstRow : nullptr; row; row = row->next)
        for (TableCell* cell = row->firstCell; cell; cell = cell->next)
            for (DItem* item = cell->firstItem; item; item = item->next)
                if (item->kind == DITEM_GALLEY)
                    return item;
    return table;
}

// Works upwards from items to cells, rows and table. If the table had no rectangle, this call
// gives it one where possible, and a further call then takes the branch that pads rows and resets
// cell edges.
void computeTableBounds(TableItem* table)
{
    if (!table)
        return;
    OLKRect all {};
    bool anyRow = false;
    for (TableRow* row = table->firstRow; row; row = row->next) {
        OLKRect rowRect {};
        bool anyCell = false;
        for (TableCell* cell = row->firstCell; cell; cell = cell->next) {
            if (!cell->firstItem)
                continue;
            // A cell that already has an area keeps it; cells without items were skipped above and
            // add nothing to the row.
            if (!rectHasArea(&cell->rect)) {
                OLKRect items {};
                bool anyItem = false;
                for (DItem* item = cell->firstItem; item; item = item->next)
                    joinInto(&items, &anyItem, &item->rect);
                if (anyItem)
                    cell->rect = items;
            }
            joinInto(&rowRect, &anyCell, &cell->rect);
        }
        if (anyCell)
            row->rect = rowRect;
        joinInto(&all, &anyRow, &row->rect);
    }
    if (!rectHasArea(&table->rect)) {
        if (anyRow)
            table->rect = all;
    } else {
        // Padding comes first so that the placeholders it adds also receive left and right edges.
        padTableRows(table);
        standardiseColWidths(table);
    }
    if (table->page)
        table->zone = zoneOf(table->page, &table->rect).number;
}

// Fills short rows at the end. Placeholders count here, unlike in tableColumnCount: a row whose
// spans add up to 2 in a table of 5 columns gets 3 more, and a full row gets none.
void padTableRows(TableItem* table)
{
    int columns = tableColumnCount(table);
    for (TableRow* row = table ? table->firstRow : nullptr; row; row = row->next) {
        int64_t spans = 0;
        for (const TableCell* cell = row->firstCell; cell; cell = cell->next)
            spans += cell->colSpan;
        for (int64_t i = spans; i < columns; i++)
            if (!addTableCell(row, 1, 1, nullptr, 0, 1))
                return;
    }
}

// Gives each column one width and lays the cells of every row side by side from the table's left
// edge to its right edge. Tops and bottoms stay as they are.
void standardiseColWidths(TableItem* table)
{
    int n = tableColumnCount(table);
    // A table without columns has nothing to share out.
    if (n <= 0)
        return;
    auto* widths = static_cast<int64_t*>(
        olkcallocArray(static_cast<size_t>(n), sizeof(int64_t), "standardiseColWidths"));
    if (!widths)
        return;
    for (TableRow* row = table->firstRow; row; row = row->next) {
        int column = 0;
        for (TableCell* cell = row->firstCell; cell; cell = cell->next) {
            if (isPlaceholder(cell))
                continue;
            int span = std::max(cell->colSpan, 1);
            float w = zoneRectWidth(&cell->rect);
            // Fractions are dropped and a spanning cell is shared evenly: 90.7 over 2 columns
            // counts as 45 each. The widest claim on a column wins.
            int64_t width = std::isfinite(w) ? static_cast<int64_t>(w) / span : 0;
            for (int j = column; j < column + span && j < n; j++)
                widths[j] = std::max(widths[j], width);
            column += span;
        }
    }
    int64_t sum = 0;
    for (int j = 0; j < n; j++)
        sum += widths[j];
    float tableWidth = zoneRectWidth(&table->rect);
    // The difference to the table's width is spread evenly and may be negative, which narrows the
    // columns. Widths 80, 60 and 100 in a table of 302 leave 62, so each column gets 20 and 2
    // remain.
    int64_t leftover = (std::isfinite(tableWidth) ? static_cast<int64_t>(tableWidth) : 0) - sum;
    for (int j = 0; j < n; j++)
        widths[j] += leftover / n;
    for (TableRow* row = table->firstRow; row; row = row->next) {
        float x = table->rect.left;
        int column = 0;
        TableCell* last = nullptr;
        for (TableCell* cell = row->firstCell; cell; cell = cell->next) {
            cell->rect.left = x;
            int span = std::max(cell->colSpan, 1);
            for (int j = column; j < column + span && j < n; j++)
                x += static_cast<float>(widths[j]);
            cell->rect.right = x;
            column += span;
            last = cell;
        }
        // The last cell takes up the remainder of the division, so that each row with cells ends
        // exactly at the table's edge.
        if (last)
            last->rect.right = table->rect.right;
    }
    std::free(widths);
}

// An item already in this cell is not added twice. Appending clears its next pointer, so an item
// still linked in another list must be taken out first or that list is cut short there.
void addItemToCell(TableCell* cell, DItem* item)
{
    if (!cell || !item)
        return;
    DItem** link = &cell->firstItem;
    while (*link && *link != item)
        link = &(*link)->next;
    if (!*link) {
        item->next = nullptr;
        *link = item;
    }
    item->cell = cell;
    item->flags |= DITEM_IN_CELL;
}

// Unlinks the item without freeing it. An item that is not in this cell keeps its link, cell and
// flag.
void removeItemFromCell(TableCell* cell, DItem* item)
{
    if (!cell || !item)
        return;
    for (DItem** link = &cell->firstItem; *link; link = &(*link)->next) {
        if (*link != item)
            continue;
        *link = item->next;
        item->next = nullptr;
        item->cell = nullptr;
        item->flags &= ~DITEM_IN_CELL;
        return;
    }
}

void freeTableRows(TableItem* table)
{
    if (!table)
        return;
    TableRow* row = table->firstRow;
    while (row) {
        TableCell* cell = row->firstCell;
        while (cell) {
            TableCell* nextCell = cell->next;
            std::free(cell);
            cell = nextCell;
        }
        TableRow* nextRow = row->next;
        std::free(row);
        row = nextRow;
    }
    table->firstRow = nullptr;
    // May point at one of the rows just freed, so it is cleared with the list.
    table->currentRow = nullptr;
    table->rowCount = 0;
}

void olkPageFreeTables(OLKPage* page)
{
    if (!page)
        return;
    TableItem* table = page->tables;
    while (table) {
        // Read before ditemFree, which ends the table's life.
        TableItem* next = table->nextTable;
        ditemFree(table);
        table = next;
    }
    page->tables = nullptr;
}
