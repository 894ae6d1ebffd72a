// Destinations resolved into view destination records.
#include "ipdest.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipgstate.h"
#include "ipnametree.h"
#include "ipnumtree.h"
#include "ipobjarray.h"
#include "ipstring.h"

#include <cstring>
#include <string>

namespace {

// Turns a jump target, given as an explicit array, a name, a string or an action dictionary, into
// a ViewDest holding page index, fit, rectangle and zoom. The entry points at the end start a step
// count at 0 and hand over to the static helpers, which call one another until fromArray fills the
// record. Because a target can lead through names and actions back to itself, the helpers pass the
// count on and give up once it exceeds IP_DEST_MAX_STEPS. They return 0 on success and an error
// code otherwise.
int fromArray(IPDoc* doc, IPArray* array, ViewDest* dest, int steps);
int fromName(IPDoc* doc, const IPObj* name, ViewDest* dest, int steps);
int fromAction(IPDoc* doc, IPDict* action, ViewDest* dest, int steps);

int tooManySteps()
{
    return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Destination leads through too many actions");
}

// A value as it is stored, or the object a reference names.
const IPObj* resolved(IPDoc* doc, const IPObj* value)
{
    // Null comes back as null and a reference may fail to resolve, so callers test the result
    // before reading its type.
    if (value && value->type == IPOBJ_REF)
        return ipDocResolveRef(doc, value->v.ref);
    return value;
}

// A destination value: an array, a name or string, or a dictionary whose D is one.
int fromValue(IPDoc* doc, const IPObj* value, ViewDest* dest, int steps)
{
    value = resolved(doc, value);
    if (!value)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    if (value->type == IPOBJ_ARRAY)
        return fromArray(doc, value->v.array, dest, steps);
    return fromName(doc, value, dest, steps);
}

// Accepts only GoTo actions and passes on their D value with the count raised by one. D may be
// stored as a reference, so it is resolved before its type decides between fromArray and fromName.
int fromAction(IPDoc* doc, IPDict* action, ViewDest* dest, int steps)
{
    if (steps > IP_DEST_MAX_STEPS)
        return tooManySteps();
    if (!action)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "'S' missing from action dict");
    IPObj* s = ipDictGetQuietStr(action, "S", IPOBJ_NAME);
    if (!s)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "'S' missing from action dict");
    const char* kind = ipNameGetStr(s->v.name);
    if (std::strcmp(kind, "GoTo") != 0)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Cannot deal with '%s' action", kind);
    IPDictEntry* d = ipDictFindEntryStr(action, "D");
    if (!d)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "'D' missing from action dict");
    const IPObj* value = resolved(doc, &d->value);
    if (!value)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    if (value->type == IPOBJ_ARRAY)
        return fromArray(doc, value->v.array, dest, steps + 1);
    return fromName(doc, value, dest, steps + 1);
}

// A number operand of the array, when it is one.
bool numberAt(IPArray* array, int index, float* out)
{
    // Trailing operands may be left out. On false, *out is untouched and the caller's field keeps
    // what it held.
    if (index >= array->count)
        return false;
    // No document is passed in, so references resolve through the array's owner.
    const IPObj* v = resolved(array->owner, &array->items[index]);
    if (!v)
        return false;
    if (v->type == IPOBJ_INT) {
        *out = static_cast<float>(v->v.i);
        return true;
    }
    if (v->type == IPOBJ_REAL) {
        *out = v->v.r;
        return true;
    }
    // Null lands here too: with operands null 700 null after XYZ, left keeps the page box value,
    // top becomes 700 and zoom stays 0.
    return false;
}

// Each failure return comes before the first write to dest, so on error the record is as the
// caller passed it.
int fromArray(IPDoc* doc, IPArray* array, ViewDest* dest, int steps)
{
    if (steps > IP_DEST_MAX_STEPS)
        return tooManySteps();
    if (!doc || !array || !dest || array->count < 1 || array->items[0].type == IPOBJ_NULL)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Destination invalid");
    const IPObj* first = &array->items[0];
    // The reference is kept because the page index is looked up by reference, not by dictionary.
    // It stays 0 for a dictionary stored directly in the array.
    uint32_t pageRef = first->type == IPOBJ_REF ? first->v.ref : 0;
    const IPObj* page = resolved(doc, first);
    if (!page)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    // A plain page number as first item is refused here; it must lead to a dictionary.
    if (page->type != IPOBJ_DICT)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unexpected destination format");
    IPDict* pageDict = page->v.dict;
    // A first item with an A dictionary is followed as an action, and the rest of this array is
    // ignored. This is the way back into fromAction that makes the step count necessary.
    if (IPDict* action = ipDictGetQuietDict(pageDict, "A"))
        return fromAction(doc, action, dest, steps + 1);

    // -1 marks a side without a value. The box found below supplies defaults that the fit operands
    // may then replace.
    OLKRect box {-1, -1, -1, -1};
    IPArray* boxArray = ipDictGetQuietArray(pageDict, "CropBox");
    if (!boxArray)
        boxArray = ipDictGetQuietArray(pageDict, "MediaBox");
    if (boxArray) {
        // An unreadable box does not fail the destination: the sides go back to -1 and the earlier
        // error state is put back.
        OLKErrorState before;
        olkErrorSave(&before);
        if (ipRectFromArray(&box, boxArray))
            box = OLKRect {-1, -1, -1, -1};
        olkErrorRestore(&before);
    }
    dest->rect = box;
    dest->zoom = 0;

    IPObj* fitValue = array->count > 1 ? const_cast<IPObj*>(resolved(doc, &array->items[1])) : nullptr;
    const char* fit = fitValue && fitValue->type == IPOBJ_NAME ? ipNameGetStr(fitValue->v.name) : "";
    float v = 0;
    if (std::strcmp(fit, "XYZ") == 0) {
        dest->fit = VIEWDEST_FIT_XYZ;
        // An operand of -32768 is stored as -1, so -32768 700 1.5 gives left -1, top 700 and zoom
        // 1.5.
        if (numberAt(array, 2, &v))
            dest->rect.left = v == -32768.0f ? -1 : v;
        if (numberAt(array, 3, &v))
            dest->rect.top = v == -32768.0f ? -1 : v;
        if (numberAt(array, 4, &v))
            dest->zoom = v;
    } else if (std::strcmp(fit, "FitR") == 0) {
        dest->fit = VIEWDEST_FIT_RECT;
        // Operands come as left, bottom, right, top: 100 200 300 400 sets left 100, bottom 200,
        // right 300 and top 400.
        if (numberAt(array, 2, &v))
            dest->rect.left = v;
        if (numberAt(array, 3, &v))
            dest->rect.bottom = v;
        if (numberAt(array, 4, &v))
            dest->rect.right = v;
        if (numberAt(array, 5, &v))
            dest->rect.top = v;
    } else if (std::strcmp(fit, "FitBH") == 0) {
        dest->fit = VIEWDEST_FIT_BH;
    } else if (std::strcmp(fit, "FitH") == 0) {
        dest->fit = VIEWDEST_FIT_H;
    } else {
        dest->fit = VIEWDEST_FIT_PAGE;
    }
    // Points at the document's own object, so it must not be used after the document is freed.
    dest->pageValue = page;
    if (!pageRef)
        pageRef = ipDictGetObjRef(pageDict);
    // The index is stored untested; a return of 0 means the destination was read, not that its
    // page was found.
    dest->page = ipDocGetPageIndex(doc, pageRef);
    return 0;
}

// The Dests dictionary's entry of a name text; NULL when absent.
const IPObj* destsDictEntry(IPDoc* doc, const std::string& key)
{
    IPDict* dests = doc->catalog ? ipDictGetQuietDict(doc->catalog, "Dests") : nullptr;
    if (!dests)
        return nullptr;
    // c_str() ends at the first NUL, which is why fromName keeps string keys containing one away
    // from this lookup.
    IPDictEntry* e = ipDictFindEntryStr(dests, key.c_str());
    return e ? resolved(doc, &e->value) : nullptr;
}

// The Names /Dests tree's value of a key; NULL when absent (no error left).
const IPObj* destsTreeEntry(IPDoc* doc, const std::string& key)
{
    OLKErrorState before;
    olkErrorSave(&before);
    IPObj* value = ipDocFindDestBytes(doc, key.data(), static_cast<int>(key.size()));
    olkErrorRestore(&before);
    return value ? resolved(doc, value) : nullptr;
}

// A string is tried in the Names tree first and then in the Dests dictionary, a name the other way
// round. The entry found must be an array or a dictionary whose D is one.
int fromName(IPDoc* doc, const IPObj* name, ViewDest* dest, int steps)
{
    if (steps > IP_DEST_MAX_STEPS)
        return tooManySteps();
    if (!doc || !name)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Destination invalid");
    const IPObj* found = nullptr;
    std::string key;
    if (name->type == IPOBJ_STRING) {
        key.assign(ipStringGetData(name->v.string), static_cast<size_t>(ipStringGetLength(name->v.string)));
        IPDict* names = doc->catalog ? ipDictGetQuietDict(doc->catalog, "Names") : nullptr;
        // Serves only to choose between the two error messages below.
        bool tree = names && ipDictGetQuietDict(names, "Dests");
        found = destsTreeEntry(doc, key);
        // Writers also name entries of the Dests dictionary by string.
        if (!found && key.size() <= IP_NAME_MAX && key.find('\0') == std::string::npos)
            found = destsDictEntry(doc, key);
        if (!found) {
            // Only the message is shortened; the lookups used the whole key.
            std::string shown = key.substr(0, 127);
            if (!tree && !(doc->catalog && ipDictGetQuietDict(doc->catalog, "Dests")))
                return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No '%s' name tree", "Dests");
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Name not found in dests tree - '%s'", shown.c_str());
        }
    } else if (name->type == IPOBJ_NAME) {
        key = ipNameGetStr(name->v.name);
        IPDict* dests = doc->catalog ? ipDictGetQuietDict(doc->catalog, "Dests") : nullptr;
        found = destsDictEntry(doc, key);
        // ... and entries of the Names tree by name.
        if (!found)
            found = destsTreeEntry(doc, key);
        if (!found) {
            if (!dests)
                return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Dests dictionary not found in document");
            return OLK_SET_ERROR(
                OLK_E_NO_SUCH_OBJECT, "Name not found in dests dictionary - '%s'", key.c_str());
        }
    } else {
        // fromValue and fromAction pass on whatever is not an array, so other types are turned
        // away here.
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Require string for dest not name");
    }
    if (found->type == IPOBJ_DICT) {
        IPDictEntry* d = ipDictFindEntryStr(found->v.dict, "D");
        if (!d)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "'D' missing from dests dict entry");
        found = resolved(doc, &d->value);
        if (!found)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    }
    // An entry that is itself a name or string stops here, so names cannot chain directly.
    if (found->type != IPOBJ_ARRAY)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unexpected destination format");
    // A loop is still possible through a page dictionary's action: name at step 0, array at 1,
    // action at 2, name again at 3.
    return fromArray(doc, found->v.array, dest, steps + 1);
}

} // namespace

// The value is returned as the tree gives it, possibly a reference, so destsTreeEntry resolves it.
// Invalid arguments give null without setting an error here, while a missing tree sets one.
IPObj* ipDocFindDestBytes(IPDoc* doc, const char* name, int length)
{
    if (!doc || !name || length < 0)
        return nullptr;
    IPDict* names = doc->catalog ? ipDictGetQuietDict(doc->catalog, "Names") : nullptr;
    IPDict* dests = names ? ipDictGetQuietDict(names, "Dests") : nullptr;
    if (!dests) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No '%s' name tree", "Dests");
        return nullptr;
    }
    IPObj* value = nullptr;
    if (ipNameTreeGet(dests, name, length, &value) != 0)
        return nullptr;
    return value;
}

// The record is cleared before the annotation is checked, so a failure does not leave an older
// destination in it. Subtype only has to be present; its value is not read.
int viewDestFromAnnot(IPDoc* doc, IPDict* annot, ViewDest* dest)
{
    if (!dest)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Destination invalid");
    viewDestClear(dest);
    dest->rect.top = dest->rect.left = -1;
    if (!annot || !ipDictFindEntryStr(annot, "Subtype"))
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Subtype missing from annot dict");
    return viewDestFromItem(doc, annot, dest);
}

// Dest is preferred to D, and A is consulted only when both are absent. An entry that fails to
// resolve is an error and does not fall back to A.
int viewDestFromItem(IPDoc* doc, IPDict* item, ViewDest* dest)
{
    if (!doc || !item || !dest)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Destination invalid");
    IPDictEntry* entry = ipDictFindEntryStr(item, "Dest");
    if (!entry)
        entry = ipDictFindEntryStr(item, "D");
    int rc = 0;
    if (entry) {
        rc = fromValue(doc, &entry->value, dest, 0);
    } else if (IPDict* action = ipDictGetQuietDict(item, "A")) {
        rc = fromAction(doc, action, dest, 0);
    } else {
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Destination missing from bookmark or hyperlink");
    }
    // Marked only on success, and only on this route; the three entry points below leave kind as
    // the caller set it.
    if (rc == 0)
        dest->kind = VIEWDEST_KIND_RESOLVED;
    return rc;
}

int viewDestFromAction(IPDoc* doc, IPDict* action, ViewDest* dest)
{
    return fromAction(doc, action, dest, 0);
}

int viewDestFromArray(IPDoc* doc, IPArray* array, ViewDest* dest)
{
    return fromArray(doc, array, dest, 0);
}

int viewDestFromName(IPDoc* doc, const IPObj* name, ViewDest* dest)
{
    return fromName(doc, name, dest, 0);
}

// Resolves into a scratch record and returns -1 on failure. The caller's error state is restored
// either way, so the return value is the only sign of failure.
int ipDestGetPageIndex(IPDoc* doc, const IPObj* value)
{
    if (!doc || !value)
        return -1;
    OLKErrorState before;
    olkErrorSave(&before);
    ViewDest dest;
    viewDestClear(&dest);
    int rc = fromValue(doc, value, &dest, 0);
    olkErrorRestore(&before);
    return rc ? -1 : dest.page;
}
