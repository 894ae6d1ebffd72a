// Page content regeneration: an edited page (or a changed form) gets a new
// content stream written from its display list. The walk visits the tree in
// painting order and hands each object to the writer of its kind; groups,
// marked content, optional content and the graphics-state dictionaries in
// force are written back from the tree, and state that did not change is not
// written again.
#include "ipcontentwritepriv.h"

#include "ipcompressfile.h"

#include "global/core/diag.h"
#include "global/core/gstr.h"
#include "global/core/olkchainbuff.h"
#include "global/files/file.h"
#include "global/text/utils.h"
#include "ipcontentwriter.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipform.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "iplayers.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipobjprint.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipresdict.h"
#include "ipselectappearance.h"
#include "ipsettings.h"
#include "iptag.h"
#include "iptldecorate.h"
#include "iptlfield.h"
#include "iptlgalleydict.h"
#include "ipxref.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <charconv>
#include <cstring>
#include <unistd.h>
#include <zlib.h>

// ---------------------------------------------------------------------------
// Output

void ipwPutN(IPContentWriter* w, const char* text, size_t n)
{
    // The text gathers in w->out and goes to the file once a mebibyte has piled up. A failed flush
    // is not reported here: the code stays in w->outputError, and the last ipwFlush of
    // ipwWriteContentFile returns it.
    w->out.append(text, n);
    if (w->out.size() >= (1u << 20))
        ipwFlush(w);
}

void ipwPut(IPContentWriter* w, const char* text)
{
    ipwPutN(w, text, std::strlen(text));
}

void ipwPrintf(IPContentWriter* w, const char* format, ...)
{
    // Most operators fit the stack buffer. vsnprintf returns the length the whole text needs,
    // without the terminator, so a result of 1023 still fits and 1024 takes the second way.
    char buffer[1024];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // A negative result is a formatting error, and then nothing at all is written.
    if (n < 0)
        return;
    if (static_cast<size_t>(n) < sizeof buffer) {
        ipwPutN(w, buffer, static_cast<size_t>(n));
        return;
    }
    // One byte more than the text for the terminator, which vsnprintf writes but which does not go
    // to the output.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    // The first vsnprintf used up the argument list, so it has to be started again before it can
    // be read a second time.
    va_start(args, format);
    std::vsnprintf(&big[0], big.size(), format, args);
    va_end(args);
    ipwPutN(w, big.data(), static_cast<size_t>(n));
}

int ipwFlush(IPContentWriter* w)
{
    // Without a file the text stays in the buffer. An empty buffer returns the error of an earlier
    // flush, so a caller can ask for the state of the output at any time.
    if (!w->file || w->out.empty())
        return w->outputError;
    // Counted before compression. ipwWriteContentFile tells from this number whether there was any
    // content, and makes no stream when it is zero.
    w->plainBytes += static_cast<int64_t>(w->out.size());
    // After a failed write the text is thrown away, so that the buffer does not grow without end
    // while the walk goes on to its own return.
    if (w->outputError) {
        w->out.clear();
        return w->outputError;
    }
    if (!w->deflater) {
        size_t n = std::fwrite(w->out.data(), 1, w->out.size(), w->file);
        w->written += static_cast<int64_t>(n);
        if (n != w->out.size())
            w->outputError = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed");
        w->out.clear();
        return w->outputError;
    }
    auto* z = static_cast<z_stream*>(w->deflater);
    // deflate reads straight from w->out, so the buffer may be cleared only after the loop has
    // taken all of its input.
    z->next_in = reinterpret_cast<Bytef*>(&w->out[0]);
    z->avail_in = static_cast<uInt>(w->out.size());
    unsigned char buffer[64 * 1024];
    // A full output buffer means deflate may hold more, so it is called again. Space left over
    // means it has taken all the input, though it may keep some back inside until finishDeflate.
    do {
        z->next_out = buffer;
        z->avail_out = sizeof buffer;
        deflate(z, Z_NO_FLUSH);
        size_t have = sizeof buffer - z->avail_out;
        if (have && std::fwrite(buffer, 1, have, w->file) != have) {
            w->outputError = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed");
            break;
        }
        // Counts compressed bytes as they reach the file. The sum becomes the length of the
        // stream's stretch in the content store.
        w->written += static_cast<int64_t>(have);
    } while (z->avail_out == 0);
    w->out.clear();
    return w->outputError;
}

namespace {

// Ends the deflated data; 0 or the error.
int finishDeflate(IPContentWriter* w)
{
    // Must run after the last ipwFlush, since it gives deflate no more input and only drains what
    // is held inside. A writer without a deflater, or with an earlier error, returns at once.
    auto* z = static_cast<z_stream*>(w->deflater);
    if (!z || w->outputError)
        return w->outputError;
    unsigned char buffer[64 * 1024];
    int zr = Z_OK;
    z->next_in = nullptr;
    z->avail_in = 0;
    do {
        z->next_out = buffer;
        z->avail_out = sizeof buffer;
        zr = deflate(z, Z_FINISH);
        size_t have = sizeof buffer - z->avail_out;
        if (have && std::fwrite(buffer, 1, have, w->file) != have)
            return w->outputError = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed");
        // Z_OK here means that the output buffer filled up before the end was written, so another
        // round is needed. Z_STREAM_END is the one result that counts as complete.
        w->written += static_cast<int64_t>(have);
    } while (zr == Z_OK);
    if (zr != Z_STREAM_END)
        return w->outputError = OLK_SET_ERROR(OLK_E_OPEN_FAILED, "deflate error");
    return 0;
}

} // namespace

namespace {

// ipwNum and ipwFixed return pointers into this ring, so a text holds only until 64 more numbers
// have been formatted on the same thread. That is enough for the six of a matrix in one call, but
// a result to be kept must be copied.
thread_local char numberRing[64][32];
thread_local int numberNext = 0;

} // namespace

const char* ipwNum(double x)
{
    // Infinity and NaN have no form in PDF syntax, so they are written as 0.
    if (!std::isfinite(x))
        x = 0;
    // Thousandths as an integer, printed without trailing zeros; the
    // library's printf-based form only for magnitudes beyond that.
    if (!(std::fabs(x) < 1e12))
        return olkFormatFloat("%.3f", x);
    // 12.3456 becomes 12346, which splits into 12 and 346 and prints as 12.346. Below the limit of
    // 1e12 the product stays under about 1e15, well within a long long, and the text well within
    // its 32 bytes.
    long long v = std::llround(x * 1000.0);
    char* out = numberRing[numberNext];
    numberNext = (numberNext + 1) % 64;
    char* p = out;
    if (v < 0) {
        *p++ = '-';
        v = -v;
    }
    long long whole = v / 1000;
    int frac = static_cast<int>(v % 1000);
    char digits[24];
    // The digits come out lowest first and are copied back in reverse. The do loop runs at least
    // once, so 0.5 gets its leading 0.
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole > 0);
    while (n > 0)
        *p++ = digits[--n];
    // The thousandths are written digit by digit and stop at the last one that is not zero: 50
    // gives .05, 500 gives .5, and 0 gives no point at all.
    if (frac) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + frac / 100);
        if (frac % 100) {
            *p++ = static_cast<char>('0' + frac / 10 % 10);
            if (frac % 10)
                *p++ = static_cast<char>('0' + frac % 10);
        }
    }
    *p = 0;
    if (std::strcmp(out, "-0") == 0)
        return "0";
    olkKeepRealForm(out, static_cast<size_t>(p - out), sizeof numberRing[0]);
    return out;
}

const char* ipwFixed(double x, int decimals)
{
    if (!std::isfinite(x))
        return "0";
    // The slot is taken before the conversion is known to fit. If it does not, the slot is simply
    // left unused until the ring comes round again.
    char* out = numberRing[numberNext];
    numberNext = (numberNext + 1) % 64;
    // Exact decimal conversion like printf's, with no locale to switch.
    auto result = std::to_chars(out, out + sizeof numberRing[0] - 1, x, std::chars_format::fixed, decimals);
    // to_chars was given one byte less than the slot, which keeps room for the terminator. A
    // number that needs more comes back with an error.
    if (result.ec != std::errc()) {
        // Too long for the ring's slot: the library's printf-based form.
        char format[8];
        std::snprintf(format, sizeof format, "%%.%df", decimals);
        return olkFormatFloat(format, x);
    }
    char* end = result.ptr;
    *end = 0;
    // Zeros are cut only behind a decimal point, so 100 written with no decimals keeps its zeros.
    // 2.500000 becomes 2.5, and 2.000000 loses its point too and becomes 2.
    if (std::memchr(out, '.', static_cast<size_t>(end - out))) {
        while (end > out && end[-1] == '0')
            *--end = 0;
        if (end > out && end[-1] == '.')
            *--end = 0;
    }
    // A tiny negative number keeps its sign after rounding: -0.0000001 with six decimals gives
    // -0.000000, which is cut to -0 and then written as 0.
    if (end == out || std::strcmp(out, "-0") == 0)
        return "0";
    olkKeepRealForm(out, static_cast<size_t>(end - out), sizeof numberRing[0]);
    return out;
}

const char* ipwSmall(double x)
{
    if (!std::isfinite(x))
        x = 0;
    // A number other than zero must not turn into zero, because a scale of 0 flattens what is
    // drawn. 0.0002 would print as 0 with three decimals, so it gets the precise form.
    const char* text = ipwNum(x);
    if (x != 0 && std::strcmp(text, "0") == 0)
        return olkFloatToStrPrecise(x);
    return text;
}

std::string ipwNameText(const char* text)
{
    // Leaves room for 256 bytes at three characters each, the length of an escape such as #20 in a
    // PDF name. Callers put the result directly before an operator and add no slash of their own.
    char buffer[3 * 256 + 8];
    szFormatName(text ? text : "", buffer, sizeof buffer);
    return buffer;
}

std::string ipwName(const IPName* name)
{
    return ipwNameText(name ? ipNameGetStr(name) : "");
}

namespace {

// A number of a matrix's scale and rotation: three decimals unless they move
// it by more than a hundred-thousandth of itself (a 2/3 scale written 0.667
// misplaces what lies 600 units away by a third of a unit), else six.
const char* matrixLinear(double x, bool small)
{
    if (!std::isfinite(x))
        x = 0;
    // For 2/3 the rounded value is 0.667, off by 0.00033, while the limit is 0.0000067, so it is
    // written as 0.666667. For 0.5 nothing is lost and three decimals do.
    double rounded = std::round(x * 1000.0) / 1000.0;
    // The bound of 1e9 keeps the six-decimal text to at most ten digits before the point, so it
    // fits the ring's slot.
    if (x != 0 && std::fabs(rounded - x) > 1e-5 * std::fabs(x) && std::fabs(x) < 1e9) {
        const char* text = ipwFixed(x, 6);
        // A value too small even for six decimals goes on to the last line, where the flag decides
        // between the precise form and a plain 0.
        if (std::strcmp(text, "0") != 0)
            return text;
    }
    return small ? ipwSmall(x) : ipwNum(x);
}

} // namespace

void ipwMatrix(IPContentWriter* w, const IPMatrix* m, const char* op)
{
    // The scales a and d keep tiny values, since a zero there could make the matrix singular. The
    // off-diagonal b and c may drop to 0.
    ipwCat(w, "\n", matrixLinear(m->a, true), " ", matrixLinear(m->b, false), " ", matrixLinear(m->c, false), " ",
        matrixLinear(m->d, true), " ", ipwNum(m->e), " ", ipwNum(m->f), " ", op);
}

namespace {

void appendPiece(IPPrinter* printer, const char* text, size_t n)
{
    static_cast<std::string*>(printer->data)->append(text, n);
}

} // namespace

int ipwValue(IPContentWriter* w, const IPObj* value)
{
    // The value is printed into a string first, so a printer error leaves no half-written value in
    // the output.
    std::string text;
    IPPrinter printer {};
    printer.put = appendPiece;
    printer.flags = IP_PRINT_SPACED | IP_PRINT_HIDE_UID;
    printer.data = &text;
    if (int rc = ipPrintValue(&printer, value, 1, 0))
        return rc;
    ipwPutN(w, text.data(), text.size());
    return 0;
}

// ---------------------------------------------------------------------------
// State

void ipwInitState(IPWriterState* st)
{
    *st = IPWriterState {};
    // These are the values PDF gives a fresh content stream: black in DeviceGray, line width 1,
    // miter limit 10. They must match, because a setting equal to the recorded one is not written
    // again.
    st->fill.family = IP_COLOUR_DEVICE_GRAY;
    st->fill.count = 1;
    st->stroke = st->fill;
    st->width = 1.0f;
    st->miter = 10.0f;
    // noWrapper is 1 while no q opened by ipwExtGState is pending at this level. An extTop of -1
    // means that no graphics-state dictionary is in force.
    st->noWrapper = 1;
    st->extTop = -1;
}

void ipwSave(IPContentWriter* w)
{
    // Only the record is pushed; the caller writes the q itself. The new level starts without a
    // wrapper, while the pushed copy remembers whether the outer level had one.
    w->stack.push_back(w->st);
    w->st.noWrapper = 1;
}

void ipwRestore(IPContentWriter* w)
{
    // The counterpart of ipwSave, again without writing the Q. With nothing pushed, the current
    // record stays as it is.
    if (w->stack.empty())
        return;
    w->st = w->stack.back();
    w->stack.pop_back();
}

int ipwWriteIntent(IPContentWriter* w, IPName* intent)
{
    // Intents are compared by pointer. An object without one writes nothing and leaves the last
    // intent in force.
    if (intent && intent != w->st.intent) {
        w->st.intent = intent;
        ipwPrintf(w, "\n%s ri", ipwName(intent).c_str());
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Resources

namespace {

// A value's identity for the name index: its reference, the reference of a
// stream's or dictionary's own object, or its address.
uint64_t identityOf(const IPObj* v)
{
    // The top bit keeps object numbers and addresses apart: reference 12 becomes 2^63 + 12. A
    // dictionary that is an object of its own and a reference to it give the same key, so both
    // find the same resource name.
    switch (v->type) {
    case IPOBJ_REF: return (uint64_t(1) << 63) | v->v.ref;
    case IPOBJ_DICT:
        if (v->v.dict && v->v.dict->ownRef)
            return (uint64_t(1) << 63) | v->v.dict->ownRef;
        return reinterpret_cast<uintptr_t>(v->v.dict);
    case IPOBJ_STREAM: {
        // A stream without a reference is known by the address of its dictionary.
        IPDict* d = v->v.stream ? ipStreamGetDict(v->v.stream) : nullptr;
        if (d && d->ownRef)
            return (uint64_t(1) << 63) | d->ownRef;
        return reinterpret_cast<uintptr_t>(d);
    }
    // Other values match by what their pointer field holds and not by content, so equal values
    // held at different addresses count as different.
    default: return reinterpret_cast<uintptr_t>(v->v.ptr);
    }
}

void buildIndex(IPContentWriter* w, IPDict* resources, IPName* category)
{
    IPWriterShared* s = w->shared;
    // The identity 0 marks the whole category as scanned. The mark is set before the scan, so a
    // category that is missing is not looked for again either.
    IPResIndexKey key {resources, category, 0};
    if (s->built.count(key))
        return;
    s->built[key] = true;
    IPDict* dict = ipDictGetQuietDict(resources, ipNameGetStr(category));
    olkClearError();
    for (IPDictEntry* e = dict ? ipDictFirstEntry(dict) : nullptr; e; e = ipDictNextEntry(e)) {
        s->scans++;
        if (e->value.type == IPOBJ_OPERATOR || e->value.type == IPOBJ_NULL)
            continue;
        IPResIndexKey k {resources, category, identityOf(&e->value)};
        // emplace keeps the first entry, so when two names stand for the same object, the one met
        // first is used throughout.
        s->names.emplace(k, e->key);
    }
}

} // namespace

// Finds the name under which a value stands in the given resources, or adds the value under a new
// one. Returns null with the error set when there are no resources or the value cannot be added.
// The index makes repeated requests cheap: only the first one for a category scans its dictionary.
IPName* ipwNameFor(IPContentWriter* w, IPDict* resources, const char* category, const IPObj* value)
{
    if (!resources || !value) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No resources for %s", category);
        return nullptr;
    }
    IPName* cat = ipNameIntern(category);
    buildIndex(w, resources, cat);
    IPWriterShared* s = w->shared;
    s->lookups++;
    IPResIndexKey key {resources, cat, identityOf(value)};
    auto found = s->names.find(key);
    if (found != s->names.end())
        return found->second;
    // A direct dictionary of the document stands in the resources by
    // reference once it is made an object of its own; other values as they are.
    IPObj stored = *value;
    if (value->type == IPOBJ_DICT && value->v.dict && value->v.dict->ownRef)
        ipObjSetRef(value->v.dict->ownRef, &stored);
    else if (value->type == IPOBJ_STREAM) {
        // PDF allows streams only as indirect objects, so one without an object number cannot be
        // put into a resource dictionary.
        uint32_t ref = ipStreamGetObjRef(value->v.stream);
        if (!ref) {
            OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "%s resource is not an object", category);
            return nullptr;
        }
        ipObjSetRef(ref, &stored);
    }
    // The new entry is added as a temporary resource of the page. ipPageFlushResources later
    // settles these and stores the dictionary in the page.
    IPName* name = ipResDictAddTmpRes(resources, w->doc, &stored, category, w->page->pageIndex + 1);
    if (!name)
        return nullptr;
    // The new name joins the index under the same key, so the next request for this value finds it
    // and adds no second entry.
    s->names.emplace(key, name);
    return name;
}

IPName* ipwNameForDict(IPContentWriter* w, IPDict* resources, const char* category, IPDict* dict)
{
    IPObj v;
    return ipwNameFor(w, resources, category, ipObjSetDict(dict, &v));
}

IPDict* ipwResourcesFor(IPContentWriter* w, IPVis*)
{
    // A writer writes the objects of one content stream: a rewritten form's
    // (each nested form has a writer of its own) or the page's.
    if (w->formDict) {
        // A form without Resources of its own falls back to those of the page. The error of the
        // failed lookup is cleared, since this case is expected.
        IPDict* res = ipDictGetQuietDict(w->formDict, "Resources");
        olkClearError();
        if (res)
            return res;
    }
    return w->page->resources;
}

namespace {

// The value a colour's resource name stands for in the resources it came from.
IPObj* colourResourceValue(const IPColour* c, const char* category, const IPName* name)
{
    // The result points into the resource dictionary itself and holds only as long as the entry
    // does. A colour without resources or name gives null and sets no error here; a name that is
    // not found does set one.
    if (!c->resources || !name)
        return nullptr;
    IPDict* cat = ipDictGetQuietDict(c->resources, category);
    IPDictEntry* e = cat ? ipDictFindEntry(cat, name) : nullptr;
    olkClearError();
    if (!e || e->value.type == IPOBJ_NULL) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Missing colourSpace resource '%s'", ipNameGetStr(name));
        return nullptr;
    }
    return &e->value;
}

IPName* deviceName(const IPName* name)
{
    // These names need no entry in the resources and are written as they are, whatever resources
    // the colour came from.
    static const char* const kOwn[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK", "Pattern"};
    const char* text = name ? ipNameGetStr(name) : nullptr;
    for (const char* own : kOwn)
        if (text && std::strcmp(text, own) == 0)
            return const_cast<IPName*>(name);
    return nullptr;
}

} // namespace

IPName* ipwColourSpaceName(IPContentWriter* w, IPVis* vis, const IPColour* colour)
{
    if (IPName* own = deviceName(colour->spaceName))
        return own;
    // A shading used as a colour is found by its pattern name in the Shading category, every other
    // space by its space name in ColorSpace.
    bool shading = colour->resourceKind == IP_COLOUR_RESOURCE_SHADING || colour->family == IP_COLOUR_SHADING;
    IPName* name = shading ? colour->patternName : colour->spaceName;
    IPObj* value = colourResourceValue(colour, shading ? "Shading" : "ColorSpace", name);
    if (!value)
        return nullptr;
    IPDict* out = ipwResourcesFor(w, vis);
    // The colour's own resources are the output's: its name stands.
    if (colour->resources == out)
        return name;
    // The same name may stand for something else in the output's resources, so the value is looked
    // up there and not the name.
    return ipwNameFor(w, out, shading ? "Shading" : "ColorSpace", value);
}

IPName* ipwPatternName(IPContentWriter* w, IPVis* vis, const IPColour* colour)
{
    IPObj* value = colourResourceValue(colour, "Pattern", colour->patternName);
    if (!value)
        return nullptr;
    IPDict* out = ipwResourcesFor(w, vis);
    // A transformed tiling pattern is the object's own copy (a stream of the
    // document that no resources name yet): it gets a name of its own.
    if (colour->patternStream && colour->patternDict) {
        // Compares what the name stands for with the dictionary the colour really uses. If they
        // differ, the name would bring back the untransformed pattern. This must come before the
        // check for equal resources, which would return that old name.
        IPObj* named = ipDocResolveValue(w->doc, value);
        olkClearError();
        IPDict* namedDict = named && named->type == IPOBJ_STREAM ? ipStreamGetDict(named->v.stream) : nullptr;
        if (namedDict != colour->patternDict) {
            IPObj own;
            return ipwNameFor(w, out, "Pattern", ipObjSetStream(colour->patternStream, &own));
        }
    }
    if (colour->resources == out)
        return colour->patternName;
    return ipwNameFor(w, out, "Pattern", value);
}

// ---------------------------------------------------------------------------
// Graphics-state dictionaries

namespace {

// Half a thousandth is the smallest change that would show in numbers written with three decimals.
// Closer than that, the matrix need not be written around a soft mask.
bool nearIdentity(const IPMatrix* m)
{
    return std::fabs(m->a - 1) < 0.0005 && std::fabs(m->b) < 0.0005 && std::fabs(m->c) < 0.0005
        && std::fabs(m->d - 1) < 0.0005 && std::fabs(m->e) < 0.0005 && std::fabs(m->f) < 0.0005;
}

void matrix7(IPContentWriter* w, const IPMatrix* m)
{
    // Seven decimals instead of three, because a matrix and its inverse are written as a pair and
    // should cancel as closely as possible.
    const double v[6] = {m->a, m->b, m->c, m->d, m->e, m->f};
    ipwPut(w, "\n");
    for (int i = 0; i < 6; i++) {
        double x = std::isfinite(v[i]) ? v[i] : 0;
        ipwPrintf(w, "%s%s", i ? " " : "", olkFormatFloat("%.7f", x));
    }
    ipwPut(w, " cm");
}

// The name of a graphics-state dictionary in the output.
IPName* extGStateName(IPContentWriter* w, IPVis* vis, IPDict* dict)
{
    IPDict* out = ipwResourcesFor(w, vis);
    return ipwNameForDict(w, out, "ExtGState", dict);
}

} // namespace

namespace {

// An opacity an edit set on the object goes on top of its graphics-state
// dictionaries (one of the page's list, shared by equal requests).
int applyOpacity(IPContentWriter* w, IPVis* vis)
{
    if (!vis->opacitySet || !std::isfinite(vis->opacity))
        return 0;
    return ipVisApplyOpacity(w->page, vis);
}

} // namespace

namespace {

// Whether a graphics-state dictionary brings a soft mask, the one entry whose
// space is the matrix current when the dictionary is set.
bool bringsSoftMask(IPDict* dict)
{
    // An SMask entry with the name None takes a mask away and does not depend on the matrix. Any
    // other value that is present counts as a mask.
    IPObj* mask = dict ? ipDictGetQuietStr(dict, "SMask", -1) : nullptr;
    olkClearError();
    return mask && !(mask->type == IPOBJ_NAME && mask->v.name && std::strcmp(ipNameGetStr(mask->v.name), "None") == 0);
}

} // namespace

// Sets the object's graphics-state dictionaries. What a gs operator changes is taken back by a Q,
// so with wrap set they go inside a q of their own, the wrapper, which stays open for following
// objects. noWrap forbids opening or closing one. Without either flag the dictionaries go into the
// current level, as groups want it after their own q.
int ipwExtGState(IPContentWriter* w, IPVis* vis, bool wrap, bool noWrap, const IPMatrix* matrix)
{
    // Must come first, as the opacity adds to the very list that is read below.
    if (int rc = applyOpacity(w, vis))
        return rc;
    if (vis->extGStateTop < 0 || !vis->extGStates) {
        // An object without dictionaries must not be drawn under those of the one before it, so a
        // wrapper still open is closed here.
        if (!noWrap && !w->st.noWrapper && w->st.extTop >= 0) {
            ipwPut(w, "\nQ");
            ipwRestore(w);
            w->st.extList = nullptr;
            w->st.extTop = -1;
        }
        return 0;
    }
    IPMatrix inverse;
    bool matrixWritten = false;
    bool first = true;
    // Written from the bottom of the list to the top, so where two dictionaries set the same entry
    // the later one wins.
    for (int i = 0; i <= vis->extGStateTop; i++) {
        IPDict* dict = vis->extGStates[i];
        if (!dict)
            continue;
        IPName* name = extGStateName(w, vis, dict);
        if (!name)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        if (wrap && !noWrap && first) {
            // The wrapper of an earlier object is closed before the new one opens, so wrappers
            // follow each other and do not nest.
            if (!w->st.noWrapper) {
                ipwPut(w, "\nQ");
                ipwRestore(w);
            }
            ipwPut(w, "\nq");
            ipwSave(w);
            // The object's matrix goes around the dictionaries only for a soft
            // mask: written and undone for nothing, it leaves rounding in the
            // matrix that can move an image's edge by a device pixel.
            bool masked = false;
            for (int k = i; k <= vis->extGStateTop && !masked; k++)
                masked = bringsSoftMask(vis->extGStates[k]);
            // A matrix that cannot be inverted is left out, because it could not be undone after
            // the dictionaries.
            if (masked && matrix && !nearIdentity(matrix) && calcInverseMatrix(&inverse, matrix) == 0) {
                matrix7(w, matrix);
                matrixWritten = true;
            }
            // Set after ipwSave, which has just marked the new level as having no wrapper.
            w->st.noWrapper = 0;
        }
        first = false;
        ipwPrintf(w, "\n%s gs ", ipwName(name).c_str());
    }
    // The mask has taken its space from the matrix at the time of gs. The inverse then brings back
    // the old matrix, so the object itself can be drawn with its own matrix and is not transformed
    // twice.
    if (matrixWritten)
        matrix7(w, &inverse);
    w->st.extList = vis->extGStates;
    w->st.extTop = vis->extGStateTop;
    return 0;
}

// Writes the recorded state out in full, whether or not it changed. groupToFile uses it behind the
// mark of an editor group, so that the group's section names its own colours and line settings.
int ipGStateToFile(IPContentWriter* w, IPVis* vis)
{
    if (int rc = ipFillColourToFile(w, vis, &w->st.fill, nullptr))
        return rc;
    if (int rc = ipStrokeColourToFile(w, vis, &w->st.stroke))
        return rc;
    ipwPrintf(w, "\n%d j", w->st.join);
    ipwPrintf(w, "\n%d J", w->st.cap);
    ipwPrintf(w, "\n%s M", ipwNum(w->st.miter));
    // A width of 0 is the thinnest line the device can draw in PDF, so zero and negative widths
    // are both written as 0.
    ipwPrintf(w, "\n%s w", w->st.width > 0 ? ipwNum(w->st.width) : "0");
    // Without a dash array no d operator is written. An array of 3 and 2 with phase 0 gives "[3 2
    // ] 0 d".
    if (w->st.dash) {
        ipwPut(w, "\n[");
        for (int i = 0; i < ipArrayGetCount(w->st.dash); i++) {
            float x = 0;
            ipObjToReal(&x, ipArrayGet(w->st.dash, i));
            ipwPrintf(w, "%s ", ipwNum(x));
        }
        ipwPrintf(w, "] %s d\n", ipwNum(w->st.dashPhase));
    }
    olkClearError();
    return 0;
}

// ---------------------------------------------------------------------------
// Optional content

namespace {

void ocEnd(IPContentWriter* w)
{
    ipwPut(w, "\nEMC\n");
    // Untracked sections are counted only once the table is full, so they always lie inside the
    // tracked ones and close first.
    if (w->ocUntracked > 0)
        w->ocUntracked--;
    else if (w->ocTop >= 0)
        w->ocTop--;
}

bool ocOpen(const IPContentWriter* w, IPDict* dict)
{
    for (int i = 0; i <= w->ocTop; i++)
        if (w->oc[i] == dict)
            return true;
    return false;
}

int ocBegin(IPContentWriter* w, IPVis* vis, IPDict* dict)
{
    // Parents first, outermost first; a chain that comes back stops at the
    // first dictionary met again.
    std::vector<IPDict*> chain;
    // The chain is collected from the layer outwards. The limit on its size also ends it should
    // the parents go on without end.
    for (IPDict* d = dict; d && chain.size() < IP_WRITER_OC_MAX; d = ipOCGetParent(d)) {
        bool seen = false;
        for (IPDict* c : chain)
            seen = seen || c == d;
        if (seen || (d != dict && ocOpen(w, d)))
            break;
        chain.push_back(d);
    }
    // Written in reverse, so a layer C inside B inside A opens as A, B, C.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        IPName* name = ipwNameForDict(w, ipwResourcesFor(w, vis), "Properties", *it);
        if (name)
            ipwPrintf(w, "\n/OC %s BDC\n", ipwName(name).c_str());
        else {
            // A section is opened even for a layer that gets no name, because ocEnd will write an
            // EMC for it. The object is still drawn, so the error is dropped.
            olkClearError();
            ipwPut(w, "\n/OC /Missing BDC\n");
        }
        // Once one section could not be tracked, the ones after it are not tracked either, which
        // keeps the table an unbroken run from the outermost inwards.
        if (w->ocUntracked == 0 && w->ocTop + 1 < IP_WRITER_OC_MAX)
            w->oc[++w->ocTop] = *it;
        else
            w->ocUntracked++;
    }
    return 0;
}

} // namespace

void ipwOCEndAll(IPContentWriter* w)
{
    while (w->ocTop >= 0 || w->ocUntracked > 0)
        ocEnd(w);
}

int ipwOCSync(IPContentWriter* w, IPVis* vis)
{
    IPDict* layer = vis ? vis->layer : nullptr;
    // Objects of the same layer that follow one another share one section. In every other case all
    // sections are closed and the new layer is opened again with its parents, even when the two
    // layers have parents in common.
    if (layer && w->ocUntracked == 0 && w->ocTop >= 0 && w->oc[w->ocTop] == layer)
        return 0;
    ipwOCEndAll(w);
    if (!layer)
        return 0;
    return ocBegin(w, vis, layer);
}

// ---------------------------------------------------------------------------
// Marked content

namespace {

int tagToFile(IPContentWriter* w, const IPObj* tag)
{
    IPName* name = ipTagGetName(tag);
    if (!name)
        return olkErrorOr(OLK_E_TYPE_CHECK);
    // The trailing space lets the operand or the operator follow directly. The operator itself is
    // written by ipwWalk.
    ipwPrintf(w, "\n%s ", ipwName(name).c_str());
    return 0;
}

int propertiesToFile(IPContentWriter* w, IPVis* vis)
{
    auto* mark = static_cast<IPVisMark*>(vis);
    const IPObj& operand = mark->operand;
    if (operand.type == IPOBJ_NAME) {
        // A name whose dictionary was not found cannot be put into the resources, so a small
        // inline dictionary takes its place and the operator keeps a valid operand.
        if (!mark->properties) {
            ipwPut(w, "<</Props /WhatProps >>");
            return 0;
        }
        IPDict* out = ipwResourcesFor(w, vis);
        IPDict* cat = ipDictGetQuietDict(out, "Properties");
        IPObj* same = cat ? ipDictGetQuiet(cat, operand.v.name, IPOBJ_DICT) : nullptr;
        olkClearError();
        // The old name is kept only if it stands for the same dictionary in the output's
        // resources. Otherwise the dictionary is looked up there, or added under a new name.
        if (same && same->v.dict == mark->properties) {
            ipwPut(w, ipwName(operand.v.name).c_str());
            return 0;
        }
        IPName* name = ipwNameForDict(w, out, "Properties", mark->properties);
        if (!name)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        ipwPut(w, ipwName(name).c_str());
        return 0;
    }
    if (operand.type == IPOBJ_DICT && operand.v.dict) {
        ipwPut(w, "<< ");
        for (IPDictEntry* e = ipDictFirstEntry(operand.v.dict); e; e = ipDictNextEntry(e)) {
            // An operator is no value that may stand in a dictionary, and TagName is kept out of
            // the output. All other entries are written in their order.
            if (e->value.type == IPOBJ_OPERATOR || std::strcmp(ipNameGetStr(e->key), "TagName") == 0)
                continue;
            ipwPrintf(w, "%s ", ipwName(e->key).c_str());
            if (int rc = ipwValue(w, &e->value))
                return rc;
            ipwPut(w, " ");
        }
        ipwPut(w, ">>\n");
        return 0;
    }
    return ipwValue(w, &operand);
}

// A group property value in PDF syntax.
int propertyToFile(IPContentWriter* w, IPName* key, const IPObj* value)
{
    if (value->type == IPOBJ_OPERATOR)
        return 0;
    ipwPrintf(w, " %s ", ipwName(key).c_str());
    return ipwValue(w, value);
}

int groupMarkToFile(IPContentWriter* w, IPVisGroup* group)
{
    // Writes the tag OrlecGroup and an inline dictionary that starts with /OrlecGroup /Group and
    // goes on with the group's own entries. The section stays open: groupToFile writes its EMC
    // before the group's Q.
    ipwPrintf(w, "\n%s", ipwNameText("OrlecGroup").c_str());
    ipwPrintf(w, "\n<< %s", ipwNameText("OrlecGroup").c_str());
    ipwPrintf(w, " %s", ipwNameText("Group").c_str());
    if (group->groupDict)
        for (IPDictEntry* e = ipDictFirstEntry(group->groupDict); e; e = ipDictNextEntry(e))
            if (int rc = propertyToFile(w, e->key, &e->value))
                return rc;
    ipwPut(w, " >>");
    ipwPut(w, "\nBDC");
    return 0;
}

bool isTextClip(IPVis* v)
{
    // Text render mode 7 paints nothing and only adds the glyphs to the clipping path.
    return v && v->kind == IP_VIS_TEXT
        && (static_cast<IPVisText*>(v)->renderMode & IP_TEXT_MODE_MASK) == 7;
}

bool isTextClipGroup(IPVisGroup* g)
{
    if (g->groupKind != IP_GROUP_SELECT)
        return false;
    // The clipping text may be the first child itself or the first child of a text group in that
    // place. Only the first is looked at, not the whole group.
    IPVis* first = g->firstChild;
    if (isTextClip(first))
        return true;
    return first && first->kind == IP_VIS_GROUP && static_cast<IPVisGroup*>(first)->groupKind == IP_GROUP_TEXT
        && isTextClip(static_cast<IPVisGroup*>(first)->firstChild);
}

// Whether the form's old XObject is placed as it stands: nothing in it
// changed, and no text of a field is in it (the field's marks are written
// afresh with the text).
bool formKeptAsIs(IPVisForm* group)
{
    return !ipwGroupHasModifiedForm(group) && !ipFormHoldsFieldText(group);
}

int formGroupToFile(IPContentWriter* w, IPVisForm* group)
{
    // The same test decides in nameResources, so a form placed here under its old stream has
    // already got its name there.
    if (!group->noDraw && formKeptAsIs(group))
        return ipFormXObjectToFile(w, group, true);
    if (ipFormIsInline(group)) {
        // The objects join the content placing the form: the form's old
        // name leaves the resources unless something still places it.
        if (!w->formDict && group->formName)
            w->shared->replacedForms.push_back(group->formName);
        // The form is walked to its end, so it gets a flag of its own and cannot stop the walk
        // that placed it.
        bool reached = false;
        return ipwWalk(w, group->firstChild, nullptr, &reached);
    }
    if (group->noDraw)
        return 0;
    // The dictionaries recorded as in force belong to the content placing the form. They are put
    // back after the form's stream is written, before the operator that places it.
    IPDict** saved = w->st.extList;
    int savedTop = w->st.extTop;
    if (!w->formDict && group->formName)
        w->shared->replacedForms.push_back(group->formName);
    int rc = ipFormModifyStream(w, group);
    w->st.extList = saved;
    w->st.extTop = savedTop;
    if (rc)
        return rc;
    return ipFormXObjectToFile(w, group, false);
}

int groupToFile(IPContentWriter* w, IPVisGroup* group, IPVis* end, bool* reachedEnd)
{
    if (group->groupKind == IP_GROUP_INTERACTIVE)
        return ipFormWriteFieldAppearance(w, group);
    // A text galley has the group kind of a form but no stream of its own to write, so it goes on
    // below and is walked like an ordinary group.
    if (group->groupKind == IP_GROUP_FORM && group->recordCode != IP_VIS_TEXT_GALLEY)
        return formGroupToFile(w, static_cast<IPVisForm*>(group));
    // This function and ipwWalk call each other, so the limit keeps deeply nested groups from
    // using up the call stack.
    if (w->groupDepth >= IP_WRITER_GROUP_DEPTH_MAX)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Groups nested too deep");
    enum { Plain, Clip, Shade, Editor, TextClip } kind = Plain;
    if (group->groupKind == IP_GROUP_CLIP)
        kind = Clip;
    else if (group->groupKind == IP_GROUP_SHADE)
        kind = Shade;
    else if (isTextClipGroup(group))
        kind = TextClip;
    else if (group->groupKind == IP_GROUP_SELECT || group->groupKind == IP_GROUP_ARROWS
        || group->groupKind == IP_GROUP_BORDER || group->groupKind == IP_GROUP_SIGNATURE)
        kind = Editor;
    // A group the reader made around what it read carries no mark of its own.
    bool marked = kind == Editor && group->groupDict;
    IPDict** savedList = w->st.extList;
    int savedTop = w->st.extTop;
    bool drawn = !group->noDraw;
    if (drawn && kind != Plain) {
        // The wrapper of the object before the group is closed first. Otherwise its dictionaries
        // would reach into the group, and its Q would come at the wrong level.
        if (!w->st.noWrapper) {
            ipwPut(w, " Q");
            ipwRestore(w);
        }
        ipwPut(w, " q");
        ipwSave(w);
        if (kind == Clip || kind == Shade) {
            // A shade group carries its dictionaries itself, while a clip group takes those of its
            // first child. An empty clip group has none to write.
            IPVis* source = kind == Shade ? group : group->firstChild;
            if (source)
                if (int rc = ipwExtGState(w, source, false, false, &group->matrix))
                    return rc;
        } else if (kind == Editor) {
            if (marked)
                if (int rc = groupMarkToFile(w, group))
                    return rc;
            if (marked && group->groupKind != IP_GROUP_ARROWS && group->groupKind != IP_GROUP_BORDER)
                if (int rc = ipGStateToFile(w, group))
                    return rc;
        }
    }
    w->groupDepth++;
    // On an error the q and the marks stay open, as the whole content is given up then.
    int rc = ipwWalk(w, group->firstChild, end, reachedEnd);
    w->groupDepth--;
    if (rc)
        return rc;
    if (drawn && kind != Plain) {
        if (kind == TextClip)
            w->st.textClip = 0;
        // The last child may have left its wrapper open. It is closed here, so that the Q below
        // belongs to the group's own q.
        if (!w->st.noWrapper) {
            ipwPut(w, " Q");
            ipwRestore(w);
            w->st.extList = savedList;
            w->st.extTop = savedTop;
        }
        // What the group left open inside its q closes before its Q.
        ipwOCEndAll(w);
        // The mark was opened after the q, so it has to be closed before the Q.
        if (marked)
            ipwPut(w, "\nEMC");
        ipwPut(w, " Q");
        ipwRestore(w);
    }
    return 0;
}

} // namespace

// Writes the siblings from first up to end, which is left out; a null end means to the end of the
// list. reachedEnd tells the walks further out to stop when end lay inside a group. The first
// error ends the walk.
int ipwWalk(IPContentWriter* w, IPVis* first, IPVis* end, bool* reachedEnd)
{
    for (IPVis* v = first; v && v != end && !*reachedEnd; v = v ? v->next : nullptr) {
        // A group that is not drawn is still entered, and groupToFile decides what becomes of its
        // contents.
        if (v->noDraw && v->kind != IP_VIS_GROUP)
            continue;
        // The marked-content operators do not draw anything, so they neither open nor close a
        // layer's section.
        if (v->kind != IP_VIS_EMC && v->kind != IP_VIS_BDC && v->kind != IP_VIS_BMC)
            if (int rc = ipwOCSync(w, v))
                return rc;
        switch (v->kind) {
        case IP_VIS_TEXT: {
            int rc = 0;
            IPVis* last = ipTextToFile(w, static_cast<IPVisText*>(v), &rc);
            if (rc)
                return rc;
            // The text writer may take several objects at once. The walk goes on behind the last
            // one it wrote, or behind this one if it names none.
            if (last)
                v = last;
            break;
        }
        case IP_VIS_PATH: {
            if (std::string mark; ipPageDecorationMark(&mark, w->page, v) && !w->formDict)
                ipwPrintf(w, "\n%s", mark.c_str());
            IPVis* last = ipPathToFile(w, static_cast<IPVisPath*>(v));
            if (!last)
                return olkErrorOr(OLK_E_INTERNAL);
            // As with text, several paths can be written together, and the loop continues after
            // the last of them.
            v = last;
            break;
        }
        case IP_VIS_IMAGE:
        case IP_VIS_INLINE_IMAGE:
            if (int rc = ipImageToFile(w, static_cast<IPVisImage*>(v)))
                return rc;
            break;
        case IP_VIS_BDC:
        case IP_VIS_BMC: {
            // A section with nothing in it is left out. Stepping to its EMC here makes the loop go
            // on behind the pair, and mcDepth does not change.
            if (v->next && v->next->kind == IP_VIS_EMC) {
                v = v->next;
                break;
            }
            if (int rc = tagToFile(w, &v->props))
                return rc;
            if (v->kind == IP_VIS_BDC) {
                if (int rc = propertiesToFile(w, v))
                    return rc;
                ipwPut(w, "\nBDC");
            } else {
                ipwPut(w, "BMC");
            }
            w->mcDepth++;
            break;
        }
        case IP_VIS_MP: {
            IPName* name = ipTagGetName(&v->props);
            olkClearError();
            // Galley points found in the tree are not copied.
            if (name && std::strcmp(ipNameGetStr(name), "Galley") == 0)
                break;
            if (int rc = tagToFile(w, &v->props))
                return rc;
            ipwPut(w, "\nMP");
            break;
        }
        case IP_VIS_DP:
            if (int rc = tagToFile(w, &v->props))
                return rc;
            if (int rc = propertiesToFile(w, v))
                return rc;
            ipwPut(w, "\nDP");
            break;
        case IP_VIS_EMC:
            // A depth of zero or more means that a section is open. An EMC without an opening
            // operator is dropped, since it would unbalance the content.
            if (w->mcDepth >= 0) {
                ipwPut(w, "\nEMC");
                w->mcDepth--;
            }
            break;
        case IP_VIS_GROUP: {
            auto* g = static_cast<IPVisGroup*>(v);
            if (int rc = groupToFile(w, g, end, reachedEnd))
                return rc;
            // The inner walk stopped at end, but this level compares only its own siblings with
            // it. Without the flag it would go on and write what follows the group.
            if (end && ipGroupContains(g, end))
                *reachedEnd = true;
            break;
        }
        default: break;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Content files

namespace {

// Makes a content store file, registered with the document; NULL with the error.
char* newContentStore(IPDoc* doc)
{
    char path[4096];
    if (olkTempFileName(path, sizeof path)) {
        OLK_ERROR_OR(OLK_E_OPEN_FAILED, "ipPageStreamModify: %s", std::strerror(errno));
        return nullptr;
    }
    if (ipDocAddTempFile(doc, path)) {
        // The document did not take the file over, so nothing else would remove it.
        unlink(path);
        return nullptr;
    }
    char* copy = strdup(path);
    if (!copy)
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipPageStreamModify");
    return copy;
}

// The content store of the writer that is open as the slot-th at a time,
// made on first use: writers nest (a changed form is written while the page
// placing it is), so a slot's store is appended to by one writer at a time.
// Its path and size, or NULL with the error.
const char* contentStore(IPDoc* doc, int32_t slot, int64_t** size)
{
    // Slot 0 is kept in the document itself and slot n in entry n - 1 of the nested table. If the
    // file cannot be made, the path stays null and the next call tries again.
    if (slot == 0) {
        if (!doc->contentStore) {
            doc->contentStore = newContentStore(doc);
            doc->contentStoreSize = 0;
        }
        *size = &doc->contentStoreSize;
        return doc->contentStore;
    }
    if (slot > doc->nestedStoreCount) {
        // realloc may move the table, so a size pointer handed out for a nested slot is no longer
        // valid once a deeper slot has been added.
        auto* grown = static_cast<IPContentStore*>(
            std::realloc(doc->nestedStores, static_cast<size_t>(slot) * sizeof(IPContentStore)));
        if (!grown) {
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipPageStreamModify");
            return nullptr;
        }
        doc->nestedStores = grown;
        // The new entries must be cleared, because a null path is the sign that a store has not
        // been made yet.
        for (int32_t i = doc->nestedStoreCount; i < slot; i++)
            grown[i] = IPContentStore {nullptr, 0};
        doc->nestedStoreCount = slot;
    }
    IPContentStore& store = doc->nestedStores[slot - 1];
    if (!store.path) {
        store.path = newContentStore(doc);
        store.size = 0;
    }
    *size = &store.size;
    return store.path;
}

} // namespace

// Writes one content stream, a page's or a form's. Without a path it is compressed, appended to
// the content store and handed back in stream; with a path it goes there as plain text. Empty
// content gives success and a null stream, so the caller must be ready for that.
int ipwWriteContentFile(IPPage* page, IPWriterShared* shared, IPVis* first, IPVis* end, const char* path,
    IPDict* formDict, IPVis* formGroup, IPStream** stream, int64_t* plainBytes)
{
    IPDoc* doc = page->doc;
    if (stream)
        *stream = nullptr;
    IPContentWriter w;
    w.page = page;
    w.doc = doc;
    w.formDict = formDict;
    w.formGroup = formGroup;
    w.shared = shared;
    ipwInitState(&w.st);
    bool compressed = path == nullptr;
    int64_t* storeSize = nullptr;
    // The number of writers open now is this writer's slot. It is kept in a constant because forms
    // written during the walk change the count.
    const int32_t slot = doc->contentWriters;
    const char* target = compressed ? contentStore(doc, slot, &storeSize) : path;
    if (!target)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    int64_t offset = compressed ? *storeSize : 0;
    // The store is opened without being emptied, since the streams written earlier lie in front of
    // the offset. A plain file is always started afresh.
    w.file = olkFopen(target, compressed ? "r+b" : "wb");
    if (!w.file)
        return olkErrorOr(OLK_E_OPEN_FAILED);
    // From here a form written during the walk takes the next slot. Each way out after this point
    // has to lower the count again.
    if (compressed)
        doc->contentWriters++;
    z_stream z {};
    if (compressed) {
        if (std::fseek(w.file, static_cast<long>(offset), SEEK_SET) != 0
            || deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
            std::fclose(w.file);
            doc->contentWriters--;
            return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "deflate init error");
        }
        w.deflater = &z;
    }
    if (!shared->prelude.empty()) {
        // The prelude goes into the first file written with this shared state. It is cleared at
        // once, so that forms written during the walk do not repeat it.
        ipwPut(&w, shared->prelude.c_str());
        shared->prelude.clear();
    }
    // The page's own content, written whole, carries its galleys' points:
    // the writer's page state starts afresh and the galleys that got no
    // text are written after the objects.
    const bool galleyMarks = !formDict && first == page->head.next && ipGetAddQuarnInfo() != 0
        && !ipGetSaveAsFinal();
    int rc = galleyMarks ? ipPageGalleyWriterBegin(page) : 0;
    bool reached = false;
    // The page's text decorations are drawn as paths while it is written.
    const bool decorate = !formDict && first == page->head.next && !page->decoration;
    // A failure here does not stop the writing of the page; the error is cleared and the walk goes
    // on.
    if (rc == 0 && decorate && ipPageBuildDecorationsForWriting(page, first, end))
        olkClearError();
    // Building the decorations may have put new objects at the head of the list, so the start is
    // read again.
    if (decorate)
        first = page->head.next;
    // A form's stream is read back with an attribute run of its own: the
    // run open in the page waits while the form is written.
    void*& lastAttribs = page->galleyWriter[IP_GALLEY_WRITER_TEXT_ATTRIBS];
    void* pageAttribs = lastAttribs;
    if (formDict)
        lastAttribs = nullptr;
    if (rc == 0)
        rc = ipwWalk(&w, first, end, &reached);
    // The run still open in the form has to end in the form's own stream, and so before the page's
    // run is put back.
    if (rc == 0 && formDict) {
        std::string rest;
        rc = ipPageWriteTextAttribs(&rest, page, nullptr);
        if (rc == 0 && !rest.empty())
            ipwPutN(&w, rest.data(), rest.size());
    }
    // Put back after an error too, so that the page does not lose its open run.
    if (formDict)
        lastAttribs = pageAttribs;
    // The decorations are taken out again on every outcome, because they belong to the output and
    // not to the page's list.
    if (decorate)
        ipPageRemoveDecorations(page);
    if (rc == 0 && galleyMarks) {
        std::string rest;
        // An attribute run still open ends with the page.
        if (int end = ipPageWriteTextAttribs(&rest, page, nullptr))
            rc = end;
        // A negative result is an error code with its sign turned: -5 gives the error 5.
        int overset = ipPageGalleyWriterEnd(&rest, page);
        if (overset < 0)
            rc = -overset;
        else if (!rest.empty()) {
            ipwPut(&w, "\n");
            ipwPutN(&w, rest.data(), rest.size());
        }
    }
    if (rc == 0) {
        // Sections of optional content are closed before the Q operators, in the same order as at
        // the end of a group.
        ipwOCEndAll(&w);
        if (!w.st.noWrapper)
            ipwPut(&w, "\n Q");
        // With one wrapper open the stack holds one entry: the Q above closes it, and this loop
        // only takes the entry off. With more entries, each level that had a wrapper gets its own
        // Q.
        while (!w.stack.empty()) {
            ipwRestore(&w);
            if (!w.st.noWrapper && !w.stack.empty())
                ipwPut(&w, "\n Q");
        }
        // Sections of the tree that have no EMC are closed here, so the stream ends balanced.
        for (; w.mcDepth >= 0; w.mcDepth--)
            ipwPut(&w, "\n EMC");
        // The rest of the buffer has to pass through deflate before the compressed data can be
        // ended.
        rc = ipwFlush(&w);
        // An empty content file stays empty: no stream is made of it.
        if (rc == 0 && compressed && w.plainBytes > 0)
            rc = finishDeflate(&w);
    }
    // Frees what deflateInit allocated, after errors as well.
    if (compressed)
        deflateEnd(&z);
    // Buffered data can still fail to reach the disk when the file is closed. An earlier error is
    // kept, as it is the cause.
    if (std::fclose(w.file) != 0 && rc == 0)
        rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed");
    if (plainBytes)
        *plainBytes = w.plainBytes;
    if (compressed) {
        doc->contentWriters--;
        // A form written meanwhile may have moved the table of stores.
        storeSize = slot == 0 ? &doc->contentStoreSize : &doc->nestedStores[slot - 1].size;
        // The stream is made from its stretch of the store: it starts at the old size and is as
        // long as the compressed bytes written.
        if (rc == 0 && w.plainBytes > 0 && stream) {
            *stream = ipStreamFromCompressedStretch(nullptr, doc, target, offset, w.written);
            if (!*stream)
                rc = olkErrorOr(OLK_E_WRITE_FAILED);
        }
        // The store's size moves on only now, when all went well. Otherwise the file is cut back
        // to the old size. If that fails it is only logged, because the next writer starts from
        // the recorded size and overwrites the rest.
        if (rc == 0 && w.plainBytes > 0)
            *storeSize = offset + w.written;
        else if (truncate(target, static_cast<off_t>(*storeSize)) != 0)
            OLK_LOG("The content store could not be cut back: %s", std::strerror(errno));
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Naming before the walk

namespace {

// Goes through the tree before the walk and gives names to the images and the unchanged forms. Its
// names stay in the shared index, where the writer finds them later.
int nameResources(IPContentWriter* w, IPVis* first)
{
    for (IPVis* v = first; v; v = v->next) {
        if (v->noDraw)
            continue;
        if (v->kind == IP_VIS_GROUP) {
            auto* g = static_cast<IPVisGroup*>(v);
            if (g->groupKind == IP_GROUP_FORM && g->recordCode != IP_VIS_TEXT_GALLEY) {
                auto* form = static_cast<IPVisForm*>(g);
                if (formKeptAsIs(form)) {
                    // A form without a stream has nothing to name and is passed over.
                    if (form->form) {
                        IPObj value;
                        if (!ipwNameFor(w, ipwResourcesFor(w, v), "XObject", ipObjSetStream(form->form, &value)))
                            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
                    }
                    continue;
                }
                // A rewritten form names its objects in its own resources,
                // a form written inline in the page's.
                if (ipFormIsInline(form))
                    if (int rc = nameResources(w, g->firstChild))
                        return rc;
                continue;
            }
            if (int rc = nameResources(w, g->firstChild))
                return rc;
            continue;
        }
        if (v->kind == IP_VIS_IMAGE) {
            auto* img = static_cast<IPVisImage*>(v);
            if (img->xobject) {
                IPObj value;
                if (!ipwNameFor(w, ipwResourcesFor(w, v), "XObject", ipObjSetStream(img->xobject, &value)))
                    return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
            }
        }
    }
    return 0;
}

} // namespace

// Tells whether the group itself or anything nested in it is a changed form. A change deep inside
// counts for every form around it, so those are rewritten too.
bool ipwGroupHasModifiedForm(IPVis* group)
{
    if (!group || group->kind != IP_VIS_GROUP)
        return false;
    auto* g = static_cast<IPVisGroup*>(group);
    if (g->groupKind == IP_GROUP_FORM && g->recordCode != IP_VIS_TEXT_GALLEY
        && static_cast<IPVisForm*>(g)->formModified)
        return true;
    // Depth is bounded by the tree; the walk is iterative.
    std::vector<IPVis*> todo;
    for (IPVis* c = g->firstChild; c; c = c->next)
        todo.push_back(c);
    // The order of the search does not matter, as one hit is enough. A list of groups still to
    // visit is used instead of recursion, so deep nesting does not use up the call stack.
    while (!todo.empty()) {
        IPVis* v = todo.back();
        todo.pop_back();
        if (v->kind != IP_VIS_GROUP)
            continue;
        auto* cg = static_cast<IPVisGroup*>(v);
        if (cg->groupKind == IP_GROUP_FORM && cg->recordCode != IP_VIS_TEXT_GALLEY
            && static_cast<IPVisForm*>(cg)->formModified)
            return true;
        for (IPVis* c = cg->firstChild; c; c = c->next)
            todo.push_back(c);
    }
    return false;
}

// ---------------------------------------------------------------------------
// The page

// The names of rewritten forms that the page's new content no longer
// places leave its XObject resources, so the old streams are not saved
// unused. Only a dictionary no other page shares is changed.
static void dropReplacedForms(IPPage* page, IPWriterShared* shared)
{
    if (shared->replacedForms.empty() || !ipPageOwnsResources(page, "XObject"))
        return;
    IPDict* xobjects = ipDictGetQuietDict(page->resources, "XObject");
    olkClearError();
    // An object of its own may be named by forms too, which no page counts.
    if (!xobjects || xobjects->ownRef || page->resources->ownRef)
        return;
    for (IPName* name : shared->replacedForms) {
        // The same form may be placed more than once, so a name noted as replaced can still be in
        // use. It goes only if the new content never placed it from these resources.
        if (!shared->placedForms.count({page->resources, name}) && ipDictFindEntry(xobjects, name))
            ipDictDelete(xobjects, name);
    }
    olkClearError();
}

static int ipPageRegenerate(IPPage* page, IPWriterShared* shared)
{
    IPDoc* doc = page->doc;
    if (!page->resources) {
        page->resources = ipDictCreate(doc);
        if (!page->resources)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // The paragraph records written with the text take their names afresh:
    // those of the last save are replaced, not added to, so that saving
    // again and again does not grow the page.
    {
        IPDict* para = ipDictCreate(doc);
        IPObj value;
        if (!para)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        if (int rc = ipDictPut(page->resources, ipNameIntern("Para"), ipObjSetDict(para, &value)))
            return rc;
    }
    ipPageSetParents(page);
    // This writer only serves the naming and writes nothing. The one that writes is made in
    // ipwWriteContentFile and shares the index through shared.
    IPContentWriter w;
    w.page = page;
    w.doc = doc;
    w.shared = shared;
    IPVis* first = page->head.next;
    if (int rc = nameResources(&w, first))
        return rc;
    int64_t plain = 0;
    IPStream* stream = nullptr;
    if (int rc = ipwWriteContentFile(page, shared, first, nullptr, nullptr, nullptr, nullptr, &stream, &plain))
        return rc;
    // Has to wait for the content to be written, since only then are the lists of replaced and
    // placed forms complete.
    dropReplacedForms(page, shared);
    IPObj value;
    if (ipGetAddQuarnInfo() == 0 || ipGetSaveAsFinal()) {
        // No editing data: the page keys of galleys and fields go.
        for (const char* key : {"GIDArray", "FIDArray", "Overset"})
            if (IPName* k = ipNameLookup(key))
                ipDictDelete(page->dict, k);
        olkClearError();
    } else {
        IPArray* ids = page->galleyIds;
        // An empty list removes the key instead of writing an empty array, so nothing stays behind
        // from an earlier save.
        if (ids && ids->count > 0) {
            if (int rc = ipDictPut(page->dict, ipNameIntern("GIDArray"), ipObjSetArray(ids, &value)))
                return rc;
        } else if (IPName* k = ipNameLookup("GIDArray")) {
            ipDictDelete(page->dict, k);
            olkClearError();
        }
        IPArray* fields = page->fieldIds;
        if (fields && fields->count > 0) {
            if (int rc = ipDictPut(page->dict, ipNameIntern("FIDArray"), ipObjSetArray(fields, &value)))
                return rc;
        } else if (IPName* k = ipNameLookup("FIDArray")) {
            ipDictDelete(page->dict, k);
            olkClearError();
        }
        // This slot of the galley writer holds a plain number stored as a pointer, not an address.
        auto overset = reinterpret_cast<intptr_t>(page->galleyWriter[IP_GALLEY_WRITER_OVERSET]);
        if (int rc = ipDictPut(page->dict, ipNameIntern("Overset"), ipObjSetBool(overset > 0, &value)))
            return rc;
    }
    uint32_t ref = 0;
    if (!stream) {
        // An empty content file gives an empty stream.
        stream = ipStreamCreate(doc, doc->arena);
        IPDict* dict = stream ? ipDictCreate(doc) : nullptr;
        if (!dict)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        ipStreamSetDict(stream, dict);
        if (int rc = ipDictPut(dict, ipNameIntern("Length"), ipObjSetInt(0, &value)))
            return rc;
        // Contents is set by reference below, so the empty stream must first become an object of
        // the document.
        if (!ipDocAddObj(doc, ipObjSetStream(stream, &value), &ref))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    } else {
        ref = ipStreamGetObjRef(stream);
    }
    // The page is switched to the new content only now. Every failure above returns with the old
    // Contents entry still in place.
    if (int rc = ipDictPut(page->dict, ipNameIntern("Contents"), ipObjSetRef(ref, &value)))
        return rc;
    ipPageSetEdited(page);
    ipPageSetValidStructure(page, 1);
    return 0;
}

int ipPageStreamModify(IPPage* page)
{
    // A page without edits keeps its content as it is, and that is a success.
    if (!page || page->editCount <= 0)
        return 0;
    if (!page->doc || !page->dict)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "ipPageStreamModify: no page");
    // An error from the parser ends the work only if the page was not parsed at all. With a parsed
    // page the error is cleared and the page is written.
    if (int rc = ipPageParse(page); rc && !page->parsed)
        return rc;
    olkClearError();
    page->shadingsLeftOut = 0;
    // Made anew for each run, because the index uses addresses as keys and they may not hold
    // beyond it.
    IPWriterShared shared;
    return ipPageRegenerate(page, &shared);
}

int ipPageWriteContentFile(IPPage* page, const char* path)
{
    return ipPageWriteContentFileStats(page, path, nullptr);
}

int ipPageWriteContentFileStats(IPPage* page, const char* path, IPContentWriteStats* stats)
{
    if (!page || !path)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipPageWriteContentFile");
    if (int rc = ipPageParse(page); rc && !page->parsed)
        return rc;
    olkClearError();
    // Naming needs a dictionary to add to, so a page without resources gets an empty one.
    if (!page->resources) {
        page->resources = ipDictCreate(page->doc);
        if (!page->resources)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    ipPageSetParents(page);
    page->shadingsLeftOut = 0;
    IPWriterShared shared;
    IPContentWriter w;
    w.page = page;
    w.doc = page->doc;
    w.shared = &shared;
    int rc = nameResources(&w, page->head.next);
    // Since a path is given, the text is written uncompressed and no stream is made. The page's
    // Contents entry is not changed.
    if (rc == 0)
        rc = ipwWriteContentFile(page, &shared, page->head.next, nullptr, path, nullptr, nullptr, nullptr, nullptr);
    // The counts are handed out after a failure too, and then cover the work done up to that
    // point.
    if (stats)
        *stats = IPContentWriteStats {shared.lookups, shared.scans, shared.comparisons};
    return rc;
}

int ipPageFlushResources(IPPage* page)
{
    if (!page || !page->resources || !page->dict)
        return 0;
    // Without temporary entries there is nothing to settle, and the page dictionary stays
    // untouched.
    if (!ipResDictHasTmpRes(page->resources))
        return 0;
    // The entries are settled first. On failure the page's Resources entry is left as it was.
    if (int rc = ipResDictFlushTmpRes(page->resources))
        return rc;
    IPObj value;
    return ipDictPut(page->dict, ipNameIntern("Resources"), ipObjSetDict(page->resources, &value));
}

void ipPageResetGStateList(IPPage* page)
{
    ipPageFreeGStateList(page);
}
