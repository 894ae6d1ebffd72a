// Fitting a chain's text to its boxes. Vertical fill searches word and
// character spacing, then a leading, paragraph-space and font-size
// adjustment until the text ends at the last box's bottom; autofit shrinks
// overset text and stretches underfull text by character spacing, a font
// scale or a leading scale. Each trial lays the chain out and reads its fit
// state (1 overset, 2 underfull, 3 fits).
#include "iptlautofit.h"

#include "global/core/diag.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlreflow.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptltab.h"
#include "ipvisual.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// Bounds each walk along the line list, so a list whose next links never reach null still ends.
constexpr long kFitLineLimit = 10000000L;
// Bisections and stepped searches end well before this; a guard against a
// layout that never settles.
constexpr int kFitTrialLimit = 400;

// The values ipTLChainFitState reports and the searches branch on. ipTLFitCharSpacing answers with
// them too, so its result can be compared directly with a chain state.
enum { kOverset = 1, kUnderfull = 2, kFits = 3 };

// A depth rather than a flag, because ipTLGalleyFit can hand over to ipTLGalleyAutoFit inside its
// own scope. With a flag, leaving the inner fit would make ipTLFitIsRunning report 0 while the
// outer one was still going on.
thread_local int t_fitDepth = 0;

// The fit in progress on this thread, for a scope.
struct FitRunning {
    // Counting in the constructor and destructor keeps the depth right through the many early
    // returns of the fit functions.
    FitRunning() { t_fitDepth++; }
    ~FitRunning() { t_fitDepth--; }
    FitRunning(const FitRunning&) = delete;
    FitRunning& operator=(const FitRunning&) = delete;
};

// How each keyed field is read and written.
struct FitKey {
    const char* key;
    // Byte offset of the field inside TLAutoFitSettings, which lets one table serve reading,
    // writing and setting by name.
    size_t offset;
    // Chooses the accessor: true means the field is a float, false an int32_t. The flag must match
    // the member's declared type, since the accessors reinterpret the bytes at the offset without
    // checking.
    bool real;
};

#define FIT_INT(k, f) {k, offsetof(TLAutoFitSettings, f), false}
#define FIT_REAL(k, f) {k, offsetof(TLAutoFitSettings, f), true}
// A setting missing from this table is neither read from nor written to a dictionary, and
// ipTLAutoFitSetKey refuses it. absMinFontSize is such a field, so it keeps whatever the caller
// put in the record.
const FitKey kFitKeys[] = {
    FIT_INT("DoShrink", doShrink),
    FIT_INT("ShrinkFonts", shrinkFonts),
    FIT_INT("ShrinkLeading", shrinkLeading),
    FIT_INT("DoStretch", doStretch),
    FIT_INT("StretchFonts", stretchFonts),
    FIT_INT("StretchLeading", stretchLeading),
    FIT_INT("fitting", fitting),
    FIT_INT("OnlyFitIfOverSet", onlyFitIfOverSet),
    FIT_INT("Alignment", alignment),
    FIT_INT("DoLeading", doLeading),
    FIT_INT("DoFontSize", doFontSize),
    FIT_INT("DoWordSpace", doWordSpace),
    FIT_INT("DoCharSpace", doCharSpace),
    FIT_INT("DoParaSpace", doParaSpace),
    FIT_REAL("MinParaSpace", minParaSpace),
    FIT_REAL("MaxParaSpace", maxParaSpace),
    FIT_REAL("MinFontSize", minFontSize),
    FIT_REAL("MaxFontSize", maxFontSize),
    FIT_REAL("MinLeading", minLeading),
    FIT_REAL("MaxLeading", maxLeading),
    FIT_INT("MinWordSpace", minWordSpace),
    FIT_INT("MaxWordSpace", maxWordSpace),
    FIT_INT("MinCharSpace", minCharSpace),
    FIT_INT("MaxCharSpace", maxCharSpace),
};
#undef FIT_INT
#undef FIT_REAL

// The limits vertical fill uses when the dictionary leaves them out.
struct FitLimitDefault {
    const char* key;
    float value;
};
// These replace the values from ipTLAutoFitInit when neither switch is on. The font sizes change
// meaning with them: here -3 to 3 is an amount handed to ipTLSetFontAdjust, while autofit compares
// its minimum of 0.7 with a scale factor. Each key must also be in kFitKeys, because
// fitFillMissing uses the looked-up entry without a null test.
const FitLimitDefault kFillDefaults[] = {
    {"MinCharSpace", -35},
    {"MaxCharSpace", 85},
    {"MinWordSpace", -50},
    {"MaxWordSpace", 200},
    {"MinLeading", 0.75f},
    {"MaxLeading", 2.0f},
    {"MinFontSize", -3.0f},
    {"MaxFontSize", 3.0f},
};

int32_t& fitIntField(TLAutoFitSettings* s, const FitKey& k)
{
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(s) + k.offset);
}

float& fitRealField(TLAutoFitSettings* s, const FitKey& k)
{
    return *reinterpret_cast<float*>(reinterpret_cast<char*>(s) + k.offset);
}

const FitKey* fitKeyNamed(const char* key)
{
    for (const FitKey& k : kFitKeys)
        if (std::strcmp(k.key, key) == 0)
            return &k;
    return nullptr;
}

// The keys of the dictionary that are present with a usable type; read[i]
// tells which of kFitKeys were.
void fitReadKeys(TLAutoFitSettings* s, IPDict* dict, bool* read)
{
    for (size_t i = 0; i < sizeof kFitKeys / sizeof kFitKeys[0]; i++) {
        const FitKey& k = kFitKeys[i];
        // A null dictionary reads as one with no keys, so the settings stay as they were and no
        // entry of read is set.
        IPObj* v = dict ? ipDictGetQuietStr(dict, k.key, -1) : nullptr;
        if (!v)
            continue;
        // Set first and taken back in the last branch, so a key of the wrong type, or a real that
        // is not finite, counts as missing and can still get a vertical-fill default.
        read[i] = true;
        // Switches written as booleans read as 0 or 1.
        if (!k.real && (v->type == IPOBJ_INT || v->type == IPOBJ_BOOL))
            fitIntField(s, k) = v->type == IPOBJ_BOOL ? (v->v.i != 0) : v->v.i;
        else if (k.real && v->type == IPOBJ_INT)
            fitRealField(s, k) = static_cast<float>(v->v.i);
        else if (k.real && v->type == IPOBJ_REAL && std::isfinite(v->v.r))
            fitRealField(s, k) = v->v.r;
        else
            read[i] = false;
    }
}

// Limits not read take the vertical-fill defaults when asked.
void fitFillMissing(TLAutoFitSettings* s, const bool* read, bool fill)
{
    if (!fill)
        return;
    for (const FitLimitDefault& f : kFillDefaults) {
        const FitKey* k = fitKeyNamed(f.key);
        // The pointer difference is the key's index in kFitKeys, the same index fitReadKeys used
        // to fill read.
        if (read[k - kFitKeys])
            continue;
        if (k->real)
            fitRealField(s, *k) = f.value;
        else
            fitIntField(s, *k) = static_cast<int32_t>(f.value);
    }
}

IPVisGalley* fitHead(IPVis* galley)
{
    // Settings and scales are kept on the galley that holds the chain's first line, so a call on
    // any linked box reaches the same record. A galley without lines stands for itself.
    TLine* first = ipTLGetFirst(ipTLGalleyGetFirstLine(galley));
    return first ? ipTLGalleyOf(first->galley) : ipTLGalleyOf(galley);
}

IPVisGalley* fitHeadOfLine(TLine* line)
{
    TLine* first = ipTLGetFirst(line);
    return first ? ipTLGalleyOf(first->galley) : nullptr;
}

void fitMarkChain(TLine* first)
{
    long n = 0;
    // Both flags are set on each line of the chain, so that the next layout does not keep results
    // from before a spacing, leading or size change.
    for (TLine* l = ipTLGetFirst(first); l && n < kFitLineLimit; l = l->next, n++)
        l->changed = l->needsLayout = 1;
}

// One trial: the chain laid out from line, its fit state and distance.
struct FitTrial {
    TLine* first;
    IPTLHyphenFontHook hook;
    void* hookData;
    int layout(TLine* from) const { return ipTLReflowLines(from ? from : first, hook, hookData); }
    int state(float* distance) const { return ipTLChainFitState(first, distance); }
};

// The vertical alignment of the head galley set for a layout, put back after.
int fitLayoutAligned(const FitTrial& t, TLine* from, int alignment)
{
    // The head galley's alignment is replaced only for the length of this layout. It is put back
    // before the result is returned, so a failed layout does not leave the temporary value behind.
    IPVisGalley* head = fitHeadOfLine(t.first);
    uint8_t kept = head ? head->vAlign : 0;
    if (head)
        head->vAlign = static_cast<uint8_t>(alignment);
    int rc = t.layout(from);
    if (head)
        head->vAlign = kept;
    return rc;
}

// Every paragraph of the chain converted by the given leading conversion:
// whether any changed.
bool fitConvertLeadings(TLine* first, int (*convert)(TLine*))
{
    bool changed = false;
    long n = 0;
    // Empty lines are passed over. The walk does not stop at the first change, because each
    // paragraph has to be converted; errors from single conversions are dropped and only the
    // changed flag reaches the caller.
    for (TLine* l = ipTLGetFirst(first); l && n < kFitLineLimit; l = l->next, n++)
        if (l->numChars > 0 && convert(l))
            changed = true;
    olkClearError();
    return changed;
}

void fitSetLineSizes(TLine* first, double factor)
{
    long n = 0;
    for (TLine* l = ipTLGetFirst(first); l && n < kFitLineLimit; l = l->next, n++) {
        // The line's own size is scaled along with its characters, and a size of zero or less is
        // left alone.
        if (l->fontSize > 0)
            l->fontSize = static_cast<float>(l->fontSize * factor);
        l->changed = l->needsLayout = 1;
    }
}

// Every character's size times factor, kept as its unfitted size.
void fitScaleChars(TLine* first, double factor)
{
    long n = 0;
    for (TLine* l = ipTLGetFirst(first); l && n < kFitLineLimit; l = l->next, n++)
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            // Sizes are asked for as set, which differs from the drawn size
            // for a raised character.
            float unfitted = ipTextGetHeight(t, t->nominalSize > 0 ? t->nominalSize : t->fontSize);
            ipTextSetFontSizeKeep(t, static_cast<float>(unfitted * factor));
        }
    fitSetLineSizes(first, factor);
}

// A searched real key ("LeadingAdjust" or "ParaAdjust") set for a trial.
using FitKeySetter = void (*)(TLine*, float);

// The search of a leading-like adjustment between lo and hi.
int fitSearchAdjust(const FitTrial& t, FitKeySetter set, float lo, float hi)
{
    // Finds an adjustment by trial layouts, on the assumption that a larger value takes more room.
    // It returns 0 whenever the layouts succeed, even if the text does not fit, so callers must
    // read the chain state afterwards. The value last tried stays set on the chain.
    int state = 0;
    float d = 0;
    auto trial = [&](float x) {
        set(t.first, x);
        fitMarkChain(t.first);
        int rc = t.layout(nullptr);
        state = t.state(&d);
        return rc;
    };
    float best = lo, step = 0.01f;
    if (int rc = trial(lo))
        return rc;
    // If the smallest value already fits or overflows, no larger one can do better, so lo stays in
    // force.
    if (state == kFits || state == kOverset)
        return 0;
    float bestDistance = std::fabs(d);
    float dLo = d;
    if (int rc = trial(hi))
        return rc;
    // If even the largest value leaves room, hi is the closest available. Past this point the
    // answer lies between lo, which is underfull, and hi, which is overset.
    if (state == kFits || state == kUnderfull)
        return 0;
    float dHi = d;
    // Takes the point where a straight line through the two distances crosses zero. With lo 0.75,
    // hi 2.0 and distances 100 and -150, x is 2.0 - 1.25 / -250 * -150 = 1.25. Equal distances
    // would divide by zero, so the middle is used instead.
    float x = dHi != dLo ? hi - (hi - lo) / (dHi - dLo) * dHi : (lo + hi) / 2;
    if (!std::isfinite(x))
        x = (lo + hi) / 2;
    if (int rc = trial(x))
        return rc;
    for (int guard = 0; state != kFits && guard < kFitTrialLimit; guard++) {
        int before = state;
        if (state == kUnderfull) {
            // Only underfull trials can become best, so the value fallen back on is one that did
            // not overflow.
            if (std::fabs(d) < bestDistance) {
                best = x;
                bestDistance = std::fabs(d);
            }
            x += step;
        } else {
            x -= step;
        }
        if (int rc = trial(x))
            return rc;
        // Each crossing between underfull and overset halves the step: 0.01, 0.005, 0.0025,
        // 0.00125, then 0.000625. The search therefore ends at the fourth crossing if nothing has
        // fitted exactly.
        if (state != before)
            step /= 2;
        if (step < 0.001f) {
            // The chain still holds the layout of the last x, so best has to be laid out again to
            // take effect.
            if (x != best && state != kFits)
                return trial(best);
            break;
        }
    }
    return 0;
}

void fitSetLeading(TLine* line, float x)
{
    ipTLSetLeadingAdjust(line, x);
}

void fitSetParaSpace(TLine* line, float x)
{
    ipTLSetParaAdjust(line, x);
}

float fitRoundHalfAway(float x)
{
    // Halves go away from zero on both sides: 2.5 becomes 3 and -2.5 becomes -3.
    return x < 0 ? -std::floor(-x + 0.5f) : std::floor(x + 0.5f);
}

} // namespace

void ipTLAutoFitInit(TLAutoFitSettings* s)
{
    if (!s)
        return;
    *s = TLAutoFitSettings {};
    // Fields not named here stay zero from the reset above, so shrinking and stretching are off.
    // The limits below suit autofit; ipTLAutoFitRead exchanges the ones absent from the dictionary
    // for the vertical-fill defaults when both switches stay off.
    s->onlyFitIfOverSet = 1;
    s->alignment = 'T';
    s->doLeading = 1;
    s->doWordSpace = 1;
    s->doCharSpace = 1;
    s->maxParaSpace = 10.0f;
    s->minFontSize = 0.7f;
    s->maxFontSize = 1.3f;
    s->minLeading = 0.6f;
    s->maxLeading = 2.0f;
    s->maxWordSpace = 200;
    s->minCharSpace = -35;
    s->maxCharSpace = 50;
}

// The record must be initialised before the call, since only keys found in the dictionary are
// stored. The switches have to be read before the missing limits are filled, because they decide
// which defaults apply.
int ipTLAutoFitRead(TLAutoFitSettings* s, IPDict* dict)
{
    if (!s)
        return 0;
    bool read[sizeof kFitKeys / sizeof kFitKeys[0]] = {};
    fitReadKeys(s, dict, read);
    fitFillMissing(s, read, !s->doShrink && !s->doStretch);
    olkClearError();
    return 0;
}

int ipTLAutoFitSetKey(TLAutoFitSettings* s, const char* key, double value)
{
    const FitKey* k = s && key ? fitKeyNamed(key) : nullptr;
    if (!k || !std::isfinite(value))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Not an autofit setting");
    // The range test comes before the integer cast because converting a double that int32_t cannot
    // hold is undefined in C++. A value in range loses its fraction, so 2.9 is stored as 2.
    if (k->real)
        fitRealField(s, *k) = static_cast<float>(value);
    else if (value < INT32_MIN || value > INT32_MAX)
        return OLK_SET_ERROR(OLK_E_RANGE, "The autofit setting is out of range");
    else
        fitIntField(s, *k) = static_cast<int32_t>(value);
    return 0;
}

void ipTLGalleyGetAutoFit(TLAutoFitSettings* s, IPVis* galley)
{
    ipTLAutoFitInit(s);
    IPVisGalley* head = fitHead(galley);
    if (head && head->dict)
        ipTLAutoFitRead(s, head->dict);
}

void ipTLAutoFitWrite(const TLAutoFitSettings* s, IPDict* dict)
{
    if (!s || !dict)
        return;
    // What the dictionary reads as once the new switches are in it: the
    // limits left out then follow the new mode, so what is written reads back.
    TLAutoFitSettings current;
    ipTLAutoFitInit(&current);
    bool read[sizeof kFitKeys / sizeof kFitKeys[0]] = {};
    fitReadKeys(&current, dict, read);
    fitFillMissing(&current, read, !s->doShrink && !s->doStretch);
    // The field accessors take a non-const record; the cast is only for reading through them, and
    // nothing is stored in the caller's settings.
    auto* given = const_cast<TLAutoFitSettings*>(s);
    for (const FitKey& k : kFitKeys) {
        IPObj v;
        if (k.real) {
            float value = fitRealField(given, k);
            // Only differences are written. For a freshly initialised record and an empty
            // dictionary with both switches off, MaxCharSpace is written because 50 differs from
            // the default 85, while MaxWordSpace is not because both are 200.
            if (value == fitRealField(&current, k))
                continue;
            ipDictPut(dict, ipNameIntern(k.key), ipObjSetReal(value, &v));
        } else {
            int32_t value = fitIntField(given, k);
            if (value == fitIntField(&current, k))
                continue;
            ipDictPut(dict, ipNameIntern(k.key), ipObjSetInt(value, &v));
        }
    }
    olkClearError();
}

int ipTLGalleyApplyAutoFit(const TLAutoFitSettings* s, IPVis* galley)
{
    IPVisGalley* head = fitHead(galley);
    if (!s || !head)
        return 0;
    TLine* first = ipTLGetFirst(ipTLGalleyGetFirstLine(head));
    // Effects of an earlier fit are taken off before the new settings go in, so the next layout
    // starts from unscaled sizes and no leading adjustment.
    ipTLChainResetFontScale(first);
    ipTLSetLeadingAdjust(first, 0);
    fitConvertLeadings(first, ipTLLeadingToExactly);
    IPDict* dict = ipTLGalleyGetDict(head);
    if (!dict)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    ipTLAutoFitWrite(s, dict);
    // Only the head galley's own lines are marked; the walk ends at the first line that belongs to
    // another box.
    for (TLine* l = ipTLGalleyGetFirstLine(head); l && l->galley == head; l = l->next)
        l->changed = l->needsLayout = 1;
    return 0;
}

int ipTLGalleyGetFitMode(IPVis* galley)
{
    if (!galley)
        return IP_TL_FIT_NONE;
    // The box's own alignment is looked at first, so 'F' is reported as vertical fill even when a
    // shrink or stretch switch is on.
    if (ipTLGalleyGetVAlign(galley) == 'F')
        return IP_TL_FIT_VERTICAL;
    IPVisGalley* head = fitHead(galley);
    if (!head || head->id == 0 || !head->dict)
        return IP_TL_FIT_NONE;
    // Asked for every line laid out: the two switches alone, not the whole
    // settings record.
    auto on = [&](const char* key) {
        IPObj* v = ipDictGetQuietStr(head->dict, key, -1);
        return v && (v->type == IPOBJ_INT || v->type == IPOBJ_BOOL) && v->v.i != 0;
    };
    bool fit = on("DoShrink") || on("DoStretch");
    olkClearError();
    return fit ? IP_TL_FIT_AUTO : IP_TL_FIT_NONE;
}

// ---------------------------------------------------------------------------
// Vertical fill

int ipTLFitIsRunning(void)
{
    return t_fitDepth > 0 ? 1 : 0;
}

// Clears earlier adjustments, then tries spacing, leading, paragraph space and font size in that
// order, as far as the settings allow. A chain with a shrink or stretch switch on goes to
// ipTLGalleyAutoFit instead. Finding no fit is not an error: a nonzero result means a step failed.
int ipTLGalleyFit(TLine* line, IPTLHyphenFontHook hook, void* hookData)
{
    TLine* first = ipTLGetFirst(line);
    if (!first || !first->galley)
        return 0;
    FitRunning running;
    TLAutoFitSettings s;
    ipTLGalleyGetAutoFit(&s, first->galley);
    if (s.doShrink || s.doStretch)
        return ipTLGalleyAutoFit(first, hook, hookData);
    FitTrial t {first, hook, hookData};
    ipTLSetLeadingAdjust(first, 0);
    ipTLSetParaAdjust(first, 0);
    if (int rc = ipTLGalleyRestoreFitSizes(first->galley, hook, hookData, 0))
        return rc;
    // Text that is not overset keeps this plain layout. If it does overflow, the upper limits drop
    // to no extra spacing and a leading of 1.0, so those searches can only tighten.
    if (s.onlyFitIfOverSet) {
        if (int rc = fitLayoutAligned(t, line, s.alignment))
            return rc;
        if (t.state(nullptr) != kOverset)
            return 0;
        s.maxCharSpace = 0;
        s.maxLeading = 1.0f;
        s.maxWordSpace = 0;
    }
    // The whole chain must be selectable to be laid out as one.
    TLSelection* all = ipTLSelectAll(first);
    if (!all)
        return olkGetError();
    std::free(all);
    fitMarkChain(first);
    if (int rc = t.layout(nullptr))
        return rc;
    // Index 0 is word spacing and index 1 character spacing, the order ipTLChainAddSpacing takes
    // them in.
    float spacing[2] = {0, 0};
    int rc = ipTLFitSpacing(&s, first, spacing);
    bool spacingUsed = false;
    // The spacing found goes with the first search that runs after it.
    auto around = [&](int (*search)(const TLAutoFitSettings*, TLine*)) {
        // The spacing is on the characters only while the first search lays out, and the same
        // amounts are subtracted afterwards. Later searches run without it, which keeps it from
        // being added twice.
        bool add = !spacingUsed;
        if (add)
            ipTLChainAddSpacing(first, spacing[0], spacing[1]);
        int result = search(&s, first);
        if (add)
            ipTLChainAddSpacing(first, -spacing[0], -spacing[1]);
        spacingUsed = true;
        return result;
    };
    if (t.state(nullptr) != kFits && rc == 0 && s.doLeading)
        rc = around(ipTLFitLeading);
    if (t.state(nullptr) != kFits) {
        if (rc == 0 && s.doParaSpace)
            rc = around(ipTLFitParaSpace);
        if (rc == 0 && s.doFontSize)
            rc = around(ipTLFitFontSize);
    }
    // Text that still ends short gets one more layout with the fallback alignment in place of the
    // galley's own; 'T' needs no such pass.
    if (s.alignment != 'T' && t.state(nullptr) == kUnderfull)
        if (int r = fitLayoutAligned(t, line, s.alignment))
            return r;
    return rc;
}

// Settles word spacing by bisection first, then character spacing with the word spacing found
// still applied. A kind that is switched off stays 0. Each trial removes its spacing again, so the
// characters end unchanged and the caller gets the amounts in out.
int ipTLFitSpacing(const TLAutoFitSettings* s, TLine* first, float out[2])
{
    out[0] = out[1] = 0;
    FitTrial t {first, nullptr, nullptr};
    const struct {
        int32_t lo, hi, on;
    } kinds[2] = {{s->minWordSpace, s->maxWordSpace, s->doWordSpace}, {s->minCharSpace, s->maxCharSpace, s->doCharSpace}};
    for (int i = 0; i < 2; i++) {
        if (!kinds[i].on)
            continue;
        float lo = static_cast<float>(kinds[i].lo), hi = static_cast<float>(kinds[i].hi);
        for (int guard = 0; guard < kFitTrialLimit; guard++) {
            fitMarkChain(first);
            ipTLChainAddSpacing(first, out[0], out[1]);
            int rc = t.layout(nullptr);
            ipTLChainAddSpacing(first, -out[0], -out[1]);
            if (rc)
                return rc;
            int state = t.state(nullptr);
            if (state == kFits)
                break;
            // The first trial is at 0, not at the middle of the range. With limits -50 and 200,
            // underfull text at 0 moves lo to 0 and tries 100; if that overflows, hi becomes 100
            // and 50 is next.
            float x = out[i];
            if (state == kUnderfull)
                lo = x;
            else
                hi = x;
            float m = (lo + hi) / 2;
            // Leaving before out[i] is assigned keeps it equal to the spacing that was last laid
            // out.
            if (std::fabs(x - m) < 0.1f)
                break;
            out[i] = m;
        }
    }
    return 0;
}

int ipTLFitLeading(const TLAutoFitSettings* s, TLine* first)
{
    return fitSearchAdjust(FitTrial {first, nullptr, nullptr}, fitSetLeading, s->minLeading, s->maxLeading);
}

int ipTLFitParaSpace(const TLAutoFitSettings* s, TLine* first)
{
    return fitSearchAdjust(FitTrial {first, nullptr, nullptr}, fitSetParaSpace, s->minParaSpace, s->maxParaSpace);
}

// Searches a font-size adjustment in whole steps of 1, laying out the chain for each. As with the
// other searches, 0 means no step failed, not that the text fits.
int ipTLFitFontSize(const TLAutoFitSettings* s, TLine* first)
{
    FitTrial t {first, nullptr, nullptr};
    IPVis* galley = first->galley;
    int state = 0;
    float d = 0;
    auto trial = [&](float x) {
        ipTLSetFontAdjust(first, x, s->absMinFontSize);
        ipTLGalleyApplyFontAdjust(galley);
        int rc = t.layout(nullptr);
        state = t.state(&d);
        return rc;
    };
    // A failed trial must not leave trial sizes on the characters, so they are restored and the
    // first failure's code is passed on.
    auto fail = [&](int rc) {
        if (ipTLGalleyRestoreFitSizes(galley, nullptr, nullptr, 0))
            olkClearError();
        return rc;
    };
    if (int rc = ipTLGalleyResetFitSizes(galley, nullptr, nullptr))
        return fail(rc);
    float lo = s->minFontSize, hi = s->maxFontSize, best = lo;
    int rc = trial(lo);
    // Searching makes sense only if the low limit leaves room and the high one overflows;
    // otherwise the limit last tried stands.
    if (!rc && state == kUnderfull) {
        float dLo = d, bestDistance = std::fabs(d);
        rc = trial(hi);
        if (!rc && state == kOverset) {
            float dHi = d;
            // With limits -3 and 3 and distances 60 and -120, x is 3 - 6 / -180 * -120 = -1.
            // Rounding keeps the steps on whole numbers.
            float x = dHi != dLo ? fitRoundHalfAway(hi - (hi - lo) / (dHi - dLo) * dHi) : fitRoundHalfAway(lo);
            if (!std::isfinite(x))
                x = lo;
            rc = trial(x);
            for (int guard = 0; !rc && state != kFits && guard < kFitTrialLimit; guard++) {
                int before = state;
                if (state == kUnderfull) {
                    if (std::fabs(d) < bestDistance) {
                        best = x;
                        bestDistance = std::fabs(d);
                    }
                    x += 1;
                } else {
                    x -= 1;
                }
                if ((rc = trial(x)) != 0 || state == kFits)
                    break;
                // The first crossing ends the search, since the answer lies between two
                // neighbouring whole steps. The current step is kept only if it is underfull and
                // closer than best; otherwise best is laid out again.
                if (state != before) {
                    float candidate = state == kUnderfull && std::fabs(d) < bestDistance ? x : best;
                    if (candidate != x)
                        rc = trial(candidate);
                    break;
                }
            }
        }
    }
    if (rc)
        return fail(rc);
    // The adjustment goes back to zero without ipTLGalleyApplyFontAdjust being called, so the
    // sizes applied by the last trial remain.
    ipTLSetFontAdjust(first, 0, s->absMinFontSize);
    return 0;
}

// ---------------------------------------------------------------------------
// Autofit

int ipTLGalleyAutoFit(TLine* line, IPTLHyphenFontHook hook, void* hookData)
{
    TLine* first = ipTLGetFirst(line);
    IPVisGalley* g = fitHeadOfLine(first);
    if (!g)
        return 0;
    FitRunning running;
    FitTrial t {first, hook, hookData};
    // Scale, box and leading are taken back to their base before measuring, so repeated fits do
    // not build on one another. Only a failure of this first layout is returned; the shrink and
    // stretch steps report none.
    ipTLChainResetFontScale(first);
    g->leadingScale = 0;
    g->quad = g->baseQuad;
    ipTLSetLeadingAdjust(first, 0);
    fitMarkChain(first);
    if (int rc = t.layout(nullptr))
        return rc;
    int state = t.state(nullptr);
    if (state != kFits) {
        TLAutoFitSettings s;
        ipTLGalleyGetAutoFit(&s, g);
        if (state == kOverset && s.doShrink)
            ipTLAutoFitShrink(&s, first);
        else if (state == kUnderfull && s.doStretch)
            ipTLAutoFitStretch(&s, first);
    }
    olkClearError();
    // The scale is stored last, once the steps have settled it, so that a later
    // ipTLChainResetFontScale can undo it from the dictionary.
    ipTLGalleyStoreTextScale(g);
    return 0;
}

void ipTLAutoFitShrink(const TLAutoFitSettings* s, TLine* first)
{
    IPVisGalley* g = fitHeadOfLine(first);
    if (!g)
        return;
    FitTrial t {first, nullptr, nullptr};
    OLKRect box;
    quadGetBounds(&box, &g->baseQuad);
    if (s->shrinkLeading)
        fitConvertLeadings(first, ipTLLeadingToAuto);
    // Each trial starts from the base box, whatever the previous layout left in bbox and quad.
    auto restoreBox = [&] {
        g->bbox = box;
        g->quad = g->baseQuad;
    };
    for (int outer = 0; outer < kFitTrialLimit; outer++) {
        bool stop = false;
        for (int inner = 0; inner < kFitTrialLimit; inner++) {
            restoreBox();
            int fit = ipTLFitCharSpacing(s, first, 1);
            // An unwrapped text is accepted only when it is down to one line, even if its lines
            // already fit the box height.
            if (fit != kOverset && (!first->noWrap || ipTLGalleyCountLines(g) == 1)) {
                stop = true;
                break;
            }
            restoreBox();
            // Tightening alone was not enough, so spacing is dropped before one 5% step of font or
            // leading scale. The next round then tries tightening again at the smaller scale.
            ipTLChainResetSpacing(first);
            if (s->shrinkFonts) {
                if (!ipTLShrinkFontsStep(first, s)) {
                    // When the fonts may not shrink further, removing tabs is the last way to gain
                    // room. A result of 0 means there was nothing to remove, and the search gives
                    // up.
                    if (ipTLParaRemoveTabs(first) == 0) {
                        stop = true;
                        break;
                    }
                    fitMarkChain(first);
                    t.layout(nullptr);
                }
            } else {
                if (!s->shrinkLeading) {
                    stop = true;
                    break;
                }
                // A scale of 0 means none has been set and counts as 1. With a minimum of 0.6,
                // nine steps reach about 0.630 and the tenth, about 0.599, ends the search.
                double scale = (g->leadingScale != 0 ? g->leadingScale : 1.0) * 0.95;
                g->leadingScale = scale;
                if (scale < s->minLeading) {
                    stop = true;
                    break;
                }
                ipTLSetLeadingAdjust(first, static_cast<float>(scale));
            }
            fitMarkChain(first);
            t.layout(nullptr);
            if (!first->noWrap || ipTLGalleyCountLines(g) <= 1)
                break;
        }
        if (stop || t.state(nullptr) != kOverset)
            break;
    }
    olkClearError();
}

void ipTLAutoFitStretch(const TLAutoFitSettings* s, TLine* first)
{
    IPVisGalley* g = fitHeadOfLine(first);
    if (!g)
        return;
    FitTrial t {first, nullptr, nullptr};
    int textLines = 0;
    long n = 0;
    // Counting stops at the third line with text, which is enough to decide: text of at most two
    // such lines is not stretched.
    for (TLine* l = ipTLGalleyGetFirstLine(g); l && n < kFitLineLimit && textLines <= 2; l = l->next, n++)
        if (l->numChars > 0)
            textLines++;
    if (textLines <= 2)
        return;
    int state = kUnderfull;
    double keptScale = 0, keptLeading = 0;
    for (int guard = 0; guard < kFitTrialLimit && ipTLFitCharSpacing(s, first, 2) != kFits; guard++) {
        ipTLChainResetSpacing(first);
        if (s->stretchFonts) {
            if (!ipTLStretchFontsStep(first, s)) {
                fitMarkChain(first);
                t.layout(nullptr);
                if (ipTLParaRemoveTabs(first) == 0)
                    break;
            }
        } else {
            if (!s->stretchLeading)
                break;
            // The factor is 1 / 0.95, so one stretch step exactly reverses one shrink step.
            double scale = (g->leadingScale != 0 ? g->leadingScale : 1.0) * 1.0526315789473684;
            g->leadingScale = scale;
            if (scale > s->maxLeading)
                break;
            ipTLSetLeadingAdjust(first, static_cast<float>(scale));
        }
        fitMarkChain(first);
        t.layout(nullptr);
        state = t.state(nullptr);
        if (state != kUnderfull)
            break;
        // Reached only while the text is still underfull, so these hold the last step known not to
        // overflow.
        keptScale = g->textScale;
        keptLeading = g->leadingScale;
    }
    if (state == kOverset) {
        // One step too far: back to the last underfull step.
        ipTLChainResetFontScale(first);
        // The reset above has put the characters back to their unscaled size and textScale to 0,
        // so the kept scale can be applied whole. A kept scale of 0 means the very first step
        // overflowed, and the text stays unscaled.
        g->leadingScale = keptLeading;
        ipTLSetLeadingAdjust(first, static_cast<float>(keptLeading));
        if (keptScale != 0)
            scaleGalleyFonts(first, keptScale);
        fitMarkChain(first);
        t.layout(nullptr);
    }
    olkClearError();
}

// Bisects character spacing from the maximum in mode 2 and from the minimum otherwise. Overset is
// also the answer when character spacing is off or a layout fails, which makes callers go on to
// scaling. The spacing is removed after each layout, though the lines stay as laid out with it.
int ipTLFitCharSpacing(const TLAutoFitSettings* s, TLine* first, int mode)
{
    if (!s->doCharSpace)
        return kOverset;
    FitTrial t {first, nullptr, nullptr};
    float lo = static_cast<float>(s->minCharSpace), hi = static_cast<float>(s->maxCharSpace);
    float c = mode == 2 ? hi : lo;
    float lastUnderfull = 0;
    bool final = false;
    int state = kOverset;
    for (int guard = 0; guard < kFitTrialLimit; guard++) {
        fitMarkChain(first);
        // Word spacing widens twice as much as character spacing but is never tightened: c = 20
        // gives 40, c = -20 gives 0.
        float w = std::max(0.0f, 2 * c);
        ipTLChainAddSpacing(first, w, c);
        int rc = t.layout(nullptr);
        ipTLChainAddSpacing(first, -w, -c);
        if (rc)
            return kOverset;
        float d = 0;
        state = t.state(&d);
        if (state == kFits || std::fabs(d) <= 0.0005f)
            return kFits;
        if (final)
            return state;
        if (state == kUnderfull) {
            lo = c;
            lastUnderfull = c;
        } else {
            hi = c;
        }
        float m = (lo + hi) / 2;
        // Once the interval closes, one last trial runs at the last underfull value, or at 0 if
        // there was none. If -35 already overflows, hi becomes -35, the middle equals c, and the
        // next trial at 0 is the last.
        if (std::fabs(c - m) < 0.1f) {
            c = lastUnderfull;
            final = true;
        } else {
            c = m;
        }
    }
    return state;
}

// ---------------------------------------------------------------------------
// Font scale

int ipTLShrinkFontsStep(TLine* line, const TLAutoFitSettings* s)
{
    IPVisGalley* g = fitHeadOfLine(line);
    if (!g)
        return 0;
    double t = g->textScale;
    // Tests the scale already reached, so the text can end slightly below the limit: with 0.7,
    // seven steps reach about 0.698 and the next call refuses. Below 0.4, automatic leading is
    // tried first, and if that changes a paragraph the font scale starts over.
    if (t > 0 && t < s->minFontSize) {
        if (t < 0.4 && fitConvertLeadings(line, ipTLLeadingToAuto)) {
            ipTLChainResetFontScale(line);
            return 1;
        }
        return 0;
    }
    return scaleGalleyFonts(line, 0.95) ? 0 : 1;
}

int ipTLStretchFontsStep(TLine* line, const TLAutoFitSettings* s)
{
    IPVisGalley* g = fitHeadOfLine(line);
    if (!g)
        return 0;
    // Past 1.2 the leadings are made automatic if that is allowed. When any changed, the fonts
    // return to unscaled size, and the step below starts again from there.
    if (g->textScale > 1.2 && s->stretchLeading && fitConvertLeadings(line, ipTLLeadingToAuto))
        ipTLChainResetFontScale(line);
    if (scaleGalleyFonts(line, 1 / 0.95) == 0)
        return 1;
    olkClearError();
    ipTLChainResetFontScale(line);
    ipTLSetLeadingAdjust(line, 0);
    g->leadingScale = 0;
    return 0;
}

int scaleGalleyFonts(TLine* line, double factor)
{
    IPVisGalley* g = fitHeadOfLine(line);
    if (!g || factor == 0 || !std::isfinite(factor))
        return 0;
    // A textScale of 0 means no scale yet, so the factor becomes the scale; otherwise they
    // multiply, as 0.95 * 0.95 = 0.9025. Having no galley or an unusable factor returns 0 just
    // like success, with nothing changed.
    double t = g->textScale;
    if (t != 0 && t < 0.05)
        return OLK_SET_ERROR(OLK_E_RANGE, "The text is already scaled to its smallest size");
    double scale = t == 0 ? factor : t * factor;
    if (std::fabs(factor - 1) >= 0.0005)
        fitScaleChars(line, factor);
    g->textScale = scale;
    return 0;
}

void ipTLChainResetFontScale(TLine* line)
{
    IPVisGalley* g = fitHeadOfLine(line);
    if (!g)
        return;
    double stored = ipTLGalleyGetTextScale(g);
    // The scale in memory wins, since a running fit may not have stored it yet. Dividing by it
    // undoes the steps: 0.9025 gives a factor of about 1.108.
    double applied = g->textScale > 0 ? g->textScale : stored;
    if (applied > 0 && std::fabs(applied - 1) >= 0.0005)
        fitScaleChars(line, 1 / applied);
    // Must be zeroed before the store, which then deletes the "TS" entry. A second reset finds a
    // scale of 1 and leaves the characters alone, so sizes are not divided twice.
    g->textScale = 0;
    ipTLGalleyStoreTextScale(g);
}

double ipTLGalleyGetTextScale(IPVis* galley)
{
    IPVisGalley* head = fitHead(galley);
    IPObj* v = head && head->dict ? ipDictGetQuietStr(head->dict, "TS", -1) : nullptr;
    olkClearError();
    double ts = 0;
    if (v && v->type == IPOBJ_REAL)
        ts = v->v.r;
    else if (v && v->type == IPOBJ_INT)
        ts = v->v.i;
    // A missing, non-numeric, zero, negative or non-finite entry reads as 1.0, so callers can
    // divide by the result.
    return ts > 0 && std::isfinite(ts) ? ts : 1.0;
}

void ipTLGalleyStoreTextScale(IPVis* galley)
{
    IPVisGalley* head = fitHead(galley);
    if (!head)
        return;
    double ts = head->textScale;
    // A scale within 0.0005 of 1 is expressed by having no entry, which ipTLGalleyGetTextScale
    // reads back as 1.0.
    if (ts == 0 || std::fabs(ts - 1) < 0.0005) {
        if (head->dict)
            ipDictDelete(head->dict, ipNameIntern("TS"));
        olkClearError();
        return;
    }
    IPDict* dict = ipTLGalleyGetDict(head);
    IPObj v;
    if (dict)
        ipDictPut(dict, ipNameIntern("TS"), ipObjSetReal(static_cast<float>(ts), &v));
    olkClearError();
}
