// Page content into the display list: the graphics-state operators under a
// scaled CTM, ExtGState stacks, colour operators, path construction, painting
// and clipping (the W put off until its path exists), sh, and operators run
// without a page.
#include "test_content_support.h"

#include "ipoperators.h"

namespace {

using namespace contenttest;

// Runs short pieces of page content and compares the return code, the graphics state or the
// display list, mostly as text. Tests of the state load an empty page and run operators on it with
// exec; the state and the objects stay on that page from call to call, so the loops reset the
// state with ipGStateInit before each case. Tests of painting give the content to read and list
// the objects it made. The test without a page feeds the parser itself, through a stream on an
// empty document.
class ContentOpsTest : public ContentTest
{
};

// The state's dash as "<phase> [<lengths>]".
std::string dashText(const IPGState& g)
{
    // A state with no dash array gives the same text as one with an empty array, for example "0
    // []", so the cases below do not tell the two apart.
    std::string out = num(g.dashPhase) + " [";
    for (int i = 0; g.dashArray && i < ipArrayGetCount(g.dashArray); i++)
        out += (i ? " " : "") + num(ipNumberToReal(ipArrayGet(g.dashArray, i)));
    return out + "]";
}

TEST_F(ContentOpsTest, LineParametersFollowTheCtm)
{
    IPPage* page = read("");
    ASSERT_NE(page, nullptr);
    IPGState& g = page->gstate;
    struct Case {
        const char* content;
        int rc;
        // One signature serves all the getters, so lambdas without captures convert to this
        // pointer. The second argument is the dash already turned into text, which the other
        // getters ignore.
        std::string (*state)(IPGState&, const std::string&);
        const char* expected;
    };
    auto width = [](IPGState& s, const std::string&) { return num(s.lineWidth); };
    auto cap = [](IPGState& s, const std::string&) { return std::to_string(s.lineCap); };
    auto join = [](IPGState& s, const std::string&) { return std::to_string(s.lineJoin); };
    auto miter = [](IPGState& s, const std::string&) { return num(s.miterLimit); };
    auto flat = [](IPGState& s, const std::string&) { return std::to_string(s.flatness); };
    auto dashed = [](IPGState&, const std::string& d) { return d; };
    // Under scales 2 and 3 a width of 1 becomes 3, while the dash [1 2] becomes [2 4]. Refused
    // operands leave the value as it was, with 19 for a number out of range and 12 or 35 for a
    // wrong type. Some input is accepted with 0 but not stored as given: a miter limit of 0 leaves
    // 10, 50.9 is cut to 50, a lone dash length is doubled to [3 3], and [3 0] keeps the earlier
    // dash.
    const Case cases[] = {
        {"2 0 0 3 0 0 cm 1 w", 0, width, "3"},
        {"-2 0 0 3 0 0 cm 1 w", 0, width, "3"},
        {"0.5 0 0 0.5 0 0 cm 4 w", 0, width, "2"},
        {"-1 w", 19, width, "1"},
        {"(x) w", 12, width, "1"},
        {"2 J", 0, cap, "2"},
        {"3 J", 19, cap, "0"},
        {"1.5 j", 12, join, "0"},
        {"0 M", 0, miter, "10"},
        {"-4 M", 0, miter, "-4"},
        {"50.9 i", 0, flat, "50"},
        {"101 i", 19, flat, "0"},
        {"2 0 0 3 0 0 cm [1 2] 0 d", 0, dashed, "0 [2 4]"},
        {"[3] 1 d", 0, dashed, "1 [3 3]"},
        {"[3 0] 0 d", 0, dashed, "0 []"},
        {"[1 2] 0 d [3 0] 0 d", 0, dashed, "0 [1 2]"},
        {"[1 2] 0 d [] 0 d", 0, dashed, "0 []"},
        {"[1 2] 0 d [5 5] (x) d", 35, dashed, "0 [1 2]"},
        {"[1 -2] 0 d", 19, dashed, "0 []"},
        {"(x) 0 d", 35, dashed, "0 []"},
    };
    for (const Case& c : cases) {
        // Without the reset the cm of one case would multiply into the next, and its width or dash
        // would hide an operator that set nothing.
        ipGStateInit(&g, nullptr);
        EXPECT_EQ(exec(page, c.content), c.rc) << c.content << ": " << olkGetErrorMessage();
        EXPECT_EQ(c.state(g, dashText(g)), c.expected) << c.content;
    }
    // ri takes a name and drops anything else.
    ipGStateInit(&g, nullptr);
    EXPECT_EQ(exec(page, "/Perceptual ri 5 ri"), 0);
    ASSERT_NE(g.renderingIntent, nullptr);
    EXPECT_STREQ(g.renderingIntent->text, "Perceptual");
}

TEST_F(ContentOpsTest, StrokesUnderATurnedCtmAreScaledOnce)
{
    // A width is scaled by the CTM it is stroked under, whether w came
    // before or after the cm: 10 under a 45-degree turn scaled by 0.5 (or 2)
    // strokes 5 (or 20) page units wide.
    const struct {
        // The scale is the length of the matrix's first row: 0.35355 squared twice is 0.25, whose
        // root is 0.5, so a width of 10 gives 5. Taking the entry 0.35355 itself would give 3.5.
        const char* content;
        float width;
    } cases[] = {
        {"0.35355 0.35355 -0.35355 0.35355 0 0 cm 10 w", 5},
        {"10 w 0.35355 0.35355 -0.35355 0.35355 0 0 cm", 5},
        {"1.41421 1.41421 -1.41421 1.41421 0 0 cm 10 w", 20},
        {"10 w 1.41421 1.41421 -1.41421 1.41421 0 0 cm", 20},
        {"0.5 0 0 0.5 0 0 cm 10 w", 5},
        {"0 0.5 -0.5 0 0 0 cm 10 w", 5},
    };
    IPPage* page = read("");
    ASSERT_NE(page, nullptr);
    for (const auto& c : cases) {
        ipGStateInit(&page->gstate, nullptr);
        ASSERT_EQ(exec(page, std::string(c.content) + " 1 J 0 0 m 100 0 l S"), 0) << c.content;
        // Objects pile up on the one page, so the path of this case is the last one.
        IPVis* last = ipPageGetLastVisObj(page);
        ASSERT_NE(last, nullptr) << c.content;
        ASSERT_EQ(ipVisGetType(last), IP_VIS_PATH) << c.content;
        // The matrix entries are rounded to five decimals, so the width is compared with a
        // tolerance.
        EXPECT_NEAR(static_cast<IPVisPath*>(last)->lineWidth, c.width, 0.01) << c.content;
    }
}

TEST_F(ContentOpsTest, ExtGStateStacksCutBackToAPrefixThatGivesTheState)
{
    std::string resources = "<< /ExtGState << /GS1 << /CA 0.5 >> /GS2 << /CA 0.3 >> /GS3 << /CA 0.5 >>"
                            " /GS4 << /LW 2 >> >> >>";
    IPPage* page = read("", resources);
    ASSERT_NE(page, nullptr);
    IPGState& g = page->gstate;
    ASSERT_EQ(exec(page, "/GS1 gs /GS2 gs"), 0);
    // extGStateTop is the index of the last entry, not a count: two entries give 1, and a single
    // one gives 0.
    EXPECT_EQ(g.extGStateTop, 1);
    // Merged, GS3 gives what GS1 gave alone: the stack is [GS1].
    ASSERT_EQ(exec(page, "/GS3 gs"), 0);
    EXPECT_EQ(g.extGStateTop, 0);
    // Kept to show that the entry is still the very same dictionary after GS3, and not an equal
    // one put in its place.
    IPDict* gs1 = g.extGStates[0];
    // The same dictionary again changes nothing; an unknown name is ignored.
    ASSERT_EQ(exec(page, "/GS3 gs /GS3 gs /Nothing gs"), 0);
    EXPECT_EQ(g.extGStateTop, 0);
    EXPECT_EQ(g.extGStates[0], gs1);
    ASSERT_EQ(exec(page, "/GS4 gs"), 0);
    // GS4 brings in LW, which no shorter stack would give, so it has to be added.
    EXPECT_EQ(g.extGStateTop, 1);
    EXPECT_EQ(exec(page, "5 gs"), 12);
    // An object made now takes the stack; its opacity comes from it.
    ASSERT_EQ(exec(page, "0 0 10 10 re f"), 0);
    IPVis* last = ipPageGetLastVisObj(page);
    ASSERT_NE(last, nullptr);
    // The object records the same top index as the state had when it was painted.
    EXPECT_EQ(last->extGStateTop, 1);
    EXPECT_FLOAT_EQ(ipVisComputeOpacity(last), 1.0f); // CA strokes; ca fills
}

// gs sets the line parameters its dictionary holds, as w, J, j and M do: a
// path stroked after it keeps them when the page is written anew with its
// own operators (white table rules 8 wide under a 0.75 CTM came back 0.75).
TEST_F(ContentOpsTest, ExtGStateLineParametersHoldForThePathsAfterIt)
{
    // Each entry of Odd is unusable: a negative width, a cap style out of range and a D that is
    // not an array followed by a phase. The gs still returns 0 and the earlier values stay in
    // force.
    std::string resources = "<< /ExtGState << /Wide << /LW 8 /LC 1 /LJ 2 /ML 4 >> /Odd << /LW -3 /LC 7 /D [1 2] >>"
                            " /Plain << /CA 1 >> /Dashed << /D [[2 1] 0.5] >> >> >>";
    IPPage* page = read("", resources);
    ASSERT_NE(page, nullptr);
    // In the first case LW 8 under a scale of 0.75 gives 6. In the third, Wide is already in force
    // when it is named again, but the w in between changed the width, so gs has to apply LW once
    // more to get back to 8.
    const struct {
        const char* content;
        float width;
        int cap, join;
        float miter;
    } cases[] = {
        {"0.75 0 0 0.75 0 0 cm /Wide gs", 6, 1, 2, 4},
        {"/Wide gs 2 w", 2, 1, 2, 4},
        {"/Wide gs 2 w /Wide gs", 8, 1, 2, 4},
        {"3 w 2 J /Plain gs", 3, 2, 0, 10},
        {"3 w /Odd gs", 3, 0, 0, 10},
    };
    for (const auto& c : cases) {
        ipGStateInit(&page->gstate, nullptr);
        ASSERT_EQ(exec(page, std::string(c.content) + " 0 0 m 100 0 l S"), 0) << c.content;
        IPVis* last = ipPageGetLastVisObj(page);
        ASSERT_EQ(ipVisGetType(last), IP_VIS_PATH) << c.content;
        auto* path = static_cast<IPVisPath*>(last);
        EXPECT_NEAR(path->lineWidth, c.width, 0.01) << c.content;
        // The width is read from the path, the cap, join and miter limit from the state that the
        // path was stroked under.
        EXPECT_EQ(page->gstate.lineCap, c.cap) << c.content;
        EXPECT_EQ(page->gstate.lineJoin, c.join) << c.content;
        EXPECT_NEAR(page->gstate.miterLimit, c.miter, 0.001) << c.content;
    }
    // D sets the dash as d does (scaled by the CTM); a malformed one keeps it.
    const struct {
        // Under a scale of 2 the lengths [2 1] become [4 2]. A later d with an empty array clears
        // a dash that came from gs.
        const char* content;
        const char* dash;
    } dashes[] = {
        {"2 0 0 2 0 0 cm /Dashed gs", "0.5 [4 2]"},
        {"[3] 0 d /Odd gs", "0 [3 3]"},
        {"/Dashed gs [] 0 d", "0 []"},
    };
    for (const auto& c : dashes) {
        ipGStateInit(&page->gstate, nullptr);
        ASSERT_EQ(exec(page, c.content), 0) << c.content;
        EXPECT_EQ(dashText(page->gstate), c.dash) << c.content;
    }
}

TEST_F(ContentOpsTest, The257thDistinctExtGStateIsMergedButNotStacked)
{
    std::string states;
    std::string content;
    // Every dictionary has a key of its own, K0 to K256, so no shorter stack gives the same merged
    // state and none of the entries can be cut away.
    for (int i = 0; i < 257; i++) {
        states += "/G" + std::to_string(i) + " << /K" + std::to_string(i) + " 1 >> ";
        content += "/G" + std::to_string(i) + " gs ";
    }
    IPPage* page = read("", "<< /ExtGState << " + states + ">> >>");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(exec(page, content), 0);
    // The index 255 means 256 entries, so the last dictionary found no room. Its key still has to
    // turn up in the merged dictionary, which the next check looks for.
    EXPECT_EQ(page->gstate.extGStateTop, 255);
    EXPECT_NE(ipDictGetQuietStr(page->gstate.mergedExtGState, "K256", -1), nullptr);
}

TEST_F(ContentOpsTest, ColourSpacesStartAtTheirInitialColour)
{
    // The ranges of L and Icc are chosen so that zero is not allowed for some components, which
    // makes the initial colour differ from plain zeros.
    std::string resources = "<< /ColorSpace << /Sep [/Separation /Spot /DeviceRGB /Identity]"
                            " /DevN [/DeviceN [/A /B] /DeviceCMYK /Identity]"
                            " /Idx [/Indexed /DeviceRGB 1 <FF000000FF00>]"
                            " /L [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-50 50 10 100] >>]"
                            " /Icc [/ICCBased 10 0 R] >> >>";
    IPPage* page = read("", resources, {{10, streamBody("/N 3 /Range [0.2 1 -1 1 0.5 0.6] ", "")}});
    ASSERT_NE(page, nullptr);
    // Lab is stored scaled to 0..1, L as L / 100 and a and b as (v + 128) / 255. The initial b is
    // 0 raised to the lower bound 10, and 138 / 255 is 0.541; a stays 0, which gives 0.502.
    // ICCBased starts at zeros moved into its Range, here 0.2, 0 and 0.5.
    struct Case {
        const char* content;
        const char* fill;
    } cases[] = {
        {"0.5 g", "DeviceGray:0.5"},
        {"1 0 0 rg", "DeviceRGB:1,0,0"},
        {"/DeviceCMYK cs", "DeviceCMYK:0,0,0,1"},
        {"/DeviceRGB cs 0.1 0.2 0.3 sc", "DeviceRGB:0.1,0.2,0.3"},
        {"/Sep cs", "Separation:1"},
        {"/DevN cs", "DeviceN:1,1"},
        {"/Idx cs", "Indexed:0"},
        {"/Idx cs 1 sc", "Indexed:1"},
        {"/L cs", "Lab:0,0.502,0.541"},
        {"/L cs 50 0 0 sc", "Lab:0.5,0.502,0.502"},
        {"/Icc cs", "ICCBased:0.2,0,0.5"},
        {"/DeviceRGB cs 0.1 0.2 0.3 /X scn", "DeviceRGB:0.1,0.2,0.3"},
        // A failed operator keeps the colour in force.
        {"0.5 g /Missing cs", "DeviceGray:0.5"},
        {"0.5 g (x) g", "DeviceGray:0.5"},
        {"0.5 g /DeviceRGB cs 1 sc", "DeviceRGB:0,0,0"},
    };
    for (const auto& c : cases) {
        ipGStateInit(&page->gstate, nullptr);
        // The return code is not checked here because some cases fail on purpose. In the last one
        // cs succeeds and sc lacks operands, so the fill stays at the initial black of DeviceRGB
        // and does not go back to the gray.
        exec(page, c.content, 1);
        EXPECT_EQ(colourText(page->gstate.fill), c.fill) << c.content;
    }
    ipGStateInit(&page->gstate, nullptr);
    // An unknown name, an operand that is not a name and too few operands have different codes.
    // None of the three touches the stroke colour, which is still the default black.
    EXPECT_EQ(exec(page, "/Missing CS"), 15);
    EXPECT_EQ(exec(page, "5 cs"), 35);
    EXPECT_EQ(exec(page, "0.1 0.2 RG"), 21);
    EXPECT_EQ(colourText(page->gstate.stroke), "DeviceGray:0");
}

TEST_F(ContentOpsTest, PatternColoursNameTheirPattern)
{
    std::string cell = "0 0 10 10 re f";
    std::string resources = "<< /ColorSpace << /P2 [/Pattern /DeviceRGB] >> /Pattern << /P1 10 0 R /P2 11 0 R"
                            " /Bad 5 /NoType << /Foo 1 >> /Sh << /PatternType 2 /Shading << /ShadingType 2 >> >> >> >>";
    std::string tiling = "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 ";
    std::string uncoloured = "/PatternType 1 /PaintType 2 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 ";
    IPPage* page = read("", resources, {{10, streamBody(tiling, cell)}, {11, streamBody(uncoloured, cell)}});
    ASSERT_NE(page, nullptr);
    // A reference to the live state, so the checks see the result of the latest exec.
    IPColour& fill = page->gstate.fill;
    ASSERT_EQ(exec(page, "2 0 0 2 5 5 cm /Pattern cs /P1 scn"), 0);
    EXPECT_EQ(colourText(fill), "pattern:P1");
    EXPECT_EQ(fill.patternStream != nullptr, true);
    // The pattern has no Matrix of its own, so its matrix is the CTM set by the cm before it.
    EXPECT_FLOAT_EQ(fill.patternMatrix.a, 2);
    EXPECT_FLOAT_EQ(fill.patternMatrix.e, 5);
    // P2 names both a colour space and a pattern, looked up in separate resource dictionaries. The
    // pattern is uncoloured (PaintType 2), so scn takes three components for the underlying
    // DeviceRGB ahead of the name.
    ASSERT_EQ(exec(page, "/P2 cs 0.2 0.3 0.4 /P2 scn"), 0);
    EXPECT_STREQ(fill.patternName->text, "P2");
    EXPECT_FLOAT_EQ(fill.components[0], 0.2f);
    EXPECT_FLOAT_EQ(fill.components[2], 0.4f);
    ASSERT_EQ(exec(page, "/Pattern cs /Sh scn"), 0);
    EXPECT_STREQ(fill.patternName->text, "Sh");
    // Four failures with four codes: a number in place of the name, a resource that is no
    // dictionary, a dictionary without PatternType, and a name not in the resources.
    EXPECT_EQ(exec(page, "/Pattern cs 5 scn"), 12);
    EXPECT_EQ(exec(page, "/Pattern cs /Bad scn"), 35);
    EXPECT_EQ(exec(page, "/Pattern cs /NoType scn"), 34);
    EXPECT_EQ(exec(page, "/Pattern cs /None scn"), 15);
}

TEST_F(ContentOpsTest, PathsAndPaintingCodes)
{
    // A listed path is its painting code and its box as left, bottom, right, top. The codes are 5
    // and 6 for f and f*, 15 for S, 1 and 3 for B and B*, 18 and 19 for the clips of W and W*, and
    // 10 for an empty n. Stroked boxes include the line width: on a diagonal, half of width 1
    // reaches 0.354 along each axis, so a line from 10 to 20 spans 9.646 to 20.354.
    struct Case {
        const char* content;
        const char* list;
    } cases[] = {
        {"0 0 100 50 re f", "path 5 0,0,100,50\n"},
        {"2 0 0 2 10 10 cm 0 0 100 50 re f", "path 5 10,10,210,110\n"},
        {"10 10 m 20 20 l h S", "path 15 9.646,9.646,20.354,20.354\n"},
        {"1 0 0 RG 0 0 m 10 0 l 10 10 l s 20 20 m 30 20 l 20 30 l b*",
            "path 15 -0.354,-0.5,10.5,10.354\npath 3 19.5,19.5,30.354,30.354\n"},
        {"0 0 m 10 20 30 40 50 60 c 70 80 90 100 v 110 120 130 140 y f*", "path 6 0,0,130,140\n"},
        {"0 0 10 10 re B 0 0 10 10 re B* 0 0 10 10 re F", "path 1 -0.5,-0.5,10.5,10.5\npath 3 -0.5,-0.5,10.5,10.5\npath 5 0,0,10,10\n"},
        // A lineto with one operand adds nothing.
        {"0 0 m 5 l 10 10 l S", "path 15 -0.354,-0.354,10.354,10.354\n"},
        // Clipping: the group holds the clip path, the empty n and what follows.
        {"q 0 0 100 100 re W n 10 10 200 20 re f Q 50 50 5 5 re f",
            "group clip\n  path 18 0,0,100,100\n  path 10 0,0,0,0\n  path 5 10,10,210,30\npath 5 50,50,55,55\n"},
        {"q 0 0 100 100 re W* n Q", "group clip\n  path 19 0,0,100,100\n  path 10 0,0,0,0\n"},
        // A clip takes effect after its path is painted: the painted object
        // comes first, then the group with the same path as its clip, also
        // as the page's first object without a q. (What follows reaches
        // beyond the clip, which would otherwise be dropped as redundant.)
        {"q 0 0 100 50 re W S 1 1 200 2 re f Q",
            "path 15 -0.5,-0.5,100.5,50.5\ngroup clip\n  path 18 0,0,100,50\n  path 5 1,1,201,3\n"},
        {"0 0 100 50 re W f 1 1 200 2 re f",
            "path 5 0,0,100,50\ngroup clip\n  path 18 0,0,100,50\n  path 5 1,1,201,3\n"},
        {"q 0 0 10 10 re W* B 1 1 200 2 re f Q 1 1 5 5 re f",
            "path 1 -0.5,-0.5,10.5,10.5\ngroup clip\n  path 19 0,0,10,10\n  path 5 1,1,201,3\npath 5 1,1,6,6\n"},
        {"q 0 0 m 10 0 l 10 10 l W s Q", "path 15 -0.354,-0.5,10.5,10.354\ngroup clip\n  path 18 0,0,10,10\n"},
        // W before its path: the next n with a path makes the clip.
        {"q W n 0 0 100 50 re n 1 1 200 2 re f Q", "group clip\n  path 18 0,0,100,50\n  path 5 1,1,201,3\n"},
        // A clip of one point is put off as well, on the diagonal or not.
        {"q 5 5 m W n 3 7 m W n 0 0 10 10 re n -5 -5 1 1 re f Q",
            "group clip\n  group clip\n    path 18 0,0,10,10\n    path 5 -5,-5,-4,-4\n"},
    };
    for (const auto& c : cases) {
        // A new page for each case, since the whole list is compared and objects left by an
        // earlier case would show up in it.
        IPPage* page = read(c.content);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(list(page), c.list) << c.content;
    }
}

// The clip after a painting operator is the path as it was painted: closed
// by s, and the line itself when a turned thin stroke was drawn as its
// rectangle.
TEST_F(ContentOpsTest, AClipAfterPaintingKeepsThePaintedPath)
{
    // A segment's header holds both its kind and the number of data words that follow. The output
    // is the kind and then the words: 9 is a move, 8 a line, and 7 a close, which has no words.
    auto segmentsOf = [](const IPVis* v) {
        std::string out;
        for (IPPathSegment* s = static_cast<const IPVisPath*>(v)->segments; s; s = s->next) {
            out += std::to_string(IP_SEG_KIND(s->header));
            for (int i = 0; i < IP_SEG_WORDS(s->header); i++)
                out += " " + num(s->data[i]);
            out += ";";
        }
        return out;
    };
    struct Case {
        // In the second case the matrix turns the line and takes its end (10, 0) to (8, 6). The
        // stroke is painted as a filled rectangle, code 6, but the clip must still be the two
        // points of the line.
        const char* content;
        const char* painted; // the painting code of the first object
        const char* clip;
    } cases[] = {
        {"0 0 m 10 0 l 10 10 l W s", "15", "9 0 0;8 10 0;8 10 10;7;"},
        {"0.8 0.6 -1.8 2.4 0 0 cm 0 0 m 10 0 l W S", "6", "9 0 0;8 8 6;"},
    };
    for (const Case& k : cases) {
        IPPage* page = read(k.content);
        ASSERT_NE(page, nullptr);
        IPVis* painted = ipPageGetFirstVisObj(page, nullptr);
        ASSERT_NE(painted, nullptr);
        EXPECT_EQ(std::to_string(static_cast<IPVisPath*>(painted)->paintOp), k.painted) << k.content;
        // The clip is not part of the painted object: it is the first child of the group that
        // comes right after it.
        ASSERT_NE(painted->next, nullptr) << k.content;
        IPVis* clip = ipGroupGetFirstChild(painted->next);
        ASSERT_NE(clip, nullptr) << k.content;
        EXPECT_EQ(static_cast<IPVisPath*>(clip)->paintOp, IP_PAINT_CLIP) << k.content;
        EXPECT_EQ(segmentsOf(clip), k.clip) << k.content;
        // The state must point at the path inside the group, and no W may be left waiting, or the
        // next path would become a clip as well.
        EXPECT_EQ(page->gstate.clip, clip) << k.content;
        EXPECT_EQ(page->pathClip, 0) << k.content;
    }
}

TEST_F(ContentOpsTest, ARectangleIsFourPointsAndAClose)
{
    // The matrix takes (x, y) to (100 - y, 200 + x), so the corner (100, 50) lands on (50, 300).
    IPPage* page = read("0 1 -1 0 100 200 cm 0 0 100 50 re h f");
    ASSERT_NE(page, nullptr);
    auto* p = static_cast<IPVisPath*>(ipPageGetFirstVisObj(page, nullptr));
    ASSERT_NE(p, nullptr);
    std::string segments;
    for (IPPathSegment* s = p->segments; s; s = s->next) {
        segments += std::to_string(IP_SEG_KIND(s->header));
        for (int i = 0; i < IP_SEG_WORDS(s->header); i++)
            segments += " " + num(s->data[i]);
        segments += ";";
    }
    // Turned a quarter: page space points; h after re adds nothing.
    EXPECT_EQ(segments, "9 100 200;8 100 300;8 50 300;8 50 200;7;");
}

TEST_F(ContentOpsTest, ShadingsCoverTheClipOrThePage)
{
    std::string resources = "<< /Shading << /Sh << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0]"
                            " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>";
    // The first sh runs inside the clip group. The second comes after Q, when that clip is no
    // longer in force, and so has the whole page to cover.
    IPPage* page = read("q 0 0 100 50 re W n /Sh sh Q /Sh sh", resources);
    ASSERT_NE(page, nullptr);
    // The shading's box is the covered area grown by 5 on each side: the clip 0,0,100,50 becomes
    // -5,-5,105,55, and the 612 by 792 page becomes -5,-5,617,797.
    EXPECT_EQ(list(page),
        "group clip\n  path 18 0,0,100,50\n  path 10 0,0,0,0\n  path 17 -5,-5,105,55\npath 17 -5,-5,617,797\n");
    IPVis* last = ipPageGetFirstVisObj(page, nullptr)->next;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(colourText(static_cast<IPVisPath*>(last)->fillColour), "shading:Sh");
    // An operand that is not a name and a name without a shading give the same code.
    EXPECT_EQ(exec(page, "5 sh"), 3);
    EXPECT_EQ(exec(page, "/Nothing sh"), 3);
}

TEST_F(ContentOpsTest, OperatorsWithoutAPageFail)
{
    // The parse context comes straight from an empty document, so there is no page for the
    // operators to work on.
    IPParseContext* c = ipDocGetParseContext(ipDocCreateEmpty());
    IPDoc* owner = c->doc;
    docs.push_back(owner);
    struct Case {
        const char* content;
        int rc;
    } cases[] = {
        {"1 2 m", 36}, {"0 0 10 10 re", 36}, {"S", 36}, {"W", 36}, {"/Sh sh", 36}, {"h", 36},
        {"1 w", 36}, {"1 M", 36}, {"[1] 0 d", 36}, {"/G gs", 36}, {"/X Do", 36},
        {"1 0 0 0 0 0 cm", 0}, {"q Q", 0},
    };
    for (const Case& k : cases) {
        std::string text = k.content;
        IPFeed* feed = ipMemFeedCreateBytes(text.data(), text.size());
        feeds.push_back(feed);
        IPStream* stream = ipStreamCreate(owner, owner->arena);
        ipStreamSetFeed(stream, feed);
        // Cleared so that operands left over from an earlier case cannot supply what this one
        // lacks.
        ipParseContextResetStacks(c);
        // The parser has to be in content mode for this run. The previous kind is kept and put
        // back afterwards.
        int kind = ipParseContextSetKind(c, IP_PARSE_CONTENT);
        EXPECT_EQ(ipParseStream(c, stream, 0), k.rc) << k.content;
        ipParseContextSetKind(c, kind);
        EXPECT_EQ(ipParseContextCount(c), 0) << k.content << ": the operands are used up";
    }
    // Colour operators check for the page first and name themselves.
    for (const char* text : {"0.5 g", "/DeviceRGB CS"}) {
        std::string content = text;
        IPFeed* feed = ipMemFeedCreateBytes(content.data(), content.size());
        feeds.push_back(feed);
        IPStream* stream = ipStreamCreate(owner, owner->arena);
        ipStreamSetFeed(stream, feed);
        ipParseContextResetStacks(c);
        int kind = ipParseContextSetKind(c, IP_PARSE_CONTENT);
        EXPECT_EQ(ipParseStream(c, stream, 0), 12) << text;
        ipParseContextSetKind(c, kind);
    }
    // The message is that of the last failure, so this holds because CS is the second text in the
    // loop.
    EXPECT_STREQ(olkGetErrorMessage(), "ipfSetStrokeColourspace");
}

TEST_F(ContentOpsTest, ThePageMemoryLimitEndsTheReadKeepingWhatWasRead)
{
    std::string content;
    // Far more rectangles than fit into the limit of 1 << 20 = 1048576 set below, so the read has
    // to stop partway.
    for (int i = 0; i < 20000; i++)
        content += "0 0 10 10 re f\n";
    ipSetPageMemoryLimit(1 << 20);
    IPPage* page = read(content);
    // The limit outlasts the read, so it is lifted before the first assertion: a failing ASSERT
    // returns from the test at once and would leave the limit on for the tests that follow.
    ipSetPageMemoryLimit(0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(status, 28);
    int32_t objects = ipPageCountContentObjs(page);
    // The exact number depends on how much memory an object takes, so the bounds only show that a
    // good part was kept and that the read did not reach the end.
    EXPECT_GT(objects, 100);
    EXPECT_LT(objects, 20000);
}

} // namespace
