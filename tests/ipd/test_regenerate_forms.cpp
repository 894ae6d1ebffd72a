// Content written into form XObjects: a plain content file deflated whole
// into a given stream, a run of page objects written into a form stream, a
// run wrapped into a new or an existing form, and the names such content
// needs reaching the file written. Expected content is written by hand from
// the content formats (numbers "%.3f" without trailing zeros, one operator a
// line).
#include "test_content_support.h"

#include "global/files/file.h"
#include "global/files/olkprogress.h"
#include "ipcompressfile.h"
#include "ipcontentwriter.h"
#include "ipform.h"
#include "ipresdict.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace {

using namespace contenttest;

// A page with two filled rectangles, an image XObject 6 and a form XObject 7.
PdfFile formsDoc(const std::string& content, const std::string& formExtra = "/Resources << >> ")
{
    PdfFile pdf = contentPdf(content, "<< /XObject << /Im1 6 0 R /Fm1 7 0 R >> >>");
    pdf.stream(6, "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 ",
        std::string(1, '\x80'));
    pdf.stream(7, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] " + formExtra, "0 0 5 5 re f");
    return pdf;
}

class FormWriteTest : public ContentTest
{
protected:
    void TearDown() override
    {
        ipSetProgress(nullptr);
        ContentTest::TearDown();
    }
    IPStream* streamOf(int number)
    {
        IPObj* o = resolve(document, number);
        return o && o->type == IPOBJ_STREAM ? o->v.stream : nullptr;
    }
    // The entry of a category of a resource dictionary, as a reference number (0: none).
    int refIn(IPDict* resources, const char* category, IPName* name)
    {
        IPDict* cat = resources ? ipDictGetQuietDict(resources, category) : nullptr;
        IPDictEntry* e = cat && name ? ipDictFindEntry(cat, name) : nullptr;
        olkClearError();
        return e && e->value.type == IPOBJ_REF ? ipRefNumber(e->value.v.ref) : 0;
    }
    std::string nameOf(IPDict* dict)
    {
        IPObj* n = ipDictGetQuietStr(dict, "Name", IPOBJ_NAME);
        olkClearError();
        return n ? ipNameGetStr(n->v.name) : "<none>";
    }
    std::string boxOf(IPDict* dict, const char* key)
    {
        IPArray* a = ipDictGetQuietArray(dict, key);
        olkClearError();
        if (!a)
            return "<none>";
        std::string out;
        for (int i = 0; i < ipArrayGetCount(a); i++) {
            float x = 0;
            ipObjToReal(&x, ipArrayGet(a, i));
            out += (i ? " " : "") + num(x);
        }
        return out;
    }
};

TEST_F(FormWriteTest, APlainContentFileRefillsAGivenStream)
{
    IPPage* page = read(formsDoc("0 0 1 1 re f", "/Resources << >> /DecodeParms << /Predictor 12 >> "));
    ASSERT_NE(page, nullptr);
    IPStream* form = streamOf(7);
    ASSERT_NE(form, nullptr);
    uint32_t ref = ipStreamGetObjRef(form);
    const std::string content = "\n0 0 m\n7 7 l\nS";
    char path[512];
    std::snprintf(path, sizeof path, "%s", dir.write("content", content).c_str());
    ASSERT_EQ(_compressFile(document, path, sizeof path, form, "test"), form) << olkGetErrorMessage();
    // The file keeps its name and now holds the deflated data, which the
    // stream reads; the old data's parameters are gone, the rest stays.
    EXPECT_EQ(std::string(path), dir.file("content"));
    IPDict* dict = ipStreamGetDict(form);
    EXPECT_EQ(data(form), content);
    EXPECT_EQ(ipStreamGetObjRef(form), ref);
    IPObj* length = ipDictGetQuietStr(dict, "Length", IPOBJ_INT);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->v.i, olkFileSize(path));
    IPObj* filter = ipDictGetQuietStr(dict, "Filter", IPOBJ_NAME);
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(ipNameGetStr(filter->v.name), "FlateDecode");
    EXPECT_EQ(ipDictFindEntryStr(dict, "DecodeParms"), nullptr);
    EXPECT_EQ(boxOf(dict, "BBox"), "0 0 10 10");
    ASSERT_EQ(ipDocAddTempFile(document, path), 0);

    // With no stream to refill a new object is made.
    std::snprintf(path, sizeof path, "%s", dir.write("second", content).c_str());
    IPStream* made = _compressFile(document, path, sizeof path, nullptr, "test");
    ASSERT_NE(made, nullptr) << olkGetErrorMessage();
    EXPECT_NE(ipStreamGetObjRef(made), 0u);
    EXPECT_EQ(data(made), content);
    ASSERT_EQ(ipDocAddTempFile(document, path), 0);

    // An empty content file gives no stream and no error; the stream keeps its data.
    std::snprintf(path, sizeof path, "%s", dir.write("empty", "").c_str());
    olkClearError();
    EXPECT_EQ(_compressFile(document, path, sizeof path, form, "test"), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(data(form), content);

    // A content file that is not there is an error, not empty content.
    std::snprintf(path, sizeof path, "%s", dir.file("missing").c_str());
    EXPECT_EQ(_compressFile(document, path, sizeof path, form, "test"), nullptr);
    EXPECT_NE(olkGetError(), 0);
}

TEST_F(FormWriteTest, DataThatCannotTakeTheFilesNameGoesUnderANewOne)
{
    // The compressed data are made in the temporary folder: a content file
    // on another file system cannot be replaced by a rename.
    char temp[512];
    ASSERT_EQ(olkTempFileName(temp, sizeof temp), 0);
    struct stat tempStat {}, shmStat {};
    olkUnlink(temp);
    if (stat("/dev/shm", &shmStat) != 0 || stat(temp, &tempStat) == 0 || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second file system to write to";
    std::string tempFolder(temp, std::strrchr(temp, '/') - temp);
    ASSERT_EQ(stat(tempFolder.c_str(), &tempStat), 0);
    if (tempStat.st_dev == shmStat.st_dev)
        GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
    IPPage* page = read(formsDoc("0 0 1 1 re f"));
    ASSERT_NE(page, nullptr);
    std::string original = "/dev/shm/quarn-content-" + std::to_string(getpid());
    ASSERT_TRUE(writeFile(original, "\n0 0 m\n3 3 l\nS"));
    char path[512];
    std::snprintf(path, sizeof path, "%s", original.c_str());
    IPStream* form = streamOf(7);
    ASSERT_EQ(_compressFile(document, path, sizeof path, form, "test"), form) << olkGetErrorMessage();
    EXPECT_NE(std::string(path), original);
    EXPECT_FALSE(olkFileExists(original.c_str()));
    EXPECT_TRUE(olkFileExists(path));
    EXPECT_EQ(data(form), "\n0 0 m\n3 3 l\nS");
    ASSERT_EQ(ipDocAddTempFile(document, path), 0);
}

TEST_F(FormWriteTest, ARunIsWrittenIntoAGivenFormStream)
{
    IPPage* page = read(formsDoc("q 5 0 0 5 0 0 cm /Im1 Do Q 1 0 0 rg 0 0 10 10 re f"));
    ASSERT_NE(page, nullptr);
    IPStream* form = streamOf(7);
    ASSERT_NE(form, nullptr);
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    struct Case {
        const char* what;
        IPVis* end;
        const char* expected;
    };
    // The image is named in the form's own Resources.
    const Case cases[] = {
        {"the whole run", nullptr,
            "\nq\n5 0 0 5 0 0 cm\n/XObject1-0 Do\nQ\n1 0 0 rg\n0 0 m\n10 0 l\n10 10 l\n0 10 l\nh\nf"},
        {"up to the path", first->next, "\nq\n5 0 0 5 0 0 cm\n/XObject1-0 Do\nQ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ipFormCreateContentStream(page, form, first, c.end), 0) << olkGetErrorMessage();
        EXPECT_EQ(data(form), c.expected);
    }
    IPDict* resources = ipDictGetQuietDict(ipStreamGetDict(form), "Resources");
    ASSERT_NE(resources, nullptr);
    ASSERT_EQ(ipResDictFlushTmpRes(resources), 0) << olkGetErrorMessage();
    EXPECT_EQ(refIn(resources, "XObject", ipNameIntern("XObject1-0")), 6);
    // Nothing was named in the page's resources for it.
    EXPECT_FALSE(ipResDictHasTmpRes(page->resources));
}

TEST_F(FormWriteTest, ARunIsWrappedIntoANewForm)
{
    struct Case {
        const char* what;
        int move;
        const char* content;
        const char* bbox;
        IPMatrix matrix;
    };
    // Moved, the content is written relative to the run's lower-left corner
    // and the placement moves it back; the objects keep their page places.
    const Case cases[] = {
        {"in place", 0,
            "\n1 0 0 rg\n10 20 m\n40 20 l\n40 60 l\n10 60 l\nh\nf\n0 0 1 rg\n50 60 m\n60 60 l\n60 70 l\n50 70 l\nh\nf",
            "10 20 60 70", {1, 0, 0, 1, 0, 0}},
        {"moved", 1,
            "\n1 0 0 1 -10 -20 cm\n1 0 0 rg\n10 20 m\n40 20 l\n40 60 l\n10 60 l\nh\nf\n0 0 1 rg\n50 60 m\n60 60 l\n"
            "60 70 l\n50 70 l\nh\nf",
            "0 0 50 50", {1, 0, 0, 1, 10, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IPPage* page = read(formsDoc("1 0 0 rg 10 20 30 40 re f 0 0 1 rg 50 60 10 10 re f"));
        ASSERT_NE(page, nullptr);
        IPVis* first = ipPageGetFirstVisObj(page, nullptr);
        ASSERT_NE(first, nullptr);
        IPVis* last = first->next;
        ASSERT_NE(last, nullptr);
        IPVisForm* group = ipFormCreateFromVisRun(document, nullptr, page->resources, first, last, nullptr, c.move);
        ASSERT_NE(group, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(list(page), "group form " + std::string(ipNameGetStr(group->formName))
                + "\n  path 5 10,20,40,60\n  path 5 50,60,60,70\n");
        IPDict* dict = ipStreamGetDict(group->form);
        EXPECT_EQ(data(group->form), c.content);
        EXPECT_EQ(boxOf(dict, "BBox"), c.bbox);
        EXPECT_EQ(nameOf(dict), ipNameGetStr(group->formName));
        EXPECT_EQ(std::memcmp(&group->matrix, &c.matrix, sizeof c.matrix), 0);
        for (const char* key : {"Type", "Subtype", "FormType", "Resources"})
            EXPECT_NE(ipDictFindEntryStr(dict, key), nullptr) << key;
        // The name lives in the page's temporary map until the flush stores it.
        ASSERT_EQ(ipPageFlushResources(page), 0) << olkGetErrorMessage();
        EXPECT_EQ(refIn(page->resources, "XObject", group->formName), ipRefNumber(ipStreamGetObjRef(group->form)));
    }
}

TEST_F(FormWriteTest, ARunPlacesAnExistingForm)
{
    struct Case {
        const char* what;
        const char* formExtra;
        bool placed;
    };
    const Case cases[] = {
        {"with a name and a box", "/Name /Logo /Resources << >> ", true},
        {"without a name", "/Resources << >> ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PdfFile pdf = formsDoc("1 0 0 rg 10 20 30 40 re f 0 0 1 rg 50 60 10 10 re f");
        pdf.stream(8, std::string("/Type /XObject /Subtype /Form /BBox [0 0 100 25] ") + c.formExtra, "0 0 1 1 re f");
        IPPage* page = read(pdf);
        ASSERT_NE(page, nullptr);
        IPStream* form = streamOf(8);
        IPVis* first = ipPageGetFirstVisObj(page, nullptr);
        IPVisForm* group = ipFormCreateFromVisRun(document, page, page->resources, first, first->next, form, 0);
        if (!c.placed) {
            EXPECT_EQ(group, nullptr);
            EXPECT_NE(olkGetError(), 0);
            // The run takes its place on the page again.
            EXPECT_EQ(list(page), "path 5 10,20,40,60\npath 5 50,60,60,70\n");
            continue;
        }
        ASSERT_NE(group, nullptr) << olkGetErrorMessage();
        // The box of 100 by 25 drawn onto the run's 50 by 50.
        const IPMatrix expected {0.5f, 0, 0, 2, 10, 20};
        EXPECT_EQ(std::memcmp(&group->matrix, &expected, sizeof expected), 0);
        EXPECT_EQ(group->form, form);
        EXPECT_EQ(refIn(page->resources, "XObject", ipNameIntern("Logo")), 8);
        EXPECT_EQ(data(form), "0 0 1 1 re f");
    }
}

TEST_F(FormWriteTest, NamesMadeForAPageReachTheFileWritten)
{
    // A wrapped run and a colour space from a form's resources, both named
    // through the page's temporary map, are in the saved page's resources.
    PdfFile pdf = formsDoc("1 0 0 rg 10 20 30 40 re f 0 0 1 rg 50 60 10 10 re f");
    pdf.object(12, "<< /ColorSpace << /Cs1 13 0 R /Cs2 14 0 R >> >>");
    pdf.object(13, "[/CalGray << /WhitePoint [1 1 1] >>]");
    pdf.object(14, "[/CalRGB << /WhitePoint [1 1 1] >>]");
    IPPage* page = read(pdf);
    ASSERT_NE(page, nullptr);
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    IPVisForm* group = ipFormCreateFromVisRun(document, page, page->resources, first, first->next, nullptr, 1);
    ASSERT_NE(group, nullptr) << olkGetErrorMessage();
    std::string formName = ipNameGetStr(group->formName);
    IPColour colour {};
    colour.family = IP_COLOUR_CAL_GRAY;
    colour.spaceName = ipNameIntern("Cs1");
    colour.resources = resolve(document, 12)->v.dict;
    IPName* space = ipPageImportColourSpaceRes(page, &colour);
    ASSERT_NE(space, nullptr) << olkGetErrorMessage();
    std::string spaceName = ipNameGetStr(space);
    // Another value named before the flush gets a name of its own.
    IPColour other = colour;
    other.family = IP_COLOUR_CAL_RGB;
    other.spaceName = ipNameIntern("Cs2");
    IPName* otherSpace = ipPageImportColourSpaceRes(page, &other);
    ASSERT_NE(otherSpace, nullptr) << olkGetErrorMessage();
    std::string otherName = ipNameGetStr(otherSpace);
    EXPECT_NE(otherName, spaceName);
    EXPECT_NE(otherName, formName);
    ipPageSetEdited(page);
    std::string out = dir.file("out.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), document, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();

    IPDoc* again = openPath(out);
    ASSERT_NE(again, nullptr) << olkGetErrorMessage();
    IPPage* saved = load(again, 0);
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(pageContent(again, 0), "\nq\n1 0 0 1 10 20 cm\n0 g\n0 G\n/" + formName + " Do\nQ");
    IPDict* xobjects = ipDictGetQuietDict(saved->resources, "XObject");
    ASSERT_NE(xobjects, nullptr);
    IPObj* placed = ipDictGet(xobjects, formName.c_str(), IPOBJ_STREAM);
    ASSERT_NE(placed, nullptr) << formName;
    EXPECT_EQ(data(placed->v.stream),
        "\n1 0 0 1 -10 -20 cm\n1 0 0 rg\n10 20 m\n40 20 l\n40 60 l\n10 60 l\nh\nf\n0 0 1 rg\n50 60 m\n60 60 l\n"
        "60 70 l\n50 70 l\nh\nf");
    IPDict* spaces = ipDictGetQuietDict(saved->resources, "ColorSpace");
    ASSERT_NE(spaces, nullptr);
    IPObj* cal = ipDictGet(spaces, spaceName.c_str(), IPOBJ_ARRAY);
    ASSERT_NE(cal, nullptr) << spaceName;
    EXPECT_EQ(ipNameGetStr(ipObjGetName(ipArrayGet(cal->v.array, 0))), std::string("CalGray"));
    IPObj* rgb = ipDictGet(spaces, otherName.c_str(), IPOBJ_ARRAY);
    ASSERT_NE(rgb, nullptr) << otherName;
    EXPECT_EQ(ipNameGetStr(ipObjGetName(ipArrayGet(rgb->v.array, 0))), std::string("CalRGB"));
    if (quarntest::haveOracle("/usr/bin/qpdf")) {
        std::string log;
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", out}, &log), 0) << log;
    }
}

// A form rewritten under a new name leaves the page's resources unless its
// old name is still placed (the same form drawn again unchanged), so the old
// stream is not saved unused.
TEST_F(FormWriteTest, ARewrittenFormsOldNameLeavesThePageResources)
{
    // A transparency group keeps a stream of its own; a plain form's objects
    // are written into the page.
    const char* group = "/Resources << >> /Group << /S /Transparency >> ";
    struct Case {
        const char* name;
        const char* content;
        const char* formExtra;
        bool kept;
        int forms;
    } cases[] = {
        {"placed once", "/Fm1 Do", group, false, 1},
        {"placed again unchanged", "/Fm1 Do 1 0 0 1 50 50 cm /Fm1 Do", group, true, 2},
        {"written inline", "/Fm1 Do", "/Resources << >> ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPPage* page = read(formsDoc(c.content, c.formExtra));
        ASSERT_NE(page, nullptr);
        IPVis* form = ipPageGetFirstVisObj(page, nullptr);
        ASSERT_EQ(form->kind, IP_VIS_GROUP);
        IPVis* child = ipGroupGetFirstChild(form);
        while (child && child->kind == IP_VIS_GROUP)
            child = ipGroupGetFirstChild(child);
        ASSERT_NE(child, nullptr);
        ipVisMarkEnclosingFormsModified(child);
        ipPageSetEdited(page);
        std::string out = dir.file(std::string("rewritten-") + std::to_string(c.forms) + (c.kept ? "kept" : "dropped") + ".pdf");
        ASSERT_EQ(ipDocSerialise(out.c_str(), document, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
        IPDoc* again = openPath(out);
        ASSERT_NE(again, nullptr) << olkGetErrorMessage();
        IPPage* saved = load(again, 0);
        ASSERT_NE(saved, nullptr);
        IPDict* xobjects = ipDictGetQuietDict(saved->resources, "XObject");
        ASSERT_NE(xobjects, nullptr);
        olkClearError();
        EXPECT_EQ(ipDictFindEntryStr(xobjects, "Fm1") != nullptr, c.kept);
        // Every form the saved content places is there.
        int forms = 0;
        for (IPVis* v = ipPageGetFirstVisObj(saved, nullptr); v; v = v->next)
            forms += ipVisIsFormGroup(v);
        EXPECT_EQ(forms, c.forms);
        if (quarntest::haveOracle("/usr/bin/qpdf")) {
            std::string log;
            EXPECT_EQ(run({"/usr/bin/qpdf", "--check", out}, &log), 0) << log;
        }
    }
}

TEST_F(FormWriteTest, AShadingWithoutAResourceIsLeftOutAndReported)
{
    PdfFile pdf = contentPdf("/Sh1 sh 0 0 1 1 re f", "<< /Shading << /Sh1 10 0 R >> >>");
    pdf.object(10, "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 10 0] /Function 11 0 R >>");
    pdf.object(11, "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >>");
    IPPage* page = read(pdf);
    ASSERT_NE(page, nullptr);
    // The shading's source loses it after the read.
    IPDict* shadings = ipDictGetQuietDict(page->resources, "Shading");
    ASSERT_NE(shadings, nullptr);
    ipDictDelete(shadings, ipNameIntern("Sh1"));
    ASSERT_EQ(ipDictFindEntryStr(shadings, "Sh1"), nullptr);
    ipPageSetEdited(page);
    OLKProgress* progress = olkProgressCreate(100);
    MessageRecorder recorder;
    olkProgressSetCallbacks(progress, MessageRecorder::message, nullptr, nullptr, nullptr, &recorder);
    ipSetProgress(progress);
    std::string out = dir.file("out.pdf");
    ASSERT_EQ(ipDocSerialise(out.c_str(), document, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    ipSetProgress(nullptr);
    olkProgressFree(progress);
    EXPECT_NE(std::find(recorder.messages.begin(), recorder.messages.end(),
                  "Page 1: 1 shading(s) without a resource left out"),
        recorder.messages.end());
    IPDoc* again = openPath(out);
    ASSERT_NE(again, nullptr);
    // The rest of the page is written.
    EXPECT_EQ(pageContent(again, 0), "\n0 0 m\n1 0 l\n1 1 l\n0 1 l\nh\nf");
}

} // namespace
