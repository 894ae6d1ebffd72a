// quarntool edit's autofit, fit and vertical fill on the one-box reportlab
// page (galley_fixtures.py): overflowing text shrunk back into its box and
// saved with its scale, and a table of fits read back through `fit`.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::splitText;

// Words typed at the start of the box: enough to push its text past the bottom.
const char* const kTyped = "Several added words push every following line of this justified box well past "
                           "its bottom edge so that some text no longer fits ";
// Typing lets a box that may grow follow its text; the box that is to be
// fitted says it keeps its size, so that the typed words overset it.
const std::string kTypeIntoKeptBox = std::string("galley-set 1 CanGrow false;type 1:0 ") + kTyped;

// Reads a saved page: "ts <TS|->", "shrink <DoShrink|->" and
// "leading <LeadingAdjust|->" of its first Galley point, "size <a>" per text
// matrix (the fixture's text is set at size 1), then
// "word <xMin> <yMin> <xMax> <yMax>" per word in page space, read by
// pdftotext -bbox.
const char* const kSavedFit = R"py(
import subprocess, sys, re, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    page = pdf.pages[0]
    height = float(page.mediabox[3])
    for operands, op in pikepdf.parse_content_stream(page):
        if str(op) == 'DP' and len(operands) == 2 and operands[1].get('/Type') == pikepdf.Name('/Galley'):
            d = operands[1]
            print('ts', float(d.TS) if '/TS' in d else '-')
            print('shrink', int(d.DoShrink) if '/DoShrink' in d else '-')
            print('leading', float(d.LeadingAdjust) if '/LeadingAdjust' in d else '-')
        if str(op) == 'Tm':
            print('size', round(float(operands[0]), 3))
xml = subprocess.run(['/usr/bin/pdftotext', '-bbox', sys.argv[1], '-'], capture_output=True, text=True).stdout
for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">', xml):
    x0, y0, x1, y1 = (float(v) for v in m.groups())
    print('word', x0, height - y1, x1, height - y0)
)py";

class AutoFitToolTest : public filtertest::GalleyFixtureSuite<AutoFitToolTest>
{
protected:
    static void SetUpTestSuite()
    {
        std::string out;
        if (!makeGalleyFixtures(&out))
            return;
        for (const std::string& line : splitText(out, '\n')) {
            std::istringstream in(line);
            std::string name;
            std::vector<double> b(4);
            if (in >> name >> b[0] >> b[1] >> b[2] >> b[3] && name.find("one-box") != std::string::npos)
                box = b;
        }
    }
    void SetUp() override
    {
        GalleyFixtureSuite::SetUp();
        if (stopped())
            return;
        ASSERT_EQ(box.size(), 4u) << "galley_fixtures.py make failed";
    }
    int edit(const std::string& script, std::string* out, std::string* errors,
        const std::vector<std::string>& options = {})
    {
        return filtertest::runEditScript(dir, filtertest::scriptLines(script), fixture("one-box.pdf"), out, errors,
            options);
    }
    // The box moved down at the bottom by `by` points, as a `box` line.
    std::string deeperBox(double by)
    {
        char text[160];
        std::snprintf(text, sizeof text, "box 1 %g %g %g %g", box[0], box[1] - by, box[2], box[3]);
        return text;
    }

    static inline std::vector<double> box;
};

// `fit 1`'s output: mode, scale and state.
struct FitLine {
    int mode = -1, state = -1;
    double ts = 0;
};

FitLine fitLine(const std::string& out)
{
    FitLine f;
    size_t at = out.rfind("fit mode=");
    if (at != std::string::npos)
        std::sscanf(out.c_str() + at, "fit mode=%d ts=%lf state=%d", &f.mode, &f.ts, &f.state);
    return f;
}

// Overflowing text shrunk by font scale fits again: nothing overset, the
// saved Galley point keeps its scale and switch, the page is not overset
// when reopened, and every word lies in the box.
TEST_F(AutoFitToolTest, OverflowingBoxShrinksBackIntoItsBox)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    std::string out, errors, saved = dir.file("fitted.pdf");
    ASSERT_EQ(edit("page 0;editable;" + kTypeIntoKeptBox
                       + ";galleys;autofit 1 DoShrink=1 ShrinkFonts=1;galleys;fit 1",
                  &out, &errors, {"--out", saved}),
        0)
        << errors;
    size_t autofit = out.find("galley 1 ", out.find("galley 1 ") + 1);
    ASSERT_NE(autofit, std::string::npos) << out;
    EXPECT_NE(out.substr(0, autofit).find(" overset=1"), std::string::npos) << "typing did not overset: " << out;
    EXPECT_EQ(out.find(" overset=1", autofit), std::string::npos) << out;
    FitLine f = fitLine(out);
    EXPECT_EQ(f.mode, 3) << out;
    EXPECT_NE(f.state, 1) << out;
    EXPECT_LT(f.ts, 1) << out;
    EXPECT_GT(f.ts, 0.7) << out;

    std::string reopened;
    ASSERT_EQ(filtertest::runEditScript(dir, "page 0\neditable\npage-overset\nfit 1", saved, &reopened, &errors), 0)
        << errors;
    EXPECT_NE(reopened.find("page-overset 0\n"), std::string::npos) << reopened;
    EXPECT_NEAR(fitLine(reopened).ts, f.ts, 0.001) << reopened;

    std::string read;
    ASSERT_EQ(run({"/usr/bin/python3", "-c", kSavedFit, saved}, &read), 0) << read;
    double ts = 0;
    int shrink = 0, words = 0;
    for (const std::string& line : splitText(read, '\n')) {
        std::istringstream in(line);
        std::string head;
        in >> head;
        if (head == "ts")
            in >> ts;
        else if (head == "shrink")
            in >> shrink;
        else if (head == "word") {
            double l, b, r, t;
            in >> l >> b >> r >> t;
            words++;
            EXPECT_TRUE(l >= box[0] - 1 && r <= box[2] + 1 && b >= box[1] - 1 && t <= box[3] + 1)
                << "word outside the box: " << line;
        }
    }
    EXPECT_GT(ts, 0) << read;
    EXPECT_LT(ts, 1) << read;
    EXPECT_EQ(shrink, 1) << read;
    // The fixture's 70 words and the typed ones.
    EXPECT_EQ(words, 70 + static_cast<int>(splitText(kTyped, ' ').size()) - 1) << read;

    // The flight check lists the box once, for its size change; typed text
    // left overset is listed as such instead.
    std::string check;
    ASSERT_EQ(run({quarntoolPath(), "flight-check", saved}, &check), 0) << check;
    char expected[64];
    std::snprintf(expected, sizeof expected, "item 0 3 %d ", static_cast<int>(std::lround((1 - ts) * 100)));
    EXPECT_EQ(check.rfind(expected, 0), 0u) << check;
    EXPECT_NE(check.find("\ncounts 0 0 0 1\n"), std::string::npos) << check;
    std::string overset = dir.file("overset.pdf");
    ASSERT_EQ(edit("page 0;editable;" + kTypeIntoKeptBox, &out, &errors, {"--out", overset}), 0) << errors;
    ASSERT_EQ(run({quarntoolPath(), "flight-check", overset}, &check), 0) << check;
    EXPECT_EQ(check.rfind("item 0 2 0 ", 0), 0u) << check;
    EXPECT_NE(check.find("\ncounts 0 0 1 0\n"), std::string::npos) << check;
}

// Fits read back through `fit 1`: a box that already fits is left alone,
// vertical fill acts on underfull text only when asked to, stretching
// scales the fonts up, and a box of two lines is never stretched.
TEST_F(AutoFitToolTest, FitsFollowTheSettingsAndTheState)
{
    struct Case {
        const char* name;
        std::string script;
        int galley, mode, state; // state 0: either underfull or fitting
        double tsLow, tsHigh;
    } cases[] = {
        {"fitting box untouched", "autofit 1 DoShrink=1 ShrinkFonts=1 DoStretch=1 StretchFonts=1", 1, 3, 3, 1, 1},
        {"fill only when overset", deeperBox(40) + ";valign 1 F", 1, 1, 2, 1, 1},
        {"fill underfull", deeperBox(40) + ";galley-set 1 OnlyFitIfOverSet 0;valign 1 F", 1, 1, 3, 1, 1},
        {"stretch by fonts", deeperBox(40) + ";autofit 1 DoStretch=1 StretchFonts=1", 1, 3, 0, 1.05, 2},
        {"shrink by leading", kTypeIntoKeptBox + ";autofit 1 DoShrink=1 ShrinkLeading=1", 1, 3, 3,
            1, 1},
        {"two lines never stretched",
            std::string("new-box 72 300 540 400 10 Helvetica;type 2:0 ") + kTyped + ";autofit 2 DoStretch=1 StretchFonts=1", 2, 3,
            2, 1, 1},
    };
    for (const Case& c : cases) {
        std::string out, errors;
        ASSERT_EQ(edit("page 0;editable;" + c.script + ";fit " + std::to_string(c.galley), &out, &errors), 0)
            << c.name << ": " << errors;
        FitLine f = fitLine(out);
        EXPECT_EQ(f.mode, c.mode) << c.name << ": " << out;
        if (c.state)
            EXPECT_EQ(f.state, c.state) << c.name << ": " << out;
        else
            EXPECT_TRUE(f.state == 2 || f.state == 3) << c.name << ": " << out;
        EXPECT_GE(f.ts, c.tsLow - 1e-6) << c.name << ": " << out;
        EXPECT_LE(f.ts, c.tsHigh + 1e-6) << c.name << ": " << out;
    }
}

// The searches stop at their limits: the leading at MaxLeading in a box far
// too deep, shrinking by leading at the last 5 per cent step above
// MinLeading, and the font size in whole points up to 3 above.
TEST_F(AutoFitToolTest, SearchesStopAtTheirLimits)
{
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    const std::string fill = "galley-set 1 OnlyFitIfOverSet 0;galley-set 1 DoWordSpace 0;galley-set 1 DoCharSpace 0;";
    struct Case {
        const char* name;
        std::string script;
        double leading; // -1: not checked
        double lowSize, highSize; // every text matrix's size in this range, whole points
    } cases[] = {
        {"leading stays at its most", deeperBox(215) + ";" + fill + "valign 1 F", 2, 10, 10},
        {"leading shrinks in steps",
            kTypeIntoKeptBox + kTyped + kTyped + kTyped
                + ";autofit 1 DoShrink=1 ShrinkLeading=1 DoCharSpace=0",
            std::pow(0.95, 9), 10, 10},
        {"font size stays at its most", deeperBox(215) + ";" + fill + "galley-set 1 DoLeading 0;galley-set 1 DoFontSize 1;valign 1 F", -1,
            13, 13},
        {"font size in whole points", deeperBox(15) + ";" + fill + "galley-set 1 DoLeading 0;galley-set 1 DoFontSize 1;valign 1 F", -1,
            10, 13},
    };
    for (const Case& c : cases) {
        std::string out, errors, saved = dir.file("limits.pdf"), read;
        ASSERT_EQ(edit("page 0;editable;" + c.script, &out, &errors, {"--out", saved}), 0) << c.name << ": " << errors;
        ASSERT_EQ(run({"/usr/bin/python3", "-c", kSavedFit, saved}, &read), 0) << c.name << ": " << read;
        int sizes = 0;
        for (const std::string& line : splitText(read, '\n')) {
            std::istringstream in(line);
            std::string head;
            double v = 0;
            in >> head;
            if (head == "leading" && c.leading >= 0) {
                EXPECT_TRUE(in >> v) << c.name << ": " << read;
                EXPECT_NEAR(v, c.leading, 0.001) << c.name;
            } else if (head == "size" && in >> v) {
                sizes++;
                EXPECT_TRUE(v >= c.lowSize && v <= c.highSize && std::fabs(v - std::round(v)) < 0.001)
                    << c.name << ": size " << v;
            }
        }
        EXPECT_GT(sizes, 0) << c.name << ": " << read;
    }
}

} // namespace
