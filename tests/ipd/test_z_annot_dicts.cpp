// Annotation and action dictionaries: the link annotation made for a new box,
// the rectangle (R before Rect), URI and launch texts as stored, the IID
// label, the action type and its errors, the program's Flags and End
// integers, and the stamp key.
#include "ipannot.h"
#include "ipd_support.h"

#include <cstdlib>

namespace {

// Each case builds small annotation dictionaries in the fixture's document, passes them to the
// annotation calls and checks the return code as well as what was stored. A link is made in two
// steps: dict makes the action as an indirect dictionary, and link puts it under A of a new
// annotation. Setters are checked twice where it matters, through the matching getter and through
// raw reads of the entry, so a getter and setter that share a mistake don't hide it. Failures are
// read from the library's error state, which outlives a call.
class AnnotDicts : public IpdTest
{
protected:
    IPDict* dict(std::initializer_list<std::pair<const char*, IPObj>> entries)
    {
        IPDict* d = ipDictCreateIndirect(doc);
        for (const auto& e : entries)
            put(d, e.first, e.second);
        return d;
    }
    IPDict* link(IPDict* action = nullptr)
    {
        IPDict* a = dict({{"Type", nameObj("Annot")}, {"Subtype", nameObj("Link")}});
        // With no action the link has neither A nor Dest, which is the form the "nothing to act
        // on" cases need.
        if (action)
            put(a, "A", dictObj(action));
        return a;
    }
    std::string taken(char* text)
    {
        // The getters used with this hand over malloc'ed text, so it is copied and then freed
        // here. Null is turned into a marker first, because a std::string can't be made from a
        // null pointer.
        std::string out = text ? text : "<null>";
        std::free(text);
        return out;
    }
    // The numbers of an array entry, as "[n n ...]" with reals in shortest form.
    std::string numbers(IPDict* d, const char* key)
    {
        IPArray* a = ipDictGetQuietArray(d, key);
        if (!a)
            return "<none>";
        std::string out = "[";
        for (int i = 0; i < a->count; i++) {
            char n[64];
            const IPObj& v = a->items[i];
            // Every branch ends up as a double, as %g requires. A real 10.0 and an integer 10 both
            // print as "10", so expectations don't depend on which one was stored; an item of
            // another type shows as -999.
            std::snprintf(n, sizeof n, "%g",
                v.type == IPOBJ_REAL      ? static_cast<double>(v.v.r)
                    : v.type == IPOBJ_INT ? v.v.i
                                          : -999.0);
            out += (i ? " " : "") + std::string(n);
        }
        return out + "]";
    }
    std::string entryText(IPDict* d, const char* key)
    {
        IPObj* v = ipDictGetQuietStr(d, key, IPOBJ_STRING);
        // The stored length is used rather than a terminating zero, so zero bytes inside the text
        // would show up in a comparison.
        return v ? std::string(v->v.string->data(), static_cast<size_t>(v->v.string->length)) : "<none>";
    }
};

TEST_F(AnnotDicts, NewLinkAnnotationHasTheStoredForm)
{
    OLKRect rect {40, 10, 20, 30}; // top, left, bottom, right
    IPDict* a = ipDocCreateLinkAnnot(doc, &rect);
    ASSERT_NE(a, nullptr) << olkGetErrorMessage();
    EXPECT_NE(a->ownRef, 0u);
    // The array runs left, bottom, right, top while OLKRect starts with top, so {40, 10, 20, 30}
    // is stored as [10 20 30 40].
    EXPECT_EQ(numbers(a, "Rect"), "[10 20 30 40]");
    EXPECT_EQ(numbers(a, "Border"), "[0 0 1]");
    EXPECT_EQ(numbers(a, "C"), "[0 0 0]");
    EXPECT_STREQ(ipAnnotGetSubtype(a)->text, "Link");
    EXPECT_STREQ(ipDictGetQuietStr(a, "H", IPOBJ_NAME)->v.name->text, "I");
    EXPECT_STREQ(ipDictGetQuietStr(a, "Type", IPOBJ_NAME)->v.name->text, "Annot");
    EXPECT_TRUE(ipDocIsModified(doc));
}

TEST_F(AnnotDicts, RectangleIsReadAndWrittenThroughRFirst)
{
    IPDict* a = link();
    put(a, "Rect", arrayObj(ints({1, 2, 3, 4})));
    OLKRect r {};
    ASSERT_EQ(ipAnnotGetRect(a, &r), 0);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 4);
    // Once R exists it wins over Rect. Its second number is the bottom and its fourth the top, so
    // bottom 60 and top 8 come back unswapped.
    put(a, "R", arrayObj(ints({5, 60, 7, 8}))); // stored upside down: read as stored
    ASSERT_EQ(ipAnnotGetRect(a, &r), 0);
    EXPECT_EQ(r.bottom, 60);
    EXPECT_EQ(r.top, 8);
    // Top 9, left 10, bottom 11, right 12 go into R as [10 11 12 9], and Rect keeps its old
    // numbers because R was present.
    OLKRect w {9, 10, 11, 12};
    ASSERT_EQ(ipAnnotSetRect(a, &w), 0);
    EXPECT_EQ(numbers(a, "R"), "[10 11 12 9]");
    EXPECT_EQ(numbers(a, "Rect"), "[1 2 3 4]");
    IPDict* none = link();
    EXPECT_NE(ipAnnotGetRect(none, &r), 0);
}

TEST_F(AnnotDicts, URLAndLaunchTextsAsStored)
{
    struct Case {
        const char* given;
        const char* stored;
    } urls[] = {{"example.com/x", "http://example.com/x"}, {"mailto:a@b.org", "mailto:a@b.org"},
        {"ftp://host/f", "ftp://host/f"}, {"write to mailto:x", "write to mailto:x"}};
    for (const Case& c : urls) {
        IPDict* a = link(dict({{"S", nameObj("URI")}}));
        ASSERT_EQ(ipAnnotSetURL(a, c.given), 0) << c.given;
        EXPECT_EQ(taken(ipAnnotGetURL(a)), c.stored) << c.given;
    }
    // Without an action there is nothing to set.
    IPDict* bare = link();
    // The call reports success, yet it must not create an A entry on its own.
    EXPECT_EQ(ipAnnotSetURL(bare, "example.com"), 0);
    EXPECT_EQ(ipDictGetQuietStr(bare, "A", -1), nullptr);

    IPDict* launch = link(dict({{"S", nameObj("Launch")}}));
    // Backslashes become forward slashes and the drive letter stays.
    ASSERT_EQ(ipAnnotSetLaunchFile(launch, "C:\\dir\\sub\\f.pdf"), 0);
    EXPECT_EQ(taken(ipAnnotGetLaunchFile(launch)), "C:/dir/sub/f.pdf");
    // A file specification gets both of its names.
    IPDict* spec = dict({{"Type", nameObj("Filespec")}});
    // F is a dictionary here, so the name has to go into that dictionary, not replace it; the
    // getter must then find it there.
    IPDict* specLaunch = link(dict({{"S", nameObj("Launch")}, {"F", dictObj(spec)}}));
    ASSERT_EQ(ipAnnotSetLaunchFile(specLaunch, "a\\b.txt"), 0);
    EXPECT_EQ(entryText(spec, "F"), "a/b.txt");
    EXPECT_EQ(entryText(spec, "UF"), "a/b.txt");
    EXPECT_EQ(taken(ipAnnotGetLaunchFile(specLaunch)), "a/b.txt");
}

TEST_F(AnnotDicts, IIDIsSetReadAndRemoved)
{
    IPDict* a = link();
    ASSERT_EQ(ipAnnotSetIID(a, "box \"7\""), 0);
    EXPECT_EQ(taken(ipAnnotGetIID(a)), "box \"7\"");
    // The two bytes c3 a9 are one UTF-8 character and must come back as the same two bytes.
    ASSERT_EQ(ipAnnotSetIID(a, "caf\xc3\xa9"), 0);
    EXPECT_EQ(taken(ipAnnotGetIID(a)), "caf\xc3\xa9");
    // This set removes the entry altogether: the lookup finds no key, and the getter returns null,
    // which taken shows as "<null>".
    ASSERT_EQ(ipAnnotSetIID(a, ""), 0);
    EXPECT_EQ(ipDictFindEntryStr(a, "IID"), nullptr);
    EXPECT_EQ(taken(ipAnnotGetIID(a)), "<null>");
}

TEST_F(AnnotDicts, ActionTypeAndItsErrors)
{
    // The code and message are compared only for rows whose type is null. Both "not an annotation"
    // and "not a link" give 35, so only the message tells them apart. The page row carries a valid
    // URI action to show that its Type is what rejects it.
    struct Case {
        const char* name;
        IPDict* annot;
        const char* type; // NULL: fails
        int code;
        const char* message;
    } cases[] = {
        {"dest only", dict({{"Subtype", nameObj("Link")}, {"Dest", arrayObj(ints({0}))}}), "GoTo", 0, ""},
        {"named action", link(dict({{"S", nameObj("Named")}})), "Named", 0, ""},
        {"box", link(dict({{"S", nameObj("Orlec Table Box")}})), "Orlec Table Box", 0, ""},
        {"not an annotation",
            dict({{"Type", nameObj("Page")}, {"A", dictObj(dict({{"S", nameObj("URI")}}))}}), nullptr, 35,
            "Not an annotation"},
        {"square without Type", dict({{"Subtype", nameObj("Square")}}), nullptr, 35, "Not a link annotation"},
        {"no A no Dest", link(), nullptr, 12, "Not a valid annot (no dest or action)"},
    };
    for (const Case& c : cases) {
        // Clearing first ensures that the code and message read below come from this row and not
        // from an earlier one.
        olkClearError();
        IPName* type = ipAnnotGetActionType(c.annot);
        if (c.type) {
            ASSERT_NE(type, nullptr) << c.name << ": " << olkGetErrorMessage();
            EXPECT_STREQ(type->text, c.type) << c.name;
        } else {
            EXPECT_EQ(type, nullptr) << c.name;
            EXPECT_EQ(olkGetError(), c.code) << c.name;
            EXPECT_STREQ(olkGetErrorMessage(), c.message) << c.name;
        }
    }
    olkClearError();
    // A null annotation gives a null type without raising an error, so the code stays 0.
    EXPECT_EQ(ipAnnotGetActionType(nullptr), nullptr);
    EXPECT_EQ(olkGetError(), 0);
}

TEST_F(AnnotDicts, FlagsAndEndOnlyForLinks)
{
    IPDict* action = dict({{"S", nameObj("Orlec Table Box")}});
    IPDict* a = link(action);
    // Starting from -1 proves that the getters write the defaults, 0 for flags and 1 for end, when
    // the action has neither entry.
    int flags = -1, end = -1;
    ASSERT_EQ(ipAnnotGetActionFlags(a, &flags), 0);
    ASSERT_EQ(ipAnnotGetActionEnd(a, &end), 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(end, 1); // missing End: the box's own page
    ASSERT_EQ(ipAnnotSetActionFlags(a, 6), 0);
    // The largest 32-bit int must survive the round trip; the raw read below shows that it lands
    // in the action dictionary, not in the annotation.
    ASSERT_EQ(ipAnnotSetActionEnd(a, 2147483647), 0);
    ASSERT_EQ(ipAnnotGetActionFlags(a, &flags), 0);
    ASSERT_EQ(ipAnnotGetActionEnd(a, &end), 0);
    EXPECT_EQ(flags, 6);
    EXPECT_EQ(end, 2147483647);
    EXPECT_EQ(ipDictGetQuietStr(action, "End", IPOBJ_INT)->v.i, 2147483647);

    IPDict* square = dict({{"Type", nameObj("Annot")}, {"Subtype", nameObj("Square")},
        {"A", dictObj(dict({{"S", nameObj("Orlec Table Box")}}))}});
    // All four calls run, in order, before the loop body starts. Each rc is therefore its own
    // call's result, while the message read on each pass is the one left by the last call.
    for (int rc : {ipAnnotGetActionFlags(square, &flags), ipAnnotSetActionFlags(square, 1),
             ipAnnotGetActionEnd(square, &end), ipAnnotSetActionEnd(square, 1)}) {
        EXPECT_EQ(rc, 35);
        EXPECT_STREQ(olkGetErrorMessage(), "Invalid annotation type, not a link");
    }
    // A link without an action passes the link check and fails with 12 instead of 35.
    EXPECT_EQ(ipAnnotSetActionEnd(link(), 2), 12);
}

TEST_F(AnnotDicts, StampKeyMarksTheProgramsStamps)
{
    IPDict* plain = link(dict({{"S", nameObj("Orlec Zone Box")}}));
    IPDict* stamp = link(dict({{"S", nameObj("Orlec Zone Box")}}));
    put(stamp, "OrlecStamp", intObj(1));
    IPDict* other = link();
    put(other, "ProductStamp", intObj(1));
    IPDict* notInteger = link();
    // The key alone is not enough: a name as its value doesn't make a stamp.
    put(notInteger, "OrlecStamp", nameObj("yes"));
    EXPECT_STREQ(ipGetStampKeyName(), "OrlecStamp");
    EXPECT_EQ(ipAnnotIsStamp(plain), 0);
    EXPECT_EQ(ipAnnotIsStamp(stamp), 1);
    EXPECT_EQ(ipAnnotIsStamp(other), 0);
    EXPECT_EQ(ipAnnotIsStamp(notInteger), 0);
    ipSetStampKeyName("ProductStamp");
    EXPECT_EQ(ipAnnotIsStamp(other), 1);
    EXPECT_EQ(ipAnnotIsStamp(stamp), 1); // files stamped under the first name stay stamps
    // The key name is set without naming a document, so it is put back for whatever runs later in
    // this process.
    ipSetStampKeyName("OrlecStamp");
}

} // namespace
