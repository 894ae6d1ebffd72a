// Annotation dictionaries: a page's Annots list (reading, finding, deleting
// with and without the objects), annotations made with their popups, colours
// and border widths, the NewWindow states, go-to destinations, summary lines,
// and icon names that never leave the fixed tables.
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"
#include "global/core/diag.h"
#include "ipannot.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipxref.h"
#include "test_open_support.h"

#include <cstdlib>
#include <string>

using opentest::OpenTest;

namespace {

// Holds what the annotation tests share: fixturePage opens a generated file and keeps the document
// in fixture, newDict with name and boolean builds annotation dictionaries in memory, and taken,
// takenW and items turn results into plain strings so that one EXPECT_EQ compares a whole value.
// The tests that need a real page start with fixturePage; the others run on an empty document.
class AnnotDictTest : public OpenTest
{
protected:
    // The page-list fixture opened, its first page loaded.
    IPPage* fixturePage()
    {
        // Each failure here gives nullptr, whether Python lacks the module, the script fails or
        // the file does not open. The tests take nullptr as a reason to skip, so a machine without
        // pikepdf reports skipped tests and not failed ones.
        if (!quarntest::havePythonModule("pikepdf"))
            return nullptr;
        std::string path = dir.file("page_list.pdf");
        // The script writes the PDF to path; a nonzero result from run counts as failure, so the
        // file is opened only after the script has succeeded.
        if (quarntest::run({"/usr/bin/python3", quarntest::testScript("annot_fixtures.py"), "page_list", path}))
            return nullptr;
        fixture = openPath(path);
        return fixture ? ipDocLoadPage(fixture, 0) : nullptr;
    }
    // The entries arrive as a braced list, so a test can write a dictionary inline. The dictionary
    // is created as an indirect object of d, which gives it a reference of its own; the popup and
    // deletion tests compare such references through ownRef.
    IPDict* newDict(IPDoc* d, std::initializer_list<std::pair<const char*, IPObj>> entries)
    {
        IPDict* dict = ipDictCreateIndirect(d);
        for (const auto& e : entries)
            ipDictPut(dict, ipNameIntern(e.first), &e.second);
        return dict;
    }
    // Returns the object by value, because o ends with the call; this is what lets name("Link")
    // stand directly inside the list given to newDict.
    static IPObj name(const char* t)
    {
        IPObj o;
        return *ipObjSetName(t, &o);
    }
    static IPObj boolean(int b)
    {
        IPObj o;
        return *ipObjSetBool(b, &o);
    }
    // Takes over a string the caller must free, copies it and frees it. A null result becomes
    // "<null>", so a missing value shows up in the failure message and is never used to construct
    // a std::string.
    static std::string taken(char* text)
    {
        std::string out = text ? text : "<null>";
        std::free(text);
        return out;
    }
    // The wide counterpart of taken. Characters from 0x80 up become '?', so 'Z', 'o', 0xEB reads
    // as "Zo?": the result shows that a character is there but not which one.
    static std::string takenW(IChar* text)
    {
        std::string out;
        for (IChar* c = text; c && *c; c++)
            out += *c < 0x80 ? static_cast<char>(*c) : '?';
        std::free(text);
        return text ? out : "<null>";
    }
    // An array entry as "[n n ...]" (names as /N, references as R).
    static std::string items(IPDict* d, const char* key)
    {
        IPObj* v = ipDictGetQuietStr(d, key, IPOBJ_ARRAY);
        if (!v)
            return "<none>";
        std::string out = "[";
        for (int i = 0; i < v->v.array->count; i++) {
            const IPObj& x = v->v.array->items[i];
            char n[300] = "?";
            // %g drops trailing zeros, so a real 10.0 prints as "10" just like the integer 10.
            // Expected strings therefore do not show which of the two number types was stored.
            if (x.type == IPOBJ_REAL)
                std::snprintf(n, sizeof n, "%g", static_cast<double>(x.v.r));
            else if (x.type == IPOBJ_INT)
                std::snprintf(n, sizeof n, "%d", x.v.i);
            else if (x.type == IPOBJ_NAME)
                std::snprintf(n, sizeof n, "/%s", x.v.name->text);
            else if (x.type == IPOBJ_REF)
                std::snprintf(n, sizeof n, "R");
            out += (i ? " " : "") + std::string(n);
        }
        return out + "]";
    }
    // Set by fixturePage and read by the tests afterwards. GoogleTest builds a new object for each
    // test, so it starts out null every time.
    IPDoc* fixture = nullptr;
};

TEST_F(AnnotDictTest, PageListIsReadFoundAndDeleted)
{
    IPPage* page = fixturePage();
    if (!page)
        GTEST_SKIP() << "pikepdf fixture unavailable";
    ASSERT_EQ(ipPageGetAnnotCount(page), 5);
    IPDict* annots[5];
    for (int i = 0; i < 5; i++) {
        annots[i] = ipPageGetAnnot(page, i);
        ASSERT_NE(annots[i], nullptr) << i;
        EXPECT_EQ(ipPageFindAnnot(page, annots[i]), i) << i; // the direct Square by identity
    }
    // A new dictionary that was never added to the page has no index, hence -1.
    EXPECT_EQ(ipPageFindAnnot(page, newDict(fixture, {})), -1);
    EXPECT_EQ(ipPageGetAnnot(page, 5), nullptr);
    EXPECT_EQ(olkGetError(), 19);
    EXPECT_STREQ(olkGetErrorMessage(), "Array index out of bounds");
    EXPECT_EQ(ipPageDeleteAnnot(page, -1, 0), 19);
    EXPECT_STREQ(olkGetErrorMessage(), "Index for ipPageDeleteAnnot");

    // What the fixture's entries say through the getters.
    EXPECT_EQ(taken(ipAnnotGetTarget(annots[0])), "https://example.org/a");
    // The second annotation has a target but no URL: its target is a file to launch, which the
    // next two checks tell apart.
    EXPECT_EQ(taken(ipAnnotGetTarget(annots[1])), "old.pdf");
    EXPECT_EQ(ipAnnotHasURL(annots[1]), 0);
    EXPECT_EQ(ipAnnotHasLaunchFile(annots[1]), 1);
    EXPECT_EQ(takenW(ipAnnotGetSummary(annots[0], 1)), "Link:https://example.org/a");
    EXPECT_EQ(takenW(ipAnnotGetSummary(annots[3], 1)), "Text:notetext"); // the tab goes
    EXPECT_EQ(takenW(ipAnnotGetSummary(annots[3], 0)), "notetext");
    EXPECT_EQ(takenW(ipAnnotGetAuthorW(annots[3])), "Ann");
    EXPECT_EQ(ipAnnotGetNewWindow(annots[3]), 2);

    // Kept: the entry goes, the object stays; deleted: both go.
    uint32_t first = annots[0]->ownRef, second = annots[1]->ownRef;
    // The last argument 1 keeps the object in the file. The entries behind move down, so the old
    // second annotation is now at index 0 and the next call deletes index 0 again, this time with
    // its object.
    ASSERT_EQ(ipPageDeleteAnnot(page, 0, 1), 0);
    EXPECT_EQ(ipPageGetAnnotCount(page), 4);
    EXPECT_TRUE(ipXRefIsInUse(fixture, first));
    ASSERT_EQ(ipPageDeleteAnnot(page, 0, 0), 0);
    EXPECT_FALSE(ipXRefIsInUse(fixture, second));
    // This annotation began at index 2 and stands at 0 after two deletions in front of it.
    EXPECT_EQ(ipPageFindAnnot(page, annots[2]), 0);

    // The out-of-range calls above left an error set; it is cleared so that the check below speaks
    // only for ipPageDeleteAllAnnots.
    olkClearError();
    ASSERT_EQ(ipPageDeleteAllAnnots(page), 0);
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(ipPageGetAnnotCount(page), 0);
    EXPECT_EQ(items(page->dict, "Annots"), "[]");
    EXPECT_FALSE(ipXRefIsInUse(fixture, annots[3]->ownRef));
    EXPECT_TRUE(ipDocIsModified(fixture));
}

TEST_F(AnnotDictTest, DestinationsOfEachKind)
{
    IPPage* page = fixturePage();
    if (!page)
        GTEST_SKIP() << "pikepdf fixture unavailable";
    OLKPoint p1 {10, 20}, p2 {30, 40};
    struct Case {
        const char* name;
        // One signature for all three setters. Lambdas without captures convert to this plain
        // function pointer, and each passes on only what its setter needs: Fit no point, XYZ the
        // first point and a zoom of 1.5, FitR both points.
        int (*set)(IPDoc*, IPDict*, int, const OLKPoint*, const OLKPoint*);
        const char* dest;
    } cases[] = {
        {"Fit", [](IPDoc* d, IPDict* a, int i, const OLKPoint*, const OLKPoint*) { return ipAnnotSetDestFit(d, a, i); },
            "[R /Fit]"},
        {"XYZ",
            [](IPDoc* d, IPDict* a, int i, const OLKPoint* p, const OLKPoint*) {
                return ipAnnotSetDestXYZ(d, a, i, p, 1.5f);
            },
            "[R /XYZ 10 20 1.5]"},
        {"FitR",
            [](IPDoc* d, IPDict* a, int i, const OLKPoint* p, const OLKPoint* q) {
                // The points are opposite corners and the PDF order is left, bottom, right, top.
                // With p1 (10, 20) and p2 (30, 40) the result is 10 40 30 20: the bottom comes
                // from p2 and the top from p1.
                return ipAnnotSetDestFitR(d, a, i, p, q);
            },
            "[R /FitR 10 40 30 20]"},
    };
    uint32_t second = ipDocGetPageRef(fixture, 1);
    for (const Case& c : cases) {
        IPDict* link = newDict(fixture, {{"Type", name("Annot")}, {"Subtype", name("Link")}});
        // The destination is written to the D entry of this action, not to the link itself, so the
        // action has to exist before the setter is called.
        IPDict* action = ipAnnotAddAction(link, "GoTo");
        ASSERT_NE(action, nullptr) << c.name;
        ASSERT_EQ(c.set(fixture, link, 1, &p1, &p2), 0) << c.name;
        EXPECT_EQ(items(action, "D"), c.dest) << c.name;
        // items prints any reference as R, so the page it names is compared separately. Page
        // indexes count from 0, so index 1 must give the reference of the second page.
        EXPECT_EQ(ipDictGetQuietStr(action, "D", IPOBJ_ARRAY)->v.array->items[0].v.ref, second) << c.name;
        // A page the document does not have leaves D as it was.
        EXPECT_EQ(c.set(fixture, link, 7, &p1, &p2), 19) << c.name;
        EXPECT_EQ(items(action, "D"), c.dest) << c.name;
        // Without an action nothing is set.
        IPDict* bare = newDict(fixture, {{"Subtype", name("Link")}});
        c.set(fixture, bare, 0, &p1, &p2);
        EXPECT_EQ(ipDictGetQuietStr(bare, "A", -1), nullptr) << c.name;
    }
}

TEST_F(AnnotDictTest, AnnotationWithPopupJoinsThePopupToThePage)
{
    IPPage* page = fixturePage();
    if (!page)
        GTEST_SKIP() << "pikepdf fixture unavailable";
    // Kind 99 is not a known kind and falls back to the results of kind 1: subtype Text and flags
    // 28.
    struct Case {
        int kind;
        const char* subtype;
        int flags;
    } cases[] = {{1, "Text", 28}, {4, "Square", 4}, {13, "Stamp", 4}, {99, "Text", 28}};
    OLKRect rect {40, 10, 20, 30}, popupRect {80, 50, 60, 70}; // top, left, bottom, right
    int count = ipPageGetAnnotCount(page);
    for (const Case& c : cases) {
        IPDict* a = ipDocCreateAnnotWithPopup(fixture, page, &rect, &popupRect, c.kind == 1, c.kind);
        ASSERT_NE(a, nullptr) << c.kind;
        EXPECT_STREQ(ipAnnotGetSubtype(a)->text, c.subtype) << c.kind;
        EXPECT_EQ(ipDictGetQuietStr(a, "F", IPOBJ_INT)->v.i, c.flags) << c.kind;
        // The rectangle is given as top 40, left 10, bottom 20, right 30, while Rect is written as
        // left, bottom, right, top: "[10 20 30 40]".
        EXPECT_EQ(items(a, "Rect"), "[10 20 30 40]") << c.kind;
        EXPECT_EQ(ipPageGetAnnotCount(page), ++count) << c.kind; // the popup only
        EXPECT_EQ(ipPageFindAnnot(page, a), -1) << c.kind;
        // The popup was appended, so it is the last entry. The checks below follow the link both
        // ways: Popup in the annotation names the popup, Parent in the popup names the annotation.
        IPDict* popup = ipPageGetAnnot(page, count - 1);
        ASSERT_NE(popup, nullptr);
        EXPECT_EQ(ipDictGetQuietStr(a, "Popup", IPOBJ_REF)->v.ref, popup->ownRef) << c.kind;
        EXPECT_EQ(ipDictGetQuietStr(popup, "Parent", IPOBJ_REF)->v.ref, a->ownRef) << c.kind;
        EXPECT_EQ(items(popup, "Rect"), "[50 60 70 80]") << c.kind;
        EXPECT_EQ(ipDictGetQuietStr(popup, "Open", IPOBJ_BOOL)->v.i, c.kind == 1) << c.kind;
        EXPECT_EQ(ipDictGetQuietStr(popup, "F", IPOBJ_INT)->v.i, 28) << c.kind;
    }
    EXPECT_TRUE(ipPageIsEdited(page));
}

TEST_F(AnnotDictTest, NewWindowHasThreeStates)
{
    IPDoc* d = ipDocCreateEmpty();
    docs.push_back(d);
    IPDict* absent = newDict(d, {});
    IPDict* yes = newDict(d, {{"NewWindow", boolean(1)}});
    IPDict* no = newDict(d, {{"NewWindow", boolean(0)}});
    // A name spelled "true" is not a boolean, so it reads as 0, the same as no entry.
    IPDict* odd = newDict(d, {{"NewWindow", name("true")}});
    EXPECT_EQ(ipAnnotGetNewWindow(absent), 0);
    EXPECT_EQ(ipAnnotGetNewWindow(yes), 1);
    EXPECT_EQ(ipAnnotGetNewWindow(no), 2);
    EXPECT_EQ(ipAnnotGetNewWindow(odd), 0);
    EXPECT_EQ(ipAnnotGetNewWindow(nullptr), 0);
    // The values run on one dictionary, so each call has to replace what the last one left. The
    // list ends with 1 so that an entry is present when the next step sets 0, which must remove
    // the key and not store false.
    for (int value : {1, 2, 0, 1}) {
        ASSERT_EQ(ipAnnotSetNewWindow(absent, value), 0);
        EXPECT_EQ(ipAnnotGetNewWindow(absent), value);
    }
    ASSERT_EQ(ipAnnotSetNewWindow(absent, 0), 0);
    EXPECT_EQ(ipDictFindEntryStr(absent, "NewWindow"), nullptr);
    EXPECT_EQ(ipAnnotSetNewWindow(nullptr, 1), 0);
}

TEST_F(AnnotDictTest, ColourAndBorderEntries)
{
    IPDoc* d = ipDocCreateEmpty();
    docs.push_back(d);
    // Builds an array object from integers. The one local o serves for each element in turn and at
    // the end for the array itself, which is returned by value.
    auto ints = [&](std::initializer_list<int> values) {
        IPArray* a = ipArrayCreateInArena(d, 0, d->arena);
        IPObj o;
        for (int v : values)
            ipArrayAppend(a, ipObjSetInt(v, &o));
        return *ipObjSetArray(a, &o);
    };
    // Starting at -1 makes the sum of 0 below prove that the call wrote the outputs, black being
    // the result when C is absent.
    float r = -1, g = -1, b = -1;
    ASSERT_EQ(ipAnnotGetColour(newDict(d, {}), &r, &g, &b), 0);
    EXPECT_EQ(r + g + b, 0);
    // Only the first three numbers count, so the 9 is ignored; an array with fewer than three is
    // error 12.
    ASSERT_EQ(ipAnnotGetColour(newDict(d, {{"C", ints({0, 1, 1, 9})}}), &r, &g, &b), 0);
    EXPECT_EQ(g, 1.0f);
    EXPECT_EQ(ipAnnotGetColour(newDict(d, {{"C", ints({1})}}), &r, &g, &b), 12);
    EXPECT_STREQ(olkGetErrorMessage(), "Array too short for annot colour");

    // The old arrays have the wrong lengths, four and one, so the expected strings also show that
    // the setter leaves exactly three numbers. A second argument of 1 writes C, 0 writes IC.
    IPDict* a = newDict(d, {{"C", ints({1, 1, 1, 1})}, {"IC", ints({1})}});
    ASSERT_EQ(ipAnnotSetColour(a, 1, 0.5f, 0, 1), 0);
    ASSERT_EQ(ipAnnotSetColour(a, 0, 0, 0.25f, 0), 0);
    EXPECT_EQ(items(a, "C"), "[0.5 0 1]");
    EXPECT_EQ(items(a, "IC"), "[0 0.25 0]");

    IPObj realWidth;
    ipObjSetReal(2.7f, &realWidth);
    IPArray* withReal = ipArrayCreateInArena(d, 0, d->arena);
    IPObj z;
    ipArrayAppend(withReal, ipObjSetInt(0, &z));
    ipArrayAppend(withReal, ipObjSetInt(0, &z));
    ipArrayAppend(withReal, &realWidth);
    // The width is the third number of Border, with a real cut to an integer (2.7 gives 2). No
    // Border gives 0, but a Border too short to hold a width gives 1. A fourth element sets dash
    // just by being there, even as the integer 0.
    struct Case {
        const char* name;
        IPDict* annot;
        int width, dash;
    } cases[] = {
        {"absent", newDict(d, {}), 0, 0},
        {"integer", newDict(d, {{"Border", ints({0, 0, 3})}}), 3, 0},
        {"real cut", newDict(d, {{"Border", *ipObjSetArray(withReal, &z)}}), 2, 0},
        {"short", newDict(d, {{"Border", ints({0, 0})}}), 1, 0},
        {"dashed", newDict(d, {{"Border", ints({0, 0, 2, 0})}}), 2, 1},
    };
    for (const Case& c : cases) {
        int width = -1, dash = -1;
        ASSERT_EQ(ipAnnotGetBorderWidth(c.annot, &width, &dash), 0) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(dash, c.dash) << c.name;
    }
    // Setting a width writes a fresh three-number array: "[0 0 2 0]" becomes "[0 0 5]", and the
    // dash element is gone.
    ASSERT_EQ(ipAnnotSetBorderWidth(cases[4].annot, 5), 0);
    EXPECT_EQ(items(cases[4].annot, "Border"), "[0 0 5]");
}

TEST_F(AnnotDictTest, IconNamesComeOnlyFromTheFixedTables)
{
    IPDoc* d = ipDocCreateEmpty();
    docs.push_back(d);
    // Code 1 is both Note and the fallback for names the lookup does not know, so the code alone
    // does not prove a match; standard does, and is 1 only for a Text annotation with a known
    // name. The icon name is the stored text less its two-letter prefix, so path-like names come
    // through here unchanged and only the code and standard columns hold them back.
    struct Case {
        const char* subtype;
        const char* name; // NULL: no Name
        const char* icon;
        int code, standard;
    } cases[] = {
        {"Text", nullptr, "Note", 1, 1},
        {"Text", "Comment", "Comment", 2, 1},
        {"Text", "Paragraph", "Paragraph", 7, 1},
        {"Text", "SHKey", "Key", 1, 0}, // the prefix is not part of the name
        {"Text", "../secret", "../secret", 1, 0},
        {"Text", "..", "..", 1, 0},
        {"Text", "icons/../../etc/x", "icons/../../etc/x", 1, 0},
        {"Text", "C:\\x\\Help", "C:\\x\\Help", 1, 0},
        {"Text", "Approved", "Approved", 1, 0},
        {"Text", "note", "note", 1, 0},
        {"Stamp", "SBApproved", "Approved", 1, 0},
        {"Stamp", "Rejected", "Rejected", 1, 0},
        {"Stamp", "SB../Approved", "../Approved", 1, 0},
        {"Stamp", "Comment", "Comment", 2, 0},
    };
    for (const Case& c : cases) {
        IPDict* a = newDict(d, {{"Subtype", name(c.subtype)}});
        IPObj icon;
        if (c.name)
            ipDictPut(a, ipNameIntern("Name"), ipObjSetName(c.name, &icon));
        // The "x" shows up in the comparison if the call leaves the buffer untouched.
        char iconName[32] = "x";
        ipAnnotItemGetIconName(a, iconName, sizeof iconName);
        EXPECT_STREQ(iconName, c.icon) << c.subtype << " " << (c.name ? c.name : "-");
        EXPECT_EQ(ipAnnotGetIconCode(a), c.code) << (c.name ? c.name : "-");
        EXPECT_EQ(ipAnnotHasStandardIcon(a), c.standard) << (c.name ? c.name : "-");
    }
    char icon[8] = "x";
    ipAnnotItemGetIconName(nullptr, icon, sizeof icon);
    EXPECT_STREQ(icon, "");
    EXPECT_EQ(ipAnnotStampIndex("SBConfidential"), 2);
    EXPECT_EQ(ipAnnotStampIndex("Unknown"), -1);
}

TEST_F(AnnotDictTest, NameTextsAndClearHandler)
{
    IPDoc* d = ipDocCreateEmpty();
    docs.push_back(d);
    // Starts with an NM entry to show that ipAnnotSetName removes it while setting Name; passing a
    // null name then removes Name as well.
    IPDict* a = newDict(d, {{"NM", name("x")}});
    ASSERT_EQ(ipAnnotSetName(d, a, "Help"), 0);
    EXPECT_EQ(ipDictFindEntryStr(a, "NM"), nullptr);
    ASSERT_EQ(ipAnnotSetName(d, a, nullptr), 0);
    EXPECT_EQ(ipDictFindEntryStr(a, "Name"), nullptr);

    const IChar wide[] = {u'Z', u'o', 0xEB, 0};
    // The text can be given narrow or wide, with the other argument null. When both are null the
    // key is removed, as the T entry shows below.
    ASSERT_EQ(ipAnnotSetText(d, a, nullptr, wide, "Contents"), 0);
    EXPECT_EQ(takenW(ipAnnotGetContentsW(a)), "Zo?");
    ASSERT_EQ(ipAnnotSetText(d, a, "Bo", nullptr, "T"), 0);
    EXPECT_EQ(taken(ipAnnotGetAuthor(a)), "Bo");
    ASSERT_EQ(ipAnnotSetText(d, a, nullptr, nullptr, "T"), 0);
    EXPECT_EQ(ipDictFindEntryStr(a, "T"), nullptr);

    // found starts at 1, so the 0 expected below must have been written by the call, which
    // succeeds even when there are no settings.
    int f = 0, depth = 0, rez = 0, tr = 0, found = 1;
    ASSERT_EQ(ipAnnotGetSnapshotSettings(a, &f, &depth, &rez, &tr, &found), 0);
    EXPECT_EQ(found, 0);
    ASSERT_EQ(ipAnnotSetSnapshotSettings(a, 1, 24, 150, 1), 0);
    ASSERT_EQ(ipAnnotGetSnapshotSettings(a, &f, &depth, &rez, &tr, &found), 0);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(f + depth + rez + tr, 1 + 24 + 150 + 1);

    // Static, because the handler is passed as a plain function pointer: its lambda may not
    // capture, but can still name a static local.
    static IPPage* cleared = nullptr;
    IPPage page {};
    ipAnnotSetClearHandler([](IPPage* p) { cleared = p; });
    ipPageClearAnnots(&page);
    // The handler belongs to no document or page and would outlive this test, so it is taken out
    // again. The second ipPageClearAnnots then checks that clearing works with no handler set and
    // that the old one is no longer called.
    ipAnnotSetClearHandler(nullptr);
    EXPECT_EQ(cleared, &page);
    cleared = nullptr;
    ipPageClearAnnots(&page);
    EXPECT_EQ(cleared, nullptr);
}

} // namespace
