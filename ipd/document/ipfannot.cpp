// Annotation items: a page's markup annotations as records with drawings.
#include "ipfannot.h"
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipannot.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ippage.h"

#include <cstdlib>
#include <cstring>

namespace {

struct FannotKindName {
    int kind;
    const char* name;
};

const FannotKindName kFannotKinds[] = {
    {IP_ANNOT_KIND_TEXT, "Text"},
    {IP_ANNOT_KIND_LINK, "Link"},
    {IP_ANNOT_KIND_FREETEXT, "FreeText"},
    {IP_ANNOT_KIND_SQUARE, "Square"},
    {IP_ANNOT_KIND_INK, "Ink"},
    {IP_ANNOT_KIND_CIRCLE, "Circle"},
    {IP_ANNOT_KIND_LINE, "Line"},
    {IP_ANNOT_KIND_POLYGON, "Polygon"},
    {IP_ANNOT_KIND_POPUP, "Popup"},
    {IP_ANNOT_KIND_WIDGET, "Widget"},
    {IP_ANNOT_KIND_HIGHLIGHT, "Highlight"},
    {IP_ANNOT_KIND_STAMP, "Stamp"},
    {IP_ANNOT_KIND_STRIKEOUT, "StrikeOut"},
    {IP_ANNOT_KIND_UNDERLINE, "Underline"},
    {IP_ANNOT_KIND_CARET, "Caret"},
    {IP_ANNOT_KIND_SQUIGGLY, "Squiggly"},
};

int fannotNotYet(const char* what)
{
    return OLK_SET_ERROR_RAW(OLK_E_NOT_AVAILABLE, "%s: not available yet", what);
}

} // namespace

int ipAnnotKindFromName(const char* subtype)
{
    if (!subtype)
        return IP_ANNOT_KIND_OTHER;
    for (const FannotKindName& k : kFannotKinds)
        if (std::strcmp(k.name, subtype) == 0)
            return k.kind;
    return IP_ANNOT_KIND_OTHER;
}

int ipAnnotGetKind(IPDict* annot)
{
    IPName* subtype = annot ? ipAnnotGetSubtype(annot) : nullptr;
    return subtype ? ipAnnotKindFromName(subtype->text) : IP_ANNOT_KIND_OTHER;
}

const char* ipAnnotKindName(int kind)
{
    for (const FannotKindName& k : kFannotKinds)
        if (k.kind == kind)
            return k.name;
    return "Text";
}

int ipAnnotIconBoxSize(int iconCode, float* width, float* height)
{
    static const float sizes[8][2] = {{0, 0}, {18, 20}, {19, 20}, {21, 23}, {12, 13}, {25, 13}, {21, 24}, {21, 24}};
    if (iconCode < 1 || iconCode > 7)
        return 0;
    *width = sizes[iconCode][0];
    *height = sizes[iconCode][1];
    return 1;
}

IPAnnotItem* ipPageGetAnnotItems(IPPage* page)
{
    return page ? static_cast<IPAnnotItem*>(page->annotItems) : nullptr;
}

int ipPageReadAnnotItems(IPPage*) { return fannotNotYet("ipPageReadAnnotItems"); }
int parseTextAnnot(IPPage*, IPDict*, IPAnnotItem**, int) { return fannotNotYet("parseTextAnnot"); }

IPAnnotItem* ipPageFindAnnotItem(IPPage* page, IPDict* annot)
{
    for (IPAnnotItem* item = ipPageGetAnnotItems(page); item; item = item->next)
        if (item->dict == annot)
            return item;
    return nullptr;
}

void ipAnnotItemGetInfo(IPAnnotItem* item, OLKRect* rect, const char16_t** author,
    const char16_t** subject, const char16_t** contents, const char** date, int* open,
    OLKRect* popupRect)
{
    if (rect)
        *rect = item->rect;
    if (popupRect)
        *popupRect = item->popupRect;
    if (author)
        *author = item->author;
    if (subject)
        *subject = item->subject;
    if (contents)
        *contents = item->contents;
    if (date)
        *date = item->modDate.c_str();
    if (open)
        *open = item->open;
}

IPDict* ipAnnotItemGetDict(IPAnnotItem* item) { return item ? item->dict : nullptr; }
IPAnnotItem* ipAnnotItemGetNext(IPAnnotItem* item) { return item ? item->next : nullptr; }
int ipAnnotItemHasPopup(IPAnnotItem* item) { return item && item->popup ? 1 : 0; }
const char* ipAnnotItemGetIconNamePtr(IPAnnotItem* item) { return item ? item->iconName.c_str() : ""; }
IPAnnotDrawing* ipAnnotItemGetDisplayList(IPAnnotItem* item) { return item ? &item->display : nullptr; }
IPAnnotDrawing* ipAnnotItemGetDownDisplayList(IPAnnotItem* item) { return item ? &item->down : nullptr; }
float* ipAnnotItemGetColourPtr(IPAnnotItem* item) { return item ? item->colour : nullptr; }
void ipAnnotItemSetDisplayList(IPAnnotItem* item, IPVis* list)
{
    if (item)
        item->display.list = list;
}
void ipAnnotItemRefreshBounds(IPAnnotItem*) {}

IPAnnotItem* ipAnnotItemCreate(IPDoc*, int, OLKRect*, const char*, char16_t* author, char16_t* contents,
    char16_t* subject, const OLKRect*, const float*, int)
{
    std::free(author);
    std::free(contents);
    std::free(subject);
    fannotNotYet("ipAnnotItemCreate");
    return nullptr;
}
int ipAnnotItemWriteNew(IPDoc*, IPAnnotItem*, int) { return fannotNotYet("ipAnnotItemWriteNew"); }

void ipPageAddAnnotItem(IPPage* page, IPAnnotItem* item)
{
    if (!page || !item)
        return;
    item->next = static_cast<IPAnnotItem*>(page->annotItems);
    page->annotItems = item;
}

void ipPageRemoveAnnotItem(IPPage* page, IPAnnotItem* item, int freeItem)
{
    if (!page || !item)
        return;
    IPAnnotItem** link = reinterpret_cast<IPAnnotItem**>(&page->annotItems);
    for (; *link; link = &(*link)->next)
        if (*link == item) {
            *link = item->next;
            item->next = nullptr;
            break;
        }
    if (freeItem)
        ipAnnotItemFree(item);
}

int ipPageInsertAnnotItem(IPPage*, IPAnnotItem*) { return fannotNotYet("ipPageInsertAnnotItem"); }
int ipAnnotItemUpdate(IPPage*, IPAnnotItem*, const OLKRect*, const OLKRect*, int, const char16_t*,
    const char16_t*, const char16_t*, const char*)
{
    return fannotNotYet("ipAnnotItemUpdate");
}
int ipAnnotMovePoints(IPDict*, float, float) { return fannotNotYet("ipAnnotMovePoints"); }
int ipAnnotItemSetContents(IPPage*, IPAnnotItem*, const char16_t*) { return fannotNotYet("ipAnnotItemSetContents"); }
int ipAnnotItemDeletePopup(IPDoc*, IPAnnotItem*) { return fannotNotYet("ipAnnotItemDeletePopup"); }
int ipAnnotItemSetDrawing(IPAnnotItem*, IPPage*, IPVis*, float) { return fannotNotYet("ipAnnotItemSetDrawing"); }
int ipAnnotWriteQuadPoints(IPPage*, IPDict*, const IPVis*) { return fannotNotYet("ipAnnotWriteQuadPoints"); }
int ipAnnotWriteLine(IPPage*, IPDict*, const IPVis*) { return fannotNotYet("ipAnnotWriteLine"); }
int ipAnnotWriteVertices(IPPage*, IPDict*, const IPVis*, int) { return fannotNotYet("ipAnnotWriteVertices"); }
void ipAnnotItemGetFillColour(IPAnnotItem*, float*, int* found)
{
    if (found)
        *found = 0;
}
void ipAnnotItemGetStrokeColour(IPAnnotItem*, float*, int* found, float*)
{
    if (found)
        *found = 0;
}
int ipAnnotItemSetFill(IPAnnotItem*, int, const float*) { return fannotNotYet("ipAnnotItemSetFill"); }
int ipAnnotItemSetFillColour(IPAnnotItem*, const float*) { return fannotNotYet("ipAnnotItemSetFillColour"); }
int ipAnnotItemSetStrokeColour(IPPage*, IPAnnotItem*, const float*) { return fannotNotYet("ipAnnotItemSetStrokeColour"); }
int ipAnnotItemSetLineWidth(IPPage*, IPAnnotItem*, float) { return fannotNotYet("ipAnnotItemSetLineWidth"); }
int ipAnnotItemReplaceColour(IPPage*, IPAnnotItem*, float, float, float) { return fannotNotYet("ipAnnotItemReplaceColour"); }
int ipAnnotItemChangeIcon(IPPage*, IPAnnotItem*, const char*, OLKRect*) { return fannotNotYet("ipAnnotItemChangeIcon"); }
int ipAnnotItemPlaceStamp(IPDoc*, IPPage*, IPAnnotItem*, OLKRect*, int) { return fannotNotYet("ipAnnotItemPlaceStamp"); }
int ipAnnotItemHitTest(IPAnnotItem*, const OLKPoint*) { return 0; }
int ipAnnotItemWriteAppearance(IPPage*, IPAnnotItem*, IPAnnotDrawing*, int) { return fannotNotYet("ipAnnotItemWriteAppearance"); }
int ipPageUpdateAppearances(IPPage*) { return 0; }
int ipFreeTextAnnotSetColour(IPPage*, IPAnnotItem*, const float*) { return fannotNotYet("ipFreeTextAnnotSetColour"); }
int ipFreeTextAnnotUpdateStrokeColour(IPDict*, const float*) { return fannotNotYet("ipFreeTextAnnotUpdateStrokeColour"); }
int ipFreeTextAnnotWriteDS(IPPage*, IPAnnotItem*, const float*) { return fannotNotYet("ipFreeTextAnnotWriteDS"); }
int ipLinkSetFlags(IPDict*, int) { return fannotNotYet("ipLinkSetFlags"); }
int ipLinkGetFlags(IPDict*, int*) { return fannotNotYet("ipLinkGetFlags"); }
int ipLinkSetEnd(IPDict*, const OLKRange*) { return fannotNotYet("ipLinkSetEnd"); }
int ipDictPutBorderWidth(IPDoc*, IPDict*, float, int) { return fannotNotYet("ipDictPutBorderWidth"); }
int ipDocFindAnnotPage(IPDoc*, IPDict*) { return -1; }

void ipAnnotItemFree(IPAnnotItem* item)
{
    if (!item)
        return;
    std::free(item->author);
    std::free(item->contents);
    std::free(item->subject);
    if (item->down.arena && item->down.arena != item->display.arena)
        olkChainFree(item->down.arena);
    if (item->display.arena)
        olkChainFree(item->display.arena);
    delete item;
}

void ipAnnotItemFreeList(IPAnnotItem* list)
{
    while (list) {
        IPAnnotItem* next = list->next;
        ipAnnotItemFree(list);
        list = next;
    }
}

void ipPageFreeAnnotItems(IPPage* page)
{
    if (!page)
        return;
    ipAnnotItemFreeList(static_cast<IPAnnotItem*>(page->annotItems));
    page->annotItems = nullptr;
}
