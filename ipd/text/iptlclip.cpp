// Copying, deleting and inserting text in editable text lines: the forms the
// editing commands need so far (typing completes paste and insertion).
#include "iptlclip.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"

TLCopy* ipTLCopy(TLSelection* selection)
{
    (void)selection;
    OLK_SET_ERROR_RAW(OLK_E_NOT_AVAILABLE, "Copying text is not available yet");
    return nullptr;
}

void ipTLCopySetMove(TLCopy* copy)
{
    if (copy)
        copy->cloneOnPaste = 0;
}

int ipTLSelectDelete(TLSelection* selection)
{
    (void)selection;
    return OLK_SET_ERROR_RAW(OLK_E_NOT_AVAILABLE, "Deleting text is not available yet");
}

int ipTLPasteChars(TLine* line, int index, const TLCopy* copied)
{
    (void)line;
    (void)index;
    (void)copied;
    return OLK_SET_ERROR_RAW(OLK_E_NOT_AVAILABLE, "Pasting text is not available yet");
}

int ipTLInsertStr(TLine* line, int index, const IChar* text, IPFont* font, float size, const IPColour* fill,
    const IPColour* stroke)
{
    (void)line;
    (void)index;
    (void)text;
    (void)font;
    (void)size;
    (void)fill;
    (void)stroke;
    OLK_SET_ERROR_RAW(OLK_E_NOT_AVAILABLE, "Inserting text is not available yet");
    return -1;
}
