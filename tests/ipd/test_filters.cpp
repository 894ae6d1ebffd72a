// Decoding feeds compared byte for byte with data encoded by Python (zlib,
// base64.a85encode, and small PNG, TIFF and LZW encoders below), plus the
// hand-made edge cases of each filter, the decode limit and filter chains.
#include "ipd_support.h"
#include "ipfilters.h"
#include "ipsettings.h"
#include "test_filter_support.h"

#include <map>

using namespace filtertest;

namespace {

// Writes test cases into the folder argv[1]: for each case NAME.in (encoded),
// NAME.out (expected) and a line of MANIFEST: name filter predictor colors bpc
// columns earlychange.
const char* kGenerator = R"PY(
import sys, os, zlib, random, base64
out = sys.argv[1]
random.seed(1234)
manifest = []
def case(name, filt, enc, dec, pred=1, colors=1, bpc=8, columns=1, early=1):
    open(os.path.join(out, name + '.in'), 'wb').write(enc)
    open(os.path.join(out, name + '.out'), 'wb').write(dec)
    manifest.append('%s %s %d %d %d %d %d' % (name, filt, pred, colors, bpc, columns, early))

def smooth(n):
    v = 128; b = bytearray()
    for _ in range(n):
        v = (v + random.randint(-9, 9)) & 255
        b.append(v)
    return bytes(b)

text = b''.join(b'line %d of some page content BT /F1 12 Tf (Hello) Tj ET\n' % i for i in range(3000))
noise = bytes(random.randrange(256) for _ in range(70000))
case('flate-text', 'Fl', zlib.compress(text), text)
case('flate-noise', 'Fl', zlib.compress(noise, 1), noise)
case('flate-runs', 'Fl', zlib.compress(b'a' * 1000000, 9), b'a' * 1000000)
case('flate-empty', 'Fl', zlib.compress(b''), b'')
case('flate-trailing', 'Fl', zlib.compress(text[:5000]) + b'\r\nendstream', text[:5000])

def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc: return a
    return b if pb <= pc else c

def png(raw, colors, bpc, columns, types):
    rowlen = (colors * bpc * columns + 7) // 8
    bpp = max(1, (colors * bpc + 7) // 8)
    prev = bytes(rowlen); enc = bytearray()
    for r in range(0, len(raw), rowlen):
        row = raw[r:r + rowlen]
        t = types[(r // rowlen) % len(types)]
        enc.append(t)
        for i in range(len(row)):
            left = row[i - bpp] if i >= bpp else 0
            up = prev[i]
            ul = prev[i - bpp] if i >= bpp else 0
            p = [0, left, up, (left + up) // 2, paeth(left, up, ul)][t]
            enc.append((row[i] - p) & 255)
        prev = row
    return bytes(enc)

for colors, bpc, columns in [(1, 8, 37), (3, 8, 20), (4, 8, 9), (1, 1, 70), (2, 4, 11), (3, 16, 13), (1, 2, 5)]:
    rowlen = (colors * bpc * columns + 7) // 8
    raw = smooth(rowlen * 40)
    for t in range(5):
        case('png%d-c%db%dw%d' % (t, colors, bpc, columns), 'Fl', zlib.compress(png(raw, colors, bpc, columns, [t])), raw, 10 + t, colors, bpc, columns)
    case('pngmix-c%db%dw%d' % (colors, bpc, columns), 'Fl', zlib.compress(png(raw, colors, bpc, columns, [4, 0, 2, 1, 3, 1, 4])), raw, 15, colors, bpc, columns)

# A last row cut short delivers the bytes it has.
raw = smooth(6 * 10 + 4)
case('png-short', 'Fl', zlib.compress(png(raw, 3, 8, 2, [2])), raw, 12, 3, 8, 2)

def tiff(samples, colors, bpc, columns):
    mask = (1 << bpc) - 1
    per = colors * columns
    enc = bytearray(); dec = bytearray()
    for r in range(0, len(samples), per):
        row = samples[r:r + per]
        diff = [row[k] if k < colors else (row[k] - row[k - colors]) & mask for k in range(per)]
        for target, values in ((enc, diff), (dec, row)):
            acc = 0; n = 0
            for v in values:
                acc = (acc << bpc) | v; n += bpc
                while n >= 8:
                    n -= 8; target.append((acc >> n) & 255)
            if n:
                target.append((acc << (8 - n)) & 255)
    return bytes(enc), bytes(dec)

for colors, bpc, columns in [(1, 1, 29), (2, 2, 7), (3, 4, 5), (1, 4, 8), (4, 8, 6), (3, 8, 10), (1, 16, 9), (3, 16, 4)]:
    per = colors * columns
    samples = []
    for r in range(30):
        v = random.randrange(1 << bpc)
        for k in range(per):
            v = (v + random.randrange(-3, 4)) % (1 << bpc) if random.random() < 0.8 else random.randrange(1 << bpc)
            samples.append(v)
    enc, dec = tiff(samples, colors, bpc, columns)
    case('tiff-c%db%dw%d' % (colors, bpc, columns), 'Fl', zlib.compress(enc), dec, 2, colors, bpc, columns)

def lzw(data, early):
    bits = []
    state = {'next': 258, 'first': True}
    def emit(code):
        w = 9
        while w < 12 and state['next'] + early >= (1 << w):
            w += 1
        bits.append((code, w))
        if code == 256:
            state['next'] = 258; state['first'] = True
        elif code != 257:
            if state['first']: state['first'] = False
            elif state['next'] < 4096: state['next'] += 1
    emit(256)
    table = {bytes([i]): i for i in range(256)}; nxt = 258; w = b''
    for c in data:
        wc = w + bytes([c])
        if wc in table:
            w = wc; continue
        emit(table[w]); table[wc] = nxt; nxt += 1; w = bytes([c])
        if nxt >= 4000:
            emit(table[w]); w = b''; emit(256)
            table = {bytes([i]): i for i in range(256)}; nxt = 258
    if w: emit(table[w])
    emit(257)
    acc = 0; n = 0; enc = bytearray()
    for code, wd in bits:
        acc = (acc << wd) | code; n += wd
        while n >= 8:
            n -= 8; enc.append((acc >> n) & 255)
    if n: enc.append((acc << (8 - n)) & 255)
    return bytes(enc)

# Long runs make strings longer than a 512-byte batch; noise fills the table to a clear code.
lzwdata = b'a' * 140000 + noise[:30000] + text[:40000]
for early in (0, 1):
    case('lzw-early%d' % early, 'LZW', lzw(lzwdata, early), lzwdata, 1, 1, 8, 1, early)
raw = smooth(4 * 25 * 12)
case('lzw-png', 'LZW', lzw(png(raw, 4, 8, 25, [1, 2, 4]), 1), raw, 12, 4, 8, 25)

for n in (0, 1, 2, 3, 4, 10, 1000):
    data = noise[:n]
    case('a85-%d' % n, 'A85', base64.a85encode(data) + b'~>', data)
zeros = b'abcd' + bytes(12) + b'xy'
case('a85-z', 'A85', base64.a85encode(zeros, wrapcol=9) + b'\n~>', zeros)

print('\n'.join(manifest), file=open(os.path.join(out, 'MANIFEST'), 'w'))
)PY";

// One line of the generator's MANIFEST. The name is the stem of the case's .in and .out files, and
// the filter is one of the short names that decode() below tests for.
struct Case {
    std::string name, filter;
    // Filled field by field from the last five numbers of the line, so the order of extraction in
    // generate() has to follow the order in which the script's case() prints them.
    IPDecodeParms parms;
};

// Runs each test with the default decode limit and gives it decode(), which builds, drains and
// closes a chain in one call, and generate(), which makes the Python cases.
class FilterTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        // 0 puts the default limit back: DecodedOutputIsBoundedByTheLimit reads
        // IP_DEFAULT_DECODE_LIMIT right after this call.
        ipSetDecodeLimit(0);
    }
    void TearDown() override
    {
        // The limit is global and outlives a test, so one that lowered it and then stopped at a
        // failed ASSERT would otherwise cut the output of the tests after it.
        ipSetDecodeLimit(0);
        IpdTest::TearDown();
    }

    // Decodes bytes through one filter made from parameters.
    std::string decode(const std::string& encoded, const std::string& filter,
        const IPDecodeParms* parms = nullptr, int chunk = 4096, int* failed = nullptr)
    {
        // A heap feed that becomes the bottom of the chain. closeChain() reaches it through the
        // source pointers, so it is closed by hand only when no chain was built.
        IPFeed* bottom = bytesFeed(encoded);
        int64_t length = static_cast<int64_t>(encoded.size());
        IPFeed* top = nullptr;
        if (filter == "Fl")
            top = ipFlateFeedCreateParms(bottom, length, parms);
        else if (filter == "LZW") {
            // The LZW feed only expands codes. The Flate feed stacked on it gets the same
            // parameters and undoes the predictor, which the lzw-png case (predictor 12) depends
            // on.
            IPFeed* lzw = ipLZWFeedCreateParms(bottom, parms);
            top = lzw ? ipFlateFeedCreateParms(lzw, length, parms) : nullptr;
        } else if (filter == "A85")
            top = ipASCII85FeedCreate(bottom, length);
        else if (filter == "AHx")
            top = ipASCIIHexFeedCreate(bottom, length);
        else if (filter == "RL")
            top = ipRunLengthFeedCreate(bottom, length);
        else if (filter == "Orlec")
            top = ipOrlecDecryptFeedCreate(bottom, length);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a string. An unknown filter name also ends here, with top still null.
        EXPECT_NE(top, nullptr) << filter;
        if (!top) {
            // A constructor that returns null leaves the source with its caller. On this path
            // *failed is not written, so it keeps what the caller put in it.
            ipFeedClose(bottom);
            return "";
        }
        // drain() clears the error, resets the chain and stores the resulting code in *failed
        // before the chain is closed. The global error message stays readable for the caller's own
        // checks.
        std::string out = drain(top, chunk, failed);
        closeChain(top);
        return out;
    }

    // Runs the generator in the folder and parses its MANIFEST. Only names and parameters are kept
    // in memory, so the folder must live as long as the caller reads the .in and .out files.
    std::vector<Case> generate(TempDir& dir)
    {
        std::vector<Case> cases;
        if (python(kGenerator, {dir.path()}) != 0) {
            // The failure is recorded here and an empty list returned; a caller has to stop on
            // that itself, as the ASSERT on the number of cases does.
            ADD_FAILURE() << "the Python generator failed";
            return cases;
        }
        std::istringstream manifest(readFile(dir.file("MANIFEST")));
        Case c;
        // Extraction skips the line breaks and fails at the end of the text or at a malformed
        // field, so a case read only in part is not added.
        while (manifest >> c.name >> c.filter >> c.parms.predictor >> c.parms.colors
            >> c.parms.bitsPerComponent >> c.parms.columns >> c.parms.earlyChange)
            cases.push_back(c);
        return cases;
    }
};

} // namespace

// Each case is decoded with the parameters it was encoded for and must give back the .out bytes
// with no error recorded.
TEST_F(FilterTest, DecodesWhatPythonEncodedByteForByte)
{
    TempDir dir;
    std::vector<Case> cases = generate(dir);
    // Guards against a generator that stops early or a manifest that parses badly, either of which
    // would let the loop pass on few cases. The script writes 67: 5 plain Flate, 43 PNG, 8 TIFF, 3
    // LZW and 8 ASCII85.
    ASSERT_GT(cases.size(), 60u);
    for (const Case& c : cases) {
        std::string in = readFile(dir.file(c.name + ".in"));
        std::string expected = readFile(dir.file(c.name + ".out"));
        int failed = 0;
        std::string got = decode(in, c.filter, &c.parms, 4096, &failed);
        EXPECT_EQ(failed, 0) << c.name << ": " << olkGetErrorMessage();
        // The sizes are compared on their own so that a failure shows both lengths; the contents
        // go through EXPECT_TRUE, which keeps large binary strings out of the log.
        EXPECT_EQ(got.size(), expected.size()) << c.name;
        EXPECT_TRUE(got == expected) << c.name;
        // Byte by byte and in odd chunks the bytes are the same.
        if (expected.size() < 300000) {
            // A chunk of 1 makes drain() use ipFeedGetc, a separate path from ipFeedRead, and 333
            // makes reads end at offsets that 4096 does not. The size test above spares only
            // flate-runs, with its 1000000 bytes.
            EXPECT_TRUE(decode(in, c.filter, &c.parms, 1) == expected) << c.name << " by getc";
            EXPECT_TRUE(decode(in, c.filter, &c.parms, 333) == expected) << c.name << " by 333";
        }
    }
}

// With EarlyChange 1 the encoder goes from 9 to 10 bits when its next code is 511, with 0 when it
// is 512. A decoder using the other value misreads the codes from that point on.
TEST_F(FilterTest, LzwEarlyChangeSwitchesWidthOneCodeEarlier)
{
    TempDir dir;
    std::vector<Case> cases = generate(dir);
    std::map<std::string, Case> byName;
    for (const Case& c : cases)
        byName[c.name] = c;
    // The lookup by operator[] below would quietly insert an empty case for a missing name, so the
    // name is checked first.
    ASSERT_EQ(byName.count("lzw-early0"), 1u);
    // Both LZW streams encode the same data, so one expected file serves for both.
    std::string expected = readFile(dir.file("lzw-early0.out"));
    // Each stream decodes only with its own EarlyChange.
    for (int early : {0, 1}) {
        std::string in = readFile(dir.file("lzw-early" + std::to_string(early) + ".in"));
        // Both copies start from the same parameters and then differ in earlyChange alone, so that
        // field is what decides between the two results.
        IPDecodeParms same = byName["lzw-early0"].parms, other = same;
        same.earlyChange = early;
        other.earlyChange = 1 - early;
        EXPECT_TRUE(decode(in, "LZW", &same) == expected) << early;
        // Only the output is compared: a wrong width gives other codes, and these need not be
        // reported as an error.
        EXPECT_FALSE(decode(in, "LZW", &other) == expected) << early;
    }
}

TEST_F(FilterTest, PredictorParametersComeFromTheDictionaryAndAreChecked)
{
    // Predictor 12 with Colors 3 and Columns 2: six bytes a row, never the type bytes.
    std::string encoded;
    {
        // Rows of a type byte and six data bytes. Type 2 adds the row above: the first row has
        // zeros above it and gives 1 to 6, the second adds 1 to each and gives 2 to 7. The third
        // has an unknown type and is cut after three bytes.
        std::string script = "import sys, zlib; sys.stdout.buffer.write(zlib.compress(bytes([2,1,2,3,4,5,6, "
                             "2,1,1,1,1,1,1, 7,9,9,9])))";
        ASSERT_EQ(python(script, {}, &encoded), 0);
    }
    IPDict* parms = ipDictCreate(doc);
    put(parms, "Predictor", intObj(12));
    put(parms, "Colors", intObj(3));
    // Columns is given as a real on purpose: the rows come out six bytes wide (3 colors by 2
    // columns) only if it is read as the number 2.
    put(parms, "Columns", realObj(2.0f));
    // The length of 100 is more than the stream holds, so the data end by themselves. The feed
    // made in the call belongs to the chain and is closed with it.
    IPFeed* top = ipFlateFeedCreate(bytesFeed(encoded), 100, parms);
    ASSERT_NE(top, nullptr);
    // The unknown row type 7 leaves its row as read except the first byte.
    EXPECT_EQ(hex(drain(top)), "010203040506020304050607000909");
    closeChain(top);

    // Parameters that must be refused, with the error each leaves. The first five have a value out
    // of range (19). The last has each value in range, but a row of 32 * 16 * 2^20 bits is 64 MiB,
    // which gives 28, the code of the decode limit.
    struct {
        int colors, bpc, columns, code;
    } bad[] = {
        {0, 8, 1, 19},
        {33, 8, 1, 19},
        {1, 3, 1, 19},
        {1, 8, 0, 19},
        {1, 8, -5, 19},
        {32, 16, 1 << 20, 28},
    };
    for (const auto& b : bad) {
        IPDecodeParms p {12, b.colors, b.bpc, b.columns, 1};
        // Without this an error left by the previous round could pass for the one expected now.
        olkClearError();
        IPFeed* source = bytesFeed(encoded);
        EXPECT_EQ(ipFlateFeedCreateParms(source, 100, &p), nullptr);
        EXPECT_EQ(olkGetError(), b.code) << b.colors << ' ' << b.bpc << ' ' << b.columns;
        // The refused constructor did not take the source over, so it is closed here.
        ipFeedClose(source);
    }
    // Without a predictor the other parameters are not even read.
    IPDecodeParms none {1, 0, 3, 0, 1};
    // Colors 0, 3 bits and 0 columns would each be refused under predictor 12; with predictor 1
    // the feed must still be made.
    IPFeed* plain = ipFlateFeedCreateParms(bytesFeed(encoded), 100, &none);
    ASSERT_NE(plain, nullptr);
    closeChain(plain);
}

// Whole, empty, cut and damaged Flate data, read in blocks and byte by byte:
// what each delivers and the error it leaves. Data that ends or breaks before
// any output is error 32; output produced before a cut is delivered and the
// data end there.
TEST_F(FilterTest, CorruptAndTruncatedFlateData)
{
    std::string text(20000, 'x');
    uint32_t x = 1;
    // Repeatable pseudo-random letters; the unsigned product wraps at 2^32. The first x is
    // 1103527590, its upper half 16838, and 16838 % 26 = 16 gives 'q'. A run of one letter would
    // shrink to a few bytes, leaving nothing sensible to cut in the middle.
    for (char& c : text) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>('a' + (x >> 16) % 26);
    }
    std::string compressed;
    ASSERT_EQ(python("import sys, zlib; sys.stdout.buffer.write(zlib.compress(sys.argv[1].encode()))", {text},
                  &compressed),
        0);
    std::string emptyStream;
    ASSERT_EQ(python("import sys, zlib; sys.stdout.buffer.write(zlib.compress(b''))", {}, &emptyStream), 0);
    // The first half stays intact, so real text comes out before the decoder meets the 0xff bytes,
    // which also cover the checksum at the end.
    std::string damaged = compressed;
    for (size_t i = damaged.size() / 2; i < damaged.size(); ++i)
        damaged[i] = static_cast<char>(0xff);
    // Hides the Case of the manifest inside this test.
    struct Case {
        const char* name;
        std::string in;
        size_t minOut; // at least this much of the text comes out (SIZE_MAX: all of it)
        int error; // -1: whatever zlib notices where
        const char* message;
    } cases[] = {
        {"whole", compressed, SIZE_MAX, 0, nullptr},
        {"no bytes at all", "", 0, 0, nullptr},
        {"an empty stream", emptyStream, 0, 0, nullptr},
        {"the header only", compressed.substr(0, 2), 0, 32, "ZLib Inflate: -5 "},
        {"cut before any output", compressed.substr(0, 10), 0, 32, "ZLib Inflate: -5 "},
        {"cut after output", compressed.substr(0, compressed.size() / 2), 1000, 0, nullptr},
        {"not zlib data", "this is not zlib data", 0, 32, "ZLib Inflate: -3 "},
        // Damaged bytes may inflate into some garbage before zlib notices.
        {"damaged after output", damaged, 1000, -1, nullptr},
    };
    for (const Case& c : cases) {
        for (int chunk : {4096, 1}) {
            SCOPED_TRACE(std::string(c.name) + (chunk == 1 ? ", by getc" : ", by read"));
            // Starts at a value that no expected code has, so a decode() that returned before
            // draining shows up as a mismatch.
            int failed = -1;
            std::string out = decode(c.in, "Fl", nullptr, chunk, &failed);
            // For the damaged data the code depends on where zlib notices, so nothing is asked of
            // it.
            if (c.error >= 0) {
                EXPECT_EQ(failed, c.error) << olkGetErrorMessage();
            }
            if (c.message) {
                // rfind from position 0 tests for a prefix, as the text after the number is left
                // open. The numbers are zlib's own results: -5 is Z_BUF_ERROR, input that ran out,
                // and -3 is Z_DATA_ERROR.
                EXPECT_EQ(std::string(olkGetErrorMessage()).rfind(c.message, 0), 0u) << olkGetErrorMessage();
            }
            // Normally the whole output has to be the start of the text. For the damaged data only
            // the first 1000 bytes are held to that, or fewer if fewer came out, and the size
            // check below then reports the shortage.
            size_t same = c.error < 0 ? std::min<size_t>(c.minOut, out.size()) : out.size();
            EXPECT_TRUE(out.compare(0, same, text, 0, same) == 0) << "the first " << same << " bytes differ";
            // SIZE_MAX asks for the full text, 0 for no output at all, and another value for at
            // least that many bytes.
            if (c.minOut == SIZE_MAX)
                EXPECT_EQ(out.size(), text.size());
            else if (c.minOut == 0)
                EXPECT_EQ(out, "");
            else
                EXPECT_GE(out.size(), c.minOut);
        }
    }
}

TEST_F(FilterTest, AsciiHexPairsWhiteSpaceAndEnds)
{
    // White space between digits is skipped, a single last digit counts as the high half ("414>"
    // gives 41 40), and both the end of the source and a character such as 'z' end the data, so
    // the 43 after "zz" does not come out.
    struct {
        const char* in;
        const char* hexOut;
    } cases[] = {
        {"4142>", "4142"},
        {" 4 1\n4\t2 >", "4142"},
        {"4142", "4142"},
        {"414>", "4140"},
        {">", ""},
        {"", ""},
        {"6a6B6c>trailing", "6a6b6c"},
        {"41 42 zz 43>", "4142"},
    };
    // Compared as hex so that zero and unprintable bytes show in a failure. Only the bytes are
    // checked here, not the error state.
    for (const auto& c : cases)
        EXPECT_EQ(hex(decode(c.in, "AHx")), c.hexOut) << '"' << c.in << '"';
    // The byte after ">" stays in the source for whoever reads on.
    IPFeed* source = bytesFeed("41 > EI");
    // The length of 100 reaches past the text, so it is the ">" that stops the feed and not the
    // length.
    IPFeed* top = ipASCIIHexFeedCreate(source, 100);
    EXPECT_EQ(drain(top), "A");
    EXPECT_EQ(ipFeedGetc(source), ' ');
    closeChain(top);
}

TEST_F(FilterTest, Ascii85GroupsZerosAndEnds)
{
    // Five digits make four bytes, and a last group of n digits makes n - 1: "87cURD]" is one full
    // group and two digits, so 4 + 1 bytes. A 'z' stands for four zero bytes, so "zz!!" gives 8 +
    // 1. White space may even split the end marker.
    struct {
        const char* in;
        const char* hexOut;
    } cases[] = {
        {"87cURD]j7BEbo7~>", "48656c6c6f20776f726c64"}, // "Hello world"
        {"87cUR D]j7\nBE bo7 ~ >", "48656c6c6f20776f726c64"},
        {"87cURD]j7BEbo7", "48656c6c6f20776f726c64"}, // no end marker
        {"87cUR", "48656c6c"}, // a whole group, then the source ends: nothing more
        {"87cURD]~>", "48656c6c6f"}, // two digits give one byte
        {"87cURD~>", "48656c6c"}, // one digit gives nothing
        {"z~>", "00000000"},
        {"zz!!~>", "000000000000000000"},
        {"~>", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex(decode(c.in, "A85")), c.hexOut) << '"' << c.in << '"';
}

TEST_F(FilterTest, RunLengthRunsAndEnds)
{
    // A length byte below 128 copies that many bytes plus one: 2 copies "abc". One above 128
    // repeats the next byte 257 minus it times: octal 376 is 254, so three x. 128 ends the data,
    // and "junk" must not come out.
    const std::string marked = std::string("\002abc\376x\200junk", 11);
    EXPECT_EQ(decode(marked, "RL"), "abcxxx");
    EXPECT_EQ(decode(marked.substr(0, 6), "RL"), "abcxxx"); // no 128 marker
    // Octal 201 is 129, the longest run: 257 - 129 = 128 copies.
    EXPECT_EQ(decode(std::string("\201z", 2), "RL"), std::string(128, 'z'));
    // The length byte 5 asks for six bytes, but only two follow; those two are delivered.
    EXPECT_EQ(decode(std::string("\005ab", 3), "RL"), "ab"); // literal cut short
    // A run whose byte to repeat is missing gives nothing.
    EXPECT_EQ(decode(std::string("\xf0", 1), "RL"), "");
}

// No encoder is needed: decoding twice must give the input back, so the first pass serves as the
// encoder for the second.
TEST_F(FilterTest, OrlecDecryptUndoesItself)
{
    std::string data;
    // 31 is odd, so i * 31 takes all 256 byte values within any 256 steps, and 700 bytes go
    // through them more than twice.
    for (int i = 0; i < 700; ++i)
        data.push_back(static_cast<char>(i * 31));
    std::string once = decode(data, "Orlec");
    ASSERT_EQ(once.size(), data.size());
    EXPECT_NE(once, data);
    // data[0] is 0, so the first byte must come out as 0xff.
    EXPECT_EQ(once[0], static_cast<char>(255 - data[0]));
    EXPECT_EQ(decode(once, "Orlec"), data);
    // The length limit bounds what it delivers.
    IPFeed* top = ipOrlecDecryptFeedCreate(bytesFeed(data), 10);
    EXPECT_EQ(drain(top).size(), 10u);
    closeChain(top);
}

TEST_F(FilterTest, DecodedOutputIsBoundedByTheLimit)
{
    EXPECT_EQ(ipGetDecodeLimit(), IP_DEFAULT_DECODE_LIMIT);
    std::string bomb;
    ASSERT_EQ(
        python("import sys, zlib; sys.stdout.buffer.write(zlib.compress(bytes(5 << 20), 9))", {}, &bomb), 0);
    // Confirms that the input is small: 5 MiB of zeros packed into under 10000 bytes, so a bound
    // on the input size would not catch it.
    ASSERT_LT(bomb.size(), 10000u);
    ipSetDecodeLimit(1 << 20);
    EXPECT_EQ(ipGetDecodeLimit(), 1 << 20);
    int failed = 0;
    std::string out = decode(bomb, "Fl", nullptr, 65536, &failed);
    EXPECT_EQ(failed, 28);
    // At most the limit, as the Flate feed may stop before reaching it exactly; the run-length
    // case below is held to the exact size.
    EXPECT_LE(out.size(), size_t(1) << 20);

    // Run lengths and ASCII85 zeros expand too.
    std::string runs;
    for (int i = 0; i < 20000; ++i)
        runs += std::string("\201q", 2); // 128 bytes each
    // 20000 runs would give 2560000 bytes. The limit of 1048576 is exactly 8192 runs of 128, and
    // all of those are delivered before the error.
    EXPECT_EQ(decode(runs, "RL", nullptr, 4096, &failed).size(), size_t(1) << 20);
    EXPECT_EQ(failed, 28);
    // 300000 times four bytes is 1200000, just over the limit.
    EXPECT_LE(decode(std::string(300000, 'z'), "A85", nullptr, 4096, &failed).size(), size_t(1) << 20);
    EXPECT_EQ(failed, 28);

    // Under the limit nothing fails, and the limit can be set on a built chain.
    ipSetDecodeLimit(0);
    EXPECT_EQ(decode(bomb, "Fl", nullptr, 65536, &failed).size(), size_t(5) << 20);
    EXPECT_EQ(failed, 0);
    IPFeed* top = ipFlateFeedCreateParms(bytesFeed(bomb), 0, nullptr);
    // Applies to this chain and leaves the global limit alone. drain() resets the chain before
    // reading, so the bound has to survive a reset.
    ipFeedSetDecodeLimit(top, 1000);
    EXPECT_LE(drain(top, 4096, &failed).size(), 1000u);
    EXPECT_EQ(failed, 28);
    closeChain(top);
}

TEST_F(FilterTest, FilterChainsByNameWithParametersAndClones)
{
    // [/ASCIIHexDecode /FlateDecode] with Predictor 2 on the second filter.
    std::string encoded;
    ASSERT_EQ(python("import sys, zlib; sys.stdout.buffer.write(zlib.compress(bytes([10,5,5,1, "
                     "0,0,0,0])).hex().encode() + b'>')",
                  {}, &encoded),
        0);
    // Two colors and two columns of 8 bits make rows of four bytes. Predictor 2 adds the sample of
    // the same color to the left: 10, 5, 5 + 10 = 15, 1 + 5 = 6. The second row starts afresh and
    // stays zero.
    IPDict* parms = ipDictCreate(doc);
    put(parms, "Predictor", intObj(2));
    put(parms, "Colors", intObj(2));
    put(parms, "Columns", intObj(2));
    IPFeed* top = bytesFeed(encoded);
    for (const char* name : {"AHx", "Crypt", "NoSuchFilter", "FlateDecode"}) {
        // strcmp is nonzero for the other names, so only FlateDecode gets the parameters.
        IPFeed* next = ipFeedAddFilter(top, name, std::strcmp(name, "FlateDecode") ? nullptr : parms,
            static_cast<int64_t>(encoded.size()));
        ASSERT_NE(next, nullptr) << name;
        if (std::strcmp(name, "Crypt") == 0 || std::strcmp(name, "NoSuchFilter") == 0) {
            // Crypt and an unknown name add no feed and return the one they were given, so the
            // chain ends up as Flate over ASCIIHex over the bytes.
            EXPECT_EQ(next, top) << name;
        }
        top = next;
    }
    EXPECT_EQ(top->kind, IPFEED_FLATE);
    EXPECT_EQ(top->source->kind, IPFEED_ASCIIHEX);
    EXPECT_EQ(hex(drain(top)), "0a050f0600000000");
    EXPECT_EQ(hex(drain(top, 1)), "0a050f0600000000"); // a reset starts again

    // A clone decodes independently from the start.
    IPFeed* clone = ipFeedClone(top);
    ASSERT_NE(clone, nullptr);
    ASSERT_EQ(ipFeedReset(top), 0);
    // The reads are interleaved: one byte from the original, the whole clone, then the original's
    // second byte. Any position or buffer shared between the two chains would change that last
    // byte.
    EXPECT_EQ(ipFeedGetc(top), 0x0a);
    EXPECT_EQ(hex(drain(clone)), "0a050f0600000000");
    EXPECT_EQ(ipFeedGetc(top), 0x05);
    closeChain(clone);

    // Rewinding down to a feed leaves that feed and those below it alone.
    IPFeed* bottom = top->source->source;
    ASSERT_EQ(ipFeedReset(top), 0);
    char b[3];
    // Three of the eight bytes, so that the chain stands in the middle of its data when it is
    // rewound.
    ASSERT_EQ(ipFeedRead(top, b, 3), 3);
    size_t consumed = BytesFeed::from(bottom)->pos;
    EXPECT_GT(consumed, 0u);
    ASSERT_EQ(ipFeedRewind(top, bottom), 0);
    EXPECT_EQ(BytesFeed::from(bottom)->pos, consumed);
    // A null stop feed rewinds the whole chain, including the bytes at the bottom.
    ASSERT_EQ(ipFeedRewind(top, nullptr), 0);
    EXPECT_EQ(BytesFeed::from(bottom)->pos, 0u);
    closeChain(top);

    // LZWDecode stacks LZW and a Flate feed over it.
    bottom = bytesFeed(std::string("\x80\x0b\x60\x50\x22\x0c\x0c\x85\x01", 9)); // "-----A---B"
    // Null parameters select the defaults, and the Flate feed is put on top even though there is
    // no predictor to undo.
    IPFeed* lzw = ipFeedAddFilter(bottom, "LZW", nullptr, 9);
    ASSERT_NE(lzw, nullptr);
    EXPECT_EQ(lzw->kind, IPFEED_FLATE);
    EXPECT_EQ(lzw->source->kind, IPFEED_LZW);
    EXPECT_EQ(drain(lzw), "-----A---B");
    closeChain(lzw);
    // The image filters stack their decoders.
    const std::pair<const char*, int> images[] = {{"DCTDecode", IPFEED_DCT}, {"DCT", IPFEED_DCT},
        {"JPXDecode", IPFEED_JPX}, {"JBIG2Decode", IPFEED_JBIG2}, {"CCITTFaxDecode", IPFEED_FAX},
        {"CCF", IPFEED_FAX}};
    for (const auto& [name, kind] : images) {
        bottom = bytesFeed("data");
        IPFeed* top = ipFeedAddFilter(bottom, name, nullptr, 4);
        ASSERT_NE(top, nullptr) << name;
        // Only the kind is checked and nothing is read, since "data" is no valid image in these
        // formats.
        EXPECT_EQ(top->kind, kind) << name;
        closeChain(top);
    }
}

// Compares where the source stands after the decoded data with read-ahead on and off.
TEST_F(FilterTest, NoReadAheadLeavesTheSourceRightAfterTheData)
{
    // Inline images: the content stream goes on after the image data.
    std::string compressed;
    ASSERT_EQ(python("import sys, zlib; sys.stdout.buffer.write(zlib.compress(bytes(range(256)) * 40))", {},
                  &compressed),
        0);
    for (int noReadAhead : {0, 1}) {
        IPFeed* source = bytesFeed(compressed + "\nEI Q");
        // Length 0 sets no bound on the input, so the feed has to find the end of the data from
        // the zlib stream itself.
        IPFeed* top = ipFlateFeedCreateParms(source, 0, nullptr);
        // Has to come before the first read, because bytes already buffered are gone from the
        // source.
        ipFeedSetNoReadAhead(top, noReadAhead);
        // 256 * 40 = 10240 bytes come out either way; the switch affects only how far the source
        // has been read.
        EXPECT_EQ(drain(top, 100).size(), 10240u);
        if (noReadAhead)
            EXPECT_EQ(ipFeedGetc(source), '\n');
        else
            EXPECT_EQ(ipFeedGetc(source), -1); // read ahead to the end
        closeChain(top);
    }
    IPFeed* source = bytesFeed("87cUR~> EI");
    // The ASCII85 feed needs no such switch: it takes the "~>" and stops, leaving the space as the
    // next byte of the source.
    IPFeed* top = ipASCII85FeedCreate(source, 0);
    EXPECT_EQ(drain(top), "Hell");
    EXPECT_EQ(ipFeedGetc(source), ' ');
    closeChain(top);
}
