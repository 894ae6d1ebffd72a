// Text boxes made with their text in one call: each alignment keeps the text
// inside the box, paragraph marks split paragraphs, a missing font is refused
// by name, an empty text leaves an empty box; and the page-build pass that
// ends a line at a break inside it; the thread's switch that keeps analysis
// from adding breaks. The tool's new-text-box (and its undo) is checked on a
// saved page with pdftotext.
#include "test_content_support.h"
#include "test_filter_support.h"
#include "test_tline_support.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlreplace.h"
#include "iptlstyle.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

const char* const kTextBoxFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class TLTextBoxTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        // A line of Helvetica above the boxes: the document's font the boxes
        // are asked for by name.
        page = read("BT /F1 10 Tf 72 760 Td (Heading) Tj ET", kHelveticaF1);
        ASSERT_NE(page, nullptr);
        if (!std::ifstream(kTextBoxFontFile))
            GTEST_SKIP() << "no " << kTextBoxFontFile << " (fonts-dejavu-core)";
    }
    void TearDown() override
    {
        if (page && page->doc)
            ipSelectUndoClear(ipDocGetSelection(page->doc));
        ContentTest::TearDown();
    }

    static std::u16string u16(const std::string& s)
    {
        std::u16string out;
        for (char c : s)
            out += static_cast<char16_t>(c == '|' ? 10 : static_cast<unsigned char>(c));
        return out;
    }
    IPTextBoxDesc desc(const OLKRect& box, const std::u16string& text, int align, int vAlign = 'T')
    {
        IPTextBoxDesc d {};
        d.pageNumber = 0;
        d.box = box;
        d.fontName = "Helvetica";
        d.fontSize = 12;
        d.text = text.c_str();
        d.align = align;
        d.vAlign = vAlign;
        return d;
    }
    // A line's characters: '|' a paragraph mark, '^' a line break, ' ' a
    // positioning space.
    static std::string text(TLine* l)
    {
        std::string s;
        for (int i = 0; i < l->numChars; i++) {
            int u = ipTLGetUnichar(l, i);
            s += ipTLCharIsMarker(l, i) ? (u == 10 ? '|' : u == 13 ? '^' : '?') : u == 0xFFFE ? ' ' : char(u);
        }
        return s;
    }
    // The galley's lines that hold characters.
    static std::vector<TLine*> textLines(IPVis* g)
    {
        std::vector<TLine*> out;
        for (TLine* l = ipTLGalleyGetFirstLine(g); l && l->galley == g; l = l->next)
            if (l->numChars > 0)
                out.push_back(l);
        return out;
    }
    static std::string chainText(IPVis* g)
    {
        std::string s;
        for (TLine* l : textLines(g))
            s += text(l) + "/";
        return s;
    }
    static int paragraphs(IPVis* g)
    {
        int n = 0;
        for (TLine* l : textLines(g))
            n += ipTLEndsPara(l) ? 1 : 0;
        return n;
    }

    IPPage* page = nullptr;
};

TEST_F(TLTextBoxTest, BoxesHoldTheirTextAsAligned)
{
    const std::string words = "Several words that run well past one line of this box|A second paragraph";
    struct BoxCase {
        const char* name;
        OLKRect box; // top, left, bottom, right
        int align, vAlign;
        std::string text;
        int paragraphs; // lines ending a paragraph
        bool fromFile; // the font made from a font file, not found by name
    };
    const BoxCase cases[] = {
        {"left", {700, 72, 500, 300}, 'L', 'T', words, 2, false},
        {"centre", {700, 72, 500, 300}, 'C', 'T', words, 2, false},
        {"right", {700, 72, 500, 300}, 'R', 'T', words, 2, false},
        {"justified", {700, 72, 500, 300}, 'F', 'T', words, 2, false},
        {"bottom", {700, 72, 500, 300}, 'L', 'B', words, 2, false},
        {"font file, flat box raised", {600, 100, 600, 400}, 'L', 'T', "One line", 1, true},
        // The box's own paragraph mark is all it holds.
        {"empty text", {700, 72, 600, 300}, 'L', 'T', "", 1, false},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string t = u16(c.text);
        IPTextBoxDesc d = desc(c.box, t, c.align, c.vAlign);
        if (c.fromFile) {
            d.fontName = nullptr;
            d.fontFile = kTextBoxFontFile;
        }
        olkClearError();
        IPVis* g = ipDocCreateTextBox(page->doc, &d);
        ASSERT_NE(g, nullptr) << olkGetErrorMessage();
        OLKRect box {};
        ASSERT_EQ(ipTLGalleyGetBBox(g, &box), 1);
        OLKRect want = c.box;
        if (want.top == want.bottom)
            want.top += 200;
        EXPECT_NEAR(box.top, want.top, 0.01);
        EXPECT_NEAR(box.bottom, want.bottom, 0.01);
        std::vector<TLine*> lines = textLines(g);
        EXPECT_EQ(paragraphs(g), c.paragraphs) << chainText(g);
        if (c.text.empty()) {
            EXPECT_EQ(ipTLGalleyCountVisibleChars(g), 0);
            EXPECT_EQ(chainText(g), "|/");
            continue;
        }
        // The words come out as given, paragraph marks included.
        std::string joined;
        for (TLine* l : lines) {
            std::string s = text(l);
            while (!s.empty() && s.back() == ' ')
                s.pop_back();
            joined += (joined.empty() || joined.back() == '|' ? "" : " ") + s;
        }
        EXPECT_EQ(joined, c.text + "|");
        for (TLine* l : lines) {
            SCOPED_TRACE(text(l));
            EXPECT_GE(l->bbox.left, want.left - 0.5);
            EXPECT_LE(l->bbox.right, want.right + 0.5);
            EXPECT_LE(l->bbox.top, want.top + 0.5);
            EXPECT_GE(l->bbox.bottom, want.bottom - 0.5);
        }
        ASSERT_GE(lines.size(), c.paragraphs == 2 ? 3u : 1u) << chainText(g);
        // The first line of the first paragraph (never its last) shows the alignment.
        TLine* first = lines[0];
        float inkLeft = first->bbox.left - want.left, inkRight = want.right - first->bbox.right;
        switch (c.align) {
        case 'L': EXPECT_NEAR(inkLeft, 0, 0.5); break;
        case 'R': EXPECT_NEAR(inkRight, 0, 1.0); break;
        case 'C': EXPECT_NEAR(inkLeft, inkRight, 1.0); break;
        case 'F':
            EXPECT_NEAR(inkLeft, 0, 0.5);
            EXPECT_NEAR(inkRight, 0, 1.0);
            break;
        }
        if (c.vAlign == 'B')
            EXPECT_LT(lines.back()->bbox.bottom - want.bottom, 14.4) << "text set at the box's foot";
        else
            EXPECT_GT(first->bbox.top, want.top - 14.4) << "text set at the box's head";
    }
}

TEST_F(TLTextBoxTest, MissingFontIsRefusedByName)
{
    std::u16string t = u16("words");
    IPTextBoxDesc d = desc({700, 72, 600, 300}, t, 'L');
    d.fontFile = "/nonexistent/NoSuchFace.ttf";
    d.fontName = "NoSuchFaceAnywhere";
    olkClearError();
    EXPECT_EQ(ipDocCreateTextBox(page->doc, &d), nullptr);
    EXPECT_EQ(olkGetError(), 26);
    EXPECT_STREQ(olkGetErrorMessage(), "Font NoSuchFaceAnywhere not available");
    EXPECT_EQ(page->galleys, nullptr) << "no box is made without a font";
    // A bad alignment code is refused before anything is made.
    d = desc({700, 72, 600, 300}, t, 'X');
    olkClearError();
    EXPECT_EQ(ipDocCreateTextBox(page->doc, &d), nullptr);
    EXPECT_NE(olkGetError(), 0);
    d = desc({700, 72, 600, 300}, t, 'L');
    d.pageNumber = 5;
    EXPECT_EQ(ipDocCreateTextBox(page->doc, &d), nullptr) << "a page the document does not have";
}

TEST_F(TLTextBoxTest, PageBuildEndsALineAtABreakInsideIt)
{
    std::u16string t = u16("Opening words then more");
    IPTextBoxDesc d = desc({700, 72, 500, 400}, t, 'L');
    IPVis* g = ipDocCreateTextBox(page->doc, &d);
    ASSERT_NE(g, nullptr) << olkGetErrorMessage();
    TLine* first = ipTLGalleyGetFirstLine(g);
    ASSERT_EQ(text(first), "Opening words then more|");
    // A paragraph mark and a line break put in without a reflow, as a page
    // read from a file may hold them.
    const char16_t mark[] = {10, 0}, brk[] = {13, 0};
    ASSERT_EQ(ipTLInsertStr(first, 13, mark, nullptr, 0, nullptr, nullptr), 1);
    ASSERT_EQ(ipTLInsertStr(first, 7, brk, nullptr, 0, nullptr, nullptr), 1);
    ASSERT_EQ(text(first), "Opening^ words| then more|");
    int remedy = ipGetOversetRemedy();
    EXPECT_EQ(ipPageReflowInnerBreaks(page), 0) << olkGetErrorMessage();
    EXPECT_EQ(ipGetOversetRemedy(), remedy);
    EXPECT_EQ(chainText(g), "Opening^/ words|/ then more|/");
    EXPECT_EQ(paragraphs(g), 2);
    std::vector<TLine*> lines = textLines(g);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_LT(lines[1]->baseline, lines[0]->baseline);
    EXPECT_LT(lines[2]->baseline, lines[1]->baseline);
    // Nothing left to split: a second pass changes nothing.
    EXPECT_EQ(ipPageReflowInnerBreaks(page), 0);
    EXPECT_EQ(chainText(g), "Opening^/ words|/ then more|/");
    EXPECT_EQ(ipPageReflowInnerBreaks(nullptr), 0);
}

// With the thread's suppress-analysis switch on, page analysis adds no
// paragraph break where a left-aligned paragraph's left edge jumps; off, the
// same lines split there.
class TLSuppressAnalysisTest : public ContentTest
{
};

TEST_F(TLSuppressAnalysisTest, NoBreaksAreAddedAtIndents)
{
    const std::string content = "BT /F1 10 Tf 1 0 0 1 100 700 Tm (aaaa bbbb) Tj ET\n"
                                "BT /F1 10 Tf 1 0 0 1 100 686 Tm (aaaa) Tj ET\n"
                                "BT /F1 10 Tf 1 0 0 1 120 672 Tm (cccc dd) Tj ET\n"
                                "BT /F1 10 Tf 1 0 0 1 120 658 Tm (ee#) Tj ET\n"; // # ends a paragraph
    const std::string courier = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>";
    struct Guard {
        ~Guard() { ipSetSuppressTextAnalysis(0); }
    } restore;
    EXPECT_EQ(ipGetSuppressTextAnalysis(), 0) << "off at start";
    for (int suppressed : {1, 0}) {
        SCOPED_TRACE(suppressed ? "suppressed" : "analysed");
        IPPage* page = read(content, courier);
        ASSERT_NE(page, nullptr);
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        TLine* first = quarntest::tlineChainOfTextObjects(page, options);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->next, nullptr);
        for (TLine* l = first; l; l = l->next)
            l->fontSize = 10;
        OLKQuad box = {{100, 500}, {100, 720}, {500, 720}, {500, 500}};
        ipTLGalleySetQuad(ipTLGetGalley(first), &box);
        ASSERT_EQ(ipTLComputeParaAlign(first), 'L');
        ipSetSuppressTextAnalysis(suppressed);
        EXPECT_EQ(ipGetSuppressTextAnalysis(), suppressed);
        ASSERT_EQ(ipTLComputeIndentParaBreaks(first), 0) << olkGetErrorMessage();
        EXPECT_EQ(ipTLEndsPara(first->next) ? 1 : 0, suppressed ? 0 : 1);
        ipSetSuppressTextAnalysis(0);
    }
}

// The tool's new-text-box on a blank page: the saved page's words are the
// text's, inside the box; undo takes the box away; a missing font is named.
TEST(TLTextBoxTool, NewTextBoxSavesItsWordsInsideTheBox)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    quarntest::TempDir dir;
    std::string blank = dir.file("blank.pdf");
    {
        PdfFile pdf = contentPdf("");
        std::ofstream(blank, std::ios::binary) << pdf.build();
    }
    const std::string text = "Alpha beta gamma delta epsilon zeta eta theta iota\\pKappa lambda";
    const std::string box = "100 400 300 600";
    auto edit = [&](const std::string& name, const std::string& script, bool save) {
        std::string path = dir.file(name + ".txt");
        std::ofstream(path) << script << "\n";
        std::vector<std::string> command {"edit", blank, path};
        if (save) {
            command.push_back("--out");
            command.push_back(dir.file(name + ".pdf"));
        }
        return command;
    };
    const std::string make = "page 0\nnew-text-box " + box + " 12 Helvetica C T " + text + "\n";
    std::vector<std::vector<std::string>> commands {
        edit("made", make + "galleys", true),
        edit("undone", make + "undo\ngalleys", true),
        edit("missing", "page 0\nnew-text-box " + box + " 12 NoSuchFaceAnywhere L T x", false),
    };
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size()) << batchErrors;
    ASSERT_EQ(runs[0].rc, 0) << "made: " << runs[0].errors;
    EXPECT_EQ(runs[0].out.rfind("galley 1\ngalley 1 " + box + " ", 0), 0u) << runs[0].out;
    ASSERT_EQ(runs[1].rc, 0) << "undone: " << runs[1].errors;
    EXPECT_EQ(runs[1].out.find("galley 1 "), std::string::npos) << "undone: the box is still listed\n" << runs[1].out;
    EXPECT_EQ(runs[2].rc, 1);
    EXPECT_NE(runs[2].errors.find("Font NoSuchFaceAnywhere not available (26)"), std::string::npos)
        << runs[2].errors;

    std::string bbox;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", "-bbox", dir.file("made.pdf"), "-"}, &bbox), 0);
    std::vector<std::string> words;
    std::istringstream lines(bbox);
    for (std::string line; std::getline(lines, line);) {
        double x0, y0, x1, y1;
        size_t at = line.find("<word ");
        if (at == std::string::npos
            || std::sscanf(line.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"", &x0, &y0,
                   &x1, &y1)
                != 4)
            continue;
        size_t open = line.find('>', at), close = line.find("</word>");
        std::string word = line.substr(open + 1, close - open - 1);
        words.push_back(word);
        SCOPED_TRACE(word);
        // pdftotext measures from the page's top (792).
        EXPECT_GE(x0, 100 - 0.5);
        EXPECT_LE(x1, 300 + 0.5);
        EXPECT_GE(792 - y1, 400 - 0.5);
        EXPECT_LE(792 - y0, 600 + 0.5);
    }
    std::string joined;
    for (const std::string& w : words)
        joined += (joined.empty() ? "" : " ") + w;
    EXPECT_EQ(joined, "Alpha beta gamma delta epsilon zeta eta theta iota Kappa lambda");
    std::string undone;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", dir.file("undone.pdf"), "-"}, &undone), 0);
    EXPECT_EQ(undone.find_first_not_of(" \n\f"), std::string::npos) << "undone: " << undone;
}

} // namespace
