// Zones divide a page into areas that analysis keeps apart (zone 0 is the
// whole page; zone boxes, article beads, boxes drawn on the page and table
// areas add more); dead zones mark areas rendered as pictures. Tables hold
// rows of cells that contain display items.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct DItem;
struct TableItem;
struct IPVis;
struct IPDict;

// Zone kind bits.
enum : uint16_t {
    ZONE_KEEP = 0x01, // not removed for few lines; removes itself when it cuts a word
    ZONE_BOX = 0x02, // removes ordinary zones overlapping it
    ZONE_PREFERRED = 0x08, // wins the zone lookup
    ZONE_BEAD = 0x10, // with ZONE_KEEP: an article bead
    ZONE_USER = 0x20, // an "Orlec Zone Box": never removed
};
enum {
    ZONE_KIND_PAGE = 0,
    ZONE_KIND_DRAWN_BOX = 1,
    ZONE_KIND_SYNTHETIC_BLOCK = 2, // words re-sorted as a block
    ZONE_KIND_BEAD = 0x11,
    ZONE_KIND_ZONE_BOX = 0x28,
};

struct PageZone {
    int16_t number;
    uint16_t kind;
    int32_t reserved;
    OLKRect rect;
    int32_t mark;
    PageZone* next;
};

struct TableCell;

struct TableRow {
    IPDict* element;
    OLKRect rect;
    TableCell* firstCell;
    int32_t cellCount;
    TableCell* currentCell; // while written
    int32_t currentCellNumber; // 1-based, while written
    TableItem* table;
    TableRow* next;
};

struct TableCell {
    IPDict* element;
    int32_t rowSpan;
    int32_t colSpan;
    int32_t spannedByColumn; // stands only for a column span
    int32_t spannedByRow; // stands only for a row span or fills a short row
    OLKRect rect;
    DItem* firstItem; // linked through next
    TableRow* row;
    TableCell* next;
};

// Zones.
int addZone(OLKPage* page, const OLKRect* rect, int number, int kind);
int addSyntheticZone(OLKPage* page, const OLKRect* rect, int kind);
int addDeadZone(OLKPage* page, const OLKRect* rect);
int inDeadZone(const OLKPage* page, const OLKQuad* quad);
PageZone* findZone(OLKPage* page, int number);
// A copy of the zone the rectangle belongs to (zone 0's when none; all zero
// without zones).
PageZone zoneOf(const OLKPage* page, const OLKRect* rect);
// Overlap of a rectangle with a zone's at the zone's percentage.
int zoneOverlaps(const OLKRect* rect, const PageZone* zone);
void removeZone(OLKPage* page, int number);
void freeZones(OLKPage* page); // also resets zoneCounter
void freeSyntheticZones(OLKPage* page);
void freeDeadZones(OLKPage* page);

// Zone passes of page analysis, in this order.
int zonesFromSyntheticZones(OLKPage* page);
void removeCuttingZones(OLKPage* page);
void removeBoxedZones(OLKPage* page);
void removePictureZones(OLKPage* page);
void removeFewLineZones(OLKPage* page);
void numberZoneItems(OLKPage* page);

// Tables.
TableItem* createTable(OLKPage* page, int number);
TableRow* addTableRow(TableItem* table);
TableCell* addTableCell(
    TableRow* row, int colSpan, int rowSpan, const OLKRect* rect, int spannedByColumn, int spannedByRow);
TableCell* addSpannedCell(TableItem* table, TableRow* row, int colSpan, int rowSpan);
TableCell* tableCellForWord(OLKPage* page, IPVis* text);
int tableColumnCount(const TableItem* table);
int tableRowCount(const TableItem* table);
int tableCount(const OLKPage* page);
DItem* tableFirstGalley(TableItem* table);
void computeTableBounds(TableItem* table);
void padTableRows(TableItem* table);
void standardiseColWidths(TableItem* table);
void addItemToCell(TableCell* cell, DItem* item);
void removeItemFromCell(TableCell* cell, DItem* item);
// Frees a table's rows and cells (not the items in them); the table keeps no rows.
void freeTableRows(TableItem* table);
// Frees every table of the page with its rows and cells; empties tables.
void olkPageFreeTables(OLKPage* page);
