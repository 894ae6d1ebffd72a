// The flight check: before output every page of a document (every PDF member
// of a portfolio) is visited, its text made editable by the caller, and each
// text box whose text does not fit (category 2) or whose autofit changed the
// text size by more than ten per cent (category 3) is listed with its
// document, page, object kind and quad, so that a list can show the problems
// and lead the user to each.
//
// Runs on the calling thread and reports through the thread's progress
// reporter; a cancel ends the check with what was found so far.
#pragma once
#include "global/geometry/quad.h"

#include <cstdint>
#include <string>
#include <vector>

struct IPDoc;
struct IPPage;
struct IPVis;

enum : int32_t {
    IP_FLIGHT_OVERSET = 2, // the box's text does not fit
    IP_FLIGHT_AUTOFIT = 3, // autofit changed the text size; value: the change in per cent
};
#define IP_FLIGHT_CATEGORIES 4

// One problem found.
struct IPFlightCheckItem {
    IPDoc* doc; // the document of the page (a portfolio member when a portfolio was checked)
    OLKQuad quad; // the object's quad, page space
    int32_t kind; // the object's kind byte (16 for a text box's group)
    int32_t pageNum; // 0-based
    int32_t category; // IP_FLIGHT_*
    int32_t value; // for IP_FLIGHT_AUTOFIT the size change in per cent; else 0
};

// What the caller does around each page, called with its user data, the
// page's document (a portfolio member when a portfolio is checked) and the
// page index: prepare makes the page's text lines (so that its text is held
// by text boxes; 0 or the error, which ends the check), release drops every
// use the caller made of the page, free frees it. Release and free are called
// only for pages the check loaded. Any entry may be NULL.
struct IPFlightCheckPageCallbacks {
    void* userData;
    int (*preparePage)(void* userData, IPDoc* doc, int pageIndex);
    void (*releasePage)(void* userData, IPDoc* doc, int pageIndex);
    void (*freePage)(void* userData, IPDoc* doc, int pageIndex);
};

struct IPFlightCheck {
    int32_t mode; // 1 once run
    std::vector<IPFlightCheckItem> items;
    const IPFlightCheckPageCallbacks* pageCallbacks;
    int32_t categoryCounts[IP_FLIGHT_CATEGORIES];
};

// Checks the document: the portfolio it belongs to, or it is, member by
// member (each PDF member opened when it is not open yet; the first failure
// stops the run); otherwise its pages. Pages not loaded are loaded for the
// check when loadPages is set, else skipped. callbacks may be NULL.
// A new record holding the items, or NULL when nothing was found and nothing
// failed. When the run failed the record is returned too (with the items
// found before the failure) and the thread's error tells the failure: 3
// "Collection document without collections" for a portfolio without
// members, a member's opening error, or a callback's. The caller frees it.
IPFlightCheck* ipFlightCheckRun(IPDoc* doc, int loadPages, const IPFlightCheckPageCallbacks* callbacks);

// An empty record (NULL with error 4 when out of memory); freeing accepts NULL.
IPFlightCheck* ipFlightCheckCreate();
void ipFlightCheckFree(IPFlightCheck* check);

// The item of an index, or NULL (NULL record, index out of range).
const IPFlightCheckItem* ipFlightCheckGetItem(const IPFlightCheck* check, int index);
int ipFlightCheckGetItemCount(const IPFlightCheck* check);
// Items of a category (0 to 3); -1 for a NULL record or a category out of range.
int ipFlightCheckGetCategoryCount(const IPFlightCheck* check, int category);
// The item's message through the message table: "Overset text", "Auto-fit
// size change (<value>%)", or empty for another category or a NULL item.
std::string ipFlightCheckItemGetText(const IPFlightCheckItem* item);
// The object of the page the item names: the first, depth first and into
// groups, with the item's kind and a quad within 0.0005 of the item's in
// every point. NULL when none.
IPVis* ipFlightCheckFindObject(IPPage* page, const IPFlightCheckItem* item);
