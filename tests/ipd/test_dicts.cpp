// Dictionaries: order, lookup, the cross-arena copy, unique ids and walks.
#include "ipd_support.h"

#include "ipdocmerge.h"
#include "ipxref.h"

#include <cstdio>
#include <vector>

using DictTest = IpdTest;

namespace {

// Copies the keys in the dictionary's own enumeration order, so comparing the result with a
// literal vector checks order and count together. An empty dictionary gives an empty vector, and
// the copied strings stay valid after entries are deleted.
std::vector<std::string> keysOf(IPDict* d)
{
    std::vector<std::string> keys;
    for (IPDictEntry* e = ipDictFirstEntry(d); e; e = ipDictNextEntry(e))
        keys.push_back(ipDictEntryGetKey(e));
    return keys;
}

} // namespace

TEST_F(DictTest, EntriesEnumerateInByteOrderAndLaterPutsReplace)
{
    IPDict* d = ipDictCreate(doc);
    put(d, "b", intObj(1));
    put(d, "B", intObj(2));
    put(d, "a", intObj(3));
    put(d, "A", intObj(4));
    put(d, "A", intObj(5));
    // Insertion order was b, B, a, A; the expected order follows the byte values 65, 66, 97, 98,
    // which puts capitals first. The second put of "A" replaces the value 4 with 5 instead of
    // adding a fifth entry.
    EXPECT_EQ(keysOf(d), (std::vector<std::string> {"A", "B", "a", "b"}));
    EXPECT_EQ(ipDictGetCount(d), 4);
    EXPECT_EQ(ipDictGet(d, "A", IPOBJ_INT)->v.i, 5);

    EXPECT_TRUE(ipDictDelete(d, ipNameIntern("B")));
    // The result tells whether an entry was removed, so deleting the same key again gives false.
    EXPECT_FALSE(ipDictDelete(d, ipNameIntern("B")));
    EXPECT_EQ(keysOf(d), (std::vector<std::string> {"A", "a", "b"}));
    ipDictClear(d);
    EXPECT_EQ(ipDictGetCount(d), 0);
    EXPECT_EQ(ipDictFirstEntry(d), nullptr);
}

TEST_F(DictTest, LookupReportsMissingKeysAndResolvesReferences)
{
    IPDict* d = ipDictCreate(doc);
    // Object 5 gets a value while object 6 is never stored here, so "Length" resolves to 120 and
    // "Bad" leads nowhere.
    store(5, intObj(120));
    put(d, "Length", refObj(5));
    put(d, "Bad", refObj(6));
    put(d, "Name", nameObj("X"));

    IPObj* v = ipDictGet(d, "Length", IPOBJ_INT);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->v.i, 120);
    // Asking for IPOBJ_REF returns the stored reference itself; asking for IPOBJ_INT above
    // followed it to its target.
    EXPECT_EQ(ipDictGet(d, "Length", IPOBJ_REF)->v.ref, ipRefMake(5, 0));
    EXPECT_EQ(ipDictGet(d, "Bad", IPOBJ_INT), nullptr);

    // Clears whatever the lookups above left behind, so the zero checked below speaks for the
    // wrong-type lookup alone.
    olkClearError();
    EXPECT_EQ(ipDictGet(d, "Name", IPOBJ_INT), nullptr); // wrong type: silent
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(ipDictGet(d, "Absent", IPOBJ_INT), nullptr);
    EXPECT_EQ(olkGetError(), 34);
    EXPECT_STREQ(olkGetErrorMessage(), "/Absent Missing from dictionary");
    EXPECT_EQ(ipDictGet(nullptr, "Absent", IPOBJ_INT), nullptr);

    olkClearError();
    // The number lookup is stricter than ipDictGet: a name where a number is wanted records error
    // 35, while ipDictGet passed over the same mismatch silently.
    EXPECT_EQ(ipDictGetNumber(d, "Name"), nullptr);
    EXPECT_EQ(olkGetError(), 35);
    EXPECT_EQ(ipDictGetNumber(d, "Length")->v.i, 120);

    IPObj dv = dictObj(d);
    EXPECT_EQ(ipObjGetKey(&dv, ipNameIntern("Length"))->v.i, 120);
    IPObj i = intObj(1);
    // An object that is no dictionary answers with a null-typed object, not a null pointer. The
    // null pointer is what a real dictionary gives for a key it lacks, so callers must tell the
    // two apart.
    EXPECT_EQ(ipObjGetKey(&i, ipNameIntern("Length"))->type, IPOBJ_NULL);
    EXPECT_EQ(ipObjGetKey(&dv, ipNameIntern("Nope")), nullptr);
    EXPECT_EQ(olkGetError(), 34);
}

// Runs a table of lookups through the quiet accessor and checks two things for each: the type of
// value found, and that the error state is exactly what it was before the call.
TEST_F(DictTest, QuietLookupFollowsReferencesAndLeavesNoErrorOfItsOwn)
{
    IPDict* d = ipDictCreate(doc);
    IPDict* inner = ipDictCreate(doc);
    IPArray* list = ints({1});
    store(5, dictObj(inner));
    // In use in the cross-reference but never written: reading it fails with an error.
    uint32_t broken = ipXRefNewObj(doc);
    // The new reference packs number and generation into one integer, which is taken apart below
    // to build the "Broken" entry.
    ASSERT_NE(broken, 0u);
    put(d, "Inner", refObj(5));
    put(d, "List", arrayObj(list));
    put(d, "Broken", refObj(ipRefNumber(broken), ipRefGeneration(broken)));
    put(d, "Name", nameObj("X"));
    olkClearError();
    // Establishes that reading this reference really records an error. Without that, the "Broken"
    // cases below would pass even if the quiet lookup protected nothing.
    EXPECT_EQ(ipDocResolveRef(doc, broken), nullptr);
    EXPECT_NE(olkGetError(), 0) << "the broken reference records an error when read";

    struct Case {
        const char* key;
        int type;
        int found; // the type of the value found, or -1 for none
    } cases[] = {
        {"Inner", -1, IPOBJ_DICT}, {"Inner", IPOBJ_DICT, IPOBJ_DICT}, {"Inner", IPOBJ_REF, IPOBJ_REF},
        {"Inner", IPOBJ_INT, -1}, {"List", IPOBJ_ARRAY, IPOBJ_ARRAY}, {"Name", -1, IPOBJ_NAME},
        {"Name", IPOBJ_INT, -1}, {"Broken", -1, -1}, {"Broken", IPOBJ_DICT, -1}, {"Broken", IPOBJ_REF, IPOBJ_REF},
        {"Absent", -1, -1}, {"NeverInternedKeyOfTheQuietLookup", -1, -1},
    };
    for (const Case& c : cases) {
        // Starting from 0 shows that the lookup adds no error; starting from 3 shows that it
        // neither clears nor replaces one already pending, message included.
        for (int earlier : {0, 3}) {
            SCOPED_TRACE(std::string(c.key) + " type " + std::to_string(c.type) + " earlier error "
                + std::to_string(earlier));
            olkClearError();
            if (earlier)
                OLK_SET_ERROR_RAW(earlier, "earlier");
            IPObj* v = ipDictGetQuietStr(d, c.key, c.type);
            // Type -1 accepts whatever the reference resolves to, so "Inner" gives a dictionary.
            // "Broken" is found only when asked for as IPOBJ_REF, since that needs no reading of
            // the target.
            EXPECT_EQ(v ? v->type : -1, c.found);
            EXPECT_EQ(olkGetError(), earlier);
            if (earlier) {
                EXPECT_STREQ(olkGetErrorMessage(), "earlier");
            }
        }
    }
    olkClearError();
    // The table has already looked this key up, so a null here shows that a quiet lookup does not
    // intern unknown names. The check holds only while nothing else in the test program interns
    // the same text.
    EXPECT_EQ(ipNameLookup("NeverInternedKeyOfTheQuietLookup"), nullptr);
    EXPECT_EQ(ipDictGetQuietStr(nullptr, "Inner", -1), nullptr);
    EXPECT_EQ(ipDictGetQuietStr(d, nullptr, -1), nullptr);

    EXPECT_EQ(ipDictGetQuietDict(d, "Inner"), inner);
    EXPECT_EQ(ipDictGetQuietDict(d, "List"), nullptr);
    EXPECT_EQ(ipDictGetQuietArray(d, "List"), list);
    EXPECT_EQ(ipDictGetQuietArray(d, "Broken"), nullptr);
    // The stored entry itself: a reference stays one.
    IPObj* stored = ipDictEntryGetValue(ipDictFindEntryStr(d, "Inner"));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->type, IPOBJ_REF);
    EXPECT_EQ(ipDictFindEntryStr(d, "Absent"), nullptr);
    EXPECT_EQ(ipDictFindEntryStr(nullptr, "Inner"), nullptr);
    EXPECT_EQ(olkGetError(), 0);
}

TEST_F(DictTest, Utf8TextRespectsTheCallersBuffer)
{
    IPDict* d = ipDictCreate(doc);
    // UTF-16BE text: the mark FE FF, then 00E9, 0074, 00E9. The length 8 must be given because the
    // zero bytes would otherwise end the literal early.
    put(d, "Title", stringObj(std::string("\xFE\xFF\x00\xE9\x00\x74\x00\xE9", 8)));
    put(d, "N", intObj(1));
    char buffer[64];
    // The result counts UTF-8 bytes without the terminator: 2 + 1 + 2 = 5.
    EXPECT_EQ(ipDictGetUTF8(d, "Title", buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "\xC3\xA9t\xC3\xA9");
    char small[4];
    // Four bytes hold three of text and the terminator. The first two characters take 2 + 1 = 3,
    // and the last, needing two more, is left out whole instead of being cut in the middle.
    EXPECT_EQ(ipDictGetUTF8(d, "Title", small, sizeof small), 3);
    EXPECT_STREQ(small, "\xC3\xA9t");
    EXPECT_EQ(ipDictGetUTF8(d, "N", buffer, sizeof buffer), -1);
    EXPECT_EQ(ipDictGetUTF8(d, "Missing", buffer, sizeof buffer), -1);
}

// The id survives only certain puts on an indirect dictionary. The direct one receives the same id
// as a control, to show that the withdrawal depends on being indirect.
TEST_F(DictTest, AnyPutWithdrawsTheUniqueIdOfAnIndirectDictionary)
{
    IPDict* indirect = ipDictCreateIndirect(doc);
    IPDict* direct = ipDictCreate(doc);
    for (IPDict* d : {indirect, direct})
        put(d, "OLUID", stringObj("abcdefghijklmnopqrs"));
    // The id has 19 characters, so with its terminator it fills the 20 bytes exactly.
    char id[20];
    EXPECT_TRUE(ipDictGetOLUID(id, sizeof id, indirect));
    EXPECT_STREQ(id, "abcdefghijklmnopqrs");
    EXPECT_FALSE(ipDictGetOLUID(id, sizeof id, direct)); // only indirect ones have ids

    put(indirect, "OLUID", stringObj("zyxwvutsrqponmlkjih")); // the key itself keeps it
    EXPECT_TRUE(ipDictGetOLUID(id, sizeof id, indirect));
    IPObj op;
    ipObjSetOperator(ipOpKnown, &op);
    put(indirect, "Private", op); // private operator values keep it
    EXPECT_TRUE(ipDictGetOLUID(id, sizeof id, indirect));

    // An ordinary entry withdraws the id by removing the OLUID entry itself, as the lookup by key
    // below confirms, not merely by hiding it from ipDictGetOLUID.
    put(indirect, "Type", nameObj("Page"));
    EXPECT_FALSE(ipDictGetOLUID(id, sizeof id, indirect));
    EXPECT_EQ(ipDictFindEntry(indirect, ipNameIntern("OLUID")), nullptr);

    // In a direct dictionary OLUID is kept like other entries, although ipDictGetOLUID refuses to
    // report it.
    put(direct, "Type", nameObj("Page"));
    EXPECT_NE(ipDictFindEntry(direct, ipNameIntern("OLUID")), nullptr);

    // An integer id prints in decimal.
    put(indirect, "OLUID", intObj(42));
    EXPECT_TRUE(ipDictGetOLUID(id, sizeof id, indirect));
    EXPECT_STREQ(id, "42");
}

// Both dictionaries are made indirect in the same way and differ only in Type: the font receives
// an id, the page does not.
TEST_F(DictTest, TypedIndirectDictionariesGetAnIdRecordedInTheCrossReference)
{
    IPDict* font = ipDictCreate(doc);
    put(font, "Type", nameObj("Font"));
    IPDict* page = ipDictCreate(doc);
    put(page, "Type", nameObj("Page"));
    ASSERT_NE(ipDictMakeIndirect(doc, font), nullptr);
    ASSERT_NE(ipDictMakeIndirect(doc, page), nullptr);

    char id[20];
    ASSERT_TRUE(ipDictGetOLUID(id, sizeof id, font));
    EXPECT_EQ(std::strlen(id), 19u);
    // The id lives in two places, the dictionary and its cross-reference entry, and the two texts
    // must agree.
    int i = ipXRefFind(doc->xref, font->ownRef);
    ASSERT_GT(i, 0);
    EXPECT_STREQ(doc->xref->entries[i].uid, id);
    EXPECT_FALSE(ipDictGetOLUID(id, sizeof id, page));

    // Replaces the generated id with a fixed text. The generated one can only be checked by its
    // length, this one literally.
    EXPECT_EQ(ipDictSetMissingFontOLUID(font), 0);
    ASSERT_TRUE(ipDictGetOLUID(id, sizeof id, font));
    EXPECT_STREQ(id, "CufqzryGttdOpomkch");
}

// A container may keep a pointer to a value only if both lie in the same arena; otherwise the put
// copies the value with everything nested in it. The same array goes into a page dictionary and a
// document dictionary to show both outcomes.
TEST_F(DictTest, ValuesFromAnotherArenaAreCopiedIntoTheDocumentOnly)
{
    OLKChain* pageArena = olkChainCreate(4096);
    IPArray* pageArray = ipArrayCreateInArena(doc, 0, pageArena);
    IPDict* pageInner = ipDictCreateInArena(doc, pageArena);
    put(pageInner, "K", stringObj("page text", pageArena));
    IPObj s = stringObj("x", pageArena);
    ipArrayAppend(pageArray, &s);
    IPObj inner = dictObj(pageInner);
    ipArrayAppend(pageArray, &inner);

    IPDict* docDict = ipDictCreate(doc);
    IPDict* pageDict = ipDictCreateInArena(doc, pageArena);
    put(docDict, "A", arrayObj(pageArray));
    put(pageDict, "A", arrayObj(pageArray));

    // Same arena, so the very same array is stored. The document's dictionary below holds a
    // different one.
    EXPECT_EQ(ipDictGet(pageDict, "A", IPOBJ_ARRAY)->v.array, pageArray);
    IPArray* copy = ipDictGet(docDict, "A", IPOBJ_ARRAY)->v.array;
    ASSERT_NE(copy, pageArray);
    EXPECT_EQ(copy->arena, doc->arena);
    ASSERT_EQ(copy->count, 2);
    EXPECT_TRUE(olkChainContains(doc->arena, copy->items[0].v.string));
    EXPECT_TRUE(ipObjEqual(&copy->items[0], &s));
    IPDict* copiedInner = copy->items[1].v.dict;
    EXPECT_EQ(copiedInner->arena, doc->arena);
    IPObj* k = ipDictGet(copiedInner, "K", IPOBJ_STRING);
    ASSERT_NE(k, nullptr);
    EXPECT_TRUE(olkChainContains(doc->arena, k->v.string));

    // The copy no longer depends on the page arena.
    olkChainFree(pageArena);
    EXPECT_EQ(std::string(k->v.string->data(), 9), "page text");

    // Arrays follow the same rule; a heap string is copied too.
    IPArray* docArray = ints({});
    // With no arena the string is a heap block that the test owns. Appending copies it, so the
    // test still has to free the original and the array's text outlives it.
    IPString* heap = ipStringCreate(nullptr, "heap", 4);
    IPObj hv;
    ipObjSetString(heap, &hv);
    ASSERT_EQ(ipArrayAppend(docArray, &hv), 0);
    EXPECT_NE(docArray->items[0].v.string, heap);
    std::free(heap);
    EXPECT_EQ(std::string(docArray->items[0].v.string->data(), 4), "heap");
}

TEST_F(DictTest, CopiesBetweenDocumentsAreDeepAndKeepReferences)
{
    IPDoc* other = ipDocCreateEmpty();
    ASSERT_NE(other, nullptr);
    IPDict* src = ipDictCreate(other);
    IPArray* arr = ipArrayCreateInArena(other, 0, other->arena);
    // Object 9 is never created in either document: the copy carries the number 9 and generation 2
    // over as they are, without resolving them.
    IPObj r = refObj(9, 2);
    ipArrayAppend(arr, &r);
    IPObj str;
    // The length counts hex digits, so four digits give the two bytes 0x41 0x42, "AB". The copy
    // must also keep the mark that this is a hex string.
    ipObjSetString(ipStringCreateHex(other->arena, "4142", 4), &str);
    ipArrayAppend(arr, &str);
    IPObj av = arrayObj(arr);
    ASSERT_EQ(ipDictPut(src, ipNameIntern("Arr"), &av), 0);
    IPObj proc = arrayObj(ipArrayCreateInArena(other, 0, other->arena));
    // Retagged by hand as a procedure; the copy arrives as a plain array, which the last check of
    // this test expects.
    proc.type = IPOBJ_PROC;
    ASSERT_EQ(ipDictPut(src, ipNameIntern("Proc"), &proc), 0);

    IPDict* target = ipDictCreate(doc);
    // This put does the copying, since src lies in the other document's arena. It has to come
    // before that document is freed.
    put(target, "Src", dictObj(src));
    ipDocFree(other); // nothing of the copy lies in the other document

    IPDict* copy = ipDictGet(target, "Src", IPOBJ_DICT)->v.dict;
    EXPECT_EQ(copy->owner, doc);
    IPArray* a = ipDictGet(copy, "Arr", IPOBJ_ARRAY)->v.array;
    ASSERT_EQ(a->count, 2);
    EXPECT_EQ(a->items[0].type, IPOBJ_REF);
    EXPECT_EQ(a->items[0].v.ref, ipRefMake(9, 2));
    EXPECT_TRUE(ipStringIsHex(a->items[1].v.string));
    EXPECT_EQ(std::string(a->items[1].v.string->data(), 2), "AB");
    EXPECT_EQ(ipDictFindEntry(copy, ipNameIntern("Proc"))->value.type, IPOBJ_ARRAY);
}

TEST_F(DictTest, CompareLooksAtEntriesAndNeverLeavesAnError)
{
    IPDict* a = ipDictCreate(doc);
    IPDict* b = ipDictCreate(doc);
    put(a, "X", intObj(1));
    // An integer 1 and a real 1.0004 compare as equal, so the comparison crosses number types and
    // tolerates a small difference.
    put(b, "X", realObj(1.0004f));
    EXPECT_EQ(ipDictCompare(a, b), 0);
    put(b, "Y", intObj(2));
    EXPECT_EQ(ipDictCompare(a, b), 1);
    // Both now have the same keys, so the result 1 comes from the values 3 and 2, where before it
    // came from the key missing in a.
    put(a, "Y", intObj(3));
    EXPECT_EQ(ipDictCompare(a, b), 1);
    EXPECT_EQ(olkGetError(), 0);
    EXPECT_EQ(ipDictCompare(nullptr, nullptr), 0);
    EXPECT_EQ(ipDictCompare(a, nullptr), 1);
}

TEST_F(DictTest, CopyFromArrayAndCopyEntriesLeaveTheIdOut)
{
    IPDict* d = ipDictCreateIndirect(doc);
    put(d, "A", intObj(1));
    put(d, "OLUID", stringObj("abcdefghijklmnopqrs"));
    IPDict* c = ipDictCopy(d);
    EXPECT_EQ(keysOf(c), (std::vector<std::string> {"A"}));
    // A copy of an indirect dictionary is direct: it has no reference of its own, and the id that
    // went with the reference is dropped.
    EXPECT_EQ(c->ownRef, 0u);

    IPArray* arr = ipArrayCreateInArena(doc, 0, doc->arena);
    IPObj k = nameObj("K"), v = intObj(7);
    ipArrayAppend(arr, &k);
    ipArrayAppend(arr, &v);
    // The array is read as alternating keys and values, here /K 7.
    IPDict* fromArray = ipDictFromArray(doc, arr);
    ASSERT_NE(fromArray, nullptr);
    EXPECT_EQ(ipDictGet(fromArray, "K", IPOBJ_INT)->v.i, 7);
    // Two more integers keep the count even, so it is the number 7 in the third place, where a
    // name must stand, that makes the conversion fail with error 12.
    ipArrayAppend(arr, &v);
    ipArrayAppend(arr, &v);
    EXPECT_EQ(ipDictFromArray(doc, arr), nullptr);
    EXPECT_EQ(olkGetError(), 12);
}

TEST_F(DictTest, EnumerationMayChangeTheDictionaryAndStopsOnRequest)
{
    IPDict* d = ipDictCreate(doc);
    for (const char* k : {"A", "B", "C"})
        put(d, k, intObj(1));
    struct Seen {
        IPDict* d;
        std::vector<std::string> keys;
    } seen {d, {}};
    int rc = ipDictEnumContents(
        d,
        [](const char* key, IPObj*, void* data) {
            auto* s = static_cast<Seen*>(data);
            s->keys.push_back(key);
            IPObj v;
            // "Ax" sorts between "A" and "B", just ahead of the walk, and the key being visited is
            // then deleted. Seeing only A, B, C shows that the enumeration is disturbed neither by
            // new entries nor by losing its current one.
            ipDictPut(s->d, ipNameIntern((std::string(key) + "x").c_str()), ipObjSetInt(2, &v));
            ipDictDelete(s->d, ipNameIntern(key));
            return 0;
        },
        &seen);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(seen.keys, (std::vector<std::string> {"A", "B", "C"}));
    EXPECT_EQ(keysOf(d), (std::vector<std::string> {"Ax", "Bx", "Cx"}));
    // The callback gives 0 for "Ax" and 7 for "Bx"; that first nonzero value becomes the result of
    // the enumeration.
    rc = ipDictEnumContents(
        d, [](const char* key, IPObj*, void*) { return key[0] == 'B' ? 7 : 0; }, nullptr);
    EXPECT_EQ(rc, 7);
}

TEST_F(DictTest, WalkVisitsEachReachableDictionaryOnceThroughCycles)
{
    // 1 0 obj << /Kids [2 0 R 3 0 R] /Me 1 0 R >>, both kids point at each other and back.
    IPDict* root = ipDictCreate(doc);
    IPDict* k2 = ipDictCreate(doc);
    IPDict* k3 = ipDictCreate(doc);
    store(1, dictObj(root));
    store(2, dictObj(k2));
    store(3, dictObj(k3));
    IPArray* kids = ipArrayCreateInArena(doc, 0, doc->arena);
    // Object 40 is never stored. The walk must pass over such a reference and still return 0.
    IPObj r2 = refObj(2), r3 = refObj(3), r1 = refObj(1), dangling = refObj(40);
    ipArrayAppend(kids, &r2);
    ipArrayAppend(kids, &r3);
    ipArrayAppend(kids, &dangling);
    put(root, "Kids", arrayObj(kids));
    put(root, "Me", r1);
    put(k2, "Other", r3);
    put(k3, "Other", r2);
    put(k3, "Up", r1);
    IPDict* direct = ipDictCreate(doc);
    put(k3, "Direct", dictObj(direct));

    std::vector<IPDict*> visited;
    int rc = ipDictWalk(
        doc, root,
        [](IPDoc*, IPDict* d, void* data) {
            static_cast<std::vector<IPDict*>*>(data)->push_back(d);
            return 0;
        },
        &visited);
    EXPECT_EQ(rc, 0);
    // Object 3 is reachable from Kids and from k2, and the root from itself and from k3, yet each
    // appears once. The dictionary held directly in k3 is visited too, though it has no object
    // number.
    EXPECT_EQ(visited, (std::vector<IPDict*> {root, k2, k3, direct}));

    EXPECT_EQ(ipDictWalk(doc, nullptr, nullptr, nullptr), 3);
    // A callback that stops the walk: its own code when it recorded no error.
    olkClearError();
    rc = ipDictWalk(
        doc, root, [](IPDoc*, IPDict*, void*) { return 5; }, nullptr);
    EXPECT_EQ(rc, 5);
}

TEST_F(DictTest, WritesEntriesInPdfSyntax)
{
    IPDict* d = ipDictCreate(doc);
    put(d, "MCID", intObj(3));
    put(d, "TagName", nameObj("P"));
    // The space in the key is written as #20. In the string, parentheses and backslash get a
    // backslash, while the newline and byte E9 become the octal escapes \012 and \351.
    put(d, "A b", stringObj(std::string("(x)\\\n\xE9", 6)));
    IPObj hex;
    ipObjSetString(ipStringCreateHex(doc->arena, "00fF", 4), &hex);
    put(d, "H", hex);
    IPArray* a = ints({1});
    IPObj r = realObj(0.5f);
    ipArrayAppend(a, &r);
    // The number sign introduces escapes in a written name, so it is itself escaped as #23 and
    // "N#1" becomes /N#231.
    IPObj n = nameObj("N#1");
    ipArrayAppend(a, &n);
    put(d, "Arr", arrayObj(a));
    IPDict* ind = ipDictCreateIndirect(doc);
    // A dictionary with its own reference is written as that reference, not spelled out in place.
    put(d, "Ref", dictObj(ind));
    IPObj op;
    ipObjSetOperator(ipOpKnown, &op);
    // An operator value has no written form here and comes out as null.
    put(d, "Op", op);

    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    ASSERT_EQ(ipDictWriteEntries(f, d), 0);
    // Closing the stream brings text and size up to date, so they are read only after this. The
    // buffer then belongs to the test, which frees it.
    std::fclose(f);
    // "A b" comes before "Arr" because a space sorts below r. The object number is added at run
    // time, since it depends on what the document has handed out.
    std::string expected
        = "/A#20b (\\(x\\)\\\\\\012\\351) /Arr [1 0.5 /N#231] /H <00ff> /MCID 3 /Op null /Ref "
        + std::to_string(ipRefNumber(ind->ownRef)) + " 0 R ";
    EXPECT_EQ(std::string(text, size), expected);
    std::free(text);
}

TEST_F(DictTest, DatesAndRandomIdentifiers)
{
    IPDict* d = ipDictCreate(doc);
    ASSERT_EQ(ipDictSetModDate(d), 0);
    IPObj* date = ipDictGet(d, "ModDate", IPOBJ_STRING);
    ASSERT_NE(date, nullptr);
    std::string text(date->v.string->data(), static_cast<size_t>(date->v.string->length));
    // "D:" and fourteen digits, from year to second, make 16 characters, which leaves no room for
    // a time zone.
    EXPECT_EQ(text.size(), 16u);
    EXPECT_EQ(text.substr(0, 2), "D:");

    IPObj id {};
    ASSERT_NE(ipObjSetRandomString(doc->arena, &id), nullptr);
    id.type = IPOBJ_STRING;
    EXPECT_EQ(id.v.string->length, 16);
    EXPECT_TRUE(ipStringIsHex(id.v.string));

    ASSERT_EQ(ipDictSetColourSpaceGray(d), 0);
    // Names are interned, so comparing the pointers compares the texts.
    EXPECT_EQ(ipDictGet(d, "ColorSpace", IPOBJ_NAME)->v.name, ipNameIntern("DeviceGray"));
}

TEST_F(DictTest, ResolvedEnumerationSeesTargets)
{
    IPDict* d = ipDictCreate(doc);
    store(3, intObj(30));
    put(d, "A", refObj(3));
    // Object 99 is never stored, so this reference has no target to resolve to.
    put(d, "B", refObj(99));
    std::vector<int> types;
    int rc = ipDictEnumResolved(
        d,
        [](const char*, IPObj* v, void* data) {
            // Integers are recorded by value and other objects by their negated type. The expected
            // 30 and 0 therefore mean that A arrives resolved and B as an object of type 0; the
            // callback reads v without a check, so a null pointer would not do.
            static_cast<std::vector<int>*>(data)->push_back(v->type == IPOBJ_INT ? v->v.i : -v->type);
            return 0;
        },
        &types);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(types, (std::vector<int> {30, 0}));
}
