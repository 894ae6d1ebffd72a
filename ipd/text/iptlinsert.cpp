// Character objects of editable lines: marker characters, inserting an
// object into a line and the page, repositioning a line's characters.
#include "iptlinsert.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "iptline.h"

IPFont* ipDocGetMarkerFont(IPDoc* doc)
{
    (void)doc;
    return nullptr;
}

IPVisText* ipTextMakeParaMark(IPPage* page, IPDict* attributes, IPFont* font, float size, float x, float y)
{
    (void)page;
    (void)attributes;
    (void)font;
    (void)size;
    (void)x;
    (void)y;
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "ipTextMakeParaMark");
    return nullptr;
}

int ipTLInsertCharObj(TLine* line, int index, IPVisText* object)
{
    (void)line;
    (void)index;
    (void)object;
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "ipTLInsertCharObj");
}

void ipTLRepositionFrom(TLine* line, int index, OLKPoint* pen)
{
    ipTLRepositionRange(line, index, -1, pen);
}

void ipTLRepositionRange(TLine* line, int from, int to, OLKPoint* pen)
{
    (void)line;
    (void)from;
    (void)to;
    (void)pen;
}
