// Form-field records of a page (ipfield.h): reading the AcroForm Fields tree
// and the page's Annots into one record per widget, the inherited lookups
// through Parent, and the value, state and selection read from them.
#include "ipfield.h"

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

#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// Deepest Parent chain and Kids nesting followed.
constexpr int kMaxDepth = 100;

IPDict* dictOf(IPDoc* doc, IPObj* value)
{
    if (value && value->type == IPOBJ_REF)
        value = ipDocResolveValue(doc, value);
    return value && value->type == IPOBJ_DICT ? value->v.dict : nullptr;
}

// The widget's text as UTF-8 into a buffer of size bytes, cut at a character
// boundary so that at most IP_FIELD_NAME_MAX bytes are kept.
void utf8Into(const IPString* s, char* buffer, size_t size)
{
    buffer[0] = 0;
    if (!s || size == 0)
        return;
    IChar* text = ipStringDecodeText(s);
    char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
    std::free(text);
    if (!utf8)
        return;
    size_t limit = size - 1 < IP_FIELD_NAME_MAX ? size - 1 : IP_FIELD_NAME_MAX;
    size_t n = std::strlen(utf8);
    if (n > limit) {
        n = limit;
        // Back off continuation bytes so no character is cut in two.
        while (n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(buffer, utf8, n);
    buffer[n] = 0;
    std::free(utf8);
}

IChar* textOf(const IPObj* value)
{
    if (!value || value->type != IPOBJ_STRING)
        return nullptr;
    return ipStringDecodeText(value->v.string);
}

void freeOptions(IPField* f)
{
    for (int i = 0; i < f->optCount; i++) {
        if (f->optDisplay)
            std::free(f->optDisplay[i]);
        if (f->optExport)
            std::free(f->optExport[i]);
    }
    std::free(f->optDisplay);
    std::free(f->optExport);
    f->optDisplay = f->optExport = nullptr;
    f->optCount = 0;
}

void freeValue(IPField* f)
{
    std::free(f->text);
    f->text = nullptr;
    std::free(f->selIndexes);
    f->selIndexes = nullptr;
    f->selCount = 0;
    f->selIndex = -1;
}

void freeRecord(IPField* f)
{
    freeValue(f);
    freeOptions(f);
    std::free(f);
}

// Opt: strings (export value and display text alike) or [export display] pairs.
void readOptions(IPDoc* doc, IPField* f)
{
    IPObj* opt = ipFieldLookup(f->widget, "Opt", IPOBJ_ARRAY, nullptr);
    if (!opt)
        return;
    IPArray* a = opt->v.array;
    int n = a->count < IP_FIELD_OPTIONS_MAX ? a->count : IP_FIELD_OPTIONS_MAX;
    if (n <= 0)
        return;
    f->optDisplay = static_cast<IChar**>(olkcallocArray(static_cast<size_t>(n), sizeof(IChar*), "ipFieldGetOptions"));
    f->optExport = static_cast<IChar**>(olkcallocArray(static_cast<size_t>(n), sizeof(IChar*), "ipFieldGetOptions Values"));
    if (!f->optDisplay || !f->optExport) {
        freeOptions(f);
        return;
    }
    int count = 0;
    for (int i = 0; i < n; i++) {
        IPObj* item = ipDocResolveValue(doc, &a->items[i]);
        IChar* exportText = nullptr;
        IChar* displayText = nullptr;
        if (item && item->type == IPOBJ_STRING) {
            exportText = textOf(item);
            displayText = textOf(item);
        } else if (item && item->type == IPOBJ_ARRAY && item->v.array->count >= 2) {
            exportText = textOf(ipDocResolveValue(doc, &item->v.array->items[0]));
            displayText = textOf(ipDocResolveValue(doc, &item->v.array->items[1]));
        }
        if (!exportText || !displayText) {
            // An option that is not text still takes its place, as an empty text.
            std::free(exportText);
            std::free(displayText);
            exportText = istrdupc("");
            displayText = istrdupc("");
        }
        f->optExport[count] = exportText;
        f->optDisplay[count] = displayText;
        count++;
    }
    f->optCount = count;
}

int exportIndexOf(const IPField* f, const IPObj* value)
{
    if (!value || value->type != IPOBJ_STRING)
        return -1;
    IChar* text = textOf(value);
    int found = -1;
    for (int i = 0; text && i < f->optCount && found < 0; i++)
        if (f->optExport[i] && istrcmp(f->optExport[i], text) == 0)
            found = i;
    std::free(text);
    return found;
}

void addSelection(IPField* f, std::vector<int32_t>& out, int index)
{
    if (index < 0 || index >= f->optCount)
        return;
    for (int32_t i : out)
        if (i == index)
            return;
    out.push_back(index);
}

void readChoice(IPDoc* doc, IPField* f)
{
    readOptions(doc, f);
    std::vector<int32_t> selected;
    IPObj* v = ipFieldLookup(f->widget, "V", -1, nullptr);
    IPObj* indexes = ipFieldLookup(f->widget, "I", IPOBJ_ARRAY, nullptr);
    if (v && v->type == IPOBJ_STRING) {
        f->text = textOf(v);
        addSelection(f, selected, exportIndexOf(f, v));
    } else if (v && v->type == IPOBJ_ARRAY) {
        for (int i = 0; i < v->v.array->count; i++)
            addSelection(f, selected, exportIndexOf(f, ipDocResolveValue(doc, &v->v.array->items[i])));
    }
    if (selected.empty() && indexes) {
        for (int i = 0; i < indexes->v.array->count; i++) {
            IPObj* item = ipDocResolveValue(doc, &indexes->v.array->items[i]);
            if (item && item->type == IPOBJ_INT)
                addSelection(f, selected, item->v.i);
        }
    }
    f->selIndex = selected.size() == 1 ? selected[0] : -1;
    if (!selected.empty()) {
        f->selIndexes = static_cast<int32_t*>(
            olkcallocArray(selected.size(), sizeof(int32_t), "ipFieldGetSelIndices"));
        if (f->selIndexes) {
            std::memcpy(f->selIndexes, selected.data(), selected.size() * sizeof(int32_t));
            f->selCount = static_cast<int32_t>(selected.size());
        }
    }
}

IPName* firstStateOf(IPDict* states)
{
    IPName* off = ipNameIntern("Off");
    for (IPDictEntry* e = ipDictFirstEntry(states); e; e = ipDictNextEntry(e)) {
        IPName* key = ipDictEntryGetName(e);
        if (key != off)
            return key;
    }
    return nullptr;
}

void readStates(IPDoc* doc, IPField* f)
{
    f->offState = ipNameIntern("Off");
    IPDict* ap = ipDictGetQuietDict(f->widget, "AP");
    IPName* on = nullptr;
    if (ap) {
        on = firstStateOf(dictOf(doc, ipDictGetQuietStr(ap, "N", -1)));
        if (!on)
            on = firstStateOf(dictOf(doc, ipDictGetQuietStr(ap, "D", -1)));
    }
    f->onState = on ? on : ipNameIntern("Yes");
    IPObj* as = ipDictGetQuietStr(f->widget, "AS", IPOBJ_NAME);
    IPObj* v = ipFieldLookup(f->widget, "V", IPOBJ_NAME, nullptr);
    f->state = as ? as->v.name : v ? v->v.name : f->offState;
}

void readValue(IPDoc* doc, IPField* f)
{
    freeValue(f);
    switch (f->kind) {
    case IP_FIELD_TEXT:
        f->text = textOf(ipFieldLookup(f->widget, "V", IPOBJ_STRING, nullptr));
        break;
    case IP_FIELD_BUTTON:
        if (!(f->flags & IP_FF_PUSHBUTTON))
            readStates(doc, f);
        break;
    case IP_FIELD_CHOICE:
        freeOptions(f);
        readChoice(doc, f);
        break;
    default:
        break;
    }
}

struct Reader {
    IPPage* page;
    IPDoc* doc;
    uint32_t pageRef;
    IPDict* acroForm;
    std::unordered_set<IPDict*> onPage; // widgets of this page's Annots
    std::unordered_set<IPDict*> elsewhere; // widgets of other pages' Annots (made on demand)
    bool elsewhereRead = false;
    std::unordered_set<IPDict*> seen; // dictionaries entered by the walk
    std::unordered_set<IPDict*> recorded;
    IPField* head = nullptr;
    IPField* tail = nullptr;

    void append(IPField* f)
    {
        if (tail)
            tail->next = f;
        else
            head = f;
        tail = f;
    }

    bool inOtherAnnots(IPDict* widget)
    {
        if (!elsewhereRead) {
            elsewhereRead = true;
            for (int i = 0; i < doc->pageCount; i++) {
                if (i == page->pageIndex || !doc->pageRefs)
                    continue;
                IPObj* p = ipDocResolveRef(doc, doc->pageRefs[i]);
                IPDict* pd = p && p->type == IPOBJ_DICT ? p->v.dict : nullptr;
                IPArray* annots = ipDictGetQuietArray(pd, "Annots");
                for (int k = 0; annots && k < annots->count; k++)
                    if (IPDict* a = dictOf(doc, &annots->items[k]))
                        elsewhere.insert(a);
            }
            olkClearError();
        }
        return elsewhere.count(widget) > 0;
    }

    // A widget belongs to the page whose Annots lists it; one that no Annots
    // lists goes by its P, and without P to the first page.
    bool belongs(IPDict* widget)
    {
        if (onPage.count(widget))
            return true;
        IPObj* p = ipFieldLookup(widget, "P", IPOBJ_REF, nullptr);
        if (p)
            return p->v.ref == pageRef && !inOtherAnnots(widget);
        return page->pageIndex == 0 && !inOtherAnnots(widget);
    }

    void read(IPDict* widget, IPDict* parent)
    {
        if (recorded.count(widget) || !belongs(widget))
            return;
        IPArray* rect = ipDictGetQuietArray(widget, "Rect");
        if (!rect || rect->count != 4)
            return;
        IPObj* ft = ipFieldLookup(widget, "FT", IPOBJ_NAME, nullptr);
        if (!ft)
            return;
        const char* type = ft->v.name->text;
        uint8_t kind = std::strcmp(type, "Btn") == 0 ? IP_FIELD_BUTTON
            : std::strcmp(type, "Tx") == 0           ? IP_FIELD_TEXT
            : std::strcmp(type, "Ch") == 0           ? IP_FIELD_CHOICE
            : std::strcmp(type, "Sig") == 0          ? IP_FIELD_SIGNATURE
                                                     : 0;
        if (!kind)
            return;
        auto* f = static_cast<IPField*>(olkcalloc(sizeof(IPField), "ipAcroFormCreate"));
        if (!f)
            return;
        f->actionKind = IP_ACTION_UNKNOWN;
        f->selIndex = -1;
        f->kind = kind;
        f->widget = widget;
        f->parent = parent;
        f->acroForm = acroForm;
        f->pageNum = page->pageIndex;
        IPObj* ff = ipFieldLookup(widget, "Ff", IPOBJ_INT, nullptr);
        f->flags = ff ? ff->v.i : 0;
        IPObj* own = ipDictGetQuietStr(widget, "T", IPOBJ_STRING);
        utf8Into(own ? own->v.string : nullptr, f->name, sizeof f->name);
        char scratch[IP_FIELD_NAME_MAX + 1];
        IPDict* holder = ipFieldGetNameInto(widget, scratch, sizeof scratch);
        f->valueHolder = holder ? holder : widget;
        readValue(doc, f);
        recorded.insert(widget);
        append(f);
    }

    void walk(IPArray* kids, IPDict* parent, int depth)
    {
        if (!kids || depth > kMaxDepth)
            return;
        for (int i = 0; i < kids->count; i++) {
            IPDict* entry = dictOf(doc, &kids->items[i]);
            if (!entry || !seen.insert(entry).second)
                continue;
            IPObj* sub = ipDictGetQuietStr(entry, "Kids", IPOBJ_ARRAY);
            if (sub)
                walk(sub->v.array, entry, depth + 1);
            else
                read(entry, parent);
        }
    }
};

IPField* readFields(IPPage* page)
{
    IPDoc* doc = page->doc;
    if (!doc || !page->dict)
        return nullptr;
    Reader r;
    r.page = page;
    r.doc = doc;
    r.pageRef = page->dict->ownRef;
    if (!r.pageRef && doc->pageRefs && page->pageIndex >= 0 && page->pageIndex < doc->pageCount)
        r.pageRef = doc->pageRefs[page->pageIndex];
    r.acroForm = doc->catalog ? ipDictGetQuietDict(doc->catalog, "AcroForm") : nullptr;
    IPArray* annots = ipDictGetQuietArray(page->dict, "Annots");
    std::vector<IPDict*> widgets;
    IPName* widgetName = ipNameIntern("Widget");
    for (int i = 0; annots && i < annots->count; i++) {
        IPDict* a = dictOf(doc, &annots->items[i]);
        if (!a)
            continue;
        r.onPage.insert(a);
        IPObj* subtype = ipDictGetQuietStr(a, "Subtype", IPOBJ_NAME);
        if (subtype && subtype->v.name == widgetName)
            widgets.push_back(a);
    }
    IPArray* fields = nullptr;
    if (r.acroForm) {
        fields = ipDictGetQuietArray(r.acroForm, "Fields");
        // A form without a Fields array has no fields at all.
        if (!fields) {
            olkClearError();
            return nullptr;
        }
    }
    // Widgets found only through Annots come first, in Annots order.
    Reader tree = r;
    tree.walk(fields, nullptr, 0);
    for (IPDict* w : widgets)
        if (!tree.recorded.count(w) && !tree.seen.count(w))
            r.read(w, r.acroForm);
    if (r.tail) {
        r.tail->next = tree.head;
        tree.head = r.head;
    }
    olkClearError();
    return tree.head;
}

} // namespace

IPField* ipPageGetFields(IPPage* page)
{
    if (!page)
        return nullptr;
    if (!page->fields)
        page->fields = readFields(page);
    return static_cast<IPField*>(page->fields);
}

void ipPageFreeFields(IPPage* page)
{
    if (!page)
        return;
    for (IPField* f = static_cast<IPField*>(page->fields); f;) {
        IPField* next = f->next;
        freeRecord(f);
        f = next;
    }
    page->fields = nullptr;
}

IPObj* ipFieldLookup(IPDict* dict, const char* key, int type, IPDict** holder)
{
    if (holder)
        *holder = nullptr;
    IPDict* seen[kMaxDepth + 1];
    int depth = 0;
    for (IPDict* d = dict; d && depth <= kMaxDepth; depth++) {
        for (int i = 0; i < depth; i++)
            if (seen[i] == d)
                return nullptr;
        seen[depth] = d;
        IPObj* v = ipDictGetQuietStr(d, key, type);
        if (v) {
            if (holder)
                *holder = d;
            return v;
        }
        d = ipDictGetQuietDict(d, "Parent");
    }
    return nullptr;
}

IPDict* ipFieldGetNameInto(IPDict* dict, char* buffer, size_t size)
{
    if (buffer && size)
        buffer[0] = 0;
    IPDict* holder = nullptr;
    IPObj* t = ipFieldLookup(dict, "T", IPOBJ_STRING, &holder);
    if (t && buffer && size)
        utf8Into(t->v.string, buffer, size);
    return t ? holder : nullptr;
}

char* ipFieldGetName(IPDict* dict)
{
    char buffer[IP_FIELD_NAME_MAX + 1];
    if (!ipFieldGetNameInto(dict, buffer, sizeof buffer))
        return nullptr;
    size_t n = std::strlen(buffer) + 1;
    char* copy = static_cast<char*>(olkmalloc(n, "ipFieldGetName"));
    if (copy)
        std::memcpy(copy, buffer, n);
    return copy;
}

const char* ipFieldGetExportName(IPField* field, char* buffer, size_t size)
{
    if (!buffer || !size)
        return "";
    buffer[0] = 0;
    if (!field)
        return buffer;
    if (field->name[0]) {
        std::strncpy(buffer, field->name, size - 1);
        buffer[size - 1] = 0;
        return buffer;
    }
    ipFieldGetNameInto(field->widget, buffer, size);
    return buffer;
}

int ipFieldGetActionType(IPField* field)
{
    if (!field)
        return IP_ACTION_NONE;
    if (field->actionKind != IP_ACTION_UNKNOWN)
        return field->actionKind;
    IPDict* action = ipDictGetQuietDict(field->widget, "A");
    IPObj* s = action ? ipDictGetQuietStr(action, "S", IPOBJ_NAME) : nullptr;
    int kind = IP_ACTION_NONE;
    if (s) {
        const char* t = s->v.name->text;
        kind = std::strcmp(t, "SubmitForm") == 0 ? IP_ACTION_SUBMIT
            : std::strcmp(t, "ImportData") == 0  ? IP_ACTION_IMPORT
            : std::strcmp(t, "ResetForm") == 0   ? IP_ACTION_RESET
                                                 : IP_ACTION_OTHER;
    }
    field->action = kind == IP_ACTION_NONE ? nullptr : action;
    field->actionKind = kind;
    return kind;
}

void ipFieldSetCachedAction(IPField* field, IPDict* action, int kind)
{
    if (!field)
        return;
    field->action = action;
    field->actionKind = kind;
}

IPObj* ipFieldGetDefaultValue(IPDoc* /*doc*/, IPDict* fieldDict)
{
    return ipFieldLookup(fieldDict, "DV", -1, nullptr);
}

int ipFieldGetChoiceIndex(IPDict* fieldDict, IPField* field)
{
    if (!field)
        return -1;
    return exportIndexOf(field, ipFieldLookup(fieldDict ? fieldDict : field->widget, "V", IPOBJ_STRING, nullptr));
}

int ipFieldGetISelectedIndex(IPDict* fieldDict, IPField* field)
{
    if (!field)
        return -1;
    IPDict* d = fieldDict ? fieldDict : field->widget;
    IPObj* indexes = ipFieldLookup(d, "I", IPOBJ_ARRAY, nullptr);
    if (indexes && indexes->v.array->count > 0) {
        IPObj* first = ipDocResolveValue(d->owner, &indexes->v.array->items[0]);
        if (first && first->type == IPOBJ_INT && first->v.i >= 0 && first->v.i < field->optCount)
            return first->v.i;
    }
    IPObj* v = ipFieldLookup(d, "V", IPOBJ_ARRAY, nullptr);
    if (v && v->v.array->count > 0)
        return exportIndexOf(field, ipDocResolveValue(d->owner, &v->v.array->items[0]));
    return -1;
}

const int32_t* ipFieldGetSelIndices(IPField* field, int* count)
{
    if (count)
        *count = field ? field->selCount : 0;
    return field ? field->selIndexes : nullptr;
}

int ipFieldRefreshValue(IPField* field)
{
    if (!field)
        return 0;
    readValue(field->widget ? field->widget->owner : nullptr, field);
    olkClearError();
    return 0;
}

int ipFieldUpdateButtonState(IPPage* /*page*/, IPField* field)
{
    if (!field || field->kind != IP_FIELD_BUTTON || (field->flags & IP_FF_PUSHBUTTON))
        return 0;
    if (!field->onState)
        readStates(field->widget->owner, field);
    IPObj* v = ipFieldLookup(field->widget, "V", IPOBJ_NAME, nullptr);
    IPName* state = v && v->v.name == field->onState ? field->onState : field->offState;
    IPObj value;
    ipObjSetName(state->text, &value);
    if (int rc = ipDictPut(field->widget, ipNameIntern("AS"), &value))
        return rc;
    field->state = state;
    return 0;
}

char* ipFieldGetTextUTF8(const IPField* field)
{
    if (!field || !field->text) {
        char* empty = static_cast<char*>(olkmalloc(1, "ipFieldGetTextUTF8"));
        if (empty)
            empty[0] = 0;
        return empty;
    }
    return istrtoUTF8Alloc(field->text);
}
