// Form actions (ipformdata.h): reading a widget's SubmitForm, ImportData and
// ResetForm actions, running ResetForm and ImportData, preparing SubmitForm
// data in a file, and adding or removing actions.
#include "ipformdata.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipstring.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// SubmitForm flag bits.
constexpr int kExclude = 1;
// With none of these three format bits set, the format is FDF.
constexpr int kHtml = 0x04;
constexpr int kXfdf = 0x20;
constexpr int kPdf = 0x100;

// Gives the field's action only if it is of the wanted kind, and null for a null field or another
// kind. The type is asked for before field->action is read, and that order should stay.
IPDict* actionOf(IPField* field, int kind)
{
    return field && ipFieldGetActionType(field) == kind ? field->action : nullptr;
}

// The F of an action: a string, or a file specification's UF or F.
IPObj* fileSpecString(IPDict* action)
{
    // The entry is fetched with any type, because a plain string and a dictionary are both
    // accepted and told apart below.
    IPObj* f = ipDictGetQuietStr(action, "F", -1);
    if (f && f->type == IPOBJ_DICT) {
        // UF is the Unicode form of the name, so it is preferred and F is used only when UF is
        // missing.
        IPObj* s = ipDictGetQuietStr(f->v.dict, "UF", IPOBJ_STRING);
        return s ? s : ipDictGetQuietStr(f->v.dict, "F", IPOBJ_STRING);
    }
    return f && f->type == IPOBJ_STRING ? f : nullptr;
}

// Returns a new UTF-8 copy that the caller must free, or null when s is null, is no string or
// cannot be converted.
char* utf8OfString(const IPObj* s)
{
    if (!s || s->type != IPOBJ_STRING)
        return nullptr;
    IChar* t = ipStringDecodeText(s->v.string);
    char* u = t ? istrtoUTF8Alloc(t) : nullptr;
    std::free(t);
    return u;
}

// Fields and Flags of a ResetForm or SubmitForm action: whether the list
// excludes, and the list (NULL when there is none; count 0 when empty).
void selectionOf(IPDict* action, int* exclude, IPArray** list)
{
    // Missing Flags count as 0. A missing list and an empty one differ: without Fields exclude
    // becomes 1 and nothing is excluded, so every field is taken, while an empty array with Flags
    // 0 selects no field at all.
    IPObj* flags = ipDictGetQuietStr(action, "Flags", IPOBJ_INT);
    *exclude = flags && (flags->v.i & kExclude) ? 1 : 0;
    *list = ipDictGetQuietArray(action, "Fields");
    // No Fields: every field.
    if (!*list)
        *exclude = 1;
}

// Tells whether one item of an action's Fields list means this field. A string is compared with
// the field's export name, a reference with object numbers and a direct dictionary by address.
bool matches(IPField* f, const char* name, const IPObj& item, IPDoc* doc)
{
    if (item.type == IPOBJ_STRING) {
        char* u = utf8OfString(&item);
        bool same = u && std::strcmp(u, name) == 0;
        std::free(u);
        return same;
    }
    // An item may point at the widget or at the dictionary that holds the value, and these can be
    // two objects, so both are tried.
    if (item.type == IPOBJ_REF)
        return (f->widget && f->widget->ownRef == item.v.ref) || (f->valueHolder && f->valueHolder->ownRef == item.v.ref);
    if (item.type == IPOBJ_DICT)
        return item.v.dict == f->widget || item.v.dict == f->valueHolder;
    (void)doc;
    return false;
}

// A new indirect dictionary.
IPDict* newIndirect(IPDoc* doc)
{
    IPDict* d = ipDictCreateIndirect(doc);
    return d;
}

// Stores UTF-8 text as a PDF text string under key. The wide text in between is freed here, while
// the string itself is made in the document's arena.
int putString(IPDoc* doc, IPDict* d, const char* key, const char* utf8)
{
    IChar* text = utf8toistrAlloc(utf8);
    if (!text)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPString* s = ipStringCreatePDFText(doc->arena, text, static_cast<int>(istrlen(text)));
    std::free(text);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return ipDictPut(d, ipNameIntern(key), ipObjSetString(s, &v));
}

// The target must be an indirect dictionary, such as newIndirect makes, because its own object
// number is what gets stored.
int putOwnRef(IPDict* d, const char* key, const IPDict* target)
{
    IPObj v;
    return ipDictPut(d, ipNameIntern(key), ipObjSetRef(target->ownRef, &v));
}

// Fields as strings of the names; without names Flags 1 and an empty array.
int setFields(IPDoc* doc, IPDict* action, const IPResetWidget* names, int count, int extraFlags)
{
    IPArray* fields = ipArrayCreateInArena(doc, 0, doc->arena);
    if (!fields)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    for (int i = 0; names && i < count; i++) {
        IChar* text = utf8toistrAlloc(names[i].name);
        IPString* s = text ? ipStringCreatePDFText(doc->arena, text, static_cast<int>(istrlen(text))) : nullptr;
        std::free(text);
        IPObj v;
        if (!s || ipArrayAppend(fields, ipObjSetString(s, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    IPObj v;
    if (int rc = ipDictPut(action, ipNameIntern("Fields"), ipObjSetArray(fields, &v)))
        return rc;
    // No names means excluding nothing, which selects all fields. For XFDF that gives 1 | 0x20 =
    // 0x21. With names and no extra flags the result is 0 and no entry is written, since readers
    // take missing Flags as 0.
    int flags = (names && count > 0 ? 0 : kExclude) | extraFlags;
    if (flags)
        return ipDictPut(action, ipNameIntern("Flags"), ipObjSetInt(flags, &v));
    return 0;
}

// Puts the finished action on the widget and then updates the field's cached copy. Without the
// second step, actionOf could go on answering from the earlier action.
int attach(IPField* field, IPDict* action, int kind)
{
    IPObj v;
    if (int rc = ipDictPut(field->widget, ipNameIntern("A"), ipObjSetRef(action->ownRef, &v)))
        return rc;
    ipFieldSetCachedAction(field, action, kind);
    return 0;
}

// A name from an ImportData action is used only as a plain relative name in
// the document's own folder: an absolute name, a ".." step or a drive would
// let a document pull any readable file into its fields.
int importPath(IPDoc* doc, const char* name, std::string* path)
{
    std::string n = name ? name : "";
    // Backslashes are turned into slashes first, so that a ".." step written with either sign is
    // found by the split below.
    std::replace(n.begin(), n.end(), '\\', '/');
    bool safe = !n.empty() && n[0] != '/' && n.find(':') == std::string::npos;
    size_t start = 0;
    // Checks the name one part at a time. "data/../x" has the part ".." and is refused, while
    // "a..b" passes, because only a whole part counts. A name ending in a slash gives an empty
    // last part and the loop ends there.
    while (safe && start <= n.size()) {
        size_t end = n.find('/', start);
        std::string part = n.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            safe = false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    // A document without a path has no folder to look in, so it fails with the same error as a
    // refused name.
    const char* docPath = ipDocGetPath(doc);
    if (!safe || !docPath || !*docPath)
        return OLK_SET_ERROR_RAW(OLK_E_DOES_NOT_EXIST, "Cannot open file for Import Action");
    std::string folder = docPath;
    size_t slash = folder.find_last_of('/');
    // The folder is what stands before the last slash: "/a/form.pdf" gives "/a", "/form.pdf" gives
    // "/", and a bare "form.pdf" gives the current directory.
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
    *path = folder + "/" + n;
    return 0;
}

// Calls visit for the fields of one page after another until it returns something other than 0,
// which is left in *rc. The caller must set *rc to 0 first, or nothing is visited.
void forEachField(IPDoc* doc, const std::function<int(IPField*)>& visit, int* rc)
{
    for (int i = 0; i < doc->pageCount && !*rc; i++) {
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page) {
            // A page that cannot be loaded is passed over.
            olkClearError();
            continue;
        }
        // The next field is read after visit returns, so visit must leave the field itself in
        // place.
        for (IPField* f = ipPageGetFields(page); f && !*rc; f = f->next)
            *rc = visit(f);
        // Reached after a failed visit too, so each loaded page is released again.
        ipPageRelease(page);
    }
}

} // namespace

// The result lies in the action's dictionary and is not the caller's to free. The two variants
// below return newly allocated text instead.
IPObj* ipFieldGetSubmitURL(IPField* field)
{
    IPDict* action = actionOf(field, IP_ACTION_SUBMIT);
    return action ? fileSpecString(action) : nullptr;
}

IChar* ipFieldGetSubmitURLW(IPField* field)
{
    IPObj* s = ipFieldGetSubmitURL(field);
    return s ? ipStringDecodeText(s->v.string) : nullptr;
}

// A field without a submit action gives a null object here, which utf8OfString turns into a null
// result.
char* ipFieldGetSubmitURLC(IPField* field)
{
    return utf8OfString(ipFieldGetSubmitURL(field));
}

// Returns 0 when the field has no submit action. If several format bits are set, PDF wins over
// XFDF and XFDF over HTML, so Flags of 0x24 mean XFDF.
int ipFieldGetSubmitFormat(IPField* field)
{
    IPDict* action = actionOf(field, IP_ACTION_SUBMIT);
    if (!action)
        return 0;
    IPObj* flags = ipDictGetQuietStr(action, "Flags", IPOBJ_INT);
    int f = flags ? flags->v.i : 0;
    if (f & kPdf)
        return IP_FORM_PDF;
    if (f & kXfdf)
        return IP_FORM_XFDF;
    if (f & kHtml)
        return IP_FORM_HTML;
    return IP_FORM_FDF;
}

char* ipFieldGetImportFileName(IPField* field)
{
    IPDict* action = actionOf(field, IP_ACTION_IMPORT);
    return action ? utf8OfString(fileSpecString(action)) : nullptr;
}

// Never returns null: without an on state the result is a constant empty string. It must not be
// freed in either case.
const char* ipFieldGetOnStateName(IPField* field)
{
    return field && field->onState ? field->onState->text : "";
}

// Order for qsort, by the bytes of the name, so capitals sort before small letters.
int ipResetWidgetCompare(const void* a, const void* b)
{
    return std::strcmp(static_cast<const IPResetWidget*>(a)->name, static_cast<const IPResetWidget*>(b)->name);
}

// Lists the document's fields sorted by name in a new array. Push buttons are left out unless
// includePush is set, as they hold no value. Null with a count of 0 means that no field was found
// or that memory ran out.
IPResetWidget* ipAcroFormGetDocResetWidgetArray(IPDoc* doc, int* count, int includePush)
{
    if (count)
        *count = 0;
    if (!doc)
        return nullptr;
    std::vector<IPResetWidget> all;
    int rc = 0;
    forEachField(doc, [&](IPField* f) {
        if (f->kind == IP_FIELD_BUTTON && (f->flags & IP_FF_PUSHBUTTON) && !includePush)
            return 0;
        IPResetWidget w {};
        ipFieldGetExportName(f, w.name, sizeof w.name);
        // The dictionary holding the value is preferred, and the widget stands in when there is no
        // separate one. A field whose own name is empty is marked as inherited.
        w.field = f->valueHolder ? f->valueHolder : f->widget;
        w.inherited = f->name[0] ? 0 : 1;
        all.push_back(w);
        return 0;
    }, &rc);
    if (all.empty())
        return nullptr;
    auto* out = static_cast<IPResetWidget*>(
        olkcallocArray(all.size(), sizeof(IPResetWidget), "ipAcroFormGetDocResetWidgetArray"));
    if (!out)
        return nullptr;
    // The entries are collected in a vector because their number is not known beforehand, then
    // copied as raw bytes into the array that is returned. IPResetWidget must therefore stay a
    // plain structure.
    std::memcpy(out, all.data(), all.size() * sizeof(IPResetWidget));
    std::qsort(out, all.size(), sizeof(IPResetWidget), ipResetWidgetCompare);
    if (count)
        *count = static_cast<int>(all.size());
    return out;
}

// Lists the Fields of a reset or submit action in the action's own order. Null is returned both
// for a wrong action and for missing or empty Fields. Unlike selectionOf, missing Fields do not
// set exclude here; it only reports the flag.
IPResetWidget* ipAcroFormGetResetWidgetArray(IPField* field, int* count, int* exclude, int kind)
{
    if (count)
        *count = 0;
    if (exclude)
        *exclude = 0;
    IPDict* action = actionOf(field, kind);
    if (!action)
        return nullptr;
    IPObj* flags = ipDictGetQuietStr(action, "Flags", IPOBJ_INT);
    if (exclude)
        *exclude = flags && (flags->v.i & kExclude) ? 1 : 0;
    IPArray* list = ipDictGetQuietArray(action, "Fields");
    if (!list || list->count == 0)
        return nullptr;
    std::vector<IPResetWidget> names;
    for (int i = 0; i < list->count; i++) {
        IPObj& item = list->items[i];
        IPResetWidget w {};
        if (item.type == IPOBJ_STRING) {
            char* u = utf8OfString(&item);
            if (u) {
                // strncpy writes no end mark when it cuts a long name, so this relies on w having
                // been zeroed. An entry given by name keeps a null field.
                std::strncpy(w.name, u, IP_FIELD_NAME_MAX);
                std::free(u);
            }
        } else {
            // References are resolved in the document that owns the action. Items that lead to no
            // dictionary are skipped, so the count may be smaller than the Fields array.
            IPObj* target = ipDocResolveValue(action->owner, &item);
            if (!target || target->type != IPOBJ_DICT)
                continue;
            w.field = target->v.dict;
            IPDict* holder = ipFieldGetNameInto(w.field, w.name, sizeof w.name);
            // When the name was found in another dictionary than the listed one, the entry is
            // marked as inherited.
            w.inherited = holder && holder != w.field ? 1 : 0;
        }
        names.push_back(w);
    }
    // A skipped item is no failure of the call, so an error left by resolving it is dropped.
    olkClearError();
    if (names.empty())
        return nullptr;
    auto* out = static_cast<IPResetWidget*>(
        olkcallocArray(names.size(), sizeof(IPResetWidget), "ipAcroFormGetResetWidgetArray"));
    if (!out)
        return nullptr;
    std::memcpy(out, names.data(), names.size() * sizeof(IPResetWidget));
    if (count)
        *count = static_cast<int>(names.size());
    return out;
}

IPResetWidget* ipAcroFormGetSubmitWidgetArray(IPField* field, int* count, int* exclude)
{
    return ipAcroFormGetResetWidgetArray(field, count, exclude, IP_ACTION_SUBMIT);
}

IPResetWidget* ipAcroFormGetResetWidgetArray3(IPField* field, int* count, int* exclude)
{
    return ipAcroFormGetResetWidgetArray(field, count, exclude, IP_ACTION_RESET);
}

// Resets the fields that the action selects, going through all pages. A field whose reset fails
// ends the walk, and its error is returned.
int ipFieldRunResetAction(IPDoc* doc, IPField* field)
{
    IPDict* action = actionOf(field, IP_ACTION_RESET);
    if (!doc || !action)
        return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "Wrong action type for reset action");
    int exclude = 0;
    IPArray* list = nullptr;
    selectionOf(action, &exclude, &list);
    int listCount = list ? list->count : 0;
    // The action's list is copied: resetting may change the dictionaries it lies in.
    std::vector<IPObj> items(list ? list->items : nullptr, list ? list->items + listCount : nullptr);
    int rc = 0;
    forEachField(doc, [&](IPField* f) {
        char name[IP_FIELD_NAME_MAX + 1];
        ipFieldGetExportName(f, name, sizeof name);
        bool hit = false;
        for (const IPObj& item : items)
            hit = hit || matches(f, name, item, doc);
        // A field is passed over when being listed and the exclude flag agree. With "a" and "b"
        // listed and exclude set, "a" is skipped and "c" is reset; with exclude clear it is the
        // other way round.
        if (hit == static_cast<bool>(exclude))
            return 0;
        return ipFieldReset(doc, f);
    }, &rc);
    if (rc == 0)
        ipDocSetModified(doc);
    return rc;
}

// Loads form data from the file that the action names. The name first goes through importPath,
// which limits it to the document's folder, and only the path built there is opened.
int ipFieldRunImportAction(IPDoc* doc, IPField* field, int* changed)
{
    if (changed)
        *changed = 0;
    IPDict* action = actionOf(field, IP_ACTION_IMPORT);
    if (!doc || !action)
        return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "Wrong action type for import action");
    char* name = utf8OfString(fileSpecString(action));
    if (!name)
        return OLK_SET_ERROR_RAW(OLK_E_DOES_NOT_EXIST, "File Spec missing for Import Action");
    std::string path;
    int rc = importPath(doc, name, &path);
    std::free(name);
    if (rc)
        return rc;
    // Opened only to see whether the file can be read, so that a missing file gives this action's
    // own error before the import starts.
    FILE* probe = std::fopen(path.c_str(), "rb");
    if (!probe)
        return OLK_SET_ERROR_RAW(OLK_E_DOES_NOT_EXIST, "Cannot open file for Import Action");
    std::fclose(probe);
    return ipDocImportForm(doc, path.c_str(), changed);
}

// Writes the data that a submit would send into a temporary file and returns its path. The format
// is the caller's choice and is not read from the action's Flags.
char* ipFieldSubmitToTempFile(IPDoc* doc, IPField* field, int format)
{
    IPDict* action = actionOf(field, IP_ACTION_SUBMIT);
    if (!doc || !action) {
        OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "Wrong action type for submit action");
        return nullptr;
    }
    char path[512];
    if (olkTempFileName(path, sizeof path))
        return nullptr;
    // If the document does not take the path, nothing else would delete the file, so it is removed
    // here.
    if (ipDocAddTempFile(doc, path)) {
        olkUnlink(path);
        return nullptr;
    }
    int exclude = 0;
    IPArray* list = nullptr;
    selectionOf(action, &exclude, &list);
    // As PDF the whole document is written, and the action's choice of fields plays no part. The
    // other formats export only the selected fields.
    int rc = format == IP_FORM_PDF
        ? ipDocSerialise(path, doc, 0, 0, 0, 0, nullptr, 0)
        : ipDocExportFormData(doc, path, format, exclude, list ? list->items : nullptr, list ? list->count : 0, 0);
    if (rc)
        return nullptr;
    // The path is in a local buffer, so the caller gets a copy on the heap. The file itself stays
    // registered with the document.
    size_t n = std::strlen(path) + 1;
    char* copy = static_cast<char*>(olkmalloc(n, "ipFieldSubmitToTempFile"));
    if (copy)
        std::memcpy(copy, path, n);
    return copy;
}

char* ipFieldSubmitToMemory(IPDoc* doc, IPField* field)
{
    IPDict* action = actionOf(field, IP_ACTION_SUBMIT);
    if (!doc || !action) {
        OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "Wrong action type for submit action");
        return nullptr;
    }
    int exclude = 0;
    IPArray* list = nullptr;
    selectionOf(action, &exclude, &list);
    // Here the format does come from the action. The result is text, which a PDF is not, so an
    // action asking for PDF gives FDF instead.
    int format = ipFieldGetSubmitFormat(field);
    if (format == IP_FORM_PDF)
        format = IP_FORM_FDF;
    return ipDocFormDataText(doc, format, exclude, list ? list->items : nullptr, list ? list->count : 0, 0, nullptr);
}

int ipFieldRemoveAction(IPDoc* doc, IPField* field)
{
    if (!doc)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Document invalid for Remove Action");
    if (!field)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Form element invalid for Remove Action");
    // The entry is looked up first so that only an existing one is deleted, and any error from the
    // lookup is cleared below.
    if (ipDictGetQuietStr(field->widget, "A", -1))
        ipDictDelete(field->widget, ipNameIntern("A"));
    olkClearError();
    // The cached action has to go as well, or actionOf would still find the one that was removed.
    ipFieldSetCachedAction(field, nullptr, IP_ACTION_NONE);
    ipDocSetModified(doc);
    return 0;
}

// Gives the field an action that resets the named fields, or every field when there are no names.
// The action is filled completely before attach puts it on the widget, so an error before that
// keeps the earlier action.
int ipFieldAddResetAction(IPDoc* doc, IPField* field, const IPResetWidget* names, int count)
{
    if (!doc)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Document invalid for Remove Action");
    if (!field)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Form element invalid for Remove Action");
    IPDict* action = newIndirect(doc);
    if (!action)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = ipDictPutNameStr(action, "S", "ResetForm"))
        return rc;
    if (int rc = setFields(doc, action, names, count, 0))
        return rc;
    ipDocSetModified(doc);
    return attach(field, action, IP_ACTION_RESET);
}

// The file name is stored as it is given and checked only when the action runs. A name that
// importPath refuses, such as an absolute one, can thus be stored but not imported.
int ipFieldAddImportAction(IPDoc* doc, IPField* field, const char* fileName)
{
    if (!doc)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Document invalid for add Remove Action");
    if (!field)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Form element invalid for add Remove Action");
    IPDict* spec = newIndirect(doc);
    IPDict* action = spec ? newIndirect(doc) : nullptr;
    if (!action)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (int rc = ipDictPutNameStr(spec, "Type", "Filespec"))
        return rc;
    if (int rc = putString(doc, spec, "F", fileName ? fileName : ""))
        return rc;
    if (int rc = ipDictPutNameStr(action, "S", "ImportData"))
        return rc;
    // The action refers to the file specification by object number, so both dictionaries have to
    // be indirect.
    if (int rc = putOwnRef(action, "F", spec))
        return rc;
    ipDocSetModified(doc);
    return attach(field, action, IP_ACTION_IMPORT);
}

// Builds a submit action and replaces the field's current one at the very end. Unlike the file
// name of an import action, the url must be present and not empty.
int ipFieldAddSubmitAction(IPDoc* doc, IPField* field, int format, const char* url, const IPResetWidget* names,
    int count)
{
    if (!doc)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Document invalid for add Submit Action");
    if (!field)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "Form element invalid for add Submit Action");
    if (!url || !*url)
        return OLK_SET_ERROR_RAW(OLK_E_INVALID_ARGUMENT, "url invalid for add Submit Action");
    IPDict* spec = newIndirect(doc);
    IPDict* action = spec ? newIndirect(doc) : nullptr;
    if (!action)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // FDF has no bit of its own, and an unknown format ends up as FDF too.
    int formatBit = format == IP_FORM_XFDF ? kXfdf : format == IP_FORM_HTML ? kHtml : format == IP_FORM_PDF ? kPdf : 0;
    // Marks the F of this specification as a URL, so that it is not taken for a file path.
    if (int rc = ipDictPutNameStr(spec, "FS", "URL"))
        return rc;
    if (int rc = putString(doc, spec, "F", url))
        return rc;
    if (int rc = ipDictPutNameStr(action, "S", "SubmitForm"))
        return rc;
    // The format bit is joined with the exclude bit in one Flags value: HTML without names gives
    // 0x04 | 1 = 5, which ipFieldGetSubmitFormat reads back as HTML.
    if (int rc = setFields(doc, action, names, count, formatBit))
        return rc;
    if (int rc = putOwnRef(action, "F", spec))
        return rc;
    ipDocSetModified(doc);
    return attach(field, action, IP_ACTION_SUBMIT);
}
