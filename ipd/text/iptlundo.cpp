// Text undo: the step that puts back a removed galley, and the group replay
// that undoes one named group of the document's undo store.
#include "iptlundo.h"

#include "global/core/diag.h"
#include "ipselect.h"
#include "iptlstyle.h"

int ipTLUndoRecordGalleyDelete(IPPage* page, IPVis* galley)
{
    (void)page;
    (void)galley;
    return 0;
}

namespace {

// Text-layer records (0x8000 and up) belong to the text editing steps; a kind
// whose step is not built yet is refused.
int undoTextRecord(IPSelect* sel, IPUndoRecord* record, IPUndoInfo* info)
{
    (void)sel;
    (void)info;
    if (record->kind == IP_TL_UNDO_PARA_ATTRIB)
        return ipTLUndoParaAttrib(record);
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Undoing text edits is not available yet");
}

} // namespace

int ipTLUndoStep(IPSelect*, IPUndoRecord*, IPUndoInfo*, IPUndoRecord*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Undoing text edits is not available yet");
}

const char* ipTLUndoStepName(const TLUndoStep* step)
{
    return step ? "<unknown>" : "<NULL>";
}

void ipTLSetUndoStepHook(int, IPTLUndoStepHook) {}
void ipTLSetUndoDecorationHook(IPTLUndoDecorationHook) {}
void ipTLSetUndoLayoutHook(IPTLUndoLayoutHook) {}

int ipTLUndo(IPSelect* sel, IPUndoInfo* info)
{
    if (!sel || !info)
        return 0;
    IPUndoRecord* top = ipSelectUndoPeek(sel);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "No undos left");
    // With an end mark on top, the group ends at the begin mark of its level;
    // otherwise at the first begin mark met.
    int awaited = -1;
    if (top->kind == IP_UNDO_END) {
        if (int rc = ipSelectUndoGetMark(top, nullptr, &awaited))
            return rc;
        ipSelectUndoRelease(sel, ipSelectUndoPop(sel));
    }
    info->hasSelection = 0;
    bool pageSet = false;
    for (;;) {
        IPUndoRecord* r = ipSelectUndoPop(sel);
        if (!r)
            return olkErrorOr(OLK_E_STACK_UNDERFLOW);
        if (r->kind == IP_UNDO_BEGIN || r->kind == IP_UNDO_END) {
            int level = -1;
            ipSelectUndoGetMark(r, nullptr, &level);
            if (r->kind == IP_UNDO_BEGIN && (awaited < 0 || level == awaited)) {
                auto* mark = static_cast<IPUndoMark*>(r->payload);
                info->groupValue = mark ? mark->value : 0;
                ipSelectUndoRelease(sel, r);
                return 0;
            }
            // A nested group's marks: its steps are undone with this one.
            ipSelectUndoRelease(sel, r);
            continue;
        }
        if (r->kind & IP_UNDO_TEXT_KIND) {
            int rc = undoTextRecord(sel, r, info);
            ipSelectUndoRelease(sel, r);
            if (rc)
                return rc;
            continue;
        }
        // An object step goes back on the stack for the object undo, whose
        // result joins this one.
        int kind = r->kind;
        ipSelectUndoPush(sel, r);
        IPUndoInfo* one = ipSelectUndo(sel);
        if (!one)
            return olkErrorOr(OLK_E_INTERNAL);
        ipSelectUndoInfoMerge(info, one, pageSet ? kind : IP_UNDO_RESIZE_PAGE);
        pageSet = true;
        ipSelectUndoInfoFree(one);
    }
}
