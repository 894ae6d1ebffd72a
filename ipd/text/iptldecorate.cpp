// Text decoration records: underline and strike-through parts of characters.
#include "iptldecorate.h"
#include "iptlrunaround.h"
#include "iptltab.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "ipcolour.h"
#include "ipfdict.h"
#include "ipfield.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptlpage.h"
#include "ipdoc.h"
#include "ipfpath.h"
#include "ipgstate.h"
#include "ipstring.h"
#include "ipfontunicode.h"
#include "ipfontlist.h"
#include "ippathgeom.h"
#include "ippage.h"
#include "ipselect.h"
#include "iptline.h"
#include "iptlselect.h"
#include "iptlundo.h"
#include "ipmatrix.h"
#include "ipvisual.h"

namespace {

// Both factors are multiplied by the font size. The offset is added to the baseline, so the
// negative value puts the line below it: at size 12 it gives about -0.91, with a width of about
// 0.59.
constexpr float kTDAutoUnderOffset = -0.0757f;
constexpr float kTDAutoWidth = 0.0493f;
// Set while the content writer builds a page's decorations: labels are
// drawn on screen and in renders but not written into content.
thread_local bool g_tdWriting = false;
// The largest offset or width a record takes from a file.
constexpr float kTDMaxValue = 1000.0f;

// Guards the record and the index into part[] together. Setters that fail this check do nothing,
// and getters fall back to default values.
bool tdPartOk(const TextDecoration* d, int part)
{
    return d && (part == IP_TD_UNDERLINE || part == IP_TD_STRIKE);
}

// A colour kept in a record: device colours as they are, any other converted
// to RGB so the record holds no reference to a page's resources.
void tdStoreColour(IPColour* out, const IPColour* in)
{
    // Reset comes first, so a NULL input leaves a plain default colour and the branches below fill
    // in only what they know.
    ipColourReset(out);
    if (!in)
        return;
    if (in->family == IP_COLOUR_DEVICE_GRAY || in->family == IP_COLOUR_DEVICE_RGB
        || in->family == IP_COLOUR_DEVICE_CMYK) {
        out->family = in->family;
        out->count = in->count;
        std::memcpy(out->components, in->components, sizeof out->components);
        return;
    }
    ipColourToRGB(out, in);
    // With these pointers cleared a record can be duplicated by a plain memcpy, as ipTDDup does.
    out->base = nullptr;
    out->tint = nullptr;
    out->lookup = nullptr;
    out->resources = nullptr;
    out->spaceName = nullptr;
    out->patternName = nullptr;
    out->patternDict = nullptr;
    out->spaceArray = nullptr;
    out->colourant = nullptr;
    out->patternStream = nullptr;
}

} // namespace

// The offset is measured from the baseline, positive upwards: at size 12 a strike-through sits at
// 4 and an underline at about -0.91.
float ipTDAutoOffset(int part, float size)
{
    return part == IP_TD_STRIKE ? size / 3.0f : kTDAutoUnderOffset * size;
}

float ipTDAutoWidth(float size)
{
    return kTDAutoWidth * size;
}

// A NULL record counts as off, so a character's decoration pointer can be passed without a check.
int ipTDIsOn(const TextDecoration* d, int part)
{
    return tdPartOk(d, part) ? d->part[part].on : 0;
}

// A missing record or a set autoOffset flag makes the value follow the size passed in. The flag is
// reported before the part is checked, so an unknown part gives 0 and automatic 1.
float ipTDGetOffset(const TextDecoration* d, int part, float size, int* automatic)
{
    bool autoValue = !tdPartOk(d, part) || d->part[part].autoOffset;
    if (automatic)
        *automatic = autoValue ? 1 : 0;
    if (part != IP_TD_UNDERLINE && part != IP_TD_STRIKE)
        return 0.0f;
    return autoValue ? ipTDAutoOffset(part, size) : d->part[part].offset;
}

// Works like ipTDGetOffset: the stored width counts only while autoWidth is 0, otherwise it is
// worked out from size.
float ipTDGetWidth(const TextDecoration* d, int part, float size, int* automatic)
{
    bool autoValue = !tdPartOk(d, part) || d->part[part].autoWidth;
    if (automatic)
        *automatic = autoValue ? 1 : 0;
    if (part != IP_TD_UNDERLINE && part != IP_TD_STRIKE)
        return 0.0f;
    return autoValue ? ipTDAutoWidth(size) : d->part[part].width;
}

// The result points either into the record or to one colour per thread that is reset at each such
// call. It is not the caller's to free, and the per-thread one is shared by later calls.
const IPColour* ipTDGetColour(const TextDecoration* d, int part)
{
    static thread_local IPColour black;
    if (tdPartOk(d, part))
        return &d->part[part].colour;
    ipColourReset(&black);
    return &black;
}

// Without a record the answer is automatic, which tdDrawRun reads as the fill colour of the first
// character.
int ipTDGetAutoColour(const TextDecoration* d, int part)
{
    return tdPartOk(d, part) ? d->part[part].autoColour : 1;
}

// Either output pointer may be NULL. Overhangs are how far the line reaches past the first and
// last character, and they are 0 without a record.
void ipTDGetOverhang(const TextDecoration* d, int part, float* start, float* end)
{
    if (start)
        *start = tdPartOk(d, part) ? d->part[part].startOverhang : 0.0f;
    if (end)
        *end = tdPartOk(d, part) ? d->part[part].endOverhang : 0.0f;
}

// Clearing the mixed bit matters for a record that came from ipTLSelectGetCommonDecoration:
// tdSetChar passes over fields whose bit is set, so a value set here is applied to the selection.
// The other setters do the same with their own bits.
void ipTDSetOn(TextDecoration* d, int part, int on)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].on = on ? 1 : 0;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_ON);
}

// Only the number is stored. It takes effect while autoOffset is 0, so a caller who wants a fixed
// offset also has to call ipTDSetAutoOffset with 0. Width and colour are split in the same way.
void ipTDSetOffset(TextDecoration* d, int part, float offset)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].offset = offset;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_OFFSET);
}

void ipTDSetWidth(TextDecoration* d, int part, float width)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].width = width;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_WIDTH);
}

// The colour passes through tdStoreColour, so the record may hold an RGB equivalent of what was
// given, and NULL resets it.
void ipTDSetColour(TextDecoration* d, int part, const IPColour* colour)
{
    if (!tdPartOk(d, part))
        return;
    tdStoreColour(&d->part[part].colour, colour);
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_COLOUR);
}

void ipTDSetAutoOffset(TextDecoration* d, int part, int value)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].autoOffset = value ? 1 : 0;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_AUTO_OFFSET);
}

void ipTDSetAutoWidth(TextDecoration* d, int part, int value)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].autoWidth = value ? 1 : 0;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_AUTO_WIDTH);
}

void ipTDSetAutoColour(TextDecoration* d, int part, int value)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].autoColour = value ? 1 : 0;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_AUTO_COLOUR);
}

void ipTDSetLabel(TextDecoration* d, const IChar* label)
{
    if (!d)
        return;
    // The label belongs to the strike-through part, whichever part the caller is working on.
    DecorationPart& p = d->part[IP_TD_STRIKE];
    int n = 0;
    // Copies at most IP_TD_LABEL_MAX characters and cuts off the rest; a NULL label gives an empty
    // one. The terminator lands at index IP_TD_LABEL_MAX at the latest, so the array needs one
    // element more than that.
    for (; label && label[n] && n < IP_TD_LABEL_MAX; ++n)
        p.label[n] = label[n];
    p.label[n] = 0;
    p.mixed &= uint8_t(~IP_TD_MIXED_LABEL);
}

// Switches both parts off but keeps their offsets, widths, colours and label, unlike ipTDInit,
// which overwrites the whole record.
void ipTDReset(TextDecoration* d)
{
    if (!d)
        return;
    d->part[0].on = 0;
    d->part[1].on = 0;
}

// Has to run on raw memory before a field is read. Zeroed memory alone is not a default record,
// because the three automatic flags start at 1.
void ipTDInit(TextDecoration* d)
{
    if (!d)
        return;
    std::memset(d, 0, sizeof *d);
    for (DecorationPart& p : d->part) {
        p.autoOffset = 1;
        p.autoWidth = 1;
        p.autoColour = 1;
        ipColourReset(&p.colour);
    }
}

// The copy lives as long as the arena and is not freed singly. NULL means either nothing to copy
// or no memory, so callers that pass a record and an arena take NULL as a failed allocation.
void* ipTDDup(OLKChain* arena, void* decoration)
{
    if (!decoration || !arena)
        return nullptr;
    void* copy = olkChainAllocr(arena, sizeof(TextDecoration));
    if (copy)
        std::memcpy(copy, decoration, sizeof(TextDecoration));
    return copy;
}

// Compares what would be drawn: a part that is off in both records matches whatever values it
// holds, and so a NULL record equals one with both parts off. Overhangs, uid and endsWithSpace
// take no part in the comparison.
int ipTDEqual(const TextDecoration* a, const TextDecoration* b)
{
    for (int i = 0; i < 2; ++i) {
        const int onA = ipTDIsOn(a, i), onB = ipTDIsOn(b, i);
        if (onA != onB)
            return 0;
        if (!onA)
            continue;
        // Both parts are on at this point, and ipTDIsOn gives 0 for NULL, so neither a nor b can
        // be NULL here.
        const DecorationPart& p = a->part[i];
        const DecorationPart& q = b->part[i];
        // The stored number is looked at only when both sides are not automatic, since an
        // automatic one is worked out from the font size anyway.
        if (p.autoWidth != q.autoWidth || (!p.autoWidth && std::fabs(p.width - q.width) > 0.0005f))
            return 0;
        if (p.autoOffset != q.autoOffset || (!p.autoOffset && std::fabs(p.offset - q.offset) > 0.0005f))
            return 0;
        if (p.autoColour != q.autoColour || (!p.autoColour && ipColourDiffers(&p.colour, &q.colour)))
            return 0;
        if (i == IP_TD_STRIKE && std::memcmp(p.label, q.label, sizeof p.label) != 0)
            return 0;
    }
    return 1;
}

// The byte count passed to ipTLUndoSave together with a record.
int ipTDGetSize()
{
    return int(sizeof(TextDecoration));
}

void ipTDScale(TextDecoration* d, const IPMatrix* m)
{
    if (!d || !m)
        return;
    // The lengths of the matrix's two axis vectors, so a pure rotation leaves values unchanged. A
    // matrix that scales by 2 across and 3 up triples widths and offsets and doubles overhangs.
    const float sx = std::sqrt(m->a * m->a + m->b * m->b);
    const float sy = std::sqrt(m->c * m->c + m->d * m->d);
    for (DecorationPart& p : d->part) {
        // Automatic values are left alone because they are worked out from the font size when the
        // line is drawn.
        if (!p.autoWidth)
            p.width *= sy;
        if (!p.autoOffset)
            p.offset *= sy;
        p.startOverhang *= sx;
        p.endOverhang *= sx;
    }
}

int ipTextHasUnderline(const IPVisText* character)
{
    return character ? ipTDIsOn(static_cast<const TextDecoration*>(character->decoration), IP_TD_UNDERLINE) : 0;
}

int ipTextHasStrike(const IPVisText* character)
{
    return character ? ipTDIsOn(static_cast<const TextDecoration*>(character->decoration), IP_TD_STRIKE) : 0;
}

// ---------------------------------------------------------------------------
// Characters and selections

int ipTDEnsure(IPPage* page, IPVisText* character, int part, int on)
{
    if (!character || (part != IP_TD_UNDERLINE && part != IP_TD_STRIKE))
        return 0;
    // List markers get no record. This counts as success, so a caller cannot take a return of 0 as
    // proof that a record exists.
    if (character->runFlags & IP_RUN_LIST_MARKER)
        return 0;
    auto* d = static_cast<TextDecoration*>(character->decoration);
    if (!d) {
        // Switching a part off needs no record where there is none, so undecorated characters cost
        // no arena memory and need no page here.
        if (!on)
            return 0;
        if (!page || !page->decorationArena)
            return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page for the decoration");
        d = static_cast<TextDecoration*>(olkChainAllocr(page->decorationArena, sizeof(TextDecoration)));
        if (!d)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // Initialised before it is linked to the character, so the character does not point at a
        // record with unset fields.
        ipTDInit(d);
        character->decoration = d;
    }
    ipTDSetOn(d, part, on);
    return 0;
}

namespace {

// State passed through ipTLSelectEnumChars. The field first stays true until a character has been
// taken, which also tells the caller afterwards whether there was one.
struct TDCommon {
    TextDecoration* out;
    int part;
    bool first;
};

bool tdIsMarker(const IPVisText* t)
{
    return (t->textFlags & IP_TEXT_MARKER) != 0;
}

// The first character's record is copied whole into out; each later one is compared with that copy
// and only adds mixed bits for fields that differ. It returns 0 on every path, so the callback
// itself does not report a failure.
int tdCommonChar(IPVisText* t, TLine*, int, void* context)
{
    auto* c = static_cast<TDCommon*>(context);
    if (tdIsMarker(t))
        return 0;
    TextDecoration own;
    const auto* d = static_cast<const TextDecoration*>(t->decoration);
    if (!d) {
        // A character without a record stands in as switched off, with the values its own size
        // would give. Undecorated text of sizes 10 and 12 thus reports a mixed width, 0.493
        // against about 0.592.
        ipTDInit(&own);
        for (int i = 0; i < 2; ++i) {
            own.part[i].offset = ipTDAutoOffset(i, t->fontSize);
            own.part[i].width = ipTDAutoWidth(t->fontSize);
        }
        d = &own;
    }
    const DecorationPart& q = d->part[c->part];
    DecorationPart& p = c->out->part[c->part];
    if (c->first) {
        c->first = false;
        *c->out = *d;
        // The copied record may bring its own bits along; here they must start empty, as they are
        // to describe this selection only.
        c->out->part[0].mixed = c->out->part[1].mixed = 0;
        // There is no label to offer here. The bit stops tdSetChar from copying an empty one over
        // the labels of other characters. Note that p refers into out, so it already sees the
        // copied record.
        if (d == &own)
            p.mixed |= IP_TD_MIXED_LABEL;
        return 0;
    }
    if (p.on != q.on)
        p.mixed |= IP_TD_MIXED_ON;
    if (p.autoWidth != q.autoWidth)
        p.mixed |= IP_TD_MIXED_AUTO_WIDTH;
    if (std::fabs(p.width - q.width) > 0.0005f)
        p.mixed |= IP_TD_MIXED_WIDTH;
    if (p.autoOffset != q.autoOffset)
        p.mixed |= IP_TD_MIXED_AUTO_OFFSET;
    if (std::fabs(p.offset - q.offset) > 0.0005f)
        p.mixed |= IP_TD_MIXED_OFFSET;
    if (p.autoColour != q.autoColour)
        p.mixed |= IP_TD_MIXED_AUTO_COLOUR;
    if (ipColourDiffers(&p.colour, &q.colour))
        p.mixed |= IP_TD_MIXED_COLOUR;
    // The label keeps its mixed state as soon as one character in the selection lacks a record.
    if (d == &own)
        p.mixed |= IP_TD_MIXED_LABEL;
    return 0;
}

// What ipTLSelectSetDecoration hands to tdSetChar: from holds the values, and its mixed bits name
// the fields to leave as they are. The selection sel is used only for undo records.
struct TDSet {
    const TextDecoration* from;
    int part;
    IPSelect* sel;
    bool record;
};

int tdSetChar(IPVisText* t, TLine* line, int index, void* context)
{
    auto* c = static_cast<TDSet*>(context);
    if (tdIsMarker(t) || (t->runFlags & IP_RUN_LIST_MARKER))
        return 0;
    if (c->record) {
        // Saved before ipTDEnsure and the writes below, which change the record in place. Size 0
        // with a NULL pointer stands for a character that had none.
        const int size = t->decoration ? ipTDGetSize() : 0;
        if (int rc = ipTLUndoSave(c->sel, t, t->decoration, size, IP_TL_UNDO_DECORATION, ipTLGetPageNum(line)))
            return rc;
    }
    const DecorationPart& p = c->from->part[c->part];
    // With the on state mixed, each character keeps its own, and one without a record does not
    // gain one.
    if (!(p.mixed & IP_TD_MIXED_ON))
        if (int rc = ipTDEnsure(line->page, t, c->part, p.on))
            return rc;
    auto* d = static_cast<TextDecoration*>(t->decoration);
    // No record was needed: the part is being switched off, or its state is mixed, on a character
    // that had none.
    if (!d)
        return 0;
    // Written in place, so a record shared by two characters would change both.
    // ipPageReadDecorationMarks and ipPageUnshareDecorations give each character its own.
    DecorationPart& q = d->part[c->part];
    if (!(p.mixed & IP_TD_MIXED_AUTO_OFFSET))
        q.autoOffset = p.autoOffset;
    // Only the strike-through part carries a label.
    if (!(p.mixed & IP_TD_MIXED_LABEL) && c->part == IP_TD_STRIKE)
        std::memcpy(q.label, p.label, sizeof q.label);
    if (!(p.mixed & IP_TD_MIXED_AUTO_WIDTH))
        q.autoWidth = p.autoWidth;
    if (!(p.mixed & IP_TD_MIXED_AUTO_COLOUR))
        q.autoColour = p.autoColour;
    if (!(p.mixed & IP_TD_MIXED_OFFSET))
        q.offset = p.offset;
    if (!(p.mixed & IP_TD_MIXED_WIDTH))
        q.width = p.width;
    if (!(p.mixed & IP_TD_MIXED_COLOUR))
        tdStoreColour(&q.colour, &p.colour);
    // Mixed bits mean something only in a record that describes a selection; in a character's own
    // record they are 0.
    q.mixed = 0;
    ipTLStampChange(line, index);
    return 0;
}

} // namespace

// Returns a heap record that the caller frees, or NULL when the selection holds no usable
// character or the walk fails. Fields that differ between characters hold the first one's value
// and have their mixed bit set.
TextDecoration* ipTLSelectGetCommonDecoration(TLSelection* selection, int part)
{
    if (!selection || (part != IP_TD_UNDERLINE && part != IP_TD_STRIKE))
        return nullptr;
    auto* out = static_cast<TextDecoration*>(olkcalloc(sizeof(TextDecoration), "ipTLSelectGetCommonDecoration"));
    if (!out)
        return nullptr;
    ipTDInit(out);
    TDCommon c {out, part, true};
    // If first is still true, no character was taken, so the record says nothing about the
    // selection.
    if (ipTLSelectEnumChars(selection, tdCommonChar, &c) || c.first) {
        std::free(out);
        return nullptr;
    }
    return out;
}

// Applies one part of the record to the selected characters. Fields whose mixed bit is set are
// left alone, so a record from ipTLSelectGetCommonDecoration can be edited with the setters and
// passed back.
int ipTLSelectSetDecoration(TLSelection* selection, const TextDecoration* decoration, int part)
{
    if (!selection || !decoration || (part != IP_TD_UNDERLINE && part != IP_TD_STRIKE))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No selection or decoration");
    // The start line is needed only to reach the page and its document, which hold the selection
    // and the undo setting.
    TLine* line = ipTLSelectGetStart(selection, nullptr);
    if (!line || !line->page || !line->page->doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "The selection has no start");
    IPDoc* doc = line->page->doc;
    TDSet c {decoration, part, ipDocGetSelection(doc), ipDocTLUndoOn(doc) != 0};
    // The text selection goes into the undo record before the first character's change does.
    if (c.record)
        if (int rc = ipTLRecordSelection(selection))
            return rc;
    return ipTLSelectEnumChars(selection, tdSetChar, &c);
}

// ---------------------------------------------------------------------------
// Decoration objects of a page

namespace {

// One object the page received for display. Objects that belong to no record, such as field
// highlights, have part -1 and a NULL decoration.
struct TDMade {
    int part;
    IPVis* object;
    TextDecoration* decoration;
};

// A text object at which the record differs from that of the text before it. The list is in tree
// order, and ipPageDecorationMark writes one mark for each entry.
struct TDRunStart {
    IPVis* object;
    TextDecoration* decoration; // NULL: the text from here on has none
};

// Lives from ipPageBuildDecorations to ipPageRemoveDecorations.
struct DecorationState {
    // The object where the open run began, or NULL before the first one. The run's record below is
    // borrowed from a character, not owned.
    IPVis* runStart = nullptr;
    TextDecoration* runDecoration = nullptr;
    // The fill of the text object that opened the run. It ends a decorated run when the colour
    // changes, because an automatic line colour is taken from the first character.
    IPColour runFill {};
    bool runHasFill = false;
    int lastPart = -1;
    // The same objects are kept twice: in order here, so they can be removed in reverse, and in
    // madeSet, so a walk through the tree can quickly pass over them.
    std::vector<TDMade> made;
    std::unordered_set<const IPVis*> madeSet;
    std::vector<TDRunStart> runs; // where the written marks go
    bool anyDecoration = false;
    bool labels = true; // labels are drawn, not written
};

// NULL both for a missing page and for a page whose decorations are not built at the moment.
DecorationState* tdState(IPPage* page)
{
    return page ? static_cast<DecorationState*>(page->decoration) : nullptr;
}

// Gives -1 for an object without codes, which matches none of the values it is compared with.
int tdFirstCode(const IPVisText* t)
{
    return t->chars && t->chars->count > 0 ? t->chars->records()[0].unicode : -1;
}

// A space, a no-break space (0xA0) and the code 0xFFFE count as blank. tdDrawRun uses this to cut
// a line's end back to the last visible character.
bool tdIsBlank(const IPVisText* t)
{
    int c = tdFirstCode(t);
    return c == ' ' || c == 0xFFFE || c == 0xA0;
}

// Gives a record only when a part is on, so a record with both parts off acts like none. Markers
// are passed over, except those with code 0xFFFE, which can carry a decoration like text.
TextDecoration* tdOwnDecoration(IPVis* v)
{
    if (v->kind != IP_VIS_TEXT)
        return nullptr;
    auto* t = static_cast<IPVisText*>(v);
    if (tdIsMarker(t) && tdFirstCode(t) != 0xFFFE)
        return nullptr;
    auto* d = static_cast<TextDecoration*>(t->decoration);
    return d && (d->part[0].on || d->part[1].on) ? d : nullptr;
}

// The angle of a character's text matrix, taken off to measure along its line.
struct TDFrame {
    // The cosine and sine of the angle. The function in() turns a page point into the frame and
    // out() turns it back: at 90 degrees (c 0, s 1) in() takes (3, 5) to (5, -3), and out() gives
    // (3, 5) again. In the frame, x runs along the line and y is the height across it.
    double c, s;
    OLKPoint in(OLKPoint p) const { return {float(p.x * c + p.y * s), float(-p.x * s + p.y * c)}; }
    OLKPoint out(OLKPoint p) const { return {float(p.x * c - p.y * s), float(p.x * s + p.y * c)}; }
};

TDFrame tdFrameOf(const IPVisText* t)
{
    // Only the direction of the first axis counts, so the font size in the matrix drops out: a = b
    // = 12 and a = b = 1 both give 45 degrees.
    double a = std::atan2(double(t->textMatrix.b), double(t->textMatrix.a));
    return {std::cos(a), std::sin(a)};
}

// Made objects live on the heap: drawing a page again and again must not
// grow its arenas.
// Where a character stands on its baseline, raised by its rise.
OLKPoint tdOrigin(const IPVisText* t)
{
    // The rise is scaled by the matrix's second axis: with c 0, d 12 and a rise of 0.5, the origin
    // moves up by 6.
    const IPMatrix& m = t->textMatrix;
    return {m.e + t->rise * m.c, m.f + t->rise * m.d};
}

IPPathSegment* tdSegment(int kind, OLKPoint p)
{
    // Room for the head and one point only, so the block may be smaller than a whole IPPathSegment
    // and must not be copied by that type's size.
    size_t bytes = offsetof(IPPathSegment, data) + 2 * sizeof(float);
    auto* s = static_cast<IPPathSegment*>(std::malloc(bytes));
    if (!s)
        return nullptr;
    std::memset(s, 0, bytes);
    // The kind sits in the top byte and the number of floats in the low bits.
    s->header = (uint32_t(kind) << 24) | 2u;
    s->data[0] = p.x;
    s->data[1] = p.y;
    return s;
}

// For paths from tdMakePath, whose segments are separate heap blocks. The next pointer is read
// before its segment is freed.
void tdFreePath(IPVisPath* p)
{
    for (IPPathSegment* s = p->segments; s;) {
        IPPathSegment* next = s->next;
        std::free(s);
        s = next;
    }
    std::free(p);
}

IPVisPath* tdMakePath(IPPage* page, const std::vector<OLKPoint>& points, float width, const IPColour* colour,
    IPDict* layer)
{
    // Too few points give NULL as well, so a caller has to tell this case from lack of memory by
    // the number of points.
    if (points.size() < 2)
        return nullptr;
    (void)page;
    auto* p = static_cast<IPVisPath*>(ipVisCreate(nullptr, IP_VIS_PATH, layer));
    if (!p)
        return nullptr;
    IPPathSegment* tail = nullptr;
    for (size_t i = 0; i < points.size(); ++i) {
        IPPathSegment* s = tdSegment(i ? IP_SEG_LINETO : IP_SEG_MOVETO, points[i]);
        if (!s) {
            // The segments made so far are already linked to the path and go with it.
            tdFreePath(p);
            return nullptr;
        }
        // Appending at the tail keeps the points in drawing order; the first segment becomes the
        // head of the list.
        if (tail)
            tail->next = s;
        else
            p->segments = s;
        tail = s;
    }
    p->paintOp = IP_PAINT_STROKE;
    p->lineWidth = p->baseLineWidth = std::fmin(width, IP_PATH_MAX_LINE_WIDTH);
    p->miterLimit = 10.0f;
    p->flatness = 1.0f;
    // The points are already page coordinates, so both matrices leave them as they are.
    ipMatrixSetIdentity(&p->matrix);
    ipMatrixSetIdentity(&p->paintCTM);
    tdStoreColour(&p->strokeColour, colour);
    // Set after tdStoreColour, which resets the whole colour first and would wipe it.
    p->strokeColour.spaceId = IP_COLOUR_USE_PAINTING;
    std::memset(&p->fillColour, 0, sizeof p->fillColour);
    p->fillColour.spaceId = IP_COLOUR_USE_NOT_PAINTING;
    // Comes last because the box depends on the segments, the line width and the matrix set above.
    ipPathUpdateBBox(&p->quad, p);
    return p;
}

IPVis* tdGalleyOf(IPVis* v)
{
    // Climbs to the nearest enclosing galley or text group. Text that stands in neither gives
    // NULL.
    for (IPVis* g = ipVisGetParent(v); g; g = ipVisGetParent(g))
        if (ipVisIsGalley(g) || ipVisIsTextGroup(g))
            return g;
    return nullptr;
}

void tdList(DecorationState* st, int part, IPVis* object, TextDecoration* d)
{
    // Both containers must stay in step: the set is what keeps a walk from taking a made object
    // for page content, and the vector is what frees it.
    st->made.push_back({part, object, d});
    st->madeSet.insert(object);
}

// The label's face: "Arial" as the installed fonts (fontconfig's aliases
// among them) give it. NULL with 26 when there is none.
IPFont* tdLabelFont(IPDoc* doc)
{
    int count = 0, via = 0;
    IPFontListEntry* list = doc ? ipDocInstalledFontListBuilt(doc, &count) : nullptr;
    // An index of -1 stands for both an empty list and a face that was not found, and leads to the
    // error below.
    int n = list ? ipFontFindInstalled(list, count, "Arial", -1, &via, nullptr, 0) : -1;
    IPFont* font = n >= 0 ? ipFontListLoadEntryFont(list, n, doc, 1, 0) : nullptr;
    if (!font)
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Font %s not available", "Arial");
    return font;
}

float tdLabelWidth(IPFont* font, const std::u16string& text, float size)
{
    double w = 0;
    // Widths are in thousandths of the size: 500 at size 12 takes 6. Characters from 256 up are
    // measured under the code '?', just as tdMakeLabel builds its records, so the measured text
    // and the drawn text agree.
    for (char16_t c : text)
        w += ipFontGetCharWidthOrDefault(font, c < 256 ? c : '?', c);
    return float(w * size / 1000.0);
}

}

// Sizes a label to a quad along a line (the quad shrunk by 0.5 on each side):
// 0.8 of its height, smaller while it is too long, then repeated after a
// space while another copy fits; centred. The text and size to draw.
void ipTextFitLabel(IPFont* font, const IChar* label, float length, float height, std::u16string* text, float* size,
    float* dx, float* dy)
{
    const std::u16string one = label ? std::u16string(label) : std::u16string();
    const float qlen = length - 1, qh = height - 1;
    float s = 0.8f * qh;
    std::u16string t = one;
    // Each round takes off a fifth, 8 to 6.4 to 5.12. The bound of 100 rounds ends the loop when
    // the box has no length at all; the size left is then so small that tdMakeLabel draws nothing.
    for (int round = 0; round < 100 && s > 0 && tdLabelWidth(font, t, s) > qlen; round++)
        s *= 0.8f;
    // The size is settled by now and only the number of copies grows. An empty label is passed
    // over, since repeating it would add nothing but spaces.
    for (int round = 0; round < 100 && !one.empty(); round++) {
        std::u16string more = t + u" " + one;
        if (tdLabelWidth(font, more, s) > qlen)
            break;
        t = more;
    }
    *text = t;
    *size = s;
    *dx = 0.5f + (qlen - tdLabelWidth(font, t, s)) / 2;
    // The text's height taken as its size: capitals sit near the middle.
    *dy = 0.5f + (1.3f * qh - s) / 2;
}

namespace {

// A label over a strike-through from x0 to x1 at y (along the frame), as high
// as the line: black on a light line, white on a dark one. *out NULL when the
// line is too small to hold text.
int tdMakeLabel(IPPage* page, const IChar* label, const TDFrame& frame, float x0, float x1, float y, float width,
    const IPColour* lineColour, IPVisText** out)
{
    *out = nullptr;
    IPFont* font = tdLabelFont(page->doc);
    if (!font)
        return olkErrorOr(OLK_E_NOT_AVAILABLE);
    std::u16string text;
    float size = 0, dx = 0, dy = 0;
    // The line's own width serves as the label's height, so only thick lines can carry text: a
    // width of 1.7 gives size 0.56 and is used, while 1.6 gives 0.48 and is not.
    ipTextFitLabel(font, label, std::fabs(x1 - x0), width, &text, &size, &dx, &dy);
    // Written as a negated comparison so that a size that is not a number is refused too.
    // Returning 0 with *out NULL means no label, not a failure.
    if (!(size > 0.5f) || text.empty())
        return 0;
    std::vector<CharRecord> records(text.size());
    for (size_t i = 0; i < text.size(); i++) {
        records[i] = CharRecord {};
        records[i].unicode = text[i];
        // The code drawn is the one tdLabelWidth measured; the character's own value is kept in
        // unicode.
        records[i].code = text[i] < 256 ? text[i] : '?';
    }
    CharString* chars = ipCharStringCreate(nullptr, records.data(), int(records.size()));
    if (!chars)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    OLKRect box {};
    auto* t = static_cast<IPVisText*>(ipTextCreateForChar(font, size, 0, &box, chars));
    // The text object does not rely on this string: the chars it holds are freed separately in
    // ipPageRemoveDecorations.
    std::free(chars);
    if (!t)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // y is the middle of the line, so y - width / 2 is its lower edge. The placement is worked out
    // in the frame and then turned back to the page.
    const OLKPoint origin = frame.out({std::fmin(x0, x1) + dx, y - width / 2 + dy});
    // The size times the frame's rotation; for level text this is simply size, 0, 0, size and the
    // origin.
    t->textMatrix = IPMatrix {float(size * frame.c), float(size * frame.s), float(-size * frame.s),
        float(size * frame.c), origin.x, origin.y};
    IPColour gray;
    ipColourToGray(&gray, lineColour);
    const float g = gray.components[0] >= 0.5f ? 0.0f : 1.0f;
    ipColourReset(&t->fillColour);
    t->fillColour.components[0] = g;
    t->renderMode = 0;
    t->textFlags |= IP_TEXT_FILLED;
    const float w = tdLabelWidth(font, text, size);
    const OLKPoint a = frame.out({std::fmin(x0, x1) + dx, y - width / 2 + dy});
    t->quad.ll = a;
    t->quad.lr = frame.out({std::fmin(x0, x1) + dx + w, y - width / 2 + dy});
    t->quad.ul = frame.out({std::fmin(x0, x1) + dx, y - width / 2 + dy + size});
    t->quad.ur = frame.out({std::fmin(x0, x1) + dx + w, y - width / 2 + dy + size});
    // The quad may be turned, so the upright box is taken over its four corners rather than from
    // two opposite ones.
    t->bbox.left = std::fmin(std::fmin(t->quad.ll.x, t->quad.lr.x), std::fmin(t->quad.ul.x, t->quad.ur.x));
    t->bbox.right = std::fmax(std::fmax(t->quad.ll.x, t->quad.lr.x), std::fmax(t->quad.ul.x, t->quad.ur.x));
    t->bbox.bottom = std::fmin(std::fmin(t->quad.ll.y, t->quad.lr.y), std::fmin(t->quad.ul.y, t->quad.ur.y));
    t->bbox.top = std::fmax(std::fmax(t->quad.ll.y, t->quad.lr.y), std::fmax(t->quad.ul.y, t->quad.ur.y));
    *out = t;
    return 0;
}

// Draws one part of the run from st->runStart up to end, one path per baseline.
int tdDrawRun(IPPage* page, DecorationState* st, IPVis* end, int part, float size)
{
    TextDecoration* d = st->runDecoration;
    DecorationPart& p = d->part[part];
    // The size passed in is the run's average, so a run of mixed sizes still gets one offset and
    // one thickness.
    const float offset = ipTDGetOffset(d, part, size, nullptr);
    const float width = ipTDGetWidth(d, part, size, nullptr);
    float startOver = p.startOverhang, endOver = p.endOverhang;
    // When the next run has the same part on, its line starts right there, and an overhang would
    // run into it.
    if (end && end->kind == IP_VIS_TEXT && ipTDIsOn(static_cast<TextDecoration*>(static_cast<IPVisText*>(end)->decoration), part))
        endOver = 0;
    // Gather the run's characters first: a hidden one cancels the run.
    std::vector<IPVisText*> chars;
    // Lines and labels made earlier are already in the tree being walked, so they have to be
    // passed over by madeSet.
    for (IPVis* v = st->runStart; v && v != end; v = ipVisGetNextInTree(v)) {
        if (st->madeSet.count(v) || v->noDraw || v->kind != IP_VIS_TEXT)
            continue;
        auto* t = static_cast<IPVisText*>(v);
        if (tdIsMarker(t) && tdFirstCode(t) != 0xFFFE)
            continue;
        if (t->hidden || ipVisIsHidden(page, t) || (t->runFlags & IP_RUN_HIDDEN))
            return 0;
        chars.push_back(t);
    }
    if (chars.empty())
        return 0;
    const IPColour* colour = &p.colour;
    // One colour is enough, because tdTrackRun ends a run where the fill changes.
    if (p.autoColour)
        colour = &chars.front()->fillColour;
    size_t at = 0;
    // Each pass takes the characters that share a baseline and makes one path of them, then goes
    // on from the first that did not fit. A run that wraps over three lines thus gives three
    // paths.
    while (at < chars.size()) {
        std::vector<OLKPoint> points;
        TDFrame frame = tdFrameOf(chars[at]);
        float baseline = 0;
        size_t i = at;
        for (; i < chars.size(); ++i) {
            IPVisText* t = chars[i];
            OLKPoint origin = frame.in(tdOrigin(t));
            // Compared with the character just before, not with the first one, so a gradual drift
            // such as 0, 0.08, 0.16 stays in one path while a sudden step of more than 0.1 ends
            // it.
            if (i > at && std::fabs(origin.y - baseline) > 0.1f) {
                // A blank at the end of a wrapped line is not decorated: its two points are
                // dropped, unless endsWithSpace says the line covers it. Asking for four points
                // leaves at least one character's share.
                if (tdIsBlank(chars[i - 1]) && !p.endsWithSpace && points.size() >= 4)
                    points.resize(points.size() - 2);
                break;
            }
            baseline = origin.y;
            const OLKPoint corners[4] = {t->quad.ll, t->quad.ul, t->quad.ur, t->quad.lr};
            // The character's extent along the line, taken over the four corners because the quad
            // may be turned or slanted.
            float left = 1e30f, right = -1e30f;
            for (const OLKPoint& c : corners) {
                OLKPoint q = frame.in(c);
                left = std::fmin(left, q.x);
                right = std::fmax(right, q.x);
            }
            // The start overhang applies to the first character of each baseline, the end overhang
            // only to the last character of the whole run.
            if (i == at)
                left -= startOver;
            bool last = i + 1 == chars.size();
            if (last)
                right += endOver;
            // Two points per character, joined in order, so the path also bridges the gaps between
            // characters.
            points.push_back(frame.out({left, baseline + offset}));
            points.push_back(frame.out({right, baseline + offset}));
        }
        IPVisText* first = chars[at];
        IPVisText* lastChar = chars[i - 1];
        at = i;
        IPVisPath* path = tdMakePath(page, points, width, colour, first->layer);
        if (!path) {
            if (points.size() < 2)
                continue;
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        if (part == IP_TD_UNDERLINE) {
            // An underline goes before the first child of the galley, so the text is painted over
            // it; a strike-through goes right after the last character and covers the text.
            // Without a galley or a child, the run's first character is the place.
            IPVis* galley = tdGalleyOf(first);
            IPVis* child = galley ? ipGroupGetFirstChild(galley) : nullptr;
            ipPageInsertVisBefore(page, path, child ? child : first);
        } else {
            ipPageInsertVisAfter(page, lastChar, path);
        }
        tdList(st, part, path, d);
        st->lastPart = part;
        // The label is placed after its path so that it is painted on top of it. While content is
        // being written, st->labels is false and the path stands alone.
        if (part == IP_TD_STRIKE && p.label[0] && st->labels) {
            OLKPoint from = frame.in(points.front()), to = frame.in(points.back());
            IPVisText* label = nullptr;
            if (int rc = tdMakeLabel(page, p.label, frame, from.x, to.x, from.y, width, colour, &label))
                return rc;
            if (label) {
                ipPageInsertVisAfter(page, path, label);
                tdList(st, part, label, d);
            }
        }
    }
    return 0;
}

int tdFlushRun(IPPage* page, DecorationState* st, IPVis* end)
{
    // Nothing to draw before the first object, or for a stretch of text without a decoration.
    if (!st->runDecoration || !st->runStart)
        return 0;
    double weighted = 0;
    long count = 0;
    for (IPVis* v = st->runStart; v && v != end; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT || st->madeSet.count(v))
            continue;
        auto* t = static_cast<IPVisText*>(v);
        int n = t->chars ? t->chars->count : 0;
        // Each font size counts by the number of codes set in it: three at 10 and one at 14 give
        // 44 / 4 = 11.
        weighted += double(n) * t->fontSize;
        count += n;
    }
    const float size = count > 0 ? float(weighted / double(count)) : 0.0f;
    // Drawing decorations is no edit of the page: no undo step is kept.
    IPSelect* sel = page->doc ? ipDocGetSelection(page->doc) : nullptr;
    // The undo record is suspended around the insertions and resumed on the single way out, also
    // when a part fails.
    ipSelectUndoSuspend(1, sel);
    int rc = 0;
    for (int part = 0; part < 2 && !rc; ++part)
        if (st->runDecoration->part[part].on)
            rc = tdDrawRun(page, st, end, part, size);
    ipSelectUndoSuspend(0, sel);
    return rc;
}

// Called for each object in tree order. It keeps one run open and has it drawn as soon as an
// object differs; the run's last object is the one before v.
int tdTrackRun(IPPage* page, DecorationState* st, IPVis* v)
{
    if (st->madeSet.count(v) || v->noDraw)
        return 0;
    TextDecoration* d = tdOwnDecoration(v);
    bool text = v->kind == IP_VIS_TEXT;
    auto* t = text ? static_cast<IPVisText*>(v) : nullptr;
    // Same means both have no decoration or both have equal ones. With no run open it is false, so
    // the first object opens one. An object that is not text has no record and therefore ends a
    // decorated run.
    bool same = st->runStart && ((d == nullptr) == (st->runDecoration == nullptr))
        && (!d || ipTDEqual(d, st->runDecoration));
    // Equal records are not enough where the fill differs, since an automatic line colour follows
    // the text. Characters with code 0xFFFE are let through whatever their fill.
    if (same && text && d)
        same = tdFirstCode(t) == 0xFFFE || (st->runHasFill && !ipColourDiffers(&t->fillColour, &st->runFill));
    if (same && !text && d)
        same = false;
    if (same)
        return 0;
    // The old run is drawn before the state is overwritten, with v as its exclusive end.
    int rc = tdFlushRun(page, st, v);
    st->runStart = v;
    st->runDecoration = d;
    st->runHasFill = text;
    if (text)
        st->runFill = t->fillColour;
    // Marks need an entry only where the record changes, so a change of fill alone opens a new
    // drawn run but adds no entry. Undecorated text at the start of a page adds none either.
    if (text && !tdIsMarker(t)) {
        TextDecoration* before = st->runs.empty() ? nullptr : st->runs.back().decoration;
        bool changed = (before == nullptr) != (d == nullptr) || (d && !ipTDEqual(d, before));
        if (changed)
            st->runs.push_back({v, d});
        if (d)
            st->anyDecoration = true;
    }
    return rc;
}

// The page's form fields, each under a filled box in the highlight colour,
// drawn over the page's objects.
int tdAddFieldHighlights(IPPage* page, DecorationState* st)
{
    float opacity = 1.0f;
    const IPColour* colour = ipGetFormFieldCol(&opacity);
    if (!colour)
        return 0;
    IPField* fields = ipPageGetFields(page);
    // Failing to get the fields is not passed on; the page is then treated as one without fields.
    olkClearError();
    for (IPField* f = fields; f; f = ipFieldGetNext(f)) {
        const OLKRect* r = ipFieldGetRect(f);
        // The negated comparisons refuse empty and reversed boxes as well as coordinates that are
        // not numbers.
        if (!r || !(r->right > r->left) || !(r->top > r->bottom))
            continue;
        std::vector<OLKPoint> points {{r->left, r->bottom}, {r->right, r->bottom}, {r->right, r->top}, {r->left, r->top}};
        // Made as a stroked path first; the lines below close the outline and turn it into a
        // filled one.
        IPVisPath* path = tdMakePath(page, points, 0, colour, nullptr);
        if (!path)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        IPPathSegment* tail = path->segments;
        while (tail->next)
            tail = tail->next;
        // A separate heap block like the other segments, so tdFreePath can release it with them.
        // It carries no point.
        auto* close = static_cast<IPPathSegment*>(std::calloc(1, sizeof(IPPathSegment)));
        if (!close) {
            tdFreePath(path);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
        close->header = uint32_t(IP_SEG_CLOSEPATH) << 24;
        tail->next = close;
        path->paintOp = IP_PAINT_FILL;
        tdStoreColour(&path->fillColour, colour);
        path->fillColour.spaceId = IP_COLOUR_USE_PAINTING;
        std::memset(&path->strokeColour, 0, sizeof path->strokeColour);
        path->strokeColour.spaceId = IP_COLOUR_USE_NOT_PAINTING;
        // Limited to 0 to 1; a value that is not finite gives an opaque box.
        path->opacity = std::isfinite(opacity) ? std::fmin(std::fmax(opacity, 0.0f), 1.0f) : 1.0f;
        // The box was worked out for a stroke, so it is taken again for the fill.
        ipPathUpdateBBox(&path->quad, path);
        // Added after the last top-level object so that the box is painted over the rest. On an
        // empty page it goes right after the list head.
        IPVis* firstVis = ipPageGetFirstVis(page);
        IPVis* last = firstVis ? ipVisGetLastSibling(firstVis) : nullptr;
        if (last)
            ipPageInsertVisAfter(page, last, path);
        else
            ipPageInsertVisAfter(page, &page->head, path);
        // Part -1 and no record keep ipPageDecorationMark from writing a mark for a highlight.
        tdList(st, -1, path, nullptr);
    }
    return 0;
}

} // namespace

int ipPageBuildDecorations(IPPage* page, IPVis* first, IPVis* end)
{
    // Decorations already built are left as they are; ipPageRemoveDecorations has to run before
    // they can be built anew.
    if (!page || page->decoration || !page->decorationArena)
        return 0;
    auto* st = new (std::nothrow) DecorationState;
    if (!st)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Out of memory");
    st->labels = !g_tdWriting;
    // Set before the first object is made, so ipPageAddDecorationObject can already list objects
    // during the build. It stays set when a later step fails, so ipPageRemoveDecorations is needed
    // after an error too.
    page->decoration = st;
    int rc = 0;
    if (page->galleys) {
        if (!first)
            first = ipPageGetFirstVis(page);
        rc = ipPageAddTrailingLeaders(page);
        for (IPVis* v = first; v && v != end && !rc; v = ipVisGetNextInTree(v))
            rc = tdTrackRun(page, st, v);
        // The last run has no following object to close it, so it is drawn here.
        if (!rc)
            rc = tdFlushRun(page, st, end);
        if (!rc)
            rc = ipPageAddFakeBoldCopies(page);
    }
    if (!rc && ipGetShowFormFields())
        rc = tdAddFieldHighlights(page, st);
    return rc;
}

int ipPageBuildDecorationsForWriting(IPPage* page, IPVis* first, IPVis* end)
{
    // Tested before the flag is set: state that exists already was built with its own choice about
    // labels.
    if (!page || page->decoration)
        return 0;
    // The flag is per thread, so a page being drawn on another thread keeps its labels. It is
    // taken back whatever the build returns.
    g_tdWriting = true;
    int rc = ipPageBuildDecorations(page, first, end);
    g_tdWriting = false;
    return rc;
}

int ipPageDecorate(IPPage* page, IPVis* first, IPVis* end)
{
    if (!page)
        return 0;
    return ipPageBuildDecorations(page, first, end);
}

void ipPageRemoveDecorations(IPPage* page)
{
    DecorationState* st = tdState(page);
    if (!st)
        return;
    ipPageRemoveTrailingLeaders(page);
    // Taken in reverse because later objects were placed beside earlier ones, such as a label
    // after its path.
    for (auto it = st->made.rbegin(); it != st->made.rend(); ++it) {
        // Only an object that is still linked, by a previous object or a parent, has to be taken
        // off the page.
        if (it->object->prev || ipVisGetParent(it->object))
            ipPageRemoveVis(page, it->object);
        if (it->object->kind == IP_VIS_PATH) {
            // These objects are heap blocks, not arena memory: a path owns its segments and a text
            // object its chars, and each is freed before or with its owner.
            tdFreePath(static_cast<IPVisPath*>(it->object));
        } else {
            if (it->object->kind == IP_VIS_TEXT)
                std::free(static_cast<IPVisText*>(it->object)->chars);
            std::free(it->object);
        }
    }
    // From here on the page counts as not built, and ipPageBuildDecorations will work again.
    page->decoration = nullptr;
    delete st;
}

// A listed object is freed by ipPageRemoveDecorations, so it must be a heap object and no longer
// belongs to the caller. When no decorations are built, nothing is listed and the object stays the
// caller's concern.
void ipPageAddDecorationObject(IPPage* page, IPVis* object)
{
    if (DecorationState* st = tdState(page))
        tdList(st, -1, object, nullptr);
}

int ipPageIsDecorationObject(IPPage* page, const IPVis* object)
{
    DecorationState* st = tdState(page);
    return st && st->madeSet.count(object) ? 1 : 0;
}

// A failed decoration does not stop the page: the error is cleared and 0 returned. What was made
// until then stays listed and is removed as usual.
int ipTLDecoratePage(IPPage* page, IPVis* first, IPVis* end)
{
    if (ipPageDecorate(page, first, end))
        olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// Written records and their marks

namespace {

std::string tdNum(float x)
{
    // Four decimals, such as -0.9000; infinity and values that are not numbers are written as
    // zero, which a PDF reader can parse.
    return olkFormatFloat("%.4f", std::isfinite(x) ? static_cast<double>(x) : 0.0);
}

// A literal PDF string of any bytes: parentheses and backslashes escaped,
// bytes outside printable ASCII written as octal escapes.
std::string tdPdfString(const std::string& bytes)
{
    // For example a(b becomes (a\(b), and the byte 0xE9 becomes \351.
    std::string out = "(";
    for (unsigned char c : bytes) {
        if (c == '(' || c == ')' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 32 || c > 126) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\%03o", unsigned(c));
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + ")";
}

// Made once and then kept, so the mark of the text and the mark of the line can name the same uid
// whichever is written first.
void tdEnsureUid(DecorationPart& p)
{
    if (p.uid[0])
        return;
    olkRandomLetters(p.uid, IP_TD_UID_MAX + 1);
    p.uid[IP_TD_UID_MAX] = 0;
}

} // namespace

// Returns a string for the caller to free, empty when the part is fully automatic, or NULL for a
// bad part or lack of memory. An offset of -1.5 and a width of 0.5 give "/o -1.5000 /w 0.5000 ".
char* ipTDToStr(TextDecoration* d, int part)
{
    if (!tdPartOk(d, part))
        return nullptr;
    DecorationPart& p = d->part[part];
    std::string s;
    if (!p.autoOffset)
        s += "/o " + tdNum(p.offset) + " ";
    if (!p.autoWidth)
        s += "/w " + tdNum(p.width) + " ";
    // The colour itself is not written here: the uid leads to the path drawn with it, from which
    // ipPageReadDecorationPaths takes it back. The record may gain a uid in the process.
    if (!p.autoColour) {
        tdEnsureUid(p);
        s += "/uid /" + std::string(p.uid) + " ";
    }
    if (part == IP_TD_STRIKE && p.label[0]) {
        char* utf8 = istrtoUTF8Alloc(p.label);
        if (utf8) {
            s += "/l " + tdPdfString(utf8) + " ";
            std::free(utf8);
        }
    }
    char* out = static_cast<char*>(olkmalloc(s.size() + 1, "ipTDToStr"));
    if (out)
        std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// The presence of the dictionary switches the part on. Missing or refused values leave the flags
// as they were, so the caller first sets the record up with ipTDInit to get automatic ones.
void ipTDFromDict(TextDecoration* d, int part, IPDict* dict)
{
    if (!tdPartOk(d, part))
        return;
    DecorationPart& p = d->part[part];
    p.on = 1;
    // Values from a file: a number that is not finite or beyond any page's
    // reach is not taken.
    auto number = [dict](const char* key, float* out) {
        IPObj* o = ipDictGetQuietStr(dict, key, -1);
        if (!o || (o->type != IPOBJ_INT && o->type != IPOBJ_REAL))
            return false;
        float v = ipObjGetReal(o);
        if (!std::isfinite(v) || std::fabs(v) > kTDMaxValue)
            return false;
        *out = v;
        return true;
    };
    if (number("o", &p.offset))
        p.autoOffset = 0;
    // A negative width does not clear autoWidth, so on a fresh record the width still follows the
    // size.
    if (number("w", &p.width) && p.width >= 0)
        p.autoWidth = 0;
    if (IPObj* o = ipDictGetQuietStr(dict, "uid", IPOBJ_NAME)) {
        const char* uid = ipNameGetStr(ipObjGetName(o));
        if (uid && *uid) {
            // Only the uid is known at this point. The colour stays at its reset value until
            // ipPageReadDecorationPaths finds the path with the same uid.
            std::snprintf(p.uid, sizeof p.uid, "%s", uid);
            p.autoColour = 0;
        }
    }
    if (part == IP_TD_STRIKE) {
        // Room for four bytes per label character and a terminator.
        char utf8[IP_TD_LABEL_MAX * 4 + 1];
        if (ipDictGetUTF8(dict, "l", utf8, sizeof utf8) > 0) {
            IChar label[IP_TD_LABEL_MAX + 1] = {};
            utf8toistr(label, IP_TD_LABEL_MAX + 1, utf8);
            ipTDSetLabel(d, label);
        }
    }
    // Absent keys are normal here, so nothing the lookups left behind is reported.
    olkClearError();
}

// Appends the mark that goes before an object in the content and returns 1, or returns 0 when the
// object needs none. Paths made from a record get OlkTDA, text at the start of a run gets OlkTDD.
int ipPageDecorationMark(std::string* out, IPPage* page, const IPVis* object)
{
    DecorationState* st = tdState(page);
    if (!st || !out || !object || !ipGetAddQuarnInfo())
        return 0;
    if (object->kind == IP_VIS_PATH && st->madeSet.count(object)) {
        // Field highlights have no record and so fall through to 0.
        for (TDMade& m : st->made)
            if (m.object == object && m.decoration && (m.part == 0 || m.part == 1)) {
                DecorationPart& p = m.decoration->part[m.part];
                tdEnsureUid(p);
                *out += "/OlkTDA << /uid /" + std::string(p.uid) + " >> DP\n";
                return 1;
            }
        return 0;
    }
    if (!st->anyDecoration || object->kind != IP_VIS_TEXT)
        return 0;
    for (const TDRunStart& r : st->runs) {
        if (r.object != object)
            continue;
        *out += "/OlkTDD << ";
        // Where the text from here on has no decoration, neither part is written. The empty
        // dictionary that remains is what ends the earlier decoration on reading.
        for (int part = 0; part < 2; ++part) {
            if (!ipTDIsOn(r.decoration, part))
                continue;
            char* s = ipTDToStr(r.decoration, part);
            *out += part == IP_TD_UNDERLINE ? "\n/TDUnder << " : "\n/TDStrike << ";
            *out += s ? s : "";
            *out += ">>";
            std::free(s);
        }
        *out += "\n>> DP\n";
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Reading decorations back

namespace {

// A point's tag: the name its props hold.
bool tdIsMark(IPVis* v, const char* tag)
{
    // The type and the name pointer are checked before the name is used, since the object comes
    // from page content.
    if (v->kind != IP_VIS_DP || v->props.type != IPOBJ_NAME || !v->props.v.name)
        return false;
    const char* name = ipNameGetStr(v->props.v.name);
    return name && std::strcmp(name, tag) == 0;
}

IPDict* tdMarkDict(IPVis* v, const char* tag)
{
    if (!tdIsMark(v, tag))
        return nullptr;
    auto* mark = static_cast<IPVisMark*>(v);
    // The dictionary may stand in the mark itself or be reached through its properties; the result
    // can be NULL.
    if (mark->operand.type == IPOBJ_DICT)
        return mark->operand.v.dict;
    return mark->properties;
}

} // namespace

int ipPageReadDecorationMarks(IPPage* page)
{
    if (!page)
        return 0;
    // Marks are collected and removed after the walk, because taking out the current object would
    // break the step to the next one.
    std::vector<IPVis*> marks;
    bool active = false;
    TextDecoration current;
    ipTDInit(&current);
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        if (tdIsMark(v, "OlkTDD")) {
            marks.push_back(v);
            IPDict* dict = tdMarkDict(v, "OlkTDD");
            // Each mark describes its text completely, so nothing is carried over from the one
            // before.
            ipTDInit(&current);
            if (IPDict* under = ipDictGetQuietDict(dict, "TDUnder"))
                ipTDFromDict(&current, IP_TD_UNDERLINE, under);
            if (IPDict* strike = ipDictGetQuietDict(dict, "TDStrike"))
                ipTDFromDict(&current, IP_TD_STRIKE, strike);
            olkClearError();
            // A mark with neither part ends the decoration; otherwise it holds for the text that
            // follows until the next mark.
            active = current.part[0].on || current.part[1].on;
            continue;
        }
        if (!active || v->kind != IP_VIS_TEXT)
            continue;
        auto* t = static_cast<IPVisText*>(v);
        if (tdIsMarker(t) && tdFirstCode(t) != 0xFFFE)
            continue;
        // Each character gets its own copy, because later edits write into a character's record in
        // place.
        t->decoration = ipTDDup(page->decorationArena, &current);
        if (!t->decoration)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    for (IPVis* m : marks)
        ipPageRemoveVis(page, m);
    return 0;
}

// Takes the colours back from the drawn lines and then removes those lines. It has to run after
// ipPageReadDecorationMarks, which gives the records the uids looked up here.
int ipPageReadDecorationPaths(IPPage* page)
{
    if (!page)
        return 0;
    std::vector<std::pair<IPVis*, IPVis*>> found; // mark, path or NULL
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
        if (tdIsMark(v, "OlkTDA")) {
            // The path belongs to the mark only when it is the very next object beside it.
            IPVis* next = v->next;
            found.push_back({v, next && next->kind == IP_VIS_PATH ? next : nullptr});
        }
    if (found.empty())
        return 0;
    // The records of the page's characters by uid.
    std::vector<TextDecoration*> records;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT && static_cast<IPVisText*>(v)->decoration)
            records.push_back(static_cast<TextDecoration*>(static_cast<IPVisText*>(v)->decoration));
    for (auto& [mark, path] : found) {
        IPDict* dict = tdMarkDict(mark, "OlkTDA");
        IPObj* uidObj = ipDictGetQuietStr(dict, "uid", IPOBJ_NAME);
        const char* uid = uidObj ? ipNameGetStr(ipObjGetName(uidObj)) : nullptr;
        olkClearError();
        if (path && uid && *uid) {
            // This refers into the path, so it has to be used before the path is removed below.
            const IPColour& colour = static_cast<IPVisPath*>(path)->strokeColour;
            for (TextDecoration* d : records)
                for (DecorationPart& p : d->part)
                    if (!p.autoColour && std::strncmp(p.uid, uid, IP_TD_UID_MAX) == 0)
                        tdStoreColour(&p.colour, &colour);
        }
        // The line will be drawn from the records, so the path read from the content would double
        // it. It goes even when no record has its uid.
        if (path)
            ipPageRemoveVis(page, path);
        ipPageRemoveVis(page, mark);
    }
    return 0;
}

int ipPageComputeDecorations(IPPage* page)
{
    if (!page)
        return 0;
    // The order matters: the marks create the records whose colours the paths then fill in.
    if (int rc = ipPageReadDecorationMarks(page))
        return rc;
    if (int rc = ipPageReadDecorationPaths(page))
        return rc;
    return 0;
}

// Returns the last line of the list, or NULL when a step failed, so the caller can go on from the
// end.
TLine* computeDecoration(TLine* line)
{
    if (!line || !line->page)
        return nullptr;
    if (ipPageComputeDecorations(line->page) || ipPageFinishDecorations(line->page))
        return nullptr;
    TLine* last = line;
    while (last->next)
        last = last->next;
    return last;
}

TLine* ipTLComputeDecoration(TLine* line)
{
    // The outline setting is switched off during the work and put back whatever the result.
    int saved = ipGetShowOutlines();
    ipSetShowOutlines(0);
    TLine* last = computeDecoration(line);
    ipSetShowOutlines(saved);
    return last;
}

int ipPageUnshareDecorations(IPPage* page)
{
    if (!page)
        return 0;
    std::unordered_set<void*> seen;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        auto* t = static_cast<IPVisText*>(v);
        if (!t->decoration)
            continue;
        // The first character seen with a record keeps it; each further one with the same pointer
        // gets a copy.
        if (seen.insert(t->decoration).second)
            continue;
        t->decoration = ipTDDup(page->decorationArena, t->decoration);
        if (!t->decoration)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Recognising lines drawn under text

namespace {

// Pages with more painted objects than this are not searched: the search
// costs objects x runs.
constexpr int kTDPaintedLimit = 10001;

bool tdPaints(const IPVisPath* p)
{
    return p->paintOp != IP_PAINT_NONE && p->paintOp != IP_PAINT_CLIP && p->paintOp != IP_PAINT_EOCLIP;
}

bool tdFills(const IPVisPath* p)
{
    // A path that is both filled and stroked counts as filled, so its thickness comes from its box
    // and its colour from the fill.
    switch (p->paintOp) {
    case IP_PAINT_FILL:
    case IP_PAINT_EOFILL:
    case IP_PAINT_FILL_STROKE:
    case IP_PAINT_EOFILL_STROKE:
        return true;
    default:
        return false;
    }
}

struct TDBox {
    float left, right, bottom, top;
};

TDBox tdBoxIn(const TDFrame& frame, const OLKQuad& q)
{
    // Starts inside out, so the first corner sets all four sides.
    TDBox b {1e30f, -1e30f, 1e30f, -1e30f};
    for (const OLKPoint& c : {q.ll, q.ul, q.ur, q.lr}) {
        OLKPoint p = frame.in(c);
        b.left = std::fmin(b.left, p.x);
        b.right = std::fmax(b.right, p.x);
        b.bottom = std::fmin(b.bottom, p.y);
        b.top = std::fmax(b.top, p.y);
    }
    return b;
}

struct TDDetect {
    IPPage* page;
    // A path that has been taken becomes NULL rather than being erased, so the indices of the
    // loops in tdExamineRun stay valid.
    std::vector<IPVisPath*> paths; // candidates still on the page
};

// Tries a path as the decoration of chars[from..to): 1 when it was taken.
bool tdTakePath(TDDetect& job, IPVisPath* path, const TDFrame& frame, std::vector<IPVisText*>& chars, float size)
{
    TDBox box = tdBoxIn(frame, path->quad);
    const bool filled = tdFills(path);
    float h = filled ? box.top - box.bottom : path->lineWidth;
    // The box of a stroked line holds its width: the line itself is its middle.
    float y = filled ? box.bottom : (box.bottom + box.top) / 2;
    // A thin filled bar is placed by its lower edge, a thicker one by its middle: from 90 with
    // height 0.6 the line is at 90, with height 4 it is at 92.
    if (filled && h > 1)
        y += h / 2;
    const IPColour& colour = filled ? path->fillColour : path->strokeColour;
    // The size of chars stands for not found in both indices.
    size_t first = chars.size(), end = chars.size();
    for (size_t i = 0; i < chars.size(); ++i) {
        TDBox c = tdBoxIn(frame, chars[i]->quad);
        float middle = (c.left + c.right) / 2;
        if (first == chars.size()) {
            // The first character is one whose middle the path reaches and whose left edge is at
            // most 2 short of the path's start. If that edge is then more than 5 away, the path is
            // refused: with a character at 100, a path from 97 is accepted and one from 93 is not.
            if (box.left < c.left + 2 && box.right > middle) {
                if (std::fabs(c.left - box.left) > 5)
                    return false;
                first = i;
            }
            continue;
        }
        // A character belongs to the line only when the path runs past its middle. The search for
        // the end begins after the first character, so at least one is covered.
        if (c.left > box.right || box.right <= middle) {
            end = i;
            break;
        }
    }
    if (first == chars.size())
        return false;
    IPVisText* a = chars[first];
    IPVisText* b = chars[end - 1];
    const float baseline = frame.in(tdOrigin(a)).y;
    const float offset = y - baseline;
    TDBox aBox = tdBoxIn(frame, a->quad), bBox = tdBoxIn(frame, b->quad);
    // Outside the building of the page's lines the change is an edit: the
    // characters' records and the path are saved for undo.
    IPDoc* doc = job.page->doc;
    IPSelect* sel = doc && ipDocTLUndoOn(doc) ? ipDocGetSelection(doc) : nullptr;
    for (size_t i = first; i < end; ++i) {
        IPVisText* t = chars[i];
        // Saved before ipTDEnsure changes the record. A failed save is cleared and the decoration
        // still set.
        if (sel && ipTLUndoSave(sel, t, t->decoration, t->decoration ? ipTDGetSize() : 0, IP_TL_UNDO_DECORATION,
                       job.page->pageIndex))
            olkClearError();
        if (int rc = ipTDEnsure(job.page, t, IP_TD_UNDERLINE, 1)) {
            (void)rc;
            olkClearError();
            continue;
        }
        DecorationPart& p = static_cast<TextDecoration*>(t->decoration)->part[IP_TD_UNDERLINE];
        p.offset = offset;
        // The measured numbers are kept, but a line close to the usual place counts as automatic
        // and will follow the size later. At size 12 the usual offset is about -0.91, so -1.0 is
        // automatic and -1.1 is not.
        p.autoOffset = std::fabs(offset - ipTDAutoOffset(IP_TD_UNDERLINE, size)) <= 0.1f;
        p.width = h;
        p.autoWidth = std::fabs(h - ipTDAutoWidth(size)) <= 0.1f;
        tdStoreColour(&p.colour, &colour);
        // Decided for each character, so under text of several colours only those matching the
        // line become automatic.
        p.autoColour = !ipColourDiffers(&colour, &t->fillColour);
        p.endsWithSpace = tdIsBlank(b);
        // Positive when the path starts before the text: a character at 100 and a path from 98
        // give 2, which tdDrawRun takes off again on the left. A path that starts inside the
        // character gives a negative value.
        p.startOverhang = aBox.left - box.left;
        p.endOverhang = box.right - bBox.right;
        // An older uid would tie the record to another line's colour; a new one is made when the
        // record is written.
        p.uid[0] = 0;
    }
    if (sel && ipSelectUndoSaveRemove(sel, path, job.page, "Delete", 0))
        olkClearError();
    // A path drawn by a form leaves the form's own drawing too: the form is
    // written anew without it, or the line would be drawn twice.
    ipVisMarkEnclosingFormsModified(path);
    ipPageRemoveVis(job.page, path);
    return true;
}

void tdExamineRun(TDDetect& job, std::vector<IPVisText*>& chars)
{
    if (chars.empty())
        return;
    const TDFrame frame = tdFrameOf(chars.front());
    double weighted = 0;
    long count = 0;
    for (IPVisText* t : chars) {
        // An object without codes counts as one here, so it still weighs in the average size.
        int n = t->chars ? t->chars->count : 1;
        weighted += double(n) * t->fontSize;
        count += n;
    }
    const float e = count ? float(weighted / double(count)) : 0.0f;
    // Without a positive size the bands below would have no height.
    if (!(e > 0))
        return;
    const float x0 = tdBoxIn(frame, chars.front()->quad).left;
    const float y0 = frame.in(tdOrigin(chars.front())).y;
    const float x1 = tdBoxIn(frame, chars.back()->quad).right;
    bool taken = false;
    for (size_t k = 0; k < job.paths.size(); ++k) {
        IPVisPath* path = job.paths[k];
        if (!path)
            continue;
        TDBox box = tdBoxIn(frame, path->quad);
        // The path must lie within the run: up to 2 beyond its start and a third of the size
        // beyond its end, about 4 at size 12.
        if (box.left < x0 - 2 || box.right > x1 + 0.33f * e)
            continue;
        const float h = tdFills(path) ? box.top - box.bottom : path->lineWidth;
        const float mid = (box.bottom + box.top) / 2;
        // The underline band lies under the baseline; a path in the band
        // above it is taken as an underline when it has any thickness.
        const bool under = box.bottom >= y0 - 0.5f * e && mid <= y0;
        const bool upper = !under && mid > y0 && box.top <= y0 + 2 * e / 3 && h > 0;
        if (!under && !upper)
            continue;
        if (tdTakePath(job, path, frame, chars, e)) {
            job.paths[k] = nullptr;
            taken = true;
        }
    }
    // The wider search below is a second try, made only when no path fitted the bands above.
    if (taken)
        return;
    // A wider box around the text takes only paths thicker than the size.
    const float bandTop = y0 + 2 * e / 3;
    // With size 12 and the baseline at 700, the box reaches from 694 to 716. Its height of 22 lets
    // a path stick out by 2.2 more at either end.
    const float top = bandTop + e / 1.5f, bottom = y0 - 0.5f * e;
    const float bandHeight = top - bottom;
    const float grow = bandHeight > 10 * e ? e : bandHeight / 10;
    for (size_t k = 0; k < job.paths.size(); ++k) {
        IPVisPath* path = job.paths[k];
        if (!path)
            continue;
        TDBox box = tdBoxIn(frame, path->quad);
        const float h = tdFills(path) ? box.top - box.bottom : path->lineWidth;
        if (!(h > e) || box.left < x0 - 2 - grow || box.right > x1 + 0.33f * e + grow || box.bottom < bottom
            || box.top > top)
            continue;
        if (tdTakePath(job, path, frame, chars, e))
            job.paths[k] = nullptr;
    }
}

bool tdLineOrRectangle(const IPVisPath* p)
{
    OLKPoint a, b;
    return ipPathGetLine(p, &a, &b) || ipPathIsRectangle(p);
}

} // namespace

int ipPageDetectDecorations(IPPage* page)
{
    if (!page || !ipGetDetectUnderlines())
        return 0;
    TDDetect job {page, {}};
    int painted = 0;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_PATH)
            continue;
        auto* p = static_cast<IPVisPath*>(v);
        if (!tdPaints(p))
            continue;
        // Painted paths of whatever shape count, so a page with 10000 is still searched and the
        // next one stops it. No record has been touched at this point.
        if (++painted >= kTDPaintedLimit) {
            // Too complex to search: silently left as drawn.
            return 0;
        }
        // A translucent or blended bar (a highlight) is no decoration: a
        // decoration is drawn opaque, and the bar would come back solid.
        if (!p->hidden && !p->noDraw && tdLineOrRectangle(p) && ipVisComputeOpacity(v) >= 0.999f
            && ipVisGetBlendMode(v) == IP_BLEND_NORMAL)
            job.paths.push_back(p);
    }
    // The shape and opacity tests may leave an error behind that says nothing about the page.
    olkClearError();
    if (job.paths.empty())
        return 0;
    for (Galley* g = page->galleys; g; g = g->next) {
        for (auto* line = static_cast<TLine*>(g->firstLine); line; line = line->next) {
            // The line list can run on into the next galley, so a line that belongs to another one
            // ends this galley's turn.
            if (line->galley && line->galley != ipTLGalleyOfEntry(g))
                break;
            std::vector<IPVisText*> run;
            double angle = 0;
            for (int i = 0; i < line->numChars; ++i) {
                IPVisText* t = line->chars[i];
                // A marker splits the line, so text on either side of it is matched against the
                // paths separately.
                if (tdIsMarker(t)) {
                    tdExamineRun(job, run);
                    run.clear();
                    continue;
                }
                double a = ipTextGetAngle(t);
                // Compared with the angle of the run's first character. One frame has to serve the
                // whole run, so text that turns starts a new one.
                if (!run.empty() && std::fabs(a - angle) > 0.1) {
                    tdExamineRun(job, run);
                    run.clear();
                }
                if (run.empty())
                    angle = a;
                run.push_back(t);
            }
            // The line's last run has nothing after it to close it; an empty run is ignored by
            // tdExamineRun.
            tdExamineRun(job, run);
        }
    }
    return 0;
}

int ipPageFinishDecorations(IPPage* page)
{
    // Comes before the detection, which writes into records in place: with a shared record, an
    // underline found under one character would also show under the others.
    if (int rc = ipPageUnshareDecorations(page))
        return rc;
    return ipPageDetectDecorations(page);
}
