// Fields inside galleys and the text attribute runs that save them.
#include "iptlfield.h"

#include "global/core/diag.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlpage.h"
#include "iptlselect.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Returns null for a null visual as well as for one of another kind, so callers can pass any
// visual and test only the result. The const is cast away so that read-only queries and code that
// changes attributes share one helper.
IPVisText* fieldText(const IPVis* v)
{
    return v && v->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(const_cast<IPVis*>(v)) : nullptr;
}

// Id 0 stands for "no field" throughout, so it is refused before the search. The error state is
// cleared because an id without a dictionary is an ordinary answer here, reported as null.
IPDict* fieldById(IPDoc* doc, int id)
{
    if (!doc || id == 0)
        return nullptr;
    IPObj value;
    IPDict* found = ipStyleFind(doc, "Field", "ID", ipObjSetInt(id, &value));
    olkClearError();
    return found;
}

struct SelectedChar {
    IPVisText* text;
    TLine* line;
};

// The characters are gathered into a vector first, so the attribute changes made later do not
// happen while the selection is still being enumerated.
std::vector<SelectedChar> selectedChars(TLSelection* selection)
{
    std::vector<SelectedChar> out;
    ipTLSelectEnumChars(
        selection,
        [](IPVisText* c, TLine* line, int, void* context) {
            static_cast<std::vector<SelectedChar>*>(context)->push_back({c, line});
            return 0;
        },
        &out);
    olkClearError();
    return out;
}

// The loaded page of an index, or NULL (pages are loaded by the document layer).
IPPage* loadedPage(IPDoc* doc, int index)
{
    // Both ends of the index are checked, so callers may pass a search result such as -1 directly
    // and get null.
    return doc && doc->pages && index >= 0 && index < doc->pageCount ? doc->pages[index] : nullptr;
}

IPName* visitedKey()
{
    return ipNameIntern("Visited");
}

} // namespace

// ---------------------------------------------------------------------------
// The Field dictionary

IPDict* ipTLFieldCreate(IPPage* page, const char* name)
{
    IPDoc* doc = page ? page->doc : nullptr;
    if (!doc) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "ipTLFieldCreate: no document");
        return nullptr;
    }
    // A result of zero or less is replaced by 1, because an id of 0 would read as "no field" in
    // every lookup.
    int id = ipStyleNextId(doc, "Field");
    if (id <= 0)
        id = 1;
    IPDict* dict = ipDictCreateIndirect(doc);
    if (!dict)
        return nullptr;
    // The chain stops at the first failure, and adding to the Field kind comes last, so the
    // dictionary is registered only once its Type, ID and optional name are in place. A null name
    // leaves CalloutName out.
    if (ipDictPutNameStr(dict, "Type", "Field") || ipDictPutIntStr(dict, "ID", id)
        || (name && ipStyleSetStr(dict, "CalloutName", name)) || ipStyleAddToKind("Field", dict))
        return nullptr;
    return dict;
}

int ipTLFieldGetId(IPDict* field)
{
    IPObj* id = field ? ipDictGetQuietStr(field, "ID", IPOBJ_INT) : nullptr;
    olkClearError();
    return id ? static_cast<int>(id->v.i) : 0;
}

// Uses the field's own Colour when it is an array of exactly three numbers, and otherwise derives
// a colour from the id. A null field counts as id 0 and still gets a colour: 255, 204, 204.
void ipTLFieldGetColour(IPDict* field, IPColour* out)
{
    if (!out)
        return;
    *out = IPColour {};
    out->family = IP_COLOUR_DEVICE_RGB;
    out->count = 3;
    IPArray* given = field ? ipDictGetQuietArray(field, "Colour") : nullptr;
    olkClearError();
    if (given && ipArrayGetCount(given) == 3) {
        bool numbers = true;
        // Components are written while they are still being checked. If a later one is not a
        // number, the derived colour below overwrites all three.
        for (int i = 0; i < 3 && numbers; i++)
            numbers = ipObjToReal(&out->components[i], ipArrayGet(given, i)) == 0;
        olkClearError();
        if (numbers)
            return;
    }
    // The id picks a colour from a cycle of 18: parity decides whether the main component is the
    // strong or the weak one, n / 2 chooses that component, and n / 6 lowers the brightness. Id 1
    // gives 204, 255, 255; id 2 gives 204, 255, 204; id 6 has x = 0.833 and gives 212.5, 170, 170.
    auto n = static_cast<uint32_t>(ipTLFieldGetId(field));
    uint32_t main = (n / 2) % 3;
    float x = 0.5f + static_cast<float>(3 - (n / 6) % 3) / 6.0f;
    float strong = x * 255.0f, weak = 0.8f * x * 255.0f;
    for (uint32_t i = 0; i < 3; i++) {
        bool isMain = i == main;
        out->components[i] = (n % 2 == 0) == isMain ? strong : weak;
    }
}

// Only the presence of the entry matters: ipTLFieldIsVisited never looks at the stored value, so a
// mark is undone by deleting the key, not by writing zero.
void ipTLFieldSetVisited(IPDict* field)
{
    if (field)
        ipStyleSetPtr(field, "Visited", reinterpret_cast<void*>(intptr_t {1}));
    olkClearError();
}

int ipTLFieldIsVisited(IPDict* field)
{
    IPObj* v = field ? ipDictGetQuietStr(field, "Visited", -1) : nullptr;
    olkClearError();
    return v ? 1 : 0;
}

// Removes the marks from every field of the document, not just those on one page.
// ipPageNextUnvisitedField relies on this to begin a new round.
void ipDocClearFieldVisits(IPDoc* doc)
{
    ipStyleForEach(
        doc, "Field",
        [](const char*, IPDict* entry, void*) {
            if (ipDictFindEntry(entry, visitedKey()))
                ipDictDelete(entry, visitedKey());
            return 0;
        },
        nullptr);
    olkClearError();
}

// ---------------------------------------------------------------------------
// Characters and selections

void ipPageAddFieldId(IPPage* page, int id)
{
    if (!page || !page->doc || id == 0)
        return;
    // The list is created on first use, in the document's arena. An id already present is not
    // added again, so callers can report the same field for each of its characters.
    if (!page->fieldIds) {
        page->fieldIds = ipArrayCreateInArena(page->doc, 0, page->doc->arena);
        if (!page->fieldIds) {
            olkClearError();
            return;
        }
    }
    if (ipArrayFindId(page->fieldIds, id) >= 0)
        return;
    IPObj v;
    ipArrayAppend(page->fieldIds, ipObjSetInt(id, &v));
    olkClearError();
}

namespace {

// Gives every selected character its new dictionary (NULL keeps the old one),
// after the old ones are kept for undo in a group of their own.
int setCharDicts(const std::vector<SelectedChar>& chars, const std::vector<IPDict*>& dicts)
{
    IPDoc* doc = chars.front().line->page ? chars.front().line->page->doc : nullptr;
    IPSelect* sel = doc ? ipDocGetSelection(doc) : nullptr;
    std::vector<TLUndoCharAttribs> saved;
    // Only characters that will really change are saved. When there are none, the function returns
    // before opening an undo group, so no empty group is left behind.
    for (size_t i = 0; i < chars.size(); i++)
        if (dicts[i])
            saved.push_back({chars[i].text->attribs, chars[i].text});
    if (saved.empty())
        return 0;
    if (sel)
        if (int rc = ipSelectUndoBegin(sel, "Field"))
            return rc;
    // The old attributes must be saved before the loop replaces the pointers. If saving fails, the
    // loop does not run and the characters keep their dictionaries.
    int rc = sel ? ipTLUndoSaveCharAttribs(sel, saved.data(), static_cast<int>(saved.size())) : 0;
    for (size_t i = 0; rc == 0 && i < chars.size(); i++) {
        if (!dicts[i])
            continue;
        const SelectedChar& c = chars[i];
        c.text->attribs = dicts[i];
        c.line->changed = 1;
        // A form placing the text is written again, its marks with it.
        ipVisMarkEnclosingFormsModified(c.text);
        ipPageSetEdited(c.line->page);
    }
    // The group is closed even after a failed save, to keep begin and end paired. The earlier
    // error is the one returned; the result of closing counts only if all went well before.
    if (sel) {
        int end = ipSelectUndoEnd(sel);
        if (!rc)
            rc = end;
    }
    return rc;
}

} // namespace

// A null field removes the field from the selection, while a field without an ID changes nothing
// and returns 0. Both yield id 0, which is why the pointer is tested as well.
int ipTLSelectSetField(IPDict* field, TLSelection* selection)
{
    int id = ipTLFieldGetId(field);
    if (field && id == 0)
        return 0;
    std::vector<SelectedChar> chars = selectedChars(selection);
    if (chars.empty())
        return 0;
    IPName* key = ipNameIntern("FID");
    std::vector<IPDict*> dicts(chars.size(), nullptr);
    if (!field) {
        // Characters outside the selection may share a dictionary: each
        // dictionary is replaced by one copy without the id.
        std::map<IPDict*, IPDict*> copies;
        for (size_t i = 0; i < chars.size(); i++) {
            IPDict* dict = chars[i].text->attribs;
            // Characters without a FID keep a null slot in dicts, which setCharDicts reads as
            // "leave alone".
            if (!dict || !ipDictFindEntry(dict, key))
                continue;
            // The reference points into the map, so assigning copy also records it for later
            // characters. Three characters using dictionaries A, A and B lead to two copies, and
            // the two that shared A go on sharing one.
            IPDict*& copy = copies[dict];
            if (!copy) {
                copy = ipDictCopy(dict);
                if (!copy)
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                ipDictDelete(copy, key);
            }
            dicts[i] = copy;
        }
        olkClearError();
        return setCharDicts(chars, dicts);
    }
    for (const SelectedChar& c : chars)
        ipPageAddFieldId(c.line->page, id);
    // The whole selection gets one dictionary: a copy of the first character's attributes, or a
    // new one if it has none, with FID set. Working on a copy keeps the id away from unselected
    // characters that use the original.
    IPDict* first = chars.front().text->attribs;
    IPDict* shared = first ? ipDictCopy(first) : ipDictCreate(ipDictGetDoc(field));
    if (!shared)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = ipDictPutIntStr(shared, "FID", id))
        return rc;
    dicts.assign(chars.size(), shared);
    return setCharDicts(chars, dicts);
}

// Returns -1, not 0, when the visual is not text or carries no FID.
int ipTLCharGetFieldId(const IPVis* character)
{
    IPVisText* t = fieldText(character);
    IPObj* id = t && t->attribs ? ipDictGetQuietStr(t->attribs, "FID", IPOBJ_INT) : nullptr;
    olkClearError();
    return id ? static_cast<int>(id->v.i) : -1;
}

IPDict* ipTLCharGetField(const IPVis* character)
{
    int id = ipTLCharGetFieldId(character);
    IPVisText* t = fieldText(character);
    // A positive id can only come from a text character with attributes, so neither t nor its
    // attribs needs another test before use.
    return id > 0 ? fieldById(ipDictGetDoc(t->attribs), id) : nullptr;
}

IPDict* ipTLSelectGetField(TLSelection* selection)
{
    IPObj* id = ipTLSelectGetCommonCharAttr(selection, "FID");
    olkClearError();
    if (!id || id->type != IPOBJ_INT || !selection->line || !selection->line->page)
        return nullptr;
    return fieldById(selection->line->page->doc, static_cast<int>(id->v.i));
}

// Takes the field off the paragraph mark that closes the line, leaving the characters before it in
// the field. Lines that do not end a paragraph are untouched. No undo is saved here, and if the
// copy fails the mark keeps its field.
void ipTLLineDropFieldAtEnd(TLine* line)
{
    if (!line || line->numChars == 0 || !ipTLEndsPara(line))
        return;
    IPVisText* mark = line->chars[line->numChars - 1];
    if (!mark->attribs || !ipDictFindEntryStr(mark->attribs, "FID"))
        return;
    // The dictionary may be shared with the field's other characters.
    IPDict* copy = ipDictCopy(mark->attribs);
    if (copy) {
        ipDictDelete(copy, ipNameIntern("FID"));
        mark->attribs = copy;
    }
    olkClearError();
}

// Returns 1 only when the character's FID leads to a field dictionary. The result is reset first,
// so a failed call leaves no values from an earlier one, and a missing name or description stays
// at its default.
int ipTextGetFieldInfo(const IPVis* character, IPTextFieldInfo* info)
{
    if (!info)
        return 0;
    *info = IPTextFieldInfo {};
    IPDict* field = ipTLCharGetField(character);
    if (!field)
        return 0;
    info->id = ipTLFieldGetId(field);
    info->field = field;
    for (auto [key, out] : {std::pair {"CalloutName", &info->name}, std::pair {"Description", &info->description}}) {
        IPObj* v = ipDictGetQuietStr(field, key, IPOBJ_STRING);
        int n = 0;
        const char* bytes = v ? ipObjGetString(v, &n) : nullptr;
        if (bytes && n > 0)
            out->assign(bytes, static_cast<size_t>(n));
    }
    olkClearError();
    return 1;
}

// ---------------------------------------------------------------------------
// Finding field text

int ipDocFindFieldPage(IPDoc* doc, IPDict* field)
{
    int id = ipTLFieldGetId(field);
    if (!doc || id == 0)
        return -1;
    for (int i = 0; i < doc->pageCount; i++)
        if (ipArrayFindId(ipDocGetPageIds(doc, i, "FIDArray"), id) >= 0)
            return i;
    return -1;
}

int ipDocFindFieldPageFrom(IPPage* page, int id)
{
    IPDoc* doc = page ? page->doc : nullptr;
    if (!doc || id == 0 || doc->pageCount <= 0)
        return -1;
    int start = page->pageIndex;
    if (start < 0 || start >= doc->pageCount)
        start = 0;
    // The search wraps round and visits each page once, beginning with the given one: with 5 pages
    // and start 3 the order is 3, 4, 0, 1, 2.
    for (int step = 0; step < doc->pageCount; step++) {
        int i = (start + step) % doc->pageCount;
        if (ipArrayFindId(ipDocGetPageIds(doc, i, "FIDArray"), id) >= 0)
            return i;
    }
    return -1;
}

IPVis* ipPageFindFieldChar(IPPage* page, int id)
{
    if (!page || !page->galleys || id == 0)
        return nullptr;
    for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT || ipTLCharGetFieldId(v) != id)
            continue;
        // Only text whose direct parent is a galley counts. A character with the same id inside
        // another container is passed over and the walk continues.
        IPVis* parent = ipVisGetParent(v);
        if (parent && ipVisIsGalley(parent))
            return v;
    }
    return nullptr;
}

TLSelection* ipPageSelectField(IPPage* page, int id)
{
    if (!page || !page->doc)
        return nullptr;
    IPDoc* doc = page->doc;
    // Step -1 tries the given page before the others. Pages that are not loaded are skipped, so a
    // null result does not prove that the document lacks the field.
    for (int i = -1; i < doc->pageCount; i++) {
        IPPage* p = i < 0 ? page : loadedPage(doc, i);
        olkClearError();
        IPVis* found = p ? ipPageFindFieldChar(p, id) : nullptr;
        int index = 0;
        TLine* line = found ? ipTLFindCharOnPage(p, found, &index) : nullptr;
        if (line)
            return ipTLSelectField(line, index);
    }
    return nullptr;
}

// Finds the page through the id lists, has it made editable if needed, then selects the field
// there. A returned selection is heap memory passed on to the caller; null covers every failure,
// including a missing or failing callback.
TLSelection* ipDocSelectFieldText(IPPage* page, int id, const IPTLFieldCallbacks* callbacks)
{
    int index = ipDocFindFieldPageFrom(page, id);
    if (index < 0)
        return nullptr;
    IPDoc* doc = page->doc;
    IPPage* found = loadedPage(doc, index);
    olkClearError();
    if (!found || !found->galleys) {
        if (!callbacks || !callbacks->makeEditable || callbacks->makeEditable(callbacks->user, doc, index) != 0)
            return nullptr;
        // The page is looked up again because the callback may have loaded it or put another
        // object in its place.
        found = loadedPage(doc, index);
        olkClearError();
    }
    TLSelection* selection = found ? ipPageSelectField(found, id) : nullptr;
    if (!selection)
        return nullptr;
    int startIndex = 0, endIndex = 0;
    TLine* start = ipTLSelectGetStart(selection, &startIndex);
    TLine* end = ipTLSelectGetEnd(selection, &endIndex);
    while (start && ipTLCharIsParaMark(start, startIndex)) {
        if (!ipTLStepBack(&start, &startIndex))
            break;
    }
    // A selection whose start does not lie before its end holds no text. It is freed here, since
    // the caller receives null and could not release it.
    if (!start || !end || !ipTLCharIsBefore(start, startIndex, end, endIndex)
        || (start == end && startIndex >= endIndex)) {
        std::free(selection);
        return nullptr;
    }
    // The first character and its line describe the same position and must be changed together.
    selection->first = ipTLGetChar(start, startIndex);
    selection->line = start;
    olkClearError();
    return selection;
}

// Each call reports one field and marks it visited, so its remaining characters are skipped next
// time. When none is left, the marks are cleared throughout the document and 0 is returned, so the
// following call starts over. Either output pointer may be null.
int ipPageNextUnvisitedField(IPPage* page, TLine** line, int* index)
{
    if (line)
        *line = nullptr;
    if (index)
        *index = 0;
    if (!page)
        return 0;
    for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        IPDict* field = ipTLCharGetField(v);
        if (!field || ipTLFieldIsVisited(field))
            continue;
        int at = 0;
        TLine* found = ipTLFindCharOnPage(page, v, &at);
        olkClearError();
        // A character that is on no line is passed over before its field is marked, so a later
        // character of that field can still be reported.
        if (!found)
            continue;
        ipTLFieldSetVisited(field);
        if (line)
            *line = found;
        if (index)
            *index = at;
        return 1;
    }
    ipDocClearFieldVisits(page->doc);
    return 0;
}

// ---------------------------------------------------------------------------
// Writing attribute runs

int ipPageWriteTextAttribs(std::string* out, IPPage* page, IPVis* character)
{
    if (!out || !page)
        return 0;
    // The slot keeps the dictionary of the open run between calls, null meaning that no run is
    // open. It holds the pointer and not a copy, so that dictionary must stay alive until the run
    // ends.
    void*& last = page->galleyWriter[IP_GALLEY_WRITER_TEXT_ATTRIBS];
    IPVisText* t = fieldText(character);
    IPDict* attribs = t ? t->attribs : nullptr;
    if (attribs && attribs->count > 0) {
        // Every run's dictionary carries its Type, so runs compare alike.
        if (int rc = ipDictPutNameStr(attribs, "Type", "TextAttribs"))
            return rc;
        if (last && ipDictCompare(attribs, static_cast<IPDict*>(last)) == 0)
            return 0;
        std::string text;
        if (int rc = ipTLDictContentText(attribs, &text))
            return rc;
        // Content syntax, never a translatable text.
        *out += "/OrlecObject ";
        *out += text;
        *out += " DP\n";
        // Updated only after the text has been appended, so a failed conversion leaves both the
        // output and the record of the open run as they were.
        last = attribs;
        if (IPDict* field = ipTLCharGetField(t))
            ipPageAddFieldId(page, ipTLFieldGetId(field));
        return 0;
    }
    if (last) {
        *out += "\n/TextAttribsEnd MP\n";
        last = nullptr;
    }
    return 0;
}

int ipTextSetUnicodeFlag(IPVis* text, int on)
{
    IPVisText* t = fieldText(text);
    if (!t)
        return 0;
    int was = t->runFlags & ~IP_RUN_UNICODE;
    if (on)
        t->runFlags = static_cast<uint16_t>(t->runFlags | IP_RUN_UNICODE);
    else
        t->runFlags = static_cast<uint16_t>(t->runFlags & ~IP_RUN_UNICODE);
    return was;
}
