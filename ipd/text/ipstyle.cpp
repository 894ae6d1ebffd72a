// Named styles of a document and typed access to style dictionaries.
#include "ipstyle.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"

#include <cstring>

namespace {

const IPStyleDocHooks* gDocHooks = nullptr;

} // namespace

void ipStyleSetDocHooks(const IPStyleDocHooks* hooks)
{
    gDocHooks = hooks;
}

const IPStyleDocHooks* ipStyleGetDocHooks()
{
    return gDocHooks;
}

IPArray* ipStyleGetKindArray(IPDoc*, const char*) { return nullptr; }
int ipStyleAddToKind(const char*, IPDict*) { return 0; }
int ipStyleForEach(IPDoc*, const char*, IPStyleEntryProc, void*) { return 0; }
IPDict* ipStyleFind(IPDoc*, const char*, const char*, const IPObj*) { return nullptr; }
IPDict* ipStyleFindGalley(IPDoc*, int) { return nullptr; }
int ipStyleNextId(IPDoc*, const char*) { return -1; }
IPDict* ipStyleFindPara(IPDoc*, IPFont*, float) { return nullptr; }
IPDict* ipStyleFindOrCreatePara(IPDoc*, float, IPFont*) { return nullptr; }
IPDict* ipStyleCreate(IPDoc*, const char*) { return nullptr; }
IPDict* ipStyleFindBullet(IPDoc*, IPDict*) { return nullptr; }
int ipStyleEntriesMatch(IPDict*, IPDict*) { return 0; }
int ipStyleSameName(IPDict*, IPDict*) { return 0; }
int ipStyleIsDerived(IPDict*) { return 0; }
IPDict* ipStyleDerive(IPDict*) { return nullptr; }
IPDict* ipStyleDeriveOther(IPDict*) { return nullptr; }
IPDict* ipStyleCopy(IPDict*) { return nullptr; }
int ipStyleMergeEntry(IPDict*, const IPName*, const IPObj*) { return 0; }
IPDict* ipStyleGetParent(IPDict*) { return nullptr; }
int ipStyleEnsureParent(IPParseContext*, IPDict*) { return 0; }
IPObj* ipStyleLookup(IPDict*, const IPName*, IPDict**) { return nullptr; }
IPObj* ipStyleGet(IPDict*, const char*) { return nullptr; }
const char* ipStyleGetNameValue(IPDict*, const char*) { return nullptr; }
int ipStyleGetInt(IPDict*, const char*) { return 0; }
void* ipStyleGetPtr(IPDict*, const char*) { return nullptr; }
float ipStyleGetReal(IPDict*, const char*) { return 0; }
char* ipStyleGetStr(IPDict*, const char*) { return nullptr; }
const char* ipStyleGetType(IPDict*) { return nullptr; }
IPFont* ipStyleGetFont(IPDict*) { return nullptr; }
IPFont* ipStyleGetFontPtr(IPDict*) { return nullptr; }
int ipStyleSetObj(IPDict*, const char*, const IPObj*) { return 0; }
int ipStyleSetName(IPDict*, const char*, const char*) { return 0; }
int ipStyleSetInt(IPDict*, const char*, int) { return 0; }
int ipStyleSetReal(IPDict*, const char*, float) { return 0; }
int ipStyleSetPtr(IPDict*, const char*, void*) { return 0; }
int ipStyleSetStr(IPDict*, const char*, const char*) { return 0; }
int ipStyleSetQuad(IPDict*, const OLKQuad*) { return 0; }
int ipStyleSetFont(IPDict*, IPFont*) { return 0; }
void ipStyleDropTabOrder(IPDict*) {}

int ipStyleAlignFromName(const char* name)
{
    if (!name || std::strcmp(name, "Start") == 0)
        return 'L';
    if (std::strcmp(name, "Center") == 0)
        return 'C';
    if (std::strcmp(name, "End") == 0)
        return 'R';
    if (std::strcmp(name, "Justify") == 0)
        return 'F';
    return 0;
}

const char* ipStyleAlignToName(int code)
{
    switch (code) {
    case 0: return "Auto";
    case 'C': return "Center";
    case 'F': return "Justify";
    case 'R': return "End";
    default: return "Start";
    }
}

const char* ipStyleAlignToCssName(int code)
{
    switch (code) {
    case 0: return "auto";
    case 'C': return "center";
    case 'F': return "justify";
    case 'R': return "right";
    default: return "left";
    }
}

const char* ipStyleControlToName(int code)
{
    return code == 1 ? "DeletePara" : "None";
}

int ipStyleControlIsDeletePara(const char* name)
{
    return name && std::strcmp(name, "DeletePara") == 0 ? 1 : 0;
}

int ipStyleReadObject(IPParseContext* ctx, IPDict* dict)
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

int ipStyleLoadPara(IPParseContext*, IPDict*) { return 0; }
int ipStyleLoadGalley(IPParseContext*, IPDict*) { return 0; }
int ipStyleLoadField(IPParseContext*, IPDict*) { return 0; }
int ipStyleTransformGalley(IPDoc*, IPDict*, const IPMatrix*) { return 0; }
int ipStyleTransformGalleyById(IPDoc*, int, const IPMatrix*) { return 0; }
