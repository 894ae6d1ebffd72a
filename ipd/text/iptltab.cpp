// Tab stops of paragraphs. A paragraph's "Tabs" array keeps its stops in the
// order they were added; every lookup scans the whole array.
#include "iptltab.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "iptline.h"
#include "iptlstyle.h"

#include <cmath>
#include <cstring>

namespace {

const char* tabKindName(int kind)
{
    switch (kind) {
    case 'C': return "Center";
    case 'D': return "Decimal";
    case 'R': return "Right";
    case 'S': return "Special";
    default: return "Left";
    }
}

int tabPutInt(IPDict* stop, const char* key, int value)
{
    if (!stop)
        return 0;
    IPObj v;
    return ipDictPut(stop, ipNameIntern(key), ipObjSetInt(value, &v));
}

int tabGetInt(IPDict* stop, const char* key, int absent)
{
    IPObj* v = stop ? ipDictGetQuietStr(stop, key, IPOBJ_INT) : nullptr;
    return v ? ipObjGetInt(v) : absent;
}

// The array's item as a stop, null for anything else.
IPDict* tabAt(IPDict* para, IPArray* tabs, int i)
{
    return ipObjGetDictResolved(para->owner, ipArrayGet(tabs, i));
}

} // namespace

int ipTLTabGetType(IPDict* stop)
{
    IPObj* v = stop ? ipDictGetQuietStr(stop, "Type", IPOBJ_NAME) : nullptr;
    const char* name = v ? ipNameGetStr(v->v.name) : "";
    static const struct {
        const char* name;
        int kind;
    } kKinds[] = {{"Right", 'R'}, {"Center", 'C'}, {"Decimal", 'D'}, {"Special", 'S'}};
    for (const auto& k : kKinds) {
        if (!std::strcmp(name, k.name))
            return k.kind;
    }
    return 'L';
}

int ipTLTabSetType(IPDict* stop, int kind)
{
    if (!stop)
        return 0;
    IPObj v;
    return ipDictPut(stop, ipNameIntern("Type"), ipObjSetName(tabKindName(kind), &v));
}

float ipTLTabGetPos(IPDict* stop)
{
    IPObj* v = stop ? ipDictGetQuietStr(stop, "Pos", -1) : nullptr;
    if (!v || (v->type != IPOBJ_INT && v->type != IPOBJ_REAL))
        return 0;
    float pos = ipObjGetReal(v);
    return std::isfinite(pos) ? pos : 0;
}

int ipTLTabSetPos(IPDict* stop, float pos)
{
    if (!stop)
        return 0;
    IPObj v;
    return ipDictPut(stop, ipNameIntern("Pos"), ipObjSetReal(pos, &v));
}

uint16_t ipTLTabGetLeader(IPDict* stop)
{
    return static_cast<uint16_t>(tabGetInt(stop, "TabLeader", 0));
}

int ipTLTabSetLeader(IPDict* stop, uint16_t leader)
{
    return tabPutInt(stop, "TabLeader", leader);
}

int ipTLTabGetTrailers(IPDict* stop)
{
    return tabGetInt(stop, "TabTrailers", 0);
}

int ipTLTabSetTrailers(IPDict* stop, int trailers)
{
    return tabPutInt(stop, "TabTrailers", trailers);
}

int ipTLTabGetInheritsFID(IPDict* stop)
{
    return tabGetInt(stop, "TabInheritsFID", 1);
}

int ipTLTabSetInheritsFID(IPDict* stop, int inherits)
{
    return tabPutInt(stop, "TabInheritsFID", inherits);
}

IPName* ipTLTabGetName(IPDict* stop)
{
    IPObj* v = stop ? ipDictGetQuietStr(stop, "Name", IPOBJ_NAME) : nullptr;
    return v ? v->v.name : nullptr;
}

IPArray* ipTLTabsGet(IPDict* para)
{
    return para ? ipDictGetQuietArray(para, "Tabs") : nullptr;
}

IPDict* ipTLTabFindNear(IPDict* para, float pos, float tolerance)
{
    IPArray* tabs = ipTLTabsGet(para);
    // A stop at 0 is never found by position: 0 asks for no stop.
    if (!tabs || pos == 0)
        return nullptr;
    for (int i = 0; i < ipArrayGetCount(tabs); i++) {
        IPDict* stop = tabAt(para, tabs, i);
        if (stop && std::fabs(ipTLTabGetPos(stop) - pos) < tolerance)
            return stop;
    }
    return nullptr;
}

IPDict* ipTLTabFindAt(IPDict* para, float pos)
{
    return ipTLTabFindNear(para, pos, 0.01f);
}

IPDict* ipTLTabNext(IPDict* para, float x)
{
    IPDict* set = para;
    IPArray* tabs = ipTLTabsGet(para);
    if (!tabs && para && para->owner) {
        set = para->owner->defaultTabs;
        tabs = ipTLTabsGet(set);
    }
    if (!tabs)
        return nullptr;
    const double from = static_cast<double>(x) + 0.05;
    IPDict* best = nullptr;
    double bestPos = 0;
    for (int i = 0; i < ipArrayGetCount(tabs); i++) {
        IPDict* stop = tabAt(set, tabs, i);
        if (!stop)
            continue;
        double pos = ipTLTabGetPos(stop);
        if (pos > from && pos - from < 1000000.0 && (!best || pos < bestPos)) {
            best = stop;
            bestPos = pos;
        }
    }
    return best;
}

IPDict* ipTLTabFindBullet(IPDict* para)
{
    IPArray* tabs = ipTLTabsGet(para);
    for (int i = 0; tabs && i < ipArrayGetCount(tabs); i++) {
        IPDict* stop = tabAt(para, tabs, i);
        IPName* name = ipTLTabGetName(stop);
        if (name && !std::strcmp(ipNameGetStr(name), "Bullet"))
            return stop;
    }
    return nullptr;
}

IPDict* ipTLTabAdd(IPDict* para, int kind, float pos)
{
    if (!para || !para->owner)
        return nullptr;
    if (IPDict* stop = ipTLTabFindAt(para, pos)) {
        if (ipTLTabSetType(stop, kind))
            return nullptr;
        return stop;
    }
    IPDoc* doc = para->owner;
    IPObj v;
    IPArray* tabs = ipTLTabsGet(para);
    if (!tabs) {
        tabs = ipArrayCreateInArena(doc, 4, para->arena);
        if (!tabs || ipDictPut(para, ipNameIntern("Tabs"), ipObjSetArray(tabs, &v)))
            return nullptr;
    }
    IPDict* stop = ipDictCreateInArena(doc, para->arena);
    if (!stop || ipTLTabSetType(stop, kind) || ipTLTabSetPos(stop, pos)
        || ipArrayAppend(tabs, ipObjSetDict(stop, &v)))
        return nullptr;
    return stop;
}

IPDict* ipTLTabAddBullet(IPDict* para, float pos)
{
    IPDict* stop = ipTLTabAdd(para, 'L', pos);
    IPObj v;
    if (!stop || ipDictPut(stop, ipNameIntern("Name"), ipObjSetName("Bullet", &v)))
        return nullptr;
    return stop;
}

int ipTLTabRemove(IPDict* para, IPDict* stop)
{
    IPArray* tabs = ipTLTabsGet(para);
    for (int i = 0; tabs && stop && i < ipArrayGetCount(tabs); i++) {
        if (tabAt(para, tabs, i) == stop)
            return ipArrayDelete(tabs, i);
    }
    return 0;
}

int ipTLTabsShift(TLine* line, float dx)
{
    IPDict* para = ipTLGetParaAttribs(line);
    IPArray* tabs = ipTLTabsGet(para);
    IPDict* bullet = ipTLTabFindBullet(para);
    for (int i = 0; tabs && i < ipArrayGetCount(tabs); i++) {
        IPDict* stop = tabAt(para, tabs, i);
        if (stop && stop != bullet) {
            if (int rc = ipTLTabSetPos(stop, ipTLTabGetPos(stop) + dx))
                return rc;
        }
    }
    return 0;
}

int ipDocCreateDefaultTabs(IPDoc* doc)
{
    if (!doc)
        return 0;
    doc->defaultTabs = nullptr;
    IPDict* set = ipDictCreate(doc);
    if (!set)
        return olkGetError();
    for (int i = 0; i < 50; i++) {
        if (!ipTLTabAdd(set, 'L', 72.0f * static_cast<float>(i + 1)))
            return olkGetError();
    }
    doc->defaultTabs = set;
    return 0;
}
