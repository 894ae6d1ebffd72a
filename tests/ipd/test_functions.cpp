// PDF functions: sampled, exponential, stitching and calculator functions
// read from a file that a Python generator writes with pikepdf, evaluated
// against the values the generator computes on its own; the calculator's
// operators and the faults a reader must refuse.
#include "test_open_support.h"

#include "ipfunction.h"
#include "ipmemfeed.h"

#include <climits>
#include <sstream>

namespace {

using namespace opentest;

// Writes functions into a PDF (argv[1]), listed in the catalogue's
// /TestFunctions, and prints one case per line: "<index in that list>
// <inputs,...> <outputs,...>". The expected outputs follow the PDF
// rules: inputs clipped to Domain, samples decoded over 0 .. 2^b - 1,
// multilinear interpolation with the first input running fastest, outputs
// clipped to Range.
const char kFunctionsGenerator[] = R"PY(
import sys, math, pikepdf
pdf = pikepdf.new()
cases = []

def clip(v, lo, hi):
    return min(max(v, lo), hi)

def pack(values, bits):
    acc, n, out = 0, 0, bytearray()
    for v in values:
        acc = (acc << bits) | v
        n += bits
        while n >= 8:
            n -= 8
            out.append((acc >> n) & 0xff)
    if n:
        out.append((acc << (8 - n)) & 0xff)
    return bytes(out)

def sampled(size, m, bits, samples, domain, rng, encode=None, decode=None):
    d = pikepdf.Dictionary(FunctionType=0, Domain=domain, Range=rng, Size=size, BitsPerSample=bits)
    if encode: d.Encode = encode
    if decode: d.Decode = decode
    s = pikepdf.Stream(pdf, pack(samples, bits))
    for k, v in d.items(): s[k] = v
    n = len(size)
    enc = encode or sum([[0, sz - 1] for sz in size], [])
    dec = decode or rng
    def f(x):
        e, lo, fr = [], [], []
        for i in range(n):
            xi = clip(x[i], domain[2*i], domain[2*i+1])
            v = enc[2*i] + (xi - domain[2*i]) / (domain[2*i+1] - domain[2*i]) * (enc[2*i+1] - enc[2*i])
            v = clip(v, 0, size[i] - 1)
            l = min(int(math.floor(v)), size[i] - 1)
            lo.append(l); fr.append(v - l)
        out = []
        for k in range(m):
            total = 0.0
            for corner in range(1 << n):
                w, pos, stride = 1.0, 0, 1
                for i in range(n):
                    if corner >> i & 1:
                        if fr[i] == 0 or lo[i] + 1 >= size[i]:
                            w = 0; break
                        w *= fr[i]; idx = lo[i] + 1
                    else:
                        w *= 1 - fr[i]; idx = lo[i]
                    pos += idx * stride
                    stride *= size[i]
                if w:
                    total += w * samples[pos * m + k]
            v = dec[2*k] + total * (dec[2*k+1] - dec[2*k]) / (2**bits - 1)
            out.append(clip(v, rng[2*k], rng[2*k+1]))
        return out
    return s, f

def exponential(c0, c1, n, domain=(0, 1), rng=None):
    d = pikepdf.Dictionary(FunctionType=2, Domain=list(domain), C0=c0, C1=c1, N=n)
    if rng: d.Range = rng
    def f(x):
        t = clip(x[0], domain[0], domain[1]) ** n
        out = [a + t * (b - a) for a, b in zip(c0, c1)]
        return [clip(v, rng[2*i], rng[2*i+1]) for i, v in enumerate(out)] if rng else out
    return d, f

def stitching(parts, bounds, encode, domain=(0, 1)):
    d = pikepdf.Dictionary(FunctionType=3, Domain=list(domain), Functions=[p[0] for p in parts],
                           Bounds=bounds, Encode=encode)
    def f(x):
        v = clip(x[0], domain[0], domain[1])
        i = 0
        while i < len(parts) - 1 and not bounds[i] > v:
            i += 1
        lo = domain[0] if i == 0 else bounds[i-1]
        hi = domain[1] if i == len(parts) - 1 else bounds[i]
        t = (v - lo) / (hi - lo) if hi != lo else v - lo
        return parts[i][1]([encode[2*i] + t * (encode[2*i+1] - encode[2*i])])
    return d, f

def calculator(program, domain, rng, fn):
    s = pikepdf.Stream(pdf, program.encode())
    s.FunctionType = 4; s.Domain = domain; s.Range = rng
    def f(x):
        xs = [clip(x[i], domain[2*i], domain[2*i+1]) for i in range(len(domain) // 2)]
        return [clip(v, rng[2*i], rng[2*i+1]) for i, v in enumerate(fn(*xs))]
    return s, f

functions = pikepdf.Array()
pdf.Root.TestFunctions = functions

def add(obj, f, inputs):
    functions.append(pdf.make_indirect(obj))
    for x in inputs:
        cases.append((len(functions) - 1, x, f(x)))

ramp = [[x / 16] for x in range(-2, 19)]
add(*exponential([0, 0], [1, 1], 2), ramp)
add(*exponential([0.2, 1, 0], [0.8, 0, 1], 0.5, rng=[0, 0.5, 0, 1, 0.25, 0.75]), ramp)
add(*sampled([2], 1, 8, [0, 255], [0, 1], [0, 1]), ramp)
add(*sampled([5], 2, 8, [0, 255, 10, 200, 128, 7, 255, 0, 90, 90], [0, 1], [0, 1, -1, 1],
             decode=[1, 0, -1, 1]), ramp)
add(*sampled([4], 1, 8, [0, 50, 100, 250], [0, 1], [0, 1], encode=[3, 0]), ramp)
for bits in (1, 2, 4, 12, 16, 24, 32):
    top = 2**bits - 1
    values = [top, 0, top // 3, top, 0, top // 2, top, top // 7, 1, 0]
    add(*sampled([5], 2, bits, values, [0, 1], [0, 1, 0, 1]), ramp)
grid = [[a / 4, b / 4] for a in range(-1, 6) for b in range(-1, 6)] + [[0.3, 0.7], [0.9, 0.15]]
add(*sampled([2, 3], 1, 8, [0, 30, 60, 90, 120, 255], [0, 1, 0, 1], [0, 1]), grid)
add(*sampled([3, 2, 2], 2, 8, list(range(0, 240, 10)), [0, 1, 0, 1, 0, 1], [0, 1, 0, 1]),
    [[0.2, 0.5, 0.9], [1, 0, 0.25], [0.7, 0.7, 0.7]])
inner = stitching([exponential([0], [1], 1), exponential([1], [0], 1)], [0.5], [0, 1, 0, 1])
add(*stitching([exponential([0], [1], 1), sampled([2], 1, 8, [255, 0], [0, 1], [0, 1]), inner],
               [0.3, 0.6], [0, 1, 1, 0, 0, 1]), ramp)
add(*calculator("{ 2 mul }", [0, 1], [0, 1], lambda x: [2 * x]),
    [[0], [0.1], [0.25], [0.3], [0.6], [1], [2]])
add(*calculator("{ dup 0.5 gt { 1 exch sub } { 3 mul } ifelse dup mul }", [0, 1], [0, 2],
                lambda x: [((1 - x) if x > 0.5 else 3 * x) ** 2]), [[0], [0.2], [0.5], [0.75], [1]])
add(*calculator("{ 2 copy add 3 1 roll mul exch }", [0, 1, 0, 1], [0, 2, 0, 1],
                lambda x, y: [x * y, x + y]), [[0.5, 0.5], [1, 0.25], [0.2, 0.9]])
add(*calculator("{ dup 360 mul sin abs exch cos neg }", [-1, 1], [0, 1, -1, 1],
                lambda x: [abs(math.sin(math.radians(x * 360))), -math.cos(math.radians(x))]),
    [[0.125], [0.75], [-0.5]])
pdf.save(sys.argv[1])
for n, x, y in cases:
    print(n, ",".join(repr(float(v)) for v in x), ",".join(repr(float(v)) for v in y))
)PY";

// Turns one comma-separated field of a generator line into floats: "0.5,0.25" becomes {0.5f,
// 0.25f}. The generator prints doubles, and std::stof narrows them to the precision the evaluator
// works in. A part that is empty or not a number makes std::stof throw, so a malformed line ends
// the test instead of being taken as zero.
std::vector<float> numbers(const std::string& text)
{
    std::vector<float> out;
    for (const std::string& part : filtertest::splitText(text, ','))
        out.push_back(std::stof(part));
    return out;
}

// Builds functions from PDF source text, so that a test can state a faulty dictionary or program
// directly. The feeds behind the streams belong to the fixture, while documents go on the docs
// list inherited from OpenTest.
class FunctionTest : public OpenTest
{
protected:
    void TearDown() override
    {
        // Streams made by read and parseValue still point at these feeds, so no stream may be read
        // and no calculator run for the first time after this loop.
        for (IPFeed* f : feeds)
            ipFeedClose(f);
        OpenTest::TearDown();
    }

    // A function of a dictionary written in PDF syntax, with stream data when given.
    int read(IPDoc* d, const std::string& dict, const std::string& data, IPFunction* f)
    {
        // The parsed text must be a dictionary, since value.v.dict is used without looking at the
        // type. That dictionary serves twice: as the dictionary of the stream, when there is one,
        // and as the argument ipFunctionRead takes its keys from.
        IPObj value;
        EXPECT_EQ(parseValue(d, dict, &value), 0) << dict;
        IPStream* stream = nullptr;
        // A calculator gets a stream even when its program is empty, so that the empty program
        // reaches the evaluator as a stream of no bytes. For the other types empty data means a
        // plain dictionary and a null stream, as exponential and stitching functions have. The
        // search wants exactly "/FunctionType 4" with one space.
        if (!data.empty() || dict.find("/FunctionType 4") != std::string::npos) {
            stream = ipStreamCreate(d, d->arena);
            ipStreamSetDict(stream, value.v.dict);
            IPFeed* feed = ipMemFeedCreateBytes(data.data(), data.size());
            feeds.push_back(feed);
            ipStreamSetFeed(stream, feed);
        }
        // The result is the reader's own error code, which the refusal cases compare. What f
        // refers to may lie in the document's arena, so f must not outlive the document.
        return ipFunctionRead(ipDocGetParseContext(d), stream, value.v.dict, d->arena, f);
    }
    int parseValue(IPDoc* d, const std::string& text, IPObj* out)
    {
        // Parses the text as if it were the content of a stream and takes the operand left on top
        // of the stack. The result is the parser's code, or 21 when the text leaves no operand;
        // out is written on success alone.
        IPFeed* feed = ipMemFeedCreateBytes(text.data(), text.size());
        feeds.push_back(feed);
        IPStream* stream = ipStreamCreate(d, d->arena);
        ipStreamSetFeed(stream, feed);
        IPParseContext* c = ipDocGetParseContext(d);
        // The context is the document's shared one. Without the reset, an operand left by an
        // earlier call could be popped below and pass for the value of this text.
        ipParseContextResetStacks(c);
        int rc = ipParseStream(c, stream, 0);
        IPObj* top = ipParseContextPop(c);
        if (rc == 0 && top)
            *out = *top;
        // A parser error wins over an empty stack. 21 is also what the calculator cases expect
        // when operands run out.
        return rc ? rc : top ? 0 : 21;
    }
    IPDoc* empty()
    {
        // A document that could not be made is not listed, so docs holds no null; the null still
        // goes back to the caller, which must assert on it.
        IPDoc* d = ipDocCreateEmpty();
        if (d)
            docs.push_back(d);
        return d;
    }

    // Feeds have to live past the return of read, because a calculator's program is not parsed
    // until its first evaluation.
    std::vector<IPFeed*> feeds;
};

// Compares two independent evaluations of the same functions: the generator writes them into a PDF
// and prints its own results, and the reader under test loads that PDF and must reach the same
// numbers.
TEST_F(FunctionTest, EvaluatesAsTheGeneratorComputes)
{
    std::string path = dir.file("functions.pdf");
    std::string out;
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "pikepdf");
    // On success the output holds the cases; on failure the same string is shown as the message.
    // Empty output counts as a failure, since the loop below would then check nothing.
    ASSERT_TRUE(filtertest::python(kFunctionsGenerator, {path}, &out) == 0 && !out.empty()) << out;
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    int checked = 0;
    std::istringstream lines(out);
    // The fields are split at white space, which works because the generator joins the numbers of
    // a list with bare commas. The line "0 0.5 0.25,0.25" reads as function 0 at input 0.5 with
    // two outputs, the square of 0.5 in both.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int index = 0;
        std::string in, expected;
        fields >> index >> in >> expected;
        SCOPED_TRACE("function " + std::to_string(index) + " at " + in);
        IPObj* list = ipDictGet(d->catalog, "TestFunctions", IPOBJ_ARRAY);
        ASSERT_NE(list, nullptr);
        IPObj* obj = ipArrayGet(list->v.array, index);
        ASSERT_NE(obj, nullptr);
        // Sampled and calculator functions are stream objects, exponential and stitching ones
        // plain dictionaries. The reader wants the dictionary in either case and a null stream for
        // the second kind.
        IPStream* stream = obj->type == IPOBJ_STREAM ? obj->v.stream : nullptr;
        IPDict* dict = stream ? ipStreamGetDict(stream) : obj->v.dict;
        IPFunction f;
        // The function is read afresh for each line, so a result that an IPFunction keeps from one
        // input cannot answer for the next line.
        ASSERT_EQ(ipFunctionRead(ipDocGetParseContext(d), stream, dict, d->arena, &f), 0) << olkGetErrorMessage();
        std::vector<float> x = numbers(in), want = numbers(expected);
        float got[IP_FUNCTION_MAX_OUTPUTS];
        // The value -99 lies outside the outputs of the generator's functions, so a slot that
        // still holds it was not written. The array has room for the check one past the wanted
        // outputs, as the generator's functions have at most three.
        for (float& g : got)
            g = -99;
        ASSERT_EQ(ipFunctionEval(ipDocGetParseContext(d), &f, x.data(), got, static_cast<int>(x.size()),
                      static_cast<int>(want.size())),
            0)
            << olkGetErrorMessage();
        // The generator computes in doubles and the inputs and results here are floats, hence a
        // tolerance instead of equality.
        for (size_t k = 0; k < want.size(); k++)
            EXPECT_NEAR(got[k], want[k], 2e-4) << "output " << k;
        EXPECT_EQ(got[want.size()], -99) << "an output beyond the caller's count was written";
        checked++;
    }
    // Guards against a generator that stops early. Its lists give 345 cases: 13 functions over the
    // 21 ramp values make 273, the two-input grid adds 51, the three-input function 3 and the four
    // calculators 18.
    EXPECT_GT(checked, 300);
}

// Runs small programs for their numeric rules: integer results wrap at 32 bits, so 65536 times
// 65536 gives 0, and -2.5 rounds away from zero to -3. The failing rows expect 19 for a zero
// divisor, 35 for a real given to idiv or a string to add, 12 for an integer and a boolean under
// "and", and 21 for too few operands.
TEST_F(FunctionTest, CalculatorOperators)
{
    IPDoc* d = empty();
    ASSERT_NE(d, nullptr);
    // The input is already on the stack when a program starts, which is why most programs open
    // with pop. In "{ 7 2 mod exch pop }" the stack goes from 0 7 2 to 0 1, then 1 0, then 1. The
    // field outputs sets both the number of /Range pairs and the count asked of the evaluator; "{
    // }" with 2 outputs fails because just the input is there.
    struct Case {
        const char* program;
        float input;
        int outputs;
        std::vector<float> expected; // empty: fails with `error`
        int error;
    } cases[] = {
        {"{ 7 2 mod exch pop }", 0, 1, {1}, 0},
        {"{ -7 2 mod exch pop }", 0, 1, {-1}, 0},
        {"{ pop 30 sin }", 0, 1, {0.5f}, 0},
        {"{ pop 1 -1 atan }", 0, 1, {135}, 0},
        {"{ pop -1.2 floor }", 0, 1, {-2}, 0},
        {"{ pop 1.2 ceiling }", 0, 1, {2}, 0},
        {"{ pop -2.5 round }", 0, 1, {-3}, 0},
        {"{ pop -2.5 truncate }", 0, 1, {-2}, 0},
        {"{ pop 1 2 3 3 1 roll }", 0, 3, {3, 1, 2}, 0},
        {"{ pop 1 2 3 3 -1 roll }", 0, 3, {2, 3, 1}, 0},
        {"{ pop 2147483647 1 add }", 0, 1, {static_cast<float>(INT_MIN)}, 0},
        {"{ pop -2147483648 neg }", 0, 1, {static_cast<float>(INT_MIN)}, 0},
        {"{ pop -2147483648 abs }", 0, 1, {static_cast<float>(INT_MIN)}, 0},
        {"{ pop -2147483648 -1 idiv }", 0, 1, {static_cast<float>(INT_MIN)}, 0},
        {"{ pop 65536 65536 mul }", 0, 1, {0}, 0},
        {"{ pop 1 31 bitshift }", 0, 1, {static_cast<float>(INT_MIN)}, 0},
        {"{ pop -8 -1 bitshift }", 0, 1, {-4}, 0},
        {"{ pop 5 not }", 0, 1, {-6}, 0},
        {"{ pop 6 3 xor 12 and }", 0, 1, {4}, 0},
        {"{ pop 2.7 2 eq { 1 } { 0 } ifelse }", 0, 1, {0}, 0},
        {"{ pop 2 2.0 eq { 1 } { 0 } ifelse }", 0, 1, {1}, 0},
        {"{ pop 2.9 cvi -2.9 cvi add }", 0, 1, {0}, 0},
        {"{ pop 7 2 idiv -7 2 idiv }", 0, 2, {3, -3}, 0},
        {"{ dup 1 index add }", 0.25f, 2, {0.25f, 0.5f}, 0},
        {"{ 0 div }", 0.5f, 1, {}, 19},
        {"{ pop 3 0 idiv }", 0, 1, {}, 19},
        {"{ pop 3 0 mod }", 0, 1, {}, 19},
        {"{ pop 1.5 2 idiv }", 0, 1, {}, 35},
        {"{ pop 1 2 3 4 1 roll }", 0, 1, {}, 21},
        {"{ pop 1 (a) add }", 0, 1, {}, 35},
        {"{ pop 1 true and }", 0, 1, {}, 12},
        {"{ pop pop pop }", 0, 1, {}, 21},
        {"{ }", 0, 2, {}, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        // The range must be wider than 32-bit integers, or clipping would hide the wrapped
        // results: -2147483648 passes through unchanged. The bounds are written as reals because
        // 3000000000 does not fit a 32-bit integer.
        std::string range = "[";
        for (int i = 0; i < c.outputs; i++)
            range += "-3000000000.0 3000000000.0 ";
        range += "]";
        IPFunction f;
        // Reading must succeed for the failing programs too, as their errors arise when the
        // program runs.
        ASSERT_EQ(read(d, "<< /FunctionType 4 /Domain [-10 10] /Range " + range + " >>", c.program, &f), 0);
        float out[8] = {};
        olkClearError();
        int rc = ipFunctionEval(ipDocGetParseContext(d), &f, &c.input, out, 1, c.outputs);
        // For a failing row the code is the whole check, and the output array is not looked at.
        if (c.expected.empty()) {
            EXPECT_EQ(rc, c.error) << olkGetErrorMessage();
            continue;
        }
        ASSERT_EQ(rc, 0) << olkGetErrorMessage();
        // The tolerance is absolute up to 1 and relative above it: 0.0001 for a result of 0.5, but
        // 0.0135 for the 135 degrees of atan. A fixed one would be finer than a float can resolve
        // near 2147483648.
        for (size_t k = 0; k < c.expected.size(); k++)
            EXPECT_NEAR(out[k], c.expected[k], 1e-4 * std::fmax(1.0f, std::fabs(c.expected[k]))) << "output " << k;
    }
}

// The cache is seen from outside by asking for two inputs that share a slot and noticing that the
// second gets the first one's result.
TEST_F(FunctionTest, CalculatorResultsAreCachedBySlot)
{
    IPDoc* d = empty();
    ASSERT_NE(d, nullptr);
    IPFunction f;
    ASSERT_EQ(read(d, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", "{ 2 mul }", &f), 0);
    float in = 0.25f, out = 0;
    // No context is passed, so the evaluation has to find one by itself. The input 0.25 times 256
    // is 64, and this call fills that slot.
    ASSERT_EQ(ipFunctionEval(nullptr, &f, &in, &out, 1, 1), 0);
    EXPECT_FLOAT_EQ(out, 0.5f);
    in = 0.2505f; // the same 1/256 slot
    // 0.2505 times 256 is 64.128, again slot 64. Running the program would give 0.501, which the
    // comparison below would tell from the cached 0.5.
    ASSERT_EQ(ipFunctionEval(nullptr, &f, &in, &out, 1, 1), 0);
    EXPECT_FLOAT_EQ(out, 0.5f);
    // The program runs in the document's own context: the caller's operands stay.
    IPParseContext* c = ipDocGetParseContext(d);
    IPObj marker;
    // The marker stands for an operand that a caller has on the stack while it evaluates a
    // function. The stack is empty before this push, because parseValue popped the dictionary it
    // had parsed.
    ASSERT_EQ(ipParseContextPush(c, ipObjSetInt(42, &marker)), 0);
    in = 0.75f;
    // 0.75 falls in slot 192, which is still unfilled, so the program really runs while the marker
    // is on the stack; a cached answer would prove nothing here.
    ASSERT_EQ(ipFunctionEval(c, &f, &in, &out, 1, 1), 0);
    EXPECT_FLOAT_EQ(out, 1.0f); // clipped to /Range
    ASSERT_EQ(ipParseContextCount(c), 1);
    EXPECT_EQ(ipParseContextPeek(c, 0)->v.i, 42);
}

TEST_F(FunctionTest, ReadingRefusesFaultyFunctions)
{
    IPDoc* d = empty();
    ASSERT_NE(d, nullptr);
    // An empty data string means no stream. Each row breaks one rule: a table of four 8-bit
    // samples needs 4 bytes and gets 2, which is 14; three inputs of 65536 samples make 2 to the
    // power 48, which is 28; and /Encode with one number for one input, where a pair is needed, is
    // 19.
    struct Case {
        std::string dict;
        std::string data;
        int error;
    } cases[] = {
        // Exponential without N fails with 3 whatever error was pending.
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] >>", "", 3},
        {"<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1] /N 1 >>", "", 19},
        {"<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>", "", 19},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 3 >>", "\x01\x02", 14},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 >>", "\x01\x02", 14},
        {"<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 >>", "\x01\x02", 34},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8 >>", "\x01", 19},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [65536 2 2] /BitsPerSample 8 >>", "\x01", 14},
        {"<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1] /Size [65536 65536 65536] /BitsPerSample 8 >>",
            "\x01", 28},
        {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Encode [0] >>", "\x01\x02", 19},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>", "", 19},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [5] /Bounds [] /Encode [0 1] >>", "", 3},
        {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] /Encode [0 1] >>",
            "", 34},
        {"<< /Domain [0 1] >>", "", 34},
        {"<< /FunctionType 2 /N 1 >>", "", 34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        // An error is already pending when the function is read. A reader that passed on this
        // stale error instead of its own would fail the rows that expect another code.
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "an earlier error");
        IPFunction f;
        EXPECT_EQ(read(d, c.dict, c.data, &f), c.error) << olkGetErrorMessage();
    }
    // A calculator stream that yields no procedure fails with 3 when it is first run.
    for (const char* program : {"2 mul", "{ 2 mul", "", "{ 2 mul } { 3 mul"}) {
        SCOPED_TRACE(program);
        IPFunction f;
        // Reading succeeds for all four programs, because the braces are not looked at until the
        // evaluation below.
        ASSERT_EQ(read(d, "<< /FunctionType 4 /Domain [0 1] /Range [0 1] >>", program, &f), 0);
        float in = 0.5f, out = -1;
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "an earlier error");
        EXPECT_EQ(ipFunctionEval(nullptr, &f, &in, &out, 1, 1), 3);
        // A failed evaluation leaves the caller's output as it was.
        EXPECT_EQ(out, -1);
    }
    // Stitching functions nest at most 8 deep: the 9th level fails with 20.
    std::string nested = "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>";
    for (int level = 1; level <= IP_FUNCTION_MAX_NESTING + 1; level++) {
        // One part needs no bounds, and /Encode [0 1] hands the input on unchanged. Each pass
        // wraps the text of the pass before, so level 3 is three stitching functions around the
        // exponential one.
        nested = "<< /FunctionType 3 /Domain [0 1] /Functions [" + nested + "] /Bounds [] /Encode [0 1] >>";
        IPFunction f;
        int rc = read(d, nested, "", &f);
        EXPECT_EQ(rc, level <= IP_FUNCTION_MAX_NESTING ? 0 : 20) << "level " << level;
        // Depths within the limit must also evaluate, so 0.5 has to come back through as many as 8
        // wrappers.
        if (rc == 0) {
            float in = 0.5f, out = 0;
            EXPECT_EQ(ipFunctionEval(nullptr, &f, &in, &out, 1, 1), 0);
            EXPECT_FLOAT_EQ(out, 0.5f);
        }
    }
}

} // namespace
