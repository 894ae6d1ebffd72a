// Optional content (layers): the default configuration applied at open, the
// state kept in each group's dictionary, and visibility of groups and
// membership dictionaries, through the layers that enclose them.
//
// /State, /Parent and /Is_OCG are private values (never written to a file).
// Walks over file data (/Order, /ON, /OFF, /Parent chains, memberships) keep a
// visited set: a loop in a hostile file ends the walk.
#include "iplayers.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipstring.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// Deepest nesting of /Order arrays followed.
constexpr int kMaxOrderNesting = 100;
// Longest /Parent chain followed.
constexpr int kMaxParents = 1000;

bool typeIs(IPDict* dict, const char* type)
{
    IPObj* t = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
    return t && t->v.name && std::strcmp(t->v.name->text, type) == 0;
}

IPDict* dictItem(IPArray* array, int i)
{
    IPObj* item = ipArrayGet(array, i);
    return item && item->type == IPOBJ_DICT ? item->v.dict : nullptr;
}

// Sets every group of an array (and of the arrays nested in it) to the state.
void setAll(IPArray* array, int state)
{
    std::unordered_set<const void*> seen;
    struct Level {
        IPArray* array;
        int next;
    };
    std::vector<Level> stack {{array, 0}};
    seen.insert(array);
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next >= ipArrayGetCount(top.array)) {
            stack.pop_back();
            continue;
        }
        IPObj* item = ipArrayGet(top.array, top.next++);
        if (!item)
            continue;
        if (item->type == IPOBJ_DICT && item->v.dict) {
            if (typeIs(item->v.dict, "OCG"))
                ipOCGSetState(item->v.dict, state);
        } else if (item->type == IPOBJ_ARRAY && item->v.array) {
            if (static_cast<int>(stack.size()) >= kMaxOrderNesting) {
                OLK_LOG("Layers stack overflow - %d\n", static_cast<int>(stack.size()));
                continue;
            }
            if (seen.insert(item->v.array).second)
                stack.push_back({item->v.array, 0});
        }
    }
    olkClearError();
}

IPArray* arrayValue(IPDict* dict, const char* key)
{
    IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_ARRAY);
    return v ? v->v.array : nullptr;
}

} // namespace

IPDict* ipDocGetOCDefaultConfig(IPDoc* doc)
{
    if (!doc)
        return nullptr;
    if (!doc->ocProperties) {
        IPObj* properties = ipDictGetQuietStr(doc->catalog, "OCProperties", IPOBJ_DICT);
        doc->ocProperties = properties ? properties->v.dict : nullptr;
    }
    IPObj* config = ipDictGetQuietStr(doc->ocProperties, "D", IPOBJ_DICT);
    return config ? config->v.dict : nullptr;
}

IPArray* ipDocGetOCOrder(IPDoc* doc)
{
    return arrayValue(ipDocGetOCDefaultConfig(doc), "Order");
}

void ipDocApplyOCDefaults(IPDoc* doc)
{
    IPDict* config = ipDocGetOCDefaultConfig(doc);
    if (!config)
        return;
    IPObj* base = ipDictGetQuietStr(config, "BaseState", IPOBJ_NAME);
    if (base && base->v.name && std::strcmp(base->v.name->text, "Unchanged") != 0) {
        int state = std::strcmp(base->v.name->text, "ON") == 0 ? 1 : 0;
        // Every group of the document takes the base state, listed in /Order or not.
        if (IPArray* all = arrayValue(doc->ocProperties, "OCGs"))
            setAll(all, state);
        if (IPArray* order = arrayValue(config, "Order"))
            setAll(order, state);
    }
    if (IPArray* on = arrayValue(config, "ON"))
        setAll(on, 1);
    if (IPArray* off = arrayValue(config, "OFF"))
        setAll(off, 0);
    olkClearError();
}

void ipOCGSetState(IPDict* group, int state)
{
    if (!group)
        return;
    IPObj v;
    v.type = IPOBJ_OPERATOR;
    v.v.ptr = nullptr;
    v.v.i = state ? 1 : 0;
    if (ipDictPut(group, ipNameIntern("State"), &v) == 0 && group->owner)
        group->owner->layerChanges++;
}

namespace {

// Deepest nesting of a visibility expression followed, and the most operands
// looked at in one (a hostile expression may share its arrays, so that its
// tree is far larger than the file); beyond either an operand reads as on.
constexpr int kMaxExpressionDepth = 50;
constexpr int kMaxExpressionWork = 10000;

bool groupIsOn(IPDict* group)
{
    IPDictEntry* state = ipDictFindEntryStr(group, "State");
    return state && state->value.type == IPOBJ_OPERATOR ? state->value.v.i != 0 : true;
}

// A visibility expression: a group, or [/And e...], [/Or e...], [/Not e]. An
// operand that is neither (a null, a number) is left out; an expression
// without a usable operator or operand, or beyond the limits, is on.
bool expressionIsOn(IPObj* e, int depth, int* work)
{
    if (!e || ++*work > kMaxExpressionWork)
        return true;
    if (e->type == IPOBJ_DICT)
        return e->v.dict && typeIs(e->v.dict, "OCG") ? groupIsOn(e->v.dict) : true;
    if (e->type != IPOBJ_ARRAY || !e->v.array || depth >= kMaxExpressionDepth)
        return true;
    IPArray* a = e->v.array;
    IPObj* op = ipArrayGet(a, 0);
    const char* name = op && op->type == IPOBJ_NAME && op->v.name ? op->v.name->text : "";
    bool isAnd = std::strcmp(name, "And") == 0, isOr = std::strcmp(name, "Or") == 0,
         isNot = std::strcmp(name, "Not") == 0;
    if (!isAnd && !isOr && !isNot)
        return true;
    bool any = false, all = true, seen = false;
    for (int i = 1; i < ipArrayGetCount(a); i++) {
        IPObj* operand = ipArrayGet(a, i);
        if (!operand || (operand->type != IPOBJ_DICT && operand->type != IPOBJ_ARRAY))
            continue;
        bool on = expressionIsOn(operand, depth + 1, work);
        seen = true;
        any = any || on;
        all = all && on;
        if (isNot)
            break;
    }
    if (!seen)
        return true;
    return isNot ? !all : isAnd ? all : any;
}

} // namespace

int ipOCIsVisible(IPDict* dict)
{
    if (!dict)
        return 1;
    IPObj* type = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
    if (!type || !type->v.name)
        return 1;
    const char* t = type->v.name->text;
    if (std::strcmp(t, "OCG") == 0)
        return groupIsOn(dict) ? 1 : 0;
    if (std::strcmp(t, "OCMD") != 0)
        return 1;
    // A visibility expression decides alone when there is one.
    if (IPObj* expression = ipDictGetQuietStr(dict, "VE", IPOBJ_ARRAY)) {
        int work = 0;
        bool on = expressionIsOn(expression, 0, &work);
        olkClearError();
        return on ? 1 : 0;
    }
    IPObj* members = ipDictGetQuietStr(dict, "OCGs", -1);
    if (!members)
        return 0;
    bool any = false, all = true;
    if (members->type == IPOBJ_DICT) {
        // A membership dictionary names groups, never other memberships.
        bool visible = typeIs(members->v.dict, "OCG") ? groupIsOn(members->v.dict) : true;
        any = all = visible;
    } else if (members->type == IPOBJ_ARRAY) {
        for (int i = 0; i < ipArrayGetCount(members->v.array); i++) {
            IPDict* group = dictItem(members->v.array, i);
            if (!group)
                continue;
            bool visible = typeIs(group, "OCG") ? groupIsOn(group) : true;
            any = any || visible;
            all = all && visible;
        }
    } else {
        return 0;
    }
    olkClearError();
    IPObj* policy = ipDictGetQuietStr(dict, "P", IPOBJ_NAME);
    const char* p = policy && policy->v.name ? policy->v.name->text : "AnyOn";
    if (std::strcmp(p, "AnyOn") == 0)
        return any;
    if (std::strcmp(p, "AllOn") == 0)
        return all;
    if (std::strcmp(p, "AnyOff") == 0)
        return !all;
    if (std::strcmp(p, "AllOff") == 0)
        return !any;
    return 0;
}

IPDict* ipOCGetParent(IPDict* dict)
{
    IPDictEntry* e = ipDictFindEntryStr(dict, "Parent");
    if (!e || e->value.type != IPOBJ_OPERATOR || !e->value.v.ptr)
        return nullptr;
    auto* parent = static_cast<IPDict*>(e->value.v.ptr);
    if (parent == dict) {
        ipDictDelete(dict, e->key);
        return nullptr;
    }
    return parent;
}

int ipOCIsVisibleWithParents(IPDict* dict)
{
    std::unordered_set<const IPDict*> seen;
    for (int i = 0; dict && i < kMaxParents && seen.insert(dict).second; i++) {
        if (!ipOCIsVisible(dict))
            return 0;
        dict = ipOCGetParent(dict);
    }
    return 1;
}

int ipOCMDContainsGroup(IPDict* group, IPDict* membership)
{
    if (!group || !membership)
        return 0;
    IPObj* members = ipDictGetQuietStr(membership, "OCGs", -1);
    if (!members)
        return 0;
    if (members->type == IPOBJ_DICT)
        return members->v.dict == group ? 1 : 0;
    if (members->type != IPOBJ_ARRAY)
        return 0;
    for (int i = 0; i < ipArrayGetCount(members->v.array); i++)
        if (dictItem(members->v.array, i) == group)
            return 1;
    return 0;
}

int ipOCIsWithin(IPDict* group, IPDict* dict)
{
    std::unordered_set<const IPDict*> seen;
    for (int i = 0; dict && i < kMaxParents && seen.insert(dict).second; i++) {
        if (dict == group || ipOCMDContainsGroup(group, dict))
            return 1;
        dict = ipOCGetParent(dict);
    }
    return 0;
}

IChar* ipOCGGetName(IPDict* dict)
{
    IPObj* name = ipDictGetQuietStr(dict, "Name", IPOBJ_STRING);
    if (name && name->v.string)
        return ipString2ichar(name->v.string);
    return istrdupc("OCMD");
}

void ipOCGSetName(IPDict* dict, const IChar* name)
{
    if (!dict || !name || !name[0])
        return;
    IPString* text = ipStringCreatePDFText(dict->arena, name, static_cast<int>(istrlen(name)));
    if (!text)
        return;
    IPObj v;
    ipDictPut(dict, ipNameIntern("Name"), ipObjSetString(text, &v));
}

IChar* ipOCOrderGetLabel(IPArray* array)
{
    IPObj* first = ipArrayGet(array, 0);
    if (!first || first->type != IPOBJ_STRING || !first->v.string)
        return nullptr;
    return ipString2ichar(first->v.string);
}

int ipLayerIsVisible(IPDoc* doc, IPDict* layer)
{
    (void)doc;
    return ipOCIsVisibleWithParents(layer);
}
