// Copying selected page objects and pasting them on the same page, on pages
// with the same or another crop box, and through the clipboard file; each
// paste undoes to the page as it was.
#include "test_select_support.h"

#include "ipdoc.h"
#include "ipselectcopy.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <filesystem>

namespace {

using namespace selecttest;

// Page 0: MediaBox 400 x 400, CropBox from (36, 36); a red square (50 50 200
// 200) drawn through a clip (40 40 140 140) and a blue square (200 200 250
// 250). Page 1: 300 x 300 with the crop box at (0, 0), empty. Page 2: page
// 0's boxes, empty.
PdfFile threePages()
{
    // Rectangles in the streams are x, y, width, height, while the boxes the tests expect are two
    // corners: "50 50 150 150 re" is the red square 50 50 200 200, and "200 200 50 50 re" the blue
    // one 200 200 250 250.
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 3 >>");
    const std::string cropped = "/MediaBox [0 0 400 400] /CropBox [36 36 336 336] ";
    pdf.object(4, "<< /Type /Page /Parent 3 0 R " + cropped + "/Contents 5 0 R /Resources << >> >>");
    pdf.stream(5, "", "q 40 40 100 100 re W n 1 0 0 rg 50 50 150 150 re f Q 0 0 1 rg 200 200 50 50 re f");
    // With no /CropBox the crop box falls back to the MediaBox, which puts this page's crop origin
    // at (0, 0).
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Contents 7 0 R /Resources << >> >>");
    pdf.stream(7, "", "");
    pdf.object(8, "<< /Type /Page /Parent 3 0 R " + cropped + "/Contents 9 0 R /Resources << >> >>");
    pdf.stream(9, "", "");
    return pdf;
}

// Opens the three-page document and parses every page up front, so a test can copy from page 0 and
// look at the objects of whichever page it pastes on.
class SelectCopyTest : public SelectTest
{
public:
    IPPage* pages[3] = {};
    void SetUp() override
    {
        SelectTest::SetUp();
        PdfFile pdf = threePages();
        document = open(pdf.build());
        ASSERT_NE(document, nullptr) << olkGetErrorMessage();
        for (int i = 0; i < 3; i++) {
            pages[i] = load(document, i);
            ASSERT_NE(pages[i], nullptr) << olkGetErrorMessage();
            ASSERT_EQ(ipPageParse(pages[i]), 0) << olkGetErrorMessage();
        }
    }
    // The source page's red (clipped) and blue squares.
    IPVis* red() { return ipGroupGetLastChild(top(pages[0])[0]); }
    // Both squares are looked up by their place in the page's top level at each call: the Clip
    // group comes first and the blue square second, as the content stream draws them.
    IPVis* blue() { return top(pages[0])[1]; }
    // Makes the selection exactly the given objects of page 0. A failed assertion in here leaves
    // only this helper; the calling test goes on.
    void select(std::initializer_list<IPVis*> objects)
    {
        ipSelectClear(sel());
        for (IPVis* o : objects)
            ASSERT_EQ(ipSelectAddDirect(sel(), pages[0], o), 0);
    }
    // Takes back one step and frees the info it returns, so a test calls it once for each paste.
    void undo()
    {
        IPUndoInfo* info = ipSelectUndo(sel());
        ASSERT_NE(info, nullptr) << olkGetErrorMessage();
        ipSelectUndoInfoFree(info);
    }
};

TEST_F(SelectCopyTest, AClippedObjectIsCopiedAndPastedInsideACopyOfItsClip)
{
    select({red()});
    ASSERT_EQ(ipSelectCopy(sel(), 0, nullptr, 0), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipSelectHasCopy(sel()), 1);
    // The copy: a Clip group holding the clipping path, then the red square.
    IPVis* chain = sel()->clipboard;
    ASSERT_TRUE(ipVisIsClipGroup(chain));
    EXPECT_EQ(chain->next, nullptr);
    IPVis* clip = ipGroupGetFirstChild(chain);
    ASSERT_TRUE(ipVisIsClipPath(clip));
    ASSERT_NE(clip->next, nullptr);
    // The copy keeps page 0's coordinates; the move to the target's crop box shows only after the
    // paste.
    EXPECT_EQ(box(clip->next->bbox), "50 50 200 200");
    EXPECT_EQ(clip->next->next, nullptr);

    int mode = IP_PASTE_KEEP;
    OLKRect pasted {};
    ASSERT_EQ(ipSelectPasteClipboard(sel(), 1, nullptr, nullptr, &pasted, nullptr, &mode, nullptr), 0)
        << olkGetErrorMessage();
    // Crop box (36, 36) to (0, 0): everything moves by (-36, -36).
    std::vector<IPVis*> onPage = top(pages[1]);
    ASSERT_EQ(onPage.size(), 1u);
    ASSERT_TRUE(ipVisIsClipGroup(onPage[0]));
    IPVis* path = ipGroupGetFirstChild(onPage[0]);
    ASSERT_TRUE(ipVisIsClipPath(path));
    EXPECT_EQ(box(path->bbox), "4 4 104 104");
    ASSERT_NE(path->next, nullptr);
    EXPECT_EQ(box(path->next->bbox), "14 14 164 164");
    // The reported box is the red square's own, 50 - 36 = 14 to 200 - 36 = 164, although the clip
    // around it ends at 104.
    EXPECT_EQ(box(pasted), "14 14 164 164");
    EXPECT_GE(ipSelectGetCount(sel()), 1);
    undo();
    // One undo removes the Clip group together with the square inside it.
    EXPECT_TRUE(top(pages[1]).empty());
}

// Copies the blue square once and pastes it for every row, so the copy has to outlive each paste
// and its undo.
TEST_F(SelectCopyTest, APasteKeepsItsPlaceOrIsCentredInTheTarget)
{
    select({blue()});
    ASSERT_EQ(ipSelectCopy(sel(), 0, nullptr, 0), 0) << olkGetErrorMessage();
    struct Case {
        const char* name;
        int page;
        int mode;
        OLKRect target; // top, left, bottom, right
        int modeAfter;
        const char* pasted; // also the pasted object's box
        const char* targetAfter;
    };
    // Centring puts the 50 x 50 square in the middle of the target: 100 to 200 has its centre at
    // 150, giving 125 to 175. A target of 0 to 100 is first cut to the crop box, 36 to 100, whose
    // centre 68 gives 43 to 93. On page 2 centring is asked for but the place is kept, so the mode
    // comes back 0 and the target uncut.
    const Case cases[] = {
        {"same page, kept", 0, IP_PASTE_KEEP, {}, 0, "200 200 250 250", ""},
        {"same page, centred", 0, IP_PASTE_CENTRE, {200, 100, 100, 200}, 1, "125 125 175 175", "100 100 200 200"},
        {"a target partly outside the crop box", 0, IP_PASTE_CENTRE, {100, 0, 0, 100}, 1, "43 43 93 93",
            "36 36 100 100"},
        {"another page with the same crop box keeps the place", 2, IP_PASTE_CENTRE, {100, 0, 0, 100}, 0,
            "200 200 250 250", "0 0 100 100"},
        {"crop box (36, 36) to (0, 0)", 1, IP_PASTE_KEEP, {}, 0, "164 164 214 214", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPPage* page = pages[c.page];
        size_t before = top(page).size();
        // The paste writes to both mode and target, hence the copies of the row's values.
        int mode = c.mode;
        OLKRect target = c.target;
        OLKRect pasted {};
        ASSERT_EQ(ipSelectPasteClipboard(sel(), c.page, nullptr, c.mode == IP_PASTE_CENTRE ? &target : nullptr,
                      &pasted, nullptr, &mode, nullptr),
            0)
            << olkGetErrorMessage();
        EXPECT_EQ(mode, c.modeAfter);
        EXPECT_EQ(box(pasted), c.pasted);
        // Rows that keep the place pass no target and leave this string empty.
        if (*c.targetAfter) {
            EXPECT_EQ(box(target), c.targetAfter);
        }
        std::vector<IPVis*> after = top(page);
        // The pasted object goes to the end of the page's list, and it alone is selected
        // afterwards.
        ASSERT_EQ(after.size(), before + 1);
        EXPECT_EQ(box(after.back()->bbox), c.pasted);
        EXPECT_EQ(ipSelectGetCount(sel()), 1);
        EXPECT_TRUE(ipSelectIsEntry(sel(), after.back()));
        // Several rows paste on page 0, so each must leave the page as it found it.
        undo();
        EXPECT_EQ(top(page).size(), before);
    }
}

TEST_F(SelectCopyTest, NothingSelectedAndGuidesAreNotCopiedOrPasted)
{
    select({blue()});
    ASSERT_EQ(ipSelectCopy(sel(), 0, nullptr, 0), 0);
    // The blue square lies outside the clip, so the copy starts with the path itself and not with
    // a group; the cast to IPVisPath below relies on that.
    IPVis* chain = sel()->clipboard;
    // Nothing selected: the copy stays as it was.
    ipSelectClear(sel());
    olkClearError();
    EXPECT_EQ(ipSelectCopy(sel(), 0, nullptr, 0), 0);
    EXPECT_EQ(sel()->clipboard, chain);
    // A guide in the copy does not reach the page.
    static_cast<IPVisPath*>(chain)->guideFlags = IP_GUIDE_USER;
    int mode = IP_PASTE_KEEP;
    // A paste that adds nothing still succeeds, but it must not leave an undo step behind.
    int steps = sel()->undoTop;
    ASSERT_EQ(ipSelectPasteClipboard(sel(), 2, nullptr, nullptr, nullptr, nullptr, &mode, nullptr), 0);
    EXPECT_TRUE(top(pages[2]).empty());
    EXPECT_EQ(sel()->undoTop, steps);
}

TEST_F(SelectCopyTest, TheClipboardFileIsPastedWhole)
{
    QUARN_NEED_PROGRAM("qpdf");
    ASSERT_EQ(ipSelectAll(sel(), pages[0]), 0);
    // The copy writes the clipboard file's path into this buffer, and the paste below reads from
    // that file.
    char path[512] = "";
    ASSERT_EQ(ipSelectCopy(sel(), 0, path, 0), 0) << olkGetErrorMessage();
    EXPECT_EQ(std::filesystem::path(path).filename(), IP_CLIPBOARD_NAME);
    EXPECT_EQ(quarntest::run({"qpdf", "--check", path}), 0) << path;
    // On the empty page of another crop box: every pasted object selected,
    // moved by (-36, -36).
    int mode = IP_PASTE_KEEP;
    OLKRect pasted {}, source {};
    ASSERT_EQ(ipSelectPasteClipboard(sel(), 1, path, nullptr, &pasted, nullptr, &mode, &source), 0)
        << olkGetErrorMessage();
    // The source box spans both squares in page 0's coordinates, 50 to 250; the clipping path,
    // which starts at 40, does not widen it.
    EXPECT_EQ(box(source), "50 50 250 250");
    EXPECT_EQ(box(pasted), "14 14 214 214");
    int pastedCount = ipSelectGetCount(sel());
    EXPECT_GE(pastedCount, 2);
    // Page 1 was empty, so selecting everything on it must give the same count as the paste's own
    // selection.
    ASSERT_EQ(ipSelectAll(sel(), pages[1]), 0);
    EXPECT_EQ(pastedCount, ipSelectGetCount(sel()));
    std::remove(path);
}

} // namespace
