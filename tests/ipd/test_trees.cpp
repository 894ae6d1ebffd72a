// PDF name trees and number trees: leaves, kids, Limits, near misses and
// hostile shapes.
#include "ipd_support.h"

#include "ipnumtree.h"

#include <vector>

namespace {

// Builds small name and number trees in memory and checks lookups, insertions and Limits against
// them, both on sound trees and on cyclic, over-deep and malformed ones. Leaf helpers make
// dictionaries holding key/value pairs, withKids joins them under a parent, and the lookup
// wrappers turn results into plain values that tests can compare. Objects are created in the
// fixture's document, and kids may be direct or stored and referenced. Tests that check the error
// state read it straight after the call that set it, since a later call may replace it.
class TreeTest : public IpdTest
{
protected:
    // A leaf << /Nums [k0 v0 k1 v1 ...] /Limits [...] >>, values are names.
    IPDict* numLeaf(std::initializer_list<std::pair<int, const char*>> pairs, bool limits = false)
    {
        // Pairs go in exactly as listed, and Limits is taken from the first and last, so callers
        // list keys in ascending order. For {0, 2, 4} with limits on, the range becomes [0 4].
        IPDict* d = ipDictCreate(doc);
        IPArray* nums = ipArrayCreateInArena(doc, 0, doc->arena);
        for (auto& p : pairs) {
            IPObj k = intObj(p.first), v = nameObj(p.second);
            ipArrayAppend(nums, &k);
            ipArrayAppend(nums, &v);
        }
        put(d, "Nums", arrayObj(nums));
        if (limits && pairs.size())
            put(d, "Limits", arrayObj(ints({pairs.begin()->first, (pairs.end() - 1)->first})));
        return d;
    }

    // Number trees here hold names, while name trees hold integers. The range comes from lo and
    // hi, not from the pairs, and lo alone decides whether Limits is written, so pass both or
    // neither.
    IPDict* nameLeaf(std::initializer_list<std::pair<const char*, int>> pairs, const char* lo = nullptr,
        const char* hi = nullptr)
    {
        IPDict* d = ipDictCreate(doc);
        IPArray* names = ipArrayCreateInArena(doc, 0, doc->arena);
        for (auto& p : pairs) {
            IPObj k = stringObj(p.first), v = intObj(p.second);
            ipArrayAppend(names, &k);
            ipArrayAppend(names, &v);
        }
        put(d, "Names", arrayObj(names));
        if (lo)
            put(d, "Limits", arrayObj(strings({lo, hi})));
        return d;
    }

    IPArray* strings(std::initializer_list<const char*> texts)
    {
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (const char* t : texts) {
            IPObj s = stringObj(t);
            ipArrayAppend(a, &s);
        }
        return a;
    }

    // The parent gets no Limits of its own; a test that needs an intermediate node with a range
    // adds it afterwards.
    IPDict* withKids(std::initializer_list<IPObj> kids)
    {
        IPDict* d = ipDictCreate(doc);
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (const IPObj& k : kids)
            ipArrayAppend(a, &k);
        put(d, "Kids", arrayObj(a));
        return d;
    }

    // The name value of a number-tree lookup, "" for none.
    std::string numGet(IPDict* tree, int key, int* rc, int* found = nullptr)
    {
        IPObj* v = nullptr;
        // The -999 start value is a marker no test uses as a key: if it comes back in found, the
        // lookup reported no key at all.
        int k = -999;
        *rc = ipNumTreeGet(tree, key, &v, &k);
        if (found)
            *found = k;
        // A near miss returns a value together with a failing rc, so callers check rc as well as
        // the name.
        return v && v->type == IPOBJ_NAME ? ipNameGetStr(v->v.name) : "";
    }

    int nameGet(IPDict* tree, const char* key, int* value)
    {
        IPObj* v = nullptr;
        // The key length is passed explicitly, without the terminator. A lookup that yields no
        // value is reported as -1, which no leaf here stores.
        int rc = ipNameTreeGet(tree, key, static_cast<int>(std::strlen(key)), &v);
        *value = v ? v->v.i : -1;
        return rc;
    }

    // Flattens Nums, showing each non-integer as -1. Name values therefore appear as -1 after
    // their keys, so a comparison proves both the key order and the key/value pairing.
    std::vector<int> numsOf(IPDict* leaf)
    {
        std::vector<int> out;
        IPArray* a = ipDictGet(leaf, "Nums", IPOBJ_ARRAY)->v.array;
        for (int i = 0; i < a->count; i++)
            out.push_back(a->items[i].type == IPOBJ_INT ? a->items[i].v.i : -1);
        return out;
    }
};

} // namespace

TEST_F(TreeTest, NumberLeafFindsKeysAndNearMisses)
{
    IPDict* tree = numLeaf({{0, "a"}, {5, "b"}});
    int rc = 0, found = 0;
    EXPECT_EQ(numGet(tree, 5, &rc), "b");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(olkGetError(), 0);
    // Key 7 is absent, so the nearest lower key, 5, supplies the value and is reported through
    // found, yet rc is still -2.
    EXPECT_EQ(numGet(tree, 7, &rc, &found), "b");
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(found, 5);
    EXPECT_EQ(olkGetError(), 3);
    EXPECT_STREQ(olkGetErrorMessage(), "Number '7' missing from Number tree");
    EXPECT_EQ(numGet(tree, -1, &rc), "");
    EXPECT_EQ(rc, -2);
    // Near misses reach back less than 1,000,000.
    EXPECT_EQ(numGet(tree, 1000004, &rc), "b");
    EXPECT_EQ(numGet(tree, 1000005, &rc), "");
}

TEST_F(TreeTest, NumberTreeWithKidsSearchesAtLimitsBoundaries)
{
    // Kids [0..4] [10..20] [30..30]; each kid has Limits.
    IPDict* k1 = numLeaf({{0, "a"}, {2, "c"}, {4, "e"}}, true);
    IPDict* k2 = numLeaf({{10, "k"}, {15, "p"}, {20, "u"}}, true);
    IPDict* k3 = numLeaf({{30, "z"}}, true);
    IPDict* mid = withKids({dictObj(k2), dictObj(k3)});
    put(mid, "Limits", arrayObj(ints({10, 30})));
    IPDict* root = withKids({dictObj(k1), store(11, dictObj(mid))}); // one kid by reference

    // Keys 7, 9, 21 and 29 fall in gaps between kids, so the answer must come from the end of the
    // preceding kid: 9 gives key 4, although the next kid starts at 10. Key -5 has nothing below
    // it, so found keeps its marker.
    struct Case {
        int key;
        const char* value;
        int rc;
        int found;
    } cases[] = {
        {0, "a", 0, 0},
        {4, "e", 0, 4},
        {10, "k", 0, 10},
        {20, "u", 0, 20},
        {30, "z", 0, 30},
        {15, "p", 0, 15},
        {3, "c", -2, 2},
        {7, "e", -2, 4},
        {9, "e", -2, 4},
        {21, "u", -2, 20},
        {29, "u", -2, 20},
        {31, "z", -2, 30},
        {-5, "", -2, -999},
    };
    for (const Case& c : cases) {
        int rc = 0, found = -999;
        EXPECT_EQ(numGet(root, c.key, &rc, &found), c.value) << c.key;
        EXPECT_EQ(rc, c.rc) << c.key;
        EXPECT_EQ(found, c.found) << c.key;
    }
    int least = 0, greatest = 0;
    EXPECT_EQ(ipNumTreeGetLimits(mid, &least, &greatest), 1);
    EXPECT_EQ(greatest, 30);
    // The root has no Limits, so the call returns 0 and least is 0 rather than the 10 that starts
    // mid's range.
    EXPECT_EQ(ipNumTreeGetLimits(root, &least, &greatest), 0);
    EXPECT_EQ(least, 0);
}

TEST_F(TreeTest, NumberTreePutKeepsOrderAndLimits)
{
    // This leaf starts without Limits; the first put must create them as well as place key 3
    // between 0 and 5.
    IPDict* leaf = numLeaf({{0, "a"}, {5, "b"}});
    IPObj c = nameObj("c"), d = nameObj("d"), e = nameObj("e");
    ASSERT_EQ(ipNumTreePut(leaf, 3, &c), 0);
    EXPECT_EQ(numsOf(leaf), (std::vector<int> {0, -1, 3, -1, 5, -1}));
    int least = 0, greatest = 0;
    EXPECT_EQ(ipNumTreeGetLimits(leaf, &least, &greatest), 1);
    EXPECT_EQ(least, 0);
    EXPECT_EQ(greatest, 5);
    // Putting an existing key replaces its value.
    ASSERT_EQ(ipNumTreePut(leaf, 5, &d), 0);
    int rc = 0;
    EXPECT_EQ(numGet(leaf, 5, &rc), "d");
    ASSERT_EQ(ipNumTreePut(leaf, 9, &e), 0);
    EXPECT_EQ(ipNumTreeGetLimits(leaf, &least, &greatest), 1);
    EXPECT_EQ(greatest, 9);

    // Into kids: the first kid whose range reaches the key, else the last.
    IPDict* k1 = numLeaf({{0, "a"}, {4, "e"}}, true);
    IPDict* k2 = numLeaf({{10, "k"}}, true);
    IPDict* root = withKids({dictObj(k1), dictObj(k2)});
    ASSERT_EQ(ipNumTreePut(root, 2, &c), 0);
    // Key 12 lies past both ranges, so it goes to the last kid, and the new maximum must reach the
    // root's Limits too.
    ASSERT_EQ(ipNumTreePut(root, 12, &d), 0);
    EXPECT_EQ(numsOf(k1), (std::vector<int> {0, -1, 2, -1, 4, -1}));
    EXPECT_EQ(numsOf(k2), (std::vector<int> {10, -1, 12, -1}));
    EXPECT_EQ(ipNumTreeGetLimits(root, &least, &greatest), 1);
    EXPECT_EQ(least, 0);
    EXPECT_EQ(greatest, 12);
    EXPECT_EQ(numGet(root, 12, &rc), "d");
}

TEST_F(TreeTest, NameTreeMatchesWholeKeysOnly)
{
    // One key is a prefix of the other, so a comparison that stopped at the shorter length would
    // confuse them.
    IPDict* leaf = nameLeaf({{"Page1", 1}, {"Page10", 10}});
    int v = 0;
    EXPECT_EQ(nameGet(leaf, "Page1", &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(nameGet(leaf, "Page10", &v), 0);
    EXPECT_EQ(v, 10);
    EXPECT_EQ(nameGet(leaf, "Page2", &v), -2);
    EXPECT_EQ(olkGetError(), 3);
    EXPECT_STREQ(olkGetErrorMessage(), "Name 'Page2' missing from Names tree");
}

TEST_F(TreeTest, NameTreeKidsAreSearchedByTheirLimits)
{
    // The boundary between the first two kids falls between "Page" and "Page1", and "Zed" precedes
    // "b" because upper case sorts before lower case in byte order. "Pag" lies inside the first
    // kid's range but is not stored there.
    IPDict* k1 = nameLeaf({{"A", 1}, {"Page", 2}}, "A", "Page");
    IPDict* k2 = nameLeaf({{"Page1", 3}, {"Zed", 4}}, "Page1", "Zed");
    IPDict* k3 = nameLeaf({{"b", 5}}, "b", "b");
    IPDict* root = withKids({dictObj(k1), dictObj(k2), store(20, dictObj(k3))});
    struct Case {
        const char* key;
        int rc;
        int value;
    } cases[] = {{"A", 0, 1}, {"Page", 0, 2}, {"Page1", 0, 3}, {"Zed", 0, 4}, {"b", 0, 5}, {"0", -2, -1},
        {"Pag", -2, -1}, {"c", -2, -1}};
    for (const Case& c : cases) {
        int v = 0;
        EXPECT_EQ(nameGet(root, c.key, &v), c.rc) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    // A node with Limits answers below and above for its caller.
    int v = 0;
    // Asked directly, a node with Limits returns -1 for a key before its range and 1 for one after
    // it, whereas the root lookups above report a miss as -2.
    EXPECT_EQ(nameGet(k2, "B", &v), -1);
    EXPECT_EQ(nameGet(k2, "Zz", &v), 1);
}

TEST_F(TreeTest, CyclicAndDeepTreesEndWithAnError)
{
    // 1 0 obj << /Kids [1 0 R] >>: a kid that is its own parent.
    IPDict* self = ipDictCreate(doc);
    // The dictionary must be stored first to obtain the reference that is then placed in its own
    // Kids.
    IPObj r1 = store(1, dictObj(self));
    IPArray* kids = ipArrayCreateInArena(doc, 0, doc->arena);
    ipArrayAppend(kids, &r1);
    put(self, "Kids", arrayObj(kids));
    int v = 0;
    EXPECT_EQ(nameGet(self, "x", &v), -2);
    EXPECT_EQ(olkGetError(), 36);
    int rc = 0;
    numGet(self, 3, &rc);
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(olkGetError(), 36);
    IPObj value = intObj(1);
    EXPECT_NE(ipNumTreePut(self, 3, &value), 0);
    EXPECT_NE(ipNumTreeUpdateLimits(self), 0);

    // A chain of 150 single kids, each a distinct dictionary.
    IPDict* leaf = numLeaf({{1, "a"}});
    IPDict* top = leaf;
    for (int i = 0; i < 150; i++)
        top = withKids({dictObj(top)});
    numGet(top, 1, &rc);
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(olkGetError(), 36);
    EXPECT_STREQ(olkGetErrorMessage(), "Nums tree nested too deeply");
}

TEST_F(TreeTest, MalformedTreesGiveErrorsWithoutChange)
{
    // With neither Kids nor Names or Nums, a dictionary is reported as a format error instead of
    // an empty tree.
    IPDict* empty = ipDictCreate(doc);
    int v = 0;
    EXPECT_EQ(nameGet(empty, "x", &v), -2);
    EXPECT_STREQ(olkGetErrorMessage(), "Incorrect format for names tree");
    int rc = 0;
    numGet(empty, 1, &rc);
    EXPECT_EQ(rc, -2);
    EXPECT_EQ(olkGetError(), 3);
    // An integer stands where a kid dictionary belongs, and the message quotes that value in
    // brackets.
    IPDict* badKid = withKids({intObj(4)});
    EXPECT_EQ(ipNumTreeUpdateLimits(badKid), 12);
    EXPECT_STREQ(olkGetErrorMessage(), "Invalid kid in Nums tree [4]");
}
