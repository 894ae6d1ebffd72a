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
#include "ipsettings.h"
#include "iptlgalley.h"
#include "ipvisual.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace docops;

PdfFile fieldAppearancePdf()
{
    PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R] "
                  "/XFA (x) /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
                  "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> /Std << /Type /Font /Subtype /Type1 "
                  "/BaseFont /Helvetica >> >> >> >> >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R] >>");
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
    // A DA font without WinAnsi codes.
    pdf.object(16, "<< " + w + "/Rect [10 200 110 220] /FT /Tx /T (std) /DA (/Std 10 Tf 0 g) >>");
    pdf.object(17, "<< " + w + "/Rect [10 230 110 250] /FT /Sig /T (sig) >>");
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
        PdfFile file = pdf();
        d = openPath(write(file.build(), "fields.pdf"));
        ASSERT_NE(d, nullptr);
        page = ipDocLoadPage(d, 0);
        ASSERT_NE(page, nullptr);
        for (IPField* f = ipPageGetFields(page); f; f = f->next)
            byName[f->name] = f;
        ASSERT_EQ(byName.size(), fieldCount());
    }
    virtual PdfFile pdf() const { return fieldAppearancePdf(); }
    virtual size_t fieldCount() const { return 8; }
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
    // The BaseFont names of the normal appearance's Font resources, joined by spaces.
    std::string fontsOf(IPField* f)
    {
        IPDict* ap = ipDictGetQuietDict(f->widget, "AP");
        IPObj* n = ap ? ipDictGetQuietStr(ap, "N", IPOBJ_STREAM) : nullptr;
        IPDict* res = n ? ipDictGetQuietDict(ipStreamGetDict(n->v.stream), "Resources") : nullptr;
        IPDict* fonts = res ? ipDictGetQuietDict(res, "Font") : nullptr;
        std::string names;
        for (IPDictEntry* e = ipDictFirstEntry(fonts); e; e = ipDictNextEntry(e)) {
            IPDict* font = ipObjGetDictResolved(d, ipDictEntryGetValue(e));
            IPObj* base = font ? ipDictGetQuietStr(font, "BaseFont", IPOBJ_NAME) : nullptr;
            names += (names.empty() ? "" : " ") + std::string(base ? ipNameGetStr(base->v.name) : "?");
        }
        olkClearError();
        return names;
    }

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
    ASSERT_EQ(ipFieldSetText(d, byName["std"], wide("na\xc3\xafve")), 0);
    byName["combo"]->dirty = 1;
    byName["go"]->dirty = 1;
    EXPECT_EQ(ipPageRebuildFieldAppearances(page), 6) << olkGetErrorMessage();

    // The value in the DA font's codes and the DA colour (kept as 0..255), inside Tx BMC .. EMC;
    // the background (MK BG) comes first, the border (MK BC) too.
    std::string text = appearance(name);
    size_t bg = text.find("1 1 0 rg"), bmc = text.find("/Tx BMC"), value = text.find("(h\\351llo \\(x\\))");
    EXPECT_NE(bg, std::string::npos) << text;
    EXPECT_NE(text.find("0 0 1 RG"), std::string::npos) << text;
    EXPECT_NE(text.find("10 0 0 10 "), std::string::npos) << text;
    EXPECT_EQ(fontsOf(name), "Helvetica");
    EXPECT_NE(text.find("0 0 0.502 rg"), std::string::npos) << text; // 128/255
    ASSERT_NE(value, std::string::npos) << text;
    EXPECT_LT(bg, bmc);
    EXPECT_LT(bmc, value);
    EXPECT_GT(text.find("EMC"), value);

    // A DA font whose encoding lacks a character still draws the others.
    std::string plain = appearance(byName["std"]);
    EXPECT_NE(plain.find("(na"), std::string::npos) << plain;

    // No value, no drawing; a combo box is drawn by viewers from DA and V.
    EXPECT_EQ(appearance(byName["empty"]), "");
    EXPECT_EQ(entry(byName["combo"]->widget, "AP"), "<none>");

    // The list's two rows stay within its four options: c and d, d marked.
    std::string list = appearance(byName["list"]);
    EXPECT_EQ(list.find("(a)"), std::string::npos) << list;
    EXPECT_NE(list.find("(c)"), std::string::npos) << list;
    EXPECT_NE(list.find("(d)"), std::string::npos) << list;
    EXPECT_NE(list.find("0.6 0.75 0.86 rg"), std::string::npos) << list;
    EXPECT_EQ(entry(byName["list"]->widget, "TI"), "2");

    // A push button without MK BG is drawn on white with its caption.
    std::string button = appearance(byName["go"]);
    EXPECT_NE(button.find("1 g"), std::string::npos) << button;
    EXPECT_NE(button.find("(Go)"), std::string::npos) << button;

    // Rebuilt fields make XFA go: it would show the old values.
    EXPECT_EQ(entry(ipDictGetQuietDict(d->catalog, "AcroForm"), "XFA"), "<none>");
    // An untouched field keeps its appearance state.
    EXPECT_EQ(appearance(byName["kept"]), "<none>");
}

TEST_F(FieldAppearanceTest, RecordsKeepTheirDrawing)
{
    // The appearance parsed once into the record's arena, with its BBox; read
    // again after it was forgotten; none for a field without AP.
    IPField* name = byName["name"];
    IPVis* list = ipFieldGetAppearanceList(page, name);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ipFieldGetAppearanceList(page, name), list);
    OLKRect box {};
    OLKChain* arena = nullptr;
    EXPECT_EQ(ipFieldGetDisplayList(name, &box, &arena), list);
    EXPECT_EQ(box.right, 100);
    EXPECT_EQ(box.top, 20);
    EXPECT_NE(arena, nullptr);
    ipFieldClearDisplayList(name);
    EXPECT_EQ(ipFieldGetDisplayList(name, nullptr, nullptr), nullptr);
    EXPECT_NE(ipFieldGetAppearanceList(page, name), nullptr);
    EXPECT_EQ(ipFieldGetAppearanceList(page, byName["kept"]), nullptr);
    // A drawing without text leaves the DA font; a field without DA has none.
    EXPECT_NE(ipFieldResolveFont(page, name), nullptr);
    EXPECT_EQ(ipFieldResolveFont(page, byName["list"]), nullptr);

    // A signature gets its translucent highlight once; a text field none.
    OLKRect at {};
    IPVis* mark = ipFieldGetSignatureHighlight(page, byName["sig"], &at, nullptr);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(ipFieldGetSignatureHighlight(page, byName["sig"], nullptr, nullptr), mark);
    EXPECT_EQ(mark->next, nullptr);
    EXPECT_FLOAT_EQ(mark->opacity, 0.7f);
    EXPECT_EQ(at.top, 250);
    EXPECT_EQ(ipFieldGetSignatureHighlight(page, name, nullptr, nullptr), nullptr);

    // Text laid into a box as objects: the background and border first, then
    // a text galley holding the text in the DA font; nothing for no text.
    OLKRect inner {};
    inner.left = 0;
    inner.bottom = 0;
    inner.right = 100;
    inner.top = 20;
    IPVis* drawn = ipFieldBuildTextList(page, name, wide("Hi"), 'C', 'M', nullptr, &inner, 1);
    ASSERT_NE(drawn, nullptr) << olkGetErrorMessage();
    std::vector<IPVis*> items;
    for (IPVis* v = drawn; v; v = v->next)
        items.push_back(v);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->kind, IP_VIS_PATH);
    EXPECT_EQ(items[1]->kind, IP_VIS_PATH);
    ASSERT_NE(ipTLGalleyOf(items[2]), nullptr);
    EXPECT_EQ(ipFieldBuildTextList(page, name, wide(""), 0, 0, nullptr, nullptr, 0), nullptr);
}

TEST_F(FieldAppearanceTest, LongValuesAreDrawnInBoundedTime)
{
    // Without a bound on the line work a long unbroken value takes minutes.
    struct {
        bool multiline;
        std::string text;
    } cases[] = {
        {true, std::string(200000, 'a')},
        {false, std::string(200000, 'b')},
        {true, [] {
             std::string t;
             for (int i = 0; i < 40000; i++)
                 t += "word ";
             return t;
         }()},
        {true, std::string(50000, '\n')},
    };
    IPField* f = byName["kept"];
    for (const auto& c : cases) {
        int changed = 0;
        ASSERT_EQ(ipFieldSetFlags(f, c.multiline ? IP_FF_MULTILINE : 0, &changed), 0);
        f->vAlign = c.multiline ? 'T' : 'M';
        ASSERT_EQ(ipFieldSetText(d, f, wide(c.text.c_str())), 0);
        ASSERT_EQ(ipFieldRebuildAppearance(page, f), 0) << olkGetErrorMessage();
        std::string drawn = appearance(f);
        EXPECT_LT(drawn.size(), 20000u) << c.text.substr(0, 10);
    }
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
    EXPECT_NE(drawn.find("14 0 0 14 "), std::string::npos) << drawn;
    EXPECT_EQ(fontsOf(kept), "Courier");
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
    EXPECT_NE(appearance(byName["kept"]).find("(new)"), std::string::npos);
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
    std::string input = dir.file("fields.pdf"), saved = dir.file("saved.pdf"), restored = dir.file("restored.pdf");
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
        {"edit", input, script("restore.txt", "page 0\nfield 1\nfield-remove\nfield-restore\nfield-text x\n"),
            "--out", restored},
        {"edit", input, script("norestore.txt", "page 0\nfield-restore\n")},
    };
    std::vector<quarntest::ToolBatchRun> runs;
    quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs);
    ASSERT_EQ(runs.size(), commands.size());
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    EXPECT_EQ(runs[0].out, "changed=1\nchanged=1\nchanged=1\nchanged=0\nchanged=1\n");
    const std::pair<int, const char*> failures[] = {
        {1, "line 2: no field 9"}, {2, "line 3: not a text field"}, {3, "line 2: no current field"},
        {5, "line 2: no removed field on this page"}};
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

    // A removed field restored is listed again, in its place, and is no text
    // field (its kind came back with it).
    EXPECT_EQ(runs[4].rc, 1);
    EXPECT_NE(runs[4].errors.find("line 5: not a text field"), std::string::npos) << runs[4].errors;
    ASSERT_EQ(quarntest::toolBatch({filtertest::quarntoolPath()},
                  {{"edit", input, script("restore2.txt", "page 0\nfield 1\nfield-remove\nfield-restore\n"), "--out",
                      restored},
                      {"forms", restored}},
                  &runs),
        0);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].rc, 0) << runs[0].errors;
    EXPECT_TRUE(qpdfChecks(restored, "", &report)) << report;
    EXPECT_NE(runs[1].out.find("\"name\":\"combo\""), std::string::npos) << runs[1].out;
}

} // namespace

namespace {

// Values laid out as text boxes: characters beyond WinAnsi drawn in a
// substitute font that the saved file embeds and pdftotext reads back, a comb
// field's characters one per cell, and a widget turned by MK R drawn upright
// in its turned box.
PdfFile fieldTextPdf()
{
    PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] "
                  "/DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
                  "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >> >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] >>");
    const std::string w = "/Type /Annot /Subtype /Widget /P 4 0 R /FT /Tx /DA (/Helv 10 Tf 0 g) ";
    pdf.object(10, "<< " + w + "/Rect [10 360 160 380] /T (latin) >>");
    pdf.object(11, "<< " + w + "/Rect [10 320 160 340] /T (cyrillic) >>");
    pdf.object(12, "<< " + w + "/Rect [10 280 160 300] /T (cjk) >>");
    pdf.object(13, "<< " + w + "/Rect [10 240 110 260] /T (comb) /Ff 16777216 /MaxLen 5 >>");
    pdf.object(14, "<< " + w + "/Rect [200 100 220 200] /T (turned) /MK << /R 90 >> >>");
    return pdf;
}

// Installed faces (fontconfig's) as the library's system fonts, on or off.
void useInstalledFaces(bool on)
{
    if (on)
        ipSetSystemFontPathFromFontconfig();
    ipRegisterSystemFontEnumerator(on ? ipFontconfigEnumerator : nullptr);
    ipSetSystemFontEnumerator();
    olkClearError();
}

class FieldTextTest : public FieldAppearanceTest
{
protected:
    void SetUp() override
    {
        DocOpsTest::SetUp();
        d = openPath(write(fieldTextPdf().build(), "text.pdf"));
        ASSERT_NE(d, nullptr);
        page = ipDocLoadPage(d, 0);
        ASSERT_NE(page, nullptr);
        for (IPField* f = ipPageGetFields(page); f; f = f->next)
            byName[f->name] = f;
        ASSERT_EQ(byName.size(), 5u);
        // Installed faces (fontconfig's) for the characters the form's font lacks.
        useInstalledFaces(true);
    }
    void TearDown() override
    {
        useInstalledFaces(false);
        FieldAppearanceTest::TearDown();
    }
    // pdftotext's words of the saved file: text and box (y runs down from the top).
    struct Word {
        std::string text;
        float xMin, yMin, xMax, yMax;
    };
    std::vector<Word> boxes(const std::string& path)
    {
        std::string out;
        quarntest::run({"/usr/bin/pdftotext", "-bbox", path, "-"}, &out);
        std::vector<Word> words;
        std::regex word("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)<");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator(); ++it)
            words.push_back({(*it)[5], std::stof((*it)[1]), std::stof((*it)[2]), std::stof((*it)[3]), std::stof((*it)[4])});
        return words;
    }
};

TEST_F(FieldTextTest, ValuesAreDrawnInFontsThatShowThemAndSaved)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    QUARN_NEED_PROGRAM("/usr/bin/pdffonts");
    const struct {
        const char* field;
        const char* value;
    } cases[] = {
        {"latin", "h\xc3\xa9llo"},
        {"cyrillic", "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
        {"cjk", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"comb", "12345"},
        {"turned", "Up"},
    };
    for (const auto& c : cases)
        ASSERT_EQ(ipFieldSetText(d, byName[c.field], wide(c.value)), 0) << c.field;
    std::string saved = save(d, "saved.pdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(saved, "", &report)) << report;

    // Each value inside its field's rectangle (page height 400).
    std::vector<Word> words = boxes(saved);
    std::map<std::string, const IPField*> fields;
    for (const auto& [n, f] : byName)
        fields[n] = f;
    for (const auto& c : cases) {
        if (std::string(c.field) == "comb")
            continue;
        const IPField* f = fields[c.field];
        auto at = std::find_if(words.begin(), words.end(), [&](const Word& w) { return w.text == c.value; });
        ASSERT_NE(at, words.end()) << c.field << ": " << c.value;
        EXPECT_GE(at->xMin, f->rect.left - 0.5f) << c.field;
        EXPECT_LE(at->xMax, f->rect.right + 0.5f) << c.field;
        EXPECT_GE(at->yMin, 400 - f->rect.top - 0.5f) << c.field;
        EXPECT_LE(at->yMax, 400 - f->rect.bottom + 0.5f) << c.field;
    }
    // Turned a quarter: the word runs up the tall, narrow widget.
    auto up = std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "Up"; });
    ASSERT_NE(up, words.end());
    EXPECT_GT(up->yMax - up->yMin, up->xMax - up->xMin);

    // Comb: one character centred in each of the five 20-point cells.
    std::vector<Word> digits;
    for (const Word& w : words)
        if (w.text.size() == 1 && w.text[0] >= '1' && w.text[0] <= '5' && w.yMin > 135 && w.yMax < 165)
            digits.push_back(w);
    ASSERT_EQ(digits.size(), 5u);
    std::sort(digits.begin(), digits.end(), [](const Word& a, const Word& b) { return a.xMin < b.xMin; });
    for (size_t k = 0; k < digits.size(); k++) {
        EXPECT_EQ(digits[k].text, std::string(1, static_cast<char>('1' + k)));
        EXPECT_NEAR((digits[k].xMin + digits[k].xMax) / 2, 10 + 20 * k + 10, 1.5f) << k;
    }

    // Fonts brought in for the values are in the file: every font but the
    // form's own Helvetica is embedded.
    std::string fonts;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdffonts", saved}, &fonts), 0);
    std::vector<std::string> lines = filtertest::splitText(fonts, '\n');
    int embedded = 0;
    for (size_t i = 2; i < lines.size(); i++) {
        if (lines[i].empty() || lines[i].rfind("Helvetica", 0) == 0)
            continue;
        EXPECT_NE(lines[i].find(" yes "), std::string::npos) << lines[i];
        embedded++;
    }
    EXPECT_GE(embedded, 1) << fonts;
}

TEST_F(FieldTextTest, FontsBroughtInForValuesAreCutDownToThem)
{
    // A value beyond the form font's codes is drawn in an installed face; the
    // saved file carries only the glyphs drawn, not the whole face, and the
    // value still reads back and shows.
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    const char* value = "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82";
    ASSERT_EQ(ipFieldSetText(d, byName["cyrillic"], wide(value)), 0);
    std::string saved = save(d, "cut.pdf");
    std::string text;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", saved, "-"}, &text), 0);
    EXPECT_NE(text.find(value), std::string::npos) << text;

    // Every embedded program, by size; and the dark pixels pdftoppm draws in
    // the field's rectangle (10 320 160 340 on a page 400 high, at 72 dpi).
    std::string out;
    ASSERT_EQ(quarntest::python(R"(
import sys, subprocess, pikepdf
pdf = pikepdf.open(sys.argv[1])
for o in pdf.objects:
    if isinstance(o, pikepdf.Dictionary) and o.get('/Type') == '/FontDescriptor':
        for k in ('/FontFile', '/FontFile2', '/FontFile3'):
            if k in o:
                print('font', str(o.FontName), len(o[k].read_bytes()))
pgm = subprocess.run(['/usr/bin/pdftoppm', '-r', '72', '-gray', sys.argv[1]], capture_output=True).stdout
head = pgm.split(b'\n', 3)
w, h = map(int, head[1].split())
data = head[3]
print('dark', sum(1 for y in range(60, 80) for x in range(10, 160) if data[y * w + x] < 128))
)",
                  {saved}, &out),
        0)
        << out;
    int programs = 0;
    for (const std::string& line : filtertest::splitText(out, '\n')) {
        if (line.rfind("font ", 0) != 0)
            continue;
        programs++;
        long bytes = std::stol(line.substr(line.rfind(' ') + 1));
        EXPECT_LT(bytes, 100000) << line;
    }
    EXPECT_GE(programs, 1) << out;
    size_t dark = out.find("dark ");
    ASSERT_NE(dark, std::string::npos) << out;
    EXPECT_GT(std::stoi(out.substr(dark + 5)), 20) << out;
}

// Field values in scripts the form's font cannot show (Greek, Chinese,
// Arabic, Hebrew), filled in by quarntool forms --import: each is drawn in an
// installed face that has its characters, right-to-left text in display
// order, and pdftotext of the saved file gives each value back as it was
// typed; hard lines of a multi-line field, the lines a long value is wrapped
// into and the cells of a comb field are ordered line by line.
struct ScriptField {
    const char* name;
    const char* extra; // further widget entries
    float l, b, r, t;
    const char* value; // UTF-8; '\r' ends a line
};

// Page 300 x 400; the form's only font is Helvetica in WinAnsi codes.
const ScriptField kScriptFields[] = {
    {"greek", "", 10, 360, 210, 380, "\xce\x9a\xce\xb1\xce\xbb\xce\xb7\xce\xbc\xce\xad\xcf\x81\xce\xb1"},
    {"chinese", "", 10, 320, 210, 340, "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96\xe7\x95\x8c"},
    {"arabic", "", 10, 280, 210, 300, "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7"},
    {"hebrew", "", 10, 240, 210, 260, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d"},
    {"lines", "/Ff 4096 ", 10, 150, 210, 220, "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d\r\xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d"},
    {"comb", "/Ff 16777216 /MaxLen 4 ", 10, 100, 90, 120, "\xd7\x90\xd7\x91\xd7\x92\xd7\x93"},
    // Four words wrapped over two lines of a narrow box: read in order.
    {"wrapped", "/Ff 4096 ", 100, 20, 180, 90,
        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d \xd7\x92\xd7\x93\xd7\x95\xd7\x9c "
        "\xd7\x9e\xd7\x90\xd7\x95\xd7\x93"},
    // Arabic joined: a lam-alef, a line with Latin and digits, two lines.
    {"lamalef", "", 215, 360, 295, 380, "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"},
    {"mixed", "", 215, 320, 295, 340, "\xd9\x83\xd8\xaa\xd8\xa7\xd8\xa8 PDF 12"},
    {"arlines", "/Ff 4096 ", 215, 150, 295, 220, "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7\r\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85"},
};

PdfFile scriptFieldsPdf()
{
    PdfFile pdf;
    std::string refs;
    int n = 10;
    for (const ScriptField& f : kScriptFields) {
        refs += std::to_string(n) + " 0 R ";
        char rect[64];
        std::snprintf(rect, sizeof rect, "[%g %g %g %g]", f.l, f.b, f.r, f.t);
        pdf.object(n++, std::string("<< /Type /Annot /Subtype /Widget /P 4 0 R /FT /Tx /DA (/Helv 10 Tf 0 g) /T (")
                + f.name + ") /Rect " + rect + " " + f.extra + ">>");
    }
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [" + refs
            + "] /DA (/Helv 10 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
              "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >> >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Annots [" + refs + "] >>");
    return pdf;
}

// UTF-8 as a PDF text string: UTF-16BE with its byte-order mark, in hex.
std::string scriptUtf16Hex(const std::string& utf8)
{
    std::u16string wide;
    for (size_t k = 0; k < utf8.size();) {
        auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
        char32_t c = byte(k);
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more ? 0x3F >> more : 0x7F;
        for (int m = 1; m <= more && k + m < utf8.size(); m++)
            c = (c << 6) | (byte(k + m) & 0x3F);
        k += static_cast<size_t>(more) + 1;
        if (c >= 0x10000) {
            wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            wide += static_cast<char16_t>(c);
        }
    }
    std::string hex = "<FEFF";
    char unit[8];
    for (char16_t u : wide) {
        std::snprintf(unit, sizeof unit, "%04X", static_cast<unsigned>(u));
        hex += unit;
    }
    return hex + ">";
}

// pdftotext's text with its direction marks (U+202A-U+202E) taken out and
// white space trimmed from both ends.
std::string scriptPlainText(std::string text)
{
    for (size_t at; (at = text.find("\xe2\x80")) != std::string::npos
         && at + 2 < text.size() && static_cast<unsigned char>(text[at + 2]) >= 0xAA
         && static_cast<unsigned char>(text[at + 2]) <= 0xAE;)
        text.erase(at, 3);
    size_t first = text.find_first_not_of(" \n\f");
    size_t last = text.find_last_not_of(" \n\f");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

class FieldScriptsTest : public DocOpsTest
{
};

TEST_F(FieldScriptsTest, ValuesInOtherScriptsReadBackAndShow)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    std::string in = write(scriptFieldsPdf().build(), "form.pdf");
    std::string fields;
    for (const ScriptField& f : kScriptFields)
        fields += std::string("<< /T (") + f.name + ") /V " + scriptUtf16Hex(f.value) + " >>";
    std::string fdf = dir.file("values.fdf");
    std::ofstream(fdf) << "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [" << fields
                       << "] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    std::string saved = dir.file("filled.pdf"), out;
    ASSERT_EQ(tool({"forms", in, "--import", fdf, "--save", saved}, &out), 0) << out;
    std::string report;
    EXPECT_TRUE(qpdfChecks(saved, "", &report)) << report;

    // Each field's value read back from its own rectangle, in the order it
    // was typed (poppler gives right-to-left text in logical order when its
    // glyphs are drawn from left to right in display order).
    std::string page;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftoppm", "-r", "72", "-gray", saved}, &page), 0);
    // PGM: "P5\n300 400\n255\n" then the rows.
    size_t data = 0;
    for (int newlines = 0; data < page.size() && newlines < 3; data++)
        newlines += page[data] == '\n';
    ASSERT_EQ(page.size() - data, 300u * 400u);
    for (const ScriptField& f : kScriptFields) {
        if (std::string(f.name) == "comb")
            continue;
        auto number = [](float v) { return std::to_string(static_cast<int>(v)); };
        std::string text;
        ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", "-x", number(f.l), "-y", number(400 - f.t), "-W",
                                     number(f.r - f.l), "-H", number(f.t - f.b), saved, "-"},
                      &text),
            0);
        std::string want = f.value, got = scriptPlainText(text);
        std::replace(want.begin(), want.end(), '\r', '\n');
        if (std::string(f.name) == "wrapped") {
            EXPECT_NE(got.find('\n'), std::string::npos) << got;
            std::replace(got.begin(), got.end(), '\n', ' ');
        }
        EXPECT_EQ(got, want) << f.name;
        // And the glyphs show: dark pixels inside the rectangle.
        int dark = 0;
        for (int y = static_cast<int>(400 - f.t); y < static_cast<int>(400 - f.b); y++)
            for (int x = static_cast<int>(f.l); x < static_cast<int>(f.r); x++)
                dark += static_cast<unsigned char>(page[data + static_cast<size_t>(y) * 300 + static_cast<size_t>(x)]) < 128;
        EXPECT_GT(dark, 20) << f.name;
    }

    // Comb cells left to right hold the Hebrew letters last to first.
    std::string boxes;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", "-bbox", saved, "-"}, &boxes), 0);
    std::regex word("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">([^<]*)<");
    std::vector<std::pair<float, std::string>> cells;
    for (auto it = std::sregex_iterator(boxes.begin(), boxes.end(), word); it != std::sregex_iterator(); ++it)
        if (std::stof((*it)[2]) > 400 - 120 - 1 && std::stof((*it)[2]) < 400 - 100)
            cells.emplace_back(std::stof((*it)[1]), scriptPlainText((*it)[3]));
    std::sort(cells.begin(), cells.end());
    std::string drawn;
    for (const auto& cell : cells)
        drawn += cell.second;
    EXPECT_EQ(drawn, "\xd7\x93\xd7\x92\xd7\x91\xd7\x90") << boxes;
}

// A face that shows the Arabic letters but none of their joined forms, the
// only one installed: the letters are drawn as they are (isolated) and
// still read back in the order typed.
TEST_F(FieldScriptsTest, ArabicFallsBackToTheLettersOfAFaceWithoutJoinedForms)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    const std::string face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    QUARN_NEED_ORACLE(quarntest::havePythonModule("fontTools") && std::ifstream(face).good(), "fontTools, DejaVu Sans");
    std::string fonts = dir.file("fonts");
    ASSERT_EQ(quarntest::python("import os, sys\n"
                                "from fontTools import subset\n"
                                "from fontTools.ttLib import TTFont\n"
                                "f = TTFont(sys.argv[1])\n"
                                "o = subset.Options(); o.layout_features = []; o.name_IDs = ['*']\n"
                                "s = subset.Subsetter(o)\n"
                                "s.populate(unicodes=list(range(0x20, 0x7f)) + list(range(0x600, 0x700)))\n"
                                "s.subset(f)\n"
                                "os.makedirs(sys.argv[2])\n"
                                "f.save(sys.argv[2] + '/Plain.ttf')\n",
                  {face, fonts}),
        0);
    std::string conf = dir.file("fonts.conf");
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << fonts << "</dir><cachedir>" << fonts
                        << "</cachedir></fontconfig>\n";
    std::string in = write(scriptFieldsPdf().build(), "form.pdf");
    std::string fdf = dir.file("values.fdf");
    std::ofstream(fdf) << "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [<< /T (lamalef) /V "
                       << scriptUtf16Hex("\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85")
                       << " >>] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    std::string saved = dir.file("filled.pdf"), out;
    ASSERT_EQ(quarntest::run({"/usr/bin/env", "FONTCONFIG_FILE=" + conf, "XDG_CACHE_HOME=" + fonts,
                                 filtertest::quarntoolPath(), "forms", in, "--import", fdf, "--save", saved},
                  &out, "/dev/null", true),
        0)
        << out;
    std::string text;
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftotext", "-x", "215", "-y", "20", "-W", "80", "-H", "20", saved, "-"}, &text), 0);
    EXPECT_EQ(scriptPlainText(text), "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85");
    // Its codes are the letters themselves, last to first.
    std::string plain = dir.file("plain.pdf"), content;
    ASSERT_EQ(quarntest::run({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", saved, plain}), 0);
    std::ifstream file(plain, std::ios::binary);
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("<0645062706440633>"), std::string::npos);
    for (const char* form : {"FEB3", "FEFC", "FEE1"})
        EXPECT_EQ(content.find(form), std::string::npos) << form;
}

// The glyphs the fields draw for Arabic values: each letter in the form its
// neighbours give it, lam and alef as one ligature (one cell each in a comb
// field), the codes in display order; other scripts keep their characters.
class FieldArabicTest : public FieldAppearanceTest
{
protected:
    PdfFile pdf() const override { return scriptFieldsPdf(); }
    size_t fieldCount() const override { return sizeof kScriptFields / sizeof kScriptFields[0]; }
    void SetUp() override
    {
        FieldAppearanceTest::SetUp();
        // Installed faces (fontconfig's) for the characters Helvetica lacks.
        useInstalledFaces(true);
    }
    void TearDown() override
    {
        useInstalledFaces(false);
        FieldAppearanceTest::TearDown();
    }
    // The two-byte codes the appearance shows, in the order drawn.
    std::string codesOf(IPField* f)
    {
        std::string content = appearance(f), out;
        std::regex hex("<([0-9A-Fa-f]+)>");
        for (auto it = std::sregex_iterator(content.begin(), content.end(), hex); it != std::sregex_iterator(); ++it) {
            std::string units = (*it)[1];
            for (size_t k = 0; k + 4 <= units.size(); k += 4)
                out += (out.empty() ? "" : " ") + units.substr(k, 4);
        }
        return out;
    }
};

TEST_F(FieldArabicTest, ArabicLettersAreDrawnJoined)
{
    const struct {
        const char* field;
        const char* value;
        const char* codes;
    } cases[] = {
        // Alef final, beh medial, hah initial, reh final, meem initial.
        {"arabic", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7", "FE8E FE92 FEA3 FEAE FEE3"},
        // Meem isolated, lam-alef final, seen initial.
        {"lamalef", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", "FEE1 FEFC FEB3"},
        // The Latin run left of the Arabic word, in its own order.
        {"mixed", "\xd9\x83\xd8\xaa\xd8\xa7\xd8\xa8 PDF 12", "0050 0044 0046 0020 0031 0032 0020 FE8F FE8E FE98 FEDB"},
        // Each line joined on its own, the first line first.
        {"arlines", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7\r\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85",
            "FE8E FE92 FEA3 FEAE FEE3 FEE1 FEFC FEB3"},
        // Comb cells: lam medial and alef final apart.
        {"comb", "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", "FEE1 FE8E FEE0 FEB3"},
        // Hebrew keeps its letters, turned round.
        {"hebrew", "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "05DD 05D5 05DC 05E9"},
    };
    for (const auto& c : cases)
        ASSERT_EQ(ipFieldSetText(d, byName[c.field], wide(c.value)), 0) << c.field;
    EXPECT_GT(ipPageRebuildFieldAppearances(page), 0) << olkGetErrorMessage();
    for (const auto& c : cases)
        EXPECT_EQ(codesOf(byName[c.field]), c.codes) << c.field << "\n" << appearance(byName[c.field]);
}

// Text fields whose old appearances draw more than a value: what frames the
// value is edited, not drawn anew.
class FieldFrameTest : public FieldAppearanceTest
{
protected:
    PdfFile pdf() const override
    {
        PdfFile pdf;
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [10 0 R 11 0 R] "
                      "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                      "/Encoding /WinAnsiEncoding >> >> >> >> >>");
        pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
        pdf.object(4, "<< /Type /Page /Parent 3 0 R /Annots [10 0 R 11 0 R] >>");
        const std::string w = "/Type /Annot /Subtype /Widget /P 4 0 R /FT /Tx /DA (/Helv 10 Tf 0 g) ";
        pdf.object(10, "<< " + w + "/Rect [10 10 110 30] /T (coloured) /MK << /BG [0 1 0] /BC [1 0 0] >> "
                           "/AP << /N 50 0 R >> >>");
        pdf.object(11, "<< " + w + "/Rect [10 40 110 60] /T (plain) /AP << /N 51 0 R >> >>");
        // An inset background, a stroked line, a thick border (the last
        // stroke) and the old value clipped inside a Tx pair.
        const std::string old = "0.9 g 2 2 96 16 re f 0 0 1 RG 1 w 4 4 m 96 4 l S 0.2 G 3 w 1.5 1.5 97 17 re S "
                                "/Tx BMC q 3 3 94 14 re W n BT /Helv 10 Tf 0 g 4 6 Td (old) Tj ET Q EMC";
        pdf.stream(50, "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /Helv << "
                       "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> ", old);
        pdf.stream(51, "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /Helv << "
                       "/Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> ", old);
        return pdf;
    }
    size_t fieldCount() const override { return 2; }
};

TEST_F(FieldFrameTest, OldFrameIsRecolouredOrDroppedAroundTheNewValue)
{
    ASSERT_EQ(ipFieldSetText(d, byName["coloured"], wide("new")), 0);
    ASSERT_EQ(ipFieldSetText(d, byName["plain"], wide("new")), 0);
    EXPECT_EQ(ipPageRebuildFieldAppearances(page), 2) << olkGetErrorMessage();
    struct Case {
        const char* field;
        std::vector<const char*> present; // in this order
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        // The inset background and the thick border keep their shapes in the
        // record's colours; one border only; the clip and the Tx pair stay.
        // (Rectangles are written as their four corners.)
        {"coloured", {"0 1 0 rg", "2 2 m", "98 18 l", "1 0 0 RG", "3 w", "1.5 1.5 m", "98.5 18.5 l", "/Tx BMC",
                         "3 3 m", "97 17 l", "W", "(new)", "EMC"},
            {"(old)", "0.9 g", "0.2 G", "96 4 l", "0 0 1 RG"}},
        // No colours in the record: no background, no border.
        {"plain", {"/Tx BMC", "3 3 m", "97 17 l", "W", "(new)", "EMC"}, {"(old)", "2 2 m", "1.5 1.5 m", "96 4 l"}},
    };
    for (const Case& c : cases) {
        std::string text = appearance(byName[c.field]);
        size_t at = 0;
        for (const char* want : c.present) {
            size_t found = text.find(want, at);
            EXPECT_NE(found, std::string::npos) << c.field << ": " << want << " after " << at << " in\n" << text;
            if (found != std::string::npos)
                at = found;
        }
        for (const char* gone : c.absent)
            EXPECT_EQ(text.find(gone), std::string::npos) << c.field << ": " << gone << " in\n" << text;
    }
}

} // namespace

