// Free-text annotations given new text (freetext_fixtures.py): the text laid
// out in the annotation's box and written as its appearance, read back by
// poppler and qpdf after a save; what is refused.
#include "analysis_test_support.h"

#include "ipannot.h"
#include "ipannotappearance.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfannot.h"
#include "ipfdict.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipstring.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlpage.h"
#include "runway2/olkfreetext.h"

#include <regex>
#include <string>
#include <vector>

namespace {

class FreeText : public analysistest::ScriptFixtures<FreeText>
{
protected:
    static void SetUpTestSuite() { makeFixtures("pikepdf", "freetext_fixtures.py"); }
    void SetUp() override
    {
        OpenTest::SetUp();
        if (!made)
            GTEST_SKIP() << "freetext_fixtures.py needs python3-pikepdf";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        IPDoc* ipDoc = openPath(fixtures->file("notes.pdf"));
        ASSERT_NE(ipDoc, nullptr) << olkGetErrorMessage();
        doc = olkDocCreateFromIPDoc(engine, ipDoc, 0);
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
        page = olkDocGetPage(doc, 0);
        ASSERT_NE(page, nullptr) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        if (page)
            olkPageFree(page);
        olkDocRelease(doc);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    // The annotation item at that place of Annots.
    IPAnnotItem* item(int index)
    {
        IPAnnotItem* it = ipPageGetAnnotItems(page->ipPage);
        for (int i = 0; it && i < index; i++)
            it = ipAnnotItemGetNext(it);
        EXPECT_NE(it, nullptr) << "annotation " << index;
        return it;
    }

    // Text boxes of the page not taken away.
    int liveBoxes()
    {
        int n = 0;
        for (Galley* e = page->ipPage->galleys; e; e = e->next)
            n += ipTLGalleyIsDeleted(ipTLGalleyOfEntry(e)) ? 0 : 1;
        return n;
    }

    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
    OLKPage* page = nullptr;
};

struct NoteWord {
    std::string text;
    float left, top, right, bottom; // pdftotext's: y grows down from the page top
};

// The page's words with their boxes as pdftotext -bbox gives them.
std::vector<NoteWord> noteWords(const std::string& path)
{
    std::string html;
    opentest::run({"/usr/bin/pdftotext", "-bbox", path, "-"}, &html);
    std::vector<NoteWord> words;
    std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        words.push_back({m[5], std::stof(m[1]), std::stof(m[2]), std::stof(m[3]), std::stof(m[4])});
    }
    return words;
}

TEST_F(FreeText, NewTextIsLaidOutInTheBoxAndSaved)
{
    if (!quarntest::haveProgram("/usr/bin/pdftotext") || !quarntest::haveProgram("/usr/bin/qpdf"))
        GTEST_SKIP() << "needs poppler-utils and qpdf";
    // The drawn note takes a text too long for one line of its 220-point
    // box; the bare note (no appearance) is drawn for the first time in
    // the face its DA names; CR LF parts its paragraphs.
    const struct {
        int index;
        const char16_t* text;
        const char* words; // the words pdftotext finds inside the box
        int lines; // distinct baselines among them
        float left, bottom, right, top; // the Rect
    } rows[] = {
        {0, u"Updated note with enough words to run onto a second line",
            "Updated note with enough words to run onto a second line", 2, 40, 200, 260, 260},
        {1, u"First\r\nSecond", "First Second", 2, 40, 120, 260, 180},
    };
    for (const auto& r : rows) {
        IPAnnotItem* it = item(r.index);
        ASSERT_NE(it, nullptr);
        ASSERT_EQ(olkPageUpdateFreeTextAnnot(page, page->ipPage, it, r.text), 0)
            << "annotation " << r.index << ": " << olkGetErrorMessage();
    }
    // The box was a means: the page keeps no text box.
    EXPECT_EQ(liveBoxes(), 0);

    std::string saved = dir.file("notes-saved.pdf");
    ASSERT_EQ(ipDocSerialise(saved.c_str(), olkDocGetIPDoc(doc), 0, 0, 0, 0, nullptr, 0), 0)
        << olkGetErrorMessage();
    std::string report;
    EXPECT_EQ(opentest::run({"/usr/bin/qpdf", "--check", saved}, &report, "/dev/null", true), 0) << report;

    std::vector<NoteWord> words = noteWords(saved);
    for (const auto& r : rows) {
        // In pdftotext's space: y from the top of the 300-point page.
        float top = 300 - r.top, bottom = 300 - r.bottom;
        std::string inside;
        std::vector<float> baselines;
        for (const NoteWord& w : words) {
            if (w.left < r.left - 0.5f || w.right > r.right + 0.5f || w.top < top - 0.5f
                || w.bottom > bottom + 0.5f)
                continue;
            inside += (inside.empty() ? "" : " ") + w.text;
            bool seen = false;
            for (float b : baselines)
                seen = seen || std::fabs(b - w.bottom) < 1;
            if (!seen)
                baselines.push_back(w.bottom);
        }
        EXPECT_EQ(inside, r.words) << "annotation " << r.index;
        EXPECT_EQ(static_cast<int>(baselines.size()), r.lines) << "annotation " << r.index;
    }
    // The old text is gone, the page's own text stays.
    std::string all;
    for (const NoteWord& w : words)
        all += w.text + " ";
    EXPECT_EQ(all.find("Old"), std::string::npos) << all;
    EXPECT_NE(all.find("Body text"), std::string::npos) << all;

    // Contents and DA follow the text; the bare note now has an appearance.
    IPDoc* again = openPath(saved);
    ASSERT_NE(again, nullptr) << olkGetErrorMessage();
    IPPage* reread = ipDocLoadPage(again, 0);
    ASSERT_NE(reread, nullptr) << olkGetErrorMessage();
    IPDict* bare = ipPageGetAnnot(reread, 1);
    ASSERT_NE(bare, nullptr);
    EXPECT_NE(ipDictGetQuietDict(bare, "AP"), nullptr);
    IPObj* da = ipDictGetQuietStr(bare, "DA", IPOBJ_STRING);
    ASSERT_NE(da, nullptr);
    std::string daText(ipStringGetData(da->v.string), static_cast<size_t>(ipStringGetLength(da->v.string)));
    EXPECT_NE(daText.find(" 10 Tf"), std::string::npos) << daText;
}

TEST_F(FreeText, RefusedWithoutArgumentsOrFont)
{
    IPAnnotItem* lost = item(2);
    ASSERT_NE(lost, nullptr);
    const struct {
        const char* name;
        OLKPage* page;
        IPPage* ipPage;
        IPAnnotItem* annot;
        const char16_t* text;
        const char* message;
    } rows[] = {
        {"no page", nullptr, page->ipPage, lost, u"x",
            "Unable to update free text string due to NULL arguments"},
        {"no annotation", page, page->ipPage, nullptr, u"x",
            "Unable to update free text string due to NULL arguments"},
        {"no text", page, page->ipPage, lost, nullptr,
            "Unable to update free text string due to NULL arguments"},
        {"no font", page, page->ipPage, lost, u"x", "Unable to load font for Free Text Annot"},
    };
    for (const auto& r : rows) {
        olkClearError();
        EXPECT_EQ(olkPageUpdateFreeTextAnnot(r.page, r.ipPage, r.annot, r.text), OLK_E_DOES_NOT_EXIST)
            << r.name;
        EXPECT_STREQ(olkGetErrorMessage(), r.message) << r.name;
    }
    // Nothing was written into the refused annotation, nor left on the page.
    IPObj* contents = ipDictGetQuietStr(lost->dict, "Contents", IPOBJ_STRING);
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(std::string(ipStringGetData(contents->v.string),
                  static_cast<size_t>(ipStringGetLength(contents->v.string))),
        "Lost");
    EXPECT_EQ(liveBoxes(), 0);
}

} // namespace
