// Form data and form actions: the field records of a small form, export as
// FDF, XFDF and form text with their escaping, FDF import as data, the
// ResetForm and ImportData actions (with the safe file-name rule), action
// editing and SubmitForm data prepared in a file, and the forms command.
#include "test_docops_support.h"

#include "ipfield.h"
#include "ipformdata.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace docops;

// Two pages. Page 1: text fields "First Name" (DV "Nobody"), "Åsa" and a name
// full of delimiters, a check box, a radio group "colour" whose value lives
// on the parent (widgets 21 red and 22 green), a combo box with display texts,
// a multiple-selection list, push buttons with ResetForm (all) and
// ImportData (data.fdf). Page 2: a text field.
PdfFile formPdf()
{
    // The object numbers are fixed handles: the listing below prints them as widget numbers and
    // the tests pass them to value(), so a renumbered object has to change in all those places
    // too.
    PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [10 0 R 11 0 R 12 0 R 18 0 R 20 0 R 13 0 R "
                  "14 0 R 15 0 R 16 0 R 17 0 R] >> >>");
    pdf.object(2, "<< /Title (Form) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Annots [10 0 R 11 0 R 12 0 R 18 0 R 21 0 R 22 0 R 13 0 R 14 0 R "
                  "15 0 R 16 0 R] >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /Annots [17 0 R] >>");
    // Shared by the widget dictionaries. Object 20 goes without it, because the radio parent is a
    // field and not itself a widget.
    const std::string w = "/Type /Annot /Subtype /Widget /Rect [10 10 100 30] ";
    pdf.object(10, "<< " + w + "/FT /Tx /T (First Name) /V (Ann) /DV (Nobody) >>");
    // Both strings are UTF-16BE after the FEFF mark. 00C5 0073 0061 0020 reads "Åsa " with a
    // trailing space, and the tests expect that space to survive listing and export.
    pdf.object(11, "<< " + w + "/FT /Tx /T <FEFF00C5007300610020> /V <FEFF004F006B00E9> >>");
    // After the C++ escapes the file holds \(\)\\&<= as the name, which PDF reads as ()\&<= after
    // "odd ". It has characters that FDF, XML and form text each have to escape in their own way.
    pdf.object(12, "<< " + w + "/FT /Tx /T (odd \\(\\)\\\\&<=) /V (x&y=z \\(1\\) <b>) >>");
    pdf.object(18, "<< " + w + "/FT /Btn /T (agree) /V /On /AS /On /AP << /N << /On 30 0 R /Off 30 0 R >> >> >>");
    // Ff 49152 is 32768 + 16384, the radio flag and the flag that forbids switching the chosen
    // button off. V and DV stand only here, so the widgets 21 and 22 have to inherit them.
    pdf.object(20, "<< /FT /Btn /Ff 49152 /T (colour) /V /green /DV /red /Kids [21 0 R 22 0 R] >>");
    pdf.object(21, "<< " + w + "/Parent 20 0 R /AS /Off /AP << /N << /red 30 0 R /Off 30 0 R >> >> >>");
    pdf.object(22, "<< " + w + "/Parent 20 0 R /AS /green /AP << /N << /green 30 0 R /Off 30 0 R >> >> >>");
    // Each Opt pair is an export value and its display text. V holds "ber", while listings and
    // exports show "Berlin", so an import has to map the display text back.
    pdf.object(13, "<< " + w + "/FT /Ch /Ff 131072 /T (city) /Opt [[(par) (Paris)] [(ber) (Berlin)]] /V (ber) >>");
    pdf.object(14, "<< " + w + "/FT /Ch /Ff 2097152 /T (pets) /Opt [(a) (b) (c)] /V [(a) (c)] /I [0 2] /DV [(b) (c)] >>");
    pdf.object(15, "<< " + w + "/FT /Btn /Ff 65536 /T (reset) /A << /S /ResetForm /Flags 1 >> >>");
    pdf.object(16, "<< " + w + "/FT /Btn /Ff 65536 /T (load) /A << /S /ImportData /F (data.fdf) >> >>");
    pdf.object(17, "<< " + w + "/FT /Tx /T (notes) /V (p2 text) /P 5 0 R >>");
    // One empty appearance stream serves as every button state, since only the state names under
    // /N matter to these tests.
    pdf.stream(30, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] ", "");
    return pdf;
}

// One JSON object per widget, with pages counted from 0. Kind 1 is a button, 2 text and 3 a
// choice; action 2 is ImportData and 3 ResetForm. The group's value appears once, on its first
// widget 21, although 22 is the one switched on, so that an export writes "colour" a single time.
// In this raw string the two backslashes are JSON for one.
const char* const kListing = R"({"page":0,"widget":10,"kind":2,"flags":0,"name":"First Name","values":["Ann"],"action":0}
{"page":0,"widget":11,"kind":2,"flags":0,"name":"Åsa ","values":["Oké"],"action":0}
{"page":0,"widget":12,"kind":2,"flags":0,"name":"odd ()\\&<=","values":["x&y=z (1) <b>"],"action":0}
{"page":0,"widget":18,"kind":1,"flags":0,"name":"agree","values":["On"],"action":0}
{"page":0,"widget":21,"kind":1,"flags":49152,"name":"colour","values":["green"],"action":0}
{"page":0,"widget":22,"kind":1,"flags":49152,"name":"colour","values":[],"action":0}
{"page":0,"widget":13,"kind":3,"flags":131072,"name":"city","values":["Berlin"],"action":0}
{"page":0,"widget":14,"kind":3,"flags":2097152,"name":"pets","values":["a","c"],"action":0}
{"page":0,"widget":15,"kind":1,"flags":65536,"name":"reset","values":[""],"action":3}
{"page":0,"widget":16,"kind":1,"flags":65536,"name":"load","values":[""],"action":2}
{"page":1,"widget":17,"kind":2,"flags":0,"name":"notes","values":["p2 text"],"action":0}
)";

// Fixture that finds field records by name and reads raw dictionary entries, so a test can compare
// what the records say with what the document holds. It owns the page references it loads itself.
class FormsTest : public DocOpsTest
{
protected:
    std::string formPath()
    {
        PdfFile pdf = formPdf();
        return write(pdf.build(), "form.pdf");
    }
    // Returns the first record on the page whose export name matches, so "colour" gives widget 21.
    // Page numbers start at 0. The record belongs to the page and is usable only until TearDown
    // releases that page.
    IPField* field(IPDoc* d, int page, const char* name)
    {
        IPPage* p = ipDocGetPage(d, page);
        // Only a page loaded here is remembered for release. One that ipDocGetPage already finds
        // is left out, so that each load is matched by one release.
        if (!p) {
            p = ipDocLoadPage(d, page);
            pages.push_back(p);
        }
        char buffer[IP_FIELD_NAME_MAX + 1];
        for (IPField* f = ipPageGetFields(p); f; f = f->next)
            if (std::string(ipFieldGetExportName(f, buffer, sizeof buffer)) == name)
                return f;
        return nullptr;
    }
    std::string value(IPDoc* d, int object, const char* key)
    {
        IPObj* o = resolve(d, object);
        IPObj* v = o && o->type == IPOBJ_DICT ? ipDictGetQuietStr(o->v.dict, key, -1) : nullptr;
        return v ? text(*v, d) : "<none>";
    }
    std::string listing(const std::string& path)
    {
        std::string out;
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void. The
        // output is added to the message, as it carries the command's own error text.
        EXPECT_EQ(tool({"forms", path}, &out), 0) << out;
        return out;
    }
    void TearDown() override
    {
        // Pages go before the base class tears down, the same order as in the test that frees its
        // document by hand: pages first, then the document.
        for (IPPage* p : pages)
            ipPageRelease(p);
        pages.clear();
        DocOpsTest::TearDown();
    }
    std::vector<IPPage*> pages;
};

TEST_F(FormsTest, RecordsListEveryWidgetWithWhatItExports)
{
    std::string path = formPath();
    // The whole text is compared, so the order of the widgets, the escaping and the line ends are
    // fixed along with the values.
    EXPECT_EQ(listing(path), kListing);
}

TEST_F(FormsTest, ExportsEscapeNamesAndValuesForEachFormat)
{
    std::string path = formPath();
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr);
    size_t length = 0;
    // Flag 1 with no list takes in all fields, and the 0 after the count leaves out push buttons.
    // The text comes back in a buffer the caller frees, with its length stored separately.
    char* fdf = ipDocFormDataText(d, IP_FORM_FDF, 1, nullptr, 0, 0, &length);
    ASSERT_NE(fdf, nullptr);
    std::string f(fdf, length);
    std::free(fdf);
    // rfind with position 0 can match only at the very start, which makes this a prefix test.
    // "form" matches the file name form.pdf without its extension, not the document title "Form".
    EXPECT_EQ(f.rfind("%FDF-1.2\n1 0 obj\n<</FDF<</F(form)/UF(form)/Fields[<</T(First Name)/V(Ann)>>", 0), 0u) << f;
    EXPECT_NE(f.find("<</T<FEFF00C5007300610020>/V<FEFF004F006B00E9>>>"), std::string::npos) << f;
    EXPECT_NE(f.find("<</T(odd \\(\\)\\\\&<=)/V(x&y=z \\(1\\) <b>)>>"), std::string::npos) << f;
    // Buttons export their state as a name, /green, and choices export strings. The city goes out
    // as its display text and the two selected pets as an array.
    EXPECT_NE(f.find("<</T(colour)/V/green>><</T(city)/V(Berlin)>><</T(pets)/V[(a)(c)]>>"), std::string::npos) << f;
    EXPECT_EQ(f.find("(reset)"), std::string::npos); // push buttons only when asked
    const std::string tail = "<</T(notes)/V(p2 text)>>]>>/Type/Catalog>>\nendobj\ntrailer\n<</Root 1 0 R>>\n%%EOF";
    // The min keeps the subtraction from wrapping when the output is shorter than the tail.
    // Without it substr would throw instead of the comparison failing with a readable message.
    EXPECT_EQ(f.substr(f.size() - std::min(f.size(), tail.size())), tail);

    // Selection: only the listed field; nothing without a list and flag 0.
    IPObj only[1];
    // The filter entry is a PDF string made in the document's arena, so it is not freed here; 5 is
    // the byte length of "notes".
    ipObjSetString(ipStringCreate(d->arena, "notes", 5), &only[0]);
    char* one = ipDocFormDataText(d, IP_FORM_HTML, 0, only, 1, 0, nullptr);
    EXPECT_STREQ(one, "notes=p2%20text");
    std::free(one);
    char* none = ipDocFormDataText(d, IP_FORM_XFDF, 0, nullptr, 0, 1, nullptr);
    EXPECT_STREQ(none, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<fields xmlns:xfdf=\"http://ns.adobe.com/xfdf-transition/\">\n</fields>");
    std::free(none);

    // XFDF passes xmllint; element names are XML names, the real one in xfdf:original.
    std::string xfdf = dir.file("out.xfdf");
    ASSERT_EQ(ipDocExportFormData(d, xfdf.c_str(), IP_FORM_XFDF, 1, nullptr, 0, 1), 0) << olkGetErrorMessage();
    std::string x = readFile(xfdf);
    EXPECT_NE(x.find("\t<FirstName xfdf:original=\"First Name\">Ann</FirstName>\n"), std::string::npos) << x;
    // The element name keeps just "odd", because the space and the punctuation after it cannot
    // stand in an XML name. The attribute keeps the full name with & and < escaped, while the
    // backslash needs no escape in XML.
    EXPECT_NE(x.find("\t<odd xfdf:original=\"odd ()\\&amp;&lt;=\">x&amp;y=z (1) &lt;b&gt;</odd>\n"), std::string::npos) << x;
    EXPECT_NE(x.find("\t<pets>\n\t\t<value>a</value>\n\t\t<value>c</value>\n\t</pets>\n"), std::string::npos) << x;
    // The outside check runs only where the program is installed. The string comparisons above
    // hold the rule on machines without it.
    if (quarntest::haveOracle("xmllint")) {
        EXPECT_EQ(run({"xmllint", "--noout", xfdf}), 0) << x;
    }

    // Form text parses back to the pairs, names and values as they were.
    std::string html = dir.file("out.txt");
    ASSERT_EQ(ipDocExportFormData(d, html.c_str(), IP_FORM_HTML, 1, nullptr, 0, 0), 0);
    if (quarntest::haveOracle("/usr/bin/python3")) {
        std::string pairs;
        // strict_parsing turns a malformed pair into an error, and reading as ASCII fails on any
        // byte that was not percent-encoded. A multiple selection is written as one pair per
        // value, so "pets" comes back twice.
        ASSERT_EQ(quarntest::python("import sys, urllib.parse\n"
                                    "for k, v in urllib.parse.parse_qsl(open(sys.argv[1], encoding='ascii').read(),"
                                    " keep_blank_values=True, strict_parsing=True): print(k + '|' + v)\n",
                      {html}, &pairs),
            0);
        EXPECT_EQ(pairs, "First Name|Ann\nÅsa |Oké\nodd ()\\&<=|x&y=z (1) <b>\nagree|On\ncolour|green\n"
                         "city|Berlin\npets|a\npets|c\nnotes|p2 text\n");
    }
}

TEST_F(FormsTest, ExportedFdfImportsBackWithoutChange)
{
    std::string path = formPath();
    std::string before = listing(path);
    std::string fdf = dir.file("data.fdf");
    std::string out = dir.file("again.pdf");
    // The export writes "Berlin" for a stored "ber". The import has to map it back and see that
    // nothing differs, or it would report a change.
    ASSERT_EQ(tool({"forms", path, "--export", "fdf", fdf}), 0);
    std::string printed;
    ASSERT_EQ(tool({"forms", path, "--import", fdf, "--save", out}, &printed), 0) << printed;
    EXPECT_EQ(printed, "changed=0\n");
    // The saved copy is read again from disk, so this covers writing the document as well as the
    // import.
    EXPECT_EQ(listing(out), before);
    if (quarntest::haveOracle("/usr/bin/qpdf")) {
        std::string report;
        EXPECT_TRUE(qpdfChecks(out, "", &report)) << report;
    }
}

TEST_F(FormsTest, ImportSetsValuesWhereTheFieldKeepsThem)
{
    std::string path = formPath();
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr);
    std::string fdf = "%FDF-1.2\n1 0 obj\n<< /FDF << /Fields [\n"
                      "<< /T (First Name) /V (a]b\\)c [x) >>\n" // brackets inside strings do not count
                      "<< /T (agree) /V (Off) >>\n"
                      "<< /T (colour) /V /red >>\n"
                      "<< /T (city) /V (Paris) >>\n"
                      "<< /T (pets) /V [(b)] >>\n"
                      "<< /T (notes) /V 7 0 R >>\n" // a reference names nothing of the document
                      "<< /T (nobody) /V (x) >> % a comment ] ]\n"
                      "] >> >>\nendobj\ntrailer\n<< /Root 1 0 R >>\n%%EOF\n";
    int changed = 0;
    ASSERT_EQ(ipDocImportFormData(d, fdf.data(), fdf.size(), &changed), 0) << olkGetErrorMessage();
    // A yes-or-no result and not a count: five fields take new values here and it is still 1.
    EXPECT_EQ(changed, 1);
    // The closing bracket inside the string stays escaped in print. Had the scan counted the ] as
    // the end of the Fields array, the entries after it would have been lost.
    EXPECT_EQ(value(d, 10, "V"), "(a]b\\)c [x)");
    // The data gives the state as a string, (Off), yet a button stores it as a name in both V and
    // AS.
    EXPECT_EQ(value(d, 18, "V") + value(d, 18, "AS"), "/Off/Off");
    // The group's value is on the parent; each widget shows its own state.
    EXPECT_EQ(value(d, 20, "V"), "/red");
    EXPECT_EQ(value(d, 21, "V") + value(d, 21, "AS") + value(d, 22, "AS"), "<none>/red/Off");
    EXPECT_EQ(value(d, 13, "V"), "(par)"); // the display text's export value
    // The index follows the value: "b" is entry 1 of [(a) (b) (c)], so the old [0 2] has to go.
    EXPECT_EQ(value(d, 14, "V") + value(d, 14, "I"), "[(b)][1]");
    EXPECT_EQ(value(d, 17, "V"), "(p2 text)");
    // A long text value reaches the record whatever its length.
    std::string longText(300, 'z');
    // A bare Fields entry without header, objects or trailer is enough, because the import looks
    // for the key and its array and not for a complete FDF file.
    std::string more = "/Fields [<< /T (notes) /V (" + longText + ") >>]";
    ASSERT_EQ(ipDocImportFormData(d, more.data(), more.size(), &changed), 0);
    IPField* notes = field(d, 1, "notes");
    ASSERT_NE(notes, nullptr);
    char* shown = ipFieldGetTextUTF8(notes);
    EXPECT_EQ(std::string(shown ? shown : ""), longText);
    std::free(shown);

    std::string saved = save(d, "imported.pdf");
    if (quarntest::haveOracle("/usr/bin/qpdf") && quarntest::haveOracle("/usr/bin/python3")) {
        std::string values;
        // qpdf reads the saved file independently and prints a line per widget. The "u:" before a
        // value is how its JSON marks a text string. Both colour widgets show the inherited /red
        // and differ only in their appearance state.
        ASSERT_EQ(quarntest::python("import json, subprocess, sys\n"
                                    "j = json.loads(subprocess.run(['qpdf', '--json', '--json-key=acroform', sys.argv[1]],"
                                    " capture_output=True).stdout)\n"
                                    "for f in j['acroform']['fields']:\n"
                                    "  print(f['fullname'], f['value'], f['annotation']['appearancestate'])\n",
                      {saved}, &values),
            0);
        EXPECT_NE(values.find("First Name u:a]b)c [x"), std::string::npos) << values;
        EXPECT_NE(values.find("agree /Off /Off"), std::string::npos) << values;
        EXPECT_NE(values.find("colour /red /red\ncolour /red /Off"), std::string::npos) << values;
        EXPECT_NE(values.find("city u:par"), std::string::npos) << values;
        EXPECT_NE(values.find("notes u:" + longText), std::string::npos) << values;
    }
}

TEST_F(FormsTest, ImportRefusesWhatIsNoFieldsArray)
{
    std::string path = formPath();
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr);
    // Arrays nested 200 deep, properly closed, so the refusal comes from the depth limit with its
    // own code and not from a missing bracket.
    std::string deep = "/Fields " + std::string(200, '[') + std::string(200, ']');
    struct Case {
        const char* what;
        // The data of "unclosed array" and "longer key only" names a real field with a new value.
        // That makes the check after the loop meaningful: a parser that applied entries as it
        // went, or took /FieldsX for /Fields, would change "First Name".
        std::string data;
        int code;
    } cases[] = {
        {"no Fields", "%FDF-1.2\n1 0 obj << /FDF << >> >> endobj", OLK_E_TYPE_CHECK},
        {"Fields not an array", "<< /FDF << /Fields (x) >> >>", OLK_E_TYPE_CHECK},
        {"unclosed array", "<< /FDF << /Fields [<< /T (First Name) /V (x) >>", OLK_E_TYPE_CHECK},
        {"longer key only", "<< /FieldsX [<< /T (First Name) /V (x) >>] >>", OLK_E_TYPE_CHECK},
        {"nesting beyond the cap", deep, OLK_E_LIMIT},
    };
    for (const Case& c : cases) {
        // Starts at 7 so that the later check proves the call itself writes 0 when it fails, and
        // does not just leave the variable alone.
        int changed = 7;
        olkClearError();
        EXPECT_EQ(ipDocImportFormData(d, c.data.data(), c.data.size(), &changed), c.code) << c.what;
        EXPECT_EQ(changed, 0) << c.what;
    }
    // A refused import leaves no trace: the value is the old one and the document does not count
    // as modified.
    EXPECT_EQ(value(d, 10, "V"), "(Ann)");
    EXPECT_FALSE(ipDocIsModified(d));

    // A file beyond the cap is not read.
    std::string big = dir.file("big.fdf");
    ASSERT_TRUE(writeFile(big, "%FDF-1.2\n"));
    // truncate lengthens the file to one byte past the limit without the test having to write that
    // much data. The refusal is reported as a failure to open.
    ASSERT_EQ(truncate(big.c_str(), IP_FDF_MAX_BYTES + 1), 0);
    int changed = 0;
    EXPECT_EQ(ipDocImportForm(d, big.c_str(), &changed), OLK_E_OPEN_FAILED);
}

// Fields "a.name" and "b.name" under two parents, and a top-level "name":
// three fields that share a partial name.
PdfFile sharedNamesPdf(bool withTopLevel)
{
    PdfFile pdf;
    // Objects 20, 21 and 22 are "a.name", "b.name" and "name". The top-level field has to enter
    // both Fields and Annots or neither. The leading std::string makes + join text, and the
    // brackets around ?: are needed because + binds tighter.
    pdf.object(1, std::string("<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [10 0 R 11 0 R")
            + (withTopLevel ? " 22 0 R" : "") + "] >> >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 /MediaBox [0 0 300 400] >>");
    pdf.object(4, std::string("<< /Type /Page /Parent 3 0 R /Annots [20 0 R 21 0 R") + (withTopLevel ? " 22 0 R" : "")
            + "] >>");
    const std::string w = "/Type /Annot /Subtype /Widget /Rect [10 10 100 30] /FT /Tx /T (name) ";
    // The parents carry nothing but a name and Kids. The full name comes from joining the T
    // entries with a dot, "a" and "name" giving "a.name".
    pdf.object(10, "<< /T (a) /Kids [20 0 R] >>");
    pdf.object(11, "<< /T (b) /Kids [21 0 R] >>");
    pdf.object(20, "<< " + w + "/Parent 10 0 R /V (Alice) >>");
    pdf.object(21, "<< " + w + "/Parent 11 0 R /V (Bob) >>");
    if (withTopLevel)
        pdf.object(22, "<< " + w + "/V (Top) >>");
    return pdf;
}

TEST_F(FormsTest, FdfValuesGoBackToTheFieldTheyLeftWhenPartialNamesRepeat)
{
    std::string path = write(sharedNamesPdf(true).build(), "shared.pdf");
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr);
    size_t length = 0;
    char* fdf = ipDocFormDataText(d, IP_FORM_FDF, 1, nullptr, 0, 0, &length);
    ASSERT_NE(fdf, nullptr);
    std::string f(fdf, length);
    std::free(fdf);
    // FDF keeps the hierarchy as nested Kids instead of writing dotted names. The three "name"
    // entries therefore stay apart by where they stand.
    EXPECT_NE(f.find("/Fields[<</T(a)/Kids[<</T(name)/V(Alice)>>]>><</T(b)/Kids[<</T(name)/V(Bob)>>]>>"
                     "<</T(name)/V(Top)>>]"),
        std::string::npos)
        << f;
    // Form text names each field by its qualified name.
    char* html = ipDocFormDataText(d, IP_FORM_HTML, 1, nullptr, 0, 0, nullptr);
    EXPECT_STREQ(html, "a.name=Alice&b.name=Bob&name=Top");
    std::free(html);

    // The exported file with one value changed changes that field alone.
    size_t at = f.find("(Alice)");
    ASSERT_NE(at, std::string::npos);
    // 7 is the length of "(Alice)" with its brackets. The rest of the export keeps the current
    // values, so one field alone should differ on import.
    f.replace(at, 7, "(Ann)");
    int changed = 0;
    ASSERT_EQ(ipDocImportFormData(d, f.data(), f.size(), &changed), 0) << olkGetErrorMessage();
    EXPECT_EQ(changed, 1);
    // Matching by partial name would have put one value into all three fields, since each has the
    // T entry "name".
    EXPECT_EQ(value(d, 20, "V") + value(d, 21, "V") + value(d, 22, "V"), "(Ann)(Bob)(Top)");

    // Kids, qualified names and the names of files written before all read;
    // a name that is no field's qualified one falls back to the fields' own.
    struct Case {
        const char* what;
        bool withTopLevel;
        const char* fields;
        const char* values; // a.name, b.name, name
    } cases[] = {
        {"kids", true, "<</T(b)/Kids[<</T(name)/V(X)>>]>>", "(Alice)(X)(Top)"},
        {"qualified", true, "<</T(a.name)/V(X)>>", "(X)(Bob)(Top)"},
        {"qualified below a parent", true, "<</T(a)/Kids[<</T(name)/V(X)>>]>><</T(b.name)/V(Y)>>", "(X)(Y)(Top)"},
        {"partial name of a top-level field", true, "<</T(name)/V(X)>>", "(Alice)(Bob)(X)"},
        {"partial name only, as written before", false, "<</T(name)/V(X)>>", "(X)(X)<none>"},
        {"kid without a name", true, "<</Kids[<</T(name)/V(X)>>]>>", "(Alice)(Bob)(X)"},
    };
    for (const Case& c : cases) {
        // The index of the case goes into the file name, so a new file does not overwrite one that
        // an earlier, still open document came from.
        std::string p = write(sharedNamesPdf(c.withTopLevel).build(), "case" + std::to_string(&c - cases) + ".pdf");
        IPDoc* doc = openPath(p);
        ASSERT_NE(doc, nullptr) << c.what;
        std::string data = std::string("%FDF-1.2\n1 0 obj\n<</FDF<</Fields[") + c.fields + "]>>>>\nendobj\n";
        ASSERT_EQ(ipDocImportFormData(doc, data.data(), data.size(), &changed), 0) << c.what;
        EXPECT_EQ(value(doc, 20, "V") + value(doc, 21, "V") + value(doc, 22, "V"), c.values) << c.what;
    }
}

TEST_F(FormsTest, ImportDataTakesOnlyPlainNamesInTheDocumentsFolder)
{
    std::string path = formPath();
    const std::string data = "%FDF-1.2\n<< /FDF << /Fields [<< /T (notes) /V (imported) >>] >> >>\n";
    writeFile(dir.file("data.fdf"), data);
    mkdir(dir.file("sub").c_str(), 0700);
    writeFile(dir.file("sub/data.fdf"), data);
    quarntest::TempDir other;
    writeFile(other.file("data.fdf"), data);
    // The current folder holds a file of the same name, which is never taken.
    struct Case {
        // Accepted are relative names that stay at or below the document's folder, with either
        // slash as separator. An absolute path, a ".." step and a drive prefix are refused even
        // where the file exists; "sub/../data.fdf" would end up inside the folder and is refused
        // all the same. The refusals give the same code as a file that is missing.
        std::string name;
        int code;
    } cases[] = {
        {"data.fdf", 0},
        {"sub/data.fdf", 0},
        {"sub\\data.fdf", 0},
        {other.file("data.fdf"), OLK_E_DOES_NOT_EXIST},
        {"../" + other.path().substr(other.path().rfind('/') + 1) + "/data.fdf", OLK_E_DOES_NOT_EXIST},
        {"sub/../data.fdf", OLK_E_DOES_NOT_EXIST},
        {"missing.fdf", OLK_E_DOES_NOT_EXIST},
        {"C:data.fdf", OLK_E_DOES_NOT_EXIST},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(other.path().c_str()), 0);
    for (const Case& c : cases) {
        // Each case opens its own document. With a shared one, a second successful import would
        // find "imported" already in place and report no change.
        IPDoc* d = openPath(path);
        ASSERT_NE(d, nullptr);
        IPField* load = field(d, 0, "load");
        ASSERT_NE(load, nullptr);
        // Adding the action stores the name exactly as given, even one that will be refused. The
        // file-name rule applies when the action runs.
        ASSERT_EQ(ipFieldAddImportAction(d, load, c.name.c_str()), 0);
        char* stored = ipFieldGetImportFileName(load);
        EXPECT_STREQ(stored, c.name.c_str());
        std::free(stored);
        int changed = 0;
        olkClearError();
        EXPECT_EQ(ipFieldRunImportAction(d, load, &changed), c.code) << c.name;
        EXPECT_EQ(changed, c.code == 0 ? 1 : 0) << c.name;
        EXPECT_EQ(value(d, 17, "V"), c.code == 0 ? "(imported)" : "(p2 text)") << c.name;
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(FormsTest, ResetFormSetsDefaultsAndLeavesPushButtons)
{
    std::string path = formPath();
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr);
    // Fields naming the group by the name its widgets inherit: only the group resets.
    IPField* reset = field(d, 0, "reset");
    ASSERT_NE(reset, nullptr);
    // The braces zero the record before the name is copied in, so nothing but the name is set.
    IPResetWidget colour {};
    std::strcpy(colour.name, "colour");
    ASSERT_EQ(ipFieldAddResetAction(d, reset, &colour, 1), 0);
    ASSERT_EQ(ipFieldRunResetAction(d, reset), 0) << olkGetErrorMessage();
    // The default /red sits on the parent and is written there. The widgets then follow: 21 has a
    // "red" appearance and shows it, 22 has none and turns Off.
    EXPECT_EQ(value(d, 20, "V") + value(d, 21, "AS") + value(d, 22, "AS"), "/red/red/Off");
    EXPECT_EQ(value(d, 10, "V"), "(Ann)");

    // Flags 1 without Fields: everything but push buttons.
    IPField* load = field(d, 0, "load");
    // The button "load" carries an ImportData action, so asking it to run a reset is a type error
    // and changes nothing.
    EXPECT_EQ(ipFieldRunResetAction(d, load), OLK_E_TYPE_CHECK);
    ASSERT_EQ(ipFieldAddResetAction(d, reset, nullptr, 0), 0);
    // Adding a reset with an empty list stores Flags 1. The action is an object of its own, so its
    // number is taken from ownRef to read the entry back.
    EXPECT_EQ(value(d, ipRefNumber(reset->action->ownRef), "Flags"), "1");
    ASSERT_EQ(ipFieldRunResetAction(d, reset), 0) << olkGetErrorMessage();
    EXPECT_EQ(value(d, 10, "V"), "(Nobody)");
    // A field without DV loses its V entry altogether instead of getting an empty string. A check
    // box without a default likewise drops V and shows Off.
    EXPECT_EQ(value(d, 11, "V"), "<none>");
    EXPECT_EQ(value(d, 18, "V") + value(d, 18, "AS"), "<none>/Off");
    // The defaults "b" and "c" are entries 1 and 2 of Opt, so the index array is rebuilt together
    // with the value.
    EXPECT_EQ(value(d, 14, "V") + value(d, 14, "I"), "[(b) (c)][1 2]");
    EXPECT_EQ(value(d, 17, "V"), "<none>"); // the second page too
    EXPECT_NE(value(d, 15, "A"), "<none>");
    // The push button that ran the reset keeps its action and gains neither a value nor a state.
    EXPECT_EQ(value(d, 15, "V") + value(d, 15, "AS"), "<none><none>");
}

TEST_F(FormsTest, ActionsAreAddedReadAndRemoved)
{
    std::string path = formPath();
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr);
    IPField* load = field(d, 0, "load");
    ASSERT_NE(load, nullptr);
    // An empty address and a missing field are both turned down before anything is written, so the
    // button still has its import action afterwards.
    EXPECT_EQ(ipFieldAddSubmitAction(d, load, IP_FORM_XFDF, "", nullptr, 0), OLK_E_INVALID_ARGUMENT);
    EXPECT_EQ(ipFieldAddSubmitAction(d, nullptr, IP_FORM_XFDF, "https://example.org/", nullptr, 0), OLK_E_INVALID_ARGUMENT);
    EXPECT_EQ(ipFieldGetActionType(load), IP_ACTION_IMPORT);

    IPResetWidget names[2] {};
    std::strcpy(names[0].name, "notes");
    std::strcpy(names[1].name, "First Name");
    // Adding an action replaces the one the field had; the button goes from import to submit
    // without a removal in between.
    ASSERT_EQ(ipFieldAddSubmitAction(d, load, IP_FORM_XFDF, "https://example.org/f", names, 2), 0);
    EXPECT_EQ(ipFieldGetActionType(load), IP_ACTION_SUBMIT);
    EXPECT_EQ(ipFieldGetSubmitFormat(load), IP_FORM_XFDF);
    char* url = ipFieldGetSubmitURLC(load);
    EXPECT_STREQ(url, "https://example.org/f");
    std::free(url);
    int count = 0, exclude = -1;
    // The array is a copy the caller frees. An exclude value of 0 means that the names are the
    // fields to send, not those to leave out, and they come back in the order given.
    IPResetWidget* listed = ipAcroFormGetSubmitWidgetArray(load, &count, &exclude);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(exclude, 0);
    EXPECT_STREQ(listed[1].name, "First Name");
    std::free(listed);
    // Flags 0x24 reads as XFDF; a PDF bit wins over both.
    IPObj flags;
    // 0x24 is 0x20 for XFDF plus 0x04 for HTML form data. The second value, 0x124, adds 0x100, the
    // PDF bit.
    ASSERT_EQ(ipDictPut(load->action, ipNameIntern("Flags"), ipObjSetInt(0x24, &flags)), 0);
    EXPECT_EQ(ipFieldGetSubmitFormat(load), IP_FORM_XFDF);
    ASSERT_EQ(ipDictPut(load->action, ipNameIntern("Flags"), ipObjSetInt(0x124, &flags)), 0);
    EXPECT_EQ(ipFieldGetSubmitFormat(load), IP_FORM_PDF);
    // Back to 0 before submitting, so that the list names the fields to include.
    ASSERT_EQ(ipDictPut(load->action, ipNameIntern("Flags"), ipObjSetInt(0, &flags)), 0);

    // Submitting only prepares the data of the listed fields in a file of the document.
    char* file = ipFieldSubmitToTempFile(d, load, IP_FORM_HTML);
    ASSERT_NE(file, nullptr) << olkGetErrorMessage();
    // The list was "notes", then "First Name", yet the output follows the order of the form. The
    // list selects fields and does not sort them.
    EXPECT_EQ(readFile(file), "First%20Name=Ann&notes=p2%20text");
    EXPECT_TRUE(ipDocIsTempFile(d, file));
    // The name is copied because the returned buffer is freed next, and it is needed once more
    // after the document is gone.
    std::string kept = file;
    std::free(file);

    ASSERT_EQ(ipFieldRemoveAction(d, load), 0);
    EXPECT_EQ(ipFieldGetActionType(load), IP_ACTION_NONE);
    EXPECT_EQ(value(d, 16, "A"), "<none>");
    int all = 0;
    IPResetWidget* every = ipAcroFormGetDocResetWidgetArray(d, &all, 0);
    ASSERT_EQ(all, 9); // push buttons left out, radio widgets one each
    // The names come sorted by byte value, not in form order: capital F is 0x46 and sorts before
    // the lower-case names, and the first UTF-8 byte of "Å", 0xC3, sorts last.
    EXPECT_STREQ(every[0].name, "First Name");
    EXPECT_STREQ(every[all - 1].name, "Åsa ");
    std::free(every);
    // The document is freed inside the test, so its pages must go first. Clearing the list and
    // taking the document out of docs keeps TearDown from releasing either a second time.
    for (IPPage* p : pages)
        ipPageRelease(p);
    pages.clear();
    ipDocFree(d);
    docs.erase(std::find(docs.begin(), docs.end(), d));
    // The submit file lives as long as its document, and freeing the document deletes it.
    EXPECT_FALSE(olkFileExists(kept.c_str()));
}

TEST_F(FormsTest, CommandsLeaveTheirInputAndRefuseToOverwriteIt)
{
    std::string path = formPath();
    std::string original = readFile(path);
    std::string fdf = dir.file("data.fdf");
    writeFile(fdf, "%FDF-1.2\n<< /FDF << /Fields [<< /T (notes) /V (new) >>] >> >>\n");
    std::string out;
    // Exit code 2 marks a command that is refused as given: the output is the input file, an
    // import has no place to save to, or --only has no names after it. Code 1 below stands for a
    // well-formed command that fails when it runs.
    EXPECT_EQ(tool({"forms", path, "--export", "xfdf", path}, &out), 2) << out;
    EXPECT_EQ(tool({"forms", path, "--import", fdf, "--save", path}, &out), 2) << out;
    EXPECT_EQ(tool({"forms", path, "--import", fdf}, &out), 2) << out;
    EXPECT_EQ(tool({"forms", path, "--only"}, &out), 2) << out;
    EXPECT_EQ(tool({"forms", path, "--import", fdf, "--save", dir.file("a.pdf")}, &out), 0) << out;
    EXPECT_EQ(out, "changed=1\n");
    EXPECT_EQ(tool({"forms", path, "--run", "reset", "--save", dir.file("b.pdf")}, &out), 0) << out;
    // "notes" is a text field without an action, so there is nothing to run.
    EXPECT_EQ(tool({"forms", path, "--run", "notes", "--save", dir.file("c.pdf")}, &out), 1) << out;
    // --except takes several names, up to the next option.
    EXPECT_EQ(tool({"forms", path, "--export", "html", dir.file("d.txt"), "--except", "notes", "pets", "city",
                       "--no-push-buttons"},
                  &out),
        0)
        << out;
    // Text is percent-encoded byte by byte from its UTF-8 form, so "Å" becomes %C3%85 and the
    // trailing space of the name %20. An = or & inside a name or value is encoded too and cannot
    // be taken for a separator.
    EXPECT_EQ(readFile(dir.file("d.txt")),
        "First%20Name=Ann&%C3%85sa%20=Ok%C3%A9&odd%20%28%29%5C%26%3C%3D=x%26y%3Dz%20%281%29%20%3Cb%3E&agree=On&colour=green");
    EXPECT_EQ(readFile(path), original);
    std::string listed = listing(dir.file("b.pdf"));
    EXPECT_NE(listed.find("\"name\":\"First Name\",\"values\":[\"Nobody\"]"), std::string::npos) << listed;
    if (quarntest::haveOracle("/usr/bin/qpdf")) {
        EXPECT_TRUE(qpdfChecks(dir.file("a.pdf")));
        EXPECT_TRUE(qpdfChecks(dir.file("b.pdf")));
    }
}

TEST_F(FormsTest, ReportlabFormTakesAScriptedFdf)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    std::string script = quarntest::testScript("form_fixtures.py");
    std::string path = dir.file("rl.pdf");
    ASSERT_EQ(run({"/usr/bin/python3", script, path}), 0);
    std::string fdf = dir.file("new.fdf");
    // The first value is written as UTF-16BE hex after FEFF, because "ë" and the brackets would
    // otherwise need PDF escapes. The others use plain strings, names and an array, so that each
    // way of writing a value meets a form from another producer.
    ASSERT_EQ(quarntest::python("import sys\n"
                                "def s(t): return '<FEFF' + t.encode('utf-16-be').hex().upper() + '>'\n"
                                "pairs = [('First Name', s('Zo\u00eb (new)')), ('agree', '/Off'), ('colour', '/red'),"
                                " ('city', '(Rome)'), ('pets', '[(dog)]'), ('notes', '(a]b)')]\n"
                                "body = ''.join('<</T(%s)/V %s>>\\n' % p for p in pairs)\n"
                                "open(sys.argv[1], 'w').write('%FDF-1.2\\n1 0 obj\\n<</FDF<</Fields[\\n' + body +"
                                " ']>>>>\\nendobj\\ntrailer\\n<</Root 1 0 R>>\\n%%EOF\\n')\n",
                  {fdf}),
        0);
    std::string out = dir.file("filled.pdf");
    std::string printed;
    ASSERT_EQ(tool({"forms", path, "--import", fdf, "--save", out}, &printed), 0) << printed;
    EXPECT_EQ(printed, "changed=1\n");
    EXPECT_TRUE(qpdfChecks(out));
    std::string values;
    ASSERT_EQ(quarntest::python("import json, subprocess, sys\n"
                                "j = json.loads(subprocess.run(['qpdf', '--json', '--json-key=acroform', sys.argv[1]],"
                                " capture_output=True).stdout)\n"
                                "for f in j['acroform']['fields']:\n"
                                "  print(f['fullname'], f['value'], f['annotation']['appearancestate'])\n",
                  {out}, &values),
        0);
    // Lines of fields without an appearance state end in a space, since print still separates the
    // empty last item. The "odd" field is not in the data and keeps the value it had.
    EXPECT_EQ(values, "First Name u:Zo\u00eb (new) \n"
                      "odd ()\\&<= u:x&y=z (1) \n"
                      "agree /Off /Off\n"
                      "colour /red /red\n"
                      "colour /red /Off\n"
                      "city u:Rome \n"
                      "pets ['u:dog'] \n"
                      "notes u:a]b \n");
}

TEST_F(FormsTest, RecordReadingSurvivesCyclesDepthAndLongNames)
{
    PdfFile pdf;
    const std::string w = "/Type /Annot /Subtype /Widget /Rect [0 0 10 10] ";
    // Page 2's widget 15 has no P: its page is the one whose Annots list it.
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /AcroForm << /Fields [10 0 R 11 0 R 13 0 R 15 0 R 40 0 R] >> >>");
    pdf.object(2, "<< >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 400] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Annots [12 0 R 11 0 R] >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /Annots [15 0 R 16 0 R] >>");
    // Kids holding the field itself; a widget whose Parent chain loops.
    pdf.object(10, "<< /FT /Tx /T (loop) /V (v10) /Kids [10 0 R 12 0 R] >>");
    pdf.object(12, "<< " + w + "/Parent 14 0 R /FT /Tx >>");
    pdf.object(14, "<< /Parent 12 0 R >>");
    // A name of 300 two-byte characters is cut to whole characters within 511 bytes.
    std::string longName = "<FEFF";
    for (int i = 0; i < 300; i++)
        longName += "00E9";
    pdf.object(11, "<< " + w + "/FT /Tx /T " + longName + "> >>");
    pdf.object(13, "<< " + w + "/FT /Tx /T (nowhere) >>"); // no P, in no Annots: the first page
    pdf.object(15, "<< " + w + "/FT /Btn /T (second) >>");
    pdf.object(16, "<< " + w + "/FT /Tx /T (annots only) /V (orphan) >>");
    // Kids nested 150 deep: the walk stops at its depth cap.
    for (int i = 0; i < 150; i++)
        pdf.object(40 + i, "<< /FT /Tx /Kids [" + std::to_string(41 + i) + " 0 R] >>");
    // The last link of the chain: 40 to 189 each point to the next object. No Annots array lists
    // this widget, so it could turn up only if the walk went through all 150 levels.
    pdf.object(190, "<< " + w + "/T (deep) >>");
    std::string path = write(pdf.build(), "hostile.pdf");
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr);
    // Prints the first 12 bytes and the full length of each name. The page is loaded and released
    // on every call, so the last call reads the fields anew after the form has been changed.
    auto names = [&](int index) {
        std::string all;
        IPPage* page = ipDocLoadPage(d, index);
        char name[IP_FIELD_NAME_MAX + 1];
        for (IPField* f = ipPageGetFields(page); f; f = f->next) {
            std::string n = ipFieldGetExportName(f, name, sizeof name);
            all += n.substr(0, 12) + "|" + std::to_string(n.size()) + " ";
        }
        ipPageRelease(page);
        return all;
    };
    // Widget 12 has an empty name because its Parent is 14 and not the field "loop". The long name
    // would be 600 bytes in UTF-8; 255 whole characters make 510, and one more would pass 511.
    // "nowhere" lands on the first page and "deep" is absent.
    EXPECT_EQ(names(0), "|0 \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9|510 nowhere|7 ");
    // Object 16 is in no Fields array and still gets a record, because the page's Annots list it.
    EXPECT_EQ(names(1), "annots only|11 second|6 ");

    // A form without a Fields array has no fields, whatever Annots holds.
    ipDictDelete(ipDictGetQuietDict(d->catalog, "AcroForm"), ipNameIntern("Fields"));
    EXPECT_EQ(names(1), "");
}

} // namespace
