// A page's annotation items, and the annotation and action dictionaries.
#include "ipannot.h"
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

void ipPageClearAnnots(IPPage* page)
{
    (void)page;
}

namespace {

const char kAnnotDefaultStampKey[] = "OrlecStamp";
thread_local char annotStampKeyName[100] = "OrlecStamp";

IPDict* annotDictValue(IPDoc* doc, IPObj* value)
{
    IPObj* v = ipDocResolveValueQuiet(doc, value);
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// The page's Annots array (resolved), or NULL.
IPArray* annotAnnotsOf(IPPage* page)
{
    if (!page || !page->dict || !page->doc || page->dict->owner != page->doc)
        return nullptr;
    IPObj* v = ipDocResolveValueQuiet(page->doc, ipDictGetQuietStr(page->dict, "Annots", -1));
    return v && v->type == IPOBJ_ARRAY ? v->v.array : nullptr;
}

// The annotation's action dictionary A, or NULL.
IPDict* annotActionOf(IPDict* annot)
{
    return annot ? annotDictValue(annot->owner, ipDictGetQuietStr(annot, "A", -1)) : nullptr;
}

bool annotIsName(IPObj* value, const char* text)
{
    return value && value->type == IPOBJ_NAME && value->v.name && std::strcmp(value->v.name->text, text) == 0;
}

bool annotIsLink(IPDict* annot)
{
    return annotIsName(ipDictGetQuietStr(annot, "Subtype", IPOBJ_NAME), "Link");
}

int annotPutValue(IPDict* dict, const char* key, const IPObj* value)
{
    IPName* name = ipNameIntern(key);
    if (!name)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = ipDictPut(dict, name, value))
        return rc;
    ipDocSetModified(dict->owner);
    return 0;
}

int annotPutInt(IPDict* dict, const char* key, int value)
{
    IPObj v;
    return annotPutValue(dict, key, ipObjSetInt(value, &v));
}

// A text string: one byte per character when it is ASCII, else UTF-16.
int annotPutText(IPDict* dict, const char* key, const char* utf8)
{
    if (!dict->owner)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Type check");
    IChar* text = utf8toistrAlloc(utf8);
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPString* s = ipStringCreatePDFText(dict->owner->arena, text, static_cast<int>(istrlen(text)));
    std::free(text);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return annotPutValue(dict, key, ipObjSetString(s, &v));
}

int annotRemoveKey(IPDict* dict, const char* key)
{
    if (!ipDictFindEntryStr(dict, key))
        return 0;
    ipDictDelete(dict, ipNameIntern(key));
    ipDocSetModified(dict->owner);
    return 0;
}

// A string entry as a new UTF-8 string, or NULL.
char* annotTextOf(IPDict* dict, const char* key)
{
    IPObj* v = dict ? ipDictGetQuietStr(dict, key, IPOBJ_STRING) : nullptr;
    if (!v || !v->v.string)
        return nullptr;
    IChar* text = ipStringDecodeText(v->v.string);
    if (!text)
        return nullptr;
    char* out = istrtoUTF8Alloc(text);
    std::free(text);
    return out;
}

IPArray* annotRectArray(IPDict* annot, const char** key)
{
    for (const char* k : {"R", "Rect"}) {
        IPObj* v = ipDocResolveValueQuiet(annot->owner, ipDictGetQuietStr(annot, k, -1));
        if (v && v->type == IPOBJ_ARRAY && v->v.array) {
            *key = k;
            return v->v.array;
        }
    }
    *key = "Rect";
    return nullptr;
}

bool annotNumberAt(IPDoc* doc, IPArray* array, int index, float* out)
{
    IPObj* v = ipDocResolveValueQuiet(doc, &array->items[index]);
    if (!v)
        return false;
    if (v->type == IPOBJ_INT)
        *out = static_cast<float>(v->v.i);
    else if (v->type == IPOBJ_REAL)
        *out = v->v.r;
    else
        return false;
    return true;
}

// A new indirect dictionary in the document's own arena (never a page's).
IPDict* annotNewIndirect(IPDoc* doc)
{
    IPDict* dict = ipDictCreateInArena(doc, doc->arena);
    return dict ? ipDictMakeIndirect(doc, dict) : nullptr;
}

IPArray* annotNewRectArray(IPDoc* doc, float a, float b, float c, float d)
{
    IPArray* array = ipArrayCreateInArena(doc, 0, doc->arena);
    if (!array)
        return nullptr;
    IPObj v;
    for (float x : {a, b, c, d})
        if (ipArrayAppend(array, ipObjSetReal(x, &v)))
            return nullptr;
    return array;
}

// The page's dictionary reference, or 0 with 19. Read from the document's page
// list itself: the page need not be loaded.
uint32_t annotPageRef(IPDoc* doc, int pageIndex)
{
    uint32_t ref = doc && doc->pageRefs && pageIndex >= 0 && pageIndex < doc->pageCount ? doc->pageRefs[pageIndex] : 0;
    if (!ref)
        OLK_SET_ERROR(OLK_E_RANGE, "Invalid page number - %d", pageIndex);
    return ref;
}

// D = [page /<fit> numbers...] in the existing action.
int annotSetDest(
    IPDoc* doc, IPDict* annot, int pageIndex, const char* fit, std::initializer_list<float> numbers)
{
    if (!annot || !annot->owner)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipAnnotAddAction: Not an annot");
    IPDict* action = annotActionOf(annot);
    if (!action)
        return olkGetError();
    uint32_t ref = annotPageRef(doc ? doc : annot->owner, pageIndex);
    if (!ref)
        return olkGetError();
    IPArray* dest = ipArrayCreateInArena(annot->owner, 0, annot->owner->arena);
    if (!dest)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    if (ipArrayAppend(dest, ipObjSetRef(ref, &v)) || ipArrayAppend(dest, ipObjSetName(fit, &v)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (float x : numbers)
        if (ipArrayAppend(dest, ipObjSetReal(x, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return annotPutValue(action, "D", ipObjSetArray(dest, &v));
}

// The action of a Link annotation for the program's integers; NULL with 35
// for any other annotation, 12 without an action.
IPDict* annotLinkAction(IPDict* annot)
{
    if (!annot || !annotIsLink(annot)) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid annotation type, not a link");
        return nullptr;
    }
    IPDict* action = annotActionOf(annot);
    if (!action)
        OLK_SET_ERROR(OLK_E_SYNTAX, "Not a valid annot (no dest or action)");
    return action;
}

int annotGetActionInt(IPDict* annot, const char* key, int missing, int* out)
{
    *out = missing;
    if (!annot || !annotIsLink(annot))
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid annotation type, not a link");
    IPDict* action = annotActionOf(annot);
    IPObj* v = action ? ipDocResolveValueQuiet(annot->owner, ipDictGetQuietStr(action, key, -1)) : nullptr;
    if (v && v->type == IPOBJ_INT)
        *out = v->v.i;
    else if (v && v->type == IPOBJ_REAL)
        *out = static_cast<int>(v->v.r);
    return 0;
}

int annotSetActionInt(IPDict* annot, const char* key, int value)
{
    IPDict* action = annotLinkAction(annot);
    return action ? annotPutInt(action, key, value) : olkGetError();
}

} // namespace

int ipPageGetAnnotCount(IPPage* page)
{
    IPArray* annots = annotAnnotsOf(page);
    return annots ? ipArrayGetCount(annots) : 0;
}

IPDict* ipPageGetAnnot(IPPage* page, int index)
{
    IPArray* annots = annotAnnotsOf(page);
    if (!annots || index < 0 || index >= ipArrayGetCount(annots)) {
        OLK_SET_ERROR(OLK_E_RANGE, "Array index out of bounds");
        return nullptr;
    }
    return annotDictValue(page->doc, &annots->items[index]);
}

int ipPageAddAnnot(IPPage* page, IPDict* annot)
{
    if (!page || !page->dict || !page->doc || !annot)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
    IPDoc* doc = page->doc;
    if (!annot->ownRef && !ipDictMakeIndirect(doc, annot))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPArray* annots = annotAnnotsOf(page);
    IPObj v;
    if (!annots) {
        annots = ipArrayCreateInArena(doc, 0, doc->arena);
        if (!annots || annotPutValue(page->dict, "Annots", ipObjSetArray(annots, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (ipArrayAppend(annots, ipObjSetRef(annot->ownRef, &v)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    ipDocSetModified(doc);
    return 0;
}

IPDict* ipDocCreateLinkAnnot(IPDoc* doc, const OLKRect* rect)
{
    if (!doc || !rect) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
        return nullptr;
    }
    IPDict* annot = annotNewIndirect(doc);
    if (!annot)
        return nullptr;
    IPArray* colour = ipArrayCreateInArena(doc, 0, doc->arena);
    IPArray* box = annotNewRectArray(doc, rect->left, rect->bottom, rect->right, rect->top);
    if (!colour || !box)
        return nullptr;
    IPObj v;
    for (int i = 0; i < 3; i++)
        if (ipArrayAppend(colour, ipObjSetInt(0, &v)))
            return nullptr;
    if (annotPutValue(annot, "Type", ipObjSetName("Annot", &v))
        || annotPutValue(annot, "C", ipObjSetArray(colour, &v))
        || annotPutValue(annot, "H", ipObjSetName("I", &v))
        || annotPutValue(annot, "Rect", ipObjSetArray(box, &v)) || ipAnnotSetBorderWidth(annot, 1)
        || annotPutValue(annot, "Subtype", ipObjSetName("Link", &v)))
        return nullptr;
    return annot;
}

int ipAnnotSetBorderWidth(IPDict* annot, int width)
{
    if (!annot || !annot->owner)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipAnnotSetBorderWidth: Not an annot");
    IPDoc* doc = annot->owner;
    IPObj* v = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(annot, "Border", -1));
    IPArray* border = v && v->type == IPOBJ_ARRAY ? v->v.array : nullptr;
    IPObj item;
    if (!border) {
        border = ipArrayCreateInArena(doc, 0, doc->arena);
        if (!border || ipArrayAppend(border, ipObjSetInt(0, &item))
            || ipArrayAppend(border, ipObjSetInt(0, &item)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    while (ipArrayGetCount(border) < 2)
        if (ipArrayAppend(border, ipObjSetInt(0, &item)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The width is the third item; a dash array behind it goes.
    while (ipArrayGetCount(border) > 3)
        ipArrayDelete(border, ipArrayGetCount(border) - 1);
    int rc = ipArrayGetCount(border) == 3 ? ipArrayPut(border, 2, ipObjSetInt(width, &item))
                                          : ipArrayAppend(border, ipObjSetInt(width, &item));
    if (rc)
        return rc;
    return annotPutValue(annot, "Border", ipObjSetArray(border, &item));
}

int ipAnnotGetRect(IPDict* annot, OLKRect* rect)
{
    if (!annot || !rect)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
    const char* key;
    IPArray* array = annotRectArray(annot, &key);
    float n[4];
    if (!array || ipArrayGetCount(array) < 4)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Annotation rectangle missing");
    for (int i = 0; i < 4; i++)
        if (!annotNumberAt(annot->owner, array, i, &n[i]))
            return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Annotation rectangle missing");
    rect->left = n[0];
    rect->bottom = n[1];
    rect->right = n[2];
    rect->top = n[3];
    return 0;
}

int ipAnnotSetRect(IPDict* annot, const OLKRect* rect)
{
    if (!annot || !annot->owner || !rect)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
    const char* key;
    annotRectArray(annot, &key);
    IPArray* box = annotNewRectArray(annot->owner, rect->left, rect->bottom, rect->right, rect->top);
    if (!box)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return annotPutValue(annot, key, ipObjSetArray(box, &v));
}

IPName* ipAnnotGetSubtype(IPDict* annot)
{
    IPObj* v = annot ? ipDictGetQuietStr(annot, "Subtype", IPOBJ_NAME) : nullptr;
    return v ? v->v.name : nullptr;
}

int ipAnnotSetIID(IPDict* annot, const char* text)
{
    if (!annot || !annot->owner)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
    if (!text || !*text)
        return annotRemoveKey(annot, "IID");
    return annotPutText(annot, "IID", text);
}

char* ipAnnotGetIID(IPDict* annot)
{
    if (!annot) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
        return nullptr;
    }
    return annotTextOf(annot, "IID");
}

IPDict* ipAnnotAddAction(IPDict* annot, const char* type)
{
    if (!annot || !annot->owner || !type) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipAnnotAddAction: Not an annot");
        return nullptr;
    }
    IPDict* action = annotNewIndirect(annot->owner);
    IPObj v;
    if (!action || annotPutValue(action, "S", ipObjSetName(type, &v))
        || annotPutValue(annot, "A", ipObjSetRef(action->ownRef, &v)))
        return nullptr;
    return action;
}

IPName* ipAnnotGetActionType(IPDict* annot)
{
    if (!annot)
        return nullptr;
    IPObj* type = ipDictGetQuietStr(annot, "Type", IPOBJ_NAME);
    if (type && !annotIsName(type, "Annot")) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annotation");
        return nullptr;
    }
    if (!type && !annotIsLink(annot)) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not a link annotation");
        return nullptr;
    }
    if (IPDict* action = annotActionOf(annot)) {
        IPObj* s = ipDictGetQuietStr(action, "S", IPOBJ_NAME);
        return s ? s->v.name : nullptr;
    }
    if (ipDictGetQuietStr(annot, "Dest", -1))
        return ipNameIntern("GoTo");
    OLK_SET_ERROR(OLK_E_SYNTAX, "Not a valid annot (no dest or action)");
    return nullptr;
}

int ipAnnotSetURL(IPDict* annot, const char* url)
{
    if (!annot || !annot->owner || !url)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipAnnotAddAction: Not an annot");
    IPDict* action = annotActionOf(annot);
    if (!action)
        return olkGetError();
    std::string text = url;
    if (!std::strstr(url, "://") && !std::strstr(url, "mailto:"))
        text = "http://" + text;
    IPString* s = ipStringCreate(annot->owner->arena, text.data(), static_cast<int>(text.size()));
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return annotPutValue(action, "URI", ipObjSetString(s, &v));
}

char* ipAnnotGetURL(IPDict* annot)
{
    IPObj* v = ipDictGetQuietStr(annotActionOf(annot), "URI", IPOBJ_STRING);
    return v ? ipString2char(v->v.string) : nullptr;
}

int ipAnnotSetLaunchFile(IPDict* annot, const char* path)
{
    if (!annot || !annot->owner || !path)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipAnnotAddAction: Not an annot");
    IPDict* action = annotActionOf(annot);
    if (!action)
        return olkGetError();
    std::string text = path;
    for (char& c : text)
        if (c == '\\')
            c = '/';
    if (IPDict* spec = annotDictValue(annot->owner, ipDictGetQuietStr(action, "F", -1))) {
        if (int rc = annotPutText(spec, "F", text.c_str()))
            return rc;
        return annotPutText(spec, "UF", text.c_str());
    }
    return annotPutText(action, "F", text.c_str());
}

char* ipAnnotGetLaunchFile(IPDict* annot)
{
    IPDict* action = annotActionOf(annot);
    if (!action)
        return nullptr;
    if (char* f = annotTextOf(action, "F"))
        return f;
    IPDict* spec = annotDictValue(annot->owner, ipDictGetQuietStr(action, "F", -1));
    if (char* uf = annotTextOf(spec, "UF"))
        return uf;
    return annotTextOf(spec, "F");
}

int ipAnnotSetDestFit(IPDoc* doc, IPDict* annot, int pageIndex)
{
    return annotSetDest(doc, annot, pageIndex, "Fit", {});
}

int ipAnnotSetDestXYZ(IPDoc* doc, IPDict* annot, int pageIndex, const OLKPoint* point, float zoom)
{
    if (!point)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipAnnotAddAction: Not an annot");
    return annotSetDest(doc, annot, pageIndex, "XYZ", {point->x, point->y, zoom});
}

int ipAnnotSetDestFitR(
    IPDoc* doc, IPDict* annot, int pageIndex, const OLKPoint* first, const OLKPoint* second)
{
    if (!first || !second)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipAnnotAddAction: Not an annot");
    return annotSetDest(doc, annot, pageIndex, "FitR", {first->x, second->y, second->x, first->y});
}

int ipAnnotGetActionFlags(IPDict* annot, int* flags)
{
    int ignored;
    return annotGetActionInt(annot, "Flags", 0, flags ? flags : &ignored);
}

int ipAnnotSetActionFlags(IPDict* annot, int flags)
{
    return annotSetActionInt(annot, "Flags", flags);
}

int ipAnnotGetActionEnd(IPDict* annot, int* end)
{
    int ignored;
    return annotGetActionInt(annot, "End", 1, end ? end : &ignored);
}

int ipAnnotSetActionEnd(IPDict* annot, int end)
{
    return annotSetActionInt(annot, "End", end);
}

void ipSetStampKeyName(const char* name)
{
    if (name && *name)
        std::snprintf(annotStampKeyName, sizeof annotStampKeyName, "%s", name);
}

const char* ipGetStampKeyName()
{
    return annotStampKeyName;
}

int ipAnnotIsStamp(IPDict* annot)
{
    if (!annot)
        return 0;
    for (const char* key : {static_cast<const char*>(annotStampKeyName), kAnnotDefaultStampKey})
        if (ipDictGetQuietStr(annot, key, IPOBJ_INT))
            return 1;
    return 0;
}
