// State the text, font and rendering layers keep on the document, and the
// document-wide passes over text: hyphenation changes, rewriting every text
// object, clearing the export marks of galleys.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfont.h"
#include "ippage.h"
#include "iptlpage.h"
#include "ipvisual.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Every loaded page of the document, including those kept beside the page list.
template <typename Fn>
void forEachLoadedPage(IPDoc* doc, Fn fn)
{
    // Both the array and the slot are tested, so a page that is not in memory is passed over
    // rather than loaded.
    for (int i = 0; i < doc->pageCount; i++)
        if (doc->pages && doc->pages[i])
            fn(doc->pages[i]);
    for (int i = 0; i < doc->extraPageCount; i++)
        if (doc->extraPages && doc->extraPages[i])
            fn(doc->extraPages[i]);
}

// The pass of ipDocMarkAllTextEdited and ipDocClearMarkForExport: each page
// loaded with its content in turn, handed to fn, then released. Progress per
// page (the message when one is given); a cancel ends it with 31.
template <typename Fn>
int forEachPage(IPDoc* doc, const char* message, Fn fn)
{
    if (!doc)
        return 0;
    OLKProgress* progress = ipGetProgress();
    int result = 0;
    for (int i = 0; i < doc->pageCount; i++) {
        // Progress and cancel come before the load, so the early return never holds a page. The
        // message counts from one: index 0 is shown as page 1.
        if (progress) {
            if (message)
                olkProgressMessage(progress, 0, message, i + 1);
            olkProgressSetPercent(progress, i, doc->pageCount);
            if (olkProgressCheckCancel(progress))
                return olkErrorOr(OLK_E_CANCEL);
        }
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page) {
            // Only the first error is kept, and the pass goes on with the next page, so one bad
            // page does not stop the work on the others.
            if (!result)
                result = olkErrorOr(OLK_E_NO_SUCH_OBJECT);
            continue;
        }
        int status = 0;
        // Called for its status alone. A page whose content reports an error is still handed to
        // fn, with the status kept if it is the first.
        ipPageGetFirstVisObj(page, &status);
        if (status && !result)
            result = status;
        fn(page, i);
        ipPageRelease(page);
    }
    return result;
}

} // namespace

void ipDocSetHyphenation(IPDoc* doc, int on)
{
    // The field is stored inverted, so the two sides agree when nothing changes: on = 5 with
    // hyphenationOff = 0 compares true with true and returns, sparing the galleys a needless
    // change mark.
    if (!doc || (on != 0) == !doc->hyphenationOff)
        return;
    doc->hyphenationOff = on ? 0 : 1;
    // Lines broken under the old setting no longer hold, so the galleys of the pages in memory are
    // marked. Other pages are not loaded for this.
    forEachLoadedPage(doc, [](IPPage* page) {
        for (Galley* g = page->galleys; g; g = g->next)
            ipTLGalleySetLinesChanged(g);
    });
}

int ipDocGetHyphenation(const IPDoc* doc)
{
    return doc && !doc->hyphenationOff ? 1 : 0;
}

void ipDocSetTextSlot(IPDoc* doc, void* slot, int count)
{
    if (!doc)
        return;
    // Only the pointer is stored. Whatever the slot held before is overwritten, not freed.
    doc->textSlot = slot;
    doc->textSlotCount = count;
}

void* ipDocGetTextSlot(const IPDoc* doc, int* count)
{
    if (count)
        *count = doc ? doc->textSlotCount : 0;
    return doc ? doc->textSlot : nullptr;
}

void ipDocSetTextValue(IPDoc* doc, int value)
{
    if (doc)
        doc->textValue = value;
}

int ipDocGetTextValue(const IPDoc* doc)
{
    return doc ? doc->textValue : 0;
}

void ipDocSetAnonStyleStart(IPDoc* doc, int start)
{
    // Stored unchecked; ipDocApplyAnonStyles tests the range against the style count when it uses
    // the value.
    if (doc)
        doc->anonStyleStart = start;
}

int ipDocApplyAnonStyles(IPDoc* doc)
{
    int count = ipDocGetAnonStyleCount(doc);
    // Must come before the list is touched: with no styles, lists[0] is not read.
    if (!count)
        return 0;
    auto* const* styles = static_cast<IPDict* const*>(olkBufferGetData(doc->lists[0]));
    // With 5 styles, a start of 3 treats styles 3 and 4; a start of -1 or 5 is out of range and
    // falls back to 0, so all five are treated.
    int start = doc->anonStyleStart >= 0 && doc->anonStyleStart < count ? doc->anonStyleStart : 0;
    int result = 0;
    for (int i = start; i < count; i++) {
        int rc = ipTLApplyAnonStyleSpaceAfter(styles[i]);
        if (rc && !result)
            result = rc;
    }
    return result;
}

// Keeps fontNames sorted by istrcmp and free of duplicates. The binary search relies on that
// order, so names must not be added to the array in any other way.
int ipDocAddFontName(IPDoc* doc, const IChar* name)
{
    if (!doc || !name)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "ipDocAddFontName: no document or name");
    IChar** first = doc->fontNames;
    IChar** last = first + doc->fontNameCount;
    auto less = [](const IChar* a, const IChar* b) { return istrcmp(a, b) < 0; };
    // The first entry not less than name is both the one place an equal name can be and the place
    // to insert a new one. A name already there counts as success.
    IChar** at = std::lower_bound(first, last, name, less);
    if (at != last && istrcmp(*at, name) == 0)
        return 0;
    IChar* copy = istrdup(name);
    auto* grown = copy ? static_cast<IChar**>(std::realloc(doc->fontNames,
                                                           sizeof(IChar*) * (static_cast<size_t>(doc->fontNameCount) + 1)))
                       : nullptr;
    // If realloc fails, the old array is still valid and still the document's, so only the copy is
    // freed; free accepts null when the copy itself failed.
    if (!grown) {
        std::free(copy);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipDocAddFontName");
    }
    size_t index = static_cast<size_t>(at - first);
    // Moves from the back so that no entry is overwritten before it is moved: with three names and
    // index 1, entries 1 and 2 go to 2 and 3, and the copy takes place 1.
    std::move_backward(grown + index, grown + doc->fontNameCount, grown + doc->fontNameCount + 1);
    grown[index] = copy;
    doc->fontNames = grown;
    doc->fontNameCount++;
    return 0;
}

// The array stays the document's. It must not be held across ipDocAddFontName, which may move it,
// or ipDocFreeFontNames.
const IChar* const* ipDocGetFontNames(const IPDoc* doc, int* count)
{
    if (count)
        *count = doc ? doc->fontNameCount : 0;
    return doc ? doc->fontNames : nullptr;
}

void ipDocFreeFontNames(IPDoc* doc)
{
    if (!doc)
        return;
    for (int i = 0; i < doc->fontNameCount; i++)
        std::free(doc->fontNames[i]);
    std::free(doc->fontNames);
    // The reset makes a second call harmless and lets ipDocAddFontName start again from an empty
    // list.
    doc->fontNames = nullptr;
    doc->fontNameCount = 0;
}

int ipDocFindFontListEntry(const IPDoc* doc, const IPFont* font)
{
    if (!doc || !font || !doc->docFontList)
        return -1;
    // Fonts are matched by address, not by name. Since 0 is a valid index, -1 stands for not
    // found.
    for (int i = 0; i < doc->docFontCount; i++)
        if (doc->docFontList[i].font == font)
            return i;
    return -1;
}

void ipDocSetFontCache(IPDoc* doc, void* cache)
{
    if (doc)
        doc->fontCache = cache;
}

void* ipDocGetFontCache(const IPDoc* doc)
{
    return doc ? doc->fontCache : nullptr;
}

void ipDocSetUnicodeMap(IPDoc* doc, void* map)
{
    if (doc)
        doc->unicodeMap = map;
}

void* ipDocGetUnicodeMap(const IPDoc* doc)
{
    return doc ? doc->unicodeMap : nullptr;
}

void ipDocSetRenderFlag(IPDoc* doc)
{
    if (doc)
        doc->renderFlag = 1;
}

int ipDocGetRenderFlag(const IPDoc* doc)
{
    return doc ? doc->renderFlag : 0;
}

int ipDocGetLayerCount(const IPDoc* doc)
{
    // This is the layerChanges field as it stands, not a count made by walking the layers.
    return doc ? doc->layerChanges : 0;
}

int ipDocMarkAllTextEdited(IPDoc* doc)
{
    return forEachPage(doc, nullptr, [](IPPage* page, int) {
        bool any = false;
        for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
            if (v->kind != IP_VIS_TEXT)
                continue;
            ipTextMarkForRewrite(v);
            any = true;
        }
        if (any)
            ipPageSetEdited(page);
    });
}

int ipDocClearMarkForExport(IPDoc* doc, IPPageIndexCallback callback)
{
    return forEachPage(doc, ipGStr("Clearing marked text on page %d"), [callback](IPPage* page, int index) {
        // A page with paragraph styles but no galleys has nothing for the loop below to clear, so
        // its zero-based index is reported to the caller instead.
        if (!page->galleys && callback && ipPageHasParaStyles(page))
            callback(index);
        bool cleared = false;
        // The call stands left of || so that it runs for every galley; the other way round, the
        // first cleared galley would short-circuit the rest.
        for (Galley* g = page->galleys; g; g = g->next)
            cleared = ipTLGalleyClearMarkForExport(g) || cleared;
        if (cleared)
            ipPageSetEdited(page);
    });
}
