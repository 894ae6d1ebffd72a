// Text undo: saving text records and recording the steps of line and galley
// edits on the document's undo store.
//
// Every payload is a typed struct allocated in the store's arena right after
// its record, so releasing the record (which rewinds the arena to it) frees
// the payload as well.
#include <cstring>

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipdoc.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ippage.h"
#include "ipselect.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlpage.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

namespace {

// The store of the document a page belongs to while text steps are recorded
// there (not while the document builds its lines, nor while suspended).
IPSelect* tlrStoreOfPage(IPPage* page)
{
    // A null result covers a null page, a page without a document, text undo switched off, no
    // selection store and a suspended one. The step recorders treat each of these as nothing to
    // record and return 0, so an edit goes ahead without undo.
    IPDoc* doc = page ? page->doc : nullptr;
    if (!doc || !ipDocTLUndoOn(doc))
        return nullptr;
    IPSelect* sel = ipDocGetSelection(doc);
    return sel && !ipSelectUndoIsSuspended(sel) ? sel : nullptr;
}

IPSelect* tlrStoreOfLine(TLine* line)
{
    return line ? tlrStoreOfPage(line->page) : nullptr;
}

// The loaded page of a number (no use taken), or NULL.
IPPage* tlrLoadedPage(IPDoc* doc, int index)
{
    // An index outside the page table, such as the -1 callers pass for an unknown page, yields
    // NULL instead of reading past the array.
    return doc && doc->pages && index >= 0 && index < doc->pageCount ? doc->pages[index] : nullptr;
}

// The loaded page whose arena holds the object, or NULL.
IPPage* tlrPageOwning(IPDoc* doc, const IPVis* object)
{
    // This is a linear scan over the page table that passes over empty slots, so callers first try
    // the page number they were given where they have one.
    for (int i = 0; doc && doc->pages && i < doc->pageCount; i++) {
        IPPage* page = doc->pages[i];
        if (page && page->arena && olkChainContains(page->arena, object))
            return page;
    }
    return nullptr;
}

// Allocates a record and fills in what the record kinds share, but does not push it. The caller
// adds its payload and then calls ipSelectUndoPush; the payload must come from the arena after
// this call so that it lies behind the record.
IPUndoRecord* tlrNewRecord(IPSelect* sel, int kind, IPVis* object, IPPage* page, int pageNum)
{
    IPUndoRecord* r = ipSelectUndoNewRecord(sel, kind, nullptr);
    if (!r)
        return nullptr;
    r->object = object;
    r->page = page;
    // The caller's number counts only when no page is known; otherwise the page's own index wins,
    // so page and pageNum cannot disagree.
    r->pageNum = page ? page->pageIndex : pageNum;
    if (object) {
        // The box and matrix are read now, so a record made after the object has moved would hold
        // the new geometry.
        r->rect = object->bbox;
        if (object->kind == IP_VIS_TEXT)
            r->matrix = static_cast<IPVisText*>(object)->textMatrix;
    }
    return r;
}

// The size a payload of a fixed-size kind must have; 0 for other kinds.
size_t tlrPayloadSize(int kind)
{
    // Kinds whose payload varies in length or may be left out fall to 0, which turns off the size
    // check in ipTLUndoSave.
    switch (kind) {
    case IP_TL_UNDO_WORD_SPACE: return sizeof(TLUndoWordSpace);
    case IP_TL_UNDO_SIZE: return sizeof(TLUndoSize);
    case IP_TL_UNDO_FONT: return sizeof(TLUndoFont);
    case IP_TL_UNDO_PARA_ATTRIB: return sizeof(IPTLParaUndo);
    case IP_TL_UNDO_RISE: return sizeof(TLUndoRise);
    case IP_TL_UNDO_TEXT_RUN: return sizeof(TLUndoTextRun);
    default: return 0;
    }
}

// Copies plain bytes into the arena, so pointers inside the values are kept as pointers and what
// they refer to is not duplicated. Returns NULL if the arena cannot supply the space.
void* tlrCopy(IPSelect* sel, const void* values, size_t size)
{
    void* p = olkChainAllocr(sel->undoArena, size);
    if (p)
        std::memcpy(p, values, size);
    return p;
}

// An empty line gives NULL, and the record made from it then has no object, box or matrix.
IPVisText* tlrFirstChar(TLine* line)
{
    return line && line->numChars > 0 ? line->chars[0] : nullptr;
}

// Makes one IP_TL_UNDO_STEP record whose payload is a copy of the step. All step types share that
// record kind, so each caller must set the type field for the steps to be told apart.
template <typename S> int tlrPushStep(IPSelect* sel, IPVis* object, IPPage* page, const S& step)
{
    IPUndoRecord* r = tlrNewRecord(sel, IP_TL_UNDO_STEP, object, page, -1);
    S* p = r ? olkChainNew<S>(sel->undoArena) : nullptr;
    if (!p)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    *p = step;
    r->payload = p;
    // The push comes last, so a failed allocation above returns before a record without its
    // payload reaches the store.
    ipSelectUndoPush(sel, r);
    return 0;
}

// Records the step against the line's own page, with the line's first character as the object.
// Without an active store it returns 0, which callers cannot tell from a recorded step.
template <typename S> int tlrLineStep(TLine* line, const S& step)
{
    IPSelect* sel = tlrStoreOfLine(line);
    if (!sel)
        return 0;
    return tlrPushStep(sel, tlrFirstChar(line), line->page, step);
}

// The character one step back from a position (across empty lines, a soft
// hyphen skipped once more), never skip itself. Only characters of the
// position's page: a record must not name objects of a page that may be
// released while the record lives.
IPVis* tlrCharBefore(TLine* line, int index, const IPVis* skip)
{
    // Counts soft hyphens passed over, and only the first is. With characters a, b, soft hyphen
    // and index 3, the hyphen at 2 is passed and b at 1 is returned; with b as skip the answer is
    // a.
    int hyphens = 0;
    IPPage* page = line ? line->page : nullptr;
    while (line && line->page == page) {
        // An index beyond the line's end is treated as the end, so the step back below lands on
        // the last character.
        if (index > line->numChars)
            index = line->numChars;
        if (index <= 0) {
            line = line->prev;
            // Starting at the previous line's count makes the next pass look at its last
            // character. If that line is empty too, the count is 0 and the walk moves back again.
            index = line ? line->numChars : 0;
            continue;
        }
        index--;
        IPVis* c = line->chars[index];
        // The index has already been lowered, so continuing makes progress, and skip does not use
        // up the one hyphen allowance.
        if (c == skip)
            continue;
        if (hyphens == 0 && ipTLCharIsSoftHyphen(line, index)) {
            hyphens++;
            continue;
        }
        return c;
    }
    return nullptr;
}

// Mirror of tlrCharBefore, except that the character at index itself is the first candidate. With
// a, b, c and index 1 it returns b, or c when b is skip.
IPVis* tlrCharAfter(TLine* line, int index, const IPVis* skip)
{
    int hyphens = 0;
    IPPage* page = line ? line->page : nullptr;
    if (index < 0)
        index = 0;
    while (line && line->page == page) {
        // Reaching the end moves to the start of the next line; the loop condition then stops the
        // search if that line is on another page.
        if (index >= line->numChars) {
            line = line->next;
            index = 0;
            continue;
        }
        IPVis* c = line->chars[index];
        // When skip is itself a soft hyphen it is not counted, so one further hyphen can still be
        // passed over.
        if (c == skip || (hyphens == 0 && ipTLCharIsSoftHyphen(line, index))) {
            if (c != skip)
                hyphens++;
            index++;
            continue;
        }
        return c;
    }
    return nullptr;
}

// Keeps the line and character pointers and the length, not the characters' contents. A null
// selection gives cleared fields.
TLUndoSelFields tlrFields(const TLSelection* s)
{
    TLUndoSelFields f {};
    if (s) {
        f.line = s->line;
        f.first = s->first;
        f.last = s->last;
        f.length = s->length;
    }
    return f;
}

// A null line is never in a galley, which lets loops along the next links end at the end of the
// chain.
bool tlrLineInGalley(TLine* line, IPVis* galley)
{
    return line && line->galley == galley;
}

} // namespace

// ---------------------------------------------------------------------------
// Saving

int ipTLUndoSave(IPSelect* sel, IPVis* object, const void* values, int size, int kind, int pageNum)
{
    // Builds one record for the object: checks the input, settles the owning page, fills the
    // payload by kind, then pushes. The meaning of size depends on the kind: bytes in general, but
    // a number of characters for IP_TL_UNDO_SNAPSHOT. A missing or suspended store is success with
    // nothing saved, tested before the arguments are.
    if (!sel || ipSelectUndoIsSuspended(sel))
        return 0;
    if (!object)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No Vis object array for ipTLUndoSave");
    if (size < 0)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipTLUndoSave: size %d", size);
    // A fixed-size payload of another size would be read past its end.
    size_t want = tlrPayloadSize(kind);
    // Null values pass this test, since nothing is copied then and the record is pushed without a
    // payload.
    if (want && values && size_t(size) != want)
        return OLK_SET_ERROR(
            OLK_E_INVALID_ARGUMENT, "ipTLUndoSave: payload of kind %d is %d bytes", kind, size);
    // The record must carry the page whose arena holds the object, so that
    // releasing that page forgets the record: a number naming another page
    // is not trusted.
    IPPage* page = tlrLoadedPage(sel->doc, pageNum);
    // The page named by number is tried first because checking one arena is cheaper than searching
    // the whole page table.
    if (!page || !page->arena || !olkChainContains(page->arena, object)) {
        if (IPPage* owner = tlrPageOwning(sel->doc, object))
            page = owner;
    }
    IPUndoRecord* r = tlrNewRecord(sel, kind, object, page, pageNum);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    auto* text = object->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(object) : nullptr;
    switch (kind) {
    case IP_TL_UNDO_COLOUR: {
        // The bits in IP_TEXT_MODE_KEEP are masked out, so savedPaint carries only the rest of the
        // render mode. Paths store their paint operator in the same field, so its meaning depends
        // on the object's kind.
        if (text)
            r->savedPaint = static_cast<int16_t>(text->renderMode & ~IP_TEXT_MODE_KEEP);
        else if (object->kind == IP_VIS_PATH)
            r->savedPaint = static_cast<IPVisPath*>(object)->paintOp;
        r->fill = olkChainNew<IPColour>(sel->undoArena);
        // The stroke is allocated only if the fill was, so the single test of stroke below catches
        // either failure.
        r->stroke = r->fill ? olkChainNew<IPColour>(sel->undoArena) : nullptr;
        if (!r->stroke)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        ipVisGetFillColour(object, r->fill);
        ipVisGetStrokeColour(object, r->stroke);
        break;
    }
    case IP_TL_UNDO_STAMP: {
        auto* p = olkChainNew<TLUndoStamp>(sel->undoArena);
        if (!p)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        p->stamp = text ? text->stamp : 0;
        r->payload = p;
        break;
    }
    case IP_TL_UNDO_PARA_DICT: {
        auto* p = olkChainNew<TLUndoParaDict>(sel->undoArena);
        if (!p)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // The caller's struct is used only if its size matches exactly; otherwise the dictionary
        // now in the text's props is taken. The ownership flag comes from the text in both cases.
        if (values && size_t(size) == sizeof(TLUndoParaDict))
            std::memcpy(p, values, sizeof *p);
        else if (text && text->props.type == IPOBJ_DICT)
            p->paraDict = text->props.v.dict;
        r->value = text ? text->propsOwned : 0;
        r->payload = p;
        break;
    }
    case IP_TL_UNDO_DECORATION: {
        // values is the character's decoration record (size bytes), or NULL.
        auto* p = olkChainNew<TLUndoDecoration>(sel->undoArena);
        if (!p)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // The header and the variable-length bytes are separate allocations, and size is kept
        // because the record's length is not fixed by its kind. With null values the header is
        // still pushed, without a copy.
        if (values && size > 0) {
            p->record = tlrCopy(sel, values, size_t(size));
            if (!p->record)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            p->size = size;
        }
        r->payload = p;
        break;
    }
    case IP_TL_UNDO_SNAPSHOT: {
        // Here values is an array of character pointers and size is its length, so a line of 3
        // characters passes 3 and gets 3 entries.
        auto* const* chars = static_cast<IPVisText* const*>(values);
        if (chars && size > 0) {
            auto* entries = static_cast<TLUndoSnapChar*>(
                olkChainAllocr(sel->undoArena, sizeof(TLUndoSnapChar) * size_t(size)));
            if (!entries)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            for (int i = 0; i < size; i++) {
                // Each entry is cleared first, so a null character keeps its slot with empty
                // geometry and entry i still matches chars[i].
                entries[i] = TLUndoSnapChar {};
                entries[i].character = chars[i];
                if (chars[i]) {
                    entries[i].textMatrix = chars[i]->textMatrix;
                    entries[i].bbox = chars[i]->bbox;
                    entries[i].quad = chars[i]->quad;
                    entries[i].layoutQuad = chars[i]->layoutQuad;
                }
            }
            r->payload = entries;
            r->count = size;
        }
        break;
    }
    default:
        if (values && size > 0) {
            r->payload = tlrCopy(sel, values, size_t(size));
            if (!r->payload)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            // The payload is one struct whatever its byte size, hence a count of 1; the bulk
            // savers store their number of entries here.
            r->count = 1;
        }
        break;
    }
    ipSelectUndoPush(sel, r);
    return 0;
}

namespace {

// Saves many characters' values as one record: 5 entries give a payload of 5 structs and a count
// of 5. The first entry's character supplies the record's object, page, box and matrix. The
// entries are copied bytewise, so E must be a plain struct with a character member.
template <typename E> int tlrSaveBulk(IPSelect* sel, const E* entries, int count, int kind)
{
    // An empty list is success and is tested before entries[0] is read.
    if (!sel || ipSelectUndoIsSuspended(sel) || !entries || count <= 0)
        return 0;
    IPVis* object = entries[0].character;
    if (!object)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No Vis object array for ipTLUndoSave");
    IPPage* page = tlrPageOwning(sel->doc, object);
    IPUndoRecord* r = tlrNewRecord(sel, kind, object, page, -1);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    r->payload = tlrCopy(sel, entries, sizeof(E) * size_t(count));
    if (!r->payload)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    r->count = count;
    ipSelectUndoPush(sel, r);
    return 0;
}

} // namespace

// The entries are copied as given, so the caller must fill them with the values to be restored.
// Kind and entry type must stay paired, as the bulk path makes no size check.
int ipTLUndoSaveCharSpaces(IPSelect* sel, const TLUndoCharSpace* entries, int count)
{
    return tlrSaveBulk(sel, entries, count, IP_TL_UNDO_CHAR_SPACES);
}

int ipTLUndoSaveHorizScales(IPSelect* sel, const TLUndoHorizScale* entries, int count)
{
    return tlrSaveBulk(sel, entries, count, IP_TL_UNDO_HORIZ_SCALES);
}

int ipTLUndoSaveCharAttribs(IPSelect* sel, const TLUndoCharAttribs* entries, int count)
{
    return tlrSaveBulk(sel, entries, count, IP_TL_UNDO_CHAR_ATTRIBS);
}

int ipTLUndoSaveTextRun(IPSelect* sel, IPVisText* text)
{
    if (!sel || ipSelectUndoIsSuspended(sel))
        return 0;
    if (!text)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No Vis object array for ipTLUndoSave");
    TLUndoTextRun run {};
    run.font = text->font;
    run.fontName = text->fontName;
    // Only the first character record is copied. hadFirst stays 0 for a run without records, which
    // tells that case from a cleared record.
    if (text->chars && text->chars->count > 0) {
        run.first = text->chars->records()[0];
        run.hadFirst = 1;
    }
    run.quad = text->quad;
    run.layoutQuad = text->layoutQuad;
    IPPage* page = tlrPageOwning(sel->doc, text);
    // Passing the page found here lets ipTLUndoSave confirm the owner at once instead of searching
    // again.
    return ipTLUndoSave(sel, text, &run, sizeof run, IP_TL_UNDO_TEXT_RUN, page ? page->pageIndex : -1);
}

// ---------------------------------------------------------------------------
// Steps

int ipTLRecordReflow(const TLSelection* selection, int mode)
{
    // Records the selection to go with a reflow, anchored on the selection's line. A selection
    // without a line has no page to find a store from, so nothing is recorded.
    if (!selection || !selection->line)
        return 0;
    TLStepReflow s {};
    s.type = TL_STEP_REFLOW;
    s.line = selection->line;
    s.selection = tlrFields(selection);
    s.mode = mode;
    return tlrLineStep(s.line, s);
}

// Form for callers without a selection: the step names the line but has null first and last
// characters and length 0.
int ipTLRecordReflowLine(TLine* line)
{
    if (!line)
        return 0;
    TLStepReflow s {};
    s.type = TL_STEP_REFLOW;
    s.line = line;
    s.selection.line = line;
    s.mode = 0;
    return tlrLineStep(line, s);
}

// Stores the edit's position both as an index and by its neighbours. With a, b, c and object b at
// index 1, before is a and after is c. If the object is not in the line, as with x at index 1,
// before is a and after is b.
int ipTLRecordEdit(int type, TLine* line, int index, IPVis* object)
{
    IPSelect* sel = tlrStoreOfLine(line);
    if (!sel)
        return 0;
    TLStepEdit s {};
    s.type = static_cast<uint8_t>(type);
    s.line = line;
    s.index = index;
    s.object = object;
    s.before = tlrCharBefore(line, index, object);
    s.after = tlrCharAfter(line, index, object);
    return tlrPushStep(sel, object, line->page, s);
}

// Records a galley in two parts: a step holding its line structure, then a snapshot record of
// character geometry for each non-empty line. The first pass only counts, so the arrays can be
// allocated at their exact size.
int ipTLRecordSnapShot(IPVis* galley, int force)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!g || !first)
        return 0;
    // A galley already snapshotted is left alone unless forced, so repeated calls during one edit
    // do not pile up copies.
    if (g->snapshotCount > 0 && !force)
        return 0;
    IPSelect* sel = tlrStoreOfLine(first);
    if (!sel)
        return 0;
    int lines = 0, chars = 0;
    // When the loop ends, this points to the first line beyond the galley, or is null at the end
    // of the chain.
    TLine* after = first;
    for (; tlrLineInGalley(after, galley); after = after->next) {
        lines++;
        chars += after->numChars;
    }
    IPUndoRecord* r = tlrNewRecord(sel, IP_TL_UNDO_STEP, galley, first->page, -1);
    auto* s = r ? olkChainNew<TLStepSnapShot>(sel->undoArena) : nullptr;
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    s->type = TL_STEP_SNAPSHOT;
    s->firstLine = first;
    s->lineCount = lines;
    s->charCount = chars;
    // This is the count before the increment at the end, so the step holds the galley's earlier
    // value.
    s->snapshotCount = g->snapshotCount;
    s->galley = galley;
    // A line of another page is not kept: that page may go first.
    s->lineAfter = after && after->page == first->page ? after : nullptr;
    s->lines = static_cast<TLine**>(olkChainAllocr(sel->undoArena, sizeof(TLine*) * size_t(lines)));
    s->lineChars = static_cast<int32_t*>(olkChainAllocr(sel->undoArena, sizeof(int32_t) * size_t(lines)));
    s->baselines = static_cast<float*>(olkChainAllocr(sel->undoArena, sizeof(float) * size_t(lines)));
    s->origins = static_cast<OLKPoint*>(olkChainAllocr(sel->undoArena, sizeof(OLKPoint) * size_t(lines)));
    // A galley of empty lines needs no character array; the null is then not taken for a failed
    // allocation.
    s->chars = chars
        ? static_cast<IPVisText**>(olkChainAllocr(sel->undoArena, sizeof(IPVisText*) * size_t(chars)))
        : nullptr;
    if (!s->lines || !s->lineChars || !s->baselines || !s->origins || (chars && !s->chars))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int n = 0, c = 0;
    // The characters of all lines go into one flat array, with lineChars giving the split. Lines
    // of 3, 0 and 2 characters give lineChars 3, 0, 2 and 5 pointers, the last line starting at
    // offset 3.
    for (TLine* l = first; n < lines; l = l->next, n++) {
        s->lines[n] = l;
        s->lineChars[n] = l->numChars;
        s->baselines[n] = l->baseline;
        s->origins[n] = l->origin;
        // Empty lines are skipped because chars may be null when the whole galley is empty.
        if (l->numChars > 0)
            std::memcpy(s->chars + c, l->chars, sizeof(IPVisText*) * size_t(l->numChars));
        c += l->numChars;
    }
    r->payload = s;
    ipSelectUndoPush(sel, r);
    // Runs after the step is pushed, so the geometry records follow it in the store. Each is saved
    // under its own line's page number, and empty lines have no character to attach a record to.
    for (TLine* l = first; tlrLineInGalley(l, galley); l = l->next) {
        if (l->numChars <= 0)
            continue;
        if (int rc
            = ipTLUndoSave(sel, l->chars[0], l->chars, l->numChars, IP_TL_UNDO_SNAPSHOT, ipTLGetPageNum(l)))
            return rc;
    }
    // Raised only once the step and its geometry records are saved, as a non-zero count suppresses
    // later unforced snapshots.
    g->snapshotCount++;
    return 0;
}

namespace {

// Snapshots the galleys that ipTLGetGalleys returns for the line, stopping at the first error. The
// returned array belongs to this function, so the loop ends through its condition and the free is
// still reached.
int tlrChainSnapShots(TLine* line, int force)
{
    if (!line)
        return 0;
    int count = 0;
    IPVis** galleys = ipTLGetGalleys(line, -1, &count, 0);
    int rc = 0;
    for (int i = 0; i < count && !rc; i++)
        rc = ipTLRecordSnapShot(galleys[i], force);
    std::free(galleys);
    return rc;
}

} // namespace

int ipTLRecordChainSnapShots(TLine* line)
{
    return tlrChainSnapShots(line, 0);
}

// Forcing takes a new snapshot even of galleys whose count is already above 0.
int ipTLRecordChainSnapShotsForce(TLine* line)
{
    return tlrChainSnapShots(line, 1);
}

int ipTLRecordSelection(const TLSelection* selection)
{
    if (!selection || !selection->line)
        return 0;
    TLStepSelection s {};
    s.type = TL_STEP_SELECTION;
    s.line = selection->line;
    s.selection = tlrFields(selection);
    return tlrLineStep(s.line, s);
}

// A caret is recorded as a selection of length 0 whose first and last are the same character.
int ipTLRecordCaret(TLine* line, int index)
{
    if (!line)
        return 0;
    TLStepSelection s {};
    s.type = TL_STEP_SELECTION;
    s.line = line;
    s.selection.line = line;
    // In a line of 4 characters, index 3 gives the last one, while 4, the position after it, gives
    // null: the step then names just the line.
    IPVis* at = index >= 0 && index < line->numChars ? line->chars[index] : nullptr;
    s.selection.first = at;
    s.selection.last = at;
    s.selection.length = 0;
    return tlrLineStep(line, s);
}

int ipTLRecordGalleyBBox(IPSelect* sel, IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first)
        return 0;
    // A store passed in is tested only for suspension; the document's own text undo switch is
    // consulted only when the store is looked up from the line.
    if (!sel)
        sel = tlrStoreOfLine(first);
    else if (ipSelectUndoIsSuspended(sel))
        sel = nullptr;
    if (!sel)
        return 0;
    TLStepGalleyBBox s {};
    s.type = TL_STEP_GALLEY_BBOX;
    s.firstLine = first;
    s.galley = galley;
    // The box and quad are read from the galley as it stands, so this must be called before they
    // change. A galley without a quad leaves the step's quad cleared.
    ipTLGalleyGetRect(galley, &s.box);
    if (const OLKQuad* q = ipTLGalleyGetQuad(galley))
        s.quad = *q;
    return tlrPushStep(sel, galley, first->page, s);
}

int ipTLRecordGalleyLink(TLine* line, TLine* next)
{
    if (!line)
        return 0;
    TLine* last = line;
    // Steps back over empty lines within the same galley, since an empty line has no first
    // character for the record. From empty L3, past empty L2, the step names L1.
    while (last && last->numChars == 0 && last->prev && last->prev->galley == line->galley)
        last = last->prev;
    TLStepGalleyLink s {};
    s.type = TL_STEP_GALLEY_LINK;
    s.line = last;
    s.next = next;
    // This asks about the line passed in, not the one reached by stepping back, which would not be
    // the galley's last.
    s.wasLast = ipTLGalleyGetLastLine(line->galley) == line;
    return tlrLineStep(last, s);
}

int ipTLRecordMakeSpares(TLine* first, TLine* last)
{
    IPSelect* sel = tlrStoreOfLine(first);
    if (!sel)
        return 0;
    TLStepMakeSpares s {};
    s.type = TL_STEP_MAKE_SPARES;
    s.first = first;
    s.last = last;
    IPVis* object = tlrFirstChar(first);
    // An empty first line has no character to name, so the page's last object stands in for it.
    if (!object && first->page)
        object = first->page->lastVis;
    return tlrPushStep(sel, object, first->page, s);
}

int ipTLRecordSplitGalleys(TLine* line, TLine* next)
{
    TLStepSplitGalleys s {};
    s.type = TL_STEP_SPLIT_GALLEYS;
    s.line = line;
    s.next = next;
    // The step only stores pointers, so building it with a null line is harmless; the test here
    // keeps it from being recorded.
    return line ? tlrLineStep(line, s) : 0;
}

// Call this before joining: the next line's galley, the object before that galley and the first
// galley's box and quad are read from the live structures.
int ipTLRecordJoinGalleys(TLine* line)
{
    if (!line)
        return 0;
    TLStepJoinGalleys s {};
    s.type = TL_STEP_JOIN_GALLEYS;
    s.line = line;
    s.next = line->next;
    s.nextGalley = s.next ? s.next->galley : nullptr;
    s.before = s.nextGalley ? s.nextGalley->prev : nullptr;
    ipTLGalleyGetRect(line->galley, &s.box);
    if (const OLKQuad* q = ipTLGalleyGetQuad(line->galley))
        s.quad = *q;
    return tlrLineStep(line, s);
}

// Reads the alignment now in force, so it must run before the change. The step keeps the first
// line, not the galley, as its way back.
int ipTLRecordVAlign(IPVis* galley)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!g || !first)
        return 0;
    TLStepVAlign s {};
    s.type = TL_STEP_VALIGN;
    s.firstLine = first;
    s.vAlign = g->vAlign;
    return tlrLineStep(first, s);
}

// The position, leader and kind are stored as passed, not read from the tab stop, so the caller
// chooses which values are kept. Only the tab stop's pointer is stored.
int ipTLRecordTabStop(TLine* line, void* tabStop, float position, int leader, int kind)
{
    TLStepTabStop s {};
    s.type = TL_STEP_TAB_STOP;
    s.line = line;
    s.tabStop = tabStop;
    s.position = position;
    s.leader = leader;
    s.kind = kind;
    return line ? tlrLineStep(line, s) : 0;
}

int ipTLRecordIndent(TLine* line, float amount)
{
    TLStepIndent s {};
    s.type = TL_STEP_INDENT;
    s.line = line;
    s.amount = amount;
    return line ? tlrLineStep(line, s) : 0;
}

int ipTLRecordListLevel(TLine* line, int listType, int level)
{
    TLStepListLevel s {};
    s.type = TL_STEP_LIST_LEVEL;
    // The step is anchored at the paragraph's start, so lines of one paragraph lead to the same
    // recorded line.
    s.line = ipTLGetParaStart(line);
    s.level = level;
    s.listType = listType;
    return s.line ? tlrLineStep(s.line, s) : 0;
}

// Call this while the galley is still linked in, because its first and last lines and their
// neighbours are read here. The record is attached to the page of the first line.
int ipTLUndoRecordGalleyDelete(IPPage* page, IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    TLine* last = ipTLGalleyGetLastLine(galley);
    IPSelect* sel = tlrStoreOfLine(first);
    if (!page || !first || !last || !sel)
        return 0;
    TLStepGalleyDelete s {};
    s.type = TL_STEP_GALLEY_DELETE;
    s.line = first;
    s.index = 0;
    s.object = galley;
    // Searching back from index 0 leaves the line at once and finds the closest character on
    // earlier lines of the same page.
    s.before = tlrCharBefore(first, 0, galley);
    s.after = tlrCharAfter(first, 0, galley);
    // Lines of another page are not kept: that page may go first.
    s.chainBefore = first->prev && first->prev->page == first->page ? first->prev : nullptr;
    // The comparison is with the first line's page, since that is the page the record belongs to,
    // even if the galley ends elsewhere.
    s.chainAfter = last->next && last->next->page == first->page ? last->next : nullptr;
    return tlrPushStep(sel, galley, first->page, s);
}
