// Field appearances rebuilt from the records: a text field's value drawn in
// a Tx marked-content pair over the record's background and border, an empty
// value drawn as nothing, a combo box left to viewers (no AP), a list box's
// visible rows kept within its options, a push button's caption on its
// default background; DA written with PDF names and short numbers; XFA goes
// when a field is rebuilt; FDF data imported back unchanged writes nothing,
// a field the FDF leaves without a value keeps none, and a changed value is
// drawn.
#include "test_docops_support.h"

#include "ipfield.h"
#include "ipformdata.h"
#include "ipinteractiveform.h"

#include <map>
#include <memory>

namespace {

using namespace docops;

PdfFile fieldAppearancePdf()
{
    PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R] "
                  "/XFA (x) /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
                  "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >> >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R] >>");
    const std::string w = "/Type /Annot /Subtype /Widget /P 4 0 R ";
    // A border-only appearance and background and border colours in MK.
    pdf.object(10, "<< " + w + "/Rect [10 10 110 30] /FT /Tx /T (name) /DA (/Helv 10 Tf 0 0 0.5 rg) "
                       "/MK << /BG [1 1 0] /BC [0 0 1] >> /AP << /N 50 0 R >> >>");
    pdf.object(11, "<< " + w + "/Rect [10 40 110 60] /FT /Ch /Ff 131072 /T (combo) /Opt [(a) (b)] /V (a) "
                       "/AP << /N 50 0 R >> >>");
    pdf.object(12, "<< " + w + "/Rect [10 70 110 100] /FT /Ch /T (list) /Opt [(a) (b) (c) (d)] /V (a) >>");
    pdf.object(13, "<< " + w + "/Rect [10 110 60 130] /FT /Btn /Ff 65536 /T (go) /MK << /CA (Go) >> "
                       "/AP << /N 51 0 R >> >>");
    pdf.object(14, "<< " + w + "/Rect [10 140 110 160] /FT /Tx /T (empty) /V (old) >>");
    pdf.object(15, "<< " + w + "/Rect [10 170 110 190] /FT /Tx /T (kept) /V (same) >>");
    pdf.stream(50, "/Type /XObject /Subtype /Form /BBox [0 0 100 20] ", "0 0 1 RG 0.5 0.5 99 19 re S");
    pdf.stream(51, "/Type /XObject /Subtype /Form /BBox [0 0 50 20] ", "0.75 g 0 0 50 20 re f");
    return pdf;
}

class FieldAppearanceTest : public DocOpsTest
{
protected:
    void SetUp() override
    {
        DocOpsTest::SetUp();
        d = openPath(write(fieldAppearancePdf().build(), "fields.pdf"));
        ASSERT_NE(d, nullptr);
        page = ipDocLoadPage(d, 0);
        ASSERT_NE(page, nullptr);
        for (IPField* f = ipPageGetFields(page); f; f = f->next)
            byName[f->name] = f;
        ASSERT_EQ(byName.size(), 6u);
    }
    void TearDown() override
    {
        if (page)
            ipPageRelease(page);
        DocOpsTest::TearDown();
    }
    // The decoded normal appearance of the field's widget; "<none>" without AP N.
    std::string appearance(IPField* f)
    {
        IPDict* ap = ipDictGetQuietDict(f->widget, "AP");
        IPObj* n = ap ? ipDictGetQuietStr(ap, "N", IPOBJ_STREAM) : nullptr;
        olkClearError();
        if (!n)
            return "<none>";
        int64_t bytes = 0;
        uint8_t* data = ipStreamReadAll(n->v.stream, nullptr, 1 << 20, &bytes);
        std::string s = data ? std::string(reinterpret_cast<char*>(data), static_cast<size_t>(bytes)) : "";
        std::free(data);
        olkClearError();
        return s;
    }
    std::string entry(IPDict* in, const char* key)
    {
        IPObj* v = ipDictGetQuietStr(in, key, -1);
        olkClearError();
        return v ? text(*v, d) : "<none>";
    }
    IChar* wide(const char* utf8) { return held.emplace_back(utf8toistrAlloc(utf8)).get(); }

    IPDoc* d = nullptr;
    IPPage* page = nullptr;
    std::map<std::string, IPField*> byName;
    struct FreeText {
        void operator()(IChar* p) const { std::free(p); }
    };
    std::vector<std::unique_ptr<IChar, FreeText>> held;
};

TEST_F(FieldAppearanceTest, RebuildsEachKindFromItsRecord)
{
    IPField* name = byName["name"];
    ASSERT_EQ(ipFieldSetText(d, name, wide("h\xc3\xa9llo (x)")), 0);
    ASSERT_EQ(ipAcroFormSetSelectedIndex(d, byName["list"], 3, wide("d")), 0);
    ASSERT_EQ(ipFieldSetText(d, byName["empty"], wide("")), 0);
    byName["combo"]->dirty = 1;
    byName["go"]->dirty = 1;
    EXPECT_EQ(ipPageRebuildFieldAppearances(page), 5) << olkGetErrorMessage();

    // The value in WinAnsi codes and the DA colour (kept as 0..255), inside Tx BMC .. EMC; the
    // background (MK BG) comes first, the border (MK BC) too.
    std::string text = appearance(name);
    size_t bg = text.find("1 1 0 rg"), bmc = text.find("/Tx BMC"), value = text.find("(h\\351llo \\(x\\)) Tj");
    EXPECT_NE(bg, std::string::npos) << text;
    EXPECT_NE(text.find("0 0 1 RG"), std::string::npos) << text;
    EXPECT_NE(text.find("/Helv 10 Tf"), std::string::npos) << text;
    EXPECT_NE(text.find("0 0 0.502 rg"), std::string::npos) << text; // 128/255
    ASSERT_NE(value, std::string::npos) << text;
    EXPECT_LT(bg, bmc);
    EXPECT_LT(bmc, value);
    EXPECT_GT(text.find("EMC"), value);

    // No value, no drawing; a combo box is drawn by viewers from DA and V.
    EXPECT_EQ(appearance(byName["empty"]), "");
    EXPECT_EQ(entry(byName["combo"]->widget, "AP"), "<none>");

    // The list's two rows stay within its four options: c and d, d marked.
    std::string list = appearance(byName["list"]);
    EXPECT_EQ(list.find("(a) Tj"), std::string::npos) << list;
    EXPECT_NE(list.find("(c) Tj"), std::string::npos) << list;
    EXPECT_NE(list.find("(d) Tj"), std::string::npos) << list;
    EXPECT_NE(list.find("0.6 0.75 0.86 rg"), std::string::npos) << list;
    EXPECT_EQ(entry(byName["list"]->widget, "TI"), "2");

    // A push button without MK BG is drawn on white with its caption.
    std::string button = appearance(byName["go"]);
    EXPECT_NE(button.find("1 g"), std::string::npos) << button;
    EXPECT_NE(button.find("(Go) Tj"), std::string::npos) << button;

    // Rebuilt fields make XFA go: it would show the old values.
    EXPECT_EQ(entry(ipDictGetQuietDict(d->catalog, "AcroForm"), "XFA"), "<none>");
    // An untouched field keeps its appearance state.
    EXPECT_EQ(appearance(byName["kept"]), "<none>");
}

TEST_F(FieldAppearanceTest, WritesDefaultAppearanceAndFont)
{
    const float navy[3] = {0, 0, 0.5f};
    struct {
        const char* font;
        int size;
        const char* da;
    } cases[] = {
        {"Helv", 12, "(/Helv 12 Tf 0 0 0.5 rg )"},
        {"My Font", 9, "(/My#20Font 9 Tf 0 0 0.5 rg )"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(ipFieldWriteDA(d, byName["name"]->widget, c.font, c.size, navy), 0);
        EXPECT_EQ(entry(byName["name"]->widget, "DA"), c.da) << c.font;
    }
    // A new font goes into DR under its name and the field is drawn with it.
    IPField* kept = byName["kept"];
    const int32_t red[3] = {255, 0, 0};
    ASSERT_EQ(ipFieldSetFont(d, kept, 14, red, "Cour", "Courier", 0), 0);
    EXPECT_EQ(entry(kept->widget, "DA"), "(/Cour 14 Tf 1 0 0 rg )");
    IPDict* dr = ipDictGetQuietDict(ipDictGetQuietDict(d->catalog, "AcroForm"), "DR");
    EXPECT_NE(entry(ipDictGetQuietDict(dr, "Font"), "Cour"), "<none>");
    EXPECT_EQ(kept->dirty, 1);
    ASSERT_EQ(ipFieldRebuildAppearance(page, kept), 0);
    std::string drawn = appearance(kept);
    EXPECT_NE(drawn.find("/Cour 14 Tf"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("1 0 0 rg"), std::string::npos) << drawn;
}

TEST_F(FieldAppearanceTest, FormDataImportedBackChangesNothing)
{
    // The exported data of the unchanged form, imported back: no change, no
    // field marked for drawing, and a field without a value keeps none.
    ipDictDelete(byName["empty"]->widget, ipNameIntern("V"));
    ASSERT_EQ(ipFieldRefreshValue(byName["empty"]), 0);
    size_t length = 0;
    char* fdf = ipDocFormDataText(d, IP_FORM_FDF, 1, nullptr, 0, 0, &length);
    ASSERT_NE(fdf, nullptr) << olkGetErrorMessage();
    std::string data(fdf, length);
    std::free(fdf);
    EXPECT_NE(data.find("<</T(empty)>>"), std::string::npos) << data;
    int changed = -1;
    ASSERT_EQ(ipDocImportFormData(d, data.data(), data.size(), &changed), 0) << olkGetErrorMessage();
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(entry(byName["empty"]->widget, "V"), "<none>");
    for (auto& [n, f] : byName)
        EXPECT_EQ(f->dirty, 0) << n;

    // A changed value is written and drawn.
    const std::string next = "%FDF-1.2\n1 0 obj\n<</FDF<</Fields[<</T(kept)/V(new)>>]>>>>\nendobj\ntrailer\n"
                             "<</Root 1 0 R>>\n%%EOF";
    ASSERT_EQ(ipDocImportFormData(d, next.data(), next.size(), &changed), 0) << olkGetErrorMessage();
    EXPECT_EQ(changed, 1);
    EXPECT_NE(appearance(byName["kept"]).find("(new) Tj"), std::string::npos);
}

} // namespace

namespace {

// quarntool edit's field lines on the fixture: values, selection, caption,
// alignment and colours written through, saved with rebuilt appearances that
// pdftotext reads; a removed field leaves Fields and Annots; bad lines fail
// with their line number.
TEST_F(FieldAppearanceTest, EditLinesWriteThroughAndSaveDrawsThem)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    std::string input = dir.file("fields.pdf"), saved = dir.file("saved.pdf");
    auto script = [&](const std::string& name, const std::string& lines) {
        std::string path = dir.file(name);
        writeFile(path, lines);
        return path;
    };
    std::string good = script("good.txt",
        "page 0\nfield 0\nfield-text h\xc3\xa9llo w\nfield-align C\nfield-bg rgb:1,0,0\nfield-border none\n"
        "field 2\nfield-select 1 b\nfield 3\nfield-caption Stop\nfield 5\nfield-readonly on\nfield-readonly on\n"
        "field-tooltip tip\nfield 1\nfield-remove\n");
    std::vector<std::vector<std::string>> commands {
        {"edit", input, good, "--out", saved},
        {"edit", input, script("nofield.txt", "page 0\nfield 9\n")},
        {"edit", input, script("notext.txt", "page 0\nfield 2\nfield-text x\n")},
        {"edit", input, script("nocurrent.txt", "page 0\nfield-check on\n")},
    };
    std::vector<quarntest::ToolBatchRun> runs;
    quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs);
    ASSERT_EQ(runs.size(), commands.size());
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    EXPECT_EQ(runs[0].out, "changed=1\nchanged=1\nchanged=1\nchanged=0\nchanged=1\n");
    const std::pair<int, const char*> failures[] = {
        {1, "line 2: no field 9"}, {2, "line 3: not a text field"}, {3, "line 2: no current field"}};
    for (const auto& [at, message] : failures) {
        EXPECT_EQ(runs[at].rc, 1) << message;
        EXPECT_NE(runs[at].errors.find(message), std::string::npos) << runs[at].errors;
    }
    std::string report;
    EXPECT_TRUE(qpdfChecks(saved, "", &report)) << report;
    std::string text;
    ASSERT_EQ(run({"/usr/bin/pdftotext", saved, "-"}, &text), 0);
    EXPECT_NE(text.find("h\xc3\xa9llo w"), std::string::npos) << text;
    EXPECT_NE(text.find("Stop"), std::string::npos) << text;

    IPDoc* again = openPath(saved);
    ASSERT_NE(again, nullptr);
    IPPage* p = ipDocLoadPage(again, 0);
    ASSERT_NE(p, nullptr);
    std::map<std::string, IPField*> fields;
    for (IPField* f = ipPageGetFields(p); f; f = f->next)
        fields[f->name] = f;
    EXPECT_EQ(fields.count("combo"), 0u);
    ASSERT_EQ(fields.count("name"), 1u);
    EXPECT_EQ(fields["name"]->hAlign, 'C');
    EXPECT_EQ(fields["name"]->bgColour[0], 255);
    EXPECT_EQ(fields["name"]->borderColour[0], -1);
    EXPECT_EQ(fields["list"]->selIndex, 1);
    EXPECT_EQ(fields["kept"]->flags & IP_FF_READONLY, IP_FF_READONLY);
    EXPECT_EQ(entry(fields["kept"]->widget, "TU"), "(tip)");
    ipPageRelease(p);
}

} // namespace
