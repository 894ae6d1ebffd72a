// PDF function objects: reading types 0, 2, 3 and 4 into a record,
// evaluating them, and the calculator operators that type 4 programs run.
//
// Every evaluation clips its inputs to /Domain and its outputs to /Range,
// whatever the type: an exponential function of a negative input would
// otherwise give NaN, and a sample table read outside its size would read
// outside its data.
#include "ipfunction.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfstream.h"
#include "ipnametree.h"
#include "ipoperators.h"
#include "ipparsecontext.h"
#include "ipsettings.h"
#include "ipstring.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns a function dictionary into an IPFunction record held in an arena and computes outputs from
// it. ipFunctionCreate reuses a record stored in the dictionary or has readFunction fill a new
// one, which branches by type and recurses for stitching. ipFunctionEval enters evalFunction,
// which clips the inputs, calls the evaluator for the type and clips the results. A type 4 program
// is compiled at its first evaluation and run in a parse context shared by the document, where the
// ipOp functions work on the operand stack. Errors travel up as nonzero return codes.
float clip(float v, float lo, float hi)
{
    if (!(v >= lo)) // NaN goes to the low end
        return lo;
    return v > hi ? hi : v;
}

// Reads count numbers of an array entry into a new block of the arena; the
// array must hold at least `least` numbers (more are ignored when `exact` is 0).
int readNumbers(IPDict* dict, const char* key, OLKChain* arena, int least, int* count, float** out)
{
    *out = nullptr;
    // The outputs are cleared first, so a failure leaves a null block and a zero count. A failure
    // part way through the array does not hand out the half-filled block.
    if (count)
        *count = 0;
    IPObj* value = ipDictGetQuietStr(dict, key, IPOBJ_ARRAY);
    if (!value)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "/%s Missing from dictionary", key);
    IPArray* array = value->v.array;
    int n = ipArrayGetCount(array);
    // Numbers beyond least are read and counted too: a /Range of [0 1 0 1] read with least 2 gives
    // a count of 4, from which the caller works out two outputs.
    if (n < least)
        return OLK_SET_ERROR(OLK_E_RANGE, "/%s holds %d numbers, %d needed", key, n, least);
    // An empty array, such as the /Bounds of a single-piece stitching function, still gets a
    // block, so a null result here means that memory ran out.
    auto* block = static_cast<float*>(olkChainAlloc(arena, sizeof(float) * static_cast<size_t>(n > 0 ? n : 1)));
    if (!block)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Function array");
    for (int i = 0; i < n; i++) {
        if (int rc = ipObjToReal(&block[i], ipArrayGet(array, i)))
            return rc;
        // Infinity and NaN are kept out here, so the evaluators can compute with these values
        // without testing them again.
        if (!std::isfinite(block[i]))
            return OLK_SET_ERROR(OLK_E_RANGE, "/%s holds a number out of range", key);
    }
    *out = block;
    if (count)
        *count = n;
    return 0;
}

// Separates a missing optional entry, which gets a default, from one that is present but
// malformed, which readNumbers then reports as an error.
bool hasKey(IPDict* dict, const char* key)
{
    return ipDictGetQuietStr(dict, key, -1) != nullptr;
}

// Declared ahead because readStitching and readFunction call each other.
int readFunction(IPParseContext* ctx, IPStream* stream, IPDict* dict, OLKChain* arena, IPFunction* f, int depth);

// Type 0: sample table.
int readSampled(IPStream* stream, IPDict* dict, OLKChain* arena, IPFunction* f)
{
    // The number of outputs comes from /Range alone, and without it the size of the table could
    // not be worked out.
    if (!f->range)
        return OLK_SET_ERROR(OLK_E_MISSING_KEY, "/%s Missing from dictionary", "Range");
    IPObj* bits = ipDictGet(dict, "BitsPerSample", IPOBJ_INT);
    if (!bits)
        return olkErrorOr(OLK_E_MISSING_KEY);
    int b = bits->v.i;
    if (b != 1 && b != 2 && b != 4 && b != 8 && b != 12 && b != 16 && b != 24 && b != 32)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "type0 function bits per sample");
    f->bitsPerSample = b;
    IPObj* sizeValue = ipDictGet(dict, "Size", IPOBJ_ARRAY);
    if (!sizeValue)
        return olkErrorOr(OLK_E_MISSING_KEY);
    int n = f->inputs;
    // Extra entries are ignored; the first n are used, one per input.
    if (ipArrayGetCount(sizeValue->v.array) < n)
        return OLK_SET_ERROR(OLK_E_RANGE, "/Size holds fewer than %d entries", n);
    f->size = static_cast<int32_t*>(olkChainAlloc(arena, sizeof(int32_t) * static_cast<size_t>(n)));
    f->strides = static_cast<int64_t*>(olkChainAlloc(arena, sizeof(int64_t) * static_cast<size_t>(n)));
    if (!f->size || !f->strides)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Function array");
    // Samples needed: the product of the sizes times m times the bits, in
    // 64 bits, refused beyond the decode limit before anything is read.
    int64_t limit = ipGetDecodeLimit();
    int64_t count = 1;
    for (int i = 0; i < n; i++) {
        IPObj* item = ipArrayGet(sizeValue->v.array, i);
        if (!item || item->type != IPOBJ_INT || item->v.i < 1)
            return OLK_SET_ERROR(OLK_E_RANGE, "/Size entries must be positive integers");
        f->size[i] = item->v.i;
        // A stride is the distance in samples between neighbours along one input. With /Size [4 3]
        // the strides are 1 and 4, and the table has 12 samples.
        f->strides[i] = count;
        // Dividing the limit instead of multiplying first keeps the product from overflowing. It
        // also keeps count at or below the limit for the next round.
        if (count > limit / item->v.i)
            return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: type0 function samples");
        count *= item->v.i;
    }
    // The second test compares bits with bits in long double, so the full product cannot overflow
    // while it is being checked. Once it passes, the integer product below stays within the same
    // bound.
    if (count > limit / f->outputs
        || static_cast<long double>(count) * f->outputs * b > static_cast<long double>(limit) * 8)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: type0 function samples");
    // Samples are packed without gaps and just the end is rounded up to a byte: 5 samples of one
    // 12-bit output take 60 bits and so 8 bytes.
    int64_t needed = (count * f->outputs * b + 7) / 8;
    if (hasKey(dict, "Encode")) {
        if (int rc = readNumbers(dict, "Encode", arena, 2 * n, nullptr, &f->encode))
            return rc;
    } else {
        f->encode = static_cast<float*>(olkChainAlloc(arena, sizeof(float) * 2 * static_cast<size_t>(n)));
        if (!f->encode)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Function array");
        for (int i = 0; i < n; i++) {
            f->encode[2 * i] = 0;
            // The default maps the domain onto the whole table, from sample 0 to the last one.
            f->encode[2 * i + 1] = static_cast<float>(f->size[i] - 1);
        }
    }
    if (hasKey(dict, "Decode")) {
        if (int rc = readNumbers(dict, "Decode", arena, 2 * f->outputs, nullptr, &f->decode))
            return rc;
    } else {
        // The record shares the /Range block here instead of copying it, so neither array may be
        // changed on its own.
        f->decode = f->range;
    }
    if (!stream)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "type0 function without sample data");
    auto* data = static_cast<uint8_t*>(olkChainAlloc(arena, static_cast<size_t>(needed)));
    if (!data)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Function samples");
    if (int rc = ipStreamRewind(stream))
        return rc;
    // Cleared so that an error left over from earlier work is not taken for the cause of a short
    // read below.
    olkClearError();
    int64_t got = 0;
    while (got < needed) {
        int64_t want = needed - got;
        // Reading in pieces of at most 1 MiB keeps the length within int, however large the table
        // is.
        int read = ipStreamRead(stream, data + got, static_cast<int>(want < (1 << 20) ? want : (1 << 20)));
        if (read <= 0)
            break;
        got += read;
    }
    // Closed before the result is judged, so the files are released on a short read as well.
    ipStreamCloseFiles(stream);
    if (got < needed)
        return OLK_ERROR_OR(OLK_E_UNEXPECTED_FORMAT, "type0 function samples: %lld of %lld bytes",
            static_cast<long long>(got), static_cast<long long>(needed));
    // Enough bytes arrived, so an error raised along the way no longer matters and is dropped.
    olkClearError();
    f->samples = data;
    f->sampleBytes = needed;
    return 0;
}

// Type 2: exponential interpolation.
int readExponential(IPDict* dict, OLKChain* arena, IPFunction* f)
{
    if (f->inputs != 1)
        return OLK_SET_ERROR(OLK_E_RANGE, "type2 function with %d inputs", f->inputs);
    IPObj* nValue = ipDictGetQuietStr(dict, "N", -1);
    if (!nValue || ipObjToReal(&f->exponent, nValue) || !std::isfinite(f->exponent))
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "type2 function without /N");
    // Defaults for missing C0 and C1. They are static and shared by the records that rely on them,
    // so nothing may write through c0 or c1.
    static float zero = 0, one = 1;
    int n0 = 1, n1 = 1;
    f->c0 = &zero;
    f->c1 = &one;
    if (hasKey(dict, "C0")) {
        if (int rc = readNumbers(dict, "C0", arena, 1, &n0, &f->c0))
            return rc;
    }
    if (hasKey(dict, "C1")) {
        if (int rc = readNumbers(dict, "C1", arena, 1, &n1, &f->c1))
            return rc;
    }
    // A missing array counts as one number, so a C1 of three numbers needs a C0 of three as well.
    if (n0 != n1)
        return OLK_SET_ERROR(OLK_E_RANGE, "type2 function: C0 and C1 differ in length");
    // The upper limit matters because evalFunction collects results in a fixed array of that size.
    // With a /Range, its number of outputs has to agree.
    if (n0 > IP_FUNCTION_MAX_OUTPUTS || (f->range && f->outputs != n0))
        return OLK_SET_ERROR(OLK_E_RANGE, "type2 function: %d outputs", n0);
    // Without /Range the record's outputs stays 0, so the number of results is taken from
    // coefficients.
    f->coefficients = n0;
    return 0;
}

// Type 3: stitching.
int readStitching(IPParseContext* ctx, IPDict* dict, OLKChain* arena, IPFunction* f, int depth)
{
    if (f->inputs != 1)
        return OLK_SET_ERROR(OLK_E_RANGE, "type3 function with %d inputs", f->inputs);
    // Sub-functions may be stitching functions themselves. The depth limit bounds the recursion,
    // also for a function that reaches itself through its own list.
    if (depth >= IP_FUNCTION_MAX_NESTING)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "type3 functions nested too deep");
    IPObj* list = ipDictGet(dict, "Functions", IPOBJ_ARRAY);
    if (!list)
        return olkErrorOr(OLK_E_MISSING_KEY);
    int k = ipArrayGetCount(list->v.array);
    if (k < 1)
        return OLK_SET_ERROR(OLK_E_RANGE, "type3 function without sub-functions");
    if (k > IP_FUNCTION_MAX_PIECES)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: type3 function with %d sub-functions", k);
    f->pieces = k;
    f->functions = static_cast<IPFunction*>(olkChainAlloc(arena, sizeof(IPFunction) * static_cast<size_t>(k)));
    if (!f->functions)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Function array");
    // Zeroed before the loop, so entries not reached after an error hold null pointers and not
    // leftover arena bytes.
    std::memset(static_cast<void*>(f->functions), 0, sizeof(IPFunction) * static_cast<size_t>(k));
    for (int i = 0; i < k; i++) {
        IPObj* item = ipArrayGet(list->v.array, i);
        IPStream* stream = item && item->type == IPOBJ_STREAM ? item->v.stream : nullptr;
        // A sub-function is either a stream, whose dictionary is used, or a plain dictionary.
        // Types 0 and 4 need the stream, so it is passed on along with the dictionary.
        IPDict* sub = stream ? ipStreamGetDict(stream) : item && item->type == IPOBJ_DICT ? item->v.dict : nullptr;
        if (!sub)
            return OLK_SET_ERROR_RAW(OLK_E_NO_SUCH_OBJECT, "type3 fn error: unable to get sub fn array value");
        if (int rc = readFunction(ctx, stream, sub, arena, &f->functions[i], depth + 1))
            return rc;
        if (f->functions[i].inputs != 1)
            return OLK_SET_ERROR(OLK_E_RANGE, "type3 sub-function with %d inputs", f->functions[i].inputs);
    }
    int count = 0;
    // k pieces have k - 1 inner limits, and each piece has its own pair in /Encode. Three pieces
    // thus need 2 bounds and 6 encode numbers.
    if (int rc = readNumbers(dict, "Bounds", arena, k - 1, &count, &f->bounds))
        return rc;
    return readNumbers(dict, "Encode", arena, 2 * k, nullptr, &f->pieceEncode);
}

int readFunction(IPParseContext* ctx, IPStream* stream, IPDict* dict, OLKChain* arena, IPFunction* f, int depth)
{
    // Zeroing gives the null pointers a meaning that later code tests: no range, and no program
    // compiled yet.
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->doc = ctx ? ctx->doc : nullptr;
    if (!f->doc && dict)
        f->doc = ipDictGetDoc(dict);
    IPObj* type = ipDictGet(dict, "FunctionType", IPOBJ_INT);
    if (!type)
        return olkErrorOr(OLK_E_MISSING_KEY);
    f->type = type->v.i;
    int n = 0;
    if (int rc = readNumbers(dict, "Domain", arena, 2, &n, &f->domain))
        return rc;
    // Limits come in pairs, so an odd last number is ignored: three numbers make one input. At
    // least two are required, so there is at least one input.
    f->inputs = n / 2;
    // evalFunction and evalSampled keep their inputs in fixed arrays of this size.
    if (f->inputs > IP_FUNCTION_MAX_INPUTS)
        return OLK_SET_ERROR(OLK_E_RANGE, "Function with %d inputs", f->inputs);
    if (hasKey(dict, "Range")) {
        int m = 0;
        if (int rc = readNumbers(dict, "Range", arena, 2, &m, &f->range))
            return rc;
        f->outputs = m / 2;
        if (f->outputs > IP_FUNCTION_MAX_OUTPUTS)
            return OLK_SET_ERROR(OLK_E_RANGE, "Function with %d outputs", f->outputs);
    }
    switch (f->type) {
    case 0: return readSampled(stream, dict, arena, f);
    case 2: return readExponential(dict, arena, f);
    case 3: return readStitching(ctx, dict, arena, f, depth);
    case 4:
        if (!stream)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "type4 function without a program");
        // Just the stream is remembered. The program is parsed at the first evaluation, so a
        // faulty one shows up there and not while reading.
        f->stream = stream;
        f->cache = olkChainNew<IPFunctionCache>(arena);
        if (!f->cache)
            return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Function cache");
        // A first output of -1 marks a slot as empty. A program whose real result is -1 is then
        // simply run again for that input.
        for (auto& slot : f->cache->slots)
            for (float& v : slot)
                v = -1.0f;
        return 0;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Evaluation

// One sample of a type 0 table as its raw integer (most significant bit first).
double sampleAt(const IPFunction* f, int64_t position, int output)
{
    int b = f->bitsPerSample;
    // The outputs of one sample lie next to each other. With 3 outputs of 8 bits, output 1 of
    // sample 2 starts at bit (2 * 3 + 1) * 8 = 56, which is byte 7.
    int64_t bit = (position * f->outputs + output) * b;
    // A position whose last bit would fall outside the data reads as 0.
    if (bit < 0 || (bit + b + 7) / 8 > f->sampleBytes)
        return 0;
    uint64_t value = 0;
    for (int i = 0; i < b; i++, bit++) {
        int byte = f->samples[bit >> 3];
        value = (value << 1) | static_cast<uint64_t>((byte >> (7 - (bit & 7))) & 1);
    }
    return static_cast<double>(value);
}

// Multilinear interpolation over the inputs that fall between two samples,
// the first input running fastest through the table.
void evalSampled(const IPFunction* f, const float* x, float* out, int outputs)
{
    // With one input, domain 0 to 1, three samples and the default encode, x = 0.25 gives e = 0.5,
    // halfway between samples 0 and 1. If these hold 0 and 255 at 8 bits, the sum is 127.5 and a
    // decode of 0 to 1 gives 0.5.
    int n = f->inputs;
    int64_t base = 0;
    int active[IP_FUNCTION_MAX_INPUTS];
    double fraction[IP_FUNCTION_MAX_INPUTS];
    int a = 0;
    for (int i = 0; i < n; i++) {
        float d0 = f->domain[2 * i], d1 = f->domain[2 * i + 1];
        float e0 = f->encode[2 * i], e1 = f->encode[2 * i + 1];
        // A domain of no width would mean dividing by zero, so the start of the encode range is
        // taken.
        double e = std::fabs(d1 - d0) < OLK_FLOAT_TOLERANCE
            ? e0
            : e0 + (clip(x[i], d0, d1) - d0) / (d1 - d0) * (e1 - e0);
        double top = f->size[i] - 1;
        // Written in the negative so that NaN also becomes 0. Together with the test below this
        // keeps e inside the table.
        if (!(e >= 0))
            e = 0;
        if (e > top)
            e = top;
        double lower = std::floor(e);
        base += static_cast<int64_t>(lower) * f->strides[i];
        double frac = e - lower;
        // An input takes part in the interpolation just when it falls between two samples. One
        // that sits exactly on a sample, the last one included, adds no corner, so no neighbour
        // past the end is read.
        if (frac > 0 && lower < top) {
            active[a] = i;
            fraction[a] = frac;
            a++;
        }
    }
    // The largest raw sample value, for example 255 for 8 bits; dividing by it spreads the samples
    // over the decode range.
    double scale = std::ldexp(1.0, f->bitsPerSample) - 1;
    for (int k = 0; k < outputs && k < f->outputs; k++) {
        double sum = 0;
        // Each bit of corner picks the lower or upper neighbour along one active input. Two active
        // inputs give four corners, and their weights add up to 1. With none active there is a
        // single corner of weight 1.
        for (int corner = 0; corner < (1 << a); corner++) {
            double weight = 1;
            int64_t position = base;
            for (int j = 0; j < a; j++) {
                if (corner & (1 << j)) {
                    weight *= fraction[j];
                    position += f->strides[active[j]];
                } else {
                    weight *= 1 - fraction[j];
                }
            }
            if (weight != 0)
                sum += weight * sampleAt(f, position, k);
        }
        float dmin = f->decode[2 * k], dmax = f->decode[2 * k + 1];
        out[k] = static_cast<float>(dmin + sum * (dmax - dmin) / scale);
    }
}

void evalExponential(const IPFunction* f, float x, float* out, int outputs)
{
    double y = std::pow(static_cast<double>(x), static_cast<double>(f->exponent));
    // Zero raised to a negative power gives infinity and a negative base with a fractional power
    // gives NaN; both become 0, as do tiny results.
    if (!std::isfinite(y) || std::fabs(y) < OLK_FLOAT_TOLERANCE)
        y = 0;
    for (int i = 0; i < f->coefficients && i < outputs; i++) {
        float c0 = f->c0[i], c1 = f->c1[i];
        // With C0 = 0, C1 = 1 and N = 2, an input of 0.5 gives 0.25. When both ends are
        // practically equal, C0 comes out exactly.
        out[i] = std::fabs(c1 - c0) < OLK_FLOAT_TOLERANCE ? c0 : static_cast<float>(c0 + y * (c1 - c0));
    }
}

int evalFunction(IPParseContext* ctx, IPFunction* f, const float* in, float* out, int inputs, int outputs);

int evalStitching(IPParseContext* ctx, IPFunction* f, float x, float* out, int outputs)
{
    int k = f->pieces;
    int i = 0;
    // An input equal to a bound belongs to the piece after it: with bounds [0.5], x = 0.5 picks
    // piece 1. The last piece takes whatever is left.
    while (i < k - 1 && !(f->bounds[i] > x))
        i++;
    float lo = i == 0 ? f->domain[0] : f->bounds[i - 1];
    float hi = i == k - 1 ? f->domain[1] : f->bounds[i];
    // The two limits can be equal only where x lies on them, so t becomes 0 instead of a division
    // by zero. For domain 0 to 1 and bounds [0.5], x = 0.75 lies in piece 1 with t = 0.5, which
    // the piece's encode pair then maps.
    float t = hi == lo ? x - lo : (x - lo) / (hi - lo);
    float e0 = f->pieceEncode[2 * i], e1 = f->pieceEncode[2 * i + 1];
    float sub = e0 + t * (e1 - e0);
    // The encoded value goes through evalFunction again, so it is clipped to the domain of the
    // sub-function.
    return evalFunction(ctx, &f->functions[i], &sub, out, 1, outputs);
}

int compileProgram(IPFunction* f, IPParseContext* fc)
{
    // Parses the stream in the function context and expects the program to be left on the operand
    // stack as one procedure. On failure f->program stays null, so the next evaluation tries
    // again.
    ipParseContextResetStacks(fc);
    int kind = ipParseContextSetKind(fc, IP_PARSE_FUNCTION);
    // The record keeps pointing at the parsed procedure, so it has to be built in the document's
    // arena. The earlier arena is put back afterwards.
    OLKChain* arena = ipParseContextSetArena(fc, f->doc->arena);
    int rc = ipStreamRewind(f->stream);
    if (rc == 0)
        rc = ipParseStream(fc, f->stream, 0);
    // Files, arena and kind are put back before the result is checked, so a parse error does not
    // leave the shared context altered.
    ipStreamCloseFiles(f->stream);
    ipParseContextSetArena(fc, arena);
    ipParseContextSetKind(fc, kind);
    IPObj* top = rc == 0 ? ipParseContextPeek(fc, 0) : nullptr;
    if (!top || top->type != IPOBJ_PROC || !top->v.array) {
        ipParseContextResetStacks(fc);
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "type4 function: the program is no procedure");
    }
    f->program = top->v.array;
    ipParseContextResetStacks(fc);
    return 0;
}

int evalCalculator(IPFunction* f, const float* x, float* out, int outputs)
{
    if (!f->range || !f->doc)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "type4 function without /Range");
    int n = f->inputs, m = f->outputs;
    IPFunctionCache* cache = f->cache;
    int slot = -1;
    // One input between 0 and 1 is remembered per step of 1/256: 0.5 goes to slot 128, and so does
    // 0.501, which then takes the stored result. Since 1 maps to 256, the table has to have 257
    // slots.
    if (n == 1 && m <= IP_FUNCTION_CACHE_OUTPUTS && x[0] >= 0 && x[0] <= 1) {
        slot = static_cast<int>(std::lround(x[0] * 256.0f));
        if (cache->slots[slot][0] != -1.0f) {
            for (int k = 0; k < m && k < outputs; k++)
                out[k] = cache->slots[slot][k];
            return 0;
        }
    } else if (cache->hasMulti && cache->multiInputs == n) {
        bool same = true;
        for (int i = 0; i < n && same; i++)
            same = std::fabs(cache->multiIn[i] - x[i]) <= 0.005f;
        if (same) {
            for (int k = 0; k < m && k < outputs; k++)
                out[k] = cache->multiOut[k];
            return 0;
        }
    }
    IPParseContext* fc = ipDocGetFunctionContext(f->doc);
    if (!fc)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (!f->program) {
        if (int rc = compileProgram(f, fc))
            return rc;
    }
    // The context serves the type 4 functions of the whole document, so operands left by something
    // else are cleared before this program's inputs go on.
    ipParseContextResetStacks(fc);
    ipParseContextSetKind(fc, IP_PARSE_FUNCTION);
    // Pushed in order, so the last input is on top when the program starts.
    for (int i = 0; i < n; i++) {
        IPObj v;
        if (int rc = ipParseContextPush(fc, ipObjSetReal(x[i], &v)))
            return rc;
    }
    IPObj stop;
    stop.type = IPOBJ_STOP;
    stop.v.ptr = nullptr;
    IPObj proc;
    proc.type = IPOBJ_PROC;
    proc.v.ptr = nullptr;
    proc.v.array = f->program;
    f->program->runIndex = 0;
    // The stop object goes below the procedure on the execution stack. The program therefore runs
    // first, and the interpreter then meets the stop and returns here.
    int rc = ipParseContextExecPush(fc, &stop);
    if (rc == 0)
        rc = ipParseContextExecPush(fc, &proc);
    if (rc == 0)
        rc = ipInterpret(fc, 0);
    float results[IP_FUNCTION_MAX_OUTPUTS];
    // The last output is on top, so the results are filled from the back: with three outputs the
    // pops give results 2, 1 and 0. Too few operands end the loop with an error.
    for (int k = m - 1; rc == 0 && k >= 0; k--) {
        IPObj* v = ipParseContextPop(fc);
        if (!v)
            rc = olkGetError();
        else
            rc = ipObjToReal(&results[k], v);
    }
    // Done before the error return, so a failed program leaves no operands for the next function.
    ipParseContextResetStacks(fc);
    if (rc)
        return rc;
    // Clipped before being stored, so an answer from the cache is the same as the one first
    // computed. Failed runs do not get this far and are not remembered.
    for (int k = 0; k < m; k++)
        results[k] = clip(results[k], f->range[2 * k], f->range[2 * k + 1]);
    if (slot >= 0) {
        for (int k = 0; k < m; k++)
            cache->slots[slot][k] = results[k];
    } else {
        cache->hasMulti = 1;
        cache->multiInputs = n;
        std::memcpy(cache->multiIn, x, sizeof(float) * static_cast<size_t>(n));
        std::memcpy(cache->multiOut, results, sizeof(float) * static_cast<size_t>(m));
    }
    for (int k = 0; k < m && k < outputs; k++)
        out[k] = results[k];
    return 0;
}

int evalFunction(IPParseContext* ctx, IPFunction* f, const float* in, float* out, int inputs, int outputs)
{
    // This type passes its inputs through unchanged and fills further outputs with 0, without
    // looking at a domain or range.
    if (f->type == 16) {
        for (int i = 0; i < outputs; i++)
            out[i] = i < inputs ? in[i] : 0;
        return 0;
    }
    if (f->type != 0 && f->type != 2 && f->type != 3 && f->type != 4)
        return 0;
    // The function's own inputs, clipped to its domain (missing ones at the low end).
    float x[IP_FUNCTION_MAX_INPUTS];
    // The inputs are copied before an output is written, so in and out may be the same array.
    for (int i = 0; i < f->inputs; i++)
        x[i] = clip(i < inputs ? in[i] : f->domain[2 * i], f->domain[2 * i], f->domain[2 * i + 1]);
    float result[IP_FUNCTION_MAX_OUTPUTS];
    // How many entries of result hold values; the cases below set it, and just that many are
    // copied to the caller. Outputs beyond it keep what the caller had in them.
    int produced = IP_FUNCTION_MAX_OUTPUTS;
    switch (f->type) {
    case 0:
        evalSampled(f, x, result, f->outputs);
        produced = f->outputs;
        break;
    case 2:
        evalExponential(f, x[0], result, IP_FUNCTION_MAX_OUTPUTS);
        produced = f->coefficients;
        break;
    case 3: {
        // A sub-function gives as many outputs as it has; a Range of this
        // function counts when it is there.
        for (float& r : result)
            r = 0;
        if (int rc = evalStitching(ctx, f, x[0], result, IP_FUNCTION_MAX_OUTPUTS))
            return rc;
        const IPFunction& sub = f->functions[0];
        // Without a /Range the first sub-function tells how many outputs there are. A type 2
        // function may have no range of its own, so its coefficients are counted.
        produced = f->range ? f->outputs : sub.type == 2 ? sub.coefficients : sub.outputs;
        // A nested stitching function without /Range has no count to give. The caller's count is
        // used then, and entries that no sub-function wrote are the zeros set above.
        if (produced <= 0)
            produced = outputs < IP_FUNCTION_MAX_OUTPUTS ? outputs : IP_FUNCTION_MAX_OUTPUTS;
        break;
    }
    case 4:
        if (int rc = evalCalculator(f, x, result, IP_FUNCTION_MAX_OUTPUTS))
            return rc;
        produced = f->outputs;
        break;
    default: break;
    }
    (void)ctx;
    for (int k = 0; k < produced && k < outputs; k++) {
        float v = result[k];
        // Where no range applies, infinity and NaN become 0, so the caller does not receive them.
        if (f->range && k < f->outputs)
            v = clip(v, f->range[2 * k], f->range[2 * k + 1]);
        else if (!std::isfinite(v))
            v = 0;
        out[k] = v;
    }
    return 0;
}

} // namespace

int ipFunctionRead(IPParseContext* ctx, IPStream* stream, IPDict* dict, OLKChain* arena, IPFunction* out)
{
    if (!out)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No function record");
    if (!dict)
        dict = stream ? ipStreamGetDict(stream) : nullptr;
    if (!dict) {
        // The record is zeroed on these early failures too, so the caller does not find leftover
        // bytes in it.
        std::memset(static_cast<void*>(out), 0, sizeof *out);
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Function without a dictionary");
    }
    // Without an arena the one of the context's document is taken, and failing that the one of the
    // document that owns the dictionary.
    if (!arena)
        arena = ctx && ctx->doc ? ctx->doc->arena : dict->owner ? dict->owner->arena : nullptr;
    if (!arena) {
        std::memset(static_cast<void*>(out), 0, sizeof *out);
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Function without a document");
    }
    return readFunction(ctx, stream, dict, arena, out, 0);
}

int ipFunctionCreate(IPParseContext* ctx, IPStream* stream, IPDict* dict, OLKChain* arena, IPFunction** out)
{
    if (!out)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No function record");
    *out = nullptr;
    if (!dict && stream)
        dict = ipStreamGetDict(stream);
    // A function read into its document's arena is read once: colour spaces
    // that name it again (every cs of a page) take the same record, kept under
    // a private entry of its dictionary.
    IPDoc* doc = dict ? dict->owner : nullptr;
    // A record in some other arena might not live as long as the dictionary, so just those in the
    // owner's own arena are kept in it.
    bool cached = doc && arena == doc->arena;
    IPName* key = cached ? ipNameIntern("FunctionRecord") : nullptr;
    if (IPDictEntry* e = key ? ipDictFindEntry(dict, key) : nullptr) {
        // The operator type serves as a carrier for a raw pointer. Callers that get this record
        // share it with others, along with its compiled program and cached results.
        if (e->value.type == IPOBJ_OPERATOR && e->value.v.ptr) {
            *out = static_cast<IPFunction*>(e->value.v.ptr);
            return 0;
        }
    }
    auto* f = olkChainNew<IPFunction>(arena);
    if (!f)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Function record");
    // A record that could not be read is neither stored nor returned, so a later call reads the
    // dictionary afresh.
    if (int rc = ipFunctionRead(ctx, stream, dict, arena, f))
        return rc;
    if (key) {
        IPObj entry;
        entry.type = IPOBJ_OPERATOR;
        entry.v.ptr = f;
        // If the entry cannot be stored, the function is still good and is returned. Just the
        // reuse is lost, so the error is cleared.
        if (ipDictPut(dict, key, &entry))
            olkClearError();
    }
    *out = f;
    return 0;
}

int ipFunctionEval(IPParseContext* ctx, IPFunction* function, const float* inputs, float* outputs, int inputCount,
    int outputCount)
{
    if (!function || !outputs || outputCount <= 0)
        return 0;
    // With no input array the count has to be 0, so that evalFunction takes the low end of the
    // domain instead of reading through null.
    if (!inputs)
        inputCount = 0;
    return evalFunction(ctx, function, inputs, outputs, inputCount, outputCount);
}

IPParseContext* ipDocGetFunctionContext(IPDoc* doc)
{
    if (!doc) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No document for the function");
        return nullptr;
    }
    // Made on first use and kept in the document, with the operator budget set just once. If
    // creation fails the field stays null, and the next call tries again.
    if (!doc->functionContext) {
        doc->functionContext = ipParseContextCreate(doc, nullptr, doc->arena);
        if (!doc->functionContext)
            return nullptr;
        ipParseContextSetKind(doc->functionContext, IP_PARSE_FUNCTION);
        ipParseContextSetBudget(doc->functionContext, IP_FUNCTION_OP_BUDGET, 0);
    }
    return doc->functionContext;
}

void ipDocFreeFunctionContext(IPDoc* doc)
{
    if (!doc)
        return;
    ipParseContextFree(doc->functionContext);
    // Cleared so that ipDocGetFunctionContext makes a new context instead of handing out the freed
    // one.
    doc->functionContext = nullptr;
}

// ---------------------------------------------------------------------------
// Calculator operators

namespace {

// Pops one operand into v; 0 or the pop's 21.
int pop1(IPParseContext* ctx, IPObj* v)
{
    IPObj* top = ipParseContextPop(ctx);
    // Set even when the stack is empty, so the caller's object has a defined type on the error
    // path.
    ipObjSetNull(v);
    if (!top)
        return olkGetError();
    *v = *top;
    return 0;
}

// The second operand is on top and comes off first: after 7 2, a is 7 and b is 2. If b was popped
// and a is missing, b is not put back.
int pop2(IPParseContext* ctx, IPObj* a, IPObj* b)
{
    if (int rc = pop1(ctx, b))
        return rc;
    return pop1(ctx, a);
}

bool isNumber(const IPObj& v)
{
    return v.type == IPOBJ_INT || v.type == IPOBJ_REAL;
}

int pushInt(IPParseContext* ctx, int32_t value)
{
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetInt(value, &v));
}

int pushReal(IPParseContext* ctx, double value)
{
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetReal(static_cast<float>(value), &v));
}

int pushBool(IPParseContext* ctx, bool value)
{
    IPObj v;
    return ipParseContextPush(ctx, ipObjSetBool(value ? 1 : 0, &v));
}

// Expects an object that passed isNumber; for other types it would read the wrong member of the
// value.
double realOf(const IPObj& v)
{
    return v.type == IPOBJ_INT ? static_cast<double>(v.v.i) : static_cast<double>(v.v.r);
}

// 32-bit integer arithmetic that wraps as two's complement does.
int32_t wrap(uint32_t v)
{
    int32_t r;
    std::memcpy(&r, &v, sizeof r);
    return r;
}

enum class Arith { Add, Sub, Mul };

// Two integers give an integer that wraps, so 2147483647 plus 1 is -2147483648. As soon as one
// operand is real, the result is real.
int arithmetic(IPParseContext* ctx, Arith op)
{
    IPObj a, b;
    if (int rc = pop2(ctx, &a, &b))
        return rc;
    if (!isNumber(a) || !isNumber(b))
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Cannot convert to real");
    if (a.type == IPOBJ_INT && b.type == IPOBJ_INT) {
        // Computed unsigned because overflow of signed integers is undefined in C++.
        uint32_t x = static_cast<uint32_t>(a.v.i), y = static_cast<uint32_t>(b.v.i);
        uint32_t r = op == Arith::Add ? x + y : op == Arith::Sub ? x - y : x * y;
        return pushInt(ctx, wrap(r));
    }
    double x = realOf(a), y = realOf(b);
    return pushReal(ctx, op == Arith::Add ? x + y : op == Arith::Sub ? x - y : x * y);
}

// A number operand, converted to real; 35 with the message otherwise.
int popReal(IPParseContext* ctx, double* out, const char* message)
{
    IPObj v;
    if (int rc = pop1(ctx, &v))
        return rc;
    if (!isNumber(v))
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "%s", message);
    *out = realOf(v);
    return 0;
}

// The integral operators: an integer stays (not popped), a real is rounded by fn.
int integral(IPParseContext* ctx, double (*fn)(double), const char* message)
{
    // The operand is changed where it lies, so nothing is popped or pushed and an error leaves the
    // stack as it was.
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    if (top->type == IPOBJ_INT)
        return 0;
    if (top->type != IPOBJ_REAL)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "%s", message);
    top->v.r = static_cast<float>(fn(static_cast<double>(top->v.r)));
    return 0;
}

double roundHalfAway(double v)
{
    return std::round(v);
}

double degrees(double radians)
{
    return radians * 180.0 / 3.14159265358979323846;
}

double radians(double degrees)
{
    return degrees * 3.14159265358979323846 / 180.0;
}

// A string operand of fewer than 100 characters parsed as a number.
bool parseNumber(const IPObj& v, double* out)
{
    int length = 0;
    const char* text = v.v.string ? ipStringGetData(v.v.string) : nullptr;
    length = v.v.string ? ipStringGetLength(v.v.string) : 0;
    // The limit leaves room in the buffer for the closing zero: 99 characters plus one.
    if (!text || length >= 100)
        return false;
    char buffer[100];
    std::memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = 0;
    char* end = nullptr;
    *out = std::strtod(buffer, &end);
    // A number at the start is enough: "12abc" gives 12, while text without a leading number is
    // refused.
    return end != buffer;
}

// Out-of-range values are caught before the cast, which would be undefined for them: 3e9 gives
// 2147483647, and NaN gives 0.
int32_t saturate(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT_MAX;
    if (v <= -2147483648.0)
        return INT_MIN;
    return static_cast<int32_t>(v);
}

enum class Logic { And, Or, Xor };

int logical(IPParseContext* ctx, Logic op, const char* message)
{
    IPObj a, b;
    if (int rc = pop2(ctx, &a, &b))
        return rc;
    // Two integers are combined bit by bit, so 6 and 3 under And give 2; two booleans give a
    // boolean. A mix of both types is an error.
    if (a.type == IPOBJ_INT && b.type == IPOBJ_INT) {
        int32_t x = a.v.i, y = b.v.i;
        return pushInt(ctx, op == Logic::And ? (x & y) : op == Logic::Or ? (x | y) : (x ^ y));
    }
    if (a.type == IPOBJ_BOOL && b.type == IPOBJ_BOOL) {
        bool x = a.v.i != 0, y = b.v.i != 0;
        return pushBool(ctx, op == Logic::And ? (x && y) : op == Logic::Or ? (x || y) : (x != y));
    }
    return OLK_SET_ERROR_RAW(OLK_E_SYNTAX, "%s", message);
}

} // namespace

int ipOpAdd(IPParseContext* ctx)
{
    return arithmetic(ctx, Arith::Add);
}

int ipOpSub(IPParseContext* ctx)
{
    return arithmetic(ctx, Arith::Sub);
}

int ipOpMul(IPParseContext* ctx)
{
    return arithmetic(ctx, Arith::Mul);
}

// The result is real even for two integers: 7 divided by 2 is 3.5. A divisor within the float
// tolerance of zero is refused, not just an exact zero.
int ipOpDiv(IPParseContext* ctx)
{
    IPObj a, b;
    if (int rc = pop2(ctx, &a, &b))
        return rc;
    if (!isNumber(a) || !isNumber(b))
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Cannot convert to real");
    double y = realOf(b);
    if (std::fabs(y) < OLK_FLOAT_TOLERANCE)
        return OLK_SET_ERROR_RAW(OLK_E_RANGE, "ipfDiv");
    return pushReal(ctx, realOf(a) / y);
}

int ipOpIdiv(IPParseContext* ctx)
{
    IPObj a, b;
    if (int rc = pop2(ctx, &a, &b))
        return rc;
    if (a.type != IPOBJ_INT || b.type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Integer required for 'idiv'");
    if (b.v.i == 0)
        return OLK_SET_ERROR_RAW(OLK_E_RANGE, "ipfIdiv");
    if (b.v.i == -1) // INT_MIN / -1 wraps
        return pushInt(ctx, wrap(0u - static_cast<uint32_t>(a.v.i)));
    // Division in C++ drops the fraction towards zero, so -7 by 2 gives -3.
    return pushInt(ctx, a.v.i / b.v.i);
}

int ipOpMod(IPParseContext* ctx)
{
    IPObj a, b;
    if (int rc = pop2(ctx, &a, &b))
        return rc;
    if (a.type != IPOBJ_INT || b.type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Integer required for 'mod'");
    if (b.v.i == 0)
        return OLK_SET_ERROR_RAW(OLK_E_RANGE, "ipfMod");
    // The remainder by -1 is 0 for any integer. It is answered here because INT_MIN % -1 is
    // undefined in C++.
    if (b.v.i == -1)
        return pushInt(ctx, 0);
    // The remainder takes the sign of the dividend: -7 by 2 leaves -1.
    return pushInt(ctx, a.v.i % b.v.i);
}

int ipOpNeg(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    // Negated as unsigned because -INT_MIN does not fit; it wraps, so -2147483648 stays as it is.
    if (top->type == IPOBJ_INT)
        top->v.i = wrap(0u - static_cast<uint32_t>(top->v.i));
    else if (top->type == IPOBJ_REAL)
        top->v.r = -top->v.r;
    else
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Numbers expected for 'neg'");
    return 0;
}

int ipOpAbs(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    if (top->type == IPOBJ_INT) {
        if (top->v.i < 0)
            top->v.i = wrap(0u - static_cast<uint32_t>(top->v.i));
    } else if (top->type == IPOBJ_REAL) {
        top->v.r = std::fabs(top->v.r);
    } else {
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Number required for 'abs'");
    }
    return 0;
}

int ipOpCeiling(IPParseContext* ctx)
{
    return integral(ctx, [](double v) { return std::ceil(v); }, "Number expected for 'ceiling'");
}

int ipOpFloor(IPParseContext* ctx)
{
    return integral(ctx, [](double v) { return std::floor(v); }, "Number expected for 'floor'");
}

int ipOpRound(IPParseContext* ctx)
{
    return integral(ctx, roundHalfAway, "Number expected for 'round'");
}

int ipOpTruncate(IPParseContext* ctx)
{
    return integral(ctx, [](double v) { return std::trunc(v); }, "Number expected for 'truncate'");
}

int ipOpSqrt(IPParseContext* ctx)
{
    double v = 0;
    if (int rc = popReal(ctx, &v, "Number expected for 'sqrt'"))
        return rc;
    return pushReal(ctx, std::sqrt(v));
}

// The operand is in degrees and is converted for the C library: 30 gives 0.5.
int ipOpSin(IPParseContext* ctx)
{
    double v = 0;
    if (int rc = popReal(ctx, &v, "Number expected for 'sin'"))
        return rc;
    return pushReal(ctx, std::sin(radians(v)));
}

int ipOpCos(IPParseContext* ctx)
{
    double v = 0;
    if (int rc = popReal(ctx, &v, "Number expected for 'cos'"))
        return rc;
    return pushReal(ctx, std::cos(radians(v)));
}

// Takes the numerator first and the denominator on top, and gives degrees from 0 up to but not
// including 360. Having both signs lets atan2 find the right quadrant.
int ipOpAtan(IPParseContext* ctx)
{
    double den = 0, num = 0;
    if (int rc = popReal(ctx, &den, "Number expected for 'atan'"))
        return rc;
    if (int rc = popReal(ctx, &num, "Number expected for 'atan'"))
        return rc;
    double angle = degrees(std::atan2(num, den));
    // atan2 gives -180 to 180, so negative angles move up a full turn: -1 over 0 is -90 and
    // becomes 270.
    if (angle < 0)
        angle += 360;
    // A tiny negative angle plus 360 can round to exactly 360, which is brought back to 0.
    if (angle >= 360)
        angle -= 360;
    return pushReal(ctx, angle);
}

// The exponent is on top of the base, so 2 3 gives 2 to the power of 3, which is 8.
int ipOpExp(IPParseContext* ctx)
{
    double exponent = 0, base = 0;
    if (int rc = popReal(ctx, &exponent, "Number expected for 'exp'"))
        return rc;
    if (int rc = popReal(ctx, &base, "Number expected for 'exp'"))
        return rc;
    return pushReal(ctx, std::pow(base, exponent));
}

int ipOpLn(IPParseContext* ctx)
{
    double v = 0;
    if (int rc = popReal(ctx, &v, "Number expected for 'ln'"))
        return rc;
    return pushReal(ctx, std::log(v));
}

int ipOpLog(IPParseContext* ctx)
{
    double v = 0;
    if (int rc = popReal(ctx, &v, "Number expected for 'log'"))
        return rc;
    return pushReal(ctx, std::log10(v));
}

// Drops the fraction and limits the result to 32 bits, in place on the stack. A string such as
// "3.7" is parsed first and gives 3; integers are left alone.
int ipOpCvi(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    if (top->type == IPOBJ_INT)
        return 0;
    double v = 0;
    if (top->type == IPOBJ_REAL)
        v = top->v.r;
    else if (top->type != IPOBJ_STRING || !parseNumber(*top, &v))
        return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "cvi");
    ipObjSetInt(saturate(std::trunc(v)), top);
    return 0;
}

int ipOpCvr(IPParseContext* ctx)
{
    IPObj* top = ipParseContextPeek(ctx, 0);
    if (!top)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Operand stack");
    if (top->type == IPOBJ_REAL)
        return 0;
    double v = 0;
    if (top->type == IPOBJ_INT)
        v = top->v.i;
    else if (top->type != IPOBJ_STRING || !parseNumber(*top, &v))
        return OLK_SET_ERROR_RAW(OLK_E_TYPE_CHECK, "cvr");
    // Stored as a float, so integers beyond 24 bits can lose their last digits: 16777217 becomes
    // 16777216.
    ipObjSetReal(static_cast<float>(v), top);
    return 0;
}

int ipOpAnd(IPParseContext* ctx)
{
    return logical(ctx, Logic::And, "'and'");
}

int ipOpOr(IPParseContext* ctx)
{
    return logical(ctx, Logic::Or, "'or'");
}

int ipOpXor(IPParseContext* ctx)
{
    return logical(ctx, Logic::Xor, "'xor'");
}

int ipOpBitshift(IPParseContext* ctx)
{
    IPObj value, shift;
    if (int rc = pop2(ctx, &value, &shift))
        return rc;
    if (value.type != IPOBJ_INT || shift.type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "integer required for 'bitshift'");
    uint32_t v = static_cast<uint32_t>(value.v.i);
    int s = shift.v.i;
    // Positive counts shift left and negative ones right. The count is taken modulo 32, because
    // shifting a 32-bit value by 32 or more is undefined in C++; 33 therefore shifts by 1.
    if (s > 0)
        return pushInt(ctx, wrap(v << (s % 32)));
    if (s < 0) {
        // Negated as unsigned so that the lowest integer also has a magnitude.
        int by = static_cast<int>((0u - static_cast<uint32_t>(s)) % 32u);
        // Arithmetic: the sign bit fills in.
        int32_t x = value.v.i;
        // For negative values the inverted bits are shifted and inverted back, which brings in
        // ones from the left. For -8 by one place, ~v is 7, shifted 3, and inverted again -4.
        return pushInt(ctx, x < 0 ? wrap(~(~v >> by)) : wrap(v >> by));
    }
    return pushInt(ctx, value.v.i);
}

int ipOpRoll(IPParseContext* ctx)
{
    // The size of the group lies below the amount to roll, so the amount j is on top. A positive j
    // moves items towards the top of the stack.
    IPObj n, j;
    if (int rc = pop2(ctx, &n, &j))
        return rc;
    if (j.type != IPOBJ_INT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Integer expected for 'roll' arg 0");
    if (n.type != IPOBJ_INT || n.v.i < 0)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Positive integer expected for 'roll' arg 1");
    int count = n.v.i;
    if (count == 0)
        return 0;
    // Counted after both arguments were popped, so just the items that can be rolled are compared
    // with the group size.
    if (ipParseContextCount(ctx) < count)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "number of ops less than number to 'roll'");
    // Brings the amount into 0 to count - 1, also when it is negative: -1 in a group of 3 becomes
    // 2. The sum is done in 64 bits so it cannot overflow for large groups.
    int shift = static_cast<int>(((static_cast<int64_t>(j.v.i) % count) + count) % count);
    if (shift == 0)
        return 0;
    // operandTop is the index of the top item, so this is the lowest item of the group: top 4 and
    // count 3 give index 2.
    IPObj* base = ctx->operands + (ctx->operandTop - count + 1);
    // Toward the top: the last `shift` items come first.
    auto reverse = [](IPObj* from, IPObj* to) {
        while (from < to) {
            IPObj t = *from;
            *from++ = *--to;
            *to = t;
        }
    };
    // Three reversals rotate the group in place without a second buffer. For a b c and a shift of
    // 1, the whole becomes c b a, the first part stays c, and the rest turns into a b, giving c a
    // b.
    reverse(base, base + count);
    reverse(base, base + shift);
    reverse(base + shift, base + count);
    return 0;
}
