// Field records beyond the form data: rectangles, default appearance,
// colours, alignment, link buttons and read-only text drawn as it is, radio
// groups, and the setters that write a field's dictionaries (texts as PDF
// text strings, option counts capped, unset colours kept unset).
#include "test_docops_support.h"

#include "ipdocpages.h"
#include "ipfield.h"

#include <map>

namespace {

using namespace docops;

// Page 1 (object 4) holds most widgets; page 2 (object 5) holds widget 19.
PdfFile fieldRecordsPdf()
{
    // The object numbers tie the tests to this file: byWidget keys records by them. 10 to 27, 40,
    // 41 and 99 are widgets or field parents, 30 and 31 radio groups, 50 to 55 appearance streams.
    // A new widget must be entered in Fields, in a page's Annots or in both, and that choice is
    // itself part of what is tested.
    PdfFile pdf;
    // Sixteen entries. 40 and 41 stand here but in no page's Annots; 99 is the reverse, in page
    // 1's Annots but not here.
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [20 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R "
                  "16 0 R 17 0 R 18 0 R 19 0 R 30 0 R 31 0 R 26 0 R 27 0 R 41 0 R 40 0 R] /DA (/Helv 9.7 Tf 0 g) "
                  "/DR << /Font << /Helv << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >> >>");
    // Both pages inherit the 300 by 400 MediaBox, against which the large-field check measures
    // widget 18: 200 / 300 is two thirds.
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Annots [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R 17 0 R "
                  "18 0 R 21 0 R 22 0 R 24 0 R 25 0 R 26 0 R 27 0 R 99 0 R] >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /Annots [19 0 R] >>");
    // The prefix w leaves Rect out for the widgets that need their own (10 and 18); r adds the 50
    // by 20 rectangle the others share.
    const std::string w = "/Type /Annot /Subtype /Widget ";
    const std::string r = w + "/Rect [10 10 60 30] ";
    // Inherited MaxLen, Q and Multiline; a reversed Rect; DA size 0 and blue.
    pdf.object(20, "<< /FT /Tx /T (parent) /MaxLen 8 /Q 1 /Ff 4096 /Kids [10 0 R] >>");
    // FT is missing here as well, so even the field type has to come from parent 20.
    pdf.object(10, "<< " + w + "/Rect [100 50 10 30] /Parent 20 0 R /T (kid) /DA (/Helv 0 Tf 0 0 1 rg) >>");
    // BC and W are there to be ignored: once the empty BG is met, neither the red border nor the
    // width of 3 may show up in the record.
    pdf.object(11, "<< " + r + "/FT /Tx /T (emptybg) /MK << /BG [] /BC [1 0 0] >> /BS << /W 3 >> >>");
    // Ff 65536 is the push button flag. This tooltip looks like a web address and the next
    // widget's does not, so only this one may yield a link URL.
    pdf.object(12, "<< " + r + "/FT /Btn /Ff 65536 /T (web) /TU (www.example.com) >>");
    pdf.object(13, "<< " + r + "/FT /Btn /Ff 65536 /T (word) /TU (word) >>");
    pdf.object(14, "<< " + r + "/FT /Btn /T (check) /MK << /BG [0.5] /BC [0 0 0 1] >> /BS << /W 2 >> >>");
    // Ff 1 is read-only. Widgets 15, 16 and 27 differ in what their appearance draws, and that
    // decides between static text and a text field.
    pdf.object(15, "<< " + r + "/FT /Tx /Ff 1 /T (border) /AP << /N 50 0 R >> >>");
    pdf.object(16, "<< " + r + "/FT /Tx /Ff 1 /T (shown) /AP << /N 51 0 R >> >>");
    pdf.object(17, "<< " + r + "/FT /Btn /Ff 65536 /T (area) /AP << /N 52 0 R >> >>");
    pdf.object(18, "<< " + w + "/Rect [0 0 200 20] /FT /Btn /Ff 65536 /T (big) /AP << /N 53 0 R >> "
                       "/A << /S /ResetForm >> >>");
    pdf.object(19, "<< " + r + "/FT /Tx /T (second) /P 5 0 R >>");
    // The on-state name is the key of N that is not Off, here Yes.
    const std::string radio = "/AP << /N << /Yes 53 0 R /Off 53 0 R >> >> /AS /Off ";
    // 49152 is 32768 (radio) plus 16384 (no toggle to off). Groups 30 and 31 share a name but not
    // a parent, which separates listing by name from finding siblings by parent.
    pdf.object(30, "<< /FT /Btn /Ff 49152 /T (grp) /Kids [21 0 R 22 0 R] >>");
    pdf.object(31, "<< /FT /Btn /Ff 49152 /T (grp) /Kids [24 0 R 25 0 R] >>");
    pdf.object(21, "<< " + r + "/Parent 30 0 R " + radio + ">>");
    pdf.object(22, "<< " + r + "/Parent 30 0 R " + radio + ">>");
    pdf.object(24, "<< " + r + "/Parent 31 0 R " + radio + ">>");
    pdf.object(25, "<< " + r + "/Parent 31 0 R " + radio + ">>");
    // Opt mixes its three shapes: a one-element array, an export and display pair, and a bare
    // string. V holds the export text x, not the display text X, so matching the wrong half would
    // find nothing.
    pdf.object(26, "<< " + r + "/FT /Ch /T (choice) /Opt [[(only)] [(x) (X)] (s)] /V (x) /TI 1 >>");
    pdf.object(27, "<< " + r + "/FT /Tx /Ff 1 /T (loop) /AP << /N 54 0 R >> >>");
    pdf.object(40, "<< " + r + "/FT /Tx /T (dead) /P null >>");
    pdf.object(41, "<< " + r + "/FT /Tx /T (nopage) >>");
    pdf.object(99, "<< " + r + "/FT /Tx /T (orphan) >>");
    const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 50 20] ";
    // The rectangle is inset by 0.5 so that the stroke, one unit wide by default, stays inside the
    // BBox.
    pdf.stream(50, form, "0 0 1 RG 0.5 0.5 49 19 re S");
    // The stream has no Resources of its own; Helv is defined only in the form's DR.
    pdf.stream(51, form, "/Tx BMC BT /Helv 10 Tf 2 5 Td (Hi) Tj ET EMC");
    // The constant alpha of 0.5 makes the fill translucent though it covers the whole BBox; form
    // 53 fills the same area opaquely.
    pdf.stream(52, form + "/Resources << /ExtGState << /GS0 << /ca 0.5 >> >> >> ", "/GS0 gs 0 0 1 rg 0 0 50 20 re f");
    pdf.stream(53, form, "0 g 0 0 50 20 re f");
    // A form that draws itself, twice at every level.
    pdf.stream(54, form + "/Resources << /XObject << /X 54 0 R /Y 55 0 R >> >> ", "/X Do /Y Do /Y Do");
    // The cycle also runs through two objects, 54 to 55 and back. With two or three calls per
    // level, a mere depth limit would still let the work grow exponentially.
    pdf.stream(55, form + "/Resources << /XObject << /Y 55 0 R /X 54 0 R >> >> ", "/X Do /Y Do");
    return pdf;
}

// Fixture for reading and changing field records. Tests hold plain pointers to records and free
// none of them; the pages those records were read from stay loaded until TearDown.
class FieldRecordsTest : public DocOpsTest
{
protected:
    // Each successful load is noted once and so released once, even if the same page is loaded
    // twice. A failed load returns null and is not noted.
    IPPage* load(IPDoc* d, int index)
    {
        IPPage* p = ipDocLoadPage(d, index);
        if (p)
            pages.push_back(p);
        return p;
    }
    // Indexes a page's record list by widget object number. The map is a snapshot: after a field
    // is removed it still holds the old pointer and has to be built again. Looking up an absent
    // number with [] inserts a null, hence the count() checks in the tests.
    std::map<int, IPField*> byWidget(IPPage* page)
    {
        std::map<int, IPField*> out;
        for (IPField* f = ipPageGetFields(page); f; f = f->next)
            out[ipRefNumber(ipFieldGetWidgetRef(f))] = f;
        return out;
    }
    // Gives the dictionary of an indirect object, or null when the number does not resolve or
    // names another type.
    IPDict* dict(IPDoc* d, int number)
    {
        IPObj* o = resolve(d, number);
        return o && o->type == IPOBJ_DICT ? o->v.dict : nullptr;
    }
    // The entry as the file writer writes it, "<none>" when absent.
    std::string entry(IPDoc* d, IPDict* in, const char* key)
    {
        // A reference comes out as such, for example "70 0 R" for Parent, not as the object it
        // points to.
        IPObj* v = ipDictGetQuietStr(in, key, -1);
        return v ? text(*v, d) : "<none>";
    }
    // A PDF text string in UTF-16 starts with the bytes FE FF. The length is checked before they
    // are read, and the casts matter because a signed char would never equal 0xFE.
    static bool isUtf16(IPObj* v)
    {
        return v && v->type == IPOBJ_STRING && v->v.string->length >= 2
            && static_cast<unsigned char>(v->v.string->data()[0]) == 0xFE
            && static_cast<unsigned char>(v->v.string->data()[1]) == 0xFF;
    }
    void TearDown() override
    {
        // Pages go before the base class tears down, so none is still held when that runs.
        for (IPPage* p : pages)
            ipPageRelease(p);
        pages.clear();
        DocOpsTest::TearDown();
    }
    std::vector<IPPage*> pages;
};

// Reads one file that packs many kinds of widget and checks the records page by page. Page 1 is
// read before page 2, so the last checks also show that widget 41, once given to the first page,
// does not turn up again.
TEST_F(FieldRecordsTest, ReadsAttributesKindsAndGroups)
{
    IPDoc* d = openPath(write(fieldRecordsPdf().build(), "fields.pdf"));
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    std::map<int, IPField*> f = byWidget(page);

    // The dead entry (P null) leaves Fields; every other entry is read, and
    // a widget without P belongs to the first page.
    IPArray* fields = ipDictGetQuietArray(ipDictGetQuietDict(d->catalog, "AcroForm"), "Fields");
    ASSERT_NE(fields, nullptr);
    // Sixteen entries less object 40. The count is taken after the records were read, since
    // reading is what drops the dead entry.
    EXPECT_EQ(fields->count, 15);
    EXPECT_EQ(f.count(40), 0u);
    EXPECT_EQ(f.count(41), 1u);
    EXPECT_EQ(f.count(19), 0u);
    // Annots-only widgets come first.
    ASSERT_NE(ipPageGetFields(page), nullptr);
    EXPECT_EQ(ipRefNumber(ipFieldGetWidgetRef(ipPageGetFields(page))), 99);

    // A null link or on is checked too: EXPECT_STREQ accepts two nulls and fails when only one
    // side is null.
    struct Expect {
        int widget;
        int kind;
        int size; // -1: not checked
        const char* link; // nullptr: none
        const char* on; // nullptr: not a check box or radio
        int large;
    };
    // Widget 14 has no AP to take an on-state name from, so its "Yes" is supplied by the reader;
    // widget 21 gets the same name from its N dictionary.
    const Expect table[] = {
        {10, IP_FIELD_TEXT, 12, nullptr, nullptr, 0}, // DA size 0 reads as 12
        {99, IP_FIELD_TEXT, 9, nullptr, nullptr, 0}, // the form's DA, 9.7 truncated
        {12, IP_FIELD_LINK, -1, "www.example.com", nullptr, 0},
        {13, IP_FIELD_LINK, -1, nullptr, nullptr, 0}, // no appearance: a link area
        {14, IP_FIELD_BUTTON, -1, nullptr, "Yes", 0}, // check box without AP
        {15, IP_FIELD_STATIC_TEXT, -1, nullptr, nullptr, 0}, // draws a border only
        {16, IP_FIELD_TEXT, -1, nullptr, nullptr, 0}, // read-only, shows its text
        {27, IP_FIELD_STATIC_TEXT, -1, nullptr, nullptr, 0}, // self-drawing forms end
        {17, IP_FIELD_LINK, -1, nullptr, nullptr, 0}, // one translucent path
        {18, IP_FIELD_BUTTON, -1, nullptr, nullptr, 1}, // two thirds of the page wide
        {21, IP_FIELD_BUTTON, -1, nullptr, "Yes", 0},
    };
    for (const Expect& e : table) {
        SCOPED_TRACE("widget " + std::to_string(e.widget));
        // Must stop the test here: with the widget missing, f[...] would insert a null record that
        // the next lines dereference.
        ASSERT_EQ(f.count(e.widget), 1u);
        IPField* r = f[e.widget];
        EXPECT_EQ(ipFieldGetType(r), e.kind);
        if (e.size >= 0) {
            EXPECT_EQ(ipFieldGetFontSize(r), e.size);
        }
        EXPECT_STREQ(ipFieldGetLinkUrl(r), e.link);
        EXPECT_STREQ(r->onState ? r->onState->text : nullptr, e.on);
        EXPECT_EQ(ipFieldIsLarge(r), e.large);
    }

    // Inherited attributes and the normalised rectangle.
    IPField* kid = f[10];
    // The file has [100 50 10 30]; the smaller of each pair becomes left and bottom, the larger
    // right and top.
    EXPECT_EQ(kid->rect.left, 10);
    EXPECT_EQ(kid->rect.bottom, 30);
    EXPECT_EQ(kid->rect.right, 100);
    EXPECT_EQ(kid->rect.top, 50);
    EXPECT_EQ(ipFieldGetMaxLen(kid), 8);
    int h = 0, v = 0;
    ipFieldGetAlignment(kid, &h, &v);
    // Q 1 from the parent gives C. The T for top goes with the parent's multiline flag, 4096.
    EXPECT_EQ(h, 'C');
    EXPECT_EQ(v, 'T');
    EXPECT_STREQ(kid->fontRes, "Helv");
    EXPECT_EQ(kid->textColour[2], 255);
    char family[64];
    // The family is found through the form's DR, where Helv has the BaseFont Helvetica.
    EXPECT_STREQ(ipFieldGetFontFamily(kid, family, sizeof family), "Helvetica");
    // No MK at all gives a null colour, unlike the empty BG below, which gives white.
    EXPECT_EQ(ipFieldGetBackgroundColour(kid), nullptr);

    // An empty BG: white background, black border, no width, reading stops.
    IPField* emptyBg = f[11];
    ASSERT_NE(ipFieldGetBackgroundColour(emptyBg), nullptr);
    EXPECT_EQ(ipFieldGetBackgroundColour(emptyBg)[0], 255);
    ASSERT_NE(ipFieldGetBorderColour(emptyBg), nullptr);
    EXPECT_EQ(ipFieldGetBorderColour(emptyBg)[0], 0);
    EXPECT_EQ(ipFieldGetBorderWidth(emptyBg), 0);
    // Gray and CMYK colours as RGB; the BS width.
    IPField* check = f[14];
    // Gray 0.5 is 127.5 of 255, rounded up to 128. The CMYK border is full black, so its RGB parts
    // are 0.
    EXPECT_EQ(ipFieldGetBackgroundColour(check)[1], 128);
    EXPECT_EQ(ipFieldGetBorderColour(check)[2], 0);
    EXPECT_EQ(ipFieldGetBorderWidth(check), 2);
    EXPECT_EQ(ipFieldGetBorderWeight(check), 2);

    // Options: a one-element pair is both texts; V selects by export text.
    IPField* choice = f[26];
    ASSERT_EQ(choice->optCount, 3);
    EXPECT_EQ(istrcmpc(choice->optExport[0], "only"), 0);
    EXPECT_EQ(istrcmpc(choice->optDisplay[0], "only"), 0);
    EXPECT_EQ(istrcmpc(choice->optDisplay[1], "X"), 0);
    EXPECT_EQ(ipFieldGetSelIndex(choice), 1);
    EXPECT_EQ(ipFieldGetTopIndex(choice), 1);

    // Two groups named alike give one name.
    int count = 0;
    IChar** groups = ipPageGetAcroFormRadioGroups(page, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(istrcmpc(groups[0], "grp"), 0);
    // The caller owns the array of names and frees it together with its strings, which takes the
    // count.
    ipFreeStringArray(groups, count);
    int siblings = 0;
    const uint32_t* refs = ipFieldLoadSiblingsArray(f[21], &siblings);
    // Only 22 is a sibling: the field itself is left out, and so are 24 and 25, whose group merely
    // has the same name.
    ASSERT_EQ(siblings, 1);
    EXPECT_EQ(ipRefNumber(refs[0]), 22);

    // The second page reads its own widget and not the one without P.
    std::map<int, IPField*> second = byWidget(load(d, 1));
    EXPECT_EQ(second.count(19), 1u);
    EXPECT_EQ(second.count(41), 0u);
}

// Both ways must yield an empty list even though the page's Annots still name widgets, 99 among
// them, that need no Fields entry to be read.
TEST_F(FieldRecordsTest, FormWithoutFieldsOrDisabledGivesNoRecords)
{
    for (bool disable : {false, true}) {
        SCOPED_TRACE(disable ? "disabled" : "no Fields");
        PdfFile pdf = fieldRecordsPdf();
        if (!disable)
            pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /DA (/Helv 0 Tf 0 g) >> >>");
        IPDoc* d = openPath(write(pdf.build(), disable ? "off.pdf" : "nofields.pdf"));
        ASSERT_NE(d, nullptr);
        // Comes before the page is loaded and its records are asked for.
        if (disable)
            ipDocDisableFormFields(d);
        EXPECT_EQ(ipPageGetFields(load(d, 0)), nullptr);
    }
}

// List 60 (multiple selection), text 61, radios 62 and 63 in group g1 and 64
// in group g2 (all with the on-state Yes), push button 65 (opaque), check box 66.
PdfFile settersPdf()
{
    PdfFile pdf;
    // Later tests count from these six entries: five after a removal, seven after a new group is
    // added.
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [60 0 R 61 0 R 70 0 R 71 0 R 65 0 R 66 0 R] >> >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
    // Seven widgets, one more than Fields has entries, because group 70 stands for both 62 and 63.
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Annots [60 0 R 61 0 R 62 0 R 63 0 R 64 0 R 65 0 R 66 0 R] >>");
    const std::string r = "/Type /Annot /Subtype /Widget /Rect [10 10 60 30] ";
    const std::string radio = "/AP << /N << /Yes 80 0 R /Off 80 0 R >> /D << /Yes 80 0 R /Off 80 0 R >> >> ";
    // 2097152 is the multiple selection flag of a choice field.
    pdf.object(60, "<< " + r + "/FT /Ch /Ff 2097152 /T (list) /Opt [(a) (b) (c)] >>");
    pdf.object(61, "<< " + r + "/FT /Tx /T (t) /BS << /W 2 >> >>");
    pdf.object(70, "<< /FT /Btn /Ff 49152 /T (g1) /Kids [62 0 R 63 0 R] >>");
    pdf.object(71, "<< /FT /Btn /Ff 49152 /T (g2) /Kids [64 0 R] >>");
    pdf.object(62, "<< " + r + "/Parent 70 0 R /AS /Yes " + radio + ">>");
    pdf.object(63, "<< " + r + "/Parent 70 0 R /AS /Off " + radio + ">>");
    pdf.object(64, "<< " + r + "/Parent 71 0 R /AS /Off " + radio + ">>");
    pdf.object(65, "<< " + r + "/FT /Btn /Ff 65536 /T (pb) /AP << /N 81 0 R >> >>");
    pdf.object(66, "<< " + r + "/FT /Btn /T (cb) >>");
    pdf.stream(80, "/Type /XObject /Subtype /Form /BBox [0 0 50 20] ", "");
    // An opaque fill, in contrast to the translucent form 52 of the other file, whose push button
    // reads as a link.
    pdf.stream(81, "/Type /XObject /Subtype /Form /BBox [0 0 50 20] ", "0.8 g 0 0 50 20 re f");
    return pdf;
}

TEST_F(FieldRecordsTest, SelectionAndValueSettersWriteTheDictionaries)
{
    IPDoc* d = openPath(write(settersPdf().build(), "setters.pdf"));
    ASSERT_NE(d, nullptr);
    std::map<int, IPField*> f = byWidget(load(d, 0));
    IPField* list = f[60];
    ASSERT_NE(list, nullptr);

    // The shape of V depends on how many strings are given: one is written as a plain string,
    // several or none as an array. selIndex is the single selected option, so it is -1 for three
    // strings as well as for none.
    struct Case {
        std::vector<const char*> strings;
        const char* indexes;
        const char* value;
        int selIndex;
    };
    const Case cases[] = {
        {{"a", "zz", "c"}, "[0 0 2]", "[(a) (zz) (c)]", -1}, // an unmatched string selects 0
        {{"b"}, "[1]", "(b)", 1},
        {{}, "[]", "[]", -1}, // clearing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indexes);
        std::vector<IChar*> wide;
        for (const char* s : c.strings)
            wide.push_back(istrdupc(s));
        // Reset in each round, so that the dirty check below proves this call set the flag and not
        // an earlier case.
        list->dirty = 0;
        // The clearing case passes a count of 0, and data() of an empty vector may be null.
        ASSERT_EQ(ipAcroFormSetSelectedIndexes(d, list, wide.data(), static_cast<int>(wide.size()), nullptr), 0);
        for (IChar* s : wide)
            std::free(s);
        EXPECT_EQ(entry(d, list->widget, "I"), c.indexes);
        EXPECT_EQ(entry(d, list->widget, "V"), c.value);
        EXPECT_EQ(ipFieldGetSelIndex(list), c.selIndex);
        EXPECT_EQ(ipFieldIsDirty(list), 1);
    }

    // A text value goes in as a PDF text string and reads back.
    IPField* text = f[61];
    // The hex escape ends at the l only because l is no hex digit. A letter from a to f after \xa9
    // would be swallowed, so such a text needs its literal split.
    IChar* hello = utf8toistrAlloc("h\xc3\xa9llo");
    ASSERT_EQ(ipFieldSetText(d, text, hello), 0);
    EXPECT_TRUE(isUtf16(ipDictGetQuietStr(text->widget, "V", -1)));
    EXPECT_EQ(istrcmp(ipFieldGetText(text), hello), 0);
    EXPECT_EQ(ipFieldIsDirty(text), 1);
    std::free(hello);

    // A check box turns on through AS; its appearance already holds both states.
    IPField* check = f[66];
    ASSERT_EQ(ipFieldSetChecked(d, check, 1), 0);
    EXPECT_EQ(entry(d, check->widget, "AS"), "/Yes");
    EXPECT_TRUE(ipFieldIsOn(check));
    // Unlike the text value above, switching the state leaves the record clean of the dirty mark.
    EXPECT_EQ(ipFieldIsDirty(check), 0);
}

TEST_F(FieldRecordsTest, AttributeSettersReportChangesAndKeepUnsetValuesUnset)
{
    IPDoc* d = openPath(write(settersPdf().build(), "attributes.pdf"));
    ASSERT_NE(d, nullptr);
    std::map<int, IPField*> f = byWidget(load(d, 0));
    IPField* text = f[61];
    int changed = 0;

    // Alignment as it is writes nothing.
    ASSERT_EQ(ipFieldSetAlignment(text, 0, 0, &changed), 0);
    EXPECT_EQ(changed, 0);
    // An absent Q already means left, so the setter must not add an explicit 0.
    EXPECT_EQ(entry(d, text->widget, "Q"), "<none>");
    // Both flag bits newly set.
    ASSERT_EQ(ipFieldSetReadOnlyRequired(text, 1, 1, &changed), 0);
    EXPECT_EQ(changed, 1);
    // Read-only is 1 and required is 2, together 3.
    EXPECT_EQ(entry(d, text->widget, "Ff"), "3");
    // Border width -1 removes BS.
    ASSERT_EQ(ipFieldSetBorderWidth(d, text, -1, 0), 0);
    EXPECT_EQ(entry(d, text->widget, "BS"), "<none>");
    // The file had a width of 2, so 0 shows that the record was updated along with the dictionary.
    EXPECT_EQ(ipFieldGetBorderWidth(text), 0);
    // A colour set and removed again: unset stays unset (no -1/255 values).
    const int32_t red[3] = {255, 0, 0};
    // Colours are passed as 0 to 255 and written as 0 to 1, so 255 becomes 1.
    ASSERT_EQ(ipFieldSetBackgroundColour(d, text, red, 0), 0);
    EXPECT_EQ(entry(d, ipDictGetQuietDict(text->widget, "MK"), "BG"), "[1 0 0]");
    ASSERT_EQ(ipFieldSetBackgroundColour(d, text, nullptr, 0), 0);
    EXPECT_EQ(ipFieldGetBackgroundColour(text), nullptr);
    EXPECT_EQ(entry(d, ipDictGetQuietDict(text->widget, "MK"), "BG"), "<none>");
    EXPECT_EQ(ipFieldGetBorderColour(text), nullptr);

    // Names, tooltips, defaults, captions and options are PDF text strings.
    const char* accented = "N\xc3\xa9v";
    // Cleared first because the alignment and flag calls used the same variable; otherwise the old
    // 1 would satisfy the check.
    changed = 0;
    ASSERT_EQ(ipFieldSetName(d, text, accented, &changed), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_STREQ(ipFieldGetNamePtr(text), accented);
    ASSERT_EQ(ipFieldSetTooltip(d, text, accented, &changed), 0);
    ASSERT_EQ(ipFieldSetDefaultValue(d, text, accented, &changed), 0);
    for (const char* key : {"T", "TU", "DV"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(isUtf16(ipDictGetQuietStr(text->widget, key, -1)));
    }
    char* dv = ipFieldGetDefaultValueUTF8(d, text);
    EXPECT_STREQ(dv, accented);
    // The UTF-8 copy belongs to the caller.
    std::free(dv);
    EXPECT_EQ(ipFieldSetCaption(d, text, "x", &changed), OLK_E_TYPE_CHECK);
    // The refusal was expected, so its error is cleared before the calls that should succeed.
    olkClearError();
    IPField* push = f[65];
    ASSERT_EQ(ipFieldSetCaption(d, push, accented, &changed), 0);
    EXPECT_TRUE(isUtf16(ipDictGetQuietStr(ipDictGetQuietDict(push->widget, "MK"), "CA", -1)));

    IPField* list = f[60];
    IChar* display = utf8toistrAlloc("\xc3\x89t\xc3\xa9");
    IChar* exported = istrdupc("e");
    // The setter takes display text first and export text second, the reverse of the order in the
    // file.
    const IChar* pair[2] = {display, exported};
    changed = 0;
    ASSERT_EQ(ipFieldSetOptions(d, list, pair, 1, &changed), 0);
    EXPECT_EQ(changed, 1);
    IPArray* opt = ipDictGetQuietArray(list->widget, "Opt");
    ASSERT_NE(opt, nullptr);
    ASSERT_EQ(opt->count, 1);
    // Index 1 of the written pair is the display text, as Opt stores export before display.
    EXPECT_TRUE(isUtf16(ipArrayGet(ipObjGetArray(&opt->items[0]), 1)));
    changed = 0;
    ASSERT_EQ(ipFieldSetOptions(d, list, pair, 1, &changed), 0);
    // Writing the same options again is recognised as no change.
    EXPECT_EQ(changed, 0);
    // More options than the cap keep the cap, in the record and the file.
    const int many = IP_FIELD_OPTIONS_MAX + 10;
    // Two pointers per option, all to the same string, for ten options more than the cap.
    std::vector<const IChar*> pairs(static_cast<size_t>(2 * many), exported);
    ASSERT_EQ(ipFieldSetOptions(d, list, pairs.data(), many, &changed), 0);
    EXPECT_EQ(list->optCount, IP_FIELD_OPTIONS_MAX);
    EXPECT_EQ(ipDictGetQuietArray(list->widget, "Opt")->count, IP_FIELD_OPTIONS_MAX);
    std::free(display);
    std::free(exported);
}

// Widget 64 moves from g2 to g1, where 62 and 63 already use its on-state Yes, and then on to a
// group of its own.
TEST_F(FieldRecordsTest, RadioJoiningAGroupThatUsesItsNameBecomesChoice0)
{
    IPDoc* d = openPath(write(settersPdf().build(), "radio.pdf"));
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    std::map<int, IPField*> f = byWidget(page);
    IPField* moving = f[64];
    // The last argument is 0 for joining the existing g1 and 1 below, where g3 is new.
    ASSERT_EQ(ipFieldSetRadioGroup(page, moving, "g1", 0), 0) << olkGetErrorMessage();
    EXPECT_STREQ(moving->onState->text, "choice0");
    // g1 grows from two kids to three while g2 loses its only one, so the widget is never listed
    // under both parents.
    EXPECT_EQ(ipArrayGetCount(ipDictGetQuietArray(dict(d, 70), "Kids")), 3);
    EXPECT_EQ(ipArrayGetCount(ipDictGetQuietArray(dict(d, 71), "Kids")), 0);
    EXPECT_EQ(entry(d, moving->widget, "Parent"), "70 0 R");
    IPDict* n = ipDictGetQuietDict(ipDictGetQuietDict(moving->widget, "AP"), "N");
    // The new name must replace the key in N, not just the record's text; otherwise the state
    // would have no appearance to show.
    EXPECT_NE(ipDictGetQuietStr(n, "choice0", -1), nullptr);
    EXPECT_EQ(ipDictGetQuietStr(n, "Yes", -1), nullptr);
    // A sibling's name is refused.
    EXPECT_EQ(ipFieldRenameOnState(d, moving, "Yes"), OLK_E_RADIO_NAME);
    olkClearError();
    // A new group is one more Fields entry.
    ASSERT_EQ(ipFieldSetRadioGroup(page, moving, "g3", 1), 0) << olkGetErrorMessage();
    // Six entries in the file plus g3. The emptied g2 still counts among them.
    EXPECT_EQ(ipArrayGetCount(ipDictGetQuietArray(ipDictGetQuietDict(d->catalog, "AcroForm"), "Fields")), 7);
    // Alone in its group the button could be Yes again, but the name it was given stays.
    EXPECT_STREQ(moving->onState->text, "choice0");
}

// The steps build on each other: one field is removed, then all of the page's widgets with XFA
// present, then the same call again without XFA.
TEST_F(FieldRecordsTest, RemovingFieldsAndAPagesWidgetsDropsTheEmptyForm)
{
    IPDoc* d = openPath(write(settersPdf().build(), "remove.pdf"));
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    std::map<int, IPField*> f = byWidget(page);
    ASSERT_EQ(ipPageRemoveField(page, f[61], 1), 0);
    IPDict* form = ipDictGetQuietDict(d->catalog, "AcroForm");
    // Fields goes from six to five and the page's Annots from seven to six, so both lists are
    // checked for a leftover reference.
    EXPECT_EQ(ipArrayGetCount(ipDictGetQuietArray(form, "Fields")), 5);
    EXPECT_EQ(ipArrayGetCount(ipDictGetQuietArray(page->dict, "Annots")), 6);
    // Builds a new map, because f still holds a pointer to the removed record.
    EXPECT_EQ(byWidget(page).count(61), 0u);
    EXPECT_EQ(ipDocDeleteWidgetsForPage(d, nullptr), OLK_E_MISSING_ARGUMENTS);
    olkClearError();
    // An XFA form keeps its AcroForm with no fields; without XFA it goes.
    ASSERT_EQ(ipDictPutIntStr(form, "XFA", 0), 0);
    // The presence of the key is enough; its value here is only the number 0.
    EXPECT_TRUE(ipDocHasXFA(d));
    ASSERT_EQ(ipDocDeleteWidgetsForPage(d, page), 0);
    EXPECT_EQ(ipArrayGetCount(ipDictGetQuietArray(form, "Fields")), 0);
    EXPECT_TRUE(ipDocHasAcroForm(d));
    ASSERT_EQ(ipDocRemoveXFA(d), 0);
    EXPECT_FALSE(ipDocHasXFA(d));
    // No widgets are left on the page, yet the call still drops the form. The pointer form must
    // not be used from here on.
    ASSERT_EQ(ipDocDeleteWidgetsForPage(d, page), 0);
    EXPECT_FALSE(ipDocHasAcroForm(d));
}

TEST_F(FieldRecordsTest, ToolPrintsOneRecordLinePerWidget)
{
    PdfFile pdf = settersPdf();
    // Replaces list 60 with one whose values need converting: the Rect is reversed, 9.7 prints as
    // 9, Q 2 as R, and V naming both options gives sels [0,1] with sel -1.
    pdf.object(60, "<< /Type /Annot /Subtype /Widget /Rect [60 30 10 10] /FT /Ch /Ff 2097152 /T (list) "
                   "/Opt [(a) [(b) (B)]] /V [(a) (b)] /TI 1 /DA (/Helv 9.7 Tf 1 0 0 rg) /Q 2 "
                   "/MK << /BG [1 1 0] >> /BS << /W 1 >> >>");
    std::string path = write(pdf.build(), "tool.pdf");
    std::string out;
    ASSERT_EQ(tool({"forms", path, "--records"}, &out), 0) << out;
    std::vector<std::string> lines = filtertest::splitText(out, '\n');
    // The output ends in a newline, so splitting leaves an empty last piece that is not a record.
    if (!lines.empty() && lines.back().empty())
        lines.pop_back();
    ASSERT_EQ(lines.size(), 7u) << out;
    // The whole line is compared, so adding or reordering a key in the output breaks this. The
    // family is empty because this form has no DR to look Helv up in.
    EXPECT_EQ(lines[0],
        R"({"page":0,"widget":60,"kind":3,"flags":2097152,"name":"list","rect":[10,10,60,30],"text":null,)"
        R"("font":"Helv","family":"","size":9,"colour":[255,0,0],"bg":[255,255,0],"border":null,"borderWidth":1,)"
        R"("maxLen":0,"align":"RM","options":[["a","a"],["b","B"]],"sel":-1,"sels":[0,1],"top":1,"state":null,)"
        R"("on":null,"link":null,"large":0,"action":0})");
    // Counting in the order of Annots, index 4 is radio 64, which is off.
    EXPECT_NE(lines[4].find(R"("state":"Off","on":"Yes")"), std::string::npos) << lines[4];
    // Records and export together are refused with a non-zero exit code.
    EXPECT_NE(tool({"forms", path, "--records", "--export", "fdf", dir.file("x.fdf")}, &out), 0);
}

} // namespace
