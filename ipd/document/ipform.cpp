// Form XObjects written back: a form whose objects changed gets a new content
// stream written from its children (which are in page coordinates), with the
// group's box as BBox and an identity Matrix, and is placed with an identity
// matrix in its place.
#include "ipcontentwritepriv.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "ipcontentwriter.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipform.h"
#include "ipfstream.h"
#include "ipgroup.h"
#include "ipbatesnumbering.h"
#include "ipparsecontext.h"
#include "iptext.h"
#include "ipcompressfile.h"
#include "ipcontent.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipresdict.h"
#include "ipwidgetplace.h"

#include <cerrno>
#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Filter parameters of the old data do not describe the new deflated data.
bool droppedKey(const char* key)
{
    // Length is on the list because the new stream carries its own count; the old one would
    // describe bytes that are no longer there.
    static const char* const kDropped[] = {
        "Filter", "Length", "DecodeParms", "DP", "F", "FFilter", "FDecodeParms", "DL"};
    for (const char* k : kDropped)
        if (std::strcmp(key, k) == 0)
            return true;
    return false;
}

// Builds the array in the order of values and stores it under key. Whole numbers go in as
// integers, so 594.0 is stored as 594 while 0.5 stays a real. Returns 0 or the error of the step
// that failed.
int putRealArray(IPDoc* doc, IPDict* dict, const char* key, const float* values, int n)
{
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int i = 0; i < n; i++) {
        // PDF has no way to write a NaN or an infinity, so such a value becomes 0 instead of
        // spoiling the array.
        float x = std::isfinite(values[i]) ? values[i] : 0;
        if (x == static_cast<float>(static_cast<int>(x)) && std::fabs(x) < 1e9f)
            ipObjSetInt(static_cast<int>(x), &v);
        else
            ipObjSetReal(x, &v);
        if (int rc = ipArrayAppend(array, &v))
            return rc;
    }
    return ipDictPut(dict, ipNameIntern(key), ipObjSetArray(array, &v));
}

// An empty content file: a form with no content, as a new indirect stream.
IPStream* emptyFormStream(IPDoc* doc)
{
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    IPDict* d = stream ? ipDictCreate(doc) : nullptr;
    IPObj value;
    uint32_t ref = 0;
    if (!d)
        return nullptr;
    ipStreamSetDict(stream, d);
    ipDictPut(d, ipNameIntern("Length"), ipObjSetInt(0, &value));
    // Adding the stream to the document gives it its object number. The callers read that number
    // back with ipStreamGetObjRef and store it, so a stream without one would be of no use to
    // them.
    if (!ipDocAddObj(doc, ipObjSetStream(stream, &value), &ref))
        return nullptr;
    return stream;
}

// The old form dictionary's entries but its data's filters and length.
int copyFormEntries(IPDict* dict, IPDict* oldDict)
{
    // Entries are put over whatever the new dictionary already holds, so callers set the keys they
    // compute themselves after this copy.
    for (IPDictEntry* e = oldDict ? ipDictFirstEntry(oldDict) : nullptr; e; e = ipDictNextEntry(e)) {
        if (e->value.type == IPOBJ_OPERATOR || droppedKey(ipNameGetStr(e->key)))
            continue;
        if (int put = ipDictPut(dict, e->key, &e->value))
            return put;
    }
    return 0;
}

} // namespace

// Works on a new stream and its dictionary until both are complete and only then points the group
// at them, so an error before that leaves the group with its old form. A group without a form is
// left alone and counts as success.
int ipFormModifyStream(IPContentWriter* w, IPVisForm* group)
{
    IPPage* page = w->page;
    IPDoc* doc = page->doc;
    if (!group->form)
        return 0;
    // The depth is counted in the shared record that is also handed to the content writer, so
    // nested rewrites add up in one place. At the limit the form is refused before anything has
    // been changed.
    if (w->shared->formDepth >= IP_WRITER_FORM_MAX)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Forms nested too deep to rewrite");
    IPDict* oldDict = ipStreamGetDict(group->form);
    w->shared->formDepth++;
    int64_t plain = 0;
    IPStream* stream = nullptr;
    int rc = ipwWriteContentFile(page, w->shared, group->firstChild, nullptr, nullptr, oldDict, group, &stream, &plain);
    // Lowered before rc is looked at, so that a failed write leaves the count balanced as well.
    w->shared->formDepth--;
    if (rc)
        return rc;
    // Success without a stream means the children gave no content. The group still needs a form to
    // refer to, so it gets an empty one.
    if (!stream && !(stream = emptyFormStream(doc)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPDict* dict = ipStreamGetDict(stream);
    // Has to come before BBox and Matrix are put: the old dictionary may hold both, and copied
    // later they would replace the new values.
    if (int put = copyFormEntries(dict, oldDict))
        return put;
    // The edges of the group's box may come in either order, so they are sorted: a left of 300
    // with a right of 100 is written as 100 to 300.
    const OLKRect& r = group->bbox;
    float box[4] = {std::min(r.left, r.right), std::min(r.bottom, r.top), std::max(r.left, r.right),
        std::max(r.bottom, r.top)};
    if (int put = putRealArray(doc, dict, "BBox", box, 4))
        return put;
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    if (int put = putRealArray(doc, dict, "Matrix", identity, 6))
        return put;
    // Stream, object number and matrix change together. The old matrix placed the old form's
    // coordinates and would move content that is now written in page coordinates.
    group->form = stream;
    group->formRef = ipStreamGetObjRef(stream);
    group->matrix = IPMatrix {1, 0, 0, 1, 0, 0};
    // Done after the copy, because Resources may be the entry taken over from the old dictionary.
    if (IPDict* resources = ipDictGetQuietDict(dict, "Resources"))
        if (int flush = ipResDictFlushTmpRes(resources))
            return flush;
    // Drops anything the steps above recorded along the way, so that a return of 0 does not leave
    // an error behind for code that asks olkGetError.
    olkClearError();
    return 0;
}

// Rewrites a form control's appearance from the group's objects. It follows the steps of
// ipFormModifyStream, but the result goes into the widget's appearance entry and not into the
// group. A group without a widget or without objects is no error and changes nothing.
int ipFormWriteFieldAppearance(IPContentWriter* w, IPVisGroup* group)
{
    IPPage* page = w->page;
    IPDoc* doc = page->doc;
    IPVis* first = group->firstChild;
    IPDict* widget = ipVisFormControlWidget(group);
    if (!widget || !first)
        return 0;
    // The lookup fills these two with the dictionary that holds the appearance and the key it is
    // held under, which is where the new stream's reference goes at the end.
    IPDict* container = nullptr;
    IPName* key = nullptr;
    IPDict* oldDict = ipWidgetGetAppearanceStream(widget, page, &container, &key);
    if (!oldDict || !container || !key) {
        // No appearance stream to write into: the widget keeps what it has.
        olkClearError();
        return 0;
    }
    if (w->shared->formDepth >= IP_WRITER_FORM_MAX)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Forms nested too deep to rewrite");
    // The appearance is drawn in the widget's space: its Rect becomes the
    // objects' union, whose corner is the origin while the content is written
    // with the appearance's resources.
    OLKRect u = ipVisUnionBounds(first);
    // The union above has to be measured before this shift moves things. Afterwards only its size
    // is used: objects spanning 100,200 to 180,220 give a BBox of 0 0 80 20.
    if (int rc = ipWidgetShiftToOrigin(page, group, first))
        return rc;
    w->shared->formDepth++;
    int64_t plain = 0;
    IPStream* stream = nullptr;
    int rc = ipwWriteContentFile(page, w->shared, first, nullptr, nullptr, oldDict, group, &stream, &plain);
    w->shared->formDepth--;
    // Runs even when the write failed, because the objects must return to their page places either
    // way. If both calls fail, the write's error is the one reported.
    int back = ipWidgetShiftBack(page, group, first);
    if (rc || back)
        return rc ? rc : back;
    if (!stream && !(stream = emptyFormStream(doc)))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPDict* dict = ipStreamGetDict(stream);
    if (int put = copyFormEntries(dict, oldDict))
        return put;
    const float box[4] = {0, 0, u.right - u.left, u.top - u.bottom};
    if (int put = putRealArray(doc, dict, "BBox", box, 4))
        return put;
    IPObj value;
    // The entry is switched over only when the new dictionary has its box and its copied entries,
    // so a failure before this keeps the old stream in the slot.
    if (int put = ipDictPut(container, key, ipObjSetRef(ipStreamGetObjRef(stream), &value)))
        return put;
    if (IPDict* resources = ipDictGetQuietDict(dict, "Resources"))
        if (int flush = ipResDictFlushTmpRes(resources))
            return flush;
    olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// Content written into a given form, and runs wrapped into forms

namespace {

// Makes the stream hold no data: an empty run gives an empty form.
int emptyStream(IPStream* stream)
{
    IPDict* dict = ipStreamGetDict(stream);
    if (!dict)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "ipFormCreateContentStream: no dictionary");
    // The feed is closed before the filters and data position it was opened with are taken away
    // below.
    ipStreamCloseFeed(stream);
    // Length is not deleted with the others, since the last step overwrites it with 0. Each key is
    // looked up first, so only keys that are present are deleted.
    for (const char* key : {"Filter", "DecodeParms", "DP", "F", "FFilter", "FDecodeParms", "DL"})
        if (ipDictFindEntryStr(dict, key))
            ipDictDelete(dict, ipNameIntern(key));
    // These fields describe where the old bytes lay and how they were decoded. They are reset
    // together, so that no decryption, filter or earlier chain error is applied to a stream that
    // has no data.
    stream->length = 0;
    stream->dataStart = 0;
    stream->separateData = 1;
    stream->decrypts = 0;
    stream->cryptFilter = nullptr;
    stream->unavailableFilter = nullptr;
    stream->chainError = 0;
    IPObj value;
    return ipDictPut(dict, ipNameIntern("Length"), ipObjSetInt(0, &value));
}

// Takes the content through a temporary file: the objects are written there plain, then
// _compressFile turns the file into the data of form. The prelude is text passed to the writer in
// its shared record; fillRunForm uses it to move the content, and other callers leave it empty.
int formContent(IPPage* page, IPStream* form, IPVis* first, IPVis* end, const std::string& prelude)
{
    IPDoc* doc = page->doc;
    char path[512];
    if (olkTempFileName(path, sizeof path))
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "ipFormCreateContentStream: %s", std::strerror(errno));
    // Until the document has accepted the path nothing else would delete the file, so it is
    // unlinked here. Later error returns leave it to the document.
    if (int rc = ipDocAddTempFile(doc, path)) {
        unlink(path);
        return rc;
    }
    // A page without resources gets an empty dictionary before the writing starts and keeps it
    // even if a later step fails.
    if (!page->resources) {
        page->resources = ipDictCreate(doc);
        if (!page->resources)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // The writer's state is a record of this call: the page's own writing,
    // if any is under way, is not disturbed.
    ipPageResetGStateList(page);
    ipPageSetParents(page);
    IPWriterShared shared;
    shared.prelude = prelude;
    if (int rc = ipwWriteContentFile(page, &shared, first, end, path, ipStreamGetDict(form), nullptr, nullptr, nullptr))
        return rc;
    // The buffer goes in with the plain file's name and may come back with another one, so path is
    // kept unchanged for the comparison below.
    char compressed[512];
    std::snprintf(compressed, sizeof compressed, "%s", path);
    // The error has to be clear before this call, because a null stream is read in two ways below:
    // with an error recorded it is a failure, without one there was no data and the form is
    // emptied.
    olkClearError();
    IPStream* stream = _compressFile(doc, compressed, sizeof compressed, form, "ipFormCreateContentStream");
    if (std::strcmp(compressed, path) != 0) {
        // The data went under another name: the document deletes that one too.
        if (int rc = ipDocAddTempFile(doc, compressed))
            return rc;
    }
    if (!stream)
        return olkGetError() ? olkGetError() : emptyStream(form);
    return 0;
}

// The page whose list holds the object: the head its prev links lead to.
IPPage* pageOf(IPDoc* doc, IPVis* vis)
{
    IPVis* top = vis;
    // Only an object in a page's own list leads back to that page's head. Any other list ends at
    // an object that matches no page, and the result is null.
    while (top->prev)
        top = top->prev;
    // Pages that are not loaded have a null entry and are passed over.
    for (int i = 0; i < doc->pageCount; i++)
        if (doc->pages[i] && &doc->pages[i]->head == top)
            return doc->pages[i];
    return nullptr;
}

// The edges may be in either order, so the sign is dropped. fillRunForm pairs this with the
// smaller edge as the corner.
float width(const OLKRect& r)
{
    return std::fabs(r.right - r.left);
}

float height(const OLKRect& r)
{
    return std::fabs(r.top - r.bottom);
}

} // namespace

// Replaces the data of an existing form with the given objects. No prelude is passed, so no extra
// transformation is put before the content.
int ipFormCreateContentStream(IPPage* page, IPStream* form, IPVis* first, IPVis* end)
{
    if (!page || !page->doc || !form)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipFormCreateContentStream");
    return formContent(page, form, first, end, std::string());
}

namespace {
// Gives the new group its form, its name and its matrix. On false the group is unfinished, and the
// caller has to take it apart again.
bool fillRunForm(IPDoc* doc, IPPage* page, IPDict* resources, IPVisForm* group, IPStream* existing, int move);
} // namespace

// Wraps the objects from first to last, both included, into one form group that takes their place.
// Given an existing form, the group shows that form fitted to the run's box; otherwise a new form
// is written from the objects. Without a page, the one holding first is searched for. Returns null
// with an error set on failure.
IPVisForm* ipFormCreateFromVisRun(IPDoc* doc, IPPage* page, IPDict* resources, IPVis* first, IPVis* last,
    IPStream* existing, int move)
{
    if (!doc || !resources || !first || !last) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipFormCreateFromVisRun");
        return nullptr;
    }
    if (!page)
        page = pageOf(doc, first);
    if (!page) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "ipFormCreateFromVisRun: no page holds the objects");
        return nullptr;
    }
    // The run includes last, while the group call is given the object after it, which is null when
    // last ends the list. Both objects must be in the same list, with first not after last.
    IPVisForm* group = ipGroupCreateFormGroup(page, first, last->next, 1);
    if (!group) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipFormCreateFromVisRun");
        return nullptr;
    }
    group->groupKind = IP_GROUP_FORM;
    if (fillRunForm(doc, page, resources, group, existing, move))
        return group;
    // A run that could not be wrapped takes its place again.
    OLKErrorState kept;
    // Taking the group apart may touch the error record, so the reason for the failure is kept and
    // put back for the caller.
    olkErrorSave(&kept);
    ipGroupDissolve(group);
    ipPageUpdateLastVisObj(page);
    olkErrorRestore(&kept);
    return nullptr;
}

namespace {

// With move, the form gets its origin at the box's corner and the matrix puts it back. A box from
// 100,200 to 180,220 gives the matrix 1 0 0 1 100 200, the BBox 0 0 80 20 and a prelude shifting
// by -100 -200. Without move the matrix is the identity and the BBox is 100 200 180 220.
bool fillRunForm(IPDoc* doc, IPPage* page, IPDict* resources, IPVisForm* group, IPStream* existing, int move)
{
    const OLKRect box = group->bbox;
    float left = std::min(box.left, box.right), bottom = std::min(box.bottom, box.top);
    group->matrix = IPMatrix {1, 0, 0, 1, 0, 0};
    if (move)
        group->matrix = IPMatrix {1, 0, 0, 1, left, bottom};
    IPObj value;
    if (existing) {
        IPDict* dict = ipStreamGetDict(existing);
        IPObj* name = dict ? ipDictGetQuietStr(dict, "Name", IPOBJ_NAME) : nullptr;
        IPArray* bbox = dict ? ipDictGetQuietArray(dict, "BBox") : nullptr;
        olkClearError();
        float b[4] = {0, 0, 0, 0};
        // A missing or non-numeric element sets bbox to null, which ends the reading and also
        // makes the check below refuse the form.
        for (int i = 0; bbox && i < 4; i++) {
            IPObj* n = ipArrayGet(bbox, i);
            if (!n || (n->type != IPOBJ_INT && n->type != IPOBJ_REAL)) {
                bbox = nullptr;
                break;
            }
            b[i] = n->type == IPOBJ_INT ? static_cast<float>(n->v.i) : n->v.r;
        }
        olkClearError();
        float bw = std::fabs(b[2] - b[0]), bh = std::fabs(b[3] - b[1]);
        // Both sizes are divisors in the matrix below, so a flat BBox is refused. Written as a
        // negated comparison, the test also catches NaN.
        if (!name || !bbox || !(bw > 0) || !(bh > 0)) {
            OLK_SET_ERROR(OLK_E_MISSING_KEY, "ipFormCreateFromVisRun: the form has no Name or BBox");
            return false;
        }
        group->form = existing;
        group->formRef = ipStreamGetObjRef(existing);
        group->formName = name->v.name;
        // The page's XObject resources hold a reference, so the form must be an object of its own.
        // It is stored under the form's own Name, in the page's resources if there are any and
        // otherwise in those passed in.
        uint32_t ref = ipDictGetObjRef(dict);
        if (!ref || ipResDictStore(page->resources ? page->resources : resources, name->v.name,
                        ipObjSetRef(ref, &value), "XObject")) {
            OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "ipFormCreateFromVisRun: the form is no object");
            return false;
        }
        // Scales the form to fill the run's box, whatever move says: a BBox of 0 0 100 50 in a box
        // 200 wide and 100 high at 30,40 gives 2 0 0 2 30 40.
        group->matrix = IPMatrix {width(box) / bw, 0, 0, height(box) / bh, left, bottom};
        return true;
    }
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    IPDict* dict = stream ? ipDictCreate(doc) : nullptr;
    if (!dict) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipFormCreateFromVisRun");
        return false;
    }
    ipStreamSetDict(stream, dict);
    uint32_t ref = 0;
    if (!ipDocAddObj(doc, ipObjSetStream(stream, &value), &ref)) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipFormCreateFromVisRun");
        return false;
    }
    // Needs the object number from the step above, and has to come before the dictionary is
    // filled, because the name made here is also written as the form's Name.
    IPName* name = ipResDictAddTmpRes(resources, doc, ipObjSetRef(ref, &value), "XObject", 0);
    if (!name)
        return false;
    IPDict* own = ipDictCreate(doc);
    // Each put returns 0 on success, so the chain stops at the first one that fails.
    if (!own || ipDictPut(dict, ipNameIntern("Type"), ipObjSetName("XObject", &value))
        || ipDictPut(dict, ipNameIntern("Subtype"), ipObjSetName("Form", &value))
        || ipDictPut(dict, ipNameIntern("FormType"), ipObjSetInt(1, &value))
        || ipDictPut(dict, ipNameIntern("Name"), ipObjSetName(ipNameGetStr(name), &value))
        || ipDictPut(dict, ipNameIntern("Resources"), ipObjSetDict(own, &value))) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipFormCreateFromVisRun");
        return false;
    }
    float bbox[4] = {left, bottom, left + width(box), bottom + height(box)};
    std::string prelude;
    if (move) {
        bbox[0] = bbox[1] = 0;
        bbox[2] = width(box);
        bbox[3] = height(box);
        // The objects keep their page places: the content moves instead.
        prelude = std::string("\n1 0 0 1 ") + ipwNum(-left) + " " + ipwNum(-bottom) + " cm";
    }
    if (putRealArray(doc, dict, "BBox", bbox, 4))
        return false;
    group->form = stream;
    group->formRef = ref;
    group->formName = name;
    // The names the content needs are made in the form's own Resources.
    if (formContent(page, stream, group->firstChild, nullptr, prelude))
        return false;
    // Comes after the writing, because that is when the temporary names are made.
    IPDict* formResources = ipDictGetQuietDict(dict, "Resources");
    olkClearError();
    if (formResources && ipResDictFlushTmpRes(formResources))
        return false;
    return true;
}

} // namespace

// Turns a single object that is not on the page into a form and returns the form's object number,
// or 0 on failure. The object is put at the end of the page's list only for the duration of the
// call, because wrapping works on a run in a list. The form's name goes into a separate dictionary
// and not into the page's resources.
uint32_t ipFormWrapObject(IPPage* page, IPVisText* object)
{
    IPVis* last = page ? ipPageGetLastVisObj(page) : nullptr;
    IPDict* names = page && object ? ipDictCreate(page->doc) : nullptr;
    if (!last || !names) {
        OLK_ERROR_OR(OLK_E_INVALID_ARGUMENT, "ipFormWrapObject");
        return 0;
    }
    ipPageInsertVisAfter(page, last, object);
    IPVisForm* group = ipFormCreateFromVisRun(page->doc, page, names, object, object, nullptr, 1);
    // After a failure the group has been dissolved and the object stands in the list again by
    // itself, so that is what must be taken off the page.
    IPVis* placed = group ? static_cast<IPVis*>(group) : object;
    ipPageRemoveVis(page, placed);
    ipPageUpdateLastVisObj(page);
    return group ? group->formRef : 0;
}

// Parses a form's stream into a list of objects, starting from an identity matrix and with no page
// placement added. The list is built in the given arena and must not be used after it is freed.
// Anything that does not resolve to a stream gives null.
IPVis* ipFormReadContent(IPPage* page, IPObj* form, OLKChain* arena)
{
    IPObj* value = page ? ipDocResolveValueQuiet(page->doc, form) : nullptr;
    if (!value || value->type != IPOBJ_STREAM || !arena)
        return nullptr;
    const IPMatrix identity = {1, 0, 0, 1, 0, 0};
    IPVis* first = ipPageParseContentList(page, value->v.stream, arena, nullptr, &identity, nullptr);
    // Cuts the list loose at its front, so that a walk back along prev, as in pageOf, ends at this
    // object.
    if (first)
        first->prev = nullptr;
    return first;
}

// ---------------------------------------------------------------------------
// Forms written inline

int ipFormHoldsFieldText(const IPVis* group)
{
    if (!group || group->kind != IP_VIS_GROUP)
        return 0;
    // Depth is bounded by the tree; the walk is iterative.
    std::vector<const IPVis*> todo {static_cast<const IPVisGroup*>(group)->firstChild};
    // Each entry is the head of a list of siblings. Nested groups are put aside and searched
    // later, so the order is not the drawing order, which does not matter for a yes or no. A group
    // without children adds a null that ends the inner loop at once.
    while (!todo.empty()) {
        const IPVis* v = todo.back();
        todo.pop_back();
        for (; v; v = v->next) {
            if (ipTextHasField(v))
                return 1;
            if (v->kind == IP_VIS_GROUP)
                todo.push_back(static_cast<const IPVisGroup*>(v)->firstChild);
        }
    }
    return 0;
}

// Tells whether a form's content may be written straight into the surrounding content instead of
// being drawn as a form. The order of the tests counts: a form that is not drawn is inline even if
// it is a header form or has a Group, but not if it holds field text.
int ipFormIsInline(const IPVisForm* group)
{
    if (!group || group->groupKind != IP_GROUP_FORM || group->recordCode == IP_VIS_TEXT_GALLEY)
        return 0;
    if (ipFormHoldsFieldText(group))
        return 0;
    if (group->noDraw)
        return 1;
    if (ipVisIsHeaderForm(group))
        return 0;
    IPDict* dict = group->form ? ipStreamGetDict(group->form) : nullptr;
    // A Group entry makes the form a transparency group, which is composited as one unit. Written
    // inline, its objects would blend one by one.
    if (dict && ipDictFindEntryStr(dict, "Group"))
        return 0;
    double opacity = 1;
    // The top index is itself in use, hence the inclusive loop. The fill opacities multiply: two
    // states with 0.5 give 0.25, and a state without a numeric ca counts as 1.
    for (int i = 0; group->extGStates && i <= group->extGStateTop; i++) {
        IPObj* ca = group->extGStates[i] ? ipDictGetQuietStr(group->extGStates[i], "ca", -1) : nullptr;
        float value = 1;
        if (ca && ipObjToReal(&value, ca) == 0)
            opacity *= value;
    }
    olkClearError();
    // The small tolerance absorbs rounding: 0.9996 still counts as opaque, 0.999 does not.
    return std::fabs(opacity - 1) <= 0.0005 ? 1 : 0;
}
