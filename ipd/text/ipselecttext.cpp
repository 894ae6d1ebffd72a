// The galley queries of the object selection: each selected text galley is
// asked through a text selection of its whole text.
#include "ipselecttext.h"

#include "global/core/diag.h"
#include "ipfobject.h"
#include "ippage.h"
#include "ipselect.h"
#include "iptlselect.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Each selected galley's text selection, in slot order, until visit answers
// false; the number of galleys visited, -1 when the page is not loaded.
template <typename F> int forEachGalley(IPSelect* sel, int pageIndex, const F& visit)
{
    // The selection's entries lie on its page.
    if (!sel || !sel->page || sel->page->pageIndex != pageIndex)
        return -1;
    int n = 0;
    // Slots holding something other than a galley are passed over without counting, so a selection
    // of pictures alone gives 0 and not -1.
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        IPVis* v = sel->objects[i];
        if (!ipVisIsGalley(v))
            continue;
        TLSelection* ts = ipTLSelectGalley(v);
        // The count goes up before the visit and also when no text selection could be made, so
        // visit has to cope with a null ts.
        n++;
        bool more = visit(ts);
        // A text selection lives for one visit only; visit may take answers from ts but must not
        // keep the pointer.
        std::free(ts);
        if (!more)
            break;
    }
    return n;
}

} // namespace

// Galleys without a text selection are skipped. The first nonzero answer of function ends the walk
// and turns into an error code; a page that is not loaded gives 0, the same as success.
int ipSelectEnumTextGalleys(IPSelect* sel, int pageIndex, IPSelectGalleyFunction function, void* data,
    const IChar* undoName, int undoOption)
{
    if (!sel || !function)
        return 0;
    // The same test of undoName closes the group below, also after a visit that failed, so begin
    // and end stay paired.
    if (undoName)
        ipSelectUndoBeginExW(sel, undoName, static_cast<uint32_t>(undoOption));
    int rc = 0;
    forEachGalley(sel, pageIndex, [&](TLSelection* ts) {
        if (ts && function(ts, data))
            rc = olkErrorOr(OLK_E_INVALID_DATA);
        return rc == 0;
    });
    if (undoName)
        ipSelectUndoEnd(sel);
    return rc;
}

// The answer starts as 1 and only a galley that refuses the font turns it to 0, so a selection
// without galleys also answers 1.
int ipSelectCanUseFont(IPSelect* sel, int pageIndex, IPFont* font)
{
    int ok = 1;
    forEachGalley(sel, pageIndex, [&](TLSelection* ts) {
        ok = ts && !ipTLSelectCanUseFont(ts, font) ? 0 : ok;
        return ok != 0;
    });
    return ok;
}

IPFont* ipSelectGetCommonFont(IPSelect* sel, int pageIndex)
{
    IPFont* common = nullptr;
    bool first = true;
    forEachGalley(sel, pageIndex, [&](TLSelection* ts) {
        float size = 0;
        IPFont* f = ts ? ipTLSelectGetCommonFont(ts, &size) : nullptr;
        // common is null both before the first galley and after a mismatch; first tells the two
        // apart. Fonts are compared by pointer.
        common = f && (first || f == common) ? f : nullptr;
        first = false;
        return common != nullptr;
    });
    // Mixed fonts are an answer and not a failure, so an error left by the queries is dropped.
    olkClearError();
    return common;
}

float ipSelectGetCommonFontSize(IPSelect* sel, int pageIndex)
{
    float common = -1;
    bool first = true;
    forEachGalley(sel, pageIndex, [&](TLSelection* ts) {
        float size = -1;
        if (ts)
            ipTLSelectGetCommonFont(ts, &size);
        // Sizes within 0.0005 count as equal, each against the galley before: 12 then 12.0004
        // gives 12.0004, while 12 then 12.5 gives -1, the answer for no common size.
        bool agrees = size >= 0 && (first || std::fabs(size - common) < 0.0005f);
        common = agrees ? size : -1;
        first = false;
        return agrees;
    });
    olkClearError();
    return common;
}

// The returned name is allocated and belongs to the caller, who frees it.
char* ipSelectGetCommonFontName(IPSelect* sel, int pageIndex)
{
    char* common = nullptr;
    bool first = true, differ = false;
    forEachGalley(sel, pageIndex, [&](TLSelection* ts) {
        char* name = ts ? ipTLSelectGetFontName(ts) : nullptr;
        if (!name || (!first && (!common || std::strcmp(name, common) != 0)))
            differ = true;
        // The first name is kept for the comparisons and later ones are freed right after theirs.
        // A null first name sets differ, so the walk ends there.
        if (first)
            common = name;
        else
            std::free(name);
        first = false;
        return !differ;
    });
    olkClearError();
    if (differ) {
        std::free(common);
        return nullptr;
    }
    return common;
}

int ipSelectHasDecoration(IPSelect* sel, int pageIndex, int decoration)
{
    int all = 1;
    int n = forEachGalley(sel, pageIndex, [&](TLSelection* ts) {
        all = ts && ipTLSelectHasDecoration(ts, decoration) ? all : 0;
        return all != 0;
    });
    // Without a visited galley all is still 1, so the count decides: nothing selected has no
    // decoration.
    return n > 0 ? all : 0;
}

namespace {

// Answers 1 only when every visited galley says yes. state is -1 until the first answer; a 0 ends
// the walk at once, and so does a galley without a text selection.
int commonState(IPSelect* sel, int pageIndex, int (*ask)(TLSelection*))
{
    int state = -1;
    forEachGalley(sel, pageIndex, [&](TLSelection* ts) {
        int s = ts ? (ask(ts) ? 1 : 0) : 0;
        state = state < 0 || s == state ? s : 0;
        return state != 0;
    });
    return state > 0 ? 1 : 0;
}

} // namespace

int ipSelectIsBold(IPSelect* sel, int pageIndex)
{
    return commonState(sel, pageIndex, ipTLSelectIsBold);
}

int ipSelectIsItalic(IPSelect* sel, int pageIndex)
{
    return commonState(sel, pageIndex, ipTLSelectIsItalic);
}

IPObj* ipSelectGetCommonParaAttr(IPSelect* sel, int pageIndex, const char* key)
{
    IPObj* common = nullptr;
    bool first = true;
    forEachGalley(sel, pageIndex, [&](TLSelection* ts) {
        IPObj* v = ts ? ipTLSelectGetCommonParaAttr(ts, key, nullptr) : nullptr;
        // Values are compared by content with ipObjEqual, so equal attributes held in separate
        // objects still count as common.
        common = v && (first || ipObjEqual(v, common)) ? v : nullptr;
        first = false;
        return common != nullptr;
    });
    olkClearError();
    return common;
}

int ipSelectHasTextRise(IPSelect* sel, int pageIndex)
{
    bool all = true;
    int n = forEachGalley(sel, pageIndex, [&](TLSelection* ts) {
        float rise = 0;
        int position = 0;
        // rise and position are only there to receive the values; what counts is whether the
        // galley gives an answer at all.
        all = all && ts && ipTLSelectGetTextRise(ts, &rise, &position);
        return all;
    });
    return n > 0 && all ? 1 : 0;
}

IChar* ipSelectGetText(IPSelect* sel, int pageIndex)
{
    IChar* text = nullptr;
    forEachGalley(sel, pageIndex, [&](TLSelection* ts) {
        text = ts ? ipTLSelectGetUnicharStr(ts) : nullptr;
        // Stopping after one visit means that the text comes from the first selected galley in
        // slot order, and is null when that one has no text selection.
        return false;
    });
    return text;
}
