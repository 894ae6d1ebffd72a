// The flight check: overset and autofitted text boxes become items (with
// their texts, quads and kinds, and found again on the page), small autofit
// changes and fitting boxes do not; pages not loaded are skipped unless the
// check may load them, and then the caller's page callbacks run around each;
// a portfolio is checked member by member and a member that fails to open
// stops the run with its error, the items found so far kept. Also the colour
// tests of objects (all grey, all CMYK). quarntool flight-check on a
// reportlab page whose box is made to overflow.
#include "test_content_support.h"
#include "test_filter_support.h"

#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipdoccollection.h"
#include "ipflightcheck.h"
#include "ipselect.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "ipviscolourfamily.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

const char kLongText[] = "Words enough to run far past the bottom of a box only one line high, and more "
                         "words again so that nothing of this fits.";

// A text box with the text on a loaded page of the document; NULL with the error.
IPVis* makeBox(IPDoc* doc, int pageIndex, const OLKRect& box, const char* text)
{
    std::u16string t;
    for (const char* c = text; *c; c++)
        t += static_cast<char16_t>(*c);
    IPTextBoxDesc d {};
    d.pageNumber = pageIndex;
    d.box = box;
    d.fontName = "Helvetica";
    d.fontSize = 12;
    d.text = t.c_str();
    d.align = 'L';
    d.vAlign = 'T';
    return ipDocCreateTextBox(doc, &d);
}

const OLKRect kLowBox = {700, 72, 685, 300}; // top, left, bottom, right: one line high
const OLKRect kTallBox = {700, 72, 400, 300};

// What a check found, one "<page>:<category>:<value>:<text>" per item.
std::string itemsOf(const IPFlightCheck* check)
{
    std::string out;
    for (int i = 0; i < ipFlightCheckGetItemCount(check); i++) {
        const IPFlightCheckItem* item = ipFlightCheckGetItem(check, i);
        out += (i ? " " : "") + std::to_string(item->pageNum) + ":" + std::to_string(item->category) + ":"
            + std::to_string(item->value) + ":" + ipFlightCheckItemGetText(item);
    }
    return out;
}

// The caller's page callbacks of the tests: each call is recorded; prepare
// makes an overflowing text box on the page, as text lines made from a page
// would give one.
struct Calls {
    std::string log;
    bool makeBoxes = true;
    static int prepare(void* user, IPDoc* doc, int n)
    {
        auto* calls = static_cast<Calls*>(user);
        calls->log += "p" + std::to_string(n);
        if (calls->makeBoxes && !makeBox(doc, n, kLowBox, kLongText))
            return olkErrorOr(OLK_E_INTERNAL);
        return 0;
    }
    static void release(void* user, IPDoc*, int n) { static_cast<Calls*>(user)->log += "r" + std::to_string(n); }
    static void free(void* user, IPDoc*, int n) { static_cast<Calls*>(user)->log += "f" + std::to_string(n); }
    IPFlightCheckPageCallbacks table() { return {this, prepare, release, free}; }
};

class FlightCheckTest : public ContentTest
{
protected:
    void TearDown() override
    {
        for (IPDoc* d : docs)
            ipSelectUndoClear(ipDocGetSelection(d));
        ContentTest::TearDown();
    }
};

TEST_F(FlightCheckTest, OversetAndAutofittedBoxesBecomeItems)
{
    struct Case {
        const char* name;
        bool overflow;
        float ts; // 0: no TS
        const char* fitKey; // ShrinkFonts or StretchFonts, or NULL
        const char* items; // "" for no record
    };
    const Case cases[] = {
        {"fitting box", false, 0, nullptr, ""},
        {"overset", true, 0, nullptr, "0:2:0:Overset text"},
        {"overset and shrunk by a quarter", true, 0.75f, "ShrinkFonts", "0:2:0:Overset text 0:3:25:Auto-fit size change (25%)"},
        {"shrunk by 5%", false, 0.95f, "ShrinkFonts", ""},
        {"grown by 20%", false, 1.2f, "StretchFonts", "0:3:20:Auto-fit size change (20%)"},
        {"size changed without autofit on", false, 0.5f, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPPage* page = read("BT /F1 10 Tf 72 760 Td (Heading) Tj ET", kHelveticaF1);
        ASSERT_NE(page, nullptr);
        IPVis* box = makeBox(document, 0, c.overflow ? kLowBox : kTallBox, c.overflow ? kLongText : "Short");
        ASSERT_NE(box, nullptr) << olkGetErrorMessage();
        if (c.ts > 0) {
            IPDict* dict = ipTLGalleyGetDict(box);
            ASSERT_NE(dict, nullptr);
            IPObj v;
            ASSERT_EQ(ipDictPut(dict, ipNameIntern("TS"), ipObjSetReal(c.ts, &v)), 0);
            if (c.fitKey) {
                ASSERT_EQ(ipDictPut(dict, ipNameIntern(c.fitKey), ipObjSetBool(1, &v)), 0);
            }
        }
        olkClearError();
        IPFlightCheck* check = ipFlightCheckRun(document, 0, nullptr);
        EXPECT_EQ(olkGetError(), 0) << olkGetErrorMessage();
        EXPECT_EQ(itemsOf(check), c.items);
        if (!*c.items) {
            EXPECT_EQ(check, nullptr);
            continue;
        }
        ASSERT_NE(check, nullptr);
        EXPECT_EQ(check->mode, 1);
        int count = ipFlightCheckGetItemCount(check);
        EXPECT_EQ(ipFlightCheckGetCategoryCount(check, 2) + ipFlightCheckGetCategoryCount(check, 3), count);
        EXPECT_EQ(ipFlightCheckGetItem(check, count), nullptr);
        EXPECT_EQ(ipFlightCheckGetItem(check, -1), nullptr);
        for (int i = 0; i < count; i++) {
            const IPFlightCheckItem* item = ipFlightCheckGetItem(check, i);
            EXPECT_EQ(item->doc, document);
            EXPECT_EQ(item->kind, IP_VIS_GROUP);
            // The item leads back to its box.
            EXPECT_EQ(ipFlightCheckFindObject(page, item), box);
            IPFlightCheckItem moved = *item;
            moved.quad.ur.x += 0.01f;
            EXPECT_EQ(ipFlightCheckFindObject(page, &moved), nullptr);
        }
        ipFlightCheckFree(check);
    }
    EXPECT_EQ(ipFlightCheckGetCategoryCount(nullptr, 2), -1);
    EXPECT_EQ(ipFlightCheckItemGetText(nullptr), "");
    IPFlightCheckItem other {};
    other.category = 1;
    EXPECT_EQ(ipFlightCheckItemGetText(&other), "");
    ipFlightCheckFree(nullptr);
}

TEST_F(FlightCheckTest, PagesAreLoadedOnlyWhenAskedAndTheCallbacksRunAroundThem)
{
    // A document without pages has nothing to check.
    PdfFile none;
    none.withInfo = false;
    none.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    none.object(3, "<< /Type /Pages /Kids [] /Count 0 >>");
    IPDoc* noPages = openPath(write(none.build(), "none.pdf"));
    ASSERT_NE(noPages, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(ipFlightCheckRun(noPages, 1, nullptr), nullptr);
    EXPECT_EQ(ipFlightCheckRun(nullptr, 1, nullptr), nullptr);

    IPDoc* doc = openPath(write(basicPdf(2).build(), "two.pdf"));
    ASSERT_NE(doc, nullptr);
    Calls calls;
    IPFlightCheckPageCallbacks table = calls.table();
    // Pages not loaded are skipped entirely: no callback, no item.
    EXPECT_EQ(ipFlightCheckRun(doc, 0, &table), nullptr);
    EXPECT_EQ(calls.log, "");
    EXPECT_EQ(ipDocGetPage(doc, 0), nullptr);
    olkClearError();

    // Loaded by the check: prepared, checked, then released and freed.
    IPFlightCheck* check = ipFlightCheckRun(doc, 1, &table);
    EXPECT_EQ(olkGetError(), 0) << olkGetErrorMessage();
    EXPECT_EQ(calls.log, "p0r0f0p1r1f1");
    EXPECT_EQ(itemsOf(check), "0:2:0:Overset text 1:2:0:Overset text");
    EXPECT_EQ(ipFlightCheckGetCategoryCount(check, 2), 2);
    ipFlightCheckFree(check);

    // The boxes made the pages edited, so they stay loaded: now they are
    // checked without loading, and the check releases nothing.
    calls.log.clear();
    calls.makeBoxes = false;
    check = ipFlightCheckRun(doc, 0, &table);
    EXPECT_EQ(calls.log, "p0p1");
    EXPECT_EQ(itemsOf(check), "0:2:0:Overset text 1:2:0:Overset text");
    ipFlightCheckFree(check);
}

// The thread's progress reporter shows each page; a cancel noticed before a
// page ends the check there, with what was found and no error.
TEST_F(FlightCheckTest, ACancelKeepsWhatWasFound)
{
    IPDoc* doc = openPath(write(basicPdf(3).build(), "three.pdf"));
    ASSERT_NE(doc, nullptr);
    for (int n = 0; n < 3; n++) {
        ASSERT_NE(load(doc, n), nullptr);
        ASSERT_NE(makeBox(doc, n, kLowBox, kLongText), nullptr) << olkGetErrorMessage();
    }
    MessageRecorder recorder;
    OLKProgress* progress = olkProgressCreate(100);
    ASSERT_NE(progress, nullptr);
    // The user cancels while the second page is shown.
    olkProgressSetCallbacks(progress, MessageRecorder::message, nullptr,
        [](void* user) {
            const std::vector<std::string>& shown = static_cast<MessageRecorder*>(user)->messages;
            return std::find(shown.begin(), shown.end(), "Checking page 2...") != shown.end() ? 1 : 0;
        },
        nullptr, &recorder);
    ipSetProgress(progress);
    Calls calls;
    calls.makeBoxes = false;
    IPFlightCheckPageCallbacks table = calls.table();
    IPFlightCheck* check = ipFlightCheckRun(doc, 1, &table);
    ipSetProgress(nullptr);
    olkProgressFree(progress);
    EXPECT_EQ(olkGetError(), 0) << olkGetErrorMessage();
    EXPECT_EQ(itemsOf(check), "0:2:0:Overset text 1:2:0:Overset text");
    EXPECT_EQ(calls.log, "p0p1");
    EXPECT_EQ(recorder.messages, (std::vector<std::string> {"Checking page 1...", "Checking page 2..."}));
    ipFlightCheckFree(check);
}

TEST_F(FlightCheckTest, PortfoliosAreCheckedMemberByMemberAndAFailingMemberStopsTheRun)
{
    // Members sorted by name: a.pdf (one page), b.pdf (not a PDF), c.pdf.
    PdfFile pdf = basicPdf(1);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Collection << /Type /Collection >> /Names << /EmbeddedFiles 20 0 R >> >>");
    pdf.object(20, "<< /Names [(a.pdf) 30 0 R (b.pdf) 31 0 R (c.pdf) 32 0 R] >>");
    const std::string members[] = {basicPdf(1).build(), "not a PDF at all", basicPdf(1).build()};
    for (int i = 0; i < 3; i++) {
        pdf.object(30 + i, "<< /Type /Filespec /F (x) /EF << /F " + std::to_string(40 + i) + " 0 R >> >>");
        pdf.stream(40 + i, "/Type /EmbeddedFile", members[i]);
    }
    IPDoc* portfolio = openPath(write(pdf.build(), "portfolio.pdf"));
    ASSERT_NE(portfolio, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(ipDocGetEntryCount(portfolio), 3);
    Calls calls;
    IPFlightCheckPageCallbacks table = calls.table();
    IPFlightCheck* check = ipFlightCheckRun(portfolio, 1, &table);
    ASSERT_NE(check, nullptr);
    EXPECT_NE(olkGetError(), 0);
    // The first member's box was found; the third was never reached.
    EXPECT_EQ(itemsOf(check), "0:2:0:Overset text");
    EXPECT_EQ(calls.log, "p0r0f0");
    const IPFlightCheckItem* item = ipFlightCheckGetItem(check, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->doc, ipDocGetMember(portfolio, 0));
    EXPECT_EQ(ipDocGetParentCollection(item->doc), portfolio);
    ipFlightCheckFree(check);

    // A portfolio without members.
    PdfFile bare = basicPdf(1);
    bare.object(1, "<< /Type /Catalog /Pages 3 0 R /Collection << /Type /Collection >> >>");
    IPDoc* membersNone = openPath(write(bare.build(), "bare.pdf"));
    ASSERT_NE(membersNone, nullptr);
    check = ipFlightCheckRun(membersNone, 1, &table);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_NO_SUCH_OBJECT);
    EXPECT_STREQ(olkGetErrorMessage(), "Collection document without collections");
    EXPECT_EQ(ipFlightCheckGetItemCount(check), 0);
    ipFlightCheckFree(check);
}

// The colour tests, each on the first drawn object of a page.
TEST_F(FlightCheckTest, ObjectColoursAreGreyOrCMYK)
{
    const std::string resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> "
                                  "/ColorSpace << /IG [/Indexed /DeviceGray 1 <00ff>] "
                                  "/IR [/Indexed /DeviceRGB 1 <000000ffffff>] /IK [/Indexed /DeviceCMYK 0 <00000000>] >> >>";
    struct Case {
        const char* name;
        const char* content;
        int grey, cmyk;
    };
    const Case cases[] = {
        {"RGB stroke, grey fill", "0 0 1 RG 0.5 g 10 10 50 50 re B", 0, 0},
        {"grey stroke and fill", "0.2 G 0.5 g 10 10 50 50 re B", 1, 0},
        {"RGB fill of a stroked-only path", "1 0 0 rg 0.5 G 10 10 50 50 re S", 1, 0},
        {"CMYK stroke and fill", "0 0 0 1 K 0 1 0 0 k 10 10 50 50 re B", 0, 1},
        {"indexed over grey", "/IG cs 1 sc 10 10 50 50 re f", 1, 0},
        {"indexed over RGB", "/IR cs 1 sc 10 10 50 50 re f", 0, 0},
        {"indexed over CMYK", "/IK cs 0 sc 10 10 50 50 re f", 0, 1},
        {"RGB text", "BT 1 0 0 rg /F1 12 Tf 72 700 Td (x) Tj ET", 0, 0},
        {"grey text", "BT 0.3 g /F1 12 Tf 72 700 Td (x) Tj ET", 1, 0},
        {"grey inline image", "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \x80 EI Q", 1, 0},
        {"CMYK inline image", "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /CS /CMYK /BPC 8 ID \x80\x80\x80\x80 EI Q", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPPage* page = read(c.content, resources);
        ASSERT_NE(page, nullptr);
        IPVis* drawn = ipPageGetFirstVisObj(page, nullptr);
        while (drawn && drawn->kind != IP_VIS_PATH && drawn->kind != IP_VIS_TEXT && drawn->kind != IP_VIS_INLINE_IMAGE)
            drawn = ipVisGetNextInTree(drawn);
        ASSERT_NE(drawn, nullptr) << list(page);
        EXPECT_EQ(ipVisColoursAreGrey(page, drawn), c.grey);
        EXPECT_EQ(ipVisColoursAreCMYK(page, drawn), c.cmyk);
    }
    // Objects that paint nothing of their own pass both tests.
    EXPECT_EQ(ipVisColoursAreGrey(nullptr, nullptr), 1);
    EXPECT_EQ(ipVisColoursAreCMYK(nullptr, nullptr), 1);
}

// quarntool flight-check on the one-box page (galley_fixtures.py): nothing
// on the page as made; after its text is enlarged past the box and saved,
// one overset item inside the box, not seen without loading pages.
class FlightCheckToolTest : public filtertest::GalleyFixtureSuite<FlightCheckToolTest>
{
protected:
    static void SetUpTestSuite()
    {
        std::string out;
        if (makeGalleyFixtures(&out))
            boxLine = out;
    }
    static inline std::string boxLine;
};

TEST_F(FlightCheckToolTest, AnOverflowingBoxIsOneOversetItem)
{
    if (stopped())
        return;
    ASSERT_FALSE(boxLine.empty()) << "galley_fixtures.py failed";
    double l = 0, b = 0, r = 0, t = 0;
    ASSERT_EQ(std::sscanf(boxLine.c_str(), "one-box.pdf %lf %lf %lf %lf", &l, &b, &r, &t), 4) << boxLine;
    const std::string one = fixture("one-box.pdf"), big = dir.file("big.pdf");
    std::string out, errors;
    ASSERT_EQ(filtertest::runEditScript(dir, filtertest::scriptLines("page 0;editable;select-text 1:0 30;size 30;galleys;touch"),
                  one, &out, &errors, {"--out", big}),
        0)
        << errors;
    ASSERT_NE(out.find(" overset=1"), std::string::npos) << "the change did not overset: " << out;

    struct Run {
        std::vector<std::string> args;
        int rc;
        std::string out; // "" when not compared
    };
    const Run runs[] = {
        {{"flight-check", one}, 0, "counts 0 0 0 0\n"},
        {{"flight-check", big, "--no-load"}, 0, "counts 0 0 0 0\n"},
        {{"flight-check"}, 2, ""},
        {{"flight-check", dir.file("missing.pdf")}, 1, ""},
    };
    for (const Run& run : runs) {
        std::vector<std::string> argv {filtertest::quarntoolPath()};
        argv.insert(argv.end(), run.args.begin(), run.args.end());
        SCOPED_TRACE(argv.back());
        EXPECT_EQ(quarntest::runSeparately(argv, &out, &errors), run.rc) << errors;
        if (!run.out.empty()) {
            EXPECT_EQ(out, run.out);
        }
        if (run.rc == 1) {
            EXPECT_EQ(errors.rfind("quarntool: error ", 0), 0u) << errors;
        }
    }
    ASSERT_EQ(quarntest::runSeparately({filtertest::quarntoolPath(), "flight-check", big}, &out, &errors), 0) << errors;
    std::vector<std::string> lines = quarntest::splitText(out, '\n');
    ASSERT_EQ(lines.size(), 3u) << out; // the item, the counts and what follows the last newline
    int page = -1, category = 0, value = -1, kind = 0;
    double il = 0, ib = 0, ir = 0, it = 0;
    char text[64] = "";
    ASSERT_EQ(std::sscanf(lines[0].c_str(), "item %d %d %d %d %lf %lf %lf %lf %63[^\n]", &page, &category, &value,
                  &kind, &il, &ib, &ir, &it, text),
        9)
        << out;
    EXPECT_EQ(page, 0);
    EXPECT_EQ(category, 2);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(kind, 16);
    EXPECT_STREQ(text, "Overset text");
    // The quad is the text box's: the frame the text was set in.
    const double got[4] = {il, ib, ir, it}, frame[4] = {l, b, r, t};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(got[i], frame[i], 1.0) << "bound " << i;
    EXPECT_EQ(lines[1], "counts 0 0 1 0");
}

} // namespace
