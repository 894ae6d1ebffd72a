// Placeholder bodies: the real work replaces them.
#include "runway2/zones.h"

int addZone(OLKPage*, const OLKRect*, int, int) { return 0; }
int addSyntheticZone(OLKPage*, const OLKRect*, int) { return 0; }
int addDeadZone(OLKPage*, const OLKRect*) { return 0; }
int inDeadZone(const OLKPage*, const OLKQuad*) { return 0; }
PageZone* findZone(OLKPage*, int) { return nullptr; }
PageZone zoneOf(const OLKPage*, const OLKRect*) { return {}; }
int zoneOverlaps(const OLKRect*, const PageZone*) { return 0; }
void removeZone(OLKPage*, int) {}
void freeZones(OLKPage*) {}
void freeSyntheticZones(OLKPage*) {}
void freeDeadZones(OLKPage*) {}
int zonesFromSyntheticZones(OLKPage*) { return 0; }
void removeCuttingZones(OLKPage*) {}
void removeBoxedZones(OLKPage*) {}
void removePictureZones(OLKPage*) {}
void removeFewLineZones(OLKPage*) {}
void numberZoneItems(OLKPage*) {}
TableItem* createTable(OLKPage*, int) { return nullptr; }
TableRow* addTableRow(TableItem*) { return nullptr; }
TableCell* addTableCell(TableRow*, int, int, const OLKRect*, int, int) { return nullptr; }
TableCell* addSpannedCell(TableItem*, TableRow*, int, int) { return nullptr; }
TableCell* tableCellForWord(OLKPage*, IPVis*) { return nullptr; }
int tableColumnCount(const TableItem*) { return 0; }
int tableRowCount(const TableItem*) { return 0; }
int tableCount(const OLKPage*) { return 0; }
DItem* tableFirstGalley(TableItem*) { return nullptr; }
void computeTableBounds(TableItem*) {}
void padTableRows(TableItem*) {}
void standardiseColWidths(TableItem*) {}
void addItemToCell(TableCell*, DItem*) {}
void removeItemFromCell(TableCell*, DItem*) {}
void olkPageFreeTables(OLKPage*) {}
