// Forms, marked content and layers in page content: Do with forms (nesting,
// forms that draw themselves, /BBox, /Matrix, /OC, unbalanced content), the
// marked-content operators and the program's own tags, the layer stack and
// visibility through enclosing layers; private keys never reach a saved file.
#include "test_content_support.h"

#include "ipdocstyles.h"
#include "ipmcc.h"
#include "ipresdict.h"
#include "ipserialise.h"

namespace {

using namespace contenttest;

// Fixture for content that is read into a tree of page objects. The tests compare a printed
// listing of that tree, in which deeper indentation means that an object lies inside the group
// above it.
class FormsMarksTest : public ContentTest
{
protected:
    // A form XObject object body drawing the content.
    static std::string form(const std::string& content, const std::string& extra = "/BBox [0 0 1000 1000] ")
    {
        // Passing an empty extra leaves out /BBox, and such a form gets no clip group in the
        // listings.
        return streamBody("/Type /XObject /Subtype /Form " + extra, content);
    }
};

TEST_F(FormsMarksTest, FormsBecomeFormGroupsClippedToTheirBox)
{
    // F1 scales by 2 and moves by 100, so its box of 5 ends at 100 + 2 * 5 = 110 and its square of
    // 10 at 120. F3 opens a q and a clip and never closes them.
    std::map<int, std::string> objects {
        {10, form("0 0 10 10 re f", "/BBox [0 0 5 5] /Matrix [2 0 0 2 100 100] ")},
        {11, form("0 0 10 10 re f", "")},
        {12, form("q 0 0 50 50 re W n 0 0 90 90 re f", "/BBox [0 0 100 100] ")},
    };
    // The two Q at the end have no q to match. They are ignored, and the last square still arrives
    // at the top level.
    IPPage* page = read("/F1 Do /F2 Do /F3 Do 0 0 1 1 re f Q Q 7 7 1 1 re f",
        "<< /XObject << /F1 10 0 R /F2 11 0 R /F3 12 0 R >> >>", objects);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(status, 0);
    // In these listings a clip made from /BBox shows as path 19 and one made by W as path 18. The
    // square after F3 stands outside any group, so the clip F3 left open ended with the form.
    EXPECT_EQ(list(page),
        "group form F1\n"
        "  group clip\n"
        "    path 19 100,100,110,110\n"
        "    path 5 100,100,120,120\n"
        "group form F2\n"
        "  path 5 0,0,10,10\n"
        "group form F3\n"
        "  group clip\n"
        "    path 19 0,0,100,100\n"
        "    group clip\n"
        "      path 18 0,0,50,50\n"
        "      path 10 0,0,0,0\n"
        "      path 5 0,0,90,90\n"
        "path 5 0,0,1,1\n"
        "path 5 7,7,8,8\n");
    auto* f1 = static_cast<IPVisForm*>(ipPageGetFirstVisObj(page, nullptr));
    EXPECT_EQ(f1->form, ipDocResolveRef(document, ipRefMake(10, 0))->v.stream);
    // The form's /Matrix has already gone into the coordinates of its children, as the 100 to 120
    // above shows, so the group itself carries an identity matrix.
    EXPECT_TRUE(ipMatrixIsIdentity(&f1->formMatrix));
}

TEST_F(FormsMarksTest, NestingStopsAtFiftyFormsAndAtAFormThatDrawsItself)
{
    std::map<int, std::string> objects;
    std::string xobjects;
    // A chain of 60 forms, each drawing one square and then calling the next. No form has a /BBox,
    // so no clip paths come between.
    for (int i = 0; i < 60; i++) {
        objects[10 + i] = form("0 0 1 1 re f /F" + std::to_string(i + 1) + " Do", "");
        xobjects += "/F" + std::to_string(i) + " " + std::to_string(10 + i) + " 0 R ";
    }
    objects[100] = form("0 0 2 2 re f /Self Do 5 5 1 1 re f");
    IPPage* page = read("/F0 Do 9 9 1 1 re f", "<< /XObject << " + xobjects + "/Self 100 0 R >> >>", objects);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(status, 0); // reading goes on after the failing Do
    int forms = 0, paths = 0;
    // The walk goes down into groups, which is needed here because each form lies inside the one
    // before.
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v)) {
        forms += ipVisIsFormGroup(v);
        paths += v->kind == IP_VIS_PATH && !ipVisIsGuide(v);
    }
    EXPECT_EQ(forms, 50);
    // One square from each of the 50 forms that ran, plus the page's own square after the chain.
    EXPECT_EQ(paths, 51);
    // Each form pushes its resources and has to take them off again, also when the Do inside it
    // fails; -1 is the empty stack.
    EXPECT_EQ(page->resourceTop, -1);
    // The self-drawing form runs once; the Do inside it fails with 20.
    EXPECT_EQ(exec(page, "/Self Do"), 0);
    EXPECT_EQ(exec(page, "/Self Do 0 0 1 1 re f", 1), 0);
    IPVis* self = ipPageGetLastVisObj(page);
    // The exec above added a square after the form, so the search steps back to the nearest form
    // group.
    while (self && !ipVisIsFormGroup(self))
        self = self->prev;
    ASSERT_NE(self, nullptr);
    // There is no second form group inside, and the square at 5,5 shows that the form's content is
    // read on after its inner Do fails.
    EXPECT_EQ(listOf(ipGroupGetFirstChild(self)), "group clip\n  path 19 0,0,1000,1000\n  path 5 0,0,2,2\n  path 5 5,5,6,6\n");
    page->resourceTop = -1;
    // Puts the form's own resources on the stack by hand, as if its content were being read. The
    // Do then fails at the outer level, where its code and message can be seen; in the calls above
    // the failure stayed inside the form and the result was 0.
    ipPagePushResources(page, ipStreamGetDict(ipDocResolveRef(document, ipRefMake(100, 0))->v.stream));
    EXPECT_EQ(exec(page, "/Self Do"), 20);
    EXPECT_STREQ(olkGetErrorMessage(), "Form /Self draws itself");
}

TEST_F(FormsMarksTest, AFormsContentCannotEndItsCallersStatesOrMarks)
{
    // The form first closes more than it opened, two Q and an EMC, and then leaves a q, a clip and
    // a mark open. Neither may reach the caller.
    std::map<int, std::string> objects {{10, form("Q Q EMC 0 0 1 1 re f q 0 0 5 5 re W n /P BMC", "")}};
    IPPage* page = read("/Outer BMC q 0 0 100 100 re W n /F Do 20 20 200 1 re f Q EMC 3 3 1 1 re f",
        "<< /XObject << /F 10 0 R >> >>", objects);
    ASSERT_NE(page, nullptr);
    // The square at 20,20 is still inside the caller's clip group and "EMC Outer" comes after it,
    // so the stray Q and EMC closed nothing outside. The clip and the mark P end with the form,
    // and the list shows no EMC for P.
    EXPECT_EQ(list(page),
        "BMC Outer\n"
        "group clip\n"
        "  path 18 0,0,100,100\n"
        "  path 10 0,0,0,0\n"
        "  group form F\n"
        "    path 5 0,0,1,1\n"
        "    group clip\n"
        "      path 18 0,0,5,5\n"
        "      path 10 0,0,0,0\n"
        "      BMC P\n"
        "  path 5 20,20,220,21\n"
        "EMC Outer\n"
        "path 5 3,3,4,4\n");
}

TEST_F(FormsMarksTest, MarkedContentOperators)
{
    // "oc1" names a layer and "mc" a plain dictionary, so the same operator can be tried with both
    // kinds of property.
    std::string resources = "<< /Properties << /oc1 10 0 R /mc << /Foo 1 >> >> >>";
    std::map<int, std::string> objects {{10, "<< /Type /OCG /Name (Layer 1) >>"}};
    struct Case {
        // What becomes of a mark depends on its tag and properties. A Span with only /CI leaves no
        // marks, and one with /Lang as well keeps them. OrlecLock turns into a locked state on the
        // objects inside. Surplus EMC operators do nothing, and DP makes its point even when the
        // property is a number.
        const char* content;
        const char* list;
    } cases[] = {
        // A layer makes no marks; the objects inside carry it.
        {"/OC /oc1 BDC 0 0 1 1 re f EMC 2 2 1 1 re f", "path 5 0,0,1,1 layer\npath 5 2,2,3,3\n"},
        {"/P << /MCID 0 >> BDC 0 0 1 1 re f EMC", "BDC P\npath 5 0,0,1,1\nEMC P\n"},
        {"/P /mc BDC 0 0 1 1 re f EMC", "BDC P\npath 5 0,0,1,1\nEMC P\n"},
        {"/Span << /CI 7 >> BDC 0 0 1 1 re f EMC", "path 5 0,0,1,1\n"},
        {"/Span << /CI 7 /Lang (en) >> BDC 0 0 1 1 re f EMC", "BDC Span\npath 5 0,0,1,1\nEMC Span\n"},
        {"/OrlecLock BMC 0 0 1 1 re f EMC", "path 5 0,0,1,1 locked\n"},
        {"/Artifact BMC 0 0 1 1 re f EMC EMC EMC", "BMC Artifact\npath 5 0,0,1,1\nEMC Artifact\n"},
        {"/X /mc DP /Y << /A 1 >> DP /Z 5 DP", "DP X\nDP Y\nDP Z\n"},
        // Named points are dropped on a page without the program's structure.
        {"/Here MP /LineBreak MP", ""},
        // Empty BDC/EMC pairs are tidied away after the read.
        {"/P << /MCID 1 >> BDC EMC", ""},
    };
    for (const Case& c : cases) {
        IPPage* page = read(c.content, resources, objects);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(list(page), c.list) << c.content;
    }
    IPPage* page = read("", resources, objects);
    ASSERT_NE(page, nullptr);
    // An EMC without an open mark is no error. The wrong operands after it each have their own
    // code: a property name not in the resources 15, a BMC tag that is no name 35, and a BDC with
    // one operand missing 21.
    EXPECT_EQ(exec(page, "EMC"), 0);
    EXPECT_EQ(exec(page, "/X /unknown DP"), 15);
    EXPECT_EQ(exec(page, "5 BMC"), 35);
    EXPECT_EQ(exec(page, "/P BDC"), 21);
    EXPECT_STREQ(olkGetErrorMessage(), "BDC");
    // The program's text-id and word-spacing marks set state and make no object.
    ASSERT_EQ(exec(page, "/OrlecCID << /CI 12 >> DP /OrlecTw << /Tw 1.5 >> DP /OrlecFontSize << /v 9 >> DP"), 0);
    EXPECT_EQ(page->textId, 12);
    EXPECT_FLOAT_EQ(page->gstate.wordSpacing, 1.5f);
    EXPECT_FLOAT_EQ(page->parseContext->recordedFontSize, 9.0f);
}

TEST_F(FormsMarksTest, TheProgramsOwnMarksOnAPageOfValidStructure)
{
    PdfFile pdf = contentPdf("/OrlecGroup << /OrlecGroup /Group >> BDC 0 0 1 1 re f"
                             " /OrlecGroup << /OrlecGroup /Group >> BDC 2 2 1 1 re f EMC EMC"
                             " /LineBreak MP /Tab MP /Other MP"
                             " /OrlecObject << /Type /TextAttribs /Size 3 >> DP");
    document = open(pdf.build());
    ASSERT_NE(document, nullptr);
    // Set before the page is loaded, because it decides how the marks are read: on a page without
    // it, LineBreak is simply dropped.
    document->structureValid = 1;
    IPPage* page = load(document, 0);
    ASSERT_NE(page, nullptr);
    IPParseContext* c = page->parseContext;
    ipPageGetFirstVisObj(page, nullptr);
    // The OrlecGroup pairs become nested select groups. LineBreak and Tab leave no object here,
    // and only the unknown name "Other" stays as a marked point.
    EXPECT_EQ(list(page), "group select\n  path 5 0,0,1,1\n  group select\n    path 5 2,2,3,3\nMP Other\n");
    // The marks for the next text object (the read resets them afterwards).
    ASSERT_EQ(exec(page, "/LineBreak MP /ParaBreak MP /Tab MP /LineHyphen MP"), 0);
    // Each of the four marks adds one bit. LineBreak and ParaBreak both count as line breaks,
    // which gives 2.
    EXPECT_EQ(c->markFlags, 0x08 | 0x80 | 0x20 | 0x400);
    EXPECT_EQ(c->lineBreaks, 2);
    EXPECT_EQ(c->tabs, 1);
    // The /Type inside the dictionary decides what OrlecObject does. Text attributes stay set
    // until TextAttribsEnd clears them, and a Galley sets its number from /ID.
    ASSERT_EQ(exec(page, "/OrlecObject << /Type /TextAttribs /Size 3 >> DP"), 0);
    ASSERT_NE(c->textAttributes, nullptr);
    ASSERT_EQ(exec(page, "/TextAttribsEnd MP /OrlecObject << /Type /Galley /ID 7 >> DP"), 0);
    EXPECT_EQ(c->textAttributes, nullptr);
    EXPECT_EQ(c->galleyNumber, 7);
}

TEST_F(FormsMarksTest, LayersFollowTheDefaultConfiguration)
{
    // Groups 10 to 14; BaseState OFF puts every group off, ON and OFF follow.
    std::map<int, std::string> objects;
    for (int n = 10; n <= 14; n++)
        objects[n] = "<< /Type /OCG /Name (G" + std::to_string(n) + ") >>";
    // Three membership dictionaries over the same groups: a known policy, an unknown one, and one
    // whose OCGs is a single reference instead of an array.
    objects[20] = "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>";
    objects[21] = "<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /Foo >>";
    objects[22] = "<< /Type /OCMD /OCGs 11 0 R /P /AllOff >>";
    std::string ocp = "/OCProperties << /OCGs [10 0 R 11 0 R 12 0 R 13 0 R 14 0 R] /D << /BaseState /OFF"
                      " /Order [10 0 R [11 0 R [12 0 R]]] /ON [11 0 R 12 0 R 13 0 R] /OFF [12 0 R] >> >>";
    PdfFile pdf = contentPdf("", "<< >>", objects, ocp);
    document = open(pdf.build());
    ASSERT_NE(document, nullptr);
    auto dict = [&](int n) { return ipDocResolveRef(document, ipRefMake(n, 0))->v.dict; };
    EXPECT_EQ(ipOCIsVisible(dict(10)), 0);
    EXPECT_EQ(ipOCIsVisible(dict(11)), 1);
    EXPECT_EQ(ipOCIsVisible(dict(12)), 0); // in ON and OFF: off
    EXPECT_EQ(ipOCIsVisible(dict(13)), 1);
    EXPECT_EQ(ipOCIsVisible(dict(14)), 0); // not in Order: the base state all the same
    EXPECT_EQ(ipOCIsVisible(dict(20)), 0); // AllOn with 10 off
    EXPECT_EQ(ipOCIsVisible(dict(21)), 0); // an unknown policy is hidden
    EXPECT_EQ(ipOCIsVisible(dict(22)), 0); // AllOff with 11 on
    // Switching group 10 on makes the AllOn dictionary visible at once, so its answer is worked
    // out from the present states. The document's change counter has moved too.
    ipOCGSetState(dict(10), 1);
    EXPECT_EQ(ipOCIsVisible(dict(20)), 1);
    EXPECT_EQ(document->layerChanges > 0, true);
    // A membership dictionary has no /Name, and its type is returned instead. The name is a copy
    // that the caller frees.
    IChar* name = ipOCGGetName(dict(20));
    EXPECT_EQ(istrcmpc(name, "OCMD"), 0);
    std::free(name);
    // 0x263a lies outside the single-byte encodings, so the name has to be stored in a form that
    // gives it back unchanged.
    IChar label[] = {u'L', u'a', u'y', u'e', u'r', u' ', 0x263a, 0};
    ipOCGSetName(dict(13), label);
    name = ipOCGGetName(dict(13));
    EXPECT_EQ(istrcmp(name, label), 0);
    std::free(name);
    IPArray* order = ipDocGetOCOrder(document);
    ASSERT_NE(order, nullptr);
    // The Order array starts with a group and not with a text string, so it has no label.
    EXPECT_EQ(ipOCOrderGetLabel(order), nullptr);
}

TEST_F(FormsMarksTest, EnclosingLayersHideAndTheirLoopsEnd)
{
    std::map<int, std::string> objects {
        {10, "<< /Type /OCG /Name (A) >>"},
        {11, "<< /Type /OCG /Name (B) >>"},
        {12, "<< /Type /OCMD /OCGs [10 0 R] >>"},
    };
    std::string resources = "<< /Properties << /A 10 0 R /B 11 0 R /M 12 0 R >> >>";
    // B inside A, and later A inside B: the enclosing layers loop.
    IPPage* page = read("/OC /A BDC /OC /B BDC 0 0 1 1 re f EMC EMC /OC /B BDC /OC /A BDC /OC /M BDC 2 2 1 1 re f "
                        "EMC EMC EMC",
        resources, objects);
    ASSERT_NE(page, nullptr);
    IPDict* a = ipDocResolveRef(document, ipRefMake(10, 0))->v.dict;
    IPDict* b = ipDocResolveRef(document, ipRefMake(11, 0))->v.dict;
    IPDict* m = ipDocResolveRef(document, ipRefMake(12, 0))->v.dict;
    EXPECT_EQ(ipOCGetParent(b), a);
    EXPECT_EQ(ipOCGetParent(a), b);
    EXPECT_EQ(ipOCIsVisibleWithParents(b), 1);
    // B itself stays on and is hidden only through its parent A.
    ipOCGSetState(a, 0);
    EXPECT_EQ(ipOCIsVisibleWithParents(b), 0);
    // M is a membership dictionary over A, so A is found directly and B one step further up.
    EXPECT_EQ(ipOCIsWithin(a, m), 1);
    EXPECT_EQ(ipOCIsWithin(b, m), 1); // through A's parent B
    IPDict* other = ipDictCreate(document);
    EXPECT_EQ(ipOCIsWithin(other, m), 0);
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_NE(first, nullptr);
    // The object carries only the innermost layer, B. It is hidden because the check also goes up
    // to A.
    EXPECT_EQ(first->layer, b);
    EXPECT_EQ(ipVisIsHidden(page, first), 1);
    ipOCGSetState(a, 1);
    EXPECT_EQ(ipVisIsHidden(page, first), 0); // the answer follows the change
    // A group that encloses itself loses the mark.
    IPObj self;
    // The enclosing layer is kept as a plain pointer in an object of operator type, an in-memory
    // mark and not a PDF reference. Reading a mark that points to its own dictionary gives none
    // and also deletes the entry.
    self.type = IPOBJ_OPERATOR;
    self.v.ptr = a;
    ASSERT_EQ(ipDictPut(a, ipNameIntern("Parent"), &self), 0);
    EXPECT_EQ(ipOCGetParent(a), nullptr);
    EXPECT_EQ(ipDictGetQuietStr(a, "Parent", -1), nullptr);
}

TEST_F(FormsMarksTest, PrivateKeysNeverReachASavedFile)
{
    std::map<int, std::string> objects {
        {10, "<< /Type /OCG /Name (A) >>"},
        {11, "<< /Type /OCG /Name (B) >>"},
        {12, "<< /MCID 3 >>"},
        {13, streamBody("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray"
                        " /BitsPerComponent 8 ",
            "\x80")},
    };
    std::string ocp = "/OCProperties << /OCGs [10 0 R 11 0 R] /D << /OFF [11 0 R] >> >>";
    objects[14] = "[/Separation /Spot /DeviceGray << /FunctionType 2 /Domain [0 1] /N 1 >>]";
    // The content touches each kind of object that takes private entries: nested layers, marked
    // properties, an image drawn twice and a colour space with a function selected twice.
    PdfFile pdf = contentPdf("/OC /A BDC /OC /B BDC /Im Do EMC EMC /P /mc BDC /Im Do EMC /S cs /S cs",
        "<< /Properties << /A 10 0 R /B 11 0 R /mc 12 0 R >> /XObject << /Im 13 0 R >> /ColorSpace << /S 14 0 R >> >>",
        objects, ocp);
    document = open(pdf.build());
    ASSERT_NE(document, nullptr);
    IPPage* page = load(document, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(ipPageGetFirstVisObj(page, nullptr), nullptr);
    IPDict* image = ipStreamGetDict(ipDocResolveRef(document, ipRefMake(13, 0))->v.stream);
    // Shows that reading did add a private key to the image, as its absence from the file would
    // otherwise prove nothing.
    EXPECT_NE(ipDictGetQuietStr(image, "PicInfo", -1), nullptr);
    std::string saved = dir.file("saved.pdf");
    ASSERT_EQ(ipDocSerialise(saved.c_str(), document, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    std::string bytes = readFile(saved);
    for (const char* key : {"/TagName", "/PageNo", "/Is_OCG", "/State", "/PicInfo", "/FunctionRecord"})
        EXPECT_EQ(bytes.find(key), std::string::npos) << key;
    // Only the page's own Parent: the layers' enclosing marks stay in memory.
    size_t first = bytes.find("/Parent");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(bytes.find("/Parent", first + 1), std::string::npos);
    // The page's own properties are saved and can be found as plain text, which shows that a
    // search of the raw bytes does reach the dictionaries.
    EXPECT_NE(bytes.find("/MCID 3"), std::string::npos);
}

} // namespace
