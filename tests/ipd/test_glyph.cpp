// Glyph outlines and the stored-glyph cache: charstrings run straight from
// bytes, absolute outlines, and the store's numbering, matching and bounds.
#include "global/core/olkchainbuff.h"
#include "ipfpath.h"
#include "ipglyph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Charstring number encoding (both formats) for -1131..1131.
void num(std::vector<uint8_t>& out, int v)
{
    // This range takes one byte, 32 to 246: 0 becomes 139 and -107 becomes 32.
    if (v >= -107 && v <= 107) {
        out.push_back(static_cast<uint8_t>(v + 139));
    } else if (v > 0) {
        // Two bytes hold 108 to 1131 as an offset from 108: 1131 leaves 1023 and gives 250, 255. A
        // value of 1132 would give the prefix 251, which belongs to the negative numbers, so
        // callers must keep to the range.
        v -= 108;
        out.push_back(static_cast<uint8_t>(247 + v / 256));
        out.push_back(static_cast<uint8_t>(v % 256));
    } else {
        // The negative side mirrors this with prefixes 251 to 254: -108 gives 251, 0 and -1131
        // gives 254, 255.
        v = -v - 108;
        out.push_back(static_cast<uint8_t>(251 + v / 256));
        out.push_back(static_cast<uint8_t>(v % 256));
    }
}

// One charstring item: a number, or an operator when op is set. Operator values from 120 up stand
// for the two-byte escapes, so O(155) is written as 12, 35, while O(21) is the single byte 21.
struct Token {
    bool op;
    int value;
};
Token N(int v) { return {false, v}; }
Token O(int v) { return {true, v}; }

std::vector<uint8_t> program(std::initializer_list<Token> tokens)
{
    std::vector<uint8_t> out;
    for (const Token& t : tokens) {
        if (!t.op)
            num(out, t.value);
        else if (t.value >= 120) {
            out.push_back(12);
            out.push_back(static_cast<uint8_t>(t.value - 120));
        } else
            out.push_back(static_cast<uint8_t>(t.value));
    }
    return out;
}

// A copy of one path segment that outlives the arena. Straight from a charstring run, data holds
// x, y steps relative to the previous point, not positions.
struct Segment {
    int kind;
    std::vector<float> data;
};

struct Drawn {
    int drew;
    std::vector<Segment> segments;
    float advance;
};

// Runs one program on a path of its own and returns copies of what it drew. The tests pass type 2
// for Type 1 programs and 3 for Type 2 programs; the same bytes can mean different things in the
// two formats.
Drawn runProgram(const std::vector<uint8_t>& bytes, int type)
{
    OLKChain* arena = olkChainCreate(1024);
    IPFontPath* path = ipFontPathCreate(nullptr, arena);
    Drawn d {};
    d.drew = ipCharStringRun(nullptr, nullptr, nullptr, path, bytes.data(), static_cast<int>(bytes.size()), type, nullptr);
    // The segments have to be copied here, as the path and its arena are freed before the function
    // returns. The header gives both the kind and the number of floats to copy.
    for (auto* s = static_cast<IPPathSegment*>(path->firstSegment); s; s = s->next)
        d.segments.push_back({IP_SEG_KIND(s->header), std::vector<float>(s->data, s->data + IP_SEG_WORDS(s->header))});
    d.advance = path->advanceX;
    ipFontPathFree(path);
    olkChainFree(arena);
    return d;
}

TEST(GlyphCharStrings, Type1SideBearingStartsTheOutline)
{
    // hsbw, rmoveto, rlineto, closepath, endchar
    for (int sb : {50, -30}) {
        // The rmoveto is 0 0, so the x of the first segment can come from nowhere but the hsbw
        // side bearing. The negative case catches a lost sign.
        Drawn d = runProgram(program({N(sb), N(600), O(13), N(0), N(0), O(21), N(100), N(0), O(5), O(9), O(14)}), 2);
        ASSERT_EQ(d.drew, 1);
        ASSERT_EQ(d.segments.size(), 3u);
        EXPECT_EQ(d.segments[0].kind, IP_SEG_MOVETO);
        EXPECT_EQ(d.segments[0].data[0], sb);
        EXPECT_EQ(d.segments[1].data[0], 100);
        EXPECT_EQ(d.segments[2].kind, IP_SEG_CLOSEPATH);
        EXPECT_EQ(d.advance, 600);
    }
}

TEST(GlyphCharStrings, ArithmeticResults)
{
    struct Case {
        // The operators are sub, div, div by zero, mul, add and eq, in that order. Order of
        // operands matters: 10 3 sub must give 7, not -7, and 5 0 div is expected to give 0 rather
        // than infinity.
        int a, b, op;
        float expected;
    } cases[] = {{10, 3, 131, 7}, {10, 4, 132, 2.5f}, {5, 0, 132, 0}, {6, 7, 144, 42}, {2, 3, 130, 5}, {3, 3, 135, 1}};
    for (const Case& c : cases) {
        // The result becomes the dx of an rlineto.
        Drawn d = runProgram(program({N(c.a), N(c.b), O(c.op), N(0), O(5)}), 3);
        // There is no moveto and no endchar, so the rlineto is the single segment.
        ASSERT_EQ(d.segments.size(), 1u) << c.op;
        EXPECT_FLOAT_EQ(d.segments[0].data[0], c.expected) << c.a << " " << c.b << " op " << c.op;
    }
}

TEST(GlyphCharStrings, Type2WidthOperand)
{
    Drawn without = runProgram(program({N(100), N(200), O(21), O(14)}), 3);
    // An rmoveto takes two operands, so a third one below them, here 50, is the width. It must not
    // shift the move, which still starts with 100.
    Drawn with = runProgram(program({N(50), N(100), N(200), O(21), O(14)}), 3);
    ASSERT_EQ(without.segments.size(), 1u);
    ASSERT_EQ(with.segments.size(), 1u);
    EXPECT_EQ(without.segments[0].data[0], 100);
    EXPECT_EQ(with.segments[0].data[0], 100);
    EXPECT_EQ(with.advance, 50); // nominalWidthX 0
}

TEST(GlyphCharStrings, HintMaskSkipsItsBytes)
{
    // Three hstem pairs and two implicit vstem pairs: one mask byte (an
    // endchar byte that must not run); nine stems: two.
    for (int stems : {5, 9}) {
        std::vector<uint8_t> p;
        // The last two stems are left for the vstem pairs, so h is 3 or 7.
        int h = stems - 2;
        for (int i = 0; i < h; i++) {
            num(p, 10);
            num(p, 5);
        }
        p.push_back(1); // hstem
        // These pairs stay on the stack with no vstem operator after them. The hintmask has to
        // count them as stems, or nine stems would be taken for seven and one mask byte too few
        // would be skipped.
        for (int i = 0; i < 2; i++) {
            num(p, 10);
            num(p, 5);
        }
        p.push_back(19); // hintmask
        // One bit per stem, rounded up to whole bytes: 5 stems give 12 / 8 = 1 and 9 give 16 / 8 =
        // 2. A mask byte left unskipped would run as endchar and lose the move and the line that
        // follow.
        for (int i = 0; i < (stems + 7) / 8; i++)
            p.push_back(14);
        std::vector<uint8_t> rest = program({N(0), N(0), O(21), N(30), N(0), O(5), O(14)});
        p.insert(p.end(), rest.begin(), rest.end());
        Drawn d = runProgram(p, 3);
        EXPECT_EQ(d.segments.size(), 2u) << stems << " stems";
    }
}

TEST(GlyphCharStrings, FlexDrawsTwoCurves)
{
    // flex, hflex, hflex1 and flex1 each end where their operands say.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        float endX, endY;
    } cases[] = {
        {"flex", program({N(0), N(0), O(21), N(10), N(5), N(10), N(5), N(10), N(0), N(10), N(0), N(10), N(-5), N(10),
                     N(-5), N(50), O(155)}),
            60, 0},
        {"hflex", program({N(0), N(0), O(21), N(10), N(10), N(5), N(10), N(10), N(10), N(10), O(154)}), 60, 0},
        {"hflex1",
            program({N(0), N(0), O(21), N(10), N(2), N(10), N(3), N(10), N(10), N(10), N(-1), N(10), O(156)}), 60, 0},
        {"flex1", program({N(0), N(0), O(21), N(10), N(1), N(10), N(1), N(10), N(1), N(10), N(-1), N(10), N(-1),
                      N(10), O(157)}),
            60, 0},
    };
    // The y steps cancel in all four cases. The flex steps are 5, 5, 0, 0, -5, -5, and its 50 is
    // the flex depth, not a step. hflex goes up 5 and returns by itself. hflex1 sums to 2 + 3 - 1
    // = 4 and its last point takes that back. flex1 has moved 50 across and 1 up, so its last
    // operand is an x step and y returns to the start.
    for (const Case& c : cases) {
        Drawn d = runProgram(c.bytes, 3);
        ASSERT_EQ(d.segments.size(), 3u) << c.name;
        float x = 0, y = 0;
        // The steps are relative, so adding up all the pairs, control points included, gives the
        // end point.
        for (const Segment& s : d.segments)
            for (size_t i = 0; i + 1 < s.data.size(); i += 2) {
                x += s.data[i];
                y += s.data[i + 1];
            }
        EXPECT_EQ(d.segments[1].kind, IP_SEG_CURVETO) << c.name;
        EXPECT_EQ(d.segments[2].kind, IP_SEG_CURVETO) << c.name;
        EXPECT_FLOAT_EQ(x, c.endX) << c.name;
        EXPECT_FLOAT_EQ(y, c.endY) << c.name;
    }
}

TEST(GlyphCharStrings, HostileProgramsStayBounded)
{
    // A non-finite number empties the glyph; operators short of operands,
    // an index or roll past the stack, and a truncated number do nothing.
    EXPECT_EQ(runProgram(program({N(0), N(0), O(21), N(10), N(0), O(5), N(-4), O(146), N(0), O(5)}), 3).drew, 0);
    // Each operator here finds an empty stack, and none may add a segment.
    EXPECT_EQ(runProgram(program({O(8), O(24), O(30), O(155), O(21)}), 3).segments.size(), 0u);
    // Neither the index of 40 nor the roll of 9 items fits the stack. The two expected segments
    // match an rlineto on 1 2 40 0: the 40 is still there, while the roll's 9 and 3 are gone.
    Drawn d = runProgram(program({N(1), N(2), N(40), O(149), N(9), N(3), O(150), N(0), O(5)}), 3);
    ASSERT_EQ(d.segments.size(), 2u);
    EXPECT_EQ(d.segments[1].data[0], 40);
    // 139 139 21 is a move by 0 0. The 255 opens a five-byte number with one byte left to read, so
    // the move is all that remains.
    std::vector<uint8_t> truncated = {139, 139, 21, 255, 0};
    EXPECT_EQ(runProgram(truncated, 3).segments.size(), 1u);
    // A Type 1 subroutine call without Subrs draws nothing and goes on.
    EXPECT_EQ(runProgram(program({N(0), N(600), O(13), N(5), O(10), N(0), N(10), O(21), N(5), N(5), O(5), O(14)}), 2)
                  .segments.size(),
        2u);
}

TEST(GlyphCharStrings, DecryptionLenIV)
{
    const uint8_t data[4] = {1, 2, 3, 4};
    int n = -1;
    // A lenIV of -1 means the bytes are not encrypted, so they come back unchanged, in a buffer
    // the caller frees.
    uint8_t* plain = ipType1DecryptCharString(data, 4, -1, &n);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(std::memcmp(plain, data, 4), 0);
    std::free(plain);
    // lenIV counts the leading bytes to drop. Dropping 4 of 4 leaves nothing, and 9 is more than
    // there is; both give null.
    EXPECT_EQ(ipType1DecryptCharString(data, 4, 4, &n), nullptr);
    EXPECT_EQ(ipType1DecryptCharString(data, 4, 9, &n), nullptr);
    plain = ipType1DecryptCharString(data, 4, 0, &n);
    EXPECT_EQ(n, 4);
    std::free(plain);
}

TEST(GlyphOutlines, AbsoluteOutlineClosesSubpaths)
{
    OLKChain* arena = olkChainCreate(1024);
    IPFontPath* path = ipFontPathCreate(nullptr, arena);
    // These are relative steps, as a charstring run would leave them.
    float move[2] = {10, 0}, line[2] = {5, 5}, move2[2] = {-5, 20}, line2[2] = {1, 0};
    ipFontPathAddSegment(path, IP_SEG_MOVETO, move, 2);
    ipFontPathAddSegment(path, IP_SEG_LINETO, line, 2);
    ipFontPathAddSegment(path, IP_SEG_MOVETO, move2, 2);
    ipFontPathAddSegment(path, IP_SEG_LINETO, line2, 2);
    IPMatrix identity = {1, 0, 0, 1, 0, 0};
    // The last two arguments offset the outline, so the first point is 10 + 100, 0 + 200.
    ASSERT_EQ(ipFontPathConvertToAbsolute(path, &identity, 100, 200), 0);
    std::vector<int> kinds;
    auto* first = static_cast<IPPathSegment*>(path->firstSegment);
    for (auto* s = first; s; s = s->next)
        kinds.push_back(IP_SEG_KIND(s->header));
    // Four segments have become six: a closing 7 now ends each subpath, although none was added
    // above.
    EXPECT_EQ(kinds, (std::vector<int> {9, 8, 7, 9, 8, 7}));
    EXPECT_EQ(first->data[0], 110);
    EXPECT_EQ(first->data[1], 200);
    // The second move is taken from the running point (115, 205).
    EXPECT_EQ(first->next->next->next->data[0], 110);
    EXPECT_EQ(first->next->next->next->data[1], 225);
    ipFontPathFree(path);
    olkChainFree(arena);
}

// Builds a request in which just the size and the first element of both transforms vary. The name
// is a string literal, so the request owns nothing.
IPStoredFontRequest request(float size, float t0)
{
    IPStoredFontRequest r {};
    r.fontName = "Font";
    r.fontKey = 7;
    r.size = size;
    float t[4] = {t0, 0, 0, 1};
    std::memcpy(r.transform1, t, sizeof t);
    std::memcpy(r.transform2, t, sizeof t);
    return r;
}

TEST(GlyphStore, MatchingNumberingAndBounds)
{
    IPFontLookup lookup {};
    int32_t counter = 0, number = 0;
    IPStoredFontRequest a = request(12, 1);
    EXPECT_EQ(ipStoredFontFind(&lookup, &a, 0, &counter, nullptr, &number), nullptr);
    // The find that missed comes first, and the number it was given to fill is passed on to the
    // add.
    IPStoredFont* f = ipStoredFontAdd(&lookup, &a, 0, number);
    ASSERT_NE(f, nullptr);
    // 0.0004 apart shares the stored font; 0.0006 does not; nor another italic angle.
    IPStoredFontRequest near = request(12, 1.0004f), far = request(12, 1.0006f);
    EXPECT_EQ(ipStoredFontFind(&lookup, &near, 0, &counter, f, &number), f);
    EXPECT_EQ(ipStoredFontFind(&lookup, &far, 0, &counter, f, &number), nullptr);
    EXPECT_EQ(ipStoredFontFind(&lookup, &a, 0.5f, &counter, nullptr, &number), nullptr);
    // The 401st distinct code empties the stored font and takes slot 0.
    for (int code = 0; code < IP_STORED_GLYPHS; code++)
        EXPECT_EQ(ipStoredFontStoreGlyph(&lookup, f, code), code);
    EXPECT_EQ(ipStoredFontStoreGlyph(&lookup, f, 5000), 0);
    EXPECT_EQ(f->glyphCount, 1);
    // Emptying the stored font must also lower the total over all fonts, or this would be 401.
    EXPECT_EQ(lookup.glyphTotal, 1u);
    EXPECT_EQ(ipStoredFontStoreGlyph(&lookup, f, -2), -1);
    // At most IP_STORED_FONTS_MAX stored fonts: the least recently used goes.
    for (int i = 1; i < IP_STORED_FONTS_MAX + 10; i++) {
        // The sizes start at 13, so none repeats the 12 of the first font. With that one there are
        // ten more adds than the limit allows. As the least recently used, f is the first to go
        // and must not be touched after this loop.
        IPStoredFontRequest r = request(static_cast<float>(12 + i), 1);
        IPStoredFont* s = ipStoredFontAdd(&lookup, &r, 0, i);
        ASSERT_NE(s, nullptr);
        ipStoredFontStoreGlyph(&lookup, s, 65);
        EXPECT_LE(lookup.fontCount, IP_STORED_FONTS_MAX);
    }
    // Walking the list checks that the links agree with fontCount after the evictions.
    int count = 0;
    for (IPStoredFont* s = lookup.first; s; s = s->next)
        count++;
    EXPECT_EQ(count, IP_STORED_FONTS_MAX);
    for (IPStoredFont* s = lookup.first; s;) {
        // The next pointer is read before the font is freed. The flush comes before the frees
        // because it still needs the font.
        IPStoredFont* next = s->next;
        ipStoredFontFlush(&lookup, s);
        std::free(s->fontName);
        std::free(s);
        s = next;
    }
}

TEST(GlyphStore, HalvingReadsInsideTheStride)
{
    // 5 x 3 pixels in rows of 8: two output pixels, one row; the odd column
    // and row are dropped and the padding is never read.
    std::vector<uint8_t> bits(8 * 3, 0xEE);
    // Each output pixel is the mean of a 2 x 2 block, rounded down: 0, 4, 4, 4 gives 3, and 8, 8,
    // 8, 9 gives 33 / 4 = 8. The ones fill the dropped column and row, and reading any 0xEE
    // padding would raise the means.
    const uint8_t rows[3][5] = {{0, 4, 8, 8, 1}, {4, 4, 8, 9, 1}, {1, 1, 1, 1, 1}};
    for (int y = 0; y < 3; y++)
        std::memcpy(bits.data() + y * 8, rows[y], 5);
    IPGlyphBitmap b {};
    b.bits = bits.data();
    b.width = 5;
    b.height = 3;
    b.stride = 8;
    // The result points just past the last output pixel, two bytes in. The pixels themselves are
    // in b.halved, which the caller frees.
    uint8_t* end = ipBitmapHalve(&b);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(b.halved[0], 3);
    EXPECT_EQ(b.halved[1], 8);
    EXPECT_EQ(end, b.halved + 2);
    std::free(b.halved);
    IPGlyphBitmap thin {};
    thin.bits = bits.data();
    thin.width = 5;
    // One row halves to none, so there is no bitmap to return.
    thin.height = 1;
    thin.stride = 8;
    EXPECT_EQ(ipBitmapHalve(&thin), nullptr);
}

} // namespace
