// New form fields and widgets: the AcroForm and its default resources made
// by the first one, default names per page, check-box and radio appearances,
// radio groups, and the merge of new widgets into Annots and Fields at save.
#include "test_docops_support.h"

#include "ipfield.h"
#include "ipfstream.h"
#include "ipinteractivefromadd.h"

#include "tests/common/process.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace {

using namespace docops;

// Two blank pages (objects 4 and 5); page 2 holds a radio group (30) of one
// button (31) already in Fields.
PdfFile fieldAddPdf(bool withForm)
{
    PdfFile pdf;
    pdf.object(1, withForm ? "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [30 0 R] /DA (/Helv 10 Tf 0 g) "
                             "/DR << /Font << /Helv 9 0 R /ZaDb 8 0 R >> >> >> >>"
                           : "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R >>");
    pdf.object(5, withForm ? "<< /Type /Page /Parent 3 0 R /Annots [31 0 R] >>" : "<< /Type /Page /Parent 3 0 R >>");
    pdf.object(8, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
    pdf.object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    pdf.object(30, "<< /FT /Btn /Ff 49152 /T (old) /Kids [31 0 R] >>");
    pdf.object(31, "<< /Type /Annot /Subtype /Widget /Rect [10 10 30 30] /Parent 30 0 R /P 5 0 R /AS /Off "
                   "/AP << /N << /Choice1 32 0 R /Off 32 0 R >> >> >>");
    pdf.stream(32, "/Type /XObject /Subtype /Form /BBox [0 0 20 20] ", "0 g 0 0 20 20 re f");
    return pdf;
}

class FieldAddTest : public DocOpsTest
{
protected:
    IPPage* load(IPDoc* d, int index)
    {
        IPPage* p = ipDocLoadPage(d, index);
        if (p)
            pages.push_back(p);
        return p;
    }
    IPField* add(IPPage* page, int kind, float l, float b, float r, float t, IPField* group = nullptr,
        const IPWidgetPrefs* prefs = nullptr)
    {
        IPWidgetPrefs defaults;
        ipWidgetPrefsInit(&defaults);
        OLKRect rect {};
        rect.left = l;
        rect.bottom = b;
        rect.right = r;
        rect.top = t;
        IPField* f = ipPageAddWidget(page, prefs ? prefs : &defaults, kind, &rect, group);
        EXPECT_NE(f, nullptr) << olkGetErrorMessage();
        return f;
    }
    std::string entry(IPDoc* d, IPDict* in, const char* key)
    {
        IPObj* v = ipDictGetQuietStr(in, key, -1);
        return v ? text(*v, d) : "<none>";
    }
    IPDict* dictAt(IPDoc* d, IPDict* in, const char* key)
    {
        IPObj* v = ipDictGetQuietStr(in, key, -1);
        v = v ? ipDocResolveValueQuiet(d, v) : nullptr;
        return v && v->type == IPOBJ_DICT ? v->v.dict : nullptr;
    }
    // The decoded content of a state's appearance stream ("" when missing).
    std::string content(IPDoc* d, IPDict* widget, const char* which, const char* state)
    {
        IPDict* states = dictAt(d, dictAt(d, widget, "AP"), which);
        IPObj* v = states ? ipDictGetQuietStr(states, state, -1) : nullptr;
        v = v ? ipDocResolveValueQuiet(d, v) : nullptr;
        if (!v || v->type != IPOBJ_STREAM)
            return "";
        int64_t n = 0;
        uint8_t* bytes = ipStreamReadAll(v->v.stream, nullptr, 1 << 20, &n);
        std::string s = bytes ? std::string(reinterpret_cast<char*>(bytes), static_cast<size_t>(n)) : "";
        std::free(bytes);
        return s;
    }
    IPArray* fieldsOf(IPDoc* d)
    {
        IPDict* form = dictAt(d, d->catalog, "AcroForm");
        IPObj* v = form ? ipDictGetQuietStr(form, "Fields", -1) : nullptr;
        v = v ? ipDocResolveValueQuiet(d, v) : nullptr;
        return v && v->type == IPOBJ_ARRAY ? v->v.array : nullptr;
    }
    int annotCount(IPPage* page)
    {
        IPArray* a = ipDictGetQuietArray(page->dict, "Annots");
        return a ? a->count : 0;
    }
    void TearDown() override
    {
        for (IPPage* p : pages)
            ipPageRelease(p);
        pages.clear();
        DocOpsTest::TearDown();
    }
    std::vector<IPPage*> pages;
};

// The first widget of a document without a form makes the AcroForm with DR
// (Helv with the PDFDocEncoding differences); new fields are named per page
// and kind, carry the gray background, and stay out of Annots until saved.
TEST_F(FieldAddTest, FirstWidgetMakesFormAndNamesFieldsPerPage)
{
    IPDoc* d = open(fieldAddPdf(false).build());
    ASSERT_NE(d, nullptr);
    IPPage* p0 = load(d, 0);
    IPPage* p1 = load(d, 1);
    ASSERT_TRUE(p0 && p1);
    EXPECT_EQ(dictAt(d, d->catalog, "AcroForm"), nullptr);

    IPField* text1 = add(p0, IP_WIDGET_TEXT, 10, 300, 110, 320);
    ASSERT_NE(text1, nullptr);
    IPDict* form = dictAt(d, d->catalog, "AcroForm");
    ASSERT_NE(form, nullptr);
    IPDict* helv = dictAt(d, dictAt(d, dictAt(d, form, "DR"), "Font"), "Helv");
    ASSERT_NE(helv, nullptr);
    EXPECT_EQ(entry(d, helv, "BaseFont"), "/Helvetica");
    IPDict* encoding = dictAt(d, helv, "Encoding");
    ASSERT_NE(encoding, nullptr);
    EXPECT_NE(entry(d, encoding, "Differences").find("/Euro"), std::string::npos);
    EXPECT_EQ(entry(d, text1->widget, "DA"), "(/Helv 12 Tf 0 g)");

    struct {
        IPPage* page;
        int kind;
        const char* name;
    } const cases[] = {
        {p0, IP_WIDGET_TEXT, "Text2"},
        {p1, IP_WIDGET_TEXT, "Text1"},
        {p0, IP_WIDGET_CHECKBOX, "Check Box1"},
        {p0, IP_WIDGET_LISTBOX, "List Box1"},
        {p0, IP_WIDGET_COMBO, "Combo1"},
        {p0, IP_WIDGET_BUTTON, "Button1"},
        {p0, 77, "Text3"},
    };
    for (const auto& c : cases) {
        IPField* f = add(c.page, c.kind, 10, 200, 60, 220);
        ASSERT_NE(f, nullptr) << c.name;
        EXPECT_STREQ(f->name, c.name);
        EXPECT_EQ(f->isNew, 1) << c.name;
        EXPECT_EQ(ipPageGetFields(c.page), f) << c.name << ": the new record comes first";
        EXPECT_EQ(entry(d, dictAt(d, f->widget, "MK"), "BG"), "[0.76]") << c.name;
        EXPECT_EQ(entry(d, dictAt(d, f->widget, "MK"), "BC"), "[0]") << c.name;
    }
    // Newest first: Text3, Button1, Combo1, List Box1.
    IPField* list = ipPageGetFields(p0)->next->next->next;
    EXPECT_STREQ(list->name, "List Box1");
    EXPECT_EQ(list->kind, IP_FIELD_CHOICE);
    EXPECT_EQ(list->flags & IP_FF_COMBO, 0);
    EXPECT_EQ(entry(d, ipPageGetFields(p0)->next->widget, "Ff"), std::to_string(IP_FF_PUSHBUTTON));
    EXPECT_EQ(entry(d, ipPageGetFields(p0)->next->next->widget, "Ff"), std::to_string(IP_FF_COMBO));
    // The push button is drawn at once.
    IPField* button = ipPageGetFields(p0)->next;
    IPDict* buttonAp = dictAt(d, button->widget, "AP");
    IPObj* normal = buttonAp ? ipDocResolveValueQuiet(d, ipDictGetQuietStr(buttonAp, "N", -1)) : nullptr;
    EXPECT_TRUE(normal && normal->type == IPOBJ_STREAM) << "Button1 without an appearance";
    EXPECT_EQ(entry(d, dictAt(d, button->widget, "MK"), "CA"), "(Button)");
    EXPECT_EQ(annotCount(p0), 0) << "new widgets wait for the save";
}

// A 20 x 10 check box draws its mark at size 8 in the box 0.8 to 10.8; a
// 30 x 10 radio button draws in the square from x 10 to 20; two buttons of
// one new group take Choice1 and Choice2; unset colours draw white and black.
TEST_F(FieldAddTest, CheckAndRadioAppearances)
{
    IPDoc* d = open(fieldAddPdf(false).build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);

    IPField* check = add(page, IP_WIDGET_CHECKBOX, 100, 100, 120, 110);
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(entry(d, check->widget, "DA"), "(/ZaDb 0 Tf 0 g)");
    EXPECT_EQ(entry(d, check->widget, "AS"), "/Off");
    IPDict* fonts = dictAt(d, dictAt(d, dictAt(d, check->acroForm, "DR"), "Font"), "ZaDb");
    ASSERT_NE(fonts, nullptr);
    EXPECT_EQ(entry(d, fonts, "BaseFont"), "/ZapfDingbats");
    std::string on = content(d, check->widget, "N", "Yes");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(on, m, std::regex(R"(/ZaDb (\S+) Tf 0 g (\S+) (\S+) Td \(4\) Tj)"))) << on;
    EXPECT_EQ(m[1].str(), "8");
    float x = std::stof(m[2].str()), y = std::stof(m[3].str());
    EXPECT_GT(x, 0.0f);
    EXPECT_LT(x + 8 * 0.846f, 20.0f);
    EXPECT_GT(y, 0.8f);
    EXPECT_LT(y + 8 * 0.7f, 10.8f);
    EXPECT_NE(on.find("1 g"), std::string::npos) << on;
    EXPECT_NE(on.find("0 G"), std::string::npos) << on;
    EXPECT_EQ(on.find("-"), std::string::npos) << "no negative colour components: " << on;
    EXPECT_NE(content(d, check->widget, "D", "Off").find("0.76 g"), std::string::npos);
    EXPECT_EQ(content(d, check->widget, "N", "Off").find("Tj"), std::string::npos);
    EXPECT_EQ(check->onState ? std::string(check->onState->text) : "", "Yes");

    IPField* first = add(page, IP_WIDGET_RADIO, 100, 200, 130, 210);
    ASSERT_NE(first, nullptr);
    IPField* second = add(page, IP_WIDGET_RADIO, 140, 200, 170, 210, first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->parent, second->parent);
    EXPECT_EQ(entry(d, first->parent, "T"), "(Group1)");
    EXPECT_EQ(entry(d, first->parent, "Ff"), "49152");
    EXPECT_EQ(ipArrayGetCount(ipDictGetQuietArray(first->parent, "Kids")), 2);
    EXPECT_EQ(entry(d, first->widget, "T"), "<none>");
    EXPECT_EQ(std::string(first->onState->text), "Choice1");
    EXPECT_EQ(std::string(second->onState->text), "Choice2");
    EXPECT_TRUE(ipFieldIsRadio(second));
    std::string disc = content(d, second->widget, "N", "Choice2");
    // The disc's first point is the square's right edge at mid height, its
    // third curve ends on the left edge.
    EXPECT_NE(disc.find("\n20 5 m"), std::string::npos) << disc;
    EXPECT_NE(disc.find(" 10 5 c"), std::string::npos) << disc;
    EXPECT_EQ(content(d, second->widget, "N", "Off").find("16.667"), std::string::npos);
    EXPECT_NE(disc.find("16.667 5 m"), std::string::npos) << "the dot over the middle third: " << disc;
}

// Settings that are not the defaults: a font name written as an escaped PDF
// name and added to DR, set colours, flags, MaxLen and alignment; DV as a
// text string.
TEST_F(FieldAddTest, SettingsReachTheWidget)
{
    IPDoc* d = open(fieldAddPdf(false).build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    IPWidgetPrefs prefs;
    ipWidgetPrefsInit(&prefs);
    std::snprintf(prefs.fontName, sizeof prefs.fontName, "My Font");
    prefs.fontSize = 10;
    prefs.textColour[0] = 255;
    prefs.bgColour[0] = 255, prefs.bgColour[1] = 255, prefs.bgColour[2] = 0;
    prefs.borderWidth = 2;
    prefs.readOnly = 1;
    prefs.required = static_cast<uint32_t>(-1);
    prefs.maxLen = 5;
    prefs.align = 2;
    prefs.textFlags = IP_FF_MULTILINE;
    IPField* f = add(page, IP_WIDGET_TEXT, 10, 10, 110, 40, nullptr, &prefs);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(entry(d, f->widget, "DA"), "(/My#20Font 10 Tf 1 0 0 rg )");
    IPDict* font = dictAt(d, dictAt(d, dictAt(d, f->acroForm, "DR"), "Font"), "My Font");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(entry(d, font, "BaseFont"), "/My#20Font");
    EXPECT_EQ(entry(d, dictAt(d, f->widget, "MK"), "BG"), "[1 1 0]");
    EXPECT_EQ(entry(d, dictAt(d, f->widget, "BS"), "W"), "2");
    EXPECT_EQ(entry(d, f->widget, "Ff"), std::to_string(IP_FF_MULTILINE | IP_FF_READONLY));
    EXPECT_EQ(entry(d, f->widget, "MaxLen"), "5");
    EXPECT_EQ(entry(d, f->widget, "Q"), "2");
    EXPECT_EQ(f->hAlign, 'R');
    EXPECT_EQ(f->vAlign, 'T');
    EXPECT_EQ(f->maxLen, 5);
    EXPECT_STREQ(f->fontRes, "My Font");
    EXPECT_EQ(f->fontSize, 10);
    EXPECT_EQ(f->textColour[0], 255);

    ASSERT_EQ(ipFieldWriteDefaultValue(d, "h\xc3\xa9llo", f->widget), 0);
    IPObj* dv = ipDictGetQuietStr(f->widget, "DV", IPOBJ_STRING);
    ASSERT_NE(dv, nullptr);
    ASSERT_GE(dv->v.string->length, 2);
    EXPECT_EQ(static_cast<unsigned char>(dv->v.string->data()[0]), 0xFE);
    ASSERT_EQ(ipFieldWriteMaxLen(f->widget, 0), 0);
    EXPECT_EQ(entry(d, f->widget, "MaxLen"), "<none>");
}

// Three new fields on page 1 and a radio button joining page 2's group add
// three Fields entries and none for the radio; each widget joins its page's
// Annots once, even over two saves; the saved file checks and reads back.
TEST_F(FieldAddTest, MergeAddsNewWidgetsOnce)
{
    IPDoc* d = open(fieldAddPdf(true).build());
    ASSERT_NE(d, nullptr);
    IPPage* p0 = load(d, 0);
    IPPage* p1 = load(d, 1);
    ASSERT_TRUE(p0 && p1);
    IPField* old = ipPageGetFields(p1);
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(ipFieldIsRadio(old));
    // A new field with the default font takes the form's own DA.
    IPField* own = add(p1, IP_WIDGET_TEXT, 100, 100, 200, 120);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(entry(d, own->widget, "DA"), "(/Helv 10 Tf 0 g)");
    EXPECT_EQ(own->fontSize, 10);
    ASSERT_EQ(ipPageRemoveField(p1, own, 1), 0);
    add(p0, IP_WIDGET_TEXT, 10, 10, 100, 30);
    add(p0, IP_WIDGET_CHECKBOX, 10, 40, 30, 60);
    IPField* removed = add(p0, IP_WIDGET_COMBO, 10, 70, 100, 90);
    add(p0, IP_WIDGET_LISTBOX, 10, 100, 100, 160);
    IPField* joined = add(p1, IP_WIDGET_RADIO, 40, 10, 60, 30, old);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->parent, old->parent);
    EXPECT_EQ(std::string(joined->onState->text), "Choice2");
    // A field added and removed again before the save leaves no trace.
    ASSERT_EQ(ipPageRemoveField(p0, removed, 1), 0);

    ASSERT_EQ(ipDocMergeNewWidgets(d), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipDocMergeNewWidgets(d), 0);
    IPArray* fields = fieldsOf(d);
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->count, 4);
    EXPECT_EQ(annotCount(p0), 3);
    EXPECT_EQ(annotCount(p1), 2);
    // Annots follow the order the widgets were added in.
    IPArray* annots = ipDictGetQuietArray(p0->dict, "Annots");
    IPDict* firstAnnot = ipObjGetDictResolved(d, &annots->items[0]);
    EXPECT_EQ(entry(d, firstAnnot, "T"), "(Text1)");

    std::string path = save(d, "merged.pdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(path, "", &report)) << report;
    IPDoc* back = openPath(path);
    ASSERT_NE(back, nullptr);
    IPPage* b0 = load(back, 0);
    ASSERT_NE(b0, nullptr);
    int count = 0;
    for (IPField* f = ipPageGetFields(b0); f; f = f->next)
        count++;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(fieldsOf(back) ? fieldsOf(back)->count : -1, 4);
}

// Putting a removed field back: a new object, Annots and Fields again.
TEST_F(FieldAddTest, RemovedFieldIsPutBack)
{
    IPDoc* d = open(fieldAddPdf(false).build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    IPField* f = add(page, IP_WIDGET_TEXT, 10, 10, 100, 30);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ipDocMergeNewWidgets(d), 0);
    ASSERT_EQ(ipPageRemoveField(page, f, 0), 0);
    EXPECT_EQ(annotCount(page), 0);
    EXPECT_EQ(fieldsOf(d)->count, 0);
    ASSERT_EQ(ipPageInsertField(page, f), 0) << olkGetErrorMessage();
    EXPECT_NE(ipDictGetObjRef(f->widget), 0u);
    EXPECT_EQ(annotCount(page), 1);
    EXPECT_EQ(fieldsOf(d)->count, 1);
    EXPECT_EQ(ipPageGetFields(page), f);
    ASSERT_EQ(ipDocMergeNewWidgets(d), 0);
    EXPECT_EQ(annotCount(page), 1);
    EXPECT_EQ(fieldsOf(d)->count, 1);

    // A new widget whose form went before the save: the page's Annots take
    // it, the merge reports the missing form.
    ASSERT_NE(add(page, IP_WIDGET_CHECKBOX, 10, 40, 30, 60), nullptr);
    ipDictDelete(d->catalog, ipNameIntern("AcroForm"));
    ASSERT_FALSE(ipDocHasAcroForm(d));
    EXPECT_EQ(ipDocMergeNewWidgets(d), OLK_E_NO_SUCH_OBJECT);
    EXPECT_STREQ(olkGetErrorMessage(), "AcroForm missing from document");
    olkClearError();
    EXPECT_EQ(annotCount(page), 2);
}

// The developer tool on a blank reportlab page: a text field, a check box,
// two radio buttons of one new group and a list box added and filled, then
// saved: qpdf checks the file, pikepdf sees four Fields and the values,
// forms --records reads them back, pdftotext finds the text inside its field
// and the rendered check box holds the dark check mark.
TEST_F(FieldAddTest, ToolAddsFillsAndSavesFields)
{
    if (!quarntest::havePythonModule("pikepdf") || !quarntest::havePythonModule("reportlab")
        || !oraclesInstalled() || !quarntest::haveProgram("/usr/bin/pdftoppm"))
        GTEST_SKIP() << "pikepdf, reportlab or poppler missing";
    std::string blank = dir.file("blank.pdf"), saved = dir.file("fields.pdf"), script = dir.file("fields.txt");
    ASSERT_EQ(filtertest::python("import sys\nfrom reportlab.pdfgen import canvas\n"
                                 "c = canvas.Canvas(sys.argv[1], pagesize=(300, 400))\nc.showPage()\nc.save()\n",
                  {blank}),
        0);
    std::ofstream(script) << "page 0\n"
                             "field-add text 20 300 200 330\n"
                             "field-add check 20 250 40 270\n"
                             "field-add radio 20 200 40 220\n"
                             "field-add radio 60 200 80 220 group=0\n"
                             "field-add list 20 100 200 180\n"
                             "field-options a=a b=b c=c\n"
                             "field-select 1 b\n"
                             "field 4\n"
                             "field-text h\xc3\xa9llo\n"
                             "field 3\n"
                             "field-check on\n"
                             "field 1\n"
                             "field-check on\n";
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({filtertest::quarntoolPath()},
                  {{"edit", blank, script, "--out", saved}, {"forms", saved, "--records"}}, &runs, &batchErrors),
        0)
        << batchErrors;
    ASSERT_EQ(runs.size(), 2u) << batchErrors;
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    EXPECT_EQ(runs[0].out.substr(0, 59),
        "field 0 Text1\nfield 0 Check Box1\nfield 0 Group1\nfield 0 Gro");
    std::string report;
    ASSERT_TRUE(qpdfChecks(saved, "", &report)) << report;

    std::string out;
    ASSERT_EQ(filtertest::python("import sys, pikepdf\n"
                                 "pdf = pikepdf.open(sys.argv[1])\n"
                                 "fields = pdf.Root.AcroForm.Fields\n"
                                 "print(len(fields), '|'.join(str(f.T) for f in fields))\n"
                                 "a = pdf.pages[0].Annots\n"
                                 "print(bytes(a[0].V.unparse())[:5].hex(), str(a[0].V) == 'h\\u00e9llo')\n"
                                 "print(a[1].AS, a[2].AS, a[3].AS, list(a[4].I))\n",
                  {saved}, &out),
        0)
        << out;
    EXPECT_EQ(out, "4 Text1|Check Box1|Group1|List Box1\n3c66656666 True\n/Yes /Off /Choice2 [1]\n");

    std::vector<std::string> records = filtertest::splitText(runs[1].out, '\n');
    ASSERT_GE(records.size(), 5u) << runs[1].out;
    EXPECT_NE(records[0].find("\"text\":\"h\xc3\xa9llo\""), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("\"state\":\"Yes\""), std::string::npos) << records[1];
    EXPECT_NE(records[2].find("\"state\":\"Off\""), std::string::npos) << records[2];
    EXPECT_NE(records[3].find("\"state\":\"Choice2\""), std::string::npos) << records[3];
    EXPECT_NE(records[4].find("\"sel\":1"), std::string::npos) << records[4];

    // The text inside its field (pdftotext's y runs down from the top: 70 to 100).
    std::string words;
    quarntest::run({"/usr/bin/pdftotext", "-bbox", saved, "-"}, &words);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(words, m,
        std::regex("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">h\xc3\xa9llo<")))
        << words;
    EXPECT_GE(std::stof(m[1]), 20.0f);
    EXPECT_GE(std::stof(m[2]), 70.0f);
    EXPECT_LE(std::stof(m[3]), 200.0f);
    EXPECT_LE(std::stof(m[4]), 100.0f);

    // Dark pixels of the check mark inside the box, its border left out.
    std::string prefix = dir.file("page");
    ASSERT_EQ(quarntest::run({"/usr/bin/pdftoppm", "-r", "72", "-gray", "-singlefile", saved, prefix}, &out), 0);
    std::ifstream pgm(prefix + ".pgm", std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    pgm >> magic >> width >> height >> maxValue;
    pgm.get();
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    pgm.read(reinterpret_cast<char*>(pixels.data()), static_cast<std::streamsize>(pixels.size()));
    ASSERT_EQ(magic, "P5");
    ASSERT_EQ(width, 300);
    int dark = 0;
    for (int y = 133; y < 147; y++)
        for (int x = 23; x < 37; x++)
            dark += pixels[static_cast<size_t>(y * width + x)] < 100;
    EXPECT_GE(dark, 10);
}

// Broken forms still take new fields: an AcroForm that is no dictionary, a
// Fields that is no array with a DR that is no dictionary, and a radio group
// that is its own parent with Kids that are no array. The saved file checks.
TEST_F(FieldAddTest, BrokenFormsTakeNewFields)
{
    struct {
        const char* name;
        const char* catalog;
        const char* group;
    } const cases[] = {
        {"form-integer", "<< /Type /Catalog /Pages 3 0 R /AcroForm 7 >>", nullptr},
        {"fields-dict", "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields << /A 1 >> /DR (x) >> >>", nullptr},
        {"group-loop", "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [30 0 R] >> >>",
            "<< /FT /Btn /Ff 49152 /T (loop) /Parent 30 0 R /Kids 7 >>"},
        // DR without Helv, and a form DA naming a font DR lacks: new fields
        // take the plain DA and DR gets Helv.
        {"dr-without-helv", "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [] /DR << /Font << /F1 9 0 R >> >> >> >>",
            nullptr},
        {"da-unknown-font",
            "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [] /DA (/Zz 9 Tf 0 g) /DR << /Font << /F1 9 0 R >> >> >> >>",
            nullptr},
    };
    for (const auto& c : cases) {
        PdfFile pdf = fieldAddPdf(true);
        pdf.object(1, c.catalog);
        if (c.group)
            pdf.object(30, c.group);
        IPDoc* d = openPath(write(pdf.build(), std::string(c.name) + ".pdf"));
        ASSERT_NE(d, nullptr) << c.name;
        IPPage* p1 = load(d, 1);
        ASSERT_NE(p1, nullptr) << c.name;
        IPField* old = ipPageGetFields(p1);
        IPField* text = add(p1, IP_WIDGET_TEXT, 100, 10, 200, 30);
        IPField* check = add(p1, IP_WIDGET_CHECKBOX, 100, 40, 120, 60);
        IPField* radio = add(p1, IP_WIDGET_RADIO, 100, 70, 120, 90, old && ipFieldIsRadio(old) ? old : nullptr);
        ASSERT_TRUE(text && check && radio) << c.name;
        if (std::string(c.name).rfind("d", 0) == 0) {
            EXPECT_EQ(entry(d, text->widget, "DA"), "(/Helv 12 Tf 0 g)") << c.name;
            EXPECT_NE(dictAt(d, dictAt(d, dictAt(d, text->acroForm, "DR"), "Font"), "Helv"), nullptr) << c.name;
        }
        std::string path = save(d, std::string(c.name) + "-saved.pdf");
        std::string report;
        EXPECT_TRUE(qpdfChecks(path, "", &report)) << c.name << ": " << report;
        IPArray* fields = fieldsOf(d);
        ASSERT_NE(fields, nullptr) << c.name;
        EXPECT_GE(fields->count, 3) << c.name;
    }
}

// Deleting a page takes its new widgets along: a radio button that joined a
// group of the page leaves the group's Kids before it was ever merged, the
// emptied group leaves Fields, and the other page's new field is merged.
TEST_F(FieldAddTest, DeletedPageTakesItsNewWidgets)
{
    IPDoc* d = open(fieldAddPdf(true).build());
    ASSERT_NE(d, nullptr);
    IPPage* p0 = load(d, 0);
    IPPage* p1 = load(d, 1);
    ASSERT_TRUE(p0 && p1);
    ASSERT_NE(add(p0, IP_WIDGET_TEXT, 10, 10, 100, 30), nullptr);
    IPField* old = ipPageGetFields(p1);
    ASSERT_NE(old, nullptr);
    IPDict* group = old->parent;
    IPField* radio = add(p1, IP_WIDGET_RADIO, 40, 10, 60, 30, old);
    ASSERT_NE(radio, nullptr);
    ASSERT_EQ(ipArrayGetCount(ipDictGetQuietArray(group, "Kids")), 2);
    ASSERT_EQ(ipDocDeletePage(d, 1), 0) << olkGetErrorMessage();
    pages.pop_back(); // the document keeps the deleted page's record
    EXPECT_EQ(ipArrayGetCount(ipDictGetQuietArray(group, "Kids")), 0);
    ASSERT_EQ(ipDocMergeNewWidgets(d), 0) << olkGetErrorMessage();
    IPArray* fields = fieldsOf(d);
    ASSERT_NE(fields, nullptr);
    ASSERT_EQ(fields->count, 1);
    EXPECT_EQ(entry(d, ipObjGetDictResolved(d, &fields->items[0]), "T"), "(Text1)");
    std::string path = save(d, "deleted.pdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(path, "", &report)) << report;
}

} // namespace
