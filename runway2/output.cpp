// Not built yet: every entry refuses with 26.
#include "runway2/output.h"
#include "global/core/diag.h"

IChar* olkOutputText(OLKDoc* /*doc*/, OutputMap* /*map*/, const IChar* /*text*/, int* /*length*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkOutputText is not built yet");
    return nullptr;
}

int olkOutputString(OLKDoc* /*doc*/, OLKStyle* /*style*/, const IChar* /*text*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkOutputString is not built yet");
}

int olkOutputCString(OLKDoc* /*doc*/, OLKStyle* /*style*/, const char* /*text*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkOutputCString is not built yet");
}

int olkOutputRaw(OLKDoc* /*doc*/, OutputMap* /*map*/, const IChar* /*text*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkOutputRaw is not built yet");
}

int olkEmit(const IChar* /*text*/, OutputMap* /*map*/, OLKDoc* /*doc*/, int /*mapped*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkEmit is not built yet");
}

int olkOutputSection(OLKDoc* /*doc*/, OLKStyle* /*style*/, int /*kind*/, int /*start*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkOutputSection is not built yet");
}

int olkOutputEntityMarkup(OLKDoc* /*doc*/, OLKStyle* /*style*/, int /*entity*/, int /*start*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkOutputEntityMarkup is not built yet");
}

int outputViaWordMap(OLKDoc* /*doc*/, OLKStyle* /*style*/, const IChar* /*text*/, int /*rawMapWords*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "outputViaWordMap is not built yet");
}

IChar* convertPieceThroughInputMap(OLKPage* /*page*/, OLKStyle* /*style*/, const WordRecord* /*word*/, struct IPVis* /*run*/, const IChar* /*text*/, int /*lastPiece*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "convertPieceThroughInputMap is not built yet");
    return nullptr;
}
#include "runway2/olkpage.h"
#include "runway2/olkdoc.h"
IChar* olkPageOutputString(OLKPage*, OLKStyle*, const IChar*, int* length)
{
    if (length)
        *length = 0;
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkPageOutputString is not built yet");
    return nullptr;
}
IChar* olkPageOutputStringC(OLKPage* page, OLKStyle* style, const char*, int* length)
{
    return olkPageOutputString(page, style, nullptr, length);
}
int olkDocOutputString(OLKDoc*, OLKStyle*, const char*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkDocOutputString is not built yet");
}
