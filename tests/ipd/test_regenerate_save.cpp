// Saving edited pages: the page steps in order, contents written anew that
// outlive the page's release, failures that keep the old contents, a read
// stopped at an error reported, and the bounds on the writer's work.
#include "test_content_support.h"

#include "global/files/olkprogress.h"
#include "ipcontentwriter.h"
#include "ipd.h"
#include "ipgroup.h"
#include "ipresdict.h"
#include "ipserialise.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "iptext.h"

#include "tests/common/oracles.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

using namespace contenttest;

// Moves on by one character after each hit, so overlapping matches count too. Nothing ties a match
// to whole operators: "\nf" would also be found at the start of a longer word on a new line, so
// callers choose patterns that fit the content they search.
int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

class RegenerateSaveTest : public ContentTest
{
protected:
    // Both settings outlive a test. An ASSERT that fails returns from the test body early, and the
    // progress object set there reports to a recorder on that body's stack. Clearing them here
    // keeps the next test from saving with a dead recorder or with the final mode still on.
    void TearDown() override
    {
        ipSetProgress(nullptr);
        ipSetSaveAsFinal(0);
        ContentTest::TearDown();
    }
    // The decoded Contents of a page of a saved file.
    std::string contentsOf(const std::string& path, int index = 0)
    {
        // Opens the saved file as a new document, so the text comes from what was written and not
        // from the page still in memory. A failure yields a marker such as "<no page>", which then
        // shows up in the caller's comparison. Two failures of the same kind compare equal, so a
        // test that compares two files must also look for real content.
        IPDoc* d = openPath(path);
        EXPECT_NE(d, nullptr) << olkGetErrorMessage();
        if (!d)
            return "<no document>";
        IPPage* page = load(d, index);
        if (!page)
            return "<no page>";
        IPObj* c = ipDictGet(page->dict, "Contents", IPOBJ_STREAM);
        return c ? data(c->v.stream) : "<no contents>";
    }
    // Writes into the test's own directory. A batch of 0 is an ordinary save; 1 asks for the batch
    // behaviour that keeps the edited mark on the page.
    int save(IPDoc* d, const std::string& name, int batch = 0)
    {
        return ipDocSerialise(dir.file(name).c_str(), d, 0, batch, 0, 0, nullptr, 0);
    }
};

TEST_F(RegenerateSaveTest, AnEditedPageIsWrittenAnewAndItsOldContentsLeftOut)
{
    IPPage* page = read("1 0 0 rg 0 0 10 10 re f");
    ASSERT_NE(page, nullptr);
    ipPageSetEdited(page);
    ASSERT_EQ(save(document, "a.pdf"), 0) << olkGetErrorMessage();
    std::string saved = readFile(dir.file("a.pdf"));
    // The writer spells a rectangle as lines, so the source text with "re" can come only from the
    // old stream.
    EXPECT_EQ(saved.find("0 0 10 10 re f"), std::string::npos) << "the old contents were written";
    // The rectangle 0 0 10 10 becomes its four corners in order, (0,0), (10,0), (10,10) and
    // (0,10), closed with h and filled with f. The colour comes before the path, and every
    // operator starts on a new line.
    EXPECT_EQ(contentsOf(dir.file("a.pdf")), "\n1 0 0 rg\n0 0 m\n10 0 l\n10 10 l\n0 10 l\nh\nf");
}

TEST_F(RegenerateSaveTest, TheContentsOutliveTheReleaseOfThePage)
{
    IPPage* page = read("0 0 5 5 re f");
    ASSERT_NE(page, nullptr);
    ipPageSetEdited(page);
    ASSERT_EQ(save(document, "first.pdf"), 0) << olkGetErrorMessage();
    // The second save runs after these pages are gone, so what the first save wrote anew must
    // belong to the document and not to a page. The list is emptied because its pointers are no
    // longer valid.
    for (IPPage* p : loaded)
        ipPageRelease(p);
    loaded.clear();
    ASSERT_EQ(save(document, "second.pdf"), 0) << olkGetErrorMessage();
    EXPECT_EQ(contentsOf(dir.file("second.pdf")), contentsOf(dir.file("first.pdf")));
    // The comparison above would also hold if both files gave the same failure marker. The corner
    // 5 5 shows that the rectangle itself is there.
    EXPECT_NE(contentsOf(dir.file("second.pdf")).find("5 5 l"), std::string::npos);
}

TEST_F(RegenerateSaveTest, ThePageStepsReportEachPageAndTidyItsMarks)
{
    PdfFile pdf = contentPdf("0 0 1 1 re f");
    // Replaces the page object that contentPdf made. The test neither loads this page nor marks it
    // edited, so the EditedPage key in the file is what asks for the rewrite.
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << >> "
                  "/OLKValidStructure 0 /EditedPage 1 >>");
    document = open(pdf.build());
    ASSERT_NE(document, nullptr);
    OLKProgress* progress = olkProgressCreate(100);
    MessageRecorder recorder;
    olkProgressSetCallbacks(progress, MessageRecorder::message, nullptr, nullptr, nullptr, &recorder);
    ipSetProgress(progress);
    // A batch save regenerates the page the last batch marked and marks it again.
    ASSERT_EQ(save(document, "batch.pdf", 1), 0) << olkGetErrorMessage();
    // Detached before the file is opened again, so the recorder holds the messages of the batch
    // save alone and the later save does not use this progress object.
    ipSetProgress(nullptr);
    std::string batch = readFile(dir.file("batch.pdf"));
    EXPECT_NE(batch.find("/EditedPage 1"), std::string::npos);
    EXPECT_EQ(batch.find("OLKValidStructure"), std::string::npos);
    // Messages count pages from 1, whereas load and the page callbacks count from 0.
    EXPECT_NE(std::find(recorder.messages.begin(), recorder.messages.end(), "Processing page 1 of 1"),
        recorder.messages.end());
    // The next ordinary save of that file writes the page anew and drops the key.
    IPDoc* again = openPath(dir.file("batch.pdf"));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(ipDocSerialise(dir.file("plain.pdf").c_str(), again, 0, 0, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(readFile(dir.file("plain.pdf")).find("/EditedPage"), std::string::npos);
    // The rewritten spelling shows that the page went through the writer again: a plain copy of
    // the source would still read 0 0 1 1 re f.
    EXPECT_EQ(contentsOf(dir.file("plain.pdf")), "\n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\nf");
    olkProgressFree(progress);
}

// The page is read but not marked edited, so the final setting alone must cause the rewrite. The
// check relies on the spelling: m and l lines in place of the source's re.
TEST_F(RegenerateSaveTest, AFinalSaveWritesEveryPageAnew)
{
    IPPage* page = read("0 0 2 2 re f");
    ASSERT_NE(page, nullptr);
    ipSetSaveAsFinal(1);
    ASSERT_EQ(save(document, "final.pdf"), 0) << olkGetErrorMessage();
    ipSetSaveAsFinal(0);
    EXPECT_EQ(contentsOf(dir.file("final.pdf")), "\n0 0 m\n2 0 l\n2 2 l\n0 2 l\nh\nf");
}

TEST_F(RegenerateSaveTest, AReadStoppedAtAnErrorIsWrittenAsReadAndSaid)
{
    // The second piece of the contents is no stream: the read stops after the first.
    PdfFile pdf = contentPdf("0 0 3 3 re f");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents [5 0 R 6 0 R] /Resources << >> >>");
    // Object 6 is the number 7, where the Contents array of the page needs a stream.
    pdf.object(6, "7");
    IPPage* page = read(pdf);
    ASSERT_NE(page, nullptr);
    // Checks the fixture before the save. If the reader accepted the second piece, the rest of the
    // test would pass through an ordinary save and prove nothing about a partial read.
    ASSERT_NE(page->contentReadError, 0) << "the fixture must stop the read";
    ipPageSetEdited(page);
    OLKProgress* progress = olkProgressCreate(100);
    MessageRecorder recorder;
    olkProgressSetCallbacks(progress, MessageRecorder::message, nullptr, nullptr, nullptr, &recorder);
    ipSetProgress(progress);
    ASSERT_EQ(save(document, "partial.pdf"), 0) << olkGetErrorMessage();
    // Detached before it is freed, or the library would keep a pointer to a freed progress object.
    ipSetProgress(nullptr);
    olkProgressFree(progress);
    EXPECT_NE(std::find(recorder.messages.begin(), recorder.messages.end(),
                  "Page 1 was read only up to an error; it is written as read"),
        recorder.messages.end());
    // The save succeeds with what was read: the rectangle of the first piece, rewritten, and
    // nothing in place of the second.
    EXPECT_EQ(contentsOf(dir.file("partial.pdf")), "\n0 0 m\n3 0 l\n3 3 l\n0 3 l\nh\nf");
}

// Forms nested as deep as a page can read them are rewritten; one more, and
// the rewrite ends with 20: the save fails and the page keeps its contents.
PdfFile nestedForms(int depth)
{
    // Builds a chain in objects 10 to 10 + depth - 1. With depth 3, object 10 draws /Fm1, which is
    // object 11; that draws /Fm2, which is object 12; and object 12 holds the rectangle and needs
    // no resources. Each form names the next in its own Resources, so the chain can be followed
    // only from form to form.
    std::map<int, std::string> objects;
    for (int i = 0; i < depth; i++) {
        int n = 10 + i;
        std::string body = i + 1 < depth ? "/Fm" + std::to_string(i + 1) + " Do" : "0 0 1 1 re f";
        std::string res = i + 1 < depth ? "/Resources << /XObject << /Fm" + std::to_string(i + 1) + " "
                + std::to_string(n + 1) + " 0 R >> >> "
                                         : "";
        // Transparency groups: each keeps a stream of its own when changed.
        objects[n] = "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Group << /S /Transparency >> " + res + "/Length "
            + std::to_string(body.size()) + " >>\nstream\n" + body + "\nendstream";
    }
    return contentPdf("/Fm0 Do", "<< /XObject << /Fm0 10 0 R >> >>", objects);
}

TEST_F(RegenerateSaveTest, FormsNestedTooDeepToRewriteFailTheSave)
{
    // The file has 50 forms in both rounds, since the reader would not follow a 51st. The deeper
    // tree is therefore made in memory, after the read.
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra ? "51 forms" : "50 forms");
        IPPage* page = read(nestedForms(50));
        ASSERT_NE(page, nullptr);
        IPVis* innermost = nullptr;
        // Keeps the last match of the walk. Paths with guide flags are passed over, so that the
        // marks start from the rectangle in the deepest form.
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
            if (v->kind == IP_VIS_PATH && !static_cast<IPVisPath*>(v)->guideFlags)
                innermost = v;
        ASSERT_NE(innermost, nullptr);
        if (extra) {
            // One more form around everything the page holds.
            IPVis* first = ipPageGetFirstVisObj(page, nullptr);
            IPVisForm* outer = ipGroupCreateFormGroup(page, first, nullptr, 1);
            ASSERT_NE(outer, nullptr);
            // The new group borrows the form of the one it encloses, so both visible objects point
            // at the same form.
            outer->form = static_cast<IPVisForm*>(first)->form;
        }
        // The order matters. The parents are set once the extra group is in the tree, because
        // marking climbs from the innermost path through its enclosing forms. Marked earlier, the
        // outermost form would be missed and the rewrite would not go one level too deep.
        ipPageSetParents(page);
        ipVisMarkEnclosingFormsModified(innermost);
        ipPageSetEdited(page);
        std::string name = extra ? "deeper.pdf" : "deep.pdf";
        if (!extra) {
            ASSERT_EQ(save(document, name), 0) << olkGetErrorMessage();
            // Position 0 means the page content starts with this text: the form is placed under a
            // new name of the XObject category on page 1, in place of the source's /Fm0.
            EXPECT_EQ(contentsOf(dir.file(name)).find("\nq\n1 0 0 1 0 0 cm\n0 g\n0 G\n/XObject1-"), 0u);
            continue;
        }
        EXPECT_EQ(save(document, name), OLK_E_STACK_OVERFLOW);
        // Read from the page in memory after the failed save: its Contents entry must still lead
        // to the original stream.
        IPObj* contents = ipDictGet(page->dict, "Contents", IPOBJ_STREAM);
        ASSERT_NE(contents, nullptr);
        EXPECT_EQ(data(contents->v.stream), "/Fm0 Do");
    }
}

// A page drawing rectangles of its own, then form A (which holds text and
// places form C) and form B beside it. Each content marks itself with a
// rectangle at a place of its own: page 101, A 211, B 307, C 419.
PdfFile placedForms(const std::string& before)
{
    // Transparency groups: a changed one keeps a stream of its own.
    const std::string kGroup = "/Group << /S /Transparency >> ";
    // C is listed in A's resources and not in the page's, so a walk finds it only by going through
    // A. B sits beside A and is drawn after it, which makes it the form written after a nested
    // one.
    std::map<int, std::string> objects;
    objects[10] = streamBody("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + kGroup
            + "/Resources << /XObject << /FmC 12 0 R >> /Font << /F1 13 0 R >> >> ",
        "1 0 0 rg 211 211 5 5 re f BT /F1 12 Tf 220 600 Td (Inside) Tj ET /FmC Do");
    objects[11] = streamBody("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << >> " + kGroup,
        "0 1 0 rg 307 307 5 5 re f");
    objects[12] = streamBody("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << >> " + kGroup,
        "0 0 1 rg 419 419 5 5 re f");
    objects[13] = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    return contentPdf(before + "0.5 g 101 101 5 5 re f /FmA Do /FmB Do",
        "<< /XObject << /FmA 10 0 R /FmB 11 0 R >> >>", objects);
}

// Forms changed inside are written while the page placing them is: each
// stream must read only its own content, also when the page's data reached
// its file before the forms were written, and when a form written after a
// nested one reuses its place.
TEST_F(RegenerateSaveTest, ChangedFormsAreWrittenWithOnlyTheirOwnContent)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    struct Case {
        const char* name;
        int rectsBefore; // over a megabyte of content before the forms at 20,000
    };
    // Each filler rectangle takes about 20 bytes in the source but some 55 when written as four
    // corners, h and f, so 20,000 of them pass a megabyte in the output though not in the input.
    const Case cases[] = {{"small page", 0}, {"page flushed before its forms", 20000}};
    const std::vector<std::string> markers {"\n101 101 m", "\n211 211 m", "\n307 307 m", "\n419 419 m"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string before;
        for (int i = 0; i < c.rectsBefore; i++)
            before += std::to_string(i * 37 % 500) + ".5 " + std::to_string(i * 53 % 700) + ".5 3 3 re f\n";
        // The .5 in every filler coordinate keeps the markers unique: a filler may start at 101.5
        // but cannot produce the line "101 101 m".
        PdfFile pdf = placedForms(before);
        std::string in = dir.write(std::string(c.name) + " in.pdf", pdf.build());
        std::string out = dir.file(std::string(c.name) + " out.pdf");
        document = openPath(in);
        ASSERT_NE(document, nullptr) << olkGetErrorMessage();
        IPPage* page = load(document, 0);
        ASSERT_NE(page, nullptr) << olkGetErrorMessage();
        // C (inside A) gets another colour, B is marked changed.
        IPVisPath* inC = nullptr;
        IPVisPath* inB = nullptr;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v)) {
            if (v->kind != IP_VIS_PATH)
                continue;
            float left = std::min(v->bbox.left, v->bbox.right);
            // A filler rectangle can have its left edge at 419.5. That is off by exactly 0.5, so
            // the strict comparison leaves it out; the same holds for 307.5 below.
            if (std::fabs(left - 419) < 0.5f)
                inC = static_cast<IPVisPath*>(v);
            if (std::fabs(left - 307) < 0.5f)
                inB = static_cast<IPVisPath*>(v);
        }
        ASSERT_TRUE(inC && inB);
        // Turns C's fill from 0 0 1 into 1 0 1, which is looked for in the saved stream further
        // down. B keeps its colour and is only marked, so it is rewritten with the same look.
        inC->fillColour.components[0] = 1;
        // Parents come first, since the marking follows them upwards: from the path in C it
        // reaches C and then A, from the path in B it reaches B.
        ipPageSetParents(page);
        ipVisMarkEnclosingFormsModified(inC);
        ipVisMarkEnclosingFormsModified(inB);
        ipPageSetEdited(page);
        ASSERT_EQ(ipDocSerialise(out.c_str(), document, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();

        std::string report, errors;
        // An outside reader judges the file, so a mistake that the library's writer and reader
        // share cannot hide.
        EXPECT_EQ(quarntest::runSeparately({"/usr/bin/qpdf", "--check", out}, &report, &errors), 0)
            << report << errors;
        EXPECT_NE(report.find("No syntax or stream encoding errors"), std::string::npos) << report;

        IPDoc* saved = openPath(out);
        ASSERT_NE(saved, nullptr) << olkGetErrorMessage();
        IPPage* savedPage = load(saved, 0);
        ASSERT_NE(savedPage, nullptr) << olkGetErrorMessage();
        IPObj* contents = ipDictGet(savedPage->dict, "Contents", IPOBJ_STREAM);
        ASSERT_NE(contents, nullptr);
        std::string pageData = data(contents->v.stream);
        EXPECT_NE(pageData.find(markers[0]), std::string::npos);
        // Counts fills in either spelling, the source's "re f" or the writer's f on a line of its
        // own. The one added is the page's rectangle at 101; a fill from a form leaking into the
        // page would raise the count.
        EXPECT_EQ(countOf(pageData, " re f") + countOf(pageData, "\nf"), c.rectsBefore + 1);

        // Every form drawn decodes, without a word from qpdf, to exactly one
        // marker: its own; A, B and C are each met once.
        std::vector<int> met(markers.size(), 0), forms;
        // A work list of contents with the resources their names are looked up in. It starts with
        // the page and grows while it is walked, as each form found adds its own stream. The limit
        // of 10 entries ends the walk if forms were to place one another in a circle.
        std::vector<std::pair<std::string, IPDict*>> drawing {{pageData, savedPage->resources}};
        for (size_t i = 0; i < drawing.size() && drawing.size() < 10; i++) {
            IPDict* xobjects = drawing[i].second ? ipDictGetQuietDict(drawing[i].second, "XObject") : nullptr;
            // A copy, not a reference: emplace_back below may move the list's elements while this
            // text is still being searched.
            const std::string text = drawing[i].first;
            for (size_t at = text.find(" Do"); at != std::string::npos; at = text.find(" Do", at + 1)) {
                // The name lies between the last slash before the operator and the operator:
                // "/XObject1-0 Do" gives XObject1-0.
                size_t slash = text.rfind('/', at);
                IPName* name = ipNameLookup(text.substr(slash + 1, at - slash - 1).c_str());
                IPDictEntry* e = xobjects && name ? ipDictFindEntry(xobjects, name) : nullptr;
                IPObj* o = e && e->value.type == IPOBJ_REF ? resolve(saved, ipRefNumber(e->value.v.ref)) : nullptr;
                if (!o || o->type != IPOBJ_STREAM) {
                    ADD_FAILURE() << "no form for " << text.substr(slash, at - slash) << " in " << text.substr(0, 200);
                    continue;
                }
                int n = ipRefNumber(e->value.v.ref);
                forms.push_back(n);
                drawing.emplace_back(data(o->v.stream),
                    ipDictGetQuietDict(ipStreamGetDict(o->v.stream), "Resources"));
            }
        }
        olkClearError();
        // One entry for each placement, so a form drawn twice would be counted twice and fail
        // here.
        EXPECT_EQ(forms.size(), 3u);
        for (int n : forms) {
            SCOPED_TRACE("object " + std::to_string(n));
            std::string decoded;
            errors.clear();
            EXPECT_EQ(quarntest::runSeparately({"/usr/bin/qpdf", "--show-object=" + std::to_string(n),
                                                   "--filtered-stream-data", out},
                          &decoded, &errors),
                0);
            EXPECT_EQ(errors, "");
            // Counts the markers in this one stream. Two would mean that it runs on into another
            // form's data, none that it reads from the wrong place.
            int own = 0;
            for (size_t m = 0; m < markers.size(); m++)
                if (decoded.find(markers[m]) != std::string::npos) {
                    met[m]++;
                    own++;
                }
            EXPECT_EQ(own, 1) << decoded.substr(0, 400);
            IPObj* o = resolve(saved, n);
            ASSERT_TRUE(o && o->type == IPOBJ_STREAM);
            // The library and qpdf must decode the same bytes, so neither reads past the end that
            // the other sees.
            EXPECT_EQ(data(o->v.stream), decoded);
            if (decoded.find(markers[3]) != std::string::npos) {
                EXPECT_NE(decoded.find("1 0 1 rg"), std::string::npos) << "the new colour is not in C";
            }
            if (decoded.find(markers[1]) != std::string::npos) {
                EXPECT_NE(decoded.find("(Inside)] TJ"), std::string::npos) << "A lost its text";
            }
        }
        // In the order of the markers: the page's own is in no form, and those of A, B and C are
        // each in exactly one.
        EXPECT_EQ(met, (std::vector<int> {0, 1, 1, 1}));

        // The page looks as before: the one changed rectangle is small.
        std::string ignored;
        // At 36 dots per inch a page of 612 by 792 points becomes 306 by 396 pixels. The tool adds
        // .ppm to the name given, which is why the comparison reads in.ppm and out.ppm.
        quarntest::run({"/usr/bin/pdftoppm", "-r", "36", "-singlefile", in, dir.file("in")}, &ignored);
        quarntest::run({"/usr/bin/pdftoppm", "-r", "36", "-singlefile", out, dir.file("out")}, &ignored);
        std::string similarity;
        ASSERT_EQ(quarntest::run({"/usr/bin/python3", std::string(QUARN_TESTS_COMMON) + "/similarity.py", "pair",
                                     dir.file("in.ppm"), dir.file("out.ppm")},
                      &similarity),
            0);
        std::istringstream fields(similarity);
        int size[4] = {0, 0, 0, 0};
        double s = 0;
        // The script's output is read as four whole numbers followed by the score. The recoloured
        // rectangle covers 25 of some 485,000 square points, so a score under 0.98 points to a
        // larger change.
        ASSERT_TRUE(fields >> size[0] >> size[1] >> size[2] >> size[3] >> s) << similarity;
        EXPECT_GE(s, 0.98);
    }
}

TEST_F(RegenerateSaveTest, DeepAndHostileTreesEndAndStayBalanced)
{
    struct Case {
        const char* name;
        std::string content;
        std::string resources;
        std::map<int, std::string> objects;
        const char* open;
        const char* close;
        // The number of opening operators wanted, or -1 where only the balance of opening and
        // closing is checked.
        int expected;
    };
    std::string nested, unnested;
    for (int i = 0; i < 1000; i++) {
        nested += "q 0 0 100 100 re W n ";
        unnested += "Q ";
    }
    std::string layers, ends, props;
    std::map<int, std::string> ocgs;
    // Layer i is object 20 + i, so the 101 layers take objects 20 to 120, and each is named /L0 to
    // /L100 in the page's properties.
    for (int i = 0; i < 101; i++) {
        layers += "/OC /L" + std::to_string(i) + " BDC ";
        ends += "EMC ";
        props += "/L" + std::to_string(i) + " " + std::to_string(20 + i) + " 0 R ";
        ocgs[20 + i] = "<< /Type /OCG /Name (L" + std::to_string(i) + ") >>";
    }
    // In the last case a encloses b for the first rectangle and b encloses a for the second. A
    // writer that treated nesting as a fixed tree of layers could go round in a circle, so
    // reaching the end is part of the test.
    const Case cases[] = {
        {"1,000 nested clips", nested + "0 0 1 1 re f " + unnested, "<< >>", {}, " q", " Q", 1000},
        // the reader keeps 100 of them; each opened is closed
        {"101 nested memberships", layers + "0 0 1 1 re f " + ends, "<< /Properties << " + props + ">> >>", ocgs,
            " BDC", "EMC", 100},
        {"memberships that enclose each other",
            "/OC /a BDC /OC /b BDC 0 0 1 1 re f EMC EMC /OC /b BDC /OC /a BDC 0 0 2 2 re f EMC EMC",
            "<< /Properties << /a 20 0 R /b 21 0 R >> >>",
            {{20, "<< /Type /OCG /Name (a) >>"}, {21, "<< /Type /OCG /Name (b) >>"}}, " BDC", "EMC", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPPage* page = read(c.content, c.resources, c.objects);
        ASSERT_NE(page, nullptr);
        std::string path = dir.file("content");
        // Writes the content straight to a file, without a save, so the text can be counted as it
        // stands.
        ASSERT_EQ(ipPageWriteContentFile(page, path.c_str()), 0) << olkGetErrorMessage();
        std::string text = readFile(path);
        int opens = countOf(text, c.open), closes = countOf(text, c.close);
        EXPECT_EQ(opens, closes);
        if (c.expected >= 0) {
            EXPECT_EQ(opens, c.expected);
        }
    }
}

} // namespace

namespace {

class RegenerateBoundsTest : public RegenerateSaveTest
{
};

// 20,000 images: each name is found through an index built once, so the
// resource entries read and the look-ups grow with the number of images.
TEST_F(RegenerateBoundsTest, ManyImagesAreNamedInLinearWork)
{
    const int n = 20000;
    std::string content, xobjects;
    for (int i = 0; i < n; i++) {
        content += "q 1 0 0 1 " + std::to_string(i % 500) + " 0 cm /I" + std::to_string(i) + " Do Q\n";
        xobjects += "/I" + std::to_string(i) + " 6 0 R ";
    }
    PdfFile pdf = contentPdf(content, "<< /XObject << " + xobjects + ">> >>");
    // All 20,000 names lead to this one image of a single grey sample, which keeps the file small
    // while the resource dictionary is large.
    pdf.stream(6, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ",
        std::string(1, '\x80'));
    IPPage* page = read(pdf);
    ASSERT_NE(page, nullptr);
    IPContentWriteStats stats {};
    ASSERT_EQ(ipPageWriteContentFileStats(page, dir.file("content").c_str(), &stats), 0);
    // Allows 40,000 entries read for 20,000 images. Searching the dictionary afresh for each image
    // would read about half of it each time, some 200 million entries.
    EXPECT_LE(stats.scans, 2 * n);
    EXPECT_LE(stats.lookups, 3 * n);
}

// One text object of 100,000 characters whose gaps all differ: the common
// spacing and the adjustments take work linear in the characters.
TEST_F(RegenerateBoundsTest, ALongRunWithDistinctGapsIsWrittenInLinearWork)
{
    IPPage* page = read("BT /F1 1 Tf (A) Tj ET", "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>");
    ASSERT_NE(page, nullptr);
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->kind, IP_VIS_TEXT);
    auto* text = static_cast<IPVisText*>(first);
    const int n = 100000;
    // Taken from the page's arena, so the test does not free it; it must not be used after the
    // page is released.
    CharString* chars = ipCharStringAlloc(page->arena, n);
    ASSERT_NE(chars, nullptr);
    float x = 0;
    for (int i = 0; i < n; i++) {
        CharRecord& r = chars->records()[i];
        r.unicode = r.code = 'A';
        OLKPoint start {x, 0}, end {x + 0.6f, 0};
        ipCharSetPoints(&r, &start, &end);
        // Each character is 0.6 wide, and the gap after it grows from 0 to 0.0999 in steps of
        // 0.0001, then starts again after 1,000 characters. Neighbouring gaps thus differ, and no
        // single spacing fits the run.
        x += 0.6f + 0.0001f * static_cast<float>(i % 1000);
    }
    chars->count = n;
    text->chars = chars;
    IPContentWriteStats stats {};
    ASSERT_EQ(ipPageWriteContentFileStats(page, dir.file("content").c_str(), &stats), 0);
    // The bound is 300,000 comparisons. Comparing each gap with every other would take about five
    // thousand million.
    EXPECT_LE(stats.comparisons, 3 * static_cast<int64_t>(n));
}

// A coordinate that is not a number never reaches the content.
TEST_F(RegenerateBoundsTest, APathWithANaNCoordinateWritesNothing)
{
    IPPage* page = read("0 0 m 10 10 l S 0 0 m 5 5 l S");
    ASSERT_NE(page, nullptr);
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first->kind, IP_VIS_PATH);
    // Spoils the first number of the first path's first segment, after the read, since content
    // text has no way to spell such a value.
    static_cast<IPVisPath*>(first)->segments->data[0] = std::nanf("");
    std::string path = dir.file("content");
    ASSERT_EQ(ipPageWriteContentFile(page, path.c_str()), 0);
    // The whole first path is dropped, its painting operator included, so no stray S is left
    // behind; the second path is written as usual.
    EXPECT_EQ(readFile(path), "\n0 0 m\n5 5 l\nS");
}

} // namespace

namespace {

// Reached through the callbacks' userData pointer: the lambdas below capture nothing, as they must
// to become plain function pointers.
struct CallbackLog {
    std::vector<std::string> calls;
};

// With editing information asked for, a page whose resources hold paragraph
// styles and that has no galley gets the before-page callback before its
// content is written and the after-page callback once its names are stored.
TEST_F(RegenerateSaveTest, PageCallbacksBracketAPageWithParagraphStyles)
{
    int level = ipGetAddQuarnInfo();
    ipSetAddQuarnInfo(2);
    IPPage* page = read("0 0 4 4 re f", "<< /Para << /P0 << /Type /Para >> >> >>");
    ASSERT_NE(page, nullptr);
    ipPageSetEdited(page);
    CallbackLog log;
    IPPageCallbacks callbacks {};
    callbacks.beforePage = [](void* user, int index) {
        static_cast<CallbackLog*>(user)->calls.push_back("before " + std::to_string(index));
    };
    callbacks.afterPage = [](void* user, int index) {
        static_cast<CallbackLog*>(user)->calls.push_back("after " + std::to_string(index));
    };
    callbacks.userData = &log;
    // The result is kept and not asserted at once, because a failing ASSERT would return before
    // the information level is put back for the tests that follow.
    int rc = ipDocSerialise(dir.file("styled.pdf").c_str(), document, 0, 0, 0, 0, &callbacks, 0);
    ipSetAddQuarnInfo(level);
    ASSERT_EQ(rc, 0) << olkGetErrorMessage();
    // Comparing the whole list checks the order and also that each callback came exactly once,
    // with the page index counted from 0.
    EXPECT_EQ(log.calls, (std::vector<std::string> {"before 0", "after 0"}));
}

} // namespace
