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
#include <cstdlib>
#include <vector>

namespace {

IPSelect* clipStoreOf(TLine* line)
{
    return line && line->page && line->page->doc ? ipDocGetSelection(line->page->doc) : nullptr;
}

// Stamps the character at index with the document's change number without
// recording the stamp: the insertion's own steps take it back.
void clipStampQuietly(TLine* line, int index)
{
    IPSelect* sel = clipStoreOf(line);
    ipSelectUndoSuspend(1, sel);
    ipTLStampChange(line, index);
    ipSelectUndoSuspend(0, sel);
}

// A colour of family 0 takes the paint away.
void clipColourChar(IPVisText* c, IPPage* page, const IPColour* fill, const IPColour* stroke)
{
    if (fill) {
        if (fill->family != IP_COLOUR_NONE)
            ipVisSetFillColour(c, page, fill, 2, 0);
        else
            ipVisRemoveFill(c);
    }
    if (stroke) {
        if (stroke->family != IP_COLOUR_NONE)
            ipVisSetStrokeColour(c, page, stroke, 0);
        else
            ipVisRemoveStroke(c);
    }
}

bool clipIsBreakMarker(TLine* line, int index)
{
    if (!ipTLCharIsMarker(line, index))
        return false;
    int u = ipTLGetUnichar(line, index);
    return u == 10 || u == 13 || u == 1;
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

TLCopy* ipTLCut(TLSelection* selection)
{
    TLCopy* copy = ipTLCopy(selection);
    if (!copy)
        return nullptr;
    if (ipTLSelectDelete(selection)) {
        std::free(copy);
        return nullptr;
    }
    return copy;
}

int ipTLInsertStr(TLine* line, int index, const IChar* text, IPFont* font, float size, const IPColour* fill,
    const IPColour* stroke)
{
    if (!line || !line->page)
        return -1;
    IPPage* page = line->page;
    int addedBefore = ipGetCharsAdded();
    ipResetMissingChars(0);
    if (ipTLRecordChainSnapShots(line))
        return -1;
    int total = 0;
    for (const IChar* p = text; p && *p; p++) {
        ipSetCharsAdded(0);
        if (ipTLInsertChar(line, index, *p, font, size, nullptr, nullptr)) {
            ipSetCharsAdded(addedBefore + total);
            return -1;
        }
        int added = ipGetCharsAdded();
        clipStampQuietly(line, index);
        if (fill || stroke)
            for (int k = 0; k < added && index + k < line->numChars; k++)
                clipColourChar(line->chars[index + k], page, fill, stroke);
        index += added;
        total += added;
    }
    ipSetCharsAdded(addedBefore + total);
    ipPageSetEdited(page);
    return total;
}

int ipTLPasteChars(TLine* line, int index, const TLCopy* copied)
{
    if (!line || index < 0 || !line->page)
        return 0;
    if (ipTLRecordChainSnapShots(line))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPPage* page = line->page;
    IPSelect* sel = clipStoreOf(line);
    index = std::min(index, line->numChars);
    int from = index;
    for (int32_t i = 0; copied && i < copied->count; i++) {
        IPVisText* source = copied->entries[i];
        if (!source) {
            // A line break of the copied text: a space, unless a paragraph
            // mark or line break went just before.
            if (index > 0 && clipIsBreakMarker(line, index - 1))
                continue;
            ipSetCharsAdded(0);
            if (ipTLInsertChar(line, index, 32, nullptr, 0, nullptr, nullptr))
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            index += ipGetCharsAdded();
            continue;
        }
        IPVisText* object = source;
        if (copied->cloneOnPaste || !olkChainContains(page->arena, source)) {
            int raw = ipGetRawCharCodes();
            int code = source->chars && source->chars->count > 0 ? source->chars->records()[0].code : 0;
            object = ipTLCloneChar(line, source, -1, static_cast<IPFont*>(source->font), nullptr, nullptr,
                code, (source->runFlags & IP_RUN_UNICODE) ? 1 : 0);
            ipSetRawCharCodes(raw);
            if (!object)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        // The origin of the character before the insertion point (the
        // line's first at index 0, the line's start in an empty line);
        // insertion lays the line out from there.
        if (line->numChars > 0) {
            const IPVisText* model = line->chars[index > 0 ? index - 1 : 0];
            object->textMatrix.e = model->textMatrix.e;
            object->textMatrix.f = model->textMatrix.f;
        } else {
            object->textMatrix.e = line->startX;
            object->textMatrix.f = line->baseline;
        }
        if (int rc = ipTLInsertCharObj(line, index, object))
            return rc;
        if (sel && !ipSelectUndoIsSuspended(sel))
            if (int rc = ipTLRecordEdit(TL_STEP_INSERT, line, index, object))
                return rc;
        index++;
    }
    for (int k = from; k < index && k < line->numChars; k++)
        clipStampQuietly(line, k);
    ipPageSetEdited(page);
    return 0;
}
