// Copying, deleting and inserting text in editable text lines: the forms the
// editing commands need so far (typing completes paste and insertion).
#include "iptlclip.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "iptledit.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <vector>

namespace {

IPSelect* clipStoreOf(TLine* line)
{
    return line && line->page && line->page->doc ? ipDocGetSelection(line->page->doc) : nullptr;
}

} // namespace

TLCopy* ipTLCopy(TLSelection* selection)
{
    int startIndex = 0, endIndex = 0, lastIndex = 0;
    TLine* start = ipTLSelectGetStart(selection, &startIndex);
    if (!start || !ipTLSelectGetEnd(selection, &endIndex))
        return nullptr;
    TLine* lastLine = ipTLGetLineOfChar(selection->line, selection->last, &lastIndex);
    if (!lastLine)
        return nullptr;
    int length = std::max(ipTLSelectGetLength(selection), 0);
    // One block: the record, then room for the length plus one entries.
    size_t capacity = static_cast<size_t>(length) + 1;
    TLCopy* copy
        = static_cast<TLCopy*>(olkcalloc(sizeof(TLCopy) + capacity * sizeof(IPVisText*), "ipTLCopy"));
    if (!copy)
        return nullptr;
    copy->kind = 1;
    copy->cloneOnPaste = 1;
    copy->entries = reinterpret_cast<IPVisText**>(copy + 1);
    auto put = [&](IPVisText* entry) {
        if (static_cast<size_t>(copy->count) < capacity)
            copy->entries[copy->count++] = entry;
    };
    for (TLine* l = start; l; l = l->next) {
        bool last = l == lastLine;
        int from = l == start ? startIndex : 0;
        int to = last ? lastIndex : l->numChars - 1;
        for (int i = from; i <= to && i < l->numChars; i++)
            if (!ipTLCharIsSoftHyphen(l, i))
                put(l->chars[i]);
        if (last)
            break;
        // A line ending in an ordinary character is joined by a space.
        int end = l->numChars - 1;
        if (end >= 0 && !ipTLCharIsMarker(l, end) && !ipTLCharIsSoftHyphen(l, end)) {
            int u = ipTLGetUnichar(l, end);
            if (u != 32 && u != 45 && u != 173 && u != 0xFFFE)
                put(nullptr);
        }
    }
    return copy;
}

void ipTLCopySetMove(TLCopy* copy)
{
    if (copy)
        copy->cloneOnPaste = 0;
}

int ipTLSelectDelete(TLSelection* selection)
{
    int startIndex = 0, endIndex = 0, lastIndex = 0;
    TLine* start = ipTLSelectGetStart(selection, &startIndex);
    if (!start || !ipTLSelectGetEnd(selection, &endIndex))
        return 0;
    TLine* lastLine = ipTLGetLineOfChar(selection->line, selection->last, &lastIndex);
    if (!lastLine)
        return 0;
    if (int rc = ipTLRecordSelection(selection))
        return rc;
    if (int rc = ipTLRecordChainSnapShots(start))
        return rc;
    // A deletion that starts inside a paragraph leaves the joined paragraph
    // with that paragraph's attributes.
    IPDict* kept = nullptr;
    TLine* previous = ipTLGetPrevNonEmpty(start);
    if (startIndex != 0 || (previous && !ipTLEndsPara(previous)))
        kept = ipTLGetParaAttribs(start);
    // The runs, taken before anything moves: from the start index (0 on later
    // lines) to the end index (the last index on inner lines).
    struct Run {
        TLine* line;
        int from;
        int to;
    };
    std::vector<Run> runs;
    for (TLine* l = start; l; l = l->next) {
        bool last = l == lastLine;
        int to = last ? lastIndex : l->numChars - 1;
        int from = l == start ? startIndex : 0;
        if (to >= from)
            runs.push_back({l, from, to});
        if (last)
            break;
    }
    for (const Run& run : runs) {
        for (int n = run.to - run.from; n > 0; n--)
            if (ipTLDeleteChar(run.line, run.from))
                return olkErrorOr(OLK_E_INVALID_ARGUMENT);
        if (run.from < run.line->numChars && ipTLRemoveChar(run.line, run.from))
            return olkErrorOr(OLK_E_INVALID_ARGUMENT);
    }
    IPSelect* sel = clipStoreOf(start);
    IPVisText* mark = nullptr;
    IPDict* now = kept ? ipTLGetParaAttribs(start, &mark) : nullptr;
    if (kept && mark && now != kept && sel && !ipSelectUndoIsSuspended(sel)) {
        TLUndoParaDict before {now};
        if (int rc
            = ipTLUndoSave(sel, mark, &before, sizeof before, IP_TL_UNDO_PARA_DICT, ipTLGetPageNum(start)))
            return rc;
        if (int rc = ipTLSetParaDict(start, kept))
            return rc;
    }
    ipPageSetEdited(start->page);
    return 0;
}

