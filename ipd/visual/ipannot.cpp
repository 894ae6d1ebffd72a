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
#include "ipxref.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Installed by the document layer, which owns the page's annotation items.
IPPageClearAnnotsProc annotClearHandler = nullptr;
} // namespace

// There is one handler for the whole process, unlike the thread-local stamp key below. A later
// call replaces the earlier handler, and passing null uninstalls it.
void ipAnnotSetClearHandler(IPPageClearAnnotsProc handler)
{
    annotClearHandler = handler;
}

// Hands the page to the installed handler. Without a handler, or with a null page, nothing happens
// and no error is set, so this can be called before the document layer is set up.
void ipPageClearAnnots(IPPage* page)
{
    if (page && annotClearHandler)
        annotClearHandler(page);
}

namespace {

// ipAnnotIsStamp tests this key as well as the current one, so annotations marked under the
// default are still recognised after the key name has been changed.
const char kAnnotDefaultStampKey[] = "OrlecStamp";
// Each thread has its own copy, so a name set on one thread is not seen on another. The buffer
// holds 99 characters plus the terminator.
thread_local char annotStampKeyName[100] = "OrlecStamp";

// Accepts either a direct dictionary or a reference to one, since the value is resolved first. Any
// other type gives NULL, which callers treat as "not there".
IPDict* annotDictValue(IPDoc* doc, IPObj* value)
{
    IPObj* v = ipDocResolveValueQuiet(doc, value);
    return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
}

// The page's Annots array (resolved), or NULL.
IPArray* annotAnnotsOf(IPPage* page)
{
    // The page's dictionary must belong to the same document as the page, because entries are
    // resolved and new objects are created through page->doc.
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

// A missing value, a value of another type and a name without text all count as "no match", so
// lookups can be passed in unchecked.
bool annotIsName(IPObj* value, const char* text)
{
    return value && value->type == IPOBJ_NAME && value->v.name && std::strcmp(value->v.name->text, text) == 0;
}

bool annotIsLink(IPDict* annot)
{
    return annotIsName(ipDictGetQuietStr(annot, "Subtype", IPOBJ_NAME), "Link");
}

// The only place in this code that stores a dictionary key. The document is marked modified only
// after the store succeeds, so a failed put does not make it look edited.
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
    // The string is built in the owner's arena, so a dictionary without an owner has to be refused
    // before the text is converted.
    if (!dict->owner)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Type check");
    IChar* text = utf8toistrAlloc(utf8);
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPString* s = ipStringCreatePDFText(dict->owner->arena, text, static_cast<int>(istrlen(text)));
    // The wide text is only an intermediate for ipStringCreatePDFText. It is freed before the
    // result is tested, so it is released on success and on failure alike.
    std::free(text);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return annotPutValue(dict, key, ipObjSetString(s, &v));
}

// Removing a key that is absent succeeds without marking the document modified, so clearing an
// unset entry does not count as an edit.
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
    // The decoded text is freed here whether or not the conversion worked. The UTF-8 result is a
    // separate allocation that the caller must release with free.
    std::free(text);
    return out;
}

// Looks for the rectangle under "R" first and then "Rect", and reports through key where it was
// found. With neither present, key is still set to "Rect", so ipAnnotSetRect can use it to write
// back to the place ipAnnotGetRect reads from. The annotation must not be null.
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

// Reads an integer or real element as a float and resolves references. The index is not checked
// here: callers compare the array's count first. On failure out is left as it was.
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
    // Callers store the new dictionary in other objects by its ownRef, which is why it is made
    // indirect straight away. Use the pointer returned here for everything that follows.
    IPDict* dict = ipDictCreateInArena(doc, doc->arena);
    return dict ? ipDictMakeIndirect(doc, dict) : nullptr;
}

// The four numbers are stored as reals in the order given. Callers pass left, bottom, right, top,
// the order in which ipAnnotGetRect reads them back.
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
    // Page indexes count from 0, so a document of 5 pages accepts 0 to 4. A stored reference of 0
    // is reported the same way as an index out of range.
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
    // The destination is written into an action that already exists, so ipAnnotAddAction has to
    // come first.
    IPDict* action = annotActionOf(annot);
    if (!action)
        return olkGetError();
    // The document passed in only serves to look up the page reference. Without one the
    // annotation's own document is used, and the array is built in that document's arena in either
    // case.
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
    // D is stored only once the array is complete, so a failed append leaves the previous
    // destination in place. For page 2 with "XYZ" and {10, 700, 1} the entry is [ref /XYZ 10 700
    // 1], where ref is pageRefs[2].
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

// The default goes into out before any check, so the caller has a usable value even when the call
// fails. A link without an action, or an action without the key, yields that default and returns
// 0. A real is cut towards zero, so 2.9 reads as 2.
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

// Stricter than the reader above: a link without an action is an error here, because there is no
// dictionary to write to.
int annotSetActionInt(IPDict* annot, const char* key, int value)
{
    IPDict* action = annotLinkAction(annot);
    return action ? annotPutInt(action, key, value) : olkGetError();
}

} // namespace

// Counts the raw entries of Annots, including any that do not resolve to a dictionary, so the
// count is the right bound for the indexes taken by ipPageGetAnnot and ipPageDeleteAnnot. A page
// without the array counts as 0.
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
    // An index in range can still give NULL, when the entry does not resolve to a dictionary. A
    // loop over the page has to skip such entries and not take them for the end.
    return annotDictValue(page->doc, &annots->items[index]);
}

// Appends the annotation at the end of the page's list. There is no check for duplicates, so
// adding the same annotation twice lists it twice; ipPageFindAnnot tells whether it is already
// there.
int ipPageAddAnnot(IPPage* page, IPDict* annot)
{
    if (!page || !page->dict || !page->doc || !annot)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
    IPDoc* doc = page->doc;
    // The list entry is written as a reference, so an annotation without an object number must get
    // one first. An annotation that is already indirect keeps its number.
    if (!annot->ownRef && !ipDictMakeIndirect(doc, annot))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPArray* annots = annotAnnotsOf(page);
    IPObj v;
    if (!annots) {
        annots = ipArrayCreateInArena(doc, 0, doc->arena);
        // The still empty array is attached to the page before the entry is added. The append
        // below then works on the array the page dictionary already points to.
        if (!annots || annotPutValue(page->dict, "Annots", ipObjSetArray(annots, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    if (ipArrayAppend(annots, ipObjSetRef(annot->ownRef, &v)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    ipDocSetModified(doc);
    return 0;
}

// Builds a link with a black colour array, a border of width 1 and no action. It is not on any
// page yet: ipPageAddAnnot lists it, and ipAnnotAddAction must run before a URL, file or
// destination can be set.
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

// Changes only the width and keeps the first two items of an existing Border. With width 2, [0 0 1
// [3]] becomes [0 0 2], [5] becomes [5 0 2], and a missing Border becomes [0 0 2].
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
    // A Border that is too short is filled with zeros, so that the width lands in third place and
    // not in one of the first two.
    while (ipArrayGetCount(border) < 2)
        if (ipArrayAppend(border, ipObjSetInt(0, &item)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The width is the third item; a dash array behind it goes.
    while (ipArrayGetCount(border) > 3)
        ipArrayDelete(border, ipArrayGetCount(border) - 1);
    // At this point the array holds two or three items: three means the old width is overwritten,
    // two means it is appended.
    int rc = ipArrayGetCount(border) == 3 ? ipArrayPut(border, 2, ipObjSetInt(width, &item))
                                          : ipArrayAppend(border, ipObjSetInt(width, &item));
    if (rc)
        return rc;
    // The array may have been edited in place, but it is stored again all the same. That marks the
    // document modified, and a Border that was a reference becomes a direct entry.
    return annotPutValue(annot, "Border", ipObjSetArray(border, &item));
}

int ipAnnotGetRect(IPDict* annot, OLKRect* rect)
{
    if (!annot || !rect)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
    const char* key;
    IPArray* array = annotRectArray(annot, &key);
    // The numbers are collected here first, so the caller's rectangle stays untouched unless all
    // four can be read. They are passed on as stored, without sorting left and right or bottom and
    // top.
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
    // Only the key is wanted from this call. An annotation that keeps its rectangle under "R" is
    // updated there, since a new "Rect" would be hidden by the old "R" on the next read.
    annotRectArray(annot, &key);
    IPArray* box = annotNewRectArray(annot->owner, rect->left, rect->bottom, rect->right, rect->top);
    if (!box)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return annotPutValue(annot, key, ipObjSetArray(box, &v));
}

// The name belongs to the dictionary's value and must not be freed by the caller. NULL means there
// is no annotation or no Subtype name.
IPName* ipAnnotGetSubtype(IPDict* annot)
{
    IPObj* v = annot ? ipDictGetQuietStr(annot, "Subtype", IPOBJ_NAME) : nullptr;
    return v ? v->v.name : nullptr;
}

// Null and the empty string both remove the entry, so an empty IID is never written.
int ipAnnotSetIID(IPDict* annot, const char* text)
{
    if (!annot || !annot->owner)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
    if (!text || !*text)
        return annotRemoveKey(annot, "IID");
    return annotPutText(annot, "IID", text);
}

// Returns a new string for the caller to free. NULL without an error from the argument check can
// simply mean that no IID is set.
char* ipAnnotGetIID(IPDict* annot)
{
    if (!annot) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
        return nullptr;
    }
    return annotTextOf(annot, "IID");
}

// Puts a fresh action holding only its type into A, in place of any action already there. URL,
// file, destination and flags are filled in by later calls, which all look the action up through
// A.
IPDict* ipAnnotAddAction(IPDict* annot, const char* type)
{
    if (!annot || !annot->owner || !type) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipAnnotAddAction: Not an annot");
        return nullptr;
    }
    IPDict* action = annotNewIndirect(annot->owner);
    IPObj v;
    // S is stored before the action is linked to the annotation, so a failure on S leaves the
    // annotation's existing A untouched.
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
    // A Type entry that is present must say Annot, and then any subtype is accepted. Without a
    // Type entry only a Link passes, as the test below shows.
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
        // An action without a type name gives NULL without setting an error here, unlike the cases
        // above and below.
        return s ? s->v.name : nullptr;
    }
    // A link can carry its target directly in Dest with no action dictionary. That is reported as
    // GoTo, so callers can treat both forms alike.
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

// Returns a new string that the caller frees, as ipAnnotGetSummary does with the result of
// ipAnnotGetTarget. NULL means there is no action or no URI string in it.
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
    // PDF file paths separate their parts with forward slashes, so "dir\a.pdf" is stored as
    // "dir/a.pdf".
    for (char& c : text)
        if (c == '\\')
            c = '/';
    // If F already is a file specification dictionary, it is kept and both its F and UF are
    // updated, since the reader prefers UF and would otherwise return the old path. Without such a
    // dictionary F becomes a plain string.
    if (IPDict* spec = annotDictValue(annot->owner, ipDictGetQuietStr(action, "F", -1))) {
        if (int rc = annotPutText(spec, "F", text.c_str()))
            return rc;
        return annotPutText(spec, "UF", text.c_str());
    }
    return annotPutText(action, "F", text.c_str());
}

// Tries a plain string in F first, then UF and finally F of a file specification dictionary. The
// result is a new string for the caller to free. A missing specification needs no test of its own,
// because annotTextOf accepts a null dictionary.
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

// FitR wants left, bottom, right, top, so the points are expected as the top left and bottom right
// corners. With first (10, 700) and second (200, 500) the numbers are 10, 500, 200, 700. Corners
// given the other way round are not swapped.
int ipAnnotSetDestFitR(
    IPDoc* doc, IPDict* annot, int pageIndex, const OLKPoint* first, const OLKPoint* second)
{
    if (!first || !second)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipAnnotAddAction: Not an annot");
    return annotSetDest(doc, annot, pageIndex, "FitR", {first->x, second->y, second->x, first->y});
}

// The flags pointer may be null. The call then only tells, by its return code, whether the
// annotation is a link. Missing flags read as 0.
int ipAnnotGetActionFlags(IPDict* annot, int* flags)
{
    int ignored;
    return annotGetActionInt(annot, "Flags", 0, flags ? flags : &ignored);
}

int ipAnnotSetActionFlags(IPDict* annot, int flags)
{
    return annotSetActionInt(annot, "Flags", flags);
}

// A missing End entry reads as 1, unlike Flags, where the default is 0.
int ipAnnotGetActionEnd(IPDict* annot, int* end)
{
    int ignored;
    return annotGetActionInt(annot, "End", 1, end ? end : &ignored);
}

int ipAnnotSetActionEnd(IPDict* annot, int end)
{
    return annotSetActionInt(annot, "End", end);
}

// Null or an empty name is ignored and the current key stays in force. A longer name is cut to 99
// characters.
void ipSetStampKeyName(const char* name)
{
    if (name && *name)
        std::snprintf(annotStampKeyName, sizeof annotStampKeyName, "%s", name);
}

// Points at the calling thread's own buffer: the text changes with the next ipSetStampKeyName on
// that thread, and the pointer must not be used after the thread has ended.
const char* ipGetStampKeyName()
{
    return annotStampKeyName;
}

int ipAnnotIsStamp(IPDict* annot)
{
    if (!annot)
        return 0;
    // The cast gives both list elements the same type; without it the loop's list type could not
    // be deduced. Only the presence of an integer under either key counts, not its value.
    for (const char* key : {static_cast<const char*>(annotStampKeyName), kAnnotDefaultStampKey})
        if (ipDictGetQuietStr(annot, key, IPOBJ_INT))
            return 1;
    return 0;
}

namespace {

// The order is part of the interface: the icon code is the position plus 1, so "Note" is 1 and
// "Paragraph" is 7. A new name goes at the end, and the limit of 7 in annotIconCodeOf and
// ipAnnotIconName has to follow.
const char* const kAnnotIconNames[] = {"Note", "Comment", "Help", "Insert", "Key", "NewParagraph", "Paragraph"};

// Indexes here count from 0, unlike the icon codes: "Approved" is 0 and "Rejected" is 22. The
// count of 23 is repeated in ipAnnotStampName and ipAnnotStampIndex and must change with the
// table.
const char* const kAnnotStampNames[] = {"Approved", "AsIs", "Confidential", "Departmental", "Draft",
    "Experimental", "Expired", "Final", "ForComment", "ForPublicRelease", "NotApproved",
    "NotForPublicRelease", "Sold", "TopSecret", "SignHere", "Witness", "InitialHere", "Completed",
    "Void", "PreliminaryResults", "InformationOnly", "Accepted", "Rejected"};

struct AnnotKindName {
    int kind;
    const char* subtype;
};

// Searched by number and not by position, because 9 has no entry and "Popup", the ninth line, is
// kind 10.
const AnnotKindName kAnnotKindNames[] = {{1, "Text"}, {2, "Link"}, {3, "FreeText"}, {4, "Square"},
    {5, "Ink"}, {6, "Circle"}, {7, "Line"}, {8, "Polygon"}, {10, "Popup"}, {11, "Widget"},
    {12, "Highlight"}, {13, "Stamp"}, {14, "StrikeOut"}, {15, "Underline"}, {16, "Caret"},
    {17, "Squiggly"}};

// The Name entry's text, or NULL.
const char* annotNameText(IPDict* annot)
{
    IPObj* v = annot ? ipDocResolveValueQuiet(annot->owner, ipDictGetQuietStr(annot, "Name", -1)) : nullptr;
    return v && v->type == IPOBJ_NAME && v->v.name ? v->v.name->text : nullptr;
}

// Returns a pointer into the same string, so nothing is allocated and the result lives as long as
// the name. The test is case-sensitive: "SBDraft" gives "Draft", while "SignHere" stays whole.
const char* annotStripStampPrefix(const char* name)
{
    if (name && (std::strncmp(name, "SB", 2) == 0 || std::strncmp(name, "SH", 2) == 0))
        return name + 2;
    return name;
}

// Returns 1 to 7 for a known icon and 0 for an unknown or missing name. Callers use the 0 to tell
// a custom icon from a standard one.
int annotIconCodeOf(const char* name)
{
    if (name)
        for (int i = 0; i < 7; i++)
            if (std::strcmp(name, kAnnotIconNames[i]) == 0)
                return i + 1;
    return 0;
}

IPArray* annotArrayEntry(IPDict* dict, const char* key)
{
    IPObj* v = ipDocResolveValueQuiet(dict->owner, ipDictGetQuietStr(dict, key, -1));
    return v && v->type == IPOBJ_ARRAY ? v->v.array : nullptr;
}

// Deletes the object an Annots entry refers to (a direct entry owns nothing).
void annotDeleteEntryObject(IPDoc* doc, const IPObj* entry)
{
    if (!entry || entry->type != IPOBJ_REF || !entry->v.ref)
        return;
    // An object already gone is no failure of the deletion.
    OLKErrorState before;
    // Both deletions below may set an error, so the state from before is put back and the caller's
    // result is not disturbed.
    olkErrorSave(&before);
    ipObjArrayDeleteObj(doc, entry->v.ref);
    ipXRefDeleteObj(doc, entry->v.ref);
    olkErrorRestore(&before);
}

// The wide counterpart of annotTextOf. The entry is resolved, so a string held by reference is
// found too. The caller owns the returned text.
IChar* annotTextOfW(IPDict* dict, const char* key)
{
    IPObj* v = dict ? ipDocResolveValueQuiet(dict->owner, ipDictGetQuietStr(dict, key, -1)) : nullptr;
    return v && v->type == IPOBJ_STRING && v->v.string ? ipStringDecodeText(v->v.string) : nullptr;
}

} // namespace

// Removes one entry from the list. With keep set, the annotation object itself survives and can be
// added again, for example to another position; otherwise the object it refers to is deleted too.
int ipPageDeleteAnnot(IPPage* page, int index, int keep)
{
    IPArray* annots = annotAnnotsOf(page);
    if (!annots || index < 0 || index >= ipArrayGetCount(annots))
        return OLK_SET_ERROR(OLK_E_RANGE, "Index for ipPageDeleteAnnot");
    // The entry is copied because its slot no longer holds it once the array has been shortened.
    // The object is deleted only after the entry is gone, so a failed removal does not leave the
    // list pointing at a deleted object.
    IPObj entry = annots->items[index];
    if (int rc = ipArrayDelete(annots, index))
        return rc;
    if (!keep)
        annotDeleteEntryObject(page->doc, &entry);
    ipDocSetModified(page->doc);
    return 0;
}

int ipPageDeleteAllAnnots(IPPage* page)
{
    IPArray* annots = annotAnnotsOf(page);
    if (!annots)
        return 0;
    // Works from the last entry backwards, so nothing has to move up, and reads the count anew on
    // each pass. The emptied array stays in the page dictionary.
    while (int n = ipArrayGetCount(annots)) {
        IPObj entry = annots->items[n - 1];
        if (int rc = ipArrayDelete(annots, n - 1))
            return rc;
        annotDeleteEntryObject(page->doc, &entry);
    }
    ipDocSetModified(page->doc);
    return 0;
}

// Returns the index in Annots, or -1 without setting an error. An entry by reference matches on
// the object number, a direct one on being the very same dictionary.
int ipPageFindAnnot(IPPage* page, IPDict* annot)
{
    IPArray* annots = annotAnnotsOf(page);
    if (!annots || !annot)
        return -1;
    for (int i = 0, n = ipArrayGetCount(annots); i < n; i++) {
        const IPObj& entry = annots->items[i];
        if (entry.type == IPOBJ_REF) {
            if (annot->ownRef && entry.v.ref == annot->ownRef)
                return i;
        } else if (entry.type == IPOBJ_DICT && entry.v.dict == annot) {
            return i;
        }
    }
    return -1;
}

const char* ipAnnotKindSubtype(int kind)
{
    for (const AnnotKindName& k : kAnnotKindNames)
        if (k.kind == kind)
            return k.subtype;
    // A number without an entry, such as 0 or 9, falls back to a text note, so the result is never
    // NULL.
    return "Text";
}

// Creates an annotation and its popup, each referring to the other. Only the popup is added to the
// page here; the returned annotation still has to go through ipPageAddAnnot.
IPDict* ipDocCreateAnnotWithPopup(
    IPDoc* doc, IPPage* page, const OLKRect* rect, const OLKRect* popupRect, int open, int kind)
{
    // The popup goes into the page's Annots, so the page must be the document's.
    if (!doc || !page || !page->dict || page->doc != doc || !rect || !popupRect) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
        return nullptr;
    }
    const char* subtype = ipAnnotKindSubtype(kind);
    IPDict* annot = annotNewIndirect(doc);
    // Both dictionaries must be indirect before any entry is filled in, as Parent and Popup are
    // stored as references to their object numbers.
    IPDict* popup = annot ? annotNewIndirect(doc) : nullptr;
    if (!popup)
        return nullptr;
    IPArray* popupBox = annotNewRectArray(doc, popupRect->left, popupRect->bottom, popupRect->right, popupRect->top);
    IPArray* box = annotNewRectArray(doc, rect->left, rect->bottom, rect->right, rect->top);
    if (!popupBox || !box)
        return nullptr;
    IPObj v;
    if (annotPutValue(annot, "Subtype", ipObjSetName(subtype, &v))
        || annotPutValue(popup, "Subtype", ipObjSetName("Popup", &v))
        || annotPutValue(popup, "Type", ipObjSetName("Annot", &v))
        || annotPutValue(popup, "Rect", ipObjSetArray(popupBox, &v))
        || annotPutValue(popup, "Parent", ipObjSetRef(annot->ownRef, &v))
        || annotPutValue(popup, "F", ipObjSetInt(28, &v))
        || annotPutValue(popup, "Open", ipObjSetBool(open != 0, &v)) || ipPageAddAnnot(page, popup))
        return nullptr;
    // A text note gets the same F value as its popup, 28, and so does a Popup kind; the other
    // subtypes get 4.
    bool hidden = std::strcmp(subtype, "Text") == 0 || std::strcmp(subtype, "Popup") == 0;
    if (annotPutValue(annot, "Popup", ipObjSetRef(popup->ownRef, &v))
        || annotPutValue(annot, "Rect", ipObjSetArray(box, &v))
        || annotPutValue(annot, "Type", ipObjSetName("Annot", &v))
        || annotPutValue(annot, "F", ipObjSetInt(hidden ? 28 : 4, &v)))
        return nullptr;
    ipPageSetEdited(page);
    return annot;
}

// Either output may be null, and those given are written even on failure. Without a Border the
// width is 0; with one that has no usable third item it is 1. [0 0 2] gives 2 without a dash, [0 0
// 2 [3]] gives 2 with one.
int ipAnnotGetBorderWidth(IPDict* annot, int* width, int* hasDash)
{
    int w = 0;
    int dash = 0;
    if (!annot) {
        if (width)
            *width = 0;
        if (hasDash)
            *hasDash = 0;
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipAnnotSetBorderWidth: Not an annot");
    }
    if (IPArray* border = annotArrayEntry(annot, "Border")) {
        int n = ipArrayGetCount(border);
        // The width may be an integer or a real, and a real is cut, so 1.5 gives 1. The limits
        // around the real keep the conversion within the range of int; a value outside them counts
        // as unusable.
        IPObj* third = n >= 3 ? ipDocResolveValueQuiet(annot->owner, &border->items[2]) : nullptr;
        if (third && third->type == IPOBJ_INT)
            w = third->v.i;
        else if (third && third->type == IPOBJ_REAL && third->v.r > -2e9f && third->v.r < 2e9f)
            w = static_cast<int>(third->v.r);
        else
            w = 1;
        dash = n == 4;
    }
    if (width)
        *width = w;
    if (hasDash)
        *hasDash = dash;
    return 0;
}

// The outputs start as black and are always written if given. No C entry is a success with 0, 0,
// 0; an array of fewer than three items is an error with the same zeros. A component that is not a
// number becomes 0 by itself.
int ipAnnotGetColour(IPDict* annot, float* red, float* green, float* blue)
{
    float c[3] = {0, 0, 0};
    int rc = 0;
    if (!annot) {
        rc = OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
    } else if (IPArray* colour = annotArrayEntry(annot, "C")) {
        if (ipArrayGetCount(colour) < 3)
            rc = OLK_SET_ERROR(OLK_E_SYNTAX, "Array too short for annot colour");
        else
            for (int i = 0; i < 3; i++)
                if (!annotNumberAt(annot->owner, colour, i, &c[i]))
                    c[i] = 0;
    }
    if (red)
        *red = c[0];
    if (green)
        *green = c[1];
    if (blue)
        *blue = c[2];
    return rc;
}

int ipAnnotSetColour(IPDict* annot, int which, float red, float green, float blue)
{
    if (!annot || !annot->owner)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
    IPDoc* doc = annot->owner;
    // Any non-zero value selects C, zero selects IC, the interior colour.
    const char* key = which ? "C" : "IC";
    IPArray* colour = annotArrayEntry(annot, key);
    // A colour array with fewer than three components is replaced by a new one, while a longer one
    // is trimmed to three below, so the result is RGB.
    if (colour && ipArrayGetCount(colour) < 3)
        colour = nullptr;
    if (!colour && !(colour = ipArrayCreateInArena(doc, 0, doc->arena)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    while (ipArrayGetCount(colour) > 3)
        ipArrayDelete(colour, ipArrayGetCount(colour) - 1);
    IPObj v;
    float c[3] = {red, green, blue};
    for (int i = 0; i < 3; i++) {
        // An existing array holds exactly three items by now and is overwritten in place. A new
        // one starts empty and grows by one per pass, so its count equals i and each component is
        // appended.
        int rc = i < ipArrayGetCount(colour) ? ipArrayPut(colour, i, ipObjSetReal(c[i], &v))
                                              : ipArrayAppend(colour, ipObjSetReal(c[i], &v));
        if (rc)
            return rc;
    }
    return annotPutValue(annot, key, ipObjSetArray(colour, &v));
}

// Always writes Rect, whereas ipAnnotSetRect follows an existing R entry.
int ipAnnotPutRect(IPDoc* doc, IPDict* annot, const OLKRect* rect)
{
    // A null doc is replaced by the annotation's owner within the test itself, and the call fails
    // only if neither is available.
    if (!annot || !rect || !(doc = doc ? doc : annot->owner))
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Not an annot");
    IPArray* box = annotNewRectArray(doc, rect->left, rect->bottom, rect->right, rect->top);
    if (!box)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return annotPutValue(annot, "Rect", ipObjSetArray(box, &v));
}

// Missing arguments are passed over with 0 and no error. NM is removed only after the new Name has
// been stored, and a null name removes Name alone and leaves NM.
int ipAnnotSetName(IPDoc* doc, IPDict* annot, const char* name)
{
    if (!doc || !annot || !annot->owner)
        return 0;
    if (!name)
        return annotRemoveKey(annot, "Name");
    IPObj v;
    if (int rc = annotPutValue(annot, "Name", ipObjSetName(name, &v)))
        return rc;
    return annotRemoveKey(annot, "NM");
}

// The UTF-8 text wins when both texts are given, and with neither the key is removed. An empty
// string is stored as an empty entry, unlike in ipAnnotSetIID. The document is only tested for
// null; the string goes into the owner's arena.
int ipAnnotSetText(IPDoc* doc, IPDict* annot, const char* text, const IChar* wtext, const char* key)
{
    if (!doc || !annot || !annot->owner || !key)
        return 0;
    if (text)
        return annotPutText(annot, key, text);
    if (!wtext)
        return annotRemoveKey(annot, key);
    IPString* s = ipStringCreatePDFText(annot->owner->arena, wtext, static_cast<int>(istrlen(wtext)));
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return annotPutValue(annot, key, ipObjSetString(s, &v));
}

int ipAnnotDeleteKey(IPDict* annot, const char* key)
{
    return annot && annot->owner && key ? annotRemoveKey(annot, key) : 0;
}

int ipAnnotSetOpen(IPDict* annot, int open)
{
    if (!annot || !annot->owner)
        return 0;
    IPObj v;
    return annotPutValue(annot, "Open", ipObjSetBool(open != 0, &v));
}

char* ipAnnotGetAuthor(IPDict* annot)
{
    return annotTextOf(annot, "T");
}

IChar* ipAnnotGetAuthorW(IPDict* annot)
{
    return annotTextOfW(annot, "T");
}

IChar* ipAnnotGetContentsW(IPDict* annot)
{
    return annotTextOfW(annot, "Contents");
}

// Writes the four keys in turn and stops at the first failure, so earlier ones may already have
// been stored. The key names must match those in ipAnnotGetSnapshotSettings.
int ipAnnotSetSnapshotSettings(IPDict* dict, int format, int depth, int resolution, int transparent)
{
    if (!dict || !dict->owner)
        return 0;
    const char* keys[] = {"Format", "Depth", "Rez", "Transparent"};
    int values[] = {format, depth, resolution, transparent};
    for (int i = 0; i < 4; i++)
        if (int rc = annotPutInt(dict, keys[i], values[i]))
            return rc;
    return 0;
}

// An output is written only if its key holds an integer, so the caller should set defaults
// beforehand. found becomes 1 if at least one key was there, even if its output pointer is null.
int ipAnnotGetSnapshotSettings(
    IPDict* dict, int* format, int* depth, int* resolution, int* transparent, int* found)
{
    const char* keys[] = {"Format", "Depth", "Rez", "Transparent"};
    int* outs[] = {format, depth, resolution, transparent};
    int any = 0;
    for (int i = 0; dict && i < 4; i++) {
        IPObj* v = ipDocResolveValueQuiet(dict->owner, ipDictGetQuietStr(dict, keys[i], -1));
        if (v && v->type == IPOBJ_INT) {
            if (outs[i])
                *outs[i] = v->v.i;
            any = 1;
        }
    }
    if (found)
        *found = any;
    return 0;
}

// Builds one line of label and text, for the caller to free. A stamp named "Draft" with contents
// "ok" gives "Draft:ok", whatever withSubtype says. Other annotations are labelled with their
// subtype on request, and a link shows its target instead of its contents.
IChar* ipAnnotGetSummary(IPDict* annot, int withSubtype)
{
    if (!annot)
        return nullptr;
    std::string line;
    IPName* subtype = ipAnnotGetSubtype(annot);
    const char* sub = subtype ? subtype->text : "";
    if (std::strcmp(sub, "Stamp") == 0) {
        if (const char* name = annotNameText(annot))
            line.append(name).append(":");
    } else if (withSubtype && subtype) {
        line.append(sub).append(":");
    }
    char* tail = std::strcmp(sub, "Link") == 0 ? ipAnnotGetTarget(annot) : annotTextOf(annot, "Contents");
    if (tail) {
        line.append(tail);
        std::free(tail);
    }
    IChar* out = utf8toistrAlloc(line.c_str());
    if (!out)
        return nullptr;
    // Drops control characters by compacting the text in place: "a", line feed, "b" becomes "ab".
    // The write position never passes the read position, so nothing unread is overwritten.
    IChar* to = out;
    for (const IChar* from = out; *from; from++)
        if (*from >= 0x20)
            *to++ = *from;
    *to = 0;
    return out;
}

// Only a string counts here, while ipAnnotHasLaunchFile accepts F of any type, as that may be a
// string or a file specification dictionary.
int ipAnnotHasURL(IPDict* annot)
{
    return ipDictGetQuietStr(annotActionOf(annot), "URI", IPOBJ_STRING) ? 1 : 0;
}

int ipAnnotHasLaunchFile(IPDict* annot)
{
    return ipDictGetQuietStr(annotActionOf(annot), "F", -1) ? 1 : 0;
}

// A URL takes precedence over a file if the action has both. The caller frees the result.
char* ipAnnotGetTarget(IPDict* annot)
{
    if (char* url = ipAnnotGetURL(annot))
        return url;
    return ipAnnotGetLaunchFile(annot);
}

// Three answers: 0 for no usable entry, 1 for true and 2 for false. ipAnnotSetNewWindow takes the
// same numbers, so a value read here can be written back unchanged; anything but 1 or 2 removes
// the entry.
int ipAnnotGetNewWindow(IPDict* annot)
{
    IPObj* v = annot ? ipDocResolveValueQuiet(annot->owner, ipDictGetQuietStr(annot, "NewWindow", -1)) : nullptr;
    if (!v || v->type != IPOBJ_BOOL)
        return 0;
    return v->v.i ? 1 : 2;
}

int ipAnnotSetNewWindow(IPDict* annot, int value)
{
    if (!annot || !annot->owner)
        return 0;
    if (value != 1 && value != 2)
        return annotRemoveKey(annot, "NewWindow");
    IPObj v;
    return annotPutValue(annot, "NewWindow", ipObjSetBool(value == 1, &v));
}

const char* ipAnnotIconName(int code)
{
    return code >= 1 && code <= 7 ? kAnnotIconNames[code - 1] : nullptr;
}

const char* ipAnnotStampName(int index)
{
    return index >= 0 && index < 23 ? kAnnotStampNames[index] : nullptr;
}

// Accepts the name with or without its two-letter prefix, so "SBApproved" and "Approved" both give
// 0. An unknown or null name gives -1.
int ipAnnotStampIndex(const char* name)
{
    name = annotStripStampPrefix(name);
    if (name)
        for (int i = 0; i < 23; i++)
            if (std::strcmp(name, kAnnotStampNames[i]) == 0)
                return i;
    return -1;
}

void ipAnnotItemGetIconName(IPDict* annot, char* out, int size)
{
    if (!out || size <= 0)
        return;
    *out = 0;
    // Without an annotation the result is the empty string, but an annotation without a Name
    // yields "Note". A name too long for the buffer is cut and still terminated.
    if (!annot)
        return;
    // The name is kept as the file gives it (a custom icon keeps its name
    // through a save); only the drawing's file is picked from the fixed
    // tables, so a path or ".." here never reaches the disc.
    const char* name = annotNameText(annot);
    std::snprintf(out, static_cast<size_t>(size), "%s", name ? annotStripStampPrefix(name) : "Note");
}

// A missing or unknown name is reported as 1, the code of "Note". Use ipAnnotHasStandardIcon to
// tell a custom icon from a real note.
int ipAnnotGetIconCode(IPDict* annot)
{
    int code = annotIconCodeOf(annotNameText(annot));
    return code ? code : 1;
}

// Only Text annotations qualify. One without a Name counts as standard, because it falls back to
// "Note"; a name outside the icon table does not.
int ipAnnotHasStandardIcon(IPDict* annot)
{
    IPName* subtype = ipAnnotGetSubtype(annot);
    if (!subtype || std::strcmp(subtype->text, "Text") != 0)
        return 0;
    const char* name = annotNameText(annot);
    return !name || annotIconCodeOf(name) ? 1 : 0;
}
