// The program objects that page content carries for its text (DP /OrlecObject):
// the marks that the text objects made after them take over.
#include "ipdocstyles.h"

#include "ipfdict.h"
#include "ipnametree.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"

#include <cstring>

int ipStyleRead(IPParseContext* ctx, IPDict* dict)
{
    if (!ctx || !dict)
        return 0;
    IPObj* type = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
    if (!type || !type->v.name)
        return 0;
    const char* kind = type->v.name->text;
    if (std::strcmp(kind, "Galley") == 0) {
        if (IPObj* id = ipDictGetQuietStr(dict, "ID", IPOBJ_INT))
            ctx->galleyNumber = id->v.i;
    } else if (std::strcmp(kind, "TextAttribs") == 0) {
        ctx->textAttributes = dict;
    } else if (std::strcmp(kind, "Para") == 0) {
        if (ipDictGetQuietStr(dict, "Parent", -1))
            ctx->paragraph = dict;
    }
    if (ctx->page)
        ctx->page->stylesMark = 1;
    return 0;
}
