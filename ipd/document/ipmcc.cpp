// Marked-content operators (BDC BMC EMC DP MP): the tag stack and the layer
// stack of the parse context, the marked-content objects of the display list,
// and the program's own tags (object groups and locks, text marks).
//
// The private keys put into properties dictionaries here (/TagName, /PageNo,
// /Is_OCG, /Parent) are values of the private kind, which the writer never
// writes: the dictionaries may be the file's own.
#include "ipmcc.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipdoc.h"
#include "ipdocstyles.h"
#include "ipstyle.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipgroup.h"
#include "ipnametree.h"
#include "ipoperators.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipresdict.h"
#include "iptag.h"
#include "iptlgalleydict.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// A null pointer, an operand of another type or a name without its text compares as false, so
// callers can pass an unchecked operand or stack entry.
bool nameIs(const IPObj* v, const char* text)
{
    return v && v->type == IPOBJ_NAME && v->v.name && std::strcmp(v->v.name->text, text) == 0;
}

bool nameIs(const IPName* name, const char* text)
{
    return name && std::strcmp(name->text, text) == 0;
}

// Wraps a pointer in the private kind. The dictionary gets the bare pointer and no ownership, so
// the target must stay alive as long as the dictionary may be read. ipOCGetParent and stackTagName
// accept such a value by this type.
IPObj privateValue(void* pointer)
{
    IPObj v;
    v.type = IPOBJ_OPERATOR;
    v.v.ptr = pointer;
    return v;
}

IPObj privateInt(int value)
{
    IPObj v;
    v.type = IPOBJ_OPERATOR;
    // The pointer is cleared before the integer is set, so no indeterminate bytes remain in the
    // part of the value that the integer does not cover.
    v.v.ptr = nullptr;
    v.v.i = value;
    return v;
}

int putPrivate(IPDict* dict, const char* key, const IPObj& value)
{
    return ipDictPut(dict, ipNameIntern(key), &value);
}

// True only for a page that exists and passes the structure check. The program's own marks
// (groups, object points, text flags) are acted on only behind this test, so the same tags in
// other pages change no state.
bool validStructure(IPPage* page)
{
    return page && ipPageHasValidStructure(page);
}

// A mark object (kind BDC, BMC, MP or DP) holding the tag, with the innermost
// layer; not linked.
IPVisMark* makeMark(IPParseContext* ctx, int kind, const IPObj* tag)
{
    IPPage* page = ctx->page;
    IPVis* vis = ipVisCreate(page->arena, kind, ipParseContextGetOC(ctx));
    if (!vis)
        return nullptr;
    if (tag)
        vis->props = *tag;
    else
        ipObjSetNull(&vis->props);
    ipObjSetNull(&vis->mcTag);
    return static_cast<IPVisMark*>(vis);
}

// A tag written as a string, as some producers do, reads as the name of the
// same text, as other readers take it: the bytes up to the first NUL, at
// most a name's 127. Any other operand is left as it is.
void readTag(IPObj* tag)
{
    if (tag->type != IPOBJ_STRING)
        return;
    int length = 0;
    const char* text = ipObjGetString(tag, &length);
    std::string name(text ? text : "", text ? static_cast<size_t>(std::max(length, 0)) : 0);
    // When there is no NUL, find gives npos and the minimum falls to 127. The bytes "Span", NUL,
    // "x" give the name Span.
    name = name.substr(0, std::min<size_t>(name.find('\0'), 127));
    IPObj value;
    // If the name can't be made, the tag stays a string. BMC then rejects it, while BDC, DP and MP
    // carry on with an unnamed tag.
    if (ipObjSetName(name.c_str(), &value))
        *tag = value;
}

// The push comes first, so when it fails the name is not registered with the structure tree. When
// the registration fails, the entry is already on the tag stack and the error goes back to the
// operator.
int pushTag(IPParseContext* ctx, const IPObj* tag)
{
    if (int rc = ipParseContextTagPush(ctx, tag))
        return rc;
    return ipDocAddTagName(ctx->doc ? ctx->doc->structTree : nullptr, tag);
}

// The properties are popped first because they were written last: in "/Span <<...>> BDC" the
// dictionary is on top. With fewer than two operands the rest are discarded too, so a stray one
// can't be taken by the next operator. Both values are copied out, and the caller may change its
// copies.
int popTwo(IPParseContext* ctx, IPObj* tag, IPObj* properties, bool rawMessage)
{
    if (ipParseContextCount(ctx) < 2) {
        ipParseContextClearOperands(ctx);
        return rawMessage ? OLK_SET_ERROR_RAW(OLK_E_STACK_UNDERFLOW, "BDC")
                          : OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    }
    *properties = *ipParseContextPop(ctx);
    *tag = *ipParseContextPop(ctx);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Stacks

int ipOCStackPush(IPParseContext* ctx, IPDict* dict)
{
    if (!ctx || !dict)
        return 0;
    IPObj* type = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
    if (!type || !(nameIs(type, "OCG") || nameIs(type, "OCMD")))
        return 0;
    if (putPrivate(dict, "Is_OCG", privateInt(1)))
        olkClearError();
    // A dictionary that is already open keeps its /Parent and is not pushed again. With A open and
    // B inside it, B has /Parent A; opening A once more and giving it /Parent B would close a
    // loop.
    if (ctx->ocTop >= 0) {
        if (ipOCStackContains(ctx, dict))
            return 1;
        IPDict* outer = ctx->ocStack[ctx->ocTop];
        // This link is what ipOCIsVisibleWithParents follows: content in B is hidden when the
        // enclosing A is off, even if B itself is on. Failing to store it is not an error for the
        // page, so the error is cleared.
        if (outer != dict && putPrivate(dict, "Parent", privateValue(outer)))
            olkClearError();
    }
    if (ctx->ocTop + 1 < IP_OCSTACK_SIZE)
        ipParseContextOCPush(ctx, dict);
    return 1;
}

// Compares by address, so two dictionaries with equal contents count as different layers. An empty
// stack has ocTop below 0 and gives 0.
int ipOCStackContains(IPParseContext* ctx, IPDict* dict)
{
    if (!ctx || !dict)
        return 0;
    for (int i = 0; i <= ctx->ocTop && i < IP_OCSTACK_SIZE; i++)
        if (ctx->ocStack[i] == dict)
            return 1;
    return 0;
}

namespace {

// The tag name of a tag-stack entry: the name, or a dictionary's private
// /TagName; NULL (and no error) for anything else.
IPName* stackTagName(const IPObj* entry)
{
    if (!entry)
        return nullptr;
    if (entry->type == IPOBJ_NAME)
        return entry->v.name;
    if (entry->type == IPOBJ_DICT && entry->v.dict) {
        // BDC stores the name's pointer as a private value, so it is read back through the name
        // member although the type is not a name.
        IPDictEntry* e = ipDictFindEntryStr(entry->v.dict, "TagName");
        if (e && (e->value.type == IPOBJ_OPERATOR || e->value.type == IPOBJ_NAME))
            return e->value.v.name;
    }
    return nullptr;
}

} // namespace

// Recognises a span that carries nothing but a text id (/CI), for which no mark objects are made.
// BDC passes the tag and asks before it adds its private keys; EMC passes no tag and the
// dictionary from the tag stack, where the tag is found under /TagName.
int ipTagIsTextIdSpan(const IPObj* tag, IPDict* properties)
{
    if (!properties)
        return 0;
    IPName* name = nullptr;
    if (tag) {
        name = tag->type == IPOBJ_NAME ? tag->v.name : nullptr;
        if (!name)
            return 0;
    } else {
        IPObj self;
        ipObjSetDict(properties, &self);
        name = stackTagName(&self);
    }
    if (name && !nameIs(name, "Span") && !nameIs(name, "OrlecSpan"))
        return 0;
    // A /TagName that is there but can't be read as a name rules the span out; with no /TagName at
    // all, the entries alone decide.
    if (!tag && !name && ipDictFindEntryStr(properties, "TagName"))
        return 0;
    IPDictEntry* ci = ipDictFindEntryStr(properties, "CI");
    if (!ci || ci->value.type != IPOBJ_INT)
        return 0;
    // The entries are counted so that a span with further properties keeps its marks. At EMC the
    // dictionary <</CI 5>> has also received /TagName and /PageNo, which makes three.
    int count = ipDictGetCount(properties);
    if (ipDictFindEntryStr(properties, "PageNo"))
        return count == (tag ? 2 : 3) ? 1 : 0;
    return count == 1 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Operators

int ipOpBDC(IPParseContext* ctx)
{
    IPObj tag, properties;
    if (int rc = popTwo(ctx, &tag, &properties, true))
        return rc;
    readTag(&tag);
    IPPage* page = ctx->page;
    if (!page)
        return OLK_SET_ERROR(OLK_E_PARSE, "Page NULL for BDC");
    IPVisMark* mark = nullptr;
    bool layer = false;
    if (nameIs(&tag, IP_GROUP_MARK_TAG)) {
        if (validStructure(page) && properties.type == IPOBJ_DICT) {
            if (page->mcTop + 1 < IP_PAGE_MC_STACK_MAX) {
                // The new level starts at 1, and EMC closes the group when it has counted the
                // level down to 0.
                page->mcStack[++page->mcTop] = 1;
                if (int rc = ipPageOpenGroup(page, IP_GROUP_PRIVATE, properties.v.dict))
                    return rc;
            }
        }
    } else {
        // Only a named resource can open a layer. An /OC with an inline dictionary, or a name that
        // doesn't lead to a group or membership, goes on below as ordinary marked content, which
        // is why the lookup's error is cleared.
        if (nameIs(&tag, "OC") && properties.type == IPOBJ_NAME) {
            IPObj* resource = ipPageFindResource(page, "Properties", properties.v.name);
            if (resource && resource->type == IPOBJ_DICT && ipOCStackPush(ctx, resource->v.dict)) {
                properties = *resource;
                layer = true;
            }
            olkClearError();
        }
        if (!layer) {
            mark = makeMark(ctx, IP_VIS_BDC, &tag);
            if (!mark)
                return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "BDC");
            // The mark keeps the operand as written, here perhaps a name, and the dictionary it
            // resolves to separately. The local copy is replaced by that dictionary, since it is
            // what goes on the tag stack.
            mark->operand = properties;
            if (properties.type == IPOBJ_NAME && properties.v.name) {
                IPObj* resource = ipPageFindResourceEx(page, "Properties", properties.v.name, nullptr);
                if (resource && resource->type == IPOBJ_DICT) {
                    mark->properties = resource->v.dict;
                    properties = *resource;
                }
                olkClearError();
            }
        }
    }
    // The private keys below need a dictionary to live in. For "/Span /P1 BDC" where P1 isn't
    // found, the entry becomes <</Props /P1>>.
    if (properties.type != IPOBJ_DICT || !properties.v.dict) {
        // Anything else is kept under /Props of a dictionary of its own.
        IPDict* wrapper = ipDictCreateInArena(ctx->doc, page->arena);
        if (!wrapper)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(wrapper, ipNameIntern("Props"), &properties))
            return rc;
        ipObjSetDict(wrapper, &properties);
    } else if (mark && ipTagIsTextIdSpan(&tag, properties.v.dict)) {
        // The mark is dropped before it is linked. The test has to run before /TagName and /PageNo
        // are put in below, because it counts the dictionary's entries.
        mark = nullptr;
    }
    if (mark)
        ipPageAppendVisObj(page, mark);
    IPDict* dict = properties.v.dict;
    ipTagLinkMCID(page, dict);
    if (tag.type == IPOBJ_NAME && tag.v.name) {
        // EMC has only the dictionary to go by, so the tag travels in it.
        if (int rc = putPrivate(dict, "TagName", privateValue(tag.v.name)))
            return rc;
    }
    if (int rc = putPrivate(dict, "PageNo", privateInt(page->pageIndex)))
        return rc;
    return pushTag(ctx, &properties);
}

// There are no properties here, so the tag itself is the stack entry and must be a name; BDC lets
// other tags pass.
int ipOpBMC(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    IPObj tag = *top;
    readTag(&tag);
    if (tag.type != IPOBJ_NAME || !tag.v.name)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Name expected for BMC");
    if (!ctx->page)
        return OLK_SET_ERROR(OLK_E_PARSE, "Page NULL for BMC");
    // A lock makes no mark object but is still pushed, so that its EMC finds its own entry and not
    // that of the content around it.
    if (!nameIs(&tag, "OrlecLock")) {
        IPVisMark* mark = makeMark(ctx, IP_VIS_BMC, &tag);
        if (!mark)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "BMC");
        mark->operand = tag;
        ipPageAppendVisObj(ctx->page, mark);
    }
    return pushTag(ctx, &tag);
}

// Pops one entry and undoes what its BDC or BMC did, judged by the entry alone: close a group,
// leave a layer, do nothing for locks and text id spans, or else append a closing mark.
int ipOpEMC(IPParseContext* ctx)
{
    IPPage* page = ctx ? ctx->page : nullptr;
    // An EMC without its BDC or BMC (or one that would end a form's caller's
    // marked content) is passed over.
    if (!ctx || ctx->tagTop < 0 || ctx->tagTop <= ctx->tagFloor)
        return 0;
    // The entry is popped before the page is checked, so the tag stack stays in step even without
    // a page. With a floor of 2, a top of 3 is popped and a top of 2 is left alone.
    IPObj entry = *ipParseContextTagPop(ctx);
    if (!page)
        return 0;
    IPDict* dict = entry.type == IPOBJ_DICT ? entry.v.dict : nullptr;
    if (dict && ipDictFindEntryStr(dict, IP_GROUP_MARK_TAG)) {
        if (!validStructure(page))
            return 0;
        if (page->mcTop >= 0 && page->mcTop < IP_PAGE_MC_STACK_MAX) {
            // The level is taken off before the group is closed; if no group is open by then,
            // there is nothing more to do.
            if (--page->mcStack[page->mcTop] <= 0) {
                page->mcTop--;
                IPVis* open = ipPageGetOpenGroup(page);
                return open ? ipPageCloseGroup(page, open) : 0;
            }
        } else {
            return 0;
        }
    } else if (dict && ipDictFindEntryStr(dict, "Is_OCG")) {
        // BDC made no mark for a layer, so none is made for its end.
        if (ctx->ocTop >= 0)
            ipParseContextOCPop(ctx);
        return 0;
    } else if (nameIs(&entry, "OrlecLock") || (dict && ipTagIsTextIdSpan(nullptr, dict))) {
        return 0;
    }
    // The closing mark repeats the tag of its opening one: the name BMC pushed, or the one BDC
    // left under /TagName. Without either it carries null.
    IPName* name = stackTagName(&entry);
    IPObj tag;
    if (name) {
        tag.type = IPOBJ_NAME;
        tag.v.ptr = nullptr;
        tag.v.name = name;
    } else {
        ipObjSetNull(&tag);
    }
    IPVis* mark = ipVisCreate(page->arena, IP_VIS_EMC, ipParseContextGetOC(ctx));
    if (!mark)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "EMC");
    mark->props = tag;
    ipObjSetNull(&mark->mcTag);
    return ipPageAppendVisObj(page, mark);
}

// The program's own points set state for the text that follows and add nothing to the display
// list. Except for OrlecObject, which ends here in every case, one whose dictionary or value is
// missing falls through and is kept as an ordinary point.
int ipOpDP(IPParseContext* ctx)
{
    IPObj tag, properties;
    if (int rc = popTwo(ctx, &tag, &properties, false))
        return rc;
    readTag(&tag);
    IPPage* page = ctx->page;
    if (!page)
        return OLK_SET_ERROR(OLK_E_PARSE, "Page NULL for DP");
    IPDict* dict = properties.type == IPOBJ_DICT ? properties.v.dict : nullptr;
    if (tag.type == IPOBJ_NAME && tag.v.name) {
        if (nameIs(&tag, "OrlecObject")) {
            if (dict && validStructure(page)) {
                // A galley point with an id no file may give is ignored, and
                // the text after it belongs to no saved galley.
                if (!ipTLGalleyCheckSavedDict(page->doc, dict)) {
                    ctx->galleyNumber = 0;
                    return 0;
                }
                return ipStyleReadObject(ctx, dict);
            }
            return 0;
        }
        if (nameIs(&tag, "OrlecTw") && dict) {
            if (IPObj* tw = ipDictGetQuietStr(dict, "Tw", IPOBJ_REAL)) {
                page->gstate.wordSpacing = tw->v.r;
                return 0;
            }
        }
        if (nameIs(&tag, "OrlecCID") && dict) {
            if (IPObj* ci = ipDictGetQuietStr(dict, "CI", IPOBJ_INT)) {
                // Only the low 16 bits are kept: an id of 65537 becomes 1.
                page->textId = static_cast<uint16_t>(ci->v.i);
                return 0;
            }
        }
        if (nameIs(&tag, "OrlecFontSize") && dict) {
            // Any type is fetched and the conversion decides. If it fails, its error is cleared so
            // that it doesn't outlive the operator, and the point is kept as a mark.
            if (IPObj* v = ipDictGetQuietStr(dict, "v", -1)) {
                float size = 0;
                if (ipObjToReal(&size, v) == 0) {
                    ctx->recordedFontSize = size;
                    return 0;
                }
                olkClearError();
            }
        }
    }
    IPVisMark* mark = makeMark(ctx, IP_VIS_DP, &tag);
    if (!mark)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "DP");
    mark->operand = properties;
    if (properties.type == IPOBJ_NAME && properties.v.name) {
        IPObj* resource = ipPageFindResourceEx(page, "Properties", properties.v.name, nullptr);
        // Unlike in BDC, a name that isn't found is an error here, and the mark is left unlinked.
        if (!resource)
            return olkErrorOr(OLK_E_DOES_NOT_EXIST);
        if (resource->type == IPOBJ_DICT)
            mark->properties = resource->v.dict;
    }
    return ipPageAppendVisObj(page, mark);
}

// A tag that isn't a name skips the structure check and the table, and becomes a mark object on
// any page.
int ipOpMP(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPop(ctx);
    if (!top)
        return olkGetError();
    IPObj tag = *top;
    readTag(&tag);
    IPPage* page = ctx->page;
    if (!page)
        return OLK_SET_ERROR(OLK_E_PARSE, "Page NULL for MP");
    if (tag.type == IPOBJ_NAME && tag.v.name) {
        // Marks of the program's own text; other pages drop named points.
        if (!validStructure(page))
            return 0;
        struct Flag {
            const char* name;
            uint16_t flag;
            int lineBreak;
            int tab;
        };
        // Each row gives the bit to set and what to add to the two counters. LineBreak, LineBreak,
        // Tab from zero leave flags 0x28, two line breaks and one tab: repeated bits merge, while
        // the counters add up.
        static const Flag kFlags[] = {
            {"LineBreak", 0x08, 1, 0},
            {"ParaBreak", 0x80, 1, 0},
            {"TabTrailers", 0x40, 0, 0},
            {"LineWrap", 0x10, 0, 0},
            {"LineHyphen", 0x400, 0, 0},
            {"Tab", 0x20, 0, 1},
        };
        for (const Flag& f : kFlags) {
            if (nameIs(&tag, f.name)) {
                ctx->markFlags = static_cast<uint16_t>(ctx->markFlags | f.flag);
                ctx->lineBreaks = static_cast<uint16_t>(ctx->lineBreaks + f.lineBreak);
                ctx->tabs = static_cast<uint16_t>(ctx->tabs + f.tab);
                return 0;
            }
        }
        if (nameIs(&tag, "TextAttribsEnd")) {
            // Only the context's pointer is dropped; the attributes it pointed to are not freed
            // here.
            ctx->textAttributes = nullptr;
            return 0;
        }
    }
    IPVisMark* mark = makeMark(ctx, IP_VIS_MP, &tag);
    if (!mark)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "MP");
    mark->operand = tag;
    return ipPageAppendVisObj(page, mark);
}
